// Turning QR codes into the text of a new provider: a code on the screen, in a picture file, in
// the clipboard's picture; saving a provider's code as a picture. None of these adds a provider;
// the text goes into the add field (or, for a picture given to provider_add, to Add).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "app/frontend.h"
#include "base/context.h"
#include "base/error.h"
#include "qr/qr.h"

namespace zorel::app {

class App;

// The codes found on one display: its bounds and the codes' rectangles relative to its top-left
// corner, in the display's units.
struct QRSpots {
  Frontend::Display Display;
  std::vector<Frontend::Display> Rects;  // x, y, width, height
};

std::vector<QRSpots> screenSpots(const std::vector<qr::ScreenCode>& codes, const std::vector<Frontend::Display>& displays);

struct QRScreenResult {
  std::string text;
  std::vector<QRSpots> spots;
};
// Scans the screen. On an error of FromQR the spots still come back (in *spots when given).
Result<QRScreenResult> qrScreen(App& a, const Context& ctx, std::vector<QRSpots>* spots = nullptr);
// A picture file picked in a dialog; an empty text when the dialog was cancelled.
Result<std::string> qrImageFile(App& a, const Context& ctx);
// The text of the QR codes in a picture file: "No QR code in this picture" when there are none.
Result<std::string> qrTextOfFile(const std::string& path);
struct QRClipboard {
  std::string text;
  bool picture = false;
};
// The clipboard's picture. No picture: empty text, picture false, no error. An error with a
// picture says so through *picture.
Result<QRClipboard> qrClipboard(App& a, bool* picture = nullptr);
// Always the platform's answer that there is no camera here.
Status openCamera(App& a, const Context& ctx);
// Saves the grey picture of Encode, scaled 8 times, as a PNG file the user picks.
Status saveQR(App& a, const Context& ctx, const std::string& name, const qr::Picture& pic);
// The file name saveQR offers for a provider's name.
std::string qrFileName(const std::string& name);
// The process's file-mode mask (022 when it can't be read).
mode_t creationMask();

}  // namespace zorel::app

namespace zorel::provider {
struct Provider;
}

namespace zorel::app {

// Whether the file starts like a picture (PNG, JPEG, GIF, BMP, WebP).
bool isPictureFile(const std::string& path);
// Adds the provider that the QR codes of a picture file hold, as if their text had been pasted.
Result<provider::Provider> addFromPicture(App& a, const Context& ctx, const std::string& path);

}  // namespace zorel::app

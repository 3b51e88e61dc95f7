// QR codes: reading them out of pictures and out of a screenshot of the screen, and drawing a
// code for a text. Knows nothing of providers; callers turn the texts into what they need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorel::qr {

// An 8-bit grey picture, one byte a pixel, rows top to bottom.
struct Picture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pix;
};

// A rectangle in picture pixels; the maximum is exclusive.
struct Rect {
  int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  bool Empty() const { return MinX >= MaxX || MinY >= MaxY; }
  bool operator==(const Rect&) const = default;
};

// One code found in a picture.
struct Code {
  std::string Text;
  qr::Rect Rect;
};

// A code found on the screen: the screenshot it was found in (counted from 0) and that
// screenshot's size in pixels.
struct ScreenCode {
  qr::Code Code;
  int Display = 0;
  int Width = 0;
  int Height = 0;
};

// A point a reader reports, with the estimated module size when it knows one (0 otherwise).
struct Point {
  double X = 0, Y = 0;
  double ModuleSize = 0;
};

// Limits on what is read: a picture file or screenshot of at most 64 MiB and 100 million
// pixels; a screenshot program gets 20 seconds.
inline constexpr size_t kMaxPictureBytes = 64u << 20;
inline constexpr int64_t kMaxPixels = 100'000'000;

// The error kinds callers tell apart.
inline constexpr std::string_view kKindNoCode = "noqrcode";
inline constexpr std::string_view kKindNoTool = "noscreentool";
inline constexpr std::string_view kKindNoScreen = "noscreen";
inline constexpr std::string_view kKindTooLong = "toolong";

// No code found, no screen, no screenshot tool and too long are worded when they are read:
// the message with any of them (in whichever language it was made, wrapped or not) given in
// the language in force now. Shown errors go through it, so a language changed while a scan
// ran still reads in the new one. Other texts come back as they are.
std::string Reworded(std::string_view message);

// "No QR code found" (kind kKindNoCode).
Error ErrNoCode();
bool IsNoCode(const Error& e);

// The codes of a picture, each text once, or ErrNoCode.
Result<std::vector<Code>> DecodeCodes(const Picture& pic);
// The texts of DecodeCodes, empty ones left out and each once.
Result<std::vector<std::string>> Decode(const Picture& pic);
// Encoded picture bytes (PNG, JPEG, GIF, BMP or WebP) to a grey picture; a transparent pixel
// counts as white. "Cannot read this picture" for anything else or a picture over the limits.
Result<Picture> decodeImage(std::string_view bytes);
Result<std::vector<std::string>> DecodeBytes(std::string_view bytes);
// Reads the file (its error unchanged; over the size limit is an error of its own) and decodes.
Result<std::vector<std::string>> DecodeFile(const std::string& path);
// Whether the bytes start like a picture this package decodes.
bool LooksLikePicture(std::string_view bytes);

// The texts of screen codes, empty ones left out and each once.
std::vector<std::string> Texts(const std::vector<ScreenCode>& codes);

// The screenshot programs, in the order they are tried: program and arguments before the file.
struct Tool {
  std::string Program;
  std::vector<std::string> Args;
};
const std::vector<Tool>& ScreenTools();

// A screenshot written into folder: the paths written and the last error met (the paths may
// be set together with an error, as when a program ran but wrote nothing good).
struct Capture {
  std::vector<std::string> Paths;
  std::optional<Error> Err;
};
Capture capture(const std::string& folder);

// Takes a screenshot in a fresh temporary folder (removed before returning) and reads the codes
// in it. Errors: kKindNoTool, kKindNoScreen, or ErrNoCode.
Result<std::vector<ScreenCode>> ScanScreen();

// The smallest picture of the text's QR code: one pixel a module, a white quiet zone of four
// modules, black modules; error correction M, else L.
Result<Picture> Encode(std::string_view text);
// PNG bytes of the picture scaled up scale times with nearest-neighbour sampling.
Result<std::string> EncodePNG(const Picture& pic, int scale = 1);

// The rectangle around a code given its reported points, cut to a picture of w × h.
Rect codeRect(const std::vector<Point>& pts, int w, int h);

}  // namespace zorel::qr

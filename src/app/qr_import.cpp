/*
 * Reads QR codes from the screen, a picture file or the clipboard and turns their texts into one
 * provider text through provider::FromQR; it also writes a provider's code out as a PNG. Reading
 * has two stages, decoding and then FromQR, and a decoding error is reworded when it only means
 * that no code was found. A dialog closed without a choice gives an empty path, which ends as a
 * success with nothing done. Only addFromPicture goes on to change the provider store.
 */
#include "app/qr_import.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "app/app.h"
#include "app/provider_ops.h"
#include "base/files.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "provider/detect.h"

namespace zorel::app {

namespace {

// Compares proportions, not sizes, because a screenshot may have more pixels than its display has
// units: 2880x1800 fits 1440x900 with a ratio of 1.0, while 1920x1080 gives 1.11 and is refused.
// Sizes of zero or less are refused before anything is divided by them.
bool shapeFits(int sw, int sh, const Frontend::Display& d) {
  if (sw <= 0 || sh <= 0 || d.Width <= 0 || d.Height <= 0) return false;
  double r = (static_cast<double>(sw) / sh) / (static_cast<double>(d.Width) / d.Height);
  return r > 0.98 && r < 1.02;
}

}  // namespace

std::vector<QRSpots> screenSpots(const std::vector<qr::ScreenCode>& codes, const std::vector<Frontend::Display>& displays) {
  std::map<int, int> chosen;  // screenshot position → display position, -1 for none
  std::set<int> taken;
  std::vector<QRSpots> spots;
  for (const qr::ScreenCode& c : codes) {
    int d = -1;
    // Later codes of the same screenshot reuse the first decision, a -1 included, so one
    // screenshot never ends up on two displays.
    if (auto it = chosen.find(c.Display); it != chosen.end()) {
      d = it->second;
    } else {
      // The display at the screenshot's own position is preferred; the loop below takes the first
      // free one of the same shape. The taken set keeps two monitors of equal shape from sharing a
      // match.
      if (c.Display >= 0 && c.Display < static_cast<int>(displays.size()) && !taken.count(c.Display) &&
          shapeFits(c.Width, c.Height, displays[c.Display]))
        d = c.Display;
      for (int i = 0; d < 0 && i < static_cast<int>(displays.size()); i++)
        if (!taken.count(i) && shapeFits(c.Width, c.Height, displays[i])) d = i;
      chosen[c.Display] = d;
      if (d >= 0) {
        taken.insert(d);
        spots.push_back({displays[d], {}});
      }
    }
    if (d < 0 || c.Code.Rect.Empty()) continue;
    const Frontend::Display& disp = displays[d];
    // One factor serves both axes because the shapes agree within 2 percent. A 2880 wide
    // screenshot of a 1440 wide display gives 0.5, so a code from x 100 to 301 starts at 50 and is
    // 101 wide: corners are cut down, sizes rounded.
    double f = static_cast<double>(disp.Width) / c.Width;
    const qr::Rect& r = c.Code.Rect;
    Frontend::Display rect{static_cast<int>(r.MinX * f), static_cast<int>(r.MinY * f),
                           static_cast<int>((r.MaxX - r.MinX) * f + 0.5), static_cast<int>((r.MaxY - r.MinY) * f + 0.5)};
    for (QRSpots& s : spots)
      if (s.Display == disp) s.Rects.push_back(rect);
  }
  // A display is entered as soon as it is matched, so one whose codes all had empty rectangles is
  // still in the list here.
  std::erase_if(spots, [](const QRSpots& s) { return s.Rects.empty(); });
  return spots;
}

Result<QRScreenResult> qrScreen(App& a, const Context& ctx, std::vector<QRSpots>* spotsOut) {
  (void)ctx;
  auto codes = qr::ScanScreen();
  if (!codes) {
    if (qr::IsNoCode(codes.error())) return Fail(i18n::T("屏幕上没有找到二维码", "No QR code on the screen"));
    return Fail(codes.error());
  }
  QRScreenResult out;
  out.spots = screenSpots(*codes, a.frontend().displays());
  // Must come before FromQR: a failed Result carries no spots, so this is the caller's only way to
  // get them then.
  if (spotsOut) *spotsOut = out.spots;
  auto text = provider::FromQR(qr::Texts(*codes));
  if (!text) return Fail(text.error());
  out.text = *text;
  return out;
}

Result<std::string> qrTextOfFile(const std::string& path) {
  auto texts = qr::DecodeFile(path);
  if (!texts) {
    if (qr::IsNoCode(texts.error())) return Fail(i18n::T("这张图片里没有找到二维码", "No QR code in this picture"));
    return Fail(texts.error());
  }
  return provider::FromQR(*texts);
}

Result<std::string> qrImageFile(App& a, const Context& ctx) {
  (void)ctx;
  auto path = a.frontend().openPicture(std::string(i18n::T("从图片读取二维码", "Read a QR code from a picture")),
                                       std::string(i18n::T("图片", "Pictures")),
                                       {"png", "jpg", "jpeg", "gif", "webp", "bmp", "heic", "heif", "tiff", "tif"});
  if (!path) return Fail(path.error());
  if (path->empty()) return std::string();
  return qrTextOfFile(*path);
}

Result<QRClipboard> qrClipboard(App& a, bool* picture) {
  std::string png = a.frontend().clipboardPNG();
  if (picture) *picture = false;
  if (png.empty()) return QRClipboard{};
  if (picture) *picture = true;
  auto texts = qr::DecodeBytes(png);
  if (!texts) {
    if (qr::IsNoCode(texts.error()))
      return Fail(i18n::T("剪贴板里的图片没有二维码", "No QR code in the picture on the clipboard"));
    return Fail(texts.error());
  }
  auto text = provider::FromQR(*texts);
  if (!text) return Fail(text.error());
  return QRClipboard{*text, true};
}

Status openCamera(App& a, const Context& ctx) {
  (void)a, (void)ctx;
  return Fail(Error(std::string(i18n::T("这台电脑上用不了摄像头", "There is no camera support on this computer")), 0, "unsupported"));
}

mode_t creationMask() {
  // Read, not set: umask() changes the mask for every thread of the process while it is asked.
  auto status = ReadFile("/proc/self/status");
  if (status) {
    size_t at = status->find("\nUmask:");
    if (at != std::string::npos) {
      // 7 is the length of "\nUmask:"; the newline in it ties the match to the start of a line.
      std::string_view rest = std::string_view(*status).substr(at + 7);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      unsigned mask = 0;
      auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), mask, 8);
      // The digits are octal: "0022" is read as 18, which is 022. A value above 0777 is not a file
      // mask and falls through to the default.
      if (ec == std::errc() && end != rest.data() && mask <= 0777) return static_cast<mode_t>(mask);
    }
  }
  return 022;
}

std::string qrFileName(const std::string& name) {
  std::string base = name;
  // A slash would be taken as a folder, so "a/b:c" is offered as "a-b-c" with the ending.
  std::replace(base.begin(), base.end(), '/', '-');
  std::replace(base.begin(), base.end(), ':', '-');
  return base + std::string(i18n::T(" 二维码.png", " QR code.png"));
}

Status saveQR(App& a, const Context& ctx, const std::string& name, const qr::Picture& pic) {
  (void)ctx;
  auto path = a.frontend().saveFileAs(std::string(i18n::T("存储二维码", "Save QR code")), qrFileName(name));
  if (!path) return Fail(path.error());
  if (path->empty()) return Ok();
  auto png = qr::EncodePNG(pic, 8);
  if (!png) return Fail(png.error());
  // The user's own file, with a new file's usual permissions (0666 less the file-mode mask).
  // It is written whole: a write that fails part way leaves a file the user had there as it was.
  return WriteOutputFile(*path, *png, 0666 & ~creationMask());
}

}  // namespace zorel::app

#include <fcntl.h>
#include <unistd.h>

#include "provider/download.h"
#include "provider/store.h"

namespace zorel::app {

bool isPictureFile(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that nobody writes to; the read then
  // gets 0 bytes and the answer is false.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[16];
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n > 0 && qr::LooksLikePicture(std::string_view(head, static_cast<size_t>(n)));
}

Result<provider::Provider> addFromPicture(App& a, const Context& ctx, const std::string& path) {
  auto text = qrTextOfFile(path);
  if (!text) return Fail(text.error());
  // The link in the code is fetched as a pasted one is: through the controller's client (the
  // system proxy, or directly when it can't be reached), its token kept out of the error.
  auto p = a.providers().Add(ctx, *a.httpClient(), *text);
  if (!p) return Fail(maskedLinks(a, p.error(), *text));
  return p;
}

}  // namespace zorel::app

#include <algorithm>
#include <cmath>
#include <cstring>

#include <stb/stb_image.h>
#include <webp/decode.h>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include "base/files.h"
#include "i18n/i18n.h"
#include "qr/qr.h"

namespace zorel::qr {

Error ErrNoCode() { return Error(i18n::T("没有找到二维码", "No QR code found"), 0, kKindNoCode); }
bool IsNoCode(const Error& e) { return e.Is(kKindNoCode); }

std::string Reworded(std::string_view message) {
  struct Worded {
    std::string_view zh, en;
  };
  static constexpr Worded kWorded[] = {
      {"没有找到二维码", "No QR code found"},
      {"无法读取屏幕", "Cannot read the screen"},
      {"没有找到截屏工具：请安装 grim、spectacle、gnome-screenshot、maim、scrot 或 ImageMagick 之一",
       "No screenshot tool was found: install one of grim, spectacle, gnome-screenshot, maim, scrot or ImageMagick"},
      {"内容太长，放不进二维码", "Too long to fit in a QR code"},
  };
  for (const Worded& w : kWorded) {
    const std::string_view* ja = i18n::CatalogLookup(2, w.zh);
    const std::string_view* hant = i18n::CatalogLookup(3, w.zh);
    for (std::string_view form : {w.zh, w.en, ja ? *ja : std::string_view(), hant ? *hant : std::string_view()}) {
      if (form.empty() || !message.ends_with(form)) continue;
      std::string out(message.substr(0, message.size() - form.size()));
      out += i18n::T(w.zh, w.en);
      return out;
    }
  }
  return std::string(message);
}

namespace {

Error unreadable() { return Error(i18n::T("无法读取这张图片", "Cannot read this picture")); }

enum class Format { None, PNG, JPEG, GIF, BMP, WebP };

Format sniff(std::string_view b) {
  auto starts = [&](std::string_view magic) { return b.size() >= magic.size() && b.substr(0, magic.size()) == magic; };
  if (starts("\x89PNG\r\n\x1a\n")) return Format::PNG;
  if (starts("\xff\xd8\xff")) return Format::JPEG;
  if (starts("GIF87a") || starts("GIF89a")) return Format::GIF;
  // "BM", the file size, then four reserved zero bytes (so that a text starting "BM" is no picture).
  if (starts("BM") && b.size() >= 14 && b.substr(6, 4) == std::string_view("\0\0\0\0", 4)) return Format::BMP;
  if (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP") return Format::WebP;
  return Format::None;
}

// Luminance of a pixel laid over white, so that a transparent ground reads as paper.
uint8_t luma(const uint8_t* px) {
  unsigned a = px[3];
  unsigned y = (306u * px[0] + 601u * px[1] + 117u * px[2]) >> 10;
  return static_cast<uint8_t>((y * a + 255u * (255u - a)) / 255u);
}

Picture fromRGBA(const uint8_t* rgba, int w, int h) {
  Picture p;
  p.Width = w;
  p.Height = h;
  p.Pix.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < p.Pix.size(); i++) p.Pix[i] = luma(rgba + 4 * i);
  return p;
}

bool sizeOK(int w, int h) { return w > 0 && h > 0 && static_cast<int64_t>(w) * h <= kMaxPixels; }

// Data codewords of each symbol version (1 to 40) for the error-correction levels L, M, Q, H.
constexpr int kDataCodewords[40][4] = {
    {19, 16, 13, 9}, {34, 28, 22, 16}, {55, 44, 34, 26}, {80, 64, 48, 36},
    {108, 86, 62, 46}, {136, 108, 76, 60}, {156, 124, 88, 66}, {194, 154, 110, 86},
    {232, 182, 132, 100}, {274, 216, 154, 122}, {324, 254, 180, 140}, {370, 290, 206, 158},
    {428, 334, 244, 180}, {461, 365, 261, 197}, {523, 415, 295, 223}, {589, 453, 325, 253},
    {647, 507, 367, 283}, {721, 563, 397, 313}, {795, 627, 445, 341}, {861, 669, 485, 385},
    {932, 714, 512, 406}, {1006, 782, 568, 442}, {1094, 860, 614, 464}, {1174, 914, 664, 514},
    {1276, 1000, 718, 538}, {1370, 1062, 754, 596}, {1468, 1128, 808, 628}, {1531, 1193, 871, 661},
    {1631, 1267, 911, 701}, {1735, 1373, 985, 745}, {1843, 1455, 1033, 793}, {1955, 1541, 1115, 845},
    {2071, 1631, 1171, 901}, {2191, 1725, 1231, 961}, {2306, 1812, 1286, 986}, {2434, 1914, 1354, 1054},
    {2566, 1992, 1426, 1096}, {2702, 2102, 1502, 1142}, {2812, 2216, 1582, 1222}, {2956, 2334, 1666, 1276},
};

// Modules on a side of the symbol a result was read from, or 0 when it can't be told. The reader
// hands back the symbol's outer corners and its data codewords but not its version; the number of
// data codewords at the symbol's error-correction level names the version.
int symbolSide(const ZXing::Result& r) {
  static constexpr std::string_view kLevels = "LMQH";
  std::string level = r.ecLevel();
  if (level.size() != 1 || kLevels.find(level[0]) == std::string_view::npos) return 0;
  size_t col = kLevels.find(level[0]);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  size_t words = r.rawBytes().size();
#pragma GCC diagnostic pop
  for (int v = 0; v < 40; v++)
    if (static_cast<size_t>(kDataCodewords[v][col]) == words) return 17 + 4 * (v + 1);
  return 0;
}

// The result points of one code for codeRect: the three finder centres (bottom-left, top-left,
// top-right), each with the module size, placed from the symbol's corners 3.5 modules in. When the
// symbol's size can't be told, the four corners without a module size.
std::vector<Point> finderPoints(const ZXing::Result& r) {
  const auto& q = r.position();  // top-left, top-right, bottom-right, bottom-left
  std::vector<Point> pts;
  int n = symbolSide(r);
  if (n <= 0) {
    for (int i = 0; i < 4; i++) pts.push_back({static_cast<double>(q[i].x), static_cast<double>(q[i].y), 0});
    return pts;
  }
  double x[4], y[4];
  for (int i = 0; i < 4; i++) {
    x[i] = q[i].x;
    y[i] = q[i].y;
  }
  // A point given in modules from the top-left corner, laid between the four corners.
  auto at = [&](double u, double v) {
    u /= n;
    v /= n;
    double px = x[0] + (x[1] - x[0]) * u + (x[3] - x[0]) * v + (x[0] - x[1] + x[2] - x[3]) * u * v;
    double py = y[0] + (y[1] - y[0]) * u + (y[3] - y[0]) * v + (y[0] - y[1] + y[2] - y[3]) * u * v;
    return std::pair{px, py};
  };
  double side = std::hypot(x[1] - x[0], y[1] - y[0]) + std::hypot(x[2] - x[1], y[2] - y[1]) +
                std::hypot(x[3] - x[2], y[3] - y[2]) + std::hypot(x[0] - x[3], y[0] - y[3]);
  double module = side / (4.0 * n);
  for (auto [u, v] : {std::pair{3.5, n - 3.5}, std::pair{3.5, 3.5}, std::pair{n - 3.5, 3.5}}) {
    auto [px, py] = at(u, v);
    pts.push_back({px, py, module});
  }
  return pts;
}

// One reading pass over a luminance picture: every code with the multi-code reader, else one
// with the single-code reader.
void readPass(const Picture& pic, std::vector<Code>& out) {
  ZXing::ImageView view(pic.Pix.data(), pic.Width, pic.Height, ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  hints.setBinarizer(ZXing::Binarizer::LocalAverage);
  auto collect = [&](const ZXing::Result& r) {
    if (!r.isValid()) return;
    std::string text = r.text();
    if (text.empty()) return;
    for (const Code& c : out)
      if (c.Text == text) return;
    out.push_back({std::move(text), codeRect(finderPoints(r), pic.Width, pic.Height)});
  };
  try {
    for (const auto& r : ZXing::ReadBarcodes(view, hints)) collect(r);
    if (out.empty()) collect(ZXing::ReadBarcode(view, hints));
  } catch (const std::exception&) {
    // A reader failure on odd input counts as nothing found in this pass.
  }
}

}  // namespace

Rect codeRect(const std::vector<Point>& pts, int w, int h) {
  if (pts.empty()) return {};
  double minX = pts[0].X, maxX = pts[0].X, minY = pts[0].Y, maxY = pts[0].Y;
  auto take = [&](double x, double y) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  };
  for (const Point& p : pts) take(p.X, p.Y);
  if (pts.size() >= 3) take(pts[2].X + pts[0].X - pts[1].X, pts[2].Y + pts[0].Y - pts[1].Y);
  double sum = 0;
  int n = 0;
  for (size_t i = 0; i < pts.size() && i < 3; i++)
    if (pts[i].ModuleSize > 0) {
      sum += pts[i].ModuleSize;
      n++;
    }
  double margin = n ? 3.5 * (sum / n) : 0.12 * std::max(maxX - minX, maxY - minY);
  Rect r;
  r.MinX = static_cast<int>(std::floor(minX - margin));
  r.MinY = static_cast<int>(std::floor(minY - margin));
  r.MaxX = static_cast<int>(std::ceil(maxX + margin));
  r.MaxY = static_cast<int>(std::ceil(maxY + margin));
  if (r.MinX > r.MaxX) std::swap(r.MinX, r.MaxX);
  if (r.MinY > r.MaxY) std::swap(r.MinY, r.MaxY);
  r.MinX = std::clamp(r.MinX, 0, w);
  r.MaxX = std::clamp(r.MaxX, 0, w);
  r.MinY = std::clamp(r.MinY, 0, h);
  r.MaxY = std::clamp(r.MaxY, 0, h);
  return r;
}

Result<std::vector<Code>> DecodeCodes(const Picture& pic) {
  if (!sizeOK(pic.Width, pic.Height) || pic.Pix.size() != static_cast<size_t>(pic.Width) * pic.Height) return Fail(ErrNoCode());
  std::vector<Code> out;
  readPass(pic, out);
  if (!out.empty()) return out;
  // A light code on a dark ground.
  Picture inv = pic;
  for (uint8_t& v : inv.Pix) v = static_cast<uint8_t>(255 - v);
  readPass(inv, out);
  if (!out.empty()) return out;
  return Fail(ErrNoCode());
}

Result<std::vector<std::string>> Decode(const Picture& pic) {
  auto codes = DecodeCodes(pic);
  if (!codes) return Fail(codes.error());
  std::vector<std::string> texts;
  for (const Code& c : *codes)
    if (!c.Text.empty() && std::find(texts.begin(), texts.end(), c.Text) == texts.end()) texts.push_back(c.Text);
  return texts;
}

bool LooksLikePicture(std::string_view bytes) { return sniff(bytes) != Format::None; }

Result<Picture> decodeImage(std::string_view bytes) {
  if (bytes.size() > kMaxPictureBytes || bytes.size() > static_cast<size_t>(INT32_MAX)) return Fail(unreadable());
  Format f = sniff(bytes);
  if (f == Format::None) return Fail(unreadable());
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  int len = static_cast<int>(bytes.size());
  if (f == Format::WebP) {
    int w = 0, h = 0;
    if (!WebPGetInfo(data, bytes.size(), &w, &h) || !sizeOK(w, h)) return Fail(unreadable());
    uint8_t* rgba = WebPDecodeRGBA(data, bytes.size(), &w, &h);
    if (!rgba) return Fail(unreadable());
    Picture p = fromRGBA(rgba, w, h);
    WebPFree(rgba);
    return p;
  }
  // The header first, so that a huge declared size is refused before anything is allocated.
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &comp) || !sizeOK(w, h)) return Fail(unreadable());
  uint8_t* rgba = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
  if (!rgba) return Fail(unreadable());
  Picture p = fromRGBA(rgba, w, h);
  stbi_image_free(rgba);
  return p;
}

Result<std::vector<std::string>> DecodeBytes(std::string_view bytes) {
  auto pic = decodeImage(bytes);
  if (!pic) return Fail(pic.error());
  return Decode(*pic);
}

Result<std::vector<std::string>> DecodeFile(const std::string& path) {
  auto data = ReadRegularFile(path, kMaxPictureBytes);
  if (!data) {
    if (data.error().Is(kKindTooLarge))
      return Fail(Error(i18n::T("图片超过 64 MiB 上限", "The picture is over the 64 MiB limit"), 0, kKindTooLarge));
    return Fail(data.error());
  }
  return DecodeBytes(*data);
}

std::vector<std::string> Texts(const std::vector<ScreenCode>& codes) {
  std::vector<std::string> out;
  for (const ScreenCode& c : codes)
    if (!c.Code.Text.empty() && std::find(out.begin(), out.end(), c.Code.Text) == out.end()) out.push_back(c.Code.Text);
  return out;
}

}  // namespace zorel::qr

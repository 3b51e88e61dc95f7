/*
 * Draws a text as a QR code with one pixel a module, and writes such a picture out as a scaled
 * PNG. Encode tries two error-correction levels through encodeAt and returns a Picture; EncodePNG
 * enlarges that in memory and collects stb's output in a string.
 */
#include <stb/stb_image_write.h>

// Has to be defined before the ZXing headers, since a macro only affects what is included after
// it.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include "i18n/i18n.h"
#include "qr/qr.h"

namespace zorel::qr {

namespace {

// The writer's error-correction scale runs 0 to 8; for QR codes 2 is L and 4 is M.
constexpr int kLevelM = 4;
constexpr int kLevelL = 2;

bool encodeAt(std::string_view text, int level, Picture& out) {
  try {
    ZXing::MultiFormatWriter w(ZXing::BarcodeFormat::QRCode);
    w.setEncoding(ZXing::CharacterSet::UTF8).setEccLevel(level).setMargin(4);
    // A requested size of 0 by 0 gives the smallest picture, so that EncodePNG alone decides the
    // scale.
    ZXing::BitMatrix m = w.encode(std::string(text), 0, 0);
    if (m.width() <= 0 || m.height() <= 0) return false;
    out.Width = m.width();
    out.Height = m.height();
    out.Pix.assign(static_cast<size_t>(out.Width) * out.Height, 255);
    for (int y = 0; y < out.Height; y++)
      for (int x = 0; x < out.Width; x++)
        if (m.get(x, y)) out.Pix[static_cast<size_t>(y) * out.Width + x] = 0;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// stb may deliver the PNG in several pieces, so each is appended to the string passed as ctx.
void appendBytes(void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size); }

}  // namespace

Result<Picture> Encode(std::string_view text) {
  if (text.empty()) return Fail(i18n::T("内容为空", "Nothing to encode"));
  Picture p;
  // L spends less on error correction and so holds more: at the largest version 2956 data
  // codewords against 2334 for M.
  if (encodeAt(text, kLevelM, p) || encodeAt(text, kLevelL, p)) return p;
  return Fail(Error(i18n::T("内容太长，放不进二维码", "Too long to fit in a QR code"), 0, kKindTooLong));
}

Result<std::string> EncodePNG(const Picture& pic, int scale) {
  if (scale < 1 || pic.Width <= 0 || pic.Height <= 0 || pic.Pix.size() != static_cast<size_t>(pic.Width) * pic.Height)
    return Fail("qr: no picture to encode");
  int64_t w = static_cast<int64_t>(pic.Width) * scale, h = static_cast<int64_t>(pic.Height) * scale;
  if (w * h > kMaxPixels) return Fail("qr: the picture is too large");
  std::vector<uint8_t> big(static_cast<size_t>(w * h));
  // Integer division repeats each module: at scale 3, columns 0 to 2 read source column 0 and
  // columns 3 to 5 read column 1.
  for (int64_t y = 0; y < h; y++)
    for (int64_t x = 0; x < w; x++) big[y * w + x] = pic.Pix[(y / scale) * pic.Width + x / scale];
  std::string out;
  if (!stbi_write_png_to_func(appendBytes, &out, static_cast<int>(w), static_cast<int>(h), 1, big.data(), static_cast<int>(w)))
    return Fail("qr: cannot encode the picture as PNG");
  return out;
}

}  // namespace zorel::qr

/*
 * Feeds SniffImage bare PNG headers and short SVG texts, and checks that it names type and size or
 * refuses with an exact message. The PNG bytes hold no pixel data, so an accepted one shows that
 * the header alone is enough.
 */
#include "skin/image.h"

#include <gtest/gtest.h>

#include <string>

namespace zorel::skin {
namespace {

std::string PNGHeaderInImage(uint32_t w, uint32_t h) {
  // The length is given because the literal holds NUL bytes: 8 of signature, 4 of chunk length
  // (13) and 4 of chunk name.
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {w, h}) {
    // PNG stores numbers with the high byte first, so 1200 (0x04B0) becomes 00 00 04 B0.
    for (int k = 3; k >= 0; k--) s += char((v >> (8 * k)) & 0xff);
  }
  return s + std::string("\x08\x06\0\0\0", 5);
}

TEST(SkinImage, TypesAndCapsAreCheckedBeforeDecoding) {
  auto ok = SniffImage(PNGHeaderInImage(1200, 504));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->type, ImageInfo::PNG);
  EXPECT_EQ(ok->w, 1200);
  EXPECT_EQ(ok->h, 504);
  struct Case {
    std::string bytes;
    const char* err;
  };
  // 5000 × 10 breaks the side limit alone, while 4000 × 4000 has legal sides but 16000000 pixels.
  const Case cases[] = {
      {PNGHeaderInImage(5000, 10), "the image is 5000 × 10 pixels, more than 4096 a side or 8388608 in all"},
      {PNGHeaderInImage(4000, 4000), "the image is 4000 × 4000 pixels, more than 4096 a side or 8388608 in all"},
      {PNGHeaderInImage(0, 10), "the image has no size"},
      {"GIF89a........................", "not a PNG, WebP or SVG image"},
      {"<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"b\">]><svg/>", "SVG with a document type or entities is not allowed (<!DOCTYPE)"},
      {"<svg><image href=\"file:///etc/passwd\"/></svg>",
       "SVG refers to something outside itself or runs code (href=\"file:///etc/passwd\")"},
      {"<svg><use xlink:href='other.svg#a'/></svg>", "SVG refers to something outside itself or runs code (xlink:href=\"other.svg#a\")"},
      {"<svg><rect style=\"fill: url(http://x/y)\"/></svg>", "SVG refers to something outside itself or runs code (url(http://x/y))"},
  };
  for (const auto& c : cases) {
    auto r = SniffImage(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.bytes;
    EXPECT_EQ(r.error().message(), c.err);
  }
  // References that start with # stay inside the document, so they pass, and so does the xmlns
  // address.
  auto svg = SniffImage("<svg xmlns=\"http://www.w3.org/2000/svg\"><use href=\"#a\"/><rect fill=\"url(#g)\"/></svg>");
  ASSERT_TRUE(svg.has_value());
  EXPECT_EQ(svg->type, ImageInfo::SVG);
}

}  // namespace
}  // namespace zorel::skin

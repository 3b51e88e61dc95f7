#include "skin/image.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "skin/pack.h"

namespace zorel::skin {

namespace {

uint32_t BE32(std::string_view b, size_t at) {
  return (uint32_t((unsigned char)b[at]) << 24) | (uint32_t((unsigned char)b[at + 1]) << 16) |
         (uint32_t((unsigned char)b[at + 2]) << 8) | uint32_t((unsigned char)b[at + 3]);
}
uint32_t LE(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; k--) v = (v << 8) | (unsigned char)b[at + k];
  return v;
}

Status CheckSize(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return Fail("the image has no size");
  if (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) {
    return Fail("the image is " + std::to_string(w) + " × " + std::to_string(h) + " pixels, more than " +
                std::to_string(kMaxImageSide) + " a side or " + std::to_string(kMaxImagePixels) + " in all");
  }
  return Ok();
}

std::string Lower(std::string_view s) {
  std::string o(s);
  std::transform(o.begin(), o.end(), o.begin(), [](unsigned char c) { return std::tolower(c); });
  return o;
}

}  // namespace

Result<ImageInfo> SniffImage(std::string_view b) {
  ImageInfo info;
  if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) && b.substr(12, 4) == "IHDR") {
    info.type = ImageInfo::PNG;
    info.w = int(std::min<uint32_t>(BE32(b, 16), 1u << 30));
    info.h = int(std::min<uint32_t>(BE32(b, 20), 1u << 30));
    if (auto st = CheckSize(info.w, info.h); !st) return std::unexpected(st.error());
    return info;
  }
  if (b.size() >= 30 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") {
    info.type = ImageInfo::WebP;
    std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8X") {
      info.w = int(LE(b, 24, 3) + 1);
      info.h = int(LE(b, 27, 3) + 1);
    } else if (chunk == "VP8L") {
      uint32_t bits = LE(b, 21, 4);
      info.w = int((bits & 0x3FFF) + 1);
      info.h = int(((bits >> 14) & 0x3FFF) + 1);
    } else if (chunk == "VP8 ") {
      info.w = int(LE(b, 26, 2) & 0x3FFF);
      info.h = int(LE(b, 28, 2) & 0x3FFF);
    } else {
      return Fail("not a WebP image this app reads");
    }
    if (auto st = CheckSize(info.w, info.h); !st) return std::unexpected(st.error());
    return info;
  }
  std::string head = Lower(b.substr(0, std::min<size_t>(b.size(), 4096)));
  if (head.find("<svg") != std::string::npos) {
    info.type = ImageInfo::SVG;
    std::string all = Lower(b);
    if (all.find("<!doctype") != std::string::npos || all.find("<!entity") != std::string::npos) {
      return Fail("SVG with a document type or entities is not allowed");
    }
    // Every reference must stay inside the file: "#id" or inline data.
    for (std::string_view attr : {"href=", "src="}) {
      size_t at = 0;
      while ((at = all.find(attr, at)) != std::string::npos) {
        size_t v = at + attr.size();
        while (v < all.size() && (all[v] == ' ')) v++;
        if (v < all.size() && (all[v] == '"' || all[v] == '\'')) v++;
        std::string_view rest = std::string_view(all).substr(v);
        if (!rest.starts_with("#") && !rest.starts_with("data:")) {
          return Fail("SVG refers to something outside itself");
        }
        at = v;
      }
    }
    size_t url = 0;
    while ((url = all.find("url(", url)) != std::string::npos) {
      size_t v = url + 4;
      while (v < all.size() && (all[v] == ' ' || all[v] == '\'' || all[v] == '"')) v++;
      if (v >= all.size() || all[v] != '#') return Fail("SVG refers to something outside itself");
      url = v;
    }
    if (all.find("@import") != std::string::npos) return Fail("SVG refers to something outside itself");
    return info;
  }
  return Fail("not a PNG, WebP or SVG image");
}

}  // namespace zorel::skin

/*
 * Recognises a pack image by its leading bytes and reads a bitmap's size from its header without
 * decoding it. SniffImage tries PNG, then WebP, then SVG. The bitmap kinds must pass CheckSize;
 * text with "<svg" near its start goes to checkSVG, which scans it tag by tag and stops at the
 * first thing it refuses. The start of that error's text decides which of two messages SniffImage
 * gives.
 */
#include "skin/image.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "skin/pack.h"

namespace zorel::skin {

namespace {

// Does no bounds check: the caller must have made sure of four bytes at the position. The casts
// matter where char is signed, as a byte of 0x80 or more would otherwise fill the upper bits with
// ones.
uint32_t BE32(std::string_view b, size_t at) {
  return (uint32_t((unsigned char)b[at]) << 24) | (uint32_t((unsigned char)b[at + 1]) << 16) |
         (uint32_t((unsigned char)b[at + 2]) << 8) | uint32_t((unsigned char)b[at + 3]);
}
// Reads n bytes, at most 4, from the last to the first: 2C 01 gives 1 × 256 + 44 = 300. The caller
// checks the bounds.
uint32_t LE(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; k--) v = (v << 8) | (unsigned char)b[at + k];
  return v;
}

// Takes 64-bit numbers so that the product cannot overflow for sizes that come from an int.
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

namespace {
std::string LowerS(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

// Each round checks the text up to the next "<" and then the construct that starts there. The
// error text is the refused piece itself; SniffImage looks at how it begins, so those beginnings
// must stay recognisable.
Status checkSVG(std::string_view t) {
  auto refuse = [](std::string what) { return Fail(what); };
  auto lower = [](std::string_view s) { return LowerS(std::string(s)); };
  // Ignores case and leading spaces. An empty reference is refused, as it starts with neither
  // form.
  auto safeRef = [&](std::string_view v) {
    std::string l = lower(v);
    size_t k = 0;
    while (k < l.size() && std::isspace((unsigned char)l[k])) k++;
    l = l.substr(k);
    return l.starts_with("#") || l.starts_with("data:image/");
  };
  auto safeURLs = [&](std::string_view v) -> Status {
    std::string l = lower(v);
    if (l.find("@import") != std::string::npos) return refuse("@import");
    size_t at = 0;
    while ((at = l.find("url(", at)) != std::string::npos) {
      size_t k = at + 4;
      while (k < l.size() && (std::isspace((unsigned char)l[k]) || l[k] == '"' || l[k] == '\'')) k++;
      // Lower-casing byte by byte keeps the length, so the position found in l also fits v and the
      // message shows the original spelling.
      if (!std::string_view(l).substr(k).starts_with("#")) return refuse(std::string(v.substr(at, std::min<size_t>(40, v.size() - at))));
      at = k;
    }
    return Ok();
  };
  size_t i = 0;
  while (i < t.size()) {
    size_t lt = t.find('<', i);
    std::string_view text = t.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i);
    // Character references: only the five XML ones and numeric ones.
    for (size_t a = text.find('&'); a != std::string_view::npos; a = text.find('&', a + 1)) {
      size_t semi = text.find(';', a);
      // Without a semicolon the piece is cut at 12 characters, and a bare "&" is refused: "a & b"
      // gives "& b".
      std::string_view ref = text.substr(a, semi == std::string_view::npos ? 12 : semi - a + 1);
      if (!(ref == "&amp;" || ref == "&lt;" || ref == "&gt;" || ref == "&quot;" || ref == "&apos;" || ref.starts_with("&#"))) {
        return refuse(std::string(ref));
      }
    }
    if (auto s = safeURLs(text); !s) return s;
    if (lt == std::string_view::npos) break;
    std::string_view rest = t.substr(lt);
    if (rest.starts_with("<!--")) {
      size_t end = t.find("-->", lt + 4);
      if (end == std::string_view::npos) return refuse("<!--");
      i = end + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      size_t end = t.find("]]>", lt);
      if (end == std::string_view::npos) return refuse("<![CDATA[");
      if (auto s = safeURLs(t.substr(lt, end - lt)); !s) return s;
      i = end + 3;
      continue;
    }
    // Must come after the comment and CDATA cases, which also begin with "<!". Nine characters are
    // just enough to show "<!DOCTYPE".
    if (rest.starts_with("<!")) return refuse(std::string(rest.substr(0, std::min<size_t>(rest.size(), 9))));
    if (rest.starts_with("<?")) {
      size_t end = t.find("?>", lt);
      if (end == std::string_view::npos) return refuse("<?");
      i = end + 2;
      continue;
    }
    // A tag: its name, then attributes until '>'.
    size_t k = lt + 1;
    if (k < t.size() && t[k] == '/') k++;
    size_t ns = k;
    while (k < t.size() && !std::isspace((unsigned char)t[k]) && t[k] != '>' && t[k] != '/') k++;
    std::string name = lower(t.substr(ns, k - ns));
    // The suffix test catches a script under a namespace prefix, such as "svg:script".
    if (name == "script" || name == "foreignobject" || name.ends_with(":script")) return refuse("<" + std::string(t.substr(ns, k - ns)));
    while (k < t.size() && t[k] != '>') {
      while (k < t.size() && (std::isspace((unsigned char)t[k]) || t[k] == '/')) k++;
      if (k >= t.size() || t[k] == '>') break;
      size_t an = k;
      while (k < t.size() && !std::isspace((unsigned char)t[k]) && t[k] != '=' && t[k] != '>') k++;
      std::string attr = lower(t.substr(an, k - an));
      while (k < t.size() && std::isspace((unsigned char)t[k])) k++;
      std::string_view value;
      if (k < t.size() && t[k] == '=') {
        k++;
        while (k < t.size() && std::isspace((unsigned char)t[k])) k++;
        // A quoted value may contain ">", so it is taken whole up to its closing quote; otherwise
        // the tag would seem to end inside it.
        if (k < t.size() && (t[k] == '"' || t[k] == '\'')) {
          char q = t[k];
          size_t end = t.find(q, k + 1);
          if (end == std::string_view::npos) return refuse("an unclosed attribute");
          value = t.substr(k + 1, end - k - 1);
          k = end + 1;
        } else {
          size_t vs = k;
          while (k < t.size() && !std::isspace((unsigned char)t[k]) && t[k] != '>') k++;
          value = t.substr(vs, k - vs);
        }
      }
      if (attr.starts_with("on")) return refuse(attr);
      bool ref = attr == "href" || attr == "src" || attr.ends_with(":href");
      if (ref && !safeRef(value)) return refuse(attr + "=\"" + std::string(value.substr(0, 40)) + "\"");
      if (lower(value).find("javascript:") != std::string::npos) return refuse("javascript:");
      if (auto s = safeURLs(value); !s) return s;
    }
    i = k + 1;
  }
  return Ok();
}

Result<ImageInfo> SniffImage(std::string_view b) {
  ImageInfo info;
  // 24 bytes hold the signature (8), the chunk's length (4), its name (4), and the width and
  // height read at 16 and 20.
  if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) && b.substr(12, 4) == "IHDR") {
    info.type = ImageInfo::PNG;
    // Capped before the cast, so a number beyond int's range does not turn negative.
    info.w = int(std::min<uint32_t>(BE32(b, 16), 1u << 30));
    info.h = int(std::min<uint32_t>(BE32(b, 20), 1u << 30));
    if (auto st = CheckSize(info.w, info.h); !st) return std::unexpected(st.error());
    return info;
  }
  // 30 bytes cover the farthest read below, the three bytes of the VP8X height at 27.
  if (b.size() >= 30 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") {
    info.type = ImageInfo::WebP;
    std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8X") {
      // The format stores each side minus one in 24 bits: 7F 02 00 is 639, so the width is 640.
      info.w = int(LE(b, 24, 3) + 1);
      info.h = int(LE(b, 27, 3) + 1);
    } else if (chunk == "VP8L") {
      // Both sides share these four bytes, 14 bits each and again stored minus one.
      uint32_t bits = LE(b, 21, 4);
      info.w = int((bits & 0x3FFF) + 1);
      info.h = int(((bits >> 14) & 0x3FFF) + 1);
    } else if (chunk == "VP8 ") {
      // The low 14 bits are the size; the two above them are a scaling hint and are masked off.
      info.w = int(LE(b, 26, 2) & 0x3FFF);
      info.h = int(LE(b, 28, 2) & 0x3FFF);
    } else {
      return Fail("not a WebP image this app reads");
    }
    if (auto st = CheckSize(info.w, info.h); !st) return std::unexpected(st.error());
    return info;
  }
  // Only the first 4096 bytes are searched, which leaves room for an XML declaration or comments
  // before the tag. No size is read from an SVG, so w and h stay 0.
  std::string head = Lower(b.substr(0, std::min<size_t>(b.size(), 4096)));
  if (head.find("<svg") != std::string::npos) {
    info.type = ImageInfo::SVG;
    if (auto st = checkSVG(b); !st) {
      const std::string& what = st.error().message();
      if (what.starts_with("<!") || what.starts_with("&"))
        return Fail("SVG with a document type or entities is not allowed (" + what + ")");
      return Fail("SVG refers to something outside itself or runs code (" + what + ")");
    }
    return info;
  }
  return Fail("not a PNG, WebP or SVG image");
}

}  // namespace zorel::skin

// Walking UTF-8 text one code point at a time.
#pragma once

#include <string>
#include <string_view>

namespace zorel::cli {

// The code point at s[i], advancing i past it; an invalid byte gives U+FFFD and advances one.
inline char32_t NextRune(std::string_view s, size_t& i) {
  // The lambda reads bytes as unsigned, since a signed char would make 0xE2 negative and break the
  // range tests below. On entry i must be below s.size(), because the lead byte is read before any
  // length test.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    i++;
    return c;
  }
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  // The chain above gives length 3 to bytes from 0xF5 up, so they are turned back to invalid here.
  if (c >= 0xF5) n = 0;
  if (n == 0 || i + n > s.size()) {
    i++;
    return 0xFFFD;
  }
  char32_t r = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < n; k++) {
    if ((b(i + k) & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
      // possible start.
      i++;
      return 0xFFFD;
    }
    r = (r << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms, UTF-16 surrogates and values past U+10FFFF.
  if ((n == 3 && (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF))) || (n == 4 && (r < 0x10000 || r > 0x10FFFF))) {
    i++;
    return 0xFFFD;
  }
  i += n;
  return r;
}

// U+20AC takes the three-byte branch and appends E2 82 AC.
inline void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace zorel::cli

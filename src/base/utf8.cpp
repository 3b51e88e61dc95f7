/*
 * Decodes, encodes, trims and case-maps UTF-8 text, with DecodeRune as the one place that judges
 * whether bytes are valid. The loops here advance by the length it returns, which is 1 for a bad
 * byte, so they make progress on any input. Callers differ in what they do with a bad byte: reject
 * the text, replace it, copy it or stop there. Case mapping answers ASCII directly and looks other
 * code points up in the included tables by binary search.
 */
#include "base/utf8.h"

#include <algorithm>
#include <iterator>

namespace zorel {

int DecodeRune(std::string_view s, size_t i, int32_t* cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The high bits of the lead byte give the length. A continuation byte (10xxxxxx) or a byte from
  // 0xF8 up matches no pattern and gets 0.
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    *cp = -1;
    return 1;
  }
  int32_t v = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
  for (int k = 1; k < len; k++) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xc0) != 0x80) {
      *cp = -1;
      return 1;
    }
    // Each continuation byte adds six bits: for C3 A9, 3 shifted by six is 0xC0, and 0x29 makes it
    // 0xE9, "é".
    v = (v << 6) | (cc & 0x3f);
  }
  // Smallest value allowed for each length, indexed by length. It refuses overlong forms: C0 80
  // decodes to 0, below the 0x80 that two bytes need.
  static const int32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[len] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) {
    *cp = -1;
    return 1;
  }
  *cp = v;
  return len;
}

char32_t NextRune(std::string_view s, size_t& i) {
  int32_t cp;
  i += static_cast<size_t>(DecodeRune(s, i, &cp));
  return cp < 0 ? kRuneError : static_cast<char32_t>(cp);
}

// The first byte carries the length mark and the top bits, the others six bits each: U+20AC
// becomes E2 82 AC.
void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xc0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xe0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  }
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    int32_t cp;
    i += static_cast<size_t>(DecodeRune(s, i, &cp));
    if (cp < 0) return false;
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  // Only a first estimate, because a bad byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int32_t cp;
    int len = DecodeRune(s, i, &cp);
    if (cp < 0) AppendRune(out, kRuneError);
    else out.append(s.substr(i, static_cast<size_t>(len)));
    i += static_cast<size_t>(len);
  }
  return out;
}

// Takes code points, not bytes: 0x85 and 0xA0 stand for U+0085 and U+00A0, which take two bytes in
// UTF-8.
bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Returns a view into s, so the caller's text must outlive it. A byte that is not valid UTF-8
// counts as content and stops the trimming on either side.
std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    int32_t cp;
    int len = DecodeRune(s, b, &cp);
    if (cp < 0 || !IsSpaceRune(static_cast<char32_t>(cp))) break;
    b += static_cast<size_t>(len);
  }
  size_t e = s.size();
  while (e > b) {
    // back to the start of the last sequence
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80 && e - start < 4) start--;
    int32_t cp;
    int len = DecodeRune(s, start, &cp);
    // The sequence found by stepping back must end exactly at e; otherwise stray continuation
    // bytes after a blank would be cut off with it.
    if (cp < 0 || start + static_cast<size_t>(len) != e || !IsSpaceRune(static_cast<char32_t>(cp))) break;
    e = start;
  }
  return s.substr(b, e - b);
}

namespace {

struct FoldPair {
  char32_t from;
  char32_t to;
};

#include "base/case_fold.inc"
#include "base/case_map.inc"

template <size_t N>
char32_t Mapped(const FoldPair (&table)[N], char32_t c) {
  // The binary search needs the table in ascending order of from; a code point that is not listed
  // maps to itself.
  auto it = std::lower_bound(std::begin(table), std::end(table), c, [](const FoldPair& p, char32_t v) { return p.from < v; });
  return it != std::end(table) && it->from == c ? it->to : c;
}

// The text with every code point mapped by fn; bytes that are not UTF-8 stay as they are.
template <class F>
std::string MapRunes(std::string_view s, F fn) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out += static_cast<char>(fn(static_cast<unsigned char>(s[i++])));
      continue;
    }
    int32_t cp;
    int len = DecodeRune(s, i, &cp);
    // A failed decode has length 1, so exactly this byte is copied and the next one is tried
    // afresh.
    if (cp < 0) out += s[i];
    else AppendRune(out, fn(static_cast<char32_t>(cp)));
    i += static_cast<size_t>(len);
  }
  return out;
}

}  // namespace

// ASCII, the common case, is answered without the tables.
char32_t SimpleFold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return Mapped(kSimpleFold, c);
}
char32_t SimpleUpper(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  return Mapped(kSimpleUpper, c);
}
char32_t SimpleLower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return Mapped(kSimpleLower, c);
}

std::string UpperCase(std::string_view s) { return MapRunes(s, SimpleUpper); }
std::string LowerCase(std::string_view s) { return MapRunes(s, SimpleLower); }

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    int32_t x, y;
    int lx = DecodeRune(a, i, &x), ly = DecodeRune(b, j, &y);
    if (x < 0 || y < 0) {
      // Two bad bytes both decode to -1, so the raw bytes decide; a bad byte against a valid code
      // point has x != y and fails.
      if (x != y || a[i] != b[j]) return false;
    } else if (x != y && SimpleFold(static_cast<char32_t>(x)) != SimpleFold(static_cast<char32_t>(y))) {
      return false;
    }
    // The sides advance separately because equal folds may differ in length: the Kelvin sign
    // U+212A takes three bytes and folds to the one-byte "k".
    i += static_cast<size_t>(lx);
    j += static_cast<size_t>(ly);
  }
  // Both must be used up, or a text would equal its own prefix.
  return i == a.size() && j == b.size();
}

}  // namespace zorel

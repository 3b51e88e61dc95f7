// Terminal input into keys.
#include <map>

#include "base/utf8.h"
#include "tui/tui.h"

namespace zorel::tui {
namespace {

constexpr char kEsc = 27;
// A sequence longer than this is no key we know: it is not held back waiting for its end.
constexpr size_t kLongestSequence = 32;

bool FinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

const std::map<std::string, std::string, std::less<>>& Sequences() {
  static const std::map<std::string, std::string, std::less<>> m = {
      {"A", "up"},   {"B", "down"}, {"C", "right"}, {"D", "left"}, {"Z", "backtab"}, {"H", "home"},
      {"F", "end"},  {"5~", "pgup"}, {"6~", "pgdn"}, {"1~", "home"}, {"4~", "end"},   {"7~", "home"},
      {"8~", "end"},
  };
  return m;
}

// The length a UTF-8 sequence starting with this byte has; 0 for a byte that starts none.
size_t Utf8Length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::vector<key> parseKeys(std::string_view chunk) {
  std::vector<key> out;
  size_t i = 0;
  while (i < chunk.size()) {
    unsigned char b = static_cast<unsigned char>(chunk[i]);
    if (b == kEsc && i + 2 < chunk.size() && (chunk[i + 1] == '[' || chunk[i + 1] == 'O')) {
      size_t j = i + 2;
      while (j < chunk.size() && !FinalByte(static_cast<unsigned char>(chunk[j]))) j++;
      if (j == chunk.size()) return out;  // cut off: the rest is dropped
      auto it = Sequences().find(chunk.substr(i + 2, j - i - 1));
      if (it != Sequences().end()) out.push_back({it->second, 0});
      i = j + 1;
      continue;
    }
    if (b == kEsc) {
      out.push_back({"esc", 0});
      i++;
      continue;
    }
    if (b == 3) out.push_back({"ctrl-c", 0});
    else if (b == 8 || b == 127) out.push_back({"backspace", 0});
    else if (b == 9) out.push_back({"tab", 0});
    else if (b == 10 || b == 13) out.push_back({"enter", 0});
    else if (b >= 32 && b <= 126) out.push_back({"rune", static_cast<char32_t>(b)});
    if (b < 128) {
      i++;
      continue;
    }
    int32_t cp = 0;
    int n = DecodeRune(chunk, i, &cp);
    out.push_back({"rune", cp < 0 ? kRuneError : static_cast<char32_t>(cp)});
    i += static_cast<size_t>(n);
  }
  return out;
}

size_t wholeKeys(std::string_view buf) {
  size_t i = 0;
  while (i < buf.size()) {
    unsigned char b = static_cast<unsigned char>(buf[i]);
    if (b == kEsc) {
      if (buf.size() - i > kLongestSequence) {
        i++;
        continue;
      }
      if (i + 1 == buf.size()) return i;  // a lone ESC: the Escape key, or the start of a sequence
      if (buf[i + 1] != '[' && buf[i + 1] != 'O') {
        i++;
        continue;
      }
      size_t j = i + 2;
      while (j < buf.size() && !FinalByte(static_cast<unsigned char>(buf[j]))) j++;
      if (j >= buf.size()) return i;
      i = j + 1;
      continue;
    }
    if (size_t len = Utf8Length(b); len > 0 && i + len > buf.size()) {
      bool continues = true;
      for (size_t k = i + 1; k < buf.size(); k++)
        if ((static_cast<unsigned char>(buf[k]) & 0xC0) != 0x80) continues = false;
      if (continues) return i;
    }
    i++;
  }
  return buf.size();
}

}  // namespace zorel::tui

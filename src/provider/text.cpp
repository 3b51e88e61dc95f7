#include "provider/text.h"

#include <iconv.h>

#include <cerrno>
#include <cctype>
#include <set>

#include "base/strings.h"

namespace zorel::provider {

namespace {

// Length of the white-space character at s[i], 0 when there is none there.
size_t SpaceAt(std::string_view s, size_t i) {
  int32_t cp;
  int len = DecodeRune(s, i, &cp);
  return cp >= 0 && IsSpaceRune(static_cast<char32_t>(cp)) ? static_cast<size_t>(len) : 0;
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t n = SpaceAt(s, i);
    if (n > 0) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
      i += n;
    } else {
      if (start == std::string_view::npos) start = i;
      i++;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string StripSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t n = SpaceAt(s, i);
    if (n > 0) {
      i += n;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view s, B64 alphabet) {
  bool url = alphabet == B64::kURL || alphabet == B64::kRawURL;
  bool padded = alphabet == B64::kStd || alphabet == B64::kURL;
  auto val = [url](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == (url ? '-' : '+')) return 62;
    if (c == (url ? '_' : '/')) return 63;
    return -1;
  };
  // Line breaks inside the text are ignored, as most decoders do.
  std::string in;
  in.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') in += c;
  if (padded) {
    if (in.size() % 4 != 0) return std::nullopt;
    size_t pad = 0;
    while (pad < 2 && pad < in.size() && in[in.size() - 1 - pad] == '=') pad++;
    in.resize(in.size() - pad);
    size_t r = in.size() % 4;
    if ((pad == 0 && r != 0) || (pad == 1 && r != 3) || (pad == 2 && r != 2)) return std::nullopt;
  } else if (in.size() % 4 == 1) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = val(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string EncodeBase64(std::string_view s, B64 alphabet) {
  bool url = alphabet == B64::kURL || alphabet == B64::kRawURL;
  bool padded = alphabet == B64::kStd || alphabet == B64::kURL;
  const char* tab = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                        : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    uint32_t v = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8) |
                 static_cast<unsigned char>(s[i + 2]);
    out += tab[(v >> 18) & 63];
    out += tab[(v >> 12) & 63];
    out += tab[(v >> 6) & 63];
    out += tab[v & 63];
  }
  size_t left = s.size() - i;
  if (left == 1) {
    uint32_t v = static_cast<unsigned char>(s[i]) << 16;
    out += tab[(v >> 18) & 63];
    out += tab[(v >> 12) & 63];
    if (padded) out += "==";
  } else if (left == 2) {
    uint32_t v = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8);
    out += tab[(v >> 18) & 63];
    out += tab[(v >> 12) & 63];
    out += tab[(v >> 6) & 63];
    if (padded) out += '=';
  }
  return out;
}

std::optional<std::string> DecodeGB18030(std::string_view s) {
  iconv_t cd = ::iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::string in(s);
  char* ip = in.data();
  size_t ileft = in.size();
  char buf[4096];
  bool ok = true;
  while (ileft > 0) {
    char* op = buf;
    size_t oleft = sizeof buf;
    size_t r = ::iconv(cd, &ip, &ileft, &op, &oleft);
    out.append(buf, static_cast<size_t>(op - buf));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      ok = false;
      break;
    }
  }
  if (ok) {
    char* op = buf;
    size_t oleft = sizeof buf;
    if (::iconv(cd, nullptr, nullptr, &op, &oleft) == static_cast<size_t>(-1)) ok = false;
    out.append(buf, static_cast<size_t>(op - buf));
  }
  ::iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

namespace {

std::optional<std::string> DecodeWordText(char encoding, std::string_view text) {
  if (encoding == 'B' || encoding == 'b') return DecodeBase64(text, B64::kStd);
  if (encoding != 'Q' && encoding != 'q') return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=') {
      if (i + 2 >= text.size()) return std::nullopt;
      int h = HexVal(text[i + 1]), l = HexVal(text[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      out += static_cast<char>(h * 16 + l);
      i += 2;
    } else if ((c >= ' ' && c <= '~') || c == '\n' || c == '\r' || c == '\t') {
      out += c;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool AppendCharset(std::string& out, std::string_view charset, std::string_view content) {
  if (EqualFoldAscii(charset, "utf-8")) {
    out += content;
  } else if (EqualFoldAscii(charset, "iso-8859-1")) {
    for (char ch : content) {
      unsigned char c = static_cast<unsigned char>(ch);
      AppendRune(out, c);
    }
  } else if (EqualFoldAscii(charset, "us-ascii")) {
    for (char ch : content) {
      if (static_cast<unsigned char>(ch) < 0x80)
        out += ch;
      else
        out += "\xEF\xBF\xBD";
    }
  } else {
    return false;
  }
  return true;
}

bool OnlySpace(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

}  // namespace

std::optional<std::string> DecodeHeaderWords(std::string_view header) {
  size_t first = header.find("=?");
  if (first == std::string_view::npos) return std::string(header);
  std::string out(header.substr(0, first));
  header.remove_prefix(first);
  bool between = false;
  for (;;) {
    size_t start = header.find("=?");
    if (start == std::string_view::npos) break;
    size_t cur = start + 2;
    size_t q = header.find('?', cur);
    if (q == std::string_view::npos) break;
    std::string_view charset = header.substr(cur, q - cur);
    cur = q + 1;
    if (header.size() < cur + 4) break;
    char encoding = header[cur++];
    if (header[cur] != '?') break;
    cur++;
    size_t j = header.find("?=", cur);
    if (j == std::string_view::npos) break;
    std::string_view text = header.substr(cur, j - cur);
    size_t end = j + 2;
    auto content = DecodeWordText(encoding, text);
    if (!content) {
      between = false;
      out += header.substr(0, start + 2);
      header.remove_prefix(start + 2);
      continue;
    }
    if (start > 0 && (!between || !OnlySpace(header.substr(0, start)))) out += header.substr(0, start);
    if (!AppendCharset(out, charset, *content)) return std::nullopt;
    header.remove_prefix(end);
    between = true;
  }
  out += header;
  return out;
}

namespace {

bool IsTSpecial(char c) { return std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos; }
bool IsTokenChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && !IsTSpecial(c);
}
bool IsMimeSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimLeftMime(std::string_view s) {
  while (!s.empty() && IsMimeSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view ConsumeToken(std::string_view& v) {
  size_t n = 0;
  while (n < v.size() && IsTokenChar(v[n])) n++;
  std::string_view tok = v.substr(0, n);
  v.remove_prefix(n);
  return tok;
}

// A token or a quoted string; false when neither can be read.
bool ConsumeValue(std::string_view& v, std::string& value) {
  if (v.empty()) return false;
  if (v.front() != '"') {
    std::string_view tok = ConsumeToken(v);
    value = tok;
    return !tok.empty();
  }
  std::string out;
  for (size_t i = 1; i < v.size(); i++) {
    char r = v[i];
    if (r == '"') {
      value = out;
      v.remove_prefix(i + 1);
      return true;
    }
    if (r == '\\' && i + 1 < v.size() && IsTSpecial(v[i + 1])) {
      out += v[++i];
      continue;
    }
    if (r == '\r' || r == '\n') return false;
    out += r;
  }
  return false;
}

std::optional<std::string> Decode2231(std::string_view v) {
  size_t a = v.find('\'');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = v.find('\'', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  std::string charset = AsciiLower(v.substr(0, a));
  if (charset != "us-ascii" && charset != "utf-8") return std::nullopt;
  std::string_view enc = v.substr(b + 1);
  if (enc.empty()) return std::nullopt;
  return PercentDecode(enc, false);
}

}  // namespace

std::optional<MediaType> ParseMediaType(std::string_view v) {
  MediaType mt;
  size_t semi = v.find(';');
  std::string base = AsciiLower(std::string(TrimSpace(v.substr(0, semi))));
  {
    std::string_view b = base;
    if (ConsumeToken(b).empty()) return std::nullopt;
    if (!b.empty()) {
      if (b.front() != '/') return std::nullopt;
      b.remove_prefix(1);
      if (ConsumeToken(b).empty() || !b.empty()) return std::nullopt;
    }
  }
  mt.type = base;
  if (semi == std::string_view::npos) return mt;
  v.remove_prefix(semi);
  std::map<std::string, std::map<std::string, std::string>> continuation;
  for (;;) {
    v = TrimLeftMime(v);
    if (v.empty()) break;
    std::string_view rest = v;
    bool ok = false;
    std::string key, value;
    if (rest.front() == ';') {
      rest.remove_prefix(1);
      rest = TrimLeftMime(rest);
      key = AsciiLower(ConsumeToken(rest));
      if (!key.empty()) {
        rest = TrimLeftMime(rest);
        if (!rest.empty() && rest.front() == '=') {
          rest.remove_prefix(1);
          rest = TrimLeftMime(rest);
          ok = ConsumeValue(rest, value);
        }
      }
    }
    if (!ok) {
      if (TrimSpace(v) == ";") break;  // a trailing semicolon
      return std::nullopt;
    }
    v = rest;
    std::map<std::string, std::string>* pmap = &mt.params;
    if (size_t star = key.find('*'); star != std::string::npos) pmap = &continuation[key.substr(0, star)];
    if (auto it = pmap->find(key); it != pmap->end() && it->second != value) return std::nullopt;
    (*pmap)[key] = value;
  }
  for (auto& [key, pieces] : continuation) {
    if (auto it = pieces.find(key + "*"); it != pieces.end()) {
      if (auto d = Decode2231(it->second)) mt.params[key] = *d;
      continue;
    }
    std::string buf;
    bool valid = false;
    for (int n = 0;; n++) {
      std::string simple = key + "*" + std::to_string(n);
      if (auto it = pieces.find(simple); it != pieces.end()) {
        valid = true;
        buf += it->second;
        continue;
      }
      auto it = pieces.find(simple + "*");
      if (it == pieces.end()) break;
      valid = true;
      if (n == 0) {
        if (auto d = Decode2231(it->second)) buf += *d;
      } else {
        if (auto d = PercentDecode(it->second, false)) buf += *d;
      }
    }
    if (valid) mt.params[key] = buf;
  }
  return mt;
}

}  // namespace zorel::provider

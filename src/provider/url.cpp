#include "provider/url.h"

#include <cctype>

#include "base/format.h"
#include "base/strings.h"
#include "provider/text.h"

namespace zorel::provider {

namespace {

enum class Mode { kPath, kHost, kUserPassword, kFragment, kQueryComponent };

bool IsAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ShouldEscape(unsigned char c, Mode mode) {
  if (IsAlnum(c)) return false;
  if (mode == Mode::kHost) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
      case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        case Mode::kPath: return c == '?';
        case Mode::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kQueryComponent: return true;
        case Mode::kFragment: return false;
        default: break;
      }
  }
  if (mode == Mode::kFragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

Result<std::string> Unescape(std::string_view s, Mode mode) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || Unhex(s[i + 1]) < 0 || Unhex(s[i + 2]) < 0) {
        std::string_view bad = s.substr(i, std::min<size_t>(3, s.size() - i));
        return Fail(Sprintf("invalid URL escape %q", bad));
      }
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25")
        return Fail(Sprintf("invalid URL escape %q", s.substr(i, 3)));
      out += static_cast<char>(Unhex(s[i + 1]) * 16 + Unhex(s[i + 2]));
      i += 2;
      continue;
    }
    if (c == '+' && mode == Mode::kQueryComponent) {
      out += ' ';
      continue;
    }
    if (mode == Mode::kHost && c < 0x80 && ShouldEscape(c, mode))
      return Fail(Sprintf("invalid character %q in host name", std::string(1, static_cast<char>(c))));
    out += static_cast<char>(c);
  }
  return out;
}

std::string Escape(std::string_view s, Mode mode) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (ShouldEscape(c, mode)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

bool ValidEncoded(std::string_view s, Mode mode) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
      case '=': case ':': case '@': case '[': case ']': case '%':
        continue;
      default:
        if (ShouldEscape(c, mode)) return false;
    }
  }
  return true;
}

bool ValidOptionalPort(std::string_view p) {
  if (p.empty()) return true;
  if (p.front() != ':') return false;
  for (char c : p.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

bool ValidUserinfo(std::string_view s) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsAlnum(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(ch) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    size_t i = host.rfind(']');
    if (i == std::string_view::npos) return Fail("missing ']' in host");
    std::string_view colonPort = host.substr(i + 1);
    if (!ValidOptionalPort(colonPort)) return Fail(Sprintf("invalid port %q after host", colonPort));
  } else if (size_t i = host.rfind(':'); i != std::string_view::npos) {
    std::string_view colonPort = host.substr(i);
    if (!ValidOptionalPort(colonPort)) return Fail(Sprintf("invalid port %q after host", colonPort));
  }
  return Unescape(host, Mode::kHost);
}

}  // namespace

std::string Url::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h.front() == '[') {
    size_t i = h.find(']');
    if (i != std::string_view::npos) return std::string(h.substr(1, i - 1));
    return std::string(h.substr(1));
  }
  if (size_t i = h.rfind(':'); i != std::string_view::npos) h = h.substr(0, i);
  return std::string(h);
}

std::string Url::Port() const {
  std::string_view h = host;
  if (!h.empty() && h.front() == '[') {
    size_t i = h.find(']');
    if (i == std::string_view::npos) return {};
    h = h.substr(i + 1);
  }
  size_t i = h.rfind(':');
  if (i == std::string_view::npos) return {};
  return std::string(h.substr(i + 1));
}

std::string Url::String() const {
  std::string buf;
  if (!scheme.empty()) buf += scheme + ":";
  if (!opaque.empty()) {
    buf += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || hasUser) {
      if (!(omitHost && host.empty() && !hasUser)) {
        if (!host.empty() || !path.empty() || hasUser) buf += "//";
        if (hasUser) buf += user + "@";
        if (!host.empty()) buf += Escape(host, Mode::kHost);
      }
    }
    std::string p;
    if (!rawPath.empty() && ValidEncoded(rawPath, Mode::kPath)) {
      auto un = Unescape(rawPath, Mode::kPath);
      if (un && *un == path) p = rawPath;
    }
    if (p.empty()) p = Escape(path, Mode::kPath);
    if (!p.empty() && p.front() != '/' && !host.empty()) buf += '/';
    buf += p;
  }
  if (forceQuery || !rawQuery.empty()) buf += "?" + rawQuery;
  if (!fragment.empty()) buf += "#" + Escape(fragment, Mode::kFragment);
  return buf;
}

Result<Url> ParseURL(std::string_view raw) {
  std::string_view frag;
  if (size_t h = raw.find('#'); h != std::string_view::npos) {
    frag = raw.substr(h + 1);
    raw = raw.substr(0, h);
  }
  for (char ch : raw)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return Fail("net/url: invalid control character in URL");
  for (char ch : frag)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return Fail("net/url: invalid control character in URL");
  Url u;
  std::string_view rest = raw;
  for (size_t i = 0; i < raw.size(); i++) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail("missing protocol scheme");
      u.scheme = AsciiLower(raw.substr(0, i));
      rest = raw.substr(i + 1);
    }
    break;
  }
  size_t qs = 0;
  for (char c : rest)
    if (c == '?') qs++;
  if (!rest.empty() && rest.back() == '?' && qs == 1) {
    u.forceQuery = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest.front() != '/') {
    if (!u.scheme.empty()) {
      u.opaque = rest;
      if (!frag.empty()) {
        auto f = Unescape(frag, Mode::kFragment);
        if (!f) return Fail(f.error());
        u.fragment = *f;
      }
      return u;
    }
    std::string_view seg = rest.substr(0, rest.find('/'));
    if (seg.find(':') != std::string_view::npos) return Fail("first path segment in URL cannot contain colon");
  }
  bool triple = rest.substr(0, 3) == "///";
  if ((!u.scheme.empty() || !triple) && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t sl = authority.find('/'); sl != std::string_view::npos) {
      rest = authority.substr(sl);
      authority = authority.substr(0, sl);
    }
    size_t at = authority.rfind('@');
    auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
    if (!host) return Fail(host.error());
    u.host = *host;
    if (at != std::string_view::npos) {
      std::string_view ui = authority.substr(0, at);
      if (!ValidUserinfo(ui)) return Fail("net/url: invalid userinfo");
      if (auto d = Unescape(ui, Mode::kUserPassword); !d) return Fail(d.error());
      u.hasUser = true;
      u.user = ui;
    }
  } else if (!u.scheme.empty() && !rest.empty() && rest.front() == '/') {
    u.omitHost = true;
  }
  auto p = Unescape(rest, Mode::kPath);
  if (!p) return Fail(p.error());
  u.path = *p;
  u.rawPath = rest;
  if (!frag.empty()) {
    auto f = Unescape(frag, Mode::kFragment);
    if (!f) return Fail(f.error());
    u.fragment = *f;
  }
  return u;
}

std::optional<std::string> Query::Get(std::string_view key) const {
  for (auto& [k, v] : pairs)
    if (k == key) return v;
  return std::nullopt;
}

Query ParseQuery(std::string_view q) {
  Query out;
  while (!q.empty()) {
    std::string_view key = q;
    if (size_t amp = q.find('&'); amp != std::string_view::npos) {
      key = q.substr(0, amp);
      q = q.substr(amp + 1);
    } else {
      q = {};
    }
    if (key.find(';') != std::string_view::npos) {
      if (!out.err) out.err = Error("invalid semicolon separator in query");
      continue;
    }
    if (key.empty()) continue;
    std::string_view value;
    if (size_t eq = key.find('='); eq != std::string_view::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    }
    auto k = Unescape(key, Mode::kQueryComponent);
    if (!k) {
      if (!out.err) out.err = k.error();
      continue;
    }
    auto v = Unescape(value, Mode::kQueryComponent);
    if (!v) {
      if (!out.err) out.err = v.error();
      continue;
    }
    out.pairs.emplace_back(*k, *v);
  }
  return out;
}

std::string EscapePath(std::string_view path) { return Escape(path, Mode::kPath); }

}  // namespace zorel::provider

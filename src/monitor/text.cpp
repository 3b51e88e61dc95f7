// Outside text made safe to keep and show, and application names.
#include <arpa/inet.h>

#include <algorithm>

#include "base/utf8.h"
#include "i18n/i18n.h"
#include "monitor/internal.h"
#include "monitor/monitor.h"

namespace zorel::monitor {

std::string CleanText(std::string_view s, size_t max) {
  // Most text is printable ASCII within the bound: kept as it is.
  if (s.size() <= max && std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
    return std::string(s);
  if (s.size() > max + 4) s = s.substr(0, max + 4);  // enough to finish the last character
  std::string valid = ToValidUTF8(s);
  std::string out;
  out.reserve(std::min(valid.size(), max));
  size_t i = 0;
  while (i < valid.size()) {
    size_t from = i;
    char32_t r = NextRune(valid, i);
    bool control = r < 0x20 || (r >= 0x7f && r <= 0x9f);
    size_t len = control ? 1 : i - from;
    if (out.size() + len > max) break;
    if (control)
      out.push_back(' ');
    else
      out.append(valid, from, i - from);
  }
  return out;
}

namespace {

std::string baseName(std::string_view p) {
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return "/";
  size_t k = p.rfind('/');
  return std::string(k == std::string_view::npos ? p : p.substr(k + 1));
}

}  // namespace

std::string pathBase(std::string_view p) { return baseName(p); }

std::string appName(std::string_view name, std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  size_t k = p.find(".app/");
  if (k != std::string::npos && k > 0) return baseName(std::string_view(p).substr(0, k));
  if (!name.empty()) return std::string(name);
  if (p.empty()) return std::string(i18n::T("未知", "Unknown"));
  return baseName(p);
}

// An IP address as text (IPv4-mapped IPv6 read as IPv4), or nothing.
std::optional<std::string> readIP(std::string_view s) {
  std::string t(s);
  in_addr a4{};
  if (inet_pton(AF_INET, t.c_str(), &a4) == 1) return t;
  in6_addr a6{};
  if (inet_pton(AF_INET6, t.c_str(), &a6) != 1) return std::nullopt;
  if (IN6_IS_ADDR_V4MAPPED(&a6)) {
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a6.s6_addr[12], buf, sizeof buf);
    return std::string(buf);
  }
  char buf[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &a6, buf, sizeof buf);
  return std::string(buf);
}

bool isLoopback(const std::string& ip) {
  if (ip.rfind("127.", 0) == 0) return true;
  return ip == "::1";
}

}  // namespace zorel::monitor

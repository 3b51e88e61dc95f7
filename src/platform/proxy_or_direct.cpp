/*
 * Chooses, for each request, between a proxy and a direct connection, where an empty proxy string
 * means direct. Loopback hosts go direct first; then the environment decides if any proxy variable
 * exists, and otherwise the desktop's setting does. ProxyOrDirect gathers these inputs through its
 * hooks, hands them to pickProxy and puts the result into the options of a new client. Settings
 * are therefore read again for each request.
 */
#include "platform/proxy_or_direct.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>

#include "base/strings.h"

namespace zorel::platform {

namespace {

// The presence of any of these, even an empty one or NO_PROXY alone, takes the choice away from
// the desktop. With just HTTP_PROXY="" set, no proxy is found and the connection is direct.
constexpr std::array<std::string_view, 8> kProxyVars = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                                         "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The scheme and host of a URL ("https", "example.com"); the host without brackets.
std::pair<std::string, std::string> SchemeHost(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  std::string scheme = Lower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string_view host = rest;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    host = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return {scheme, Lower(host)};
}

bool Loopback(const std::string& host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
    // An IPv4 address written in IPv6 form ("::ffff:127.0.0.1") is that IPv4 address.
    if (IN6_IS_ADDR_V4MAPPED(&a6)) return a6.s6_addr[12] == 127;
    return IN6_IS_ADDR_LOOPBACK(&a6);
  }
  return false;
}

std::optional<std::string> First(const EnvGet& env, std::string_view a, std::string_view b) {
  for (auto name : {a, b})
    if (auto v = env(name); v && !TrimAsciiSpace(*v).empty()) return std::string(TrimAsciiSpace(*v));
  return std::nullopt;
}

std::string WithScheme(const std::string& proxy) {
  return proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
}

}  // namespace

EnvGet processEnvGet() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

bool noProxyMatches(std::string_view list, std::string_view host) {
  std::string h = Lower(host);
  size_t i = 0;
  while (i < list.size()) {
    size_t j = list.find_first_of(", \t", i);
    if (j == std::string_view::npos) j = list.size();
    std::string entry = Lower(list.substr(i, j - i));
    i = j + 1;
    // A comma followed by a space yields an empty entry between the two separators.
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.front() == '.') entry.erase(0, 1);
    // A suffix must begin at a dot: "example.com" matches "a.example.com" but not
    // "badexample.com", where the character before the suffix is 'd'.
    if (h == entry || (h.size() > entry.size() && h.ends_with(entry) && h[h.size() - entry.size() - 1] == '.'))
      return true;
  }
  return false;
}

std::string pickProxy(std::string_view url, const EnvGet& env, const DesktopProxy& desktop) {
  auto [scheme, host] = SchemeHost(url);
  if (host.empty() || Loopback(host)) return {};
  bool fromEnv = false;
  for (auto name : kProxyVars)
    if (env(name)) fromEnv = true;
  if (fromEnv) {
    // Exceptions are checked before any proxy variable, so they also override ALL_PROXY.
    if (auto no = First(env, "NO_PROXY", "no_proxy"); no && noProxyMatches(*no, host)) return {};
    std::optional<std::string> p =
        scheme == "https" ? First(env, "HTTPS_PROXY", "https_proxy") : First(env, "HTTP_PROXY", "http_proxy");
    if (!p) p = First(env, "ALL_PROXY", "all_proxy");
    return p ? WithScheme(*p) : std::string();
  }
  if (!desktop.on || desktop.host.empty() || desktop.port <= 0) return {};
  std::string h = desktop.host.find(':') != std::string::npos ? "[" + desktop.host + "]" : desktop.host;
  return "http://" + h + ":" + std::to_string(desktop.port);
}

ProxyOrDirect::ProxyOrDirect(Hooks h) : h_(std::move(h)) {
  // pickProxy and proxyFor call env without checking it, so it must be filled here; the other two
  // hooks may stay empty.
  if (!h_.env) h_.env = processEnvGet();
}

std::string ProxyOrDirect::proxyFor(std::string_view url) const {
  // The desktop's proxy is read only when the environment leaves the choice to it.
  bool envDecides = false;
  // Must stay the same test as in pickProxy, which repeats it: if they differed, pickProxy could
  // fall back to a desktop setting that was not read.
  for (auto name : kProxyVars)
    if (h_.env(name)) envDecides = true;
  DesktopProxy desktop;
  if (!envDecides && h_.desktop) desktop = h_.desktop();
  return pickProxy(url, h_.env, desktop);
}

provider::CurlClient::Options ProxyOrDirect::options(std::string_view url) const {
  provider::CurlClient::Options o;
  o.proxy = proxyFor(url);
  // Retrying without the proxy makes sense only if one was chosen, and the locked hook can forbid
  // it. Without that hook the fallback is allowed.
  o.directFallback = !o.proxy.empty() && !(h_.locked && h_.locked());
  return o;
}

Result<provider::HttpResponse> ProxyOrDirect::Get(const Context& ctx, const provider::HttpRequest& req) {
  provider::CurlClient c(options(req.url));
  return c.Get(ctx, req);
}

}  // namespace zorel::platform

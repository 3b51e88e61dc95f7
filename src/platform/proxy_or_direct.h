// The transport of the controller's own downloads (providers, rule sets and the like): through
// the proxy this request would use (the environment's proxy variables when any is set, else the
// desktop's system proxy; loopback always direct), and once directly when that proxy can't be
// reached, unless the exit lock is on: then a request never leaves directly.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "provider/download.h"

namespace zorel::platform {

// The desktop's system proxy as last read.
struct DesktopProxy {
  bool on = false;
  std::string host;
  int port = 0;
};

// How a variable of the environment is read (tests give a table). Unset gives nullopt.
using EnvGet = std::function<std::optional<std::string>(std::string_view)>;
EnvGet processEnvGet();

// The proxy a request to `url` goes through, as a curl proxy ("http://host:port",
// "socks5://…"); empty for a direct connection.
std::string pickProxy(std::string_view url, const EnvGet& env, const DesktopProxy& desktop);

// Whether NO_PROXY's list (commas or blanks) leaves `host` out: "*", the host itself, or a
// domain it ends in (with or without a leading dot).
bool noProxyMatches(std::string_view list, std::string_view host);

class ProxyOrDirect : public provider::HttpClient {
 public:
  struct Hooks {
    std::function<DesktopProxy()> desktop;  // read for each request that the environment leaves to it
    std::function<bool()> locked;           // the exit lock is on: no direct fallback
    EnvGet env;                             // empty: the process's environment
  };
  explicit ProxyOrDirect(Hooks h);
  Result<provider::HttpResponse> Get(const Context& ctx, const provider::HttpRequest& req) override;
  // The proxy the next request to `url` would use.
  std::string proxyFor(std::string_view url) const;
  // How the next request to `url` is sent: its proxy, and whether it may go directly when
  // that proxy can't be reached.
  provider::CurlClient::Options options(std::string_view url) const;

 private:
  Hooks h_;
};

}  // namespace zorel::platform

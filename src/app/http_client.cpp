// The controller's own HTTP client (see App::httpClient).
#include "app/app.h"
#include "app/takeover.h"
#include "platform/proxy_or_direct.h"

namespace zorel::app {

std::shared_ptr<provider::HttpClient> App::httpClient() {
  platform::ProxyOrDirect::Hooks h;
  h.desktop = [this]() -> platform::DesktopProxy {
    auto r = services().proxy->check(settings().Get().MixedPort);
    if (!r || !r->on) return {};
    return {true, r->host, r->port};
  };
  h.locked = [this] { return lockInForce(settings().Get()); };
  return std::make_shared<platform::ProxyOrDirect>(std::move(h));
}

}  // namespace zorel::app

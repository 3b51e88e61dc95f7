#include <arpa/inet.h>

#include <algorithm>
#include <mutex>

#include "app/app.h"
#include "app/provider_ops.h"
#include "base/format.h"
#include "base/strings.h"
#include "provider/download.h"
#include "tvrecv/receiver.h"

namespace zorel::tvrecv {

namespace {

std::mutex gWorkMu;

Context& WorkSlot() {
  static Context c = Context::WithCancel(Context::Background());
  return c;
}

class Guarded : public provider::HttpClient {
 public:
  explicit Guarded(std::shared_ptr<provider::HttpClient> inner) : inner_(std::move(inner)) {}
  Result<provider::HttpResponse> Get(const Context& ctx, const provider::HttpRequest& req) override {
    provider::HttpRequest r = req;
    r.pin = pinFetch;
    return inner_->Get(ctx, r);
  }

 private:
  std::shared_ptr<provider::HttpClient> inner_;
};

bool Loopback(const std::string& a) { return a.starts_with("127.") || a == "::1"; }

}  // namespace

std::vector<int>& fetchLoopbackPorts() {
  static std::vector<int> ports;
  return ports;
}

Result<std::vector<std::string>> pinFetch(const std::string& hostIn, int port) {
  std::string host = AsciiLower(hostIn);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto& allowed = fetchLoopbackPorts();
  bool testPort = std::find(allowed.begin(), allowed.end(), port) != allowed.end();
  auto& resolve = hostLookup();
  std::vector<std::string> addrs;
  if (fetchableHost(host) || testPort) {
    // A numeric host is its own address; a name is taken at the addresses it has now.
    in_addr a4{};
    in6_addr a6{};
    bool numeric = ::inet_pton(AF_INET, host.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &a6) == 1;
    if (numeric) addrs = {host};
    else if (resolve) addrs = resolve(host);
  }
  std::vector<std::string> out;
  for (const std::string& a : addrs) {
    bool ok = fetchableHost(a) || (testPort && Loopback(a));
    if (!ok) return Fail(Sprintf("this device won't connect to %s", host));
    out.push_back(a);
  }
  if (out.empty()) return Fail(Sprintf("this device won't connect to %s", host));
  return out;
}

std::shared_ptr<provider::HttpClient> guardedClient(std::shared_ptr<provider::HttpClient> inner) {
  return std::make_shared<Guarded>(std::move(inner));
}

Context recvWork() {
  std::lock_guard lock(gWorkMu);
  return WorkSlot();
}

// Called by stopAll: what runs now ends; later receivers get a fresh context.
void cancelRecvWork() {
  std::lock_guard lock(gWorkMu);
  WorkSlot().Cancel();
  WorkSlot() = Context::WithCancel(Context::Background());
}

Status recvAddLink(app::App& a, const std::string& link) {
  Context ctx = Context::WithTimeout(recvWork(), std::chrono::seconds(120));
  auto r = app::addProviderVia(a, ctx, link, guardedClient(a.httpClient()));
  ctx.Cancel();
  if (!r) return Fail(r.error());
  return Ok();
}

}  // namespace zorel::tvrecv

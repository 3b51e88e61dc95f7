#include "app/node_tests.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "app/app.h"
#include "base/format.h"
#include "base/log.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "ping/ping.h"
#include "ping/resolve.h"
#include "routes/services.h"
#include "speed/targets.h"

namespace zorel::app {

using namespace std::chrono_literals;

namespace {

const std::string kMarker(config::kNodeMark);

std::string Bare(const std::string& name) {
  auto i = name.find(kMarker);
  return i == std::string::npos ? name : name.substr(0, i);
}

const mihomo::Proxy& Empty() {
  static const mihomo::Proxy none;
  return none;
}

}  // namespace

bool CoreAnswered(const Error& e) { return e.message().starts_with("mihomo: "); }

struct NodeTests::Signal {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  void Fire() {
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  }
  void Wait(const Context& ctx) {
    std::unique_lock lock(mu);
    while (!done && !ctx.Done()) cv.wait_for(lock, 20ms);
  }
};

NodeTests::NodeTests(App& a) : a_(a) {
  tests_ = std::make_unique<speed::Queue<speed::Target>>(speed::kTestWorkers,
                                                         [this](const speed::Target& t) { return testTarget(t); });
  tests_->SetIdle([this] { readTests(); });
  pinger_ = std::make_unique<speed::Queue<std::string>>(16, [this](const std::string& n) { return pingNode(n); });
  sweeps_ = std::make_unique<speed::Queue<std::string>>(2, [this](const std::string& p) { return sweepProvider(p); });
}

NodeTests::~NodeTests() { close(); }

void NodeTests::close() {
  if (tests_) tests_->Close();
  if (pinger_) pinger_->Close();
  if (sweeps_) sweeps_->Close();
}

// ---- what is kept measured ----

void NodeTests::keepMeasured() {
  settings::Settings s = a_.settings().Get();
  auto proxies = a_.proxiesNow();
  std::shared_ptr<const std::map<std::string, PingResult>> pings;
  Viewing win;
  {
    std::lock_guard lock(mu_);
    pings = pings_;
    if (auto it = viewing_.find("window"); it != viewing_.end()) win = it->second;
  }
  std::vector<speed::Target> targets;
  if (s.ImportedRouting.empty()) targets = speed::Fixed(*proxies, *a_.routes(), s);
  std::vector<std::string> pingList;
  if (a_.windowShown()) {
    targets.insert(targets.end(), win.tests.begin(), win.tests.end());
    pingList = win.pings;
  }
  Duration maxAge = std::chrono::seconds(s.CoreOptions().URLTestInterval);
  tests_->Want(maxAge, targets, [&](const speed::Target& t) {
    auto it = proxies->find(t.Node);
    return it == proxies->end() ? SysTime{} : speed::Tested(it->second, t.URL);
  });
  pinger_->Want(maxAge, pingList, [&](const std::string& n) {
    auto it = pings->find(n);
    return it == pings->end() ? SysTime{} : it->second.at;
  });
}

void NodeTests::setViewing(const std::string& view, std::vector<speed::Target> tests, std::vector<std::string> pings) {
  {
    std::lock_guard lock(mu_);
    viewing_[view] = Viewing{std::move(tests), std::move(pings)};
  }
  a_.go([this] { keepMeasured(); });
}

// ---- delay tests ----

bool NodeTests::testTarget(const speed::Target& t) {
  auto client = a_.core().Client();
  if (!client) {
    std::lock_guard lock(mu_);
    untested_[t] = client.error().message();
    return false;
  }
  Duration timeout = 8s;
  settings::Settings s = a_.settings().Get();
  for (const auto& [id, url] : speed::MainURLs(s))
    if (url == t.URL) timeout = 5s;
  auto home = a_.nodeHomeNow();
  Context ctx = Context::WithTimeout(a_.lifetime(), timeout + 1s);
  std::string expected = routes::Expected(t.URL);
  Result<int64_t> r = Fail("");
  if (auto h = home->find(t.Node); h != home->end())
    r = (*client)->NodeDelay(ctx, h->second, t.Node, t.URL, expected, timeout);
  else
    r = (*client)->ProxyDelay(ctx, t.Node, t.URL, expected, timeout);
  // The core records the result in its histories, which the next refresh reads. A failure to
  // reach the core is no result: the target stays due and says why.
  if (!r && !CoreAnswered(r.error())) {
    std::lock_guard lock(mu_);
    untested_[t] = r.error().message();
    return false;
  }
  {
    std::lock_guard lock(mu_);
    untested_.erase(t);
  }
  a_.readNodesNext();
  return true;
}

void NodeTests::readTests() {
  a_.readNodesNext();
  if (a_.lifetime().Done()) return;
  a_.refresh();
}

bool NodeTests::sweepProvider(const std::string& id) {
  auto client = a_.core().Client();
  if (!client) return false;
  Context ctx = Context::WithTimeout(a_.lifetime(), 30s);
  (void)(*client)->HealthCheck(ctx, std::string(config::kProviderPrefix) + id);
  return true;
}

Status NodeTests::tryTarget(const std::string& url, const routes::Route& route) {
  std::string node = speed::currentNode(*a_.proxiesNow(), route);
  std::string prov = config::ProviderOfNode(node);
  if (prov.empty()) return Ok();
  auto client = a_.core().Client();
  if (!client) return Fail(client.error());
  Context ctx = Context::WithTimeout(a_.lifetime(), 9s);
  auto r = (*client)->NodeDelay(ctx, std::string(config::kProviderPrefix) + prov, node, url, routes::Expected(url), 8s);
  if (!r)
    return Fail(std::string(i18n::T("这个地址经当前节点没有响应，不能设为主目标",
                                    "This address didn't answer through the current node, so it can't be the main "
                                    "target")));
  return Ok();
}

Status NodeTests::setRouteTargets(const std::string& routeID, std::optional<std::vector<routes::Target>> sites) {
  auto list = a_.routes();
  const routes::Route* route = nullptr;
  for (const auto& r : *list)
    if (r.ID == routeID) route = &r;
  if (!route || !route->NodeGroups()) return Fail(std::string(i18n::T("没有这条路由", "No such route")));
  auto done = a_.begin("targets:" + routeID);
  Status st = [&]() -> Status {
    if (sites) {
      if (auto v = routes::ValidTargets(routeID, *sites); !v) return v;
      settings::Settings s = a_.settings().Get();
      auto cur = s.TargetsOf(routeID);
      std::string curMain = cur.empty() ? "" : cur.front().URL;
      if (sites->front().URL != curMain)
        if (auto t = tryTarget(sites->front().URL, *route); !t) return t;
    }
    return a_.updateSettingsAnd([&](settings::Settings& s) {
      if (sites)
        s.RouteTargets[routeID] = *sites;
      else
        s.RouteTargets.erase(routeID);
    });
  }();
  done();
  if (!st) return st;
  a_.go([this, routeID] { (void)testRoute(a_.lifetime(), routeID); });
  return Ok();
}

Status NodeTests::testRoute(const Context& ctx, const std::string& routeID) {
  auto list = a_.routes();
  const routes::Route* route = nullptr;
  for (const auto& r : *list)
    if (r.ID == routeID) route = &r;
  if (!route) return Fail(std::string(i18n::T("没有这条路由", "No such route")));
  routes::Route r = *route;
  auto done = a_.begin("test:" + routeID);
  settings::Settings s = a_.settings().Get();
  auto sites = s.TargetsOf(routeID);
  auto proxies = a_.proxiesNow();
  std::vector<speed::Target> targets;
  std::vector<std::string> pings;
  if (!sites.empty()) {
    targets = speed::OfRoute(*proxies, sites.front().URL, r);
    std::string now = speed::currentNode(*proxies, r);
    if (!config::ProviderOfNode(now).empty())
      for (size_t i = 1; i < sites.size(); i++) targets.push_back({now, sites[i].URL});
  }
  for (const auto& t : targets)
    if (!config::ProviderOfNode(t.Node).empty() && std::find(pings.begin(), pings.end(), t.Node) == pings.end())
      pings.push_back(t.Node);
  Context limit = Context::WithTimeout(ctx, 60s);
  std::thread pinging([&] { pinger_->Now(limit, pings); });
  tests_->Now(limit, targets);
  pinging.join();
  bool late = limit.Done();
  readTests();
  done();
  if (late)
    return Fail(std::string(i18n::T("还没有测完，其余的结果会陆续出来", "Not all tested yet; the rest of the results will follow")));
  return Ok();
}

// ---- pings ----

bool NodeTests::tunNow() {
  settings::Settings s = a_.settings().Get();
  return a_.services().takeover->tunOn(s);
}

Result<std::string> NodeTests::resolveServer(const Context& ctx, mihomo::Client* client, const std::string& host,
                                             bool viaCore) {
  if (ping::IsIP(host)) return host;
  if (viaCore && client) return client->LookupIP(ctx, host);
  auto left = ctx.Remaining().value_or(3s);
  return ping::ResolveIPv4(ctx, host, left);
}

bool NodeTests::pingNode(const std::string& name) {
  auto client = a_.core().Client();
  if (!client) return false;
  std::string provider = config::ProviderOfNode(name);
  std::string server, iface;
  bool tun = false;
  {
    std::lock_guard lock(pingMu_);
    if (!pingEnv_ || std::chrono::steady_clock::now() - pingEnv_->at > 5s) {
      PingEnv e;
      e.at = std::chrono::steady_clock::now();
      e.tunOn = tunNow();
      if (e.tunOn) e.iface = ping::DefaultInterface();
      pingEnv_ = std::move(e);
    }
    auto it = pingEnv_->servers.find(provider);
    if (it == pingEnv_->servers.end())
      it = pingEnv_->servers.emplace(provider, a_.providers().Servers(provider)).first;
    if (auto sv = it->second.find(Bare(name)); sv != it->second.end()) server = sv->second;
    tun = pingEnv_->tunOn;
    iface = pingEnv_->iface;
  }
  auto rec = a_.providers().Get(provider);
  if (tun && iface.empty()) return false;
  int64_t ms = 0;
  if (!(rec && rec->Chain) && !server.empty()) {
    Context ctx = Context::WithTimeout(a_.lifetime(), 3s);
    auto addr = resolveServer(ctx, client->get(), server, tun);
    if (addr) {
      auto r = ping::ICMP(ctx, *addr, iface, 3s);
      if (r) {
        ms = *r;
      } else if (r.error().message().find("ping_group_range") != std::string::npos) {
        std::call_once(pingNote_, [&] { Logf("%s", r.error().message()); });
      }
    }
  }
  {
    std::lock_guard lock(mu_);
    auto next = std::make_shared<std::map<std::string, PingResult>>(*pings_);
    (*next)[name] = PingResult{ms, std::chrono::system_clock::now()};
    pings_ = next;
  }
  a_.emit();
  return true;
}

// ---- server-name checks ----

std::string NodeTests::serverOf(const std::string& node) {
  std::string provider = config::ProviderOfNode(node);
  if (provider.empty()) return "";
  auto rec = a_.providers().Get(provider);
  if (rec && rec->Chain) return "";
  std::lock_guard lock(namesMu_);
  auto& p = servers_[provider];
  if (p.at == SteadyTime{} || std::chrono::steady_clock::now() - p.at > 60s) {
    p.servers = a_.providers().Servers(provider);
    p.at = std::chrono::steady_clock::now();
  }
  auto it = p.servers.find(Bare(node));
  return it == p.servers.end() ? "" : it->second;
}

std::pair<std::shared_ptr<NodeTests::Signal>, bool> NodeTests::startCheck(const std::string& server) {
  std::lock_guard lock(namesMu_);
  if (auto b = busy_.find(server); b != busy_.end()) return {b->second, false};
  if (auto h = hosts_.find(server);
      h != hosts_.end() && std::chrono::system_clock::now() - h->second.at < nameTTL_)
    return {nullptr, false};
  auto sig = std::make_shared<Signal>();
  busy_[server] = sig;
  return {sig, true};
}

void NodeTests::nameDone(const std::string& server, std::optional<NameCheck> result) {
  std::lock_guard lock(namesMu_);
  busy_.erase(server);
  if (result) hosts_[server] = *result;
}

std::pair<bool, bool> NodeTests::resolves(const Context& ctx, const std::string& server) {
  auto client = a_.core().Client();
  if (!client) return {false, false};
  bool tun = tunNow();
  Context limit = Context::WithTimeout(ctx, 3s);
  auto r = resolveServer(limit, client->get(), server, tun);
  if (r) return {true, true};
  // Only an answer that the name does not exist counts; a resolver that did not answer (or
  // a core that could not be asked) leaves the check unmade.
  bool missing = r.error().Is(ping::kNoSuchName) || (tun && CoreAnswered(r.error()));
  if (missing && !ctx.Done()) return {false, true};
  return {false, false};
}

bool NodeTests::lookUpName(const Context& ctx, const std::string& server, const std::shared_ptr<Signal>& sig) {
  struct Fire {
    const std::shared_ptr<Signal>& s;
    ~Fire() { s->Fire(); }
  } fire{sig};
  {
    std::unique_lock lock(namesMu_);
    while (slotsFree_ == 0) {
      if (ctx.Done()) {
        lock.unlock();
        nameDone(server, std::nullopt);
        return false;
      }
      slotsCv_.wait_for(lock, 20ms);
    }
    slotsFree_--;
  }
  auto [ok, known] = resolves(ctx, server);
  if (known)
    nameDone(server, NameCheck{ok, std::chrono::system_clock::now()});
  else
    nameDone(server, std::nullopt);
  {
    std::lock_guard lock(namesMu_);
    slotsFree_++;
    slotsCv_.notify_one();
  }
  return known;
}

std::tuple<bool, SysTime, bool> NodeTests::nameCheckOf(const std::string& node, bool start) {
  std::string server = serverOf(node);
  if (server.empty()) return {false, SysTime{}, false};
  std::optional<NameCheck> have;
  {
    std::lock_guard lock(namesMu_);
    if (auto it = hosts_.find(server); it != hosts_.end()) have = it->second;
  }
  if (start && (!have || std::chrono::system_clock::now() - have->at >= nameTTL_)) {
    auto [sig, started] = startCheck(server);
    if (started)
      a_.go([this, server, sig = sig] {
        if (lookUpName(Context::Background(), server, sig)) a_.emit();
      });
  }
  if (!have) return {false, SysTime{}, false};
  return {have->resolves, have->at, true};
}

void NodeTests::checkFailedNames(const Context& ctx, const std::string& routeID, const Snapshot& snap) {
  std::set<std::string> met;
  std::vector<std::thread> tasks;
  for (const auto& n : snap.Nodes) {
    int64_t delay = n.Delay;
    bool tested = n.Tested, refused = n.Refused;
    std::string error = n.Error;
    if (auto it = n.Routes.find(routeID); it != n.Routes.end()) {
      delay = it->second.Delay;
      tested = it->second.Tested;
      refused = it->second.Refused;
      error = it->second.Error;
    }
    if (!tested || delay > 0 || refused || !error.empty()) continue;
    std::string server = serverOf(n.Name);
    if (server.empty() || !met.insert(server).second) continue;
    auto [sig, started] = startCheck(server);
    if (!sig) continue;
    tasks.emplace_back([this, ctx, server, sig = sig, started = started] {
      if (started)
        lookUpName(ctx, server, sig);
      else
        sig->Wait(ctx);
    });
  }
  for (auto& t : tasks) t.join();
}

// ---- the snapshot's results ----

void NodeTests::fill(Snapshot& out, const settings::Settings& s) {
  SysTime now = std::chrono::system_clock::now();
  Duration maxAge = speed::StaleAfter(s);
  auto urls = speed::MainURLs(s);
  auto proxies = a_.proxiesNow();
  std::shared_ptr<const std::map<std::string, PingResult>> pings;
  std::map<speed::Target, std::string> untested;
  {
    std::lock_guard lock(mu_);
    pings = pings_;
    untested = untested_;
  }
  for (auto& n : out.Nodes) {
    auto it = proxies->find(n.Name);
    const mihomo::Proxy& p = it == proxies->end() ? Empty() : it->second;
    std::optional<std::tuple<bool, SysTime, bool>> check;
    for (const auto& [id, url] : urls) {
      speed::NodeTest t = speed::nodeTest(&refused_, n.Name, url, maxAge, now, p);
      if (t.Tested && t.Delay <= 0 && !t.Refused) {
        if (!check) check = nameCheckOf(n.Name, true);
        if (std::get<2>(*check)) t.Error = std::get<0>(*check) ? "tcp" : "dns";
      }
      if (!t.Tested)
        if (auto u = untested.find(speed::Target{n.Name, url}); u != untested.end()) t.Untested = u->second;
      n.Routes[id] = std::move(t);
    }
    n.Tested = false;
    n.Refused = false;
    n.Error.clear();
    if (auto d = n.Routes.find("default"); d != n.Routes.end()) {
      n.Delay = d->second.Delay;
      n.Tested = d->second.Tested;
      n.Refused = d->second.Refused;
      n.Error = d->second.Error;
      if (!d->second.History.empty()) n.History = d->second.History;
    }
    if (auto pg = pings->find(n.Name); pg != pings->end()) n.Ping = pg->second.ms;
  }
  for (auto& r : out.Routes) {
    if (r.Direct || r.Targets.size() < 2 || r.Node.empty()) continue;
    std::vector<routes::Target> rest(r.Targets.begin() + 1, r.Targets.end());
    const mihomo::Proxy* p = &Empty();
    if (!config::ProviderOfNode(r.Node).empty())
      if (auto it = proxies->find(r.Node); it != proxies->end()) p = &it->second;
    r.Sites = speed::siteViews(&refused_, rest, r.Node, maxAge, *p, now);
  }
}

}  // namespace zorel::app

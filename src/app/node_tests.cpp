/*
 * Measures the nodes and turns the results into what the views show: delays, pings, server-name
 * checks, exit locations and download speeds. Queues do the delay tests and pings, and longer jobs
 * run as tasks of the app. Pings, bandwidths, picks and attempt times sit in maps that are
 * replaced whole by a changed copy under mu_, so a reader takes the pointer under the lock and
 * reads without it. For groups that choose by download, a round measures, stores a pick, and
 * followDownloads() makes the core select it.
 */
#include "app/node_tests.h"
#include "app/route_tools.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdlib>
#include <condition_variable>
#include <thread>
#include <unordered_map>

#include "app/app.h"
#include "app/imported_routing.h"
#include "app/operations.h"
#include "base/files.h"
#include "base/format.h"
#include "base/utf8.h"
#include "base/log.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "netif/routes.h"
#include "geo/geo.h"
#include "ping/ping.h"
#include "provider/download.h"
#include "speed/download.h"
#include "ping/resolve.h"
#include "routes/services.h"
#include "speed/targets.h"

namespace zorel::app {

using namespace std::chrono_literals;

namespace {

const std::string kMarker(config::kNodeMark);

std::string Bare(const std::string& name) {
  // Drops everything from the first marker on; a name without one comes back whole. The server
  // lists of the providers are looked up by this short form.
  auto i = name.find(kMarker);
  return i == std::string::npos ? name : name.substr(0, i);
}

// A locator's answer as the views show it: the city in the current language.
app::Located LocatedOf(const locate::Result& r) {
  app::Located l;
  l.Source = r.Source;
  l.IP = r.IP;
  l.ASN = r.ASN;
  l.Org = r.Org;
  if (r.Place) {
    l.Place = app::Place{r.Place->Country, geo::Display(r.Place->City, i18n::Lang()), r.Place->Flag, r.Place->Lat,
                         r.Place->Lon};
  }
  return l;
}

// The place l stands for, shared with the nodes made before it that exit at the same place.
app::SharedLocated sharedPlace(std::unordered_multimap<size_t, std::shared_ptr<const app::Located>>& made,
                               app::Located l) {
  // The digest just finds candidates. Two different places may share one, so the loop below
  // compares the records themselves, and a collision merely adds a second record under the same
  // digest.
  size_t d = std::hash<std::string>{}(l.Source);
  auto mix = [&](size_t v) { d ^= v + 0x9e3779b97f4a7c15ULL + (d << 6) + (d >> 2); };
  mix(std::hash<std::string>{}(l.IP));
  mix(std::hash<std::string>{}(l.Org));
  mix(l.ASN);
  if (l.Place) {
    mix(std::hash<std::string>{}(l.Place->Country));
    mix(std::hash<std::string>{}(l.Place->City));
    mix(std::hash<double>{}(l.Place->Lat));
    mix(std::hash<double>{}(l.Place->Lon));
  }
  auto [from, to] = made.equal_range(d);
  for (auto it = from; it != to; ++it)
    if (*it->second == l) return app::SharedLocated(it->second);
  auto p = std::make_shared<const app::Located>(std::move(l));
  made.emplace(d, p);
  return app::SharedLocated(std::move(p));
}

const mihomo::Proxy& Empty() {
  // Stands in for a node the core doesn't know. Being static, it lets callers hold a reference or
  // pointer to it for as long as they like.
  static const mihomo::Proxy none;
  return none;
}

}  // namespace

std::string TraceURL() {
  // ZOREL_TRACE_URL names another trace page (a self-hosted one; the tests' loopback server).
  const char* v = std::getenv("ZOREL_TRACE_URL");
  std::string url = v ? v : "";
  // Any other value, an empty or unset one included, falls back to the built-in page.
  if (url.starts_with("http://") || url.starts_with("https://")) return url;
  return std::string(locate::kDefaultTrace);
}

// Tells a failure the core reported from a failure to reach the core, by the start of the error
// text. testTarget() depends on it: with another prefix in the client, failed tests would count as
// no result and stay due.
bool CoreAnswered(const Error& e) { return e.message().starts_with("mihomo: "); }

// Lets several callers wait for one name lookup. done stays true once set, so a Wait() that comes
// after Fire() returns at once.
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
    // Polled every 20 ms because the end of ctx doesn't notify cv.
    std::unique_lock lock(mu);
    while (!done && !ctx.Done()) cv.wait_for(lock, 20ms);
  }
};

NodeTests::NodeTests(App& a) : a_(a) {
  tests_ = std::make_unique<speed::Queue<speed::Target>>(speed::kTestWorkers,
                                                         [this](const speed::Target& t) { return testTarget(t); });
  // testTarget() just marks its node for reading; the refresh that fetches the results from the
  // core happens here, for a batch of tests rather than once per test.
  tests_->SetIdle([this] { readTests(); });
  pinger_ = std::make_unique<speed::Queue<std::string>>(16, [this](const std::string& n) { return pingNode(n); });
  sweeps_ = std::make_unique<speed::Queue<std::string>>(2, [this](const std::string& p) { return sweepProvider(p); });
  loc_ = std::make_unique<locate::Locator>(a.dataDir().empty() ? "" : JoinPath(a.dataDir(), "locations.json"),
                                           TraceURL());
  // Without a data directory there is no network database: db_ stays null, and code that uses it
  // has to check.
  if (!a.dataDir().empty()) {
    asn::Options o{.path = JoinPath(a.dataDir(), "ASN.mmdb")};
    // ZOREL_ASN_URL names another download of the network database (a mirror; the tests'
    // loopback port).
    if (const char* v = std::getenv("ZOREL_ASN_URL"); v && *v) o.url = v;
    // Through the controller's client: the system proxy, or directly when that can't be
    // reached (never directly while the exit lock is on).
    o.fetch = [client = a.httpClient()](const Context& ctx, const std::string& url, size_t maxBody) -> Result<std::string> {
      provider::HttpRequest req;
      req.url = url;
      req.maxBody = maxBody;
      auto r = client->Get(ctx, req);
      if (!r && r.error().Is("toolarge")) return Fail("database too large");
      if (!r) return Fail(r.error());
      if (r->status != 200) return Fail(r->Status());
      return std::move(r->body);
    };
    db_ = std::make_unique<asn::DB>(std::move(o));
    db_->OnLoad = [this] {
      // The count goes into the fingerprint of the nodes, so a newly loaded database makes their
      // views count as changed.
      dbLoads_++;
      a_.emit();
    };
    // Holds a plain pointer, so db_ must not be replaced while the locator can still look
    // something up.
    loc_->Network = [db = db_.get()](const std::string& ip) { return db->Lookup(ip); };
  }
  loadDownloadPicks();
}

NodeTests::~NodeTests() { close(); }

// Runs from the destructor as well. The workers call back into this object, so they have to end
// before its members go; the checks cover the parts that were not made.
void NodeTests::close() {
  if (db_) db_->Stop();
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
  // An imported configuration gets no fixed targets, since those come from the program's own
  // routes and settings. What the window shows is still added below.
  if (!importedNow(a_)) targets = speed::Fixed(*proxies, *a_.routes(), s);
  std::vector<std::string> pingList;
  // The lists of the window count just while it is shown; a hidden window causes no tests of its
  // own.
  if (a_.windowShown()) {
    targets.insert(targets.end(), win.tests.begin(), win.tests.end());
    pingList = win.pings;
  }
  Duration maxAge = std::chrono::seconds(s.CoreOptions().URLTestInterval);
  tests_->Want(maxAge, targets, [&](const speed::Target& t) {
    // A node the core doesn't list gives the zero time, the same as one without a result, so its
    // age is past any limit.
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
    // The lists of a view are replaced, not added to, so a view that sends empty lists asks for
    // nothing more.
    viewing_[view] = Viewing{std::move(tests), std::move(pings)};
  }
  a_.go([this] { keepMeasured(); });
}

// ---- delay tests ----

bool NodeTests::testTarget(const speed::Target& t) {
  auto client = a_.core().Client();
  if (!client) return false;
  Duration timeout = 8s;
  settings::Settings s = a_.settings().Get();
  // The main test URL of a route in use now (an imported configuration's, too) is tested
  // with the shorter limit.
  if (auto rs = a_.routes())
    for (const auto& r : *rs) {
      if (!r.NodeGroups()) continue;
      auto sites = s.TargetsOf(r.ID);
      // 5 s for a main site, 8 s for the others. The node isn't looked at: sharing the address
      // with a main site is enough.
      if (!sites.empty() && sites.front().URL == t.URL) timeout = 5s;
    }
  auto home = a_.nodeHomeNow();
  // One second more than the core's own limit, 6 s for a 5 s test, so that the core can report its
  // timeout before the call is cut off here.
  Context ctx = Context::WithTimeout(a_.lifetime(), timeout + 1s);
  std::string expected = routes::Expected(t.URL);
  Result<int64_t> r = Fail("");
  // A provider's node is tested through that provider, any other by its proxy name.
  if (const std::string* h = home->find(t.Node))
    r = (*client)->NodeDelay(ctx, *h, t.Node, t.URL, expected, timeout);
  else
    r = (*client)->ProxyDelay(ctx, t.Node, t.URL, expected, timeout);
  // The core records the result in its histories, which the next refresh reads. A failure to
  // reach the core is no result: the target stays due.
  if (!r && !CoreAnswered(r.error())) return false;
  // A failure the core reported comes here too: it is a result, and the node has to be read again
  // to show it.
  a_.readResultsNext(t.Node);
  return true;
}

void NodeTests::readTests() {
  // During shutdown the queue may still run empty, and a refresh then would talk to a core that is
  // going away.
  if (a_.lifetime().Done()) return;
  a_.refresh();
}

bool NodeTests::sweepProvider(const std::string& id) {
  auto client = a_.core().Client();
  if (!client) return false;
  Context ctx = Context::WithTimeout(a_.lifetime(), 30s);
  (void)(*client)->HealthCheck(ctx, std::string(config::kProviderPrefix) + id);
  // The outcome of the health check is ignored on purpose: a sweep that ran counts as done, and
  // just a missing core client makes it fail.
  return true;
}

Status NodeTests::tryTarget(const std::string& url, const routes::Route& route) {
  std::string node = speed::currentNode(*a_.proxiesNow(), route);
  std::string prov = config::ProviderOfNode(node);
  // A route that now goes through something other than a provider's node has nothing to try the
  // address with, so the address is accepted.
  if (prov.empty()) return Ok();
  auto client = a_.core().Client();
  if (!client) return Fail(client.error());
  // As in testTarget(), a second longer than the 8 s the core gets.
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
  // route points into the list, which stays alive because list holds it through the whole
  // function.
  for (const auto& r : *list)
    if (r.ID == routeID) route = &r;
  if (!route || !route->NodeGroups()) return Fail(std::string(i18n::T("没有这条路由", "No such route")));
  // A second change of the same group's sites while one is being tried is refused.
  auto busy = BusyKey::Take(a_, "targets:" + routeID);
  if (!busy) return Fail(busy.error());
  // A lambda, so that whichever check fails, the code comes back to the reset below with one
  // status.
  Status st = [&]() -> Status {
    if (sites) {
      if (auto v = routes::ValidTargets(routeID, *sites); !v) return v;
      settings::Settings s = a_.settings().Get();
      auto cur = s.TargetsOf(routeID);
      std::string curMain = cur.empty() ? "" : cur.front().URL;
      // Just a changed main site is tried. Adding, removing or reordering the others saves at
      // once.
      if (sites->front().URL != curMain)
        if (auto t = tryTarget(sites->front().URL, *route); !t) return t;
    }
    // Without sites the group's own entry is erased and TargetsOf() decides again what it tests.
    return a_.updateSettingsAnd([&](settings::Settings& s) {
      if (sites)
        s.RouteTargets[routeID] = *sites;
      else
        s.RouteTargets.erase(routeID);
    });
  }();
  // Given up before the test starts, so a slow test doesn't block the next change of the sites;
  // the test has a key of its own.
  busy->reset();
  if (!st) return st;
  a_.go([this, routeID] { (void)testRoute(a_.lifetime(), routeID); });
  return Ok();
}

Status NodeTests::testRoute(const Context& ctx, const std::string& routeID) {
  auto list = a_.routes();
  const routes::Route* route = nullptr;
  for (const auto& r : *list)
    if (r.ID == routeID) route = &r;
  if (!route || !route->NodeGroups()) return Fail(std::string(i18n::T("没有这条路由", "No such route")));
  routes::Route r = *route;
  // Asked early so that a stopped core is reported as such, before the key is taken and tests are
  // queued.
  if (auto client = a_.core().Client(); !client) return Fail(client.error());
  auto busy = BusyKey::Take(a_, "test:" + routeID);
  if (!busy) return Fail(busy.error());
  settings::Settings s = a_.settings().Get();
  auto sites = s.TargetsOf(routeID);
  auto proxies = a_.proxiesNow();
  std::vector<speed::Target> targets;
  std::vector<std::string> pings;
  if (!sites.empty()) {
    targets = speed::OfRoute(*proxies, sites.front().URL, r);
    std::string now = speed::currentNode(*proxies, r);
    // The main site is tested with the nodes OfRoute() gives, the other sites just through the
    // node in use: three sites add two targets here.
    if (!config::ProviderOfNode(now).empty())
      for (size_t i = 1; i < sites.size(); i++) targets.push_back({now, sites[i].URL});
  }
  // A node can stand in several targets, once per site, but is pinged once.
  for (const auto& t : targets)
    if (!config::ProviderOfNode(t.Node).empty() && std::find(pings.begin(), pings.end(), t.Node) == pings.end())
      pings.push_back(t.Node);
  Context limit = Context::WithTimeout(ctx, 60s);
  // Pings and delay tests run side by side under the same 60 s limit. The thread borrows limit and
  // pings from this stack frame, so it has to be joined before the function returns.
  std::thread pinging([&] { pinger_->Now(limit, pings); });
  tests_->Now(limit, targets);
  pinging.join();
  // Read before the refresh, whose own time would otherwise count against the 60 s.
  bool late = limit.Done();
  readTests();
  busy->reset();
  if (late)
    return Fail(std::string(i18n::T("还没有测完，其余的结果会陆续出来", "Not all tested yet; the rest of the results will follow")));
  return Ok();
}

Status NodeTests::testProviderOn(const Context& ctx, const std::string& providerID, const std::string& routeID) {
  if (auto client = a_.core().Client(); !client) return Fail(client.error());
  // The groups that choose a node, and "default" also when it goes direct (its site is the
  // providers' health-check address then).
  settings::Settings s = a_.settings().Get();
  auto urls = speed::MainURLs(s);
  if (routeID == "default" && !urls.count("default"))
    if (auto sites = s.TargetsOf("default"); !sites.empty()) urls["default"] = sites.front().URL;
  auto url = urls.find(routeID);
  if (url == urls.end() || url->second.empty()) return Fail(std::string(i18n::T("没有这条路由", "No such route")));
  std::vector<std::string> nodes;
  {
    auto all = a_.provNodesNow();
    if (auto it = all->find(providerID); it != all->end()) nodes = it->second;
  }
  if (nodes.empty()) return Fail(std::string(i18n::T("这个来源没有可测的节点", "This source has no nodes to test")));
  std::sort(nodes.begin(), nodes.end());
  auto busy = BusyKey::Take(a_, "test-provider:" + providerID);
  if (!busy) return Fail(busy.error());
  Context limit = Context::WithTimeout(ctx, 60s);
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(mu_);
    // The order matters: stopped is set before the cancel, so whoever sees the limit ended can
    // already tell a stop by the user from a timeout. Both are captured by copy and outlive this
    // call.
    testStops_[providerID] = [stopped, limit] {
      stopped->store(true);
      limit.Cancel();
    };
  }
  std::vector<speed::Target> targets;
  std::vector<std::string> pings;
  for (const auto& n : nodes) {
    targets.push_back({n, url->second});
    if (!config::ProviderOfNode(n).empty()) pings.push_back(n);
  }
  std::thread pinging([&] { pinger_->Now(limit, pings); });
  tests_->Now(limit, targets);
  pinging.join();
  readTests();
  bool late = limit.Done();
  {
    // The busy key admits one test per provider, so the entry removed here is the one put in
    // above.
    std::lock_guard lock(mu_);
    testStops_.erase(providerID);
  }
  limit.Cancel();
  // A test the user stopped ends as a success; just running out of time is reported.
  if (late && !stopped->load())
    return Fail(std::string(i18n::T("还没有测完，其余的结果会陆续出来", "Not all tested yet; the rest of the results will follow")));
  return Ok();
}

void NodeTests::stopProviderTest(const std::string& providerID) {
  std::lock_guard lock(mu_);
  // The closure runs under mu_, so it must not take that lock itself.
  if (auto it = testStops_.find(providerID); it != testStops_.end()) it->second();
}

// ---- pings ----

bool NodeTests::tunNow() {
  settings::Settings s = a_.settings().Get();
  return a_.services().takeover->tunOn(s);
}

Result<std::string> NodeTests::resolveServer(const Context& ctx, mihomo::Client* client, const std::string& host,
                                             bool viaCore) {
  if (ping::IsIP(host)) return host;
  // With TUN on the core does the lookup, otherwise the system's resolver does. An address needs
  // neither.
  if (viaCore && client) return client->LookupIP(ctx, host);
  // The resolver gets the time that is left of ctx, or 3 s when ctx has no deadline.
  auto left = ctx.Remaining().value_or(3s);
  return ping::ResolveIPv4(ctx, host, left);
}

std::string pingInterface() { return netif::DefaultRoute().first; }

bool NodeTests::pingNode(const std::string& name) {
  auto client = a_.core().Client();
  if (!client) return false;
  std::string provider = config::ProviderOfNode(name);
  std::string server, iface;
  bool tun = false;
  {
    std::lock_guard lock(pingMu_);
    // TUN state, interface and server lists are kept for 5 s, so pinging a whole list of nodes
    // reads them once rather than per node.
    if (!pingEnv_ || std::chrono::steady_clock::now() - pingEnv_->at > 5s) {
      PingEnv e;
      e.at = std::chrono::steady_clock::now();
      e.tunOn = tunNow();
      if (e.tunOn) e.iface = pingInterface();
      pingEnv_ = std::move(e);
    }
    auto it = pingEnv_->servers.find(provider);
    // Server lists are fetched per provider when first needed and go away together with the
    // environment that holds them.
    if (it == pingEnv_->servers.end())
      it = pingEnv_->servers.emplace(provider, a_.providers().ServersOf(provider)).first;
    server = it->second.find(Bare(name));
    tun = pingEnv_->tunOn;
    iface = pingEnv_->iface;
  }
  auto rec = a_.providers().Get(provider);
  // With TUN on a ping has to leave by a named interface. Without one nothing is recorded, and the
  // false return says there was no result.
  if (tun && iface.empty()) return false;
  int64_t ms = 0;
  // Nodes of a chain provider and nodes without a known server are not pinged, yet get a result of
  // 0 ms below. Having a time, that result keeps them from being due again at once.
  if (!(rec && rec->Chain) && !server.empty()) {
    Context ctx = Context::WithTimeout(a_.lifetime(), 3s);
    auto addr = resolveServer(ctx, client->get(), server, tun);
    if (addr) {
      auto r = ping::ICMP(ctx, *addr, iface, 3s);
      if (r) {
        ms = *r;
      } else if (r.error().message().find("ping_group_range") != std::string::npos) {
        // When the kernel's ping_group_range setting doesn't allow the ICMP socket, every ping
        // would fail alike, so the message is logged once.
        std::call_once(pingNote_, [&] { Logf("%s", r.error().message()); });
      }
    }
  }
  notePing(name, PingResult{ms, std::chrono::system_clock::now()});
  return true;
}

void NodeTests::notePing(const std::string& node, PingResult r) {
  {
    std::lock_guard lock(mu_);
    // Readers may still hold the old map, so a copy is changed and swapped in. Changing it in
    // place would alter it under a reader that no longer has the lock.
    auto next = pings_ ? std::make_shared<std::map<std::string, PingResult>>(*pings_)
                       : std::make_shared<std::map<std::string, PingResult>>();
    next->insert_or_assign(node, r);
    pings_ = std::move(next);
  }
  a_.emit();
}

// ---- server-name checks ----

std::string NodeTests::serverOf(const std::string& node) {
  std::string provider = config::ProviderOfNode(node);
  if (provider.empty()) return "";
  auto rec = a_.providers().Get(provider);
  // An empty result means that there is no server name to check, which callers treat as "nothing
  // to say" rather than as a failure.
  if (rec && rec->Chain) return "";
  std::lock_guard lock(namesMu_);
  auto& p = servers_[provider];
  // Server lists are read again after 60 s; the zero time marks a provider that was not read yet.
  if (p.at == SteadyTime{} || std::chrono::steady_clock::now() - p.at > 60s) {
    p.servers = a_.providers().ServersOf(provider);
    p.at = std::chrono::steady_clock::now();
  }
  return p.servers.find(Bare(node));
}

// Three outcomes. A signal with true: the caller owns the check and must run lookUpName(), or the
// server stays busy. A signal with false: somebody else is checking and the caller may wait on it.
// No signal: the kept result is recent enough.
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
  // Removed even without a result, since a name left in busy_ would not be checked again. An
  // earlier result in hosts_ then stays as it was.
  busy_.erase(server);
  if (result) hosts_[server] = *result;
}

// Returns whether the name resolves, then whether that is known at all; the first value means
// nothing while the second is false.
std::pair<bool, bool> NodeTests::resolves(const Context& ctx, const std::string& server) {
  auto client = a_.core().Client();
  if (!client) return {false, false};
  bool tun = tunNow();
  Context limit = Context::WithTimeout(ctx, 3s);
  auto r = resolveServer(limit, client->get(), server, tun);
  if (r) return {true, true};
  // A lookup that fails within its 3 s counts as a name that does not resolve; one cut short
  // by the caller's end tells nothing.
  if (!ctx.Done()) return {false, true};
  return {false, false};
}

bool NodeTests::lookUpName(const Context& ctx, const std::string& server, const std::shared_ptr<Signal>& sig) {
  // Releases the waiters on every way out. It fires when the function ends, after nameDone(), so a
  // woken waiter finds the result already stored.
  struct Fire {
    const std::shared_ptr<Signal>& s;
    ~Fire() { s->Fire(); }
  } fire{sig};
  {
    std::unique_lock lock(namesMu_);
    // slotsFree_ limits how many lookups run at once, whichever caller started them. The wait is
    // polled because the end of ctx doesn't notify slotsCv_.
    while (slotsFree_ == 0) {
      if (ctx.Done()) {
        // nameDone() takes the same lock, which isn't recursive.
        lock.unlock();
        nameDone(server, std::nullopt);
        return false;
      }
      slotsCv_.wait_for(lock, 20ms);
    }
    slotsFree_--;
  }
  // The slot is held here but the lock is not, so other lookups can start, finish and be read
  // during the up to 3 s this takes.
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

// Returns whether the name resolves, when that was found out, and whether it is known. It doesn't
// wait: an outdated result is returned as it is while a new check runs behind it.
std::tuple<bool, SysTime, bool> NodeTests::nameCheckOf(const std::string& node, bool start) {
  std::string server = serverOf(node);
  if (server.empty()) return {false, SysTime{}, false};
  // An address needs no lookup: nothing is asked, nothing kept.
  if (ping::IsIP(server)) return {true, now_(), true};
  std::optional<NameCheck> have;
  {
    std::lock_guard lock(namesMu_);
    if (auto it = hosts_.find(server); it != hosts_.end()) have = it->second;
  }
  if (start && (!have || std::chrono::system_clock::now() - have->at >= nameTTL_)) {
    auto [sig, started] = startCheck(server);
    if (started)
      a_.go([this, server, sig = sig] {
        // The new result reaches the views through this emit, which makes them ask again. The
        // background context doesn't end, but resolves() limits the lookup itself to 3 s.
        if (lookUpName(Context::Background(), server, sig)) a_.emit();
      });
  }
  if (!have) return {false, SysTime{}, false};
  return {have->resolves, have->at, true};
}

void NodeTests::checkFailedNames(const Context& ctx, const std::string& routeID, const Snapshot& snap) {
  std::set<std::string> met;
  std::vector<std::function<void()>> jobs;
  for (const auto& n : snap.Nodes) {
    int64_t delay = n.Delay;
    bool tested = n.Tested, refused = n.Refused;
    std::string error = n.Error;
    // The route's own test counts when there is one; otherwise the values of the node as a whole
    // stand.
    if (const speed::NodeTest* t = testOf(n, routeID)) {
      delay = t->Delay;
      tested = t->Tested;
      refused = t->Refused;
      error = t->Error;
    }
    // Keeps just the nodes that were tested, gave no delay, were not refused by the site and have
    // no reason shown yet.
    if (!tested || delay > 0 || refused || !error.empty()) continue;
    std::string server = serverOf(n.Name);
    // Many nodes may share one server; met gives each server name a single job.
    if (server.empty() || ping::IsIP(server) || !met.insert(server).second) continue;
    auto [sig, started] = startCheck(server);
    // A recent result is on hand, and the next snapshot will show it without a lookup.
    if (!sig) continue;
    jobs.push_back([this, ctx, server, sig = sig, started = started] {
      if (started)
        lookUpName(ctx, server, sig);
      else
        sig->Wait(ctx);
    });
  }
  // A few threads share the checks: a route of thousands of failed nodes must not start
  // thousands of threads.
  constexpr size_t kNameCheckers = 8;
  // Hands out the jobs: next++ gives every index to one thread. Ten jobs get eight threads, and
  // the two that finish first take the last two.
  std::atomic<size_t> next{0};
  std::vector<std::thread> tasks;
  for (size_t i = 0; i < std::min(kNameCheckers, jobs.size()); i++)
    tasks.emplace_back([&] {
      for (size_t j; (j = next++) < jobs.size();) jobs[j]();
    });
  // The threads borrow jobs and next from this frame. The join also means that the checks are
  // over, or ctx has ended, when the function returns.
  for (auto& t : tasks) t.join();
}

// ---- the snapshot's results ----

std::function<void(NodeView&)> NodeTests::nodeFiller(const settings::Settings& s) {
  return nodeFill(s, nullptr).fill;
}

Tests::NodeFill NodeTests::nodeFill(const settings::Settings& s,
                                    std::shared_ptr<const mihomo::ProxyMap> proxies) {
  // What the views read, taken once; the few maps that change while tests run are read per
  // node under the lock, so that a summary of a few nodes copies none of them whole.
  struct Held {
    SysTime now;
    Duration maxAge;
    std::map<std::string, std::string> urls;
    std::optional<std::string> defaultURL;
    std::shared_ptr<const std::vector<std::string>> sharing;  // the groups testing defaultURL
    std::shared_ptr<const mihomo::ProxyMap> proxies;
    std::shared_ptr<const std::map<std::string, PingResult>> pings;
    std::shared_ptr<const std::map<std::string, speed::bandwidthResult>> bw;
    size_t listed = 0;  // the groups each node's list holds
    // The places made so far, by a digest of what they hold: the nodes that exit at the same
    // place share one record.
    std::unordered_multimap<size_t, std::shared_ptr<const Located>> places;
    // What every node's fingerprint holds: the settings read here, the language, and how
    // often the shared marks changed. Read before any of them, so that a change made while
    // the views are made shows as a change next time.
    uint64_t common = 0;
  };
  // Shared by the two closures returned below, so what was read here lives as long as either of
  // them.
  auto h = std::make_shared<Held>();
  {
    NodePrint c;
    {
      std::lock_guard lock(mu_);
      c.add(locatingGen_);
    }
    c.add(refused_.Version());
    c.add(dbLoads_.load());
    c.add(i18n::Lang());
    h->common = c.value();
  }
  h->now = now_();
  h->maxAge = speed::StaleAfter(s);
  h->urls = speed::MainURLs(s);
  if (auto d = h->urls.find("default"); d != h->urls.end()) h->defaultURL = d->second;
  {
    std::vector<std::string> sharing;
    for (const auto& [id, url] : h->urls) {
      // Groups that test the default's address aren't listed per node. With default and video on
      // one address and a third group on another, listed is 2 and sharing holds video. Without a
      // default address every group is listed.
      if (id == "default" || !h->defaultURL || url != *h->defaultURL) h->listed++;
      else sharing.push_back(id);
    }
    if (!sharing.empty()) h->sharing = std::make_shared<const std::vector<std::string>>(std::move(sharing));
  }
  h->proxies = proxies ? std::move(proxies) : a_.proxiesNow();
  {
    std::lock_guard lock(mu_);
    h->pings = pings_;
    h->bw = bandwidth_;
  }
  {
    NodePrint c;
    c.add(h->common);
    c.add(static_cast<uint64_t>(h->maxAge.count()));
    // The ids and addresses of the groups go in as well, so choosing another main site changes the
    // fingerprint of every node that has one.
    for (const auto& [id, url] : h->urls) {
      c.add(id);
      c.add(url);
    }
    h->common = c.value();
  }
  NodeFill out;
  out.print = [this, h](const std::string& name) -> uint64_t {
    auto it = h->proxies->find(name);
    // 0 stands for "no fingerprint", as for the private nodes below.
    if (it == h->proxies->end()) return 0;
    const mihomo::Proxy& p = it->second;
    if (p.Private()) return 0;  // its failed results are left out: read anew each time
    NodePrint f;
    f.add(h->common);
    bool failed = false;
    for (const auto& [id, url] : h->urls) {
      auto e = p.extra.find(url);
      if (e == p.extra.end() || e->second.history.empty()) {
        f.add(0);
        continue;
      }
      const auto& hist = e->second.history;
      mihomo::History last = hist.back();
      bool stale = last.time != SysTime{} && h->now - last.time > h->maxAge;
      bool refused = refused_.Is(name, url, last.time, last.delay);
      // Packs the state into one number: 1 fresh, 3 stale, 5 refused, 7 both. The 0 above is left
      // for a node without any result.
      f.add(1 + stale * 2 + refused * 4);
      // A node counts as failed here after two failures in a row, or when its one result is a
      // failure. A single failure after a success doesn't set it, nor does a stale or refused
      // result.
      if (!refused && last.delay <= 0 && (hist.size() < 2 || hist[hist.size() - 2].delay <= 0) && !stale)
        failed = true;
    }
    // A failed node shows why its server failed: the check is started again when it is old,
    // as making its view would.
    if (failed) {
      auto [ok, at, known] = nameCheckOf(name, true);
      // 1 while the check has no result, 2 when the name resolves, 3 when it doesn't, so the view
      // is made again once the check ends.
      f.add(known ? (ok ? 2 : 3) : 1);
    }
    // The added 1 keeps a ping without an answer (0 ms, so 1) apart from a node that was not
    // pinged (0).
    if (auto pg = h->pings->find(name); pg != h->pings->end()) f.add(static_cast<uint64_t>(pg->second.ms) + 1);
    else f.add(0);
    if (auto b = h->bw->find(name); b != h->bw->end()) {
      f.add(static_cast<uint64_t>(b->second.bps));
      f.add(b->second.failed);
      f.add(static_cast<uint64_t>(b->second.at.time_since_epoch().count()));
    } else {
      f.add(0);
    }
    if (auto at = loc_->Probed(name)) {
      f.add(static_cast<uint64_t>(at->time_since_epoch().count()));
      // Turns true when the probe is more than 24 hours old, so the fingerprint changes with age
      // alone, without a new measurement.
      f.add(h->now - *at > std::chrono::hours(24));
    } else {
      f.add(0);
    }
    return f.value();
  };
  out.fill = [this, h](NodeView& n) {
    auto it = h->proxies->find(n.Name);
    const mihomo::Proxy& p = it == h->proxies->end() ? Empty() : it->second;
    // Filled at most once per node: the check is about the server's name, so its answer holds for
    // every address tested through the node.
    std::optional<std::tuple<bool, SysTime, bool>> check;
    // One test per address: the groups that test the default group's address share its entry.
    std::map<std::string_view, const speed::NodeTest*> byURL;
    // Room for all entries to come, because byURL keeps pointers to entries of n.Routes that must
    // not move while the loop adds more.
    n.Routes.reserve(n.Routes.size() + h->listed);
    n.Routes.shareDefault(h->sharing);
    for (const auto& [id, url] : h->urls) {
      if (id != "default" && h->defaultURL && url == *h->defaultURL) continue;
      // Another group already tested this address, so its finished entry is copied instead of
      // being worked out again.
      if (auto same = byURL.find(url); same != byURL.end()) {
        n.Routes.set(id, *same->second);
        continue;
      }
      speed::NodeTest t = speed::nodeTest(&refused_, n.Name, url, h->maxAge, h->now, p);
      if (t.Tested && t.Delay <= 0 && !t.Refused) {
        if (!check) check = nameCheckOf(n.Name, true);
        // "dns" when the server's name doesn't resolve; "tcp" when it does, so that the failure
        // lies after the lookup. While the check has no result the reason stays empty.
        if (std::get<2>(*check)) t.Error = std::get<0>(*check) ? "tcp" : "dns";
      }
      auto kept = n.Routes.insert_or_assign(id, std::move(t)).first;
      byURL.emplace(url, &kept->second);
    }
    n.Tested = false;
    n.Refused = false;
    n.Error.clear();
    // The node as a whole shows the result of the default group. Without such an entry the values
    // cleared above stay.
    if (auto d = n.Routes.find("default"); d != n.Routes.end()) {
      n.Delay = d->second.Delay;
      n.Tested = d->second.Tested;
      n.Refused = d->second.Refused;
      n.Error = d->second.Error;
      if (!d->second.History.empty()) n.History = d->second.History;
    }
    if (auto pg = h->pings->find(n.Name); pg != h->pings->end()) n.Ping = pg->second.ms;
    if (auto b = h->bw->find(n.Name); b != h->bw->end())
      n.Download = DownloadTest{static_cast<double>(b->second.bps) / 1e6, b->second.failed, b->second.at};
    // Changes h->places without a lock, so two calls of the same fill must not overlap.
    n.Where = sharedPlace(h->places, where(n.Name));
  };
  return out;
}

Located NodeTests::where(const std::string& name) {
  Located l = LocatedOf(loc_->Guess(name, Bare(name)));
  std::lock_guard lock(mu_);
  // Just the source changes while a probe runs; the place known so far stays in view.
  if (locating_.count(name)) l.Source = "locating";
  return l;
}

void NodeTests::fill(Snapshot& out, const settings::Settings& s) {
  SysTime now = std::chrono::system_clock::now();
  Duration maxAge = speed::StaleAfter(s);
  auto proxies = a_.proxiesNow();
  std::shared_ptr<const speed::Picks> picks;
  std::optional<locate::Result> you;
  {
    std::lock_guard lock(mu_);
    picks = picks_;
    you = you_;
  }
  if (you) out.You = LocatedOf(*you);
  for (const auto& r : out.Routes) {
    // The exit shown is that of the default group, and just when it goes through a node.
    if (r.ID != "default" || r.Direct || r.Node.empty() || r.Node == "DIRECT") continue;
    Exit e;
    e.Node = r.Node;
    e.Where = where(r.Node);
    // Prefers the location in the node's own view, so that both places on the screen say the same.
    for (const auto& n : out.Nodes)
      if (n.Name == r.Node) e.Where = n.Where;
    out.Exit = std::move(e);
  }
  for (auto& r : out.Routes) {
    if (r.Policy && r.Policy->Mode == "auto" && r.Policy->DownloadEvery > 0 && !r.Policy->Follow) {
      DownloadPickView v;
      // Stands for a group without a pick yet: its next round is due now.
      v.Next = now;
      if (auto p = picks->find(r.ID); p != picks->end()) {
        // Named as the node lists show it: under a provider's own routing the core's member
        // name is not the listed one.
        v.Node = listedNode(a_, p->second.Node);
        // Bits per second to megabits: 48,000,000 becomes 48.
        v.Mbps = static_cast<double>(p->second.Bps) / 1e6;
        v.At = p->second.At;
        // DownloadEvery is in hours: a pick made at 10:00 with 6 is next due at 16:00.
        v.Next = p->second.At + std::chrono::hours(r.Policy->DownloadEvery);
      }
      r.Download = v;
    }
    // With no node serving the group its other sites stand untested, one entry each.
    if (r.Direct || r.Targets.size() < 2) continue;
    // The first target is the main site, shown by the group itself. The size check above ensures
    // that at least one is left.
    std::vector<routes::Target> rest(r.Targets.begin() + 1, r.Targets.end());
    const mihomo::Proxy* p = &Empty();
    if (!config::ProviderOfNode(r.Node).empty())
      if (auto it = proxies->find(r.Node); it != proxies->end()) p = &it->second;
    r.Sites = speed::siteViews(&refused_, rest, r.Node, maxAge, *p, now);
  }
}

// ---- exit location ----

std::pair<locate::Result, Status> NodeTests::probeErr(const Context& ctx, const std::string& node) {
  auto client = a_.core().Client();
  if (!client) return {locate::Result{}, Fail(client.error())};
  {
    std::lock_guard lock(mu_);
    // The generation moves just when the set really changed. It is part of every fingerprint, so
    // the views are made again to show or drop "locating".
    if (locating_.insert(node).second) locatingGen_++;
  }
  // Before the probe, which can take seconds, so that the screen shows it running.
  a_.emit();
  auto [r, st] = loc_->Probe(ctx, **client, a_.probePort(), node);
  bool measured = r.Source == "probe";
  {
    std::lock_guard lock(mu_);
    if (locating_.erase(node)) locatingGen_++;
    // Without a node in between, the measured exit is this machine's own location.
    if (node == "DIRECT" && measured) you_ = r;
  }
  a_.emit();
  if (!st && measured) Logf("locate: %s: %s", node, st.error().message());  // kept, but not saved
  return {r, measured ? Ok() : st};
}

void NodeTests::probe(const std::string& node) {
  // A location that was measured before is good enough here; probeErr() measures regardless.
  if (loc_->Guess(node, Bare(node)).Source == "probe") return;
  (void)probeErr(a_.lifetime(), node);
}

void NodeTests::locateExits(bool force) {
  if (a_.lifetime().Done()) return;
  bool youKnown;
  {
    std::lock_guard lock(mu_);
    youKnown = you_.has_value();
  }
  if (force || !youKnown) (void)probeErr(a_.lifetime(), "DIRECT");
  auto proxies = a_.proxiesNow();
  auto list = a_.routes();
  std::set<std::string> done;
  for (const auto& r : *list) {
    if (r.Direct || a_.lifetime().Done()) continue;
    std::string node = currentNode(*proxies, r);
    // Several groups may use one node; done lets it be probed once per pass.
    if (node.empty() || !done.insert(node).second) continue;
    if (force) (void)probeErr(a_.lifetime(), node);
    else probe(node);
  }
}

// ---- bandwidth runs ----

std::optional<routes::Route> NodeTests::routeOf(const std::string& id) {
  auto list = a_.routes();
  // Returns a copy, so the caller's route stays usable after a settings change replaces the list.
  for (const auto& r : *list)
    if (r.ID == id) return r;
  return std::nullopt;
}

std::string NodeTests::guessCountry(const std::string& full, const std::string& shown) {
  auto r = loc_->Guess(full, shown);
  return r.Place ? r.Place->Country : "";
}

bool NodeTests::pickInRange(const std::string& node, const routes::Route& r) {
  // A policy without a scope takes any node, and the country doesn't have to be guessed.
  if (!r.Policy.Scoped()) return true;
  std::string country = guessCountry(node, Bare(node));
  return inScope(node, config::ProviderOfNode(node), country, r.Policy);
}

speed::bandwidthPlan NodeTests::planBandwidthOf(const std::string& id,
                                                const std::function<bool(const std::string&)>& cand,
                                                const std::function<bool(const std::string&)>& cur, int64_t limit) {
  auto route = routeOf(id);
  auto proxies = a_.proxiesNow();
  settings::Settings s = a_.settings().Get();
  speed::bandwidthPlan plan;
  plan.URL = s.DownloadURL.empty() ? std::string(settings::kDefaultDownloadURL) : s.DownloadURL;
  plan.Cap = limit;
  // Here and below, a plan without nodes means "nothing to measure", and callers have to check for
  // it.
  if (!route || !route->NodeGroups() || importedNow(a_)) return plan;
  auto sites = s.TargetsOf(id);
  if (sites.empty()) return plan;
  std::string url = sites.front().URL;
  Duration stale = speed::StaleAfter(s);
  SysTime now = std::chrono::system_clock::now();
  struct Cand {
    std::string node;
    int64_t delay;
  };
  std::vector<Cand> cands;
  for (const auto& t : speed::OfRoute(*proxies, url, *route)) {
    if (config::ProviderOfNode(t.Node).empty() || !cand(t.Node)) continue;
    auto it = proxies->find(t.Node);
    if (it == proxies->end()) continue;
    // Just nodes whose latest result for the main site is recent and positive compete; untested
    // and failed ones would waste a download.
    auto f = speed::Last(it->second.HistoryOf(url), stale, now);
    if (f && f->delay > 0) cands.push_back({t.Node, f->delay});
  }
  std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.delay < b.delay; });
  // The five lowest delays. The stable sort keeps nodes of equal delay in the order the group gave
  // them.
  for (size_t i = 0; i < cands.size() && i < 5; i++) plan.Nodes.push_back(cands[i].node);
  if (!plan.Nodes.empty()) {
    std::string now = speed::currentNode(*proxies, *route);
    if (!config::ProviderOfNode(now).empty() && cur(now) &&
        std::find(plan.Nodes.begin(), plan.Nodes.end(), now) == plan.Nodes.end())
      plan.Nodes.push_back(now);
  }
  // The most the run may download: with a cap of 10,000,000 bytes and 6 nodes, 60,000,000.
  plan.MaxBytes = plan.Cap * static_cast<int64_t>(plan.Nodes.size());
  return plan;
}

speed::bandwidthPlan NodeTests::planBandwidth(const std::string& id, const std::vector<std::string>& shown) {
  std::set<std::string> shownSet(shown.begin(), shown.end());
  auto route = routeOf(id);
  // A group that doesn't choose by download gets a plain measurement of the nodes shown, whose
  // results move nothing.
  if (!route || !route->Policy.ByDownload() || route->Direct)
    return planBandwidthOf(id, [&](const std::string& n) { return shownSet.count(n) > 0; },
                           [](const std::string&) { return true; }, speed::kPlanCap);
  routes::Route r = *route;
  auto plan = planBandwidthOf(id, [&](const std::string& n) { return shownSet.count(n) > 0 && pickInRange(n, r); },
                              [&](const std::string& n) { return pickInRange(n, r); }, speed::kRoundCap);
  // Makes testBandwidth() send the plan through downloadRound(), which stores a pick and moves the
  // group.
  plan.Round = true;
  return plan;
}

speed::bandwidthPlan NodeTests::planRound(const std::string& id) {
  auto route = routeOf(id);
  if (!route) return planBandwidthOf(id, [](const std::string&) { return false; }, [](const std::string&) { return false; }, speed::kRoundCap);
  routes::Route r = *route;
  // Serves for the candidates and for the node in use, so a current node outside the policy's
  // range isn't measured either.
  auto in = [&](const std::string& n) { return pickInRange(n, r); };
  return planBandwidthOf(id, in, in, speed::kRoundCap);
}

std::pair<std::map<std::string, speed::bandwidthResult>, Status> NodeTests::runBandwidth(
    const Context& ctx, const std::string& id, int64_t limit, const speed::bandwidthPlan& plan) {
  std::map<std::string, speed::bandwidthResult> results;
  if (plan.Nodes.empty())
    return {results, Fail(std::string(i18n::T("没有测得通延迟的节点，先测一次延迟",
                                              "No node answered the delay test; test delays first")))};
  auto client = a_.core().Client();
  if (!client) return {results, Fail(client.error())};
  // One measurement of a group at a time: a second one is refused while the first runs.
  auto busy = BusyKey::Take(a_, "bandwidth:" + id);
  if (!busy) return {results, Fail(busy.error())};
  int failed = 0;
  // One node after another: downloads running at once would share the line and slow each other.
  for (const auto& node : plan.Nodes) {
    // The results so far go back with the error; downloadRound() decides whether they are enough.
    if (auto e = ctx.Err(); !e) return {results, e};
    speed::bandwidthResult r;
    r.at = std::chrono::system_clock::now();
    // Limits the whole turn of one node to 20 s, the way through the core included, so a stuck
    // node can't use up the time of the rest.
    Context one = Context::WithTimeout(ctx, 20s);
    auto st = loc_->Through(one, **client, a_.probePort(), node, [&](const std::string& proxy) -> Status {
      auto d = speed::download(one, proxy, plan.URL, 5s, limit, 500ms);
      r.bps = d.bps;
      return d.err;
    });
    one.Cancel();
    if (!st) {
      // A download that broke off may have left a speed behind; it is cleared so that a failed
      // node doesn't compete with it.
      r.bps = 0;
      r.failed = true;
      failed++;
    }
    results[node] = r;
    {
      std::lock_guard lock(mu_);
      // Stored after every node, so the views show the results as they come in and not just at the
      // end of the run.
      auto next = std::make_shared<std::map<std::string, speed::bandwidthResult>>(*bandwidth_);
      (*next)[node] = r;
      bandwidth_ = next;
    }
    a_.emit();
  }
  busy->reset();
  // One good download makes the run a success; it fails when none worked.
  if (failed == static_cast<int>(plan.Nodes.size()))
    return {results, Fail(std::string(i18n::T("全部下载失败：测速文件可能打不开，或者被节点拦了。可以在设置里换一个测速文件",
                                              "Every download failed: the test file may be unreachable, or blocked by "
                                              "the nodes. You can pick another file in Settings")))};
  return {results, Ok()};
}

Status NodeTests::testBandwidth(const Context& ctx, const std::string& id, const speed::bandwidthPlan& plan) {
  if (plan.Round) return downloadRound(ctx, id, plan);
  return runBandwidth(ctx, id, plan.Cap, plan).second;
}

// ---- download picks ----

void NodeTests::loadDownloadPicks() {
  if (a_.dataDir().empty()) return;
  auto text = ReadFile(JoinPath(a_.dataDir(), "download-picks.json"));
  // A file that can't be read gives an empty table, so the groups begin without picks.
  auto p = std::make_shared<speed::Picks>(text ? speed::DecodePicks(*text) : speed::Picks{});
  std::lock_guard lock(mu_);
  picks_ = p;
}

void NodeTests::saveDownloadPicks(std::shared_ptr<const speed::Picks> picks) {
  if (a_.dataDir().empty()) return;
  uint64_t gen;
  {
    std::lock_guard lock(mu_);
    // A ticket taken in the order of the calls, while the writes below queue for saveMu_. With
    // saves 7 and 8 where 8 writes first, 7 finds savedGen_ at 8 and returns.
    gen = ++picksGen_;
  }
  std::lock_guard lock(saveMu_);
  // A save overtaken by a newer one leaves the file to it.
  if (gen <= savedGen_) return;
  {
    std::lock_guard l(mu_);
    // Takes the table as it is now rather than the one passed in, so a save that had to wait
    // writes the newest picks.
    picks = picks_;
  }
  // Through "download-picks.json.tmp"; only a failed rename is worth a line in the log.
  std::string path = JoinPath(a_.dataDir(), "download-picks.json");
  auto st = WriteFileVia(path, path + ".tmp", speed::EncodePicks(*picks), 0600);
  if (!st && !st.error().Is(kKindTempWrite)) Logf("download picks: %s", st.error().message());
  savedGen_ = gen;
}

void NodeTests::setDownloadPick(const std::string& id, const speed::downloadPick& pick) {
  std::shared_ptr<const speed::Picks> next;
  {
    std::lock_guard lock(mu_);
    auto copy = std::make_shared<speed::Picks>(*picks_);
    (*copy)[id] = pick;
    picks_ = copy;
    next = copy;
  }
  saveDownloadPicks(next);
}

void NodeTests::dropDownloadPick(const std::string& id) {
  std::shared_ptr<const speed::Picks> next;
  {
    std::lock_guard lock(mu_);
    auto it = picks_->find(id);
    // Nothing to drop, so nothing is written: the file isn't saved again each time a group without
    // a pick is looked at.
    if (it == picks_->end() || it->second.Node.empty()) return;
    // Just the node and its speed go; the time stays, so the next round is still counted from the
    // last one.
    auto copy = std::make_shared<speed::Picks>(*picks_);
    (*copy)[id] = speed::downloadPick{"", 0, it->second.At};
    picks_ = copy;
    next = copy;
  }
  saveDownloadPicks(next);
}

void NodeTests::downloadTriedNow(const std::string& id) {
  std::lock_guard lock(mu_);
  auto copy = std::make_shared<std::map<std::string, SysTime>>(*tried_);
  (*copy)[id] = std::chrono::system_clock::now();
  tried_ = copy;
}

Status NodeTests::downloadRound(const Context& ctx, const std::string& id, const speed::bandwidthPlan& plan) {
  // Noted before the measuring starts, so a round that fails or is cut short is on record as an
  // attempt.
  downloadTriedNow(id);
  std::string previous;
  {
    std::lock_guard lock(mu_);
    if (auto it = picks_->find(id); it != picks_->end()) previous = it->second.Node;
  }
  auto [results, err] = runBandwidth(ctx, id, plan.Cap, plan);
  // Nothing was measured (no nodes, no core, or a run already going), so the old pick stands.
  if (results.empty()) return err;
  // A round cut short compared just some of the nodes; choosing among them could drop a better one
  // that wasn't reached.
  if (ctx.Done() && results.size() < plan.Nodes.size()) return err;
  // Read again after the downloads, which can take minutes: the group may be gone or follow
  // another policy by now.
  auto route = routeOf(id);
  if (route && route->Policy.ByDownload()) {
    auto pick = speed::choosePick(results, previous, std::chrono::system_clock::now());
    // err is the failure here. With no working download the pick is emptied but keeps its time,
    // and the group goes back to its automatic choice.
    if (!err) pick = speed::downloadPick{"", 0, pick.At};
    setDownloadPick(id, pick);
    if (auto st = a_.followPolicies(); !st) Logf("route group: %s", st.error().message());
    a_.refresh();
  }
  return err;
}

void NodeTests::scheduledDownload(const std::string& id) {
  // Also noted here, because an empty plan returns before downloadRound() could do it, and the
  // group would look untried.
  downloadTriedNow(id);
  auto plan = planRound(id);
  if (plan.Nodes.empty()) return;
  // 25 s per node, above the 20 s a node may take in runBandwidth(): six nodes get 150 s.
  Context ctx = Context::WithTimeout(a_.lifetime(), std::chrono::seconds(25) * static_cast<int>(plan.Nodes.size()));
  if (auto st = downloadRound(ctx, id, plan); !st) Logf("download round of %s: %s", id, st.error().message());
}

void NodeTests::runDueDownloads() {
  settings::Settings s = a_.settings().Get();
  if (importedNow(a_)) return;
  SysTime now = std::chrono::system_clock::now();
  auto list = a_.routes();
  std::vector<std::string> due;
  // Collected before mu_ is taken, so the app isn't called with that lock held.
  std::set<std::string> busy;
  for (const auto& r : *list)
    if (a_.pendingHas("bandwidth:" + r.ID)) busy.insert(r.ID);
  {
    std::lock_guard lock(mu_);
    // One batch at a time. The flag is tested and set under the same lock, so two callers can't
    // both start one.
    if (downloading_) return;
    for (const auto& r : *list) {
      auto p = picks_->find(r.ID);
      auto t = tried_->find(r.ID);
      bool has = p != picks_->end();
      if (!speed::downloadDue(has ? p->second : speed::downloadPick{}, has, r, t == tried_->end() ? SysTime{} : t->second,
                              now))
        continue;
      if (!busy.count(r.ID)) due.push_back(r.ID);
    }
    if (due.empty()) return;
    downloading_ = true;
  }
  a_.go([this, due] {
    for (const auto& id : due) {
      if (a_.lifetime().Done()) break;
      scheduledDownload(id);
    }
    // Reached after an early break too; a flag left set would stop all later rounds.
    std::lock_guard lock(mu_);
    downloading_ = false;
  });
}

bool NodeTests::pickAlive(const mihomo::ProxyMap& proxies, const std::string& node,
                          const std::string& url, Duration maxAge, SysTime now) {
  auto it = proxies.find(node);
  // Unknown isn't dead: a node that the core doesn't list, or that has no recent result, keeps its
  // pick. A recent failure is what ends it.
  if (it == proxies.end()) return true;
  auto f = refused_.Last(node, url, it->second.HistoryOf(url), maxAge, now);
  return !f || f->delay > 0;
}

std::string NodeTests::downloadWant(const mihomo::ProxyMap& proxies, const routes::Route& r,
                                    const settings::Settings& s) {
  if (!r.Policy.ByDownload() || r.Direct) return "";
  std::string node;
  {
    std::lock_guard lock(mu_);
    auto it = picks_->find(r.ID);
    if (it == picks_->end() || it->second.Node.empty()) return "";
    node = it->second.Node;
  }
  auto sel = proxies.find(routes::Group(r));
  if (sel == proxies.end()) return "";
  // A group that lists no provider's node at the moment says nothing about the pick, so the pick
  // is kept and just not used for now.
  bool anyProvider = false;
  for (const auto& m : sel->second.all) anyProvider = anyProvider || !config::ProviderOfNode(m).empty();
  if (!anyProvider) return "";
  bool member = std::find(sel->second.all.begin(), sel->second.all.end(), node) != sel->second.all.end();
  if (member && pickInRange(node, r)) {
    auto sites = s.TargetsOf(r.ID);
    std::string url = sites.empty() ? "" : sites.front().URL;
    if (pickAlive(proxies, node, url, speed::StaleAfter(s), std::chrono::system_clock::now())) return node;
  }
  // The node left the group, fell out of the policy's range or failed its latest test, so the pick
  // is dropped for good and not just skipped.
  dropDownloadPick(r.ID);
  return "";
}

void NodeTests::followDownloads(const mihomo::ProxyMap& proxies) {
  settings::Settings s = a_.settings().Get();
  if (importedNow(a_)) return;
  std::vector<std::pair<std::string, std::string>> moves;
  // Held for the loop: a settings change on another thread can replace the list meanwhile.
  auto routes = a_.routes();
  for (const auto& r : *routes) {
    if (!r.Policy.ByDownload() || r.Direct || !r.NodeGroups()) continue;
    auto sel = proxies.find(routes::Group(r));
    if (sel == proxies.end()) continue;
    std::string want = downloadWant(proxies, r, s);
    // Without a usable pick the group goes to its automatic member.
    if (want.empty()) want = routes::Auto(r);
    const auto& all = sel->second.all;
    // Selects just what differs from the current choice and is a member of the group, so a pass
    // without changes doesn't call the core.
    if (sel->second.now != want && std::find(all.begin(), all.end(), want) != all.end())
      moves.emplace_back(routes::Group(r), want);
  }
  if (moves.empty()) return;
  auto st = a_.coreCall(5s, [&](const Context& ctx, mihomo::Client& c) -> Status {
    Status first;
    // A failed selection doesn't stop the others; the first error is the one returned.
    for (const auto& [group, member] : moves)
      if (auto e = c.Select(ctx, group, member); !e && first) first = e;
    return first;
  });
  if (!st) Logf("route group: %s", st.error().message());
}

}  // namespace zorel::app

namespace zorel::app {

void relocateAfterChange(App& a) {
  auto tests = a.services().tests;
  Context life = a.lifetime();
  // Holds the app by reference, so the app has to outlive the task; life is looked at between the
  // probes so that the task ends soon after shutdown begins.
  a.go([&a, tests, life] {
    // The nodes the groups now name as fixed first, each once, then every group's exit once
    // the core has settled on its new choices.
    std::set<std::string> done;
    // Held for the loop: the probes take seconds, and a settings change meanwhile replaces the
    // list (the range-for alone wouldn't keep it alive).
    auto routes = a.routes();
    for (const auto& r : *routes) {
      if (life.Done()) return;
      if (r.Direct || r.Policy.Mode != "fixed" || r.Policy.Fixed.empty()) continue;
      if (done.insert(r.Policy.Fixed).second) tests->probe(r.Policy.Fixed);
    }
    // WaitFor() gives true when the app ends during the wait. Without force, the nodes probed in
    // the loop above aren't probed a second time.
    if (!life.WaitFor(std::chrono::milliseconds(1500))) tests->locateExits(false);
  });
}

Result<Json> listNodes(App& a, const Context& ctx, const std::string& routeID, bool test) {
  std::string id = routeID.empty() ? "default" : routeID;
  auto route = findRoute(*a.routes(), id);
  if (!route) return Fail(route.error());
  Json out = Json::object();
  out["route"] = route->ID;
  auto& tests = *a.services().tests;
  if (test) {
    if (route->Direct) return Fail(std::string(i18n::T("这条路由不使用节点", "This route uses no node")));
    // A failed or unfinished test doesn't end the call: its text goes into "error" and the list
    // still follows with what is known.
    if (auto st = tests.testRoute(ctx, route->ID); !st) out["error"] = st.error().message();
  }
  {
    // Gone before the next is made: a snapshot of tens of thousands of nodes is large.
    Snapshot before = a.snapshot();
    // Waits up to 6 s for the name checks of the failed nodes.
    tests.checkFailedNames(Context::WithTimeout(ctx, std::chrono::seconds(6)), route->ID, before);
  }
  // Taken after the checks, so that failed nodes now carry their reason.
  Snapshot s = a.snapshot();
  for (const auto& r : s.Routes)
    if (r.ID == route->ID) {
      out["current"] = r.Node;
      out["auto"] = r.Auto;
    }
  Json providers = Json::object();
  for (const auto& p : s.Providers) providers[p.ID] = p.Name;
  Json nodes = Json::array();
  for (const auto& n : s.Nodes) {
    Json j = Json::object();
    j["name"] = n.Name;
    j["label"] = n.Display;
    j["provider"] = n.Provider;
    j["type"] = n.Type;
    speed::NodeTest t;
    // A node without a test of this route keeps the empty t, and so gets none of the three test
    // fields below.
    if (const speed::NodeTest* own = testOf(n, route->ID)) t = *own;
    // Present for failed tests as well, where the value isn't positive; a missing field means
    // untested.
    if (t.Tested) j["delayMs"] = t.Delay;
    if (t.Refused) j["refusedBySite"] = true;
    if (!t.Error.empty()) j["error"] = t.Error;
    if (n.Where->Place) {
      std::string where = n.Where->Place->Country + " " + n.Where->Place->City + " (" + n.Where->Source + ")";
      j["where"] = std::string(TrimSpace(where));
    }
    nodes.push_back(std::move(j));
  }
  out["nodes"] = std::move(nodes);
  out["providers"] = std::move(providers);
  Json unresolved = Json::array();
  for (const auto& p : s.Providers)
    if (p.Enabled && p.NamesUnresolved) unresolved.push_back(p.ID);
  // Left out when empty, so its presence alone says that some enabled provider has unresolved
  // names.
  if (!unresolved.empty()) out["namesUnresolved"] = std::move(unresolved);
  return out;
}

}  // namespace zorel::app

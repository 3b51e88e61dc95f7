// The controller's side of node tests: the three test queues (delay tests, pings, provider
// sweeps) and what feeds them, the carried results and refusals, the node server-name checks,
// and the node and site results of the snapshot. Plugged into the controller's Tests slot.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/services.h"
#include "provider/store.h"
#include "base/time.h"
#include "routes/route.h"
#include "asn/asn.h"
#include "locate/locate.h"
#include "speed/bandwidth.h"
#include "speed/queue.h"
#include "speed/results.h"
#include "speed/target.h"

namespace zorel::app {

class App;

// The interface pings leave by while TUN takes the traffic: the one of the default route that
// goes around every tunnel (netif's choice); empty when there is none.
std::string pingInterface();

struct PingResult {
  int64_t ms = 0;  // 0 when the ping failed or could not be made
  SysTime at{};
};

// The page exits are located by: ZOREL_TRACE_URL when it is an http(s) address, else the
// locator's default.
std::string TraceURL();
// Whether an error came from the core's answer (a result) rather than from not reaching it.
bool CoreAnswered(const Error& e);

class NodeTests : public Tests {
 public:
  explicit NodeTests(App& a);
  ~NodeTests() override;

  void close() override;
  void carryStart() override { carry_.Start(); }
  void carryFill(mihomo::ProxyMap& n, const mihomo::ProxyMap& before,
                 const speed::Carry::Kept& kept) override {
    carry_.Fill(n, before, kept);
  }
  void carryDrop() override { carry_.Drop(); }
  void noteRefusals(const mihomo::ProxyMap& p) override { refused_.Note(p); }
  void forgetTested() override { tests_->Forget(); }
  void keepMeasured() override;

  void testNow(const Context& ctx, const std::vector<speed::Target>& t) override { tests_->Now(ctx, t); }
  void pingNow(const Context& ctx, const std::vector<std::string>& n) override {
    pinger_->Now(ctx, n);
  }
  void sweepNow(const Context& ctx, const std::vector<std::string>& p) override { sweeps_->Now(ctx, p); }
  void readTests() override;
  void setViewing(const std::string& view, std::vector<speed::Target> tests, std::vector<std::string> pings) override;
  Status setRouteTargets(const std::string& routeID, std::optional<std::vector<routes::Target>> sites) override;
  Status testRoute(const Context& ctx, const std::string& routeID) override;
  Status testProviderOn(const Context& ctx, const std::string& providerID, const std::string& routeID) override;
  void stopProviderTest(const std::string& providerID) override;
  std::function<void(NodeView&)> nodeFiller(const settings::Settings& s) override;
  NodeFill nodeFill(const settings::Settings& s,
                    std::shared_ptr<const mihomo::ProxyMap> proxies) override;
  void fill(Snapshot& out, const settings::Settings& s) override;
  // Where a node exits as the views show it (guessed from its name, or measured).
  Located where(const std::string& name);
  void checkFailedNames(const Context& ctx, const std::string& routeID, const Snapshot& snap) override;

  // The queues' tests.
  bool testTarget(const speed::Target& t);
  bool pingNode(const std::string& name);
  bool sweepProvider(const std::string& id);

  // Name checks: the cached result for the node's server (resolves, when, known), starting a
  // background check when start is set and the result is missing or 120 s old.
  std::tuple<bool, SysTime, bool> nameCheckOf(const std::string& node, bool start);
  std::string serverOf(const std::string& node);
  // (resolves, known) for one server name now.
  std::pair<bool, bool> resolves(const Context& ctx, const std::string& server);

  std::shared_ptr<const std::map<std::string, PingResult>> pings() const {
    std::lock_guard lock(mu_);
    return pings_;
  }
  // A finished ping: a copy of the results with it stored, and shown.
  void notePing(const std::string& node, PingResult r);
  // Test seams.
  void setNameTTL(Duration d) { nameTTL_ = d; }
  // The clock the views judge result ages by.
  void setClock(std::function<SysTime()> now) { now_ = std::move(now); }

  // ---- bandwidth runs and download picks ----
  void followDownloads(const mihomo::ProxyMap& proxies) override;
  void runDueDownloads() override;
  std::string guessCountry(const std::string& full, const std::string& shown) override;

  speed::bandwidthPlan planBandwidthOf(const std::string& id, const std::function<bool(const std::string&)>& cand,
                                       const std::function<bool(const std::string&)>& cur, int64_t limit);
  speed::bandwidthPlan planBandwidth(const std::string& id, const std::vector<std::string>& shown);
  speed::bandwidthPlan planRound(const std::string& id);
  bool pickInRange(const std::string& node, const routes::Route& r);
  std::pair<std::map<std::string, speed::bandwidthResult>, Status> runBandwidth(const Context& ctx,
                                                                                const std::string& id, int64_t limit,
                                                                                const speed::bandwidthPlan& plan);
  Status testBandwidth(const Context& ctx, const std::string& id, const speed::bandwidthPlan& plan);
  Status downloadRound(const Context& ctx, const std::string& id, const speed::bandwidthPlan& plan);
  void scheduledDownload(const std::string& id);
  std::string downloadWant(const mihomo::ProxyMap& proxies, const routes::Route& r,
                           const settings::Settings& s) override;
  bool pickAlive(const mihomo::ProxyMap& proxies, const std::string& node, const std::string& url,
                 Duration maxAge, SysTime now);
  void setDownloadPick(const std::string& id, const speed::downloadPick& pick);
  void dropDownloadPick(const std::string& id);
  speed::Picks picks() const {
    std::lock_guard lock(mu_);
    return *picks_;
  }
  std::shared_ptr<const std::map<std::string, speed::bandwidthResult>> bandwidth() const {
    std::lock_guard lock(mu_);
    return bandwidth_;
  }
  bool downloading() const {
    std::lock_guard lock(mu_);
    return downloading_;
  }
  locate::Locator& locator() { return *loc_; }

  // ---- exit location ----
  // Measures a node's exit now through the core ("DIRECT": the user's own); a failed probe
  // keeps the earlier place.
  std::pair<locate::Result, Status> probeErr(const Context& ctx, const std::string& node);
  // The same unless the node was measured within the locator's 24 hours.
  void probe(const std::string& node) override;
  // The user's own exit (when forced or not known yet), then the current node of every
  // route group that is not direct, each once.
  void locateExits(bool force) override;

 private:
  struct Viewing {
    std::vector<speed::Target> tests;
    std::vector<std::string> pings;
  };
  struct PingEnv {
    SteadyTime at{};
    std::string iface;
    bool tunOn = false;
    std::map<std::string, provider::Store::ServerTable> servers;
  };
  struct NameCheck {
    bool resolves = false;
    SysTime at{};
  };
  struct Signal;
  struct ProviderAt {
    provider::Store::ServerTable servers;
    SteadyTime at{};
  };

  bool tunNow();
  Result<std::string> resolveServer(const Context& ctx, mihomo::Client* client, const std::string& host,
                                    bool viaCore);
  std::pair<std::shared_ptr<Signal>, bool> startCheck(const std::string& server);
  bool lookUpName(const Context& ctx, const std::string& server, const std::shared_ptr<Signal>& sig);
  void nameDone(const std::string& server, std::optional<NameCheck> result);
  Status tryTarget(const std::string& url, const routes::Route& route);
  void loadDownloadPicks();
  void saveDownloadPicks(std::shared_ptr<const speed::Picks> picks);
  void downloadTriedNow(const std::string& id);
  std::optional<routes::Route> routeOf(const std::string& id);

  App& a_;
  speed::Carry carry_;
  speed::Refusals refused_;
  std::unique_ptr<speed::Queue<speed::Target>> tests_;
  std::unique_ptr<speed::Queue<std::string>> pinger_;
  std::unique_ptr<speed::Queue<std::string>> sweeps_;

  mutable std::mutex mu_;  // viewing_, pings_
  std::map<std::string, Viewing> viewing_;
  std::shared_ptr<const std::map<std::string, PingResult>> pings_ =
      std::make_shared<std::map<std::string, PingResult>>();
  uint64_t locatingGen_ = 0;  // under mu_: changes of locating_
  std::atomic<uint64_t> dbLoads_{0};
  std::map<std::string, std::function<void()>> testStops_;  // provider id -> stops its running test

  std::mutex pingMu_;
  std::optional<PingEnv> pingEnv_;
  std::once_flag pingNote_;

  std::mutex namesMu_;
  std::map<std::string, NameCheck> hosts_;
  std::map<std::string, std::shared_ptr<Signal>> busy_;
  std::map<std::string, ProviderAt> servers_;
  int slotsFree_ = 8;
  std::condition_variable slotsCv_;
  Duration nameTTL_ = std::chrono::seconds(120);
  std::function<SysTime()> now_ = [] { return std::chrono::system_clock::now(); };

  std::unique_ptr<locate::Locator> loc_;
  std::set<std::string> locating_;      // under mu_: nodes being probed now
  std::optional<locate::Result> you_;   // under mu_: the user's own exit
  std::unique_ptr<asn::DB> db_;
  // Copy-on-write maps under mu_.
  std::shared_ptr<const std::map<std::string, speed::bandwidthResult>> bandwidth_ =
      std::make_shared<std::map<std::string, speed::bandwidthResult>>();
  std::shared_ptr<const speed::Picks> picks_ = std::make_shared<speed::Picks>();
  std::shared_ptr<const std::map<std::string, SysTime>> tried_ = std::make_shared<std::map<std::string, SysTime>>();
  bool downloading_ = false;
  std::mutex saveMu_;  // one save at a time, the newest map last
  uint64_t picksGen_ = 0, savedGen_ = 0;
};

}  // namespace zorel::app

namespace zorel::app {

// The command line's list_nodes: a route's nodes with their tests on it, testing them first
// when asked (the route test's failure goes into "error").
Result<Json> listNodes(App& a, const Context& ctx, const std::string& route, bool test);
// After an agent's change: locates again the nodes that groups now name as fixed, then, 1.5 s
// later, the exits of every group (in the background).
void relocateAfterChange(App& a);

}  // namespace zorel::app

// The services of subsystems the controller joins but that are not part of it: the traffic
// takeover (system proxy, TUN, system DNS, exit lock), the gateway, the monitor, node tests
// and location, developer networks and tools, nearby devices, the updater and the handover.
// Each is a small interface whose base class is inert, so the controller runs with nothing
// plugged in and a later subsystem replaces one slot without reshaping App.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "config/overlay.h"
#include "devnet/env.h"
#include "core/manager.h"
#include "mihomo/client.h"
#include "monitor/monitor.h"
#include "settings/settings.h"
#include "app/snapshot.h"
#include "routes/model.h"
#include "routes/route.h"
#include "speed/target.h"

namespace zorel::app {

// For each route group that picks its own node (and "default" when it goes direct), the first
// test address of its sites: the test sites' own rule (speed::MainURLs).
std::map<std::string, std::string> mainURLs(const settings::Settings& s);

// The desktop's system proxy as last read.
struct ProxyStatus {
  bool on = false;
  std::string host;
  int port = 0;
  bool ours = false;  // it points at our own mixed port
};

// The system proxy way of taking over the traffic.
class SystemProxy {
 public:
  virtual ~SystemProxy() = default;
  // Whether the desktop's proxy should point at us for these settings.
  virtual bool wanted(const settings::Settings&) { return false; }
  // Sets or clears the desktop's proxy to match the settings; oldPorts are ports it may
  // still point at. Errors are logged ("system proxy: ..."), never returned.
  virtual void apply(const settings::Settings&, const std::vector<int>& oldPorts) { (void)oldPorts; }
  // Reads the desktop's proxy for the mixed port.
  virtual Result<ProxyStatus> check(int mixedPort) {
    (void)mixedPort;
    return ProxyStatus{};
  }
  // Writes the desktop's proxy for the settings (a new bypass list, say).
  virtual Status enable(const settings::Settings&, const std::vector<int>& oldPorts) {
    (void)oldPorts;
    return Ok();
  }
  // Writes the desktop's proxy again for the settings (a new bypass list) when they want it
  // and it still points at us. An implementation reads and writes under the lock of every
  // other write, so that a system proxy turned off meanwhile is not pointed at us again.
  virtual Status rewrite(const settings::Settings& s) {
    if (!wanted(s)) return Ok();
    auto now = check(s.MixedPort);
    if (!now || !now->ours) return Ok();
    return enable(s, {});
  }
  // The quit step "system proxy". Contract for an implementation: when the desktop's proxy
  // is ours, or when reading it fails (a failed check must never leave the desktop pointed
  // at a stopped core), put back the proxy saved before we took it over, switching it off
  // when nothing was saved; only when the check succeeds and shows someone else's proxy is
  // the desktop left alone and the saved copy deleted. Failures are logged with
  // "system proxy:".
  virtual void quit(const Context& ctx, int mixedPort) {
    (void)ctx;
    (void)mixedPort;
  }
  // Points the desktop at us again after another program changed it (keeps the backup).
  virtual Status retake(const settings::Settings&) { return Ok(); }
  // One pass of the failed-write retry schedule (the developer-network loop's).
  virtual void retry(const settings::Settings&) {}
  // The developer-network loop's pass: retries a failed write, and rewrites the desktop's
  // proxy when the bypass list changed and the proxy is still ours.
  virtual void syncBypass(const settings::Settings& s) { retry(s); }
  // Whether the desktop's proxy may be pointed at us at all; the refusal says why not (a
  // container has no desktop proxy). Turning the system proxy on asks first.
  virtual Status canSet() { return Ok(); }
  // The first line of the last failed write; empty after a successful one.
  virtual std::string error() { return {}; }
  // The report of what the last write did to the bypass list.
  virtual sysproxy::Written lastWrite() { return {}; }
};

// TUN, the system DNS and the exit lock.
class Takeover {
 public:
  virtual ~Takeover() = default;
  // TUN is in effect for these settings.
  virtual bool tunOn(const settings::Settings&) { return false; }
  // The exit lock guards the traffic by refusal in these settings.
  virtual bool guarding(const settings::Settings&) { return false; }
  // The exit lock falls back to the system proxy because TUN is lost.
  virtual bool lockFallback(const settings::Settings&, const core::Status&) { return false; }
  // Moves the manager to the TUN copy of the core when TUN is wanted (stops the core).
  virtual void useTunCopy(const settings::Settings&) {}
  virtual void probeTunUp() {}
  virtual void probeTunDNS() {}
  virtual void applySystemDNS(const settings::Settings&) {}
  // The quit step "system dns": nothing on this system.
  virtual void quitSystemDNS(const Context&) {}
  // Settings as the takeover adjusts them for the configuration.
  virtual core::Options coreOptions(const settings::Settings& s) { return s.CoreOptions(); }

  // Chooses the core to run at start (the TUN copy or the bundled one).
  virtual void start() {}
  // After a failed apply: true when the TUN copy did not start and the manager went back to
  // the bundled core (the caller builds and applies once more).
  virtual bool leaveTunCore(const Error&) { return false; }
  // The TUN entry and the exit lock's entry of the snapshot; sysOurs and proxyErr are the
  // system proxy's last check and write.
  virtual void fill(const settings::Settings&, const core::Status&, bool /*sysOurs*/, const std::string& /*proxyErr*/,
                    TakeoverView&) {}
  // Issues of the takeover (the exit lock, TUN down, the TUN core's age, DNS), each with the
  // state word it gives when it comes first.
  virtual std::vector<std::pair<Issue, std::string>> issues(const settings::Settings&, const core::Status&,
                                                            const TakeoverView&) {
    return {};
  }
  // The system DNS issue: the system's first DNS server goes around TUN.
  virtual std::optional<Issue> dnsIssue(const settings::Settings&, const core::Status&) { return std::nullopt; }

  // The operations of taking over (none means done). The inert slot refuses them.
  virtual Status setTakeover(bool) { return Unavailable(); }
  virtual Status setSystemProxy(bool) { return Unavailable(); }
  virtual Status setTun(bool) { return Unavailable(); }
  virtual Status setWay(const std::string&) { return Unavailable(); }
  virtual Status setBoth(bool) { return Unavailable(); }
  virtual Status setMode(const std::string&) { return Unavailable(); }
  virtual Status setLan(bool) { return Unavailable(); }
  virtual Status retake() { return Unavailable(); }
  virtual Status updateTun() { return Unavailable(); }
  virtual Status authorizeNetsetup() { return Unavailable(); }
  virtual bool tunFailed() { return false; }

  // The TUN copy of the core for an authorisation another part asks for (the gateway's), so
  // that one prompt covers both: whether the copy must be (re)installed (missing, out of date,
  // or its DNS rule due); the administrator step that does it; TUN's administrator runner
  // (nothing to do for no steps); the outcome of a run that carried the step, checked
  // against the copy in place; and the copy made current, the core's executable from then
  // on, so that TUN's own switch finds it ready and asks nothing more.
  using AdminStep = std::vector<std::string>;
  virtual bool tunNeedsInstall() { return false; }
  virtual Result<AdminStep> tunInstallStep() { return std::unexpected(Unavailable().error()); }
  virtual Status tunAdmin(const std::string& /*prompt*/, const std::vector<AdminStep>& steps) {
    return steps.empty() ? Ok() : Unavailable();
  }
  virtual Status noteTunInstall(Status outcome) { return outcome; }
  virtual void tunInstalled() {}

 private:
  static Status Unavailable() { return Fail("takeover: not available"); }
};

// LAN gateway mode.
class Gateway {
 public:
  virtual ~Gateway() = default;
  virtual bool on(const settings::Settings&) { return false; }
  virtual void probeSoon() {}
  // Brings the gateway in line with the settings after an apply.
  virtual void sync(const settings::Settings&) {}
  // The quit step "gateway".
  virtual void quit(const Context&) {}
  // The snapshot's gateway view; tunStatus is the TUN entry's status word.
  virtual Json view(const settings::Settings&, const std::string& tunStatus) {
    (void)tunStatus;
    return Json::object();
  }
  // The snapshot's LAN devices (none while the gateway switch is off).
  virtual Json devices(const settings::Settings&) { return Json::array(); }
  // For the configuration: the LAN prefix STUN blocking also covers (empty for none), and the
  // per-device routes as (address, route group id; empty: direct).
  virtual std::string stunLAN(const settings::Settings&) { return {}; }
  // This computer's LAN address, for the DNS listener the LAN's devices reach on port 53
  // (empty: every address); the configuration built with it is the one the probes compare with.
  virtual std::string lanAddr(const settings::Settings&) { return {}; }
  virtual std::vector<std::pair<std::string, std::string>> deviceRoutes(const settings::Settings&) { return {}; }
};

// The connection and traffic monitor.
class Monitor {
 public:
  virtual ~Monitor() = default;
  // Polls the core until ctx ends.
  virtual void run(const Context& ctx, std::shared_ptr<mihomo::Client> client, bool fed) {
    (void)client;
    (void)fed;
    while (!ctx.WaitFor(std::chrono::hours(1))) {
    }
  }
  // The core group left out of the accounting, and the poll interval, asked after each poll.
  virtual void configure(const std::string& skipGroup, std::function<Duration()> every) {
    (void)skipGroup;
    (void)every;
  }
  // Ends the current wait (never blocks).
  virtual void wake() {}
  virtual void flush() {}
  virtual void feed(const mihomo::Log&) {}
  // Adds a line of the application's own to the activity log (an "info" line, stamped now).
  virtual void note(std::string_view text) { (void)text; }
  virtual int64_t memory() { return 0; }
  // What the monitor saw: totals and rates, the connections, the log lines after a number.
  virtual monitor::Totals now() { return {}; }
  virtual std::vector<monitor::Conn> conns() { return {}; }
  virtual std::vector<monitor::Log> logs(uint64_t after) {
    (void)after;
    return {};
  }
  // What a tick reads besides now(): the active connections' rates, the newest n events
  // (newest first), the failed dials over a range, and the callback run after every poll.
  virtual std::vector<monitor::Rate> rates() { return {}; }
  virtual std::vector<monitor::Event> events(int n) {
    (void)n;
    return {};
  }
  virtual int64_t failedIn(Duration range) {
    (void)range;
    return 0;
  }
  // The usage ledger's account of the range ending now, with at most n sites.
  virtual monitor::UsageReport usage(Duration range, int n) {
    (void)range, (void)n;
    return {};
  }
  virtual void onTick(std::function<void()> fn) { (void)fn; }
};

// Node tests, bandwidth and exit location.
class Tests {
 public:
  virtual ~Tests() = default;
  // Stops the queues and waits for running tests; called first when the controller goes.
  virtual void close() {}
  // Carries the nodes' test results into the next configuration: the reads that follow take
  // what the reload lost from the read before them, until carryDrop.
  virtual void carryStart() {}
  virtual void carryFill(mihomo::ProxyMap&, const mihomo::ProxyMap&,
                         const std::function<bool(std::string_view)>&) {}
  virtual void carryDrop() {}
  virtual void noteRefusals(const mihomo::ProxyMap&) {}
  virtual void forgetTested() {}
  virtual void followDownloads(const mihomo::ProxyMap&) {}
  virtual void runDueDownloads() {}
  virtual void keepMeasured() {}
  // For each route whose test address goes into the configuration, its first test address.
  virtual std::map<std::string, std::string> mainURLs(const settings::Settings& s) { return app::mainURLs(s); }
  // The node a download-speed pick wants for a route group, or empty.
  // Judged against the given map: the group's members and the nodes' test histories.
  virtual std::string downloadWant(const mihomo::ProxyMap& proxies, const routes::Route& r,
                                   const settings::Settings& s) {
    (void)proxies;
    (void)r;
    (void)s;
    return {};
  }
  virtual void locateExits(bool force) { (void)force; }
  // Locates one node's exit unless it was measured within the locator's 24 hours.
  virtual void probe(const std::string& node) { (void)node; }
  // The country the locator guesses for a node name, or empty.
  virtual std::string guessCountry(const std::string& full, const std::string& shown) {
    (void)full;
    (void)shown;
    return {};
  }

  // ---- asked for by the operations and the views ----
  // Delay tests, pings and provider sweeps now; each returns when done or when ctx ends.
  virtual void testNow(const Context&, const std::vector<speed::Target>&) {}
  virtual void pingNow(const Context&, const std::vector<std::string>&) {}
  virtual void sweepNow(const Context&, const std::vector<std::string>&) {}
  // Makes the next refresh read the providers' nodes, and refreshes.
  virtual void readTests() {}
  // What a window shows: the targets and the pings to keep measured while it is shown.
  virtual void setViewing(const std::string& view, std::vector<speed::Target> tests, std::vector<std::string> pings) {
    (void)view;
    (void)tests;
    (void)pings;
  }
  // Sets a route's test sites (none: back to its built-in ones).
  virtual Status setRouteTargets(const std::string& routeID, std::optional<std::vector<routes::Target>> sites) {
    (void)routeID;
    (void)sites;
    return Fail("node tests are not available");
  }
  // Tests a route group's nodes now (busy key "test:" + id).
  virtual Status testRoute(const Context& ctx, const std::string& routeID) {
    (void)ctx;
    (void)routeID;
    return Fail("node tests are not available");
  }
  // Tests a provider's nodes on a route group's main test site (busy key "test-provider:" +
  // id); a stopped test is no failure.
  virtual Status testProviderOn(const Context& ctx, const std::string& providerID, const std::string& routeID) {
    (void)ctx, (void)providerID, (void)routeID;
    return Fail("node tests are not available");
  }
  virtual void stopProviderTest(const std::string& providerID) { (void)providerID; }
  // What fills one node view's results, ping, place and download for these settings (it holds
  // what it read: use it for one snapshot).
  virtual std::function<void(NodeView&)> nodeFiller(const settings::Settings& s) {
    (void)s;
    return [](NodeView&) {};
  }
  // The same filler, reading the node records of proxies, with a fingerprint of everything it
  // reads for a node besides the node's record: a view whose record and fingerprint are the
  // ones an earlier view was made from reads as that one. print gives 0 for a node whose view
  // must be made again; an empty print never lets a view be taken over.
  struct NodeFill {
    std::function<void(NodeView&)> fill;
    std::function<uint64_t(const std::string& node)> print;
  };
  virtual NodeFill nodeFill(const settings::Settings& s,
                            std::shared_ptr<const mihomo::ProxyMap> proxies) {
    (void)proxies;
    return NodeFill{nodeFiller(s), {}};
  }
  // Fills the rest of the snapshot's results, its nodes being filled already: your place, the
  // exit, the download picks and the routes' sites.
  virtual void fill(Snapshot& out, const settings::Settings& s) {
    (void)out;
    (void)s;
  }
  // Checks the names of the route's failed nodes (at most 6 s), for a snapshot taken after.
  virtual void checkFailedNames(const Context& ctx, const std::string& routeID, const Snapshot& snap) {
    (void)ctx;
    (void)routeID;
    (void)snap;
  }
};

class TailnetNode;

// Developer networks, developer tools and the built-in tailnet.
class DevNet {
 public:
  virtual ~DevNet() = default;
  // Detects the developer networks (bounded by ctx) and keeps what was found.
  virtual void detect(const Context&) {}
  // In automatic IPv6 mode, measures IPv6 once when nothing is known yet.
  virtual void findIPv6() {}
  virtual bool ipv6Usable() { return false; }
  virtual devnet::IPv6State ipv6() { return {}; }
  virtual devnet::Env env() { return {}; }
  // Whether the last detection found the first system DNS server in a network that TUN
  // leaves out (so that its queries go around TUN).
  virtual bool dnsOutside() { return false; }
  // The detected environment and the flag above, taken together from one detection.
  virtual std::pair<devnet::Env, bool> envAndDNSOutside() { return {env(), dnsOutside()}; }
  // The overlay for the stored settings, and for a settings value.
  virtual config::Overlay overlay() { return {}; }
  virtual config::Overlay overlayFor(const settings::Settings&) { return {}; }
  // After the core refused a configuration: the overlay without what was detected, when
  // something detected was in it; none otherwise.
  virtual std::optional<config::Overlay> fallback(const settings::Settings&) { return std::nullopt; }
  // The overlay an apply tried (whether the core took it or not), whether it fell back, and
  // whether its builds took IPv6 as usable.
  virtual void tried(const config::Overlay&, bool fellBack, bool ipv6Usable) {
    (void)fellBack;
    (void)ipv6Usable;
  }
  // The system proxy's bypass list: the settings' own, then the overlay's.
  virtual std::vector<std::string> bypassOf(const settings::Settings& s) { return core::Items(s.Bypass); }
  virtual void applied() {}
  // The developer-network loop; returns when ctx ends.
  virtual void loop(const Context& ctx) {
    while (!ctx.WaitFor(std::chrono::hours(1))) {
    }
  }
  // The snapshot's developer-network view, and the agents' (get_dev_network).
  virtual Json report(const settings::Settings&, bool tunOn) {
    (void)tunOn;
    return Json::object();
  }
  virtual Json view(const settings::Settings&) { return Json::object(); }
  // The built-in tailnet node; none without the controller's developer networks.
  virtual TailnetNode* tailnet() { return nullptr; }
};

// Nearby devices.
class Nearby {
 public:
  virtual ~Nearby() = default;
  virtual void start() {}
  // Moves the service away when it listens on port; true when it moved.
  virtual bool yield(int port) {
    (void)port;
    return false;
  }
  virtual void stop() {}
};

// Self-update and the handover of the core across an update restart.
class Updater {
 public:
  virtual ~Updater() = default;
  virtual void setNotify(std::function<void()>) {}
  // The update loop; returns when ctx ends.
  virtual void loop(const Context& ctx) {
    while (!ctx.WaitFor(std::chrono::hours(1))) {
    }
  }
  // The quit step "update".
  virtual void quit(const Context&) {}
  // The snapshot's "update" (null: nothing found) and "updateInfo".
  virtual Json view() { return nullptr; }
  virtual Json info() { return Json{{"can", false}}; }
  // The update line's and the settings window's buttons: check now, Update / Retry, Cancel,
  // Restart now (returns once the relaunch was asked for), Dismiss.
  virtual Status checkNow() { return Ok(); }
  virtual void startDownload() {}
  virtual void cancelDownload() {}
  virtual void restart() {}
  virtual void dismiss() {}
  // Reads how the last update restart went (the window start, before the window opens).
  virtual void loadOutcome() {}
  // Takes over a core left running by the previous version.
  virtual void takeOverCore() {}
  // Hands the core over to the next version; true when it was left running.
  virtual bool handOver() { return false; }
};

// The rule-set store as backups see it (the rule-set subsystem plugs in its store here).
class RuleSets {
 public:
  virtual ~RuleSets() = default;
  // The metadata (a JSON object from id to record) and the files of the rule sets with these
  // ids whose file can be read.
  virtual std::pair<Json, std::map<std::string, std::string>> snapshot(const std::vector<std::string>& ids) {
    (void)ids;
    return {Json::object(), {}};
  }
  // Replaces every rule set with these (ids without a file are skipped).
  virtual Status replace(const Json& metas, const std::map<std::string, std::string>& files) {
    (void)metas;
    (void)files;
    return Ok();
  }
  // Drops the rule sets that the settings' routing plan does not use.
  virtual void keep(const settings::Settings&) {}
};

struct Services {
  std::shared_ptr<SystemProxy> proxy = std::make_shared<SystemProxy>();
  std::shared_ptr<Takeover> takeover = std::make_shared<Takeover>();
  std::shared_ptr<Gateway> gateway = std::make_shared<Gateway>();
  std::shared_ptr<Monitor> monitor;  // null: the connection monitor, saving stats.json
  std::shared_ptr<Tests> tests;  // null: the controller's own node tests
  std::shared_ptr<DevNet> dev = std::make_shared<DevNet>();
  std::shared_ptr<Nearby> nearby = std::make_shared<Nearby>();
  std::shared_ptr<Updater> update = std::make_shared<Updater>();
  std::shared_ptr<RuleSets> rulesets = std::make_shared<RuleSets>();
};

}  // namespace zorel::app

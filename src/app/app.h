// The application controller: one App per process owns the settings, the provider store, the
// core manager and the services of the other subsystems, keeps the core in step with the
// settings, refreshes the state and emits the snapshot every front end reads.
//
// Locks: setMu_ serialises whole settings changes and is taken before mu_, never while mu_
// is held. mu_ guards the caches and flags below it and is held only for short stretches,
// never across a request to the core, a process run or a file write. routesMu_ guards the
// route-list cache. applyMu_ orders the configuration applies: held across a whole apply
// (requests to the core included), taken after setMu_ and never while mu_ is held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/node_homes.h"
#include "app/emitter.h"
#include "app/frontend.h"
#include "app/services.h"
#include "app/snapshot.h"
#include "app/issues.h"
#include "app/switches.h"
#include "app/tick.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "config/input.h"
#include "core/manager.h"
#include "core/reviver.h"
#include "devtools/devtools.h"
#include "mcp/gate.h"
#include "mihomo/answers.h"
#include "mihomo/client.h"
#include "provider/store.h"
#include "ruleset/store.h"
#include "routes/routes.h"
#include "settings/store.h"

namespace zorel::app {

// What newApp is given; every member has a working default.
struct AppDeps {
  std::string dataDir;       // empty: the per-user data folder
  std::string resourcesDir;  // empty: the folder of the running executable
  Services services;
  std::shared_ptr<Frontend> frontend;  // null: headless
  Timers* timers = nullptr;            // null: timers owned by the controller
  // Test seams: replace how long the loop waits between refreshes, and how old the last read
  // of the providers' nodes may grow before a refresh reads them again.
  Duration refreshEvery = std::chrono::seconds(2);
  Duration nodesEvery = std::chrono::seconds(15);
};

// Timers whose tasks end with their owner: the destructor cancels pending waits and joins.
class OwnedTimers : public Timers {
 public:
  OwnedTimers();
  ~OwnedTimers() override;
  void After(Duration d, std::function<void()> fn) override;
  // Cancels waits that have not fired; runs already under way finish.
  void Close();

 private:
  Context ctx_;
  std::mutex mu_;
  std::condition_variable cv_;
  int live_ = 0;
};

struct ImportedState;
std::shared_ptr<ImportedState> makeImportedState();

class App {
 public:
  static Result<std::unique_ptr<App>> newApp(AppDeps deps = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::string& dataDir() const { return dataDir_; }
  settings::Store& settings() { return *settings_; }
  provider::Store& providers() { return *providers_; }
  ruleset::Store& ruleSets() { return *ruleSets_; }
  core::Manager& core() { return *core_; }
  std::shared_ptr<core::Manager> coreShared() { return core_; }
  // After shutdown: whether a task that may still use this App is left running (a quit step
  // past its deadline, a request of an agent or the command line that ignored its
  // cancellation). Destroying the App under it would crash; the process ends instead.
  bool leftBehind();
  // An error when a local socket server (command line, agents) could not start.
  Status serversStatus() const;
  const std::string& coreBin() const { return coreBin_; }
  const std::string& tunBin() const { return tunBin_; }
  int probePort() const { return probePort_; }
  bool headless() const { return headless_; }
  Services& services() { return svc_; }
  Frontend& frontend() { return *fe_; }

  // ---- busy keys and the snapshot ----
  // Marks a busy key and emits; the returned function clears it and emits again.
  std::function<void()> begin(const std::string& key);
  // Asks for one coalesced emission.
  void emit();
  // A fresh snapshot.
  Snapshot snapshot();
  // The same, taking over the node views of `before` whose inputs are unchanged (snapshot()
  // takes them over from the last snapshot handed on).
  Snapshot snapshotAfter(std::shared_ptr<const Snapshot> before);
  // A fresh snapshot for the readers of the summary (the status, the takeover and gateway
  // views, the route groups' list): its Nodes hold only the nodes its route groups name (in
  // use, fixed, in a backup list or a range of nodes) and NodeCount counts them all; the state
  // and issues are judged as in the whole snapshot, building a node's view only when the
  // judgement asks for it. Its cost hardly grows with the number of nodes.
  Snapshot summary();
  // What the window hidden in the tray is handed: a summary whose Nodes begin with the default
  // route's fastest nodes (kTrayFastest of them, in the tray's order), which is all the tray
  // lists. Nodes whose inputs are unchanged since the last one are ranked without a view.
  Snapshot traySnapshot();
  // Whether emitted snapshots list every node: the window's pages and any other receiver read
  // them all. A window started hidden in the tray has built no page yet, and the tray reads
  // only the fastest few: until the window is first shown it is handed traySnapshot. Once
  // shown, a hidden window keeps every node, so that its pages come back as they were left.
  bool wholeWanted() const;
  // From now on every snapshot lists every node: the window is about to show, or showed.
  // Emits once, the first time.
  void wantWhole();
  // The newest snapshot handed on, with its sequence number.
  bool latest(Snapshot* out, uint64_t* seq = nullptr) const { return latest_.Get(out, seq); }
  // The wording of the current switch notice, or none; drops a notice that no longer holds.
  std::optional<SwitchNotice> switchFor(const settings::Settings& s, const core::Status& cs, bool on);
  // The records of failed tests whose retest was asked, which the issues read.
  Rechecks& rechecks() { return rechecks_; }
  // Receivers of changed snapshots besides the window and the tray.
  void onSnapshot(std::function<void(uint64_t, const Snapshot&)> fn) {
    listeners_++;
    emitter_->AddReceiver(std::move(fn));
  }

  // ---- settings ----
  Status updateSettingsAnd(const std::function<void(settings::Settings&)>& edit, bool full = false);
  // The same for an edit that may refuse: its error ends the change before anything is saved.
  Status updateSettingsWith(const std::function<Status(settings::Settings&)>& edit, bool full = false);
  // Runs fn with a fresh context bounded by limit and the running core's client.
  Status coreCall(Duration limit, const std::function<Status(const Context&, mihomo::Client&)>& fn);
  Status updateGeo();
  Status flushDNS();
  // Starts the application at login or not; on success reads the state back and refreshes.
  Status setOpenAtLogin(bool on);

  // ---- configuration ----
  // added: the provider the change added (named in the apply's log; the apply reads the core's
  // groups and refreshes as any other does).
  Status applyConfigKeep(bool keepIfSame, bool keepTests, const std::string* added = nullptr);
  Status applyConfig() { return applyConfigKeep(false, false); }
  Status applyConfigAdding(const std::string& providerID) { return applyConfigKeep(false, false, &providerID); }
  Status applyRouting() { return applyConfigKeep(false, true); }
  // How many applies at most follow one whose settings were overtaken while it ran.
  static constexpr int kApplyFollowUps = 4;
  // ipv6Usable: what the build takes of automatic IPv6 (none: the developer networks' current
  // state); an apply passes the value it records as tried.
  Result<std::string> buildConfig(const settings::Settings& s, const config::Overlay& overlay,
                                  std::optional<bool> ipv6Usable = std::nullopt);
  // The same with a given imported configuration routing (none: Zorel's own routing).
  Result<std::string> buildConfigWith(const settings::Settings& s, const config::Overlay& overlay,
                                      std::shared_ptr<const imported::Imported> imp,
                                      std::optional<bool> ipv6Usable = std::nullopt);
  // The cache of the imported configuration that routes (app/imported_routing.cpp).
  ImportedState& importedState() { return *imp_; }

  // ---- routes, node lists, policies ----
  std::shared_ptr<const std::vector<routes::Route>> routes();
  void dropRoutes();
  std::vector<std::string> fileNodes();
  using NodeMaps = std::map<std::string, std::vector<std::string>>;
  std::pair<NodeMaps, NodeMaps> nodeLists(const std::vector<routes::Route>& list);
  using ProxyMap = mihomo::ProxyMap;
  // Groups without a stored choice take the core's selection (from an apply's read);
  // whether the settings were changed for it.
  bool adoptSelections(const ProxyMap& proxies);
  // Whether some route group has no stored choice yet and waits to adopt the core's.
  bool selectionsToAdopt();
  // Tells each choosing group its member where the core's group lists it and has another
  // selected. The core's state is an apply's read when given (it takes the new selections),
  // else read here. The ids in picked are the groups whose choice just changed: their member
  // is asked for even when the group lacks it, so that the core's refusal is an error.
  Status followPolicies(ProxyMap* known = nullptr, const std::vector<std::string>* picked = nullptr);
  void noteSelections(const std::vector<std::pair<std::string, std::string>>& moved);

  // ---- what the node tests read of the controller ----
  std::shared_ptr<const mihomo::ProxyMap> proxiesNow() const {
    std::lock_guard lock(mu_);
    return proxies_;
  }
  std::shared_ptr<const ProviderRows> provNodesNow() const {
    std::lock_guard lock(mu_);
    return provNodes_;
  }
  std::shared_ptr<const NodeHomes> nodeHomeNow() const {
    std::lock_guard lock(mu_);
    return nodeHome_;
  }
  // How many of the providers' answers a refresh decoded for their nodes: an answer that is
  // the last one again is only hashed, and counts not.
  uint64_t providersDecoded() const { return provDecoded_.load(); }
  // What an imported configuration routing now still waits for: its rule sets the core holds
  // with no rules and its subscriptions the core holds with no nodes, each sorted.
  struct ImportedWaiting {
    std::vector<std::string> sets;
    std::vector<std::string> subs;
    // The issue that says so, given the configuration in use; none when nothing waits.
    std::optional<Issue> issue(const imported::Imported* imp) const;
  };
  ImportedWaiting impWaitingNow() const {
    std::lock_guard lock(mu_);
    return impWaiting_;
  }
  // Number of rules in effect: an imported configuration's own lines, or the catch-all line,
  // the route groups' lines and the user's rules that take effect.
  int ruleCount(const settings::Settings& s);
  // The next refresh reads the providers' nodes again.
  void readNodesNext() {
    std::lock_guard lock(mu_);
    nodesAt_ = SteadyTime{};
  }
  // A test of this node ran: the next refresh reads its results (many of them: a decoded
  // read at once, not a hash first).
  void readResultsNext(const std::string& node) {
    std::lock_guard lock(mu_);
    resultsDue_.insert(node);
  }
  bool windowShown() const { return winShown_.load() || fe_->windowShown(); }
  // The window's show and hide events: showing wakes the monitor and cancels a pending trim;
  // hiding arms the trim, which 6 s later drops the baked skin layers and returns memory.
  void windowShownChanged(bool shown);
  void armTrayTrim();
  void cancelTrayTrim();
  void runTrayTrim();
  // The theme source of a settings value: "dark" or "light" for a skin with one palette only,
  // else the appearance setting.
  static std::string themeSource(const settings::Settings& s);
  size_t pendingCount() const {
    std::lock_guard lock(mu_);
    return pending_.size();
  }
  bool pendingHas(const std::string& key) const {
    std::lock_guard lock(mu_);
    return pending_.count(key) > 0;
  }
  // Runs fn on a task the controller joins when it goes.
  void go(std::function<void()> fn) { spawn(std::move(fn)); }
  const Context& lifetime() const { return life_; }

  // ---- ticks (app/ticks.cpp) ----
  // The monitor's callback after every poll: builds and stores a tick and hands it on.
  void onTick();
  Tick buildTick();
  // Whether the settings look processes up always (a tick's "apps unknown" needs it).
  bool findsAlways();
  // The last tick built.
  Tick tick() const {
    std::lock_guard lock(mu_);
    return lastTick_;
  }

  // ---- main loop ----
  // Reads the core's state when due (or takes the one an apply read) and tells the views.
  // periodic: the loop's own 2-s pass, which tells them only when it read something new;
  // every other caller changed something and always has it told.
  void refresh(ProxyMap* read = nullptr, bool periodic = false);
  Duration pollEvery();
  void onCoreStatus(const core::Status& st);
  // Marks that a command-line client asked for live data now.
  void watched();
  // The user is away (the developer-network loop skips its ticks meanwhile).
  bool away() const { return away_.load(); }
  // The settings lock if it is free now (a background apply never waits for a settings change).
  std::unique_lock<std::mutex> trySettingsLock() { return std::unique_lock<std::mutex>(setMu_, std::try_to_lock); }

  // ---- start and quit ----
  // Copies the geo databases of the resources folder beside the core.
  void copyGeo();
  // Registers the fonts of the resources folder with the window's framework.
  void registerFonts();
  // A second start of the program: shows the window unless the program is leaving.
  void onSecondInstance();
  // Brings the main window forward through the window (every caller that shows it: a second
  // start, the tray, the global shortcut, links, nearby offers).
  void showWindow() { showMainWindow(nullptr, nullptr); }
  // Counts the bringing forward in showGen, runs before, shows and focuses the main window,
  // runs after (either hook may be null).
  void showMainWindow(const std::function<void()>& before, const std::function<void()>& after);
  // How often the main window was brought forward: a step that showed it for a while compares
  // it to know whether anyone else showed it meanwhile.
  uint64_t showGen() const { return showGen_.load(); }
  // Shows the core's config.yaml in the file manager.
  Status revealConfig();
  // The client of the controller's own downloads: through the proxy the request would use,
  // directly when that proxy can't be reached, never directly while the exit lock is on.
  std::shared_ptr<provider::HttpClient> httpClient();
  // The window start, run once when the window's framework is ready: the window steps go
  // through the Frontend, the rest is shared with daemon mode.
  void start();
  // Starts the background work without a window.
  void startHeadless();
  // Takes over a left core and applies the configuration (the first task of a start).
  void coreStart();
  void shutdown();
  // Work that must end as soon as quitting begins (the TV program's receivers), run by the
  // shutdown before its quit steps; one per name, a later one replacing it.
  void onShutdown(const std::string& name, std::function<void()> fn);
  // The window framework's before-quit listener: false when this quit was refused because one
  // is already being handled. Returns when the shutdown finished or after 12 seconds.
  bool beforeQuit(bool sessionEnding);
  // Marks a restart for an update: the shutdown hands the core over instead of stopping it.
  void setHandingOver(bool on) { handingOver_ = on; }
  // Ends the connection monitor's stream and flushes its totals (quitting, or leaving the core
  // to the next version).
  void releaseMonitor();
  bool isQuitting();
  // The quit request of the command line and the agents: in daemon mode closes the stop
  // signal once; with a window, asks the window's framework to quit.
  void quit();
  // Daemon mode: set before startHeadless.
  void setHeadless();
  // A development run beside an installed release: another DNS port, the takeover paused,
  // and the mixed port 17899 while it is still the default.
  void separateFromRelease();
  // Waits for the stop signal up to d; true when it was closed.
  bool waitStop(Duration d);
  // The command-line and MCP socket servers (started by startHeadless).
  void startServers();
  // How the agents' changes under "ask" are put to the user while a window runs (daemon mode
  // keeps its refusing hook). Set before or after the servers start.
  void setAskHook(mcp::AskHook hook);
  void stopServers();
  // The log of agents' changes, newest first (empty before the servers start).
  std::vector<mcp::agentChange> agentChanges() const;
  // Called (on the agent's thread) after each change an agent made or was refused is noted.
  void setAgentNoted(std::function<void()> fn);
  void agentNoted();
  // The agent socket's state: none before it tried to listen, "" while it serves, else why not.
  std::optional<std::string> agentServerState() const;

  // ---- links of the program's scheme (app/links.cpp) ----
  // The framework's link event: a skin link goes to the gallery, a send link to its
  // confirmation, anything else to the add-subscription dialog (which may say why it can't
  // be used). Ignored while quitting.
  void onOpenURL(const std::string& text);

  // ---- developer tools (app/devtools.cpp) ----
  devtools::Options toolOptions();
  void refreshTools();
  std::vector<devtools::Tool> toolsView();
  std::vector<devtools::Source> sourcesView();
  void redetectTools();
  Result<devtools::Change> planTool(const std::string& id, const std::string& kind);
  Status commitTool(const devtools::Change& c);
  Status changeTool(const std::string& id, const std::string& kind);
  devtools::Check testTool(const std::string& id);
  Status undoAllTools();
  Status restartColima(const devtools::Options& o);
  void refreshSources();
  // Probes every source's mirrors; returns at once while a probe runs, which publishes its
  // results when done.
  void probeSources();
  // probeSources unless the last finished probe is at most age old.
  void probeSourcesIfOlder(Duration age);
  // Counts one developer-network tick that ran its sync; every 15th, except headless, the
  // developer tools are detected again and then the download sources probed, in a task of
  // their own (true when that task was started).
  bool devTicked();
  Status setSource(const std::string& id, const std::string& mirror);
  // The tools that stop connecting when Zorel quits (read from their files, so it also works
  // in daemon mode, which detects nothing on its own).
  std::vector<devtools::Tool> quitWarning();
  // A quit asked for by the person: with tools at risk and a window, the window asks first
  // (Frontend::confirmQuit); otherwise the application quits.
  void requestQuit();
  // Tests: adjusts the options of every developer-tools operation (endpoints, tables).
  void setToolOptionsHook(std::function<void(devtools::Options&)> hook) { toolHook_ = std::move(hook); }

  // Quit steps (each given the shared deadline).
  void quitGateway(const Context& ctx);
  void quitSystemProxy(const Context& ctx);
  void quitSystemDNS(const Context& ctx);
  void quitCore(const Context& ctx);
  void quitUpdate(const Context& ctx);

 private:
  App() = default;
  void spawn(std::function<void()> fn);
  void loop();
  // The start's first detection of the developer tools and probe of the download sources.
  void startTools();
  // One probe run of every source; the caller holds toolsProbing_.
  void probeNow();
  void autoUpdateProviders(SysTime now);
  // Switch notices (app/switch_notices.cpp).
  void noticeSwitches();
  void hideSwitchAt(std::shared_ptr<const SwitchNote> note);
  void dropSwitch(const std::shared_ptr<const SwitchNote>& note);
  // Whether someone looks at the state now (the window, the panel, a command-line client).
  bool isWatched();
  Status portsFree(const settings::Settings& oldS, const settings::Settings& newS);
  // One apply from the settings as they are now; gen receives the settings generation it
  // was built from.
  Status applyOnce(bool keepIfSame, bool keepTests, const std::string* added, uint64_t* gen);

  std::string dataDir_, resourcesDir_;
  std::unique_ptr<settings::Store> settings_;
  std::unique_ptr<provider::Store> providers_;
  std::unique_ptr<ruleset::Store> ruleSets_;
  std::shared_ptr<core::Manager> core_;
  std::string coreBin_, tunBin_;
  std::atomic<bool> tunStale_{false};
  std::atomic<bool> lockFell_{false};
  int probePort_ = 0;
  std::atomic<bool> handingOver_{false};
  // The front end outlives the services: a service ending (the tailnet node leaving the core's
  // log, a late line on the log's own thread) may still tell the front end something.
  std::shared_ptr<Frontend> fe_;
  Services svc_;
  Duration refreshEvery_{std::chrono::seconds(2)};
  Duration nodesEvery_{std::chrono::seconds(15)};

  std::mutex setMu_;
  // Held across a whole configuration apply and the applies that follow it (taken after
  // setMu_, never before it); recursive, as the steps after an apply may ask for one.
  std::recursive_mutex applyMu_;

  std::mutex routesMu_;
  std::shared_ptr<ImportedState> imp_ = makeImportedState();
  std::shared_ptr<const std::vector<routes::Route>> routesNow_;
  uint64_t routesAt_ = 0;

  bool openAtLogin_ = false;
  bool loginNeedsAdmin_ = false;

  Snapshot buildSnapshot(bool summary, std::shared_ptr<const Snapshot> before, bool fastest = false);

  mutable std::mutex mu_;
  std::set<std::string> pending_;
  ProxyStatus sys_;
  std::string proxyErr_;
  std::atomic<bool> proxyAdmin_{false};
  std::shared_ptr<const mihomo::ProxyMap> proxies_ =
      std::make_shared<mihomo::ProxyMap>();
  std::shared_ptr<const ProviderRows> provNodes_ = std::make_shared<ProviderRows>();
  std::shared_ptr<const NodeHomes> nodeHome_ = std::make_shared<NodeHomes>();
  ImportedWaiting impWaiting_;
  uint64_t nodesSig_ = 0;
  SteadyTime nodesAt_{};
  SteadyTime readFrom_{};  // when the last whole read stored began
  // The providers' words that change with the clock alone, as last shown (the main loop's).
  std::string timeWords_;
  std::string providersTimeWords(SysTime now);
  // Held through a whole read of the core's proxies: one at a time, since each holds every
  // node's record while it is read (refresh, and an apply's own read).
  std::mutex wholeReadMu_;
  std::set<std::string> resultsDue_;  // nodes tested since the last read
  size_t readHash_ = 0;               // of the last proxies answer read
  uint64_t provHash_ = 0;             // of the last providers answer decoded into the state
  std::atomic<uint64_t> provDecoded_{0};
  std::shared_ptr<const mihomo::KnownLists> readLists_;  // the groups' lists it held
  size_t readBytes_ = 0;              // and its size
  bool readRanOut_ = false;           // the last whole read ran out of time
  // When the first test result the state holds as fresh turns stale (system clock, in its
  // ticks; the largest value when none will): a refresh then emits with nothing read anew.
  std::atomic<int64_t> staleDue_{std::numeric_limits<int64_t>::max()};
  std::atomic<size_t> builtNodes_{0};  // the nodes of the last whole snapshot built
  std::mutex standingsMu_;
  StandingMemo standings_;  // the tray's list's last ranking, by place in the list
  bool providersOnly_ = false;        // the providers' answer lists nodes the proxies answer lacks
  // The last selections made at the core: a read that started before them shows them anyway.
  std::vector<std::pair<std::string, std::string>> movedLately_;
  SteadyTime movedAt_{};
  std::function<void()> monCancel_;
  std::shared_ptr<const SwitchNote> switched_;
  Rechecks rechecks_;
  Tick lastTick_;
  std::optional<uint64_t> tickGen_;  // the settings' generation findsAlways last read
  bool tickFindsAlways_ = false;
  DayShare share_;
  std::map<std::string, std::string> lastNode_;
  std::atomic<bool> winShown_{false};
  std::atomic<uint64_t> showGen_{0};
  std::atomic<bool> wholeAsked_{false};  // the window asked for every node (see wantWhole)
  std::atomic<uint64_t> trimGen_{0};  // the pending trim's number; a new arm or a cancel moves it
  std::atomic<bool> away_{false};
  bool quitting_ = false;
  std::atomic<bool> leaving_{false};
  std::atomic<bool> headless_{false};
  bool stopClosed_ = false;
  std::condition_variable stopCv_;
  std::atomic<int64_t> watchedAt_{0};

  std::once_flag quitOnce_;
  std::mutex shutHooksMu_;
  std::map<std::string, std::function<void()>> shutHooks_;
  std::mutex shutdownMu_;
  std::condition_variable shutdownCv_;
  bool shutdownDone_ = false;
  std::atomic<bool> leftBehind_{false};

  std::unique_ptr<OwnedTimers> ownTimers_;
  Timers* timers_ = nullptr;
  std::unique_ptr<Emitter<Snapshot>> emitter_;
  Latest<Snapshot> latest_;
  // Who takes emitted snapshots: a window's frontend, or a receiver added later. A daemon has
  // none (its clients build the snapshot they ask for), so it builds none on every refresh.
  std::atomic<int> listeners_{0};
  std::unique_ptr<core::Reviver> revive_;

  struct ServerState;
  std::shared_ptr<ServerState> servers_;
  std::mutex askMu_;  // askHook_ and its hand-over to the gate
  mcp::AskHook askHook_;
  std::function<void()> agentNoted_;

  // Developer tools: a detection and a probe are only tried (a second one while one runs
  // returns at once, and the running one publishes fresh results). toolsMu_ guards the lists
  // and probedAt_ only.
  std::mutex toolsRun_, toolsProbing_, toolsMu_;
  std::vector<devtools::Tool> toolList_;
  std::vector<devtools::Source> sourceList_;
  SteadyTime probedAt_{};
  std::atomic<int> toolTicks_{0};  // developer-network ticks counted by devTicked
  std::function<void(devtools::Options&)> toolHook_;

  Context life_ = Context::WithCancel(Context::Background());
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex tasksMu_;
  std::vector<Task> tasks_;
};

// ---- pure helpers ----

// The listening ports of a settings value: mixedPort, httpPort, socksPort, the external
// controller's port, then each extra port (0 means nothing listens).
std::vector<int> listenPorts(const settings::Settings& s);
// Whether a change is one the core never sees; mainURLs gives, per settings value, the first
// test address of every route whose address goes into the configuration.
bool appOnly(const settings::Settings& a, const settings::Settings& b,
             const std::function<std::map<std::string, std::string>(const settings::Settings&)>& mainURLs);
// Whether a change reaches only the routing (app-only apart from routing, rules, routeTargets).
bool routingOnly(const settings::Settings& a, const settings::Settings& b);
// The settings after a failed change is undone: `now` with every member that the change made
// differ (`before` to `after`) and that still holds the change's value put back as it was
// before; every other member as `now` has it, so a change made meanwhile by another writer
// stays. Records are compared member by member; lists and values are put back whole.
settings::Settings undoChange(const settings::Settings& now, const settings::Settings& before,
                              const settings::Settings& after);
// The settings a change saves: `now` with every member that the change made differ (`before`
// to `after`) set as `after` has it; every other member as `now` has it, so a change made
// meanwhile by another writer stays. Records are compared member by member; lists and values
// are taken whole.
settings::Settings applyChange(const settings::Settings& now, const settings::Settings& before,
                               const settings::Settings& after);
// A deep copy of the plan reduced to what the core configuration depends on.
routes::Plan coreView(const routes::Plan& p);
bool routingCoreSame(const routes::Plan& a, const routes::Plan& b);
// Whether a node lies in a policy's range.
bool inScope(const std::string& name, const std::string& provider, const std::string& region, const routes::Policy& p);
// After a whole snapshot of this many nodes, the heap's free memory is handed back.
inline constexpr size_t kTrimAfterNodes = 2000;
// An answer of this size or more is large: the core takes seconds to write it on a busy
// machine, and the free memory its decoding leaves is handed back at once.
inline constexpr size_t kSmallRead = size_t{8} << 20;
// How long a refresh waits for the core's answers. A large answer (tens of megabytes with tens
// of thousands of nodes) takes the core and us seconds to write and read whole, so it gets
// longer, as does the read after one that ran out of time (whose size is not known).
inline constexpr Duration kReadLimit = std::chrono::seconds(3);
inline constexpr Duration kLargeReadLimit = std::chrono::seconds(30);
Duration readLimit(size_t lastBytes, bool ranOut);

// Which proxies there are and which members each group lists (mihomo::MembersSignature).
uint64_t nodeSig(const mihomo::ProxyMap& proxies);
// The first moment after now at which a result of the proxies' tests for one of urls turns
// stale (older than maxAge), the largest time when none will.
SysTime nextStale(const mihomo::ProxyMap& proxies, const std::map<std::string, std::string>& urls,
                  Duration maxAge, SysTime now);
// The timing line of one apply.
std::string applyNote(const Status& err, SteadyTime start, SteadyTime applied, Duration build, SteadyTime now,
                      const core::ApplyTiming& t);

// A font file of the resources folder: <resources>/fonts/<file>, else
// <resources>/linux/fonts/<file>; none when neither exists.
std::optional<std::string> fontPath(const std::string& resourcesDir, const std::string& file);

// The core executable: KAVO_CORE, else <resources>/bin/mihomo when it exists, else
// <resources>/linux-amd64/bin/mihomo.
std::string bundledCore(const std::string& resourcesDir);
// A store's directory below the data directory.
std::string storeDir(const std::string& dataDir, const std::string& name);
// Moves an earlier data directory ("Kavo…" beside "zorel…") into a new one.
void migrateData(const std::string& dataDir);

// A future that becomes ready when done does or when limit has passed, whichever is first;
// in the second case it logs that the shutdown is still running.
std::shared_future<void> quitBound(std::shared_future<void> done, Duration limit);

// One undo action at quit.
struct QuitStep {
  std::string name;
  std::function<void(const Context&)> run;
};
// Runs the steps at once, each on its own task; returns the names given up on when ctx ends.
std::vector<std::string> runQuitSteps(const Context& ctx, const std::vector<QuitStep>& steps);

// The end of a run (the window's or the daemon's), after its shutdown: destroys the App and
// returns true, unless a task that may still use it is left running (App::leftBehind: the
// shutdown itself past its bound, a quit step given up on, a request that ignored its
// cancellation). Then it logs so under who, keeps the App and returns false: the caller ends
// the process at once (std::_Exit) instead, since destroying the App under that task would
// close the core and free the services while the task still uses them.
bool releaseApp(std::unique_ptr<App>& a, std::string_view who);

}  // namespace zorel::app

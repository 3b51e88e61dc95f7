#include "app/daemon.h"
#include "app/debug_driver.h"
#include "app/route_tools.h"
#include "app/node_tests.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/agent_hosts.h"
#include "app/backup.h"
#include "app/app.h"
#include "app/operations.h"
#include "app/provider_ops.h"
#include "app/cli_entry.h"
#include "app/gateway.h"
#include "app/webdav.h"
#include "platform/linkscheme.h"
#include "platform/memory.h"
#include "skin/registry.h"
#include "platform/updater.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "geodata/geodata.h"
#include "i18n/i18n.h"
#include "mcp/agent_server.h"
#include "mcp/agent_tools.h"
#include "mcp/cli_server.h"
#include "mcp/endpoint.h"
#include "mcp/gate.h"
#include "mcp/service.h"
#include "mcp/settings_patch.h"
#include "mcp/socket.h"
#include "platform/datadir.h"
#include "platform/memory.h"
#include "provider/download.h"

namespace zorel::app {

using namespace std::chrono_literals;
using i18n::T;

// ---- the socket servers ----

namespace {

class AppGateHost : public mcp::GateHost {
 public:
  explicit AppGateHost(App& a) : a_(a) {}
  std::string mcpPolicy() override { return a_.settings().Get().MCPPolicy; }
  void relocateAfterChange() override { app::relocateAfterChange(a_); }
  void agentChangesChanged() override { a_.agentNoted(); }

 private:
  App& a_;
};

}  // namespace

struct App::ServerState {
  explicit ServerState(App& a) : host(a), gate(host) {}
  AppGateHost host;
  mcp::Gate gate;
  mcp::SocketService agents{"mcp"};
  mcp::SocketService cli{"cli"};
  // The agents' HTTP endpoint (on only when ZOREL_MCP_HTTP names an address).
  Context httpCtx;
  std::jthread http;
  bool started = false;
  // The stop tool quits a moment after its answer, from a thread of its own; once the
  // servers stop (the controller is going) that quit is no longer carried out, and a quit
  // under way holds the teardown until it has returned.
  std::mutex quitMu;
  bool quitOpen = true;
};

void App::setAskHook(mcp::AskHook hook) {
  std::lock_guard lock(askMu_);
  askHook_ = std::move(hook);
  if (servers_ && !headless_) servers_->gate.setAskHook(askHook_);
}

void App::startServers() {
  if (servers_) return;
  {
    std::lock_guard lock(askMu_);
    servers_ = std::make_shared<ServerState>(*this);
    if (headless_) servers_->gate.setAskHook(mcp::daemonAskHook());
    else if (askHook_) servers_->gate.setAskHook(askHook_);
  }

  // The agents' tools that this controller can run today; a tool without a run is left out.
  mcp::AgentHost ah;
  ah.providerViews = [this] {
    Json a = Json::array();
    for (const auto& p : snapshot().Providers) a.push_back(ToJson(p));
    return a;
  };
  ah.provider = [this](const std::string& id) -> std::optional<mcp::ProviderRef> {
    auto p = providers_->Get(id);
    if (!p) return std::nullopt;
    return mcp::ProviderRef{p->ID, p->Name};
  };
  ah.updateProvider = [this](const Context& ctx, const std::string& id) { return app::updateProvider(*this, ctx, id); };
  ah.updateAll = [this](const Context& ctx) { return app::updateAll(*this, ctx); };
  ah.mode = [this] { return settings_->Get().Mode; };
  ah.setMode = [this](const std::string& m) { return svc_.takeover->setMode(m); };
  ah.flushDNS = [this] { return flushDNS(); };
  ah.logs = [this] { return numberedLogs(*this, 0); };
  mcp::AgentServerParts parts;
  parts.version = Version();
  // Hold the route list while walking it: a settings change may replace the cached one
  // meanwhile, and a range over *routes() would outlive the pointer that keeps it.
  auto list = routes();
  for (const auto& r : *list) parts.routeIds.push_back(r.ID);
  parts.runs = mcp::agentRuns(servers_->gate, ah);
  auto access = mcp::settingsAccess(
      [this] { return settings_->Get(); },
      [this](const std::function<Status(settings::Settings&)>& change) { return updateSettingsWith(change); },
      [this](const std::string& id) { return changeLineTitle(*this, id); });
  for (auto& [name, run] : mcp::settingsRuns(servers_->gate, access)) parts.runs[name] = std::move(run);
  for (auto& [name, run] : mcp::stateRuns(stateHost(*this))) parts.runs[name] = std::move(run);
  for (auto& [name, run] : mcp::opsRuns(servers_->gate, opsHost(*this))) parts.runs[name] = std::move(run);
  parts.runs["get_dev_network"] = [this](const Context&, mcp::Session&, const Json&) -> Result<mcp::ToolValue> {
    return mcp::ToolValue(mcp::SortedKeys(svc_.dev->view(settings_->Get())));
  };
  parts.providerTools = mcp::providerTools(servers_->gate, providerHost(*this));
  addGatewayTools(*this, servers_->gate, parts);
  parts.routeGroupTools = routeGroupTools(*this, servers_->gate);
  mcp::Server agents = mcp::mcpServer(parts);

  mcp::CliHost host;
  host.inContainer = [] { return mcp::inContainer(); };
  host.watched = [this] {
    watched();
    svc_.monitor->wake();
  };
  host.providers = [this] {
    std::vector<mcp::ProviderRef> out;
    for (const auto& p : providers_->List()) out.push_back({p.ID, p.Name});
    return out;
  };
  host.setProviderEnabled = [this](const std::string& id, bool on) -> Status {
    return app::setProviderEnabled(*this, id, on);
  };
  host.providerViews = [this] {
    Json a = Json::array();
    for (const auto& p : snapshot().Providers) a.push_back(ToJson(p));
    return a;
  };
  host.listNodes = [this](const Context& ctx, const std::string& route, bool test) {
    return listNodes(*this, ctx, route, test);
  };
  host.exportConfig = [this](const std::string& path, const std::string& password) -> Result<int64_t> {
    if (auto st = exportConfig(*this, path, password); !st) return Fail(st.error());
    return static_cast<int64_t>(providers_->List().size());
  };
  host.importConfig = [this](const std::string& path, const std::string& password) -> Result<int64_t> {
    if (auto st = importConfigMode(*this, path, password, "overwrite"); !st) return Fail(st.error());
    return static_cast<int64_t>(providers_->List().size());
  };
  host.undoImport = [this]() -> Result<int64_t> {
    if (auto st = app::undoImport(*this); !st) return Fail(st.error());
    return static_cast<int64_t>(providers_->List().size());
  };
  host.isPassword = [](const Error& e) { return backup::IsPassword(e); };
  host.logsAfter = [this](int64_t after) { return numberedLogs(*this, static_cast<uint64_t>(std::max<int64_t>(after, 0))); };
  host.dataDir = dataDir_;
  host.quit = [this, state = std::weak_ptr<ServerState>(servers_)] {
    auto st = state.lock();
    if (!st) return;
    std::lock_guard lock(st->quitMu);
    if (st->quitOpen) quit();
  };
  host.headless = [this] { return headless(); };
  host.coreHealth = [this] {
    core::Status st = core_->Status();
    return mcp::CoreHealth{st.state, st.version, st.error};
  };
  host.mixedPort = [this] { return settings_->Get().MixedPort; };

  mcp::Server cli = mcp::cliServer(agents, servers_->gate, host);
  servers_->httpCtx = Context::WithCancel(life_);
  servers_->http = std::jthread([ctx = servers_->httpCtx, dir = dataDir_, srv = agents] {
    mcp::serveMCPHTTP(ctx, dir, [](std::string_view name) {
      const char* v = std::getenv(std::string(name).c_str());
      return std::string(v ? v : "");
    }, srv);
  });
  servers_->agents.Start(mcp::mcpSocketIn(dataDir_), std::make_shared<mcp::Server>(std::move(agents)), life_,
                         mcp::olderMCPSocket(dataDir_));
  servers_->cli.Start(mcp::cliSocketIn(dataDir_, dataDir_), std::make_shared<mcp::Server>(std::move(cli)), life_,
                      mcp::olderCLISocket(dataDir_));
  servers_->started = true;
}

std::vector<mcp::agentChange> App::agentChanges() const {
  if (!servers_) return {};
  return servers_->gate.agentChanges();
}

void App::setAgentNoted(std::function<void()> fn) {
  std::lock_guard lock(askMu_);
  agentNoted_ = std::move(fn);
}

void App::agentNoted() {
  std::function<void()> fn;
  {
    std::lock_guard lock(askMu_);
    fn = agentNoted_;
  }
  if (fn) fn();
}

std::optional<std::string> App::agentServerState() const {
  if (!servers_) return std::nullopt;
  return servers_->agents.State();
}

Status App::serversStatus() const {
  if (!servers_) return Ok();
  for (const mcp::SocketService* s : {&servers_->cli, &servers_->agents}) {
    if (auto state = s->State(); state && !state->empty())
      return Fail(Sprintf(T("无法打开 Zorel 的本地接口: %s", "Zorel could not open its local socket: %s"), *state));
  }
  return Ok();
}

void App::stopServers() {
  if (!servers_) return;
  {
    std::lock_guard lock(servers_->quitMu);
    servers_->quitOpen = false;
  }
  if (!servers_->started) return;
  servers_->httpCtx.Cancel();
  if (servers_->http.joinable()) servers_->http.join();
  servers_->agents.Stop();
  servers_->cli.Stop();
  servers_->started = false;
}

// ---- starting without a window ----

namespace {
ContainerHooks& Hooks() {
  static ContainerHooks h;
  return h;
}
}  // namespace

void setContainerHooks(ContainerHooks hooks) { Hooks() = std::move(hooks); }
const ContainerHooks& containerHooks() { return Hooks(); }

void App::coreStart() {
  svc_.update->takeOverCore();
  svc_.dev->detect(Context::WithTimeout(life_, 2s));
  if (auto st = applyConfig(); !st) Logf("core: %s", st.error().message());
  if (headless_ && Hooks().afterApply) Hooks().afterApply(*this);
}

std::string App::themeSource(const settings::Settings& s) {
  skin::PackPtr pack = skin::Get(s.Skin);
  if (!pack) {
    auto all = skin::All();
    if (!all.empty()) pack = all.front();
  }
  if (pack && !pack->Light && pack->Dark) return "dark";
  if (pack && pack->Light && !pack->Dark) return "light";
  return s.Appearance;
}

void App::windowShownChanged(bool shown) {
  winShown_ = shown;
  if (shown) {
    wantWhole();
    cancelTrayTrim();
    svc_.monitor->wake();
  } else {
    armTrayTrim();
  }
}

void App::wantWhole() {
  // Until then a window started hidden was handed only the tray's list (see wholeWanted).
  if (!wholeAsked_.exchange(true)) emit();
}

void App::armTrayTrim() {
  uint64_t gen = ++trimGen_;
  timers_->After(6s, [this, gen] {
    if (trimGen_.load() == gen) runTrayTrim();
  });
}

void App::cancelTrayTrim() { ++trimGen_; }

void App::runTrayTrim() {
  // Nothing is trimmed while the settings or the changelog window is open.
  if (windowShown() || isQuitting() || fe_->sideWindowOpen()) return;
  // The GUI loop's step empties the baked layers, waited for at most a second. It says no when
  // the window was shown or one of those windows opened meanwhile; a loop too busy to answer in
  // time keeps its layers, and the memory is trimmed all the same.
  auto done = std::make_shared<std::promise<bool>>();
  auto fe = fe_;
  fe_->post([fe, done] { done->set_value(fe->trimBakes()); });
  auto answer = done->get_future();
  // get() cannot throw here: this function holds the promise too, so a step the loop drops
  // unrun leaves it unbroken and the wait simply runs out.
  if (answer.wait_for(1s) == std::future_status::ready && !answer.get()) return;
  if (!windowShown() && !fe_->sideWindowOpen()) platform::trimProcessMemory();
}

void App::start() {
  settings::Settings s = settings_->Get();
  fe_->setTheme(themeSource(s));
  registerFonts();
  svc_.update->loadOutcome();
  {
    std::lock_guard lock(mu_);
    openAtLogin_ = fe_->openAtLogin();
    loginNeedsAdmin_ = false;
  }
  fe_->openWindow();
  fe_->setupTray();
  fe_->startHotkey();
  copyGeo();
  geodata::Use(core_->Dir());
  spawn([this] { coreStart(); });
  spawn([this] { loop(); });
  Context life = life_;
  auto update = svc_.update;
  spawn([update, life] { update->loop(life); });
  spawn([this, life] { webdavLoop(*this, life); });
  auto dev = svc_.dev;
  spawn([dev, life] { dev->loop(life); });
  startTools();
  if (const char* dir = std::getenv("KAVO_DEBUG_DIR"); dir && *dir && devBuild())
    spawn([this, life, d = std::string(dir)] {
      debugDriver(*fe_, life, d, std::chrono::milliseconds(250), [this] { showWindow(); });
    });
  spawn([] {
    if (auto r = platform::registerLinkScheme(platform::selfExecutable()); !r) Logf("link: %s", r.error().message());
  });
  startServers();
  svc_.nearby->start();
}

void App::startHeadless() {
  copyGeo();
  spawn([this] { coreStart(); });
  spawn([this] { loop(); });
  auto dev = svc_.dev;
  Context life = life_;
  spawn([dev, life] { dev->loop(life); });
  startServers();
}

// ---- daemon mode ----

Error alreadyRunning() {
  return Error(T("Zorel 已经在运行；用 `zorel status` 查看，或先 `zorel stop`",
                 "Zorel is already running; see `zorel status`, or `zorel stop` it first"));
}

bool running(const std::string& dataDir) {
  for (const std::string& path : {mcp::cliSocketIn(dataDir, dataDir), mcp::mcpSocketIn(dataDir),
                                  mcp::olderCLISocket(dataDir), mcp::olderMCPSocket(dataDir)}) {
    if (path.empty()) continue;
    if (auto fd = mcp::Dial(path, 1s)) {
      ::close(*fd);
      return true;
    }
  }
  return false;
}

Status windowMayStart(const std::string& dataDir) {
  if (running(dataDir)) return Fail(alreadyRunning());
  return Ok();
}

InstanceLock takeInstanceLock(const std::string& dataDir, std::string* why) {
  std::string path = JoinPath(dataDir, "instance.lock");
  int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (why) *why = Error::FromErrno("open " + path).message();
    return InstanceLock::kUnavailable;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return InstanceLock::kHeld;
    errno = e;
    if (why) *why = Error::FromErrno("lock " + path).message();
    return InstanceLock::kUnavailable;
  }
  return InstanceLock::kTaken;  // the descriptor stays open: the lock lasts until the process ends
}

std::string noInstanceLock(const std::string& why) {
  return "zorel: the single-instance lock can't be set up, running without it: " + why;
}

namespace {

std::string SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "interrupt";
    case SIGTERM: return "terminated";
    default: return "signal " + std::to_string(sig);
  }
}

}  // namespace

Status runDaemon(const std::vector<std::string>& args) {
  (void)args;
  // Signals go to the waiting thread only: block them before any task starts.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  auto unblock = [&] { pthread_sigmask(SIG_UNBLOCK, &set, nullptr); };

  platform::limitMemory();
  auto dir = platform::DataDir();
  if (!dir) {
    unblock();
    return Fail(dir.error());
  }
  // One instance per data folder, whichever way the folder was chosen: the lock comes before
  // anything reads or writes in it.
  std::string why;
  InstanceLock lock = takeInstanceLock(*dir, &why);
  if (lock == InstanceLock::kUnavailable) Logf("%s", noInstanceLock(why));
  if (lock == InstanceLock::kHeld || running(*dir)) {
    unblock();
    return Fail(alreadyRunning());
  }
  auto built = App::newApp(AppDeps{.dataDir = *dir});
  if (!built) {
    unblock();
    return Fail(built.error());
  }
  std::unique_ptr<App> a = std::move(*built);
  a->setHeadless();
  if (devBuild()) a->separateFromRelease();
  if (Hooks().start) Hooks().start(*a);
  a->startHeadless();
  if (auto st = a->serversStatus(); !st) {
    // Without its sockets nothing can reach the daemon, not even to stop it.
    a->shutdown();
    a.reset();
    unblock();
    return Fail(st.error());
  }
  Logf("zorel daemon: pid %d, data %s, port %d", static_cast<int>(::getpid()), *dir, a->settings().Get().MixedPort);

  // The signals are waited for on a thread of their own and the stop signal here, both without
  // a time limit: an idle daemon wakes for neither. The first signal asks for the stop; one
  // more during a slow shutdown ends the process at once.
  struct Signals {
    std::mutex mu;
    App* app = nullptr;
    int sig = 0;
    bool stopping = false;
  };
  auto sigs = std::make_shared<Signals>();
  sigs->app = a.get();
  std::thread([set, sigs, core = a->coreShared()] {
    int sig = 0;
    while (::sigwait(&set, &sig) == 0) {
      std::lock_guard lock(sigs->mu);
      if (sigs->stopping || sigs->sig != 0 || !sigs->app) {
        // One more signal during a slow shutdown ends the process at once, and the core with it.
        Logf("zorel daemon: %v again, ending at once", SignalName(sig));
        core->Kill();
        std::_Exit(1);
      }
      sigs->sig = sig;
      sigs->app->quit();
    }
  }).detach();
  while (!a->waitStop(std::chrono::hours(24))) {
  }
  {
    std::lock_guard lock(sigs->mu);
    sigs->stopping = true;
    if (sigs->sig != 0) Logf("zorel daemon: %v, stopping", SignalName(sigs->sig));
    else Logf("zorel daemon: stopping");
  }
  a->shutdown();
  {
    std::lock_guard lock(sigs->mu);
    sigs->app = nullptr;
  }
  if (!releaseApp(a, "zorel daemon")) {
    // The core is stopped; what is left may still use the App, so it is not destroyed.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return Ok();
}

}  // namespace zorel::app

#include "app/app.h"

#include "app/handover.h"
#include "app/update.h"
#include "app/imported_routing.h"
#include "app/nearby.h"
#include "app/rulesets.h"
#include "app/monitor_slot.h"
#include "app/node_tests.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "app/container.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "platform/memory.h"
#include "i18n/i18n.h"
#include "mcp/cli_server.h"
#include "app/backup.h"
#include "platform/datadir.h"
#include "app/devnet.h"
#include "app/gateway.h"
#include "app/takeover.h"
#include "tun/tun.h"

namespace zorel::app {

// ---- timers ----

OwnedTimers::OwnedTimers() : ctx_(Context::WithCancel(Context::Background())) {}

OwnedTimers::~OwnedTimers() { Close(); }

void OwnedTimers::After(Duration d, std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (ctx_.Done()) return;
    live_++;
  }
  std::thread([this, d, fn = std::move(fn)] {
    if (!ctx_.WaitFor(d)) fn();
    std::lock_guard lock(mu_);
    live_--;
    cv_.notify_all();
  }).detach();
}

void OwnedTimers::Close() {
  ctx_.Cancel();
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return live_ == 0; });
}

// ---- paths ----

std::string bundledCore(const std::string& resourcesDir) {
  if (const char* env = std::getenv("KAVO_CORE"); env && *env) return env;
  std::string bin = JoinPath(resourcesDir, "bin", "mihomo");
  if (PathExists(bin)) return bin;
  return JoinPath(resourcesDir, "linux-amd64", "bin", "mihomo");
}

std::string storeDir(const std::string& dataDir, const std::string& name) { return JoinPath(dataDir, name); }

void migrateData(const std::string& dataDir) {
  std::string last = BaseName(dataDir);
  if (!last.starts_with("zorel")) return;
  if (PathExists(JoinPath(dataDir, "settings.json"))) return;
  std::string old = JoinPath(DirName(dataDir), "Kavo" + last.substr(5));
  DIR* d = ::opendir(old.c_str());
  if (!d) return;
  if (!MakeDirs(dataDir, 0755)) {
    ::closedir(d);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const auto& n : names) {
    // Never over an entry the data folder has, even one made a moment ago.
    (void)::renameat2(AT_FDCWD, JoinPath(old, n).c_str(), AT_FDCWD, JoinPath(dataDir, n).c_str(), RENAME_NOREPLACE);
  }
  (void)::rmdir(old.c_str());
}

namespace {

std::string ExecutableDir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  return DirName(std::string(buf, static_cast<size_t>(n)));
}

std::string LanguageCode(const std::string& setting) {
  if (setting == "en" || setting == "ja" || setting == "zh-Hant") return setting;
  return "zh";
}

}  // namespace

// ---- construction ----

Result<std::unique_ptr<App>> App::newApp(AppDeps deps) {
  std::unique_ptr<App> a(new App());
  // 1. The data directory.
  if (deps.dataDir.empty()) {
    auto d = platform::DataDir();
    if (!d) return Fail(d.error());
    deps.dataDir = *d;
  }
  a->dataDir_ = deps.dataDir;
  a->resourcesDir_ = deps.resourcesDir.empty() ? ExecutableDir() : deps.resourcesDir;
  a->svc_ = std::move(deps.services);
  a->fe_ = deps.frontend ? deps.frontend : std::make_shared<Frontend>();
  if (deps.frontend) a->listeners_++;
  a->refreshEvery_ = deps.refreshEvery;
  a->nodesEvery_ = deps.nodesEvery;

  // 2. An earlier data directory moves in, before anything reads a file of it (the node
  // tests read locations.json and the download picks, the monitor stats.json).
  migrateData(a->dataDir_);
  if (!a->svc_.tests) a->svc_.tests = std::make_shared<NodeTests>(*a);
  if (!a->svc_.monitor) a->svc_.monitor = newMonitorSlot(JoinPath(a->dataDir_, "stats.json"));

  // 4. The settings store; a container's first start seeds it.
  bool fresh = !PathExists(JoinPath(a->dataDir_, "settings.json"));
  auto st = settings::Open(a->dataDir_);
  if (!st) return Fail(st.error());
  a->settings_ = std::move(*st);
  if (fresh && mcp::inContainer()) seedContainer(*a->settings_, a->dataDir_);
  settings::Settings s = a->settings_->Get();

  // 6. The language: the saved one. ZOREL_LANG chooses only a command line's language.
  i18n::Set(LanguageCode(s.Language));

  // 7. The provider store.
  auto ps = provider::Store::Open(storeDir(a->dataDir_, "providers"));
  if (!ps) return Fail(ps.error());
  a->providers_ = std::move(*ps);
  a->providers_->SetUserAgent(s.SubscriptionUserAgent);
  // An update of the provider whose configuration routes must not break that routing.
  a->providers_->SetVet([ap = a.get()](const std::string& id, std::string_view content) { return vetUpdate(*ap, id, content); });

  // 8. The rule-set store, pruned to the sets the plan names.
  auto rss = ruleset::Store::Open(storeDir(a->dataDir_, "rulesets"));
  if (!rss) return Fail(rss.error());
  a->ruleSets_ = std::move(*rss);
  if (typeid(*a->svc_.rulesets) == typeid(RuleSets)) a->svc_.rulesets = makeRuleSetSlot(*a);
  // An import that a crash cut short is finished before anything reads the stores.
  (void)recoverImport(*a);
  keepRuleSets(*a);

  // 9. The core executable, its folder and the TUN copy.
  a->coreBin_ = bundledCore(a->resourcesDir_);
  std::string coreDir = JoinPath(a->dataDir_, "core");
  a->tunBin_ = tun::CopyPath(a->dataDir_, a->coreBin_);

  // 10-11. The core manager on the executable to run.
  auto m = core::Manager::New(a->coreBin_, coreDir);
  if (!m) return Fail(m.error());
  a->core_ = std::move(*m);
  // The takeover's slots, unless the caller brought its own; then the core to run.
  if (typeid(*a->svc_.proxy) == typeid(SystemProxy)) a->svc_.proxy = makeSystemProxy(*a);
  if (typeid(*a->svc_.takeover) == typeid(Takeover)) a->svc_.takeover = makeTakeover(*a);
  if (typeid(*a->svc_.gateway) == typeid(Gateway)) a->svc_.gateway = makeGateway(*a);
  if (typeid(*a->svc_.nearby) == typeid(Nearby)) a->svc_.nearby = std::make_shared<NearbyService>(*a);
  if (typeid(*a->svc_.dev) == typeid(DevNet)) a->svc_.dev = makeDevNet(*a);
  if (typeid(*a->svc_.update) == typeid(Updater)) a->svc_.update = makeHandover(*a, makeSelfUpdate(*a));
  a->svc_.takeover->start();

  // 12. The probe port.
  auto port = core::FreePort();
  if (!port) return Fail(port.error());
  a->probePort_ = *port;

  // Emission.
  if (deps.timers) {
    a->timers_ = deps.timers;
  } else {
    a->ownTimers_ = std::make_unique<OwnedTimers>();
    a->timers_ = a->ownTimers_.get();
  }
  App* self = a.get();
  // At tens of thousands of nodes the snapshot's encoding is megabytes of text: the hasher
  // writes out only the node views that changed since the last snapshot.
  auto hasher = std::make_shared<SnapshotHasher>();
  a->emitter_ = std::make_unique<Emitter<Snapshot>>(
      // Shown to every face, so in the instance's own language whoever asked for it.
      [self] {
        i18n::Own own;
        // With nobody to hand it to (the daemon) the run still judges the state, which keeps
        // the switch notes, the recheck records and the retests going, but through the
        // summary: with twenty thousand nodes a whole snapshot takes a good part of a second
        // to build and encode, for no reader.
        if (self->listeners_.load() == 0) return self->summary();
        return self->wholeWanted() ? self->snapshot() : self->traySnapshot();
      },
      Emitter<Snapshot>::SharedHash(
          [hasher](const std::shared_ptr<const Snapshot>& sn) { return (*hasher)(sn); }),
      *a->timers_);
  // A snapshot of many nodes is tens of thousands of small blocks made and dropped together,
  // with its encoding: what they leave free in the heap goes back to the system at once.
  a->emitter_->AfterEach([self] {
    if (self->builtNodes_.load() >= kTrimAfterNodes) platform::trimProcessMemory();
  });
  // One immutable copy is shared by the last-snapshot slot, the window and the tray: at tens
  // of thousands of nodes each copy is tens of megabytes.
  a->emitter_->AddSharedReceiver([self](uint64_t seq, const std::shared_ptr<const Snapshot>& shared) {
    self->latest_.Offer(seq, shared);
    if (self->fe_->hasUI()) self->fe_->setSnapshot(seq, shared);
    self->fe_->refreshTray(seq, shared);
  });

  // 21. Files a configuration may reference.
  a->core_->SetSafePaths({a->providers_->Dir(), storeDir(a->dataDir_, "rulesets")});

  // 23. What the monitor leaves out and how often it polls.
  a->svc_.monitor->configure(std::string(config::kProbeGroup), [self] { return self->pollEvery(); });
  a->svc_.monitor->onTick([self] { self->onTick(); });

  // 26. The reviver.
  a->revive_ = std::make_unique<core::Reviver>(core::Reviver::Funcs{
      .state = [self] { return self->core_->Status().state; },
      .quitting = [self] { return self->isQuitting(); },
      .apply = [self] { return self->applyConfig(); },
      .sleep = {},
      .now = {},
  });

  // 27. The manager's hooks.
  a->core_->OnStatus = [self](const core::Status& cs) { self->onCoreStatus(cs); };
  a->core_->OnListenError = [self] { self->emit(); };
  a->core_->OnLog = [self](const mihomo::Log& l) { self->svc_.monitor->feed(l); };
  a->svc_.update->setNotify([self] { self->emit(); });
  return a;
}

App::~App() {
  life_.Cancel();
  if (svc_.tests) svc_.tests->close();
  stopServers();
  {
    std::lock_guard lock(mu_);
    quitting_ = true;
  }
  revive_.reset();
  bool done;
  {
    std::lock_guard lock(shutdownMu_);
    done = shutdownDone_;
  }
  if (core_) {
    if (!done) core_->Close();
    core_->OnStatus = nullptr;
    core_->OnListenError = nullptr;
    core_->OnLog = nullptr;
  }
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    cancel = std::move(monCancel_);
  }
  if (cancel) cancel();
  std::vector<Task> tasks;
  {
    std::lock_guard lock(tasksMu_);
    tasks = std::move(tasks_);
  }
  for (auto& t : tasks)
    if (t.thread.joinable()) t.thread.join();
  if (ownTimers_) ownTimers_->Close();
}

void App::spawn(std::function<void()> fn) {
  std::lock_guard lock(tasksMu_);
  if (life_.Done()) return;
  // Join the tasks that have ended, so a long run does not pile them up.
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{std::thread([fn = std::move(fn), done] {
                          fn();
                          done->store(true);
                        }),
                        done});
}

std::optional<std::string> fontPath(const std::string& resourcesDir, const std::string& file) {
  for (const auto& p : {JoinPath(resourcesDir, "fonts", file), JoinPath(resourcesDir, "linux", "fonts", file)})
    if (PathExists(p)) return p;
  return std::nullopt;
}

void App::registerFonts() {
  struct Row {
    const char* file;
    const char* family;
  };
  static const Row kFonts[] = {
      {"CaldenSans.ttf", "Calden Sans"},
      {"Jost-500-Medium.ttf", "Jost"},
      {"Jost-600-Semi.ttf", "Jost"},
      {"Jost-700-Bold.ttf", "Jost"},
      {"IBMPlexMono-Regular.ttf", "IBM Plex Mono"},
      {"IBMPlexMono-Medium.ttf", "IBM Plex Mono"},
      {"IBMPlexMono-SemiBold.ttf", "IBM Plex Mono"},
      {"IBMPlexMono-Bold.ttf", "IBM Plex Mono"},
  };
  for (const auto& row : kFonts) {
    auto path = fontPath(resourcesDir_, row.file);
    if (!path) continue;
    auto data = ReadFile(*path);
    if (!data) {
      Logf("font: %s", data.error().message());
      continue;
    }
    if (auto st = fe_->registerFont(row.family, *data); !st) Logf("font: %s", st.error().message());
  }
}

void App::onSecondInstance() {
  if (leaving_.load() || isQuitting()) return;
  showWindow();
}

void App::showMainWindow(const std::function<void()>& before, const std::function<void()>& after) {
  ++showGen_;
  if (before) before();
  fe_->showWindow();
  if (after) after();
}

Status App::revealConfig() { return fe_->revealFile(JoinPath(core_->Dir(), "config.yaml")); }

void App::copyGeo() {
  for (const char* name : {"GeoSite.dat", "GeoIP.dat"}) {
    std::string to = JoinPath(core_->Dir(), name);
    if (PathExists(to)) continue;
    auto data = ReadFile(JoinPath(resourcesDir_, "geo", name));
    if (!data) continue;
    (void)WriteFileAtomic(to, *data, {.mode = 0644, .uniqueTemp = true});
  }
}

}  // namespace zorel::app

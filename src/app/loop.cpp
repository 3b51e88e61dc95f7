// The main loop, the state refresh and the reaction to the core's status.
#include <ctime>

#include "app/app.h"
#include "base/log.h"
#include "config/input.h"
#include "provider/download.h"

namespace zorel::app {

using namespace std::chrono_literals;

bool readDue(const ReadPace& p) {
  if (p.asked) return true;
  Duration gap = p.watched ? p.cost * 20 : std::max<Duration>(p.idleRead, p.cost * 200);
  return p.sinceRead >= gap;
}

void App::watched() { watchedAt_.store(static_cast<int64_t>(std::time(nullptr))); }

bool App::isWatched() {
  if (fe_->windowShown() || winShown_.load()) return true;
  if (fe_->hasUI() && fe_->panelOpen()) return true;
  return static_cast<int64_t>(std::time(nullptr)) - watchedAt_.load() < 5;
}

Duration App::pollEvery() {
  if (isWatched()) return 1s;
  settings::Settings s = settings_->Get();
  if (!s.TraySpeed) return 5s;
  if (!s.Paused && (s.SystemProxy || s.Tun)) return 2s;
  return 5s;
}

void App::loop() {
  const Duration slow = 10min, providersEvery = 60s;
  refresh();
  SteadyTime now = std::chrono::steady_clock::now();
  SteadyTime lastRefresh = now;
  SteadyTime nextRefresh = now + refreshEvery_, nextProviders = now + providersEvery, nextSlow = now + slow;
  while (true) {
    SteadyTime next = std::min({nextRefresh, nextProviders, nextSlow});
    auto wait = next - std::chrono::steady_clock::now();
    if (life_.WaitFor(std::max<Duration>(wait, Duration::zero()))) return;
    if (isQuitting()) return;
    now = std::chrono::steady_clock::now();
    if (now >= nextSlow) {
      nextSlow = now + slow;
      svc_.tests->locateExits(false);
    }
    if (now >= nextProviders) {
      nextProviders = now + providersEvery;
      autoUpdateProviders(std::chrono::system_clock::now());
    }
    if (now >= nextRefresh) {
      nextRefresh = now + refreshEvery_;
      if (away_.load() && now - lastRefresh < 30s) continue;
      lastRefresh = now;
      refresh();
    }
  }
}

void App::autoUpdateProviders(SysTime now) {
  auto due = providers_->Due(now);
  if (due.empty()) return;
  provider::CurlClient http;
  bool changed = false;
  for (const auto& id : due) {
    if (life_.Done()) return;
    auto done = begin("provider:" + id);
    auto r = providers_->UpdateChanged(life_, http, id);
    done();
    if (!r.ok()) Logf("provider: %s: %s", id, r.status.error().message());
    changed = changed || r.changed;
  }
  if (changed) {
    if (auto st = applyConfig(); !st) Logf("core: %s", st.error().message());
  }
}

void App::refresh() {
  svc_.gateway->probeSoon();
  svc_.takeover->probeTunUp();
  svc_.takeover->probeTunDNS();

  settings::Settings s = settings_->Get();
  core::Status cs = core_->Status();
  if (cs.state == core::kRunning || cs.state == core::kError) {
    bool fell = svc_.takeover->lockFallback(s, cs);
    if (lockFell_.exchange(fell) != fell) svc_.proxy->apply(s, {});
  }
  if (svc_.proxy->wanted(s)) {
    if (auto st = svc_.proxy->check(s.MixedPort)) {
      std::lock_guard lock(mu_);
      sys_ = *st;
      if (st->ours) {
        proxyErr_.clear();
        proxyAdmin_ = false;
      }
    }
  }

  if (auto client = core_->Client()) {
    ReadPace pace;
    pace.watched = isWatched();
    pace.asked = readNow_.exchange(false);
    pace.idleRead = idleRead_;
    {
      std::lock_guard lock(mu_);
      pace.sinceRead = readAt_ == SteadyTime{} ? Duration::max() : std::chrono::steady_clock::now() - readAt_;
      pace.cost = readCost_;
    }
    if (readDue(pace)) {
      (void)readCore(**client);
      noticeSwitches();
      svc_.tests->runDueDownloads();
    }
  }
  emit();
}

Result<std::shared_ptr<const NodeList>> App::readNodes(mihomo::Client& c, const Context& ctx,
                                                       const std::string& testURL) {
  std::vector<std::string> order;
  for (const auto& p : providers_->List())
    if (p.Enabled) order.push_back(p.ID);
  auto text = c.Get(ctx, "/providers/proxies");
  if (!text) return std::unexpected(text.error());
  return ReadNodeList(*text, order, testURL);
}

void App::relist() {
  readNow_ = true;
  auto client = core_->Client();
  if (!client) return;
  Context ctx = Context::WithTimeout(life_, 10s);
  auto list = readNodes(**client, ctx, settings_->Get().TestURL);
  if (!list) return;
  svc_.tests->carryFill(**list);
  std::lock_guard lock(mu_);
  nodes_ = *list;
  nodesAt_ = std::chrono::steady_clock::now();
  membersSig_ = 0;  // the groups' members are learnt by the next read
}

bool App::readCore(mihomo::Client& c) {
  SteadyTime start = std::chrono::steady_clock::now();
  Context ctx = Context::WithTimeout(life_, 30s);
  std::shared_ptr<const NodeList> list;
  uint64_t members;
  bool listed;
  {
    std::lock_guard lock(mu_);
    list = nodes_;
    members = membersSig_;
    listed = nodesAt_ != SteadyTime{};
  }
  std::string testURL = settings_->Get().TestURL;
  auto text = c.Get(ctx, "/proxies");
  if (!text) return false;
  auto read = ReadProxiesAnswer(*text, *list, testURL);
  std::string().swap(*text);
  if (!read) {
    Logf("core: %s", read.error().message());
    return false;
  }
  // The node set changed (a new configuration, a provider the core read again): the
  // providers' answer gives the new list in the core's order.
  bool relisting = !listed || (members != 0 && read->members != members) || !SameNodeSet(*read, *list);
  std::shared_ptr<const NodeList> next;
  if (relisting) {
    auto nl = readNodes(c, ctx, testURL);
    if (!nl) {
      Logf("core: %s", nl.error().message());
      return false;
    }
    next = *nl;
    svc_.tests->carryFill(*next);
  } else {
    next = WithResults(list, *read);
  }
  SteadyTime now = std::chrono::steady_clock::now();
  std::shared_ptr<const GroupMap> groups;
  bool changed;
  {
    std::lock_guard lock(mu_);
    bool sameGroups = *groups_ == read->groups;
    changed = !sameGroups || next->Digest() != nodes_->Digest() || next->size() != nodes_->size();
    if (!sameGroups) groups_ = std::make_shared<const GroupMap>(std::move(read->groups));
    groups = groups_;
    nodes_ = next;
    membersSig_ = read->members;
    readAt_ = now;
    readCost_ = now - start;
    if (relisting) nodesAt_ = now;
  }
  svc_.tests->noteRefusals(*next, *groups);
  svc_.tests->followDownloads(*next, *groups);
  if (relisting) svc_.tests->keepMeasured();
  return changed;
}

void App::onCoreStatus(const core::Status& st) {
  if (life_.Done()) return;  // the controller is being taken down
  if (revive_) revive_->note(st);
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    cancel = std::move(monCancel_);
    monCancel_ = nullptr;
  }
  if (cancel) cancel();
  if (st.state == core::kRunning) {
    if (auto client = core_->Client()) {
      Context ctx = Context::WithCancel(life_);
      {
        std::lock_guard lock(mu_);
        monCancel_ = [ctx] { ctx.Cancel(); };
      }
      bool fed = core_->LogStreamed();
      auto mon = svc_.monitor;
      spawn([mon, ctx, c = *client, fed] { mon->run(ctx, c, fed); });
    }
    spawn([this] {
      settings::Settings s = settings_->Get();
      if (!isQuitting()) {
        svc_.proxy->apply(s, {});
        svc_.takeover->applySystemDNS(s);
      }
      refresh();
      svc_.tests->locateExits(true);
    });
  }
  emit();
}

}  // namespace zorel::app

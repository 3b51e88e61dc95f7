// The main loop, the state refresh and the reaction to the core's status.
#include <ctime>

#include "app/app.h"
#include "app/imported_routing.h"
#include "app/provider_ops.h"
#include "app/rulesets.h"
#include "base/log.h"
#include "config/input.h"
#include "provider/download.h"

namespace zorel::app {

using namespace std::chrono_literals;

uint64_t nodeSig(const std::map<std::string, mihomo::Proxy>& proxies) {
  uint64_t h = 14695981039346656037ull;
  auto add = [&](std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ull;
    }
    h ^= 0;
    h *= 1099511628211ull;
  };
  for (const auto& [name, p] : proxies) {  // std::map: ascending byte order
    add(name);
    for (const auto& m : p.all) add(m);
  }
  return h;
}

bool readDue(const ReadPace& p) {
  if (p.asked) return true;
  if (p.cost < kCheapRead) return true;
  return p.sinceRead >= p.cost * (p.watched ? 20 : 200);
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
  Tick last = tick();
  if (last.Down > 0 || last.Up > 0) return 2s;
  return 5s;
}

void App::loop() {
  const Duration slow = 10min, providersEvery = 60s, proxyRetryEvery = 20s;
  refresh();
  SteadyTime now = std::chrono::steady_clock::now();
  SteadyTime lastRefresh = now;
  SteadyTime nextRefresh = now + refreshEvery_, nextProviders = now + providersEvery, nextSlow = now + slow;
  SteadyTime nextProxyRetry = now + proxyRetryEvery;
  while (true) {
    SteadyTime next = std::min({nextRefresh, nextProviders, nextSlow, nextProxyRetry});
    auto wait = next - std::chrono::steady_clock::now();
    if (life_.WaitFor(std::max<Duration>(wait, Duration::zero()))) return;
    if (isQuitting()) return;
    now = std::chrono::steady_clock::now();
    if (now >= nextSlow) {
      nextSlow = now + slow;
      svc_.tests->locateExits(false);
      autoUpdateRuleSets(*this);
    }
    if (now >= nextProxyRetry) {
      // A failed write of the system proxy is tried again on its growing schedule.
      nextProxyRetry = now + proxyRetryEvery;
      if (!away_.load()) svc_.proxy->retry(settings_->Get());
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

void App::autoUpdateProviders(SysTime now) { (void)app::autoUpdateProviders(*this, now); }

void App::refresh(ProxyMap* given) {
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

  auto client = core_->Client();
  SteadyTime readStart = std::chrono::steady_clock::now();
  bool read = false;
  if (!client) given = nullptr;
  if (given) {
    read = true;
  } else if (client) {
    ReadPace pace;
    pace.watched = isWatched();
    {
      std::lock_guard lock(mu_);
      pace.asked = nodesAt_ == SteadyTime{};  // a new configuration or finished tests ask for it
      pace.sinceRead = readAt_ == SteadyTime{} ? Duration::max() : readStart - readAt_;
      pace.cost = readCost_;
    }
    read = readDue(pace);
  }
  if (read) {
    Context ctx = Context::WithTimeout(life_, 30s);
    Result<ProxyMap> proxies = given ? Result<ProxyMap>(std::move(*given)) : (*client)->Proxies(ctx);
    if (proxies) {
      uint64_t sig = nodeSig(*proxies);
      bool due;
      std::shared_ptr<const NodeMaps> provNodes;
      std::shared_ptr<const std::map<std::string, std::string>> nodeHome;
      std::shared_ptr<const std::map<std::string, mihomo::Proxy>> before;
      ImportedWaiting waiting;
      {
        std::lock_guard lock(mu_);
        due = sig != nodesSig_ || nodesAt_ == SteadyTime{} || std::chrono::steady_clock::now() - nodesAt_ > 15s;
        provNodes = provNodes_;
        nodeHome = nodeHome_;
        before = proxies_;
        waiting = impWaiting_;
      }
      // Each node is kept once, in the map of the core's proxies, which lists the providers'
      // nodes too; a node the providers answer lists and that map lacks is added to it.
      auto merged = std::make_shared<std::map<std::string, mihomo::Proxy>>(std::move(*proxies));
      bool ok = true;
      if (due) {
        auto provs = (*client)->ProxyProviders(ctx);
        if (provs) {
          auto pn = std::make_shared<NodeMaps>();
          auto nh = std::make_shared<std::map<std::string, std::string>>();
          // An imported configuration's own providers are listed under the provider that routes by it.
          auto imp = importedFor(*this, s);
          waiting = imp ? readWaiting(ctx, **client, *imp, *provs) : ImportedWaiting{};
          for (auto& [name, pv] : *provs) {
            std::string id;
            if (name.starts_with(config::kProviderPrefix)) id = name.substr(config::kProviderPrefix.size());
            else if (imp && imp->ProxyProviders.count(name)) id = s.ImportedRouting;
            else continue;
            auto& names = (*pn)[id];
            names.reserve(names.size() + pv.proxies.size());
            for (auto& node : pv.proxies) {
              names.push_back(node.name);
              nh->emplace(node.name, name);
              std::string key = node.name;
              merged->emplace(std::move(key), std::move(node));
            }
          }
          provNodes = pn;
          nodeHome = nh;
        } else {
          ok = false;
        }
      } else {
        for (const auto& [name, home] : *nodeHome)
          if (!merged->count(name))
            if (auto it = before->find(name); it != before->end()) merged->emplace(name, it->second);
      }
      ctx.Cancel();
      if (ok) {
        svc_.tests->carryFill(*merged);
        svc_.tests->noteRefusals(*merged);
        {
          std::lock_guard lock(mu_);
          // A selection made while this read was under way is newer than what it saw.
          if (movedAt_ > readStart)
            for (const auto& [name, want] : movedLately_)
              if (auto it = merged->find(name); it != merged->end()) it->second.now = want;
          proxies_ = merged;
          provNodes_ = provNodes;
          nodeHome_ = nodeHome;
          impWaiting_ = std::move(waiting);
          if (due) {
            nodesSig_ = sig;
            nodesAt_ = std::chrono::steady_clock::now();
          }
          readAt_ = std::chrono::steady_clock::now();
          if (!given) readCost_ = readAt_ - readStart;  // an apply's read was timed there
        }
        svc_.tests->followDownloads(*merged);
        noticeSwitches();
        svc_.tests->runDueDownloads();
        if (due) svc_.tests->keepMeasured();
      }
    }
  }
  emit();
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

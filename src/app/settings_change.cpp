// The one path of ordinary settings changes, and the controller's small calls on the core.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "app/app.h"
#include "app/imported_routing.h"
#include "base/format.h"
#include "base/log.h"
#include "i18n/i18n.h"

namespace zorel::app {

using namespace std::chrono_literals;
using i18n::T;

namespace {

// Copies the fields the core never sees from `from` into `to`.
void TakeAppOnly(settings::Settings& to, const settings::Settings& from) {
  to.Language = from.Language;
  to.StartHidden = from.StartHidden;
  to.Accent = from.Accent;
  to.Appearance = from.Appearance;
  to.Skin = from.Skin;
  to.Borders = from.Borders;
  to.CommonRegions = from.CommonRegions;
  to.HeroRoute = from.HeroRoute;
  to.SkinStill = from.SkinStill;
  to.LargeText = from.LargeText;
  to.TraySpeed = from.TraySpeed;
  to.TraySpeedTwoLines = from.TraySpeedTwoLines;
  to.NoNotifySpeed = from.NoNotifySpeed;
  to.ToggleShortcut = from.ToggleShortcut;
  to.MCPPolicy = from.MCPPolicy;
  to.WebDAVKeepBackups = from.WebDAVKeepBackups;
}

std::string LanguageCode(const std::string& setting) {
  if (setting == "en" || setting == "ja" || setting == "zh-Hant") return setting;
  return "zh";
}

// Whether a TCP listener can be opened on 127.0.0.1 and the port.
bool CanListen(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

bool Has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Puts back into `now` the members where `after` differs from `before`, as long as `now` still
// holds what `after` does (a member another writer has set since keeps that writer's value),
// recursing into records that are records on all three sides.
void UndoMembers(Json& now, const Json& before, const Json& after) {
  std::vector<std::string> keys;
  for (auto it = before.begin(); it != before.end(); ++it) keys.push_back(it.key());
  for (auto it = after.begin(); it != after.end(); ++it)
    if (!before.contains(it.key())) keys.push_back(it.key());
  for (const auto& k : keys) {
    bool inBefore = before.contains(k), inAfter = after.contains(k), inNow = now.contains(k);
    if (inBefore && inAfter && before[k] == after[k]) continue;
    if (inNow != inAfter) continue;  // another writer added or removed it since
    if (inNow && now[k] != after[k]) {
      if (inBefore && before[k].is_object() && after[k].is_object() && now[k].is_object())
        UndoMembers(now[k], before[k], after[k]);
      continue;
    }
    if (inBefore) now[k] = before[k];
    else now.erase(k);
  }
}

// Sets in `now` every member where `after` differs from `before` to its value in `after`,
// recursing into records that are records on all three sides, so that a member of the same
// record set meanwhile by another writer stays.
void TakeMembers(Json& now, const Json& before, const Json& after) {
  std::vector<std::string> keys;
  for (auto it = before.begin(); it != before.end(); ++it) keys.push_back(it.key());
  for (auto it = after.begin(); it != after.end(); ++it)
    if (!before.contains(it.key())) keys.push_back(it.key());
  for (const auto& k : keys) {
    bool inBefore = before.contains(k), inAfter = after.contains(k);
    if (inBefore && inAfter && before[k] == after[k]) continue;
    if (inBefore && inAfter && before[k].is_object() && after[k].is_object() && now.contains(k) &&
        now[k].is_object()) {
      TakeMembers(now[k], before[k], after[k]);
      continue;
    }
    if (inAfter) now[k] = after[k];
    else now.erase(k);
  }
}

}  // namespace

std::vector<int> listenPorts(const settings::Settings& s) {
  std::vector<int> out = {s.MixedPort, s.HTTPPort, s.SocksPort, s.ExtPort()};
  for (int p : s.ExtraPortNumbers()) out.push_back(p);
  return out;
}

bool appOnly(const settings::Settings& a, const settings::Settings& b,
             const std::function<std::map<std::string, std::string>(const settings::Settings&)>& mainURLs) {
  settings::Settings c = b.Clone();
  TakeAppOnly(c, a);
  if (routingCoreSame(a.Routing, b.Routing)) c.Routing = a.Routing;
  if (mainURLs(a) == mainURLs(b)) c.RouteTargets = a.RouteTargets;
  return a == c;
}

bool routingOnly(const settings::Settings& a, const settings::Settings& b) {
  settings::Settings c = b.Clone();
  TakeAppOnly(c, a);
  c.Routing = a.Routing;
  c.Rules = a.Rules;
  c.RulesListed = a.RulesListed;
  c.RouteTargets = a.RouteTargets;
  return a == c;
}

settings::Settings undoChange(const settings::Settings& now, const settings::Settings& before,
                              const settings::Settings& after) {
  Json n = settings::ToJson(now), b = settings::ToJson(before), a = settings::ToJson(after);
  if (n == a) return before.Clone();  // nothing else changed meanwhile
  UndoMembers(n, b, a);
  if (n == b) return before.Clone();
  // Read over the defaults, so that a member put back to absent is absent again.
  auto d = settings::DecodeJson(n);
  if (!d.err) {
    Logf("settings: %s", d.err.error().message());
    return before.Clone();
  }
  return std::move(d.settings);
}

settings::Settings applyChange(const settings::Settings& now, const settings::Settings& before,
                               const settings::Settings& after) {
  Json n = settings::ToJson(now), b = settings::ToJson(before), a = settings::ToJson(after);
  if (n == b) return after.Clone();  // nothing else changed meanwhile
  TakeMembers(n, b, a);
  if (n == a) return after.Clone();
  // Read over the defaults, so that a member the change removed is absent again.
  auto d = settings::DecodeJson(n);
  if (!d.err) {
    Logf("settings: %s", d.err.error().message());
    return after.Clone();
  }
  return std::move(d.settings);
}

Status App::portsFree(const settings::Settings& oldS, const settings::Settings& newS) {
  std::vector<int> before = listenPorts(oldS);
  for (int p : listenPorts(newS)) {
    if (p == 0 || Has(before, p)) continue;
    if (p == probePort_) return Fail(Sprintf(T("端口 %d 已被 Zorel 自己占用", "Port %d is taken by Zorel itself"), p));
    svc_.nearby->yield(p);
    if (!CanListen(p)) return Fail(Sprintf(T("端口 %d 被其他程序占用", "Port %d is taken by another program"), p));
  }
  const auto& oldExtra = oldS.ExtraPorts ? *oldS.ExtraPorts : std::vector<core::ExtraPort>{};
  std::optional<std::vector<routes::Route>> built;
  std::shared_ptr<const imported::Imported> imp;
  bool impRead = false;
  for (const auto& e : newS.ExtraPorts ? *newS.ExtraPorts : std::vector<core::ExtraPort>{}) {
    if (std::find(oldExtra.begin(), oldExtra.end(), e) != oldExtra.end()) continue;
    // A port may send its traffic to a group of the configuration that routes now.
    if (!impRead) {
      imp = importedConfig(*this);
      impRead = true;
    }
    if (imp && std::any_of(imp->Groups.begin(), imp->Groups.end(),
                           [&](const YAML::Node& g) { return imported::nameOf(g) == e.Route; }))
      continue;
    if (!built) built = routes::Build(newS.Routing, newS.Rules);
    bool found = std::any_of(built->begin(), built->end(), [&](const routes::Route& r) { return r.ID == e.Route; });
    if (!found)
      return Fail(Sprintf(T("端口 %d 指向不存在的路由组: %s", "Port %d points at a route group that doesn't exist: %s"),
                          e.Port, e.Route));
  }
  return Ok();
}

Status App::updateSettingsAnd(const std::function<void(settings::Settings&)>& edit, bool full) {
  return updateSettingsWith(
      [&](settings::Settings& s) -> Status {
        edit(s);
        return Ok();
      },
      full);
}

Status App::updateSettingsWith(const std::function<Status(settings::Settings&)>& edit, bool full) {
  std::lock_guard set(setMu_);
  auto done = begin("settings");
  struct End {
    std::function<void()>& f;
    ~End() { f(); }
  } end{done};

  settings::Settings oldS = settings_->Get();
  settings::Settings newS = oldS.Clone();
  if (auto st = edit(newS); !st) return st;
  if (auto st = newS.Validate(); !st) return st;
  if (auto st = portsFree(oldS, newS); !st) return st;

  bool hotkey = newS.ToggleShortcut != oldS.ToggleShortcut && fe_->hasGUI();
  if (hotkey) {
    if (auto st = fe_->setHotkey(newS.ToggleShortcut); !st) return st;
  }
  // Only what this change changed is saved: a member another writer stored meanwhile without
  // this lock (the takeover's switches, the gateway, the nearby name) keeps that writer's value.
  auto saved = settings_->Update([&](settings::Settings& s) { s = applyChange(s, oldS, newS); });
  if (!saved) {
    if (hotkey) (void)fe_->setHotkey(oldS.ToggleShortcut);
    return Fail(saved.error());
  }
  // What is now put into effect outside the core is the saved record, another writer's
  // switches included; what this change changed is read from oldS and newS.
  const settings::Settings& cur = *saved;
  if (newS.SubscriptionUserAgent != oldS.SubscriptionUserAgent) providers_->SetUserAgent(newS.SubscriptionUserAgent);
  i18n::Set(LanguageCode(newS.Language));
  if (!headless_) {
    std::string was = themeSource(oldS), now = themeSource(newS);
    if (now != was) fe_->setTheme(now);
  }
  if (newS.TraySpeed != oldS.TraySpeed || newS.TraySpeedTwoLines != oldS.TraySpeedTwoLines) {
    svc_.monitor->wake();
    fe_->trayTick();
  }

  auto urls = [this](const settings::Settings& s) { return svc_.tests->mainURLs(s); };
  if (!full && appOnly(oldS, newS, urls)) {
    Status st = Ok();
    if (!(oldS.Routing == newS.Routing)) {
      // The groups whose choice this change made: a core group that refuses it fails the change.
      std::vector<std::string> picked;
      for (const auto& g : newS.Routing.Groups) {
        auto was = std::find_if(oldS.Routing.Groups.begin(), oldS.Routing.Groups.end(),
                                [&](const routes::GroupConf& o) { return o.ID == g.ID; });
        if (was == oldS.Routing.Groups.end() || !(was->Policy == g.Policy)) picked.push_back(g.ID);
      }
      st = followPolicies(nullptr, &picked);
    }
    refresh();
    return st;
  }
  Status applied = (!full && routingOnly(oldS, newS)) ? applyRouting() : applyConfig();
  if (!applied) {
    Logf("settings: the core refused the change, putting the previous settings back: %s",
         applied.error().message());
    // Only what this change changed goes back: another writer's change made meanwhile stays.
    // It goes back in memory even when settings.json can't be written now, so that the
    // language, the re-apply below and every reader see the settings the core still runs.
    auto back = settings_->Restore([&](settings::Settings& s) { s = undoChange(s, oldS, newS); });
    if (!back) Logf("settings: %s", back.error().message());
    i18n::Set(LanguageCode(settings_->Get().Language));
    if (auto again = applyConfigKeep(false, false); !again) Logf("core: %s", again.error().message());
    return applied;
  }

  bool hijackOld = !core::Items(oldS.DNSHijack).empty(), hijackNew = !core::Items(newS.DNSHijack).empty();
  if (newS.TunKeepDNS != oldS.TunKeepDNS || hijackOld != hijackNew) svc_.takeover->applySystemDNS(cur);

  if (newS.MixedPort != oldS.MixedPort) {
    svc_.proxy->apply(cur, {oldS.MixedPort});
  } else if (core::Items(newS.Bypass) != core::Items(oldS.Bypass) && svc_.proxy->wanted(cur)) {
    if (auto st = svc_.proxy->rewrite(cur); !st) return st;
  }
  if (newS.MixedPort == oldS.MixedPort) {
    core::Status cs = core_->Status();
    if (svc_.takeover->guarding(oldS) != svc_.takeover->guarding(newS) ||
        svc_.takeover->lockFallback(oldS, cs) != svc_.takeover->lockFallback(newS, cs))
      svc_.proxy->apply(cur, {});
  }
  refresh();
  return Ok();
}

Status App::coreCall(Duration limit, const std::function<Status(const Context&, mihomo::Client&)>& fn) {
  auto c = core_->Client();
  if (!c) return Fail(c.error());
  Context ctx = Context::WithTimeout(Context::Background(), limit);
  return fn(ctx, **c);
}

Status App::updateGeo() {
  auto done = begin("geo");
  Status st = coreCall(120s, [](const Context& ctx, mihomo::Client& c) { return c.UpdateGeo(ctx); });
  done();
  return st;
}

Status App::setOpenAtLogin(bool on) {
  Status st = fe_->setOpenAtLogin(on);
  {
    // Read back what the platform holds even when it refused, so that the switch, which
    // took the new position at once, returns to the real state with the next snapshot.
    std::lock_guard lock(mu_);
    openAtLogin_ = fe_->openAtLogin();
    if (st) loginNeedsAdmin_ = false;
  }
  refresh();
  return st;
}

Status App::flushDNS() {
  return coreCall(5s, [](const Context& ctx, mihomo::Client& c) -> Status {
    if (auto st = c.FlushDNS(ctx); !st) return st;
    return c.FlushFakeIP(ctx);
  });
}

}  // namespace zorel::app

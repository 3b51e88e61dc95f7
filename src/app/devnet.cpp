// The DevNet slot: developer networks in the controller. It keeps the latest detected
// environment, turns settings and environment into the configuration overlay for every build,
// re-detects every 20 seconds and re-applies when the overlay changed, keeps the system proxy's
// bypass list in step and publishes the developer-network view.
#include "app/devnet.h"

#include <cstdlib>
#include <mutex>

#include "app/app.h"
#include "app/tailnet.h"
#include "app/takeover.h"
#include "base/log.h"
#include "base/strings.h"
#include "devnet/detect.h"
#include "devnet/ipv6.h"
#include "devnet/tailnet.h"
#include "netif/watch.h"
#include "i18n/i18n.h"
#include "routes/build.h"

namespace zorel::app {

using namespace std::chrono_literals;

namespace {

// Both spellings are set because programs differ in which case they read.
const char* const kProxyVars[] = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"};

bool Has(const std::vector<std::string>& v, std::string_view x) { return std::find(v.begin(), v.end(), x) != v.end(); }

}  // namespace

// Returns the active rules whose route goes through the proxy, as rule text in the order
// routes::Active gives them. A rule whose route ID is not in rs is dropped, like one whose route
// is direct.
std::vector<std::string> proxiedRules(const std::vector<routes::Route>& rs, const std::vector<routes::UserRule>& rules) {
  std::vector<std::string> out;
  for (const auto& r : routes::Active(rs, rules)) {
    auto it = std::find_if(rs.begin(), rs.end(), [&](const routes::Route& x) { return x.ID == r.Route; });
    if (it == rs.end() || it->Direct) continue;
    out.push_back(r.Mihomo());
  }
  return out;
}

// Pure function of settings and environment, so the same inputs can be compiled again to compare
// fingerprints. With DevOff the scenario part stays empty, but the tailnet part is still merged
// in.
devnet::Overlay overlayOf(const settings::Settings& s, const devnet::Env& env) {
  devnet::Overlay ov;
  if (!s.DevOff) {
    std::vector<std::string> proxied;
    // The proxied rules come from the built-in routing only; with imported routing the list stays
    // empty and Compile gets no proxied rules.
    if (s.ImportedRouting.empty()) proxied = proxiedRules(routes::Build(s.Routing, s.Rules), s.Rules);
    ov = devnet::Compile(core::Items(s.DevOffScenarios), core::Items(s.DevExtra), proxied, env);
  }
  return devnet::withTailnet(s, ov);
}

// Only the last path component counts: "/usr/bin/fish" gives "fish", while "/bin/zsh" or an unset
// SHELL gives "posix".
std::string shellKind() {
  const char* sh = std::getenv("SHELL");
  std::string_view v = sh ? sh : "";
  if (auto slash = v.rfind('/'); slash != std::string_view::npos) v.remove_prefix(slash + 1);
  return v == "fish" ? "fish" : "posix";
}

std::string exportLine(const std::string& kind, int port, const std::vector<std::string>& noProxy) {
  std::string addr = "http://127.0.0.1:" + std::to_string(port);
  std::string np = "\"" + Join(noProxy, ",") + "\"";
  std::vector<std::string> parts;
  if (kind == "fish") {
    for (const char* v : kProxyVars) parts.push_back(std::string("set -gx ") + v + " " + addr);
    parts.push_back("set -gx no_proxy " + np);
    parts.push_back("set -gx NO_PROXY " + np);
    return Join(parts, "; ");
  }
  for (const char* v : kProxyVars) parts.push_back(std::string(v) + "=" + addr);
  return "export " + Join(parts, " ") + " no_proxy=" + np + " NO_PROXY=" + np;
}

// Clears everything exportLine sets, and also all_proxy and ALL_PROXY, which exportLine never sets
// but which could still point a program at a proxy.
std::string unsetLine(const std::string& kind) {
  std::vector<std::string> names(std::begin(kProxyVars), std::end(kProxyVars));
  for (const char* v : {"all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) names.emplace_back(v);
  if (kind == "fish") {
    for (auto& n : names) n = "set -e " + n;
    return Join(names, "; ");
  }
  return "unset " + Join(names, " ");
}

// An overlay without bypass entries, as with developer networks off, still keeps loopback traffic
// away from the proxy.
std::string exportsFor(const settings::Settings& s, const devnet::Overlay& ov) {
  std::vector<std::string> np = ov.NoProxy;
  if (np.empty()) np = {"localhost", "127.0.0.1", "::1"};
  return exportLine(shellKind(), s.MixedPort, np);
}

// Each warning is independent, so several can be returned together; DevOff silences them all. The
// exit node check looks at the TUN setting s.Tun, while the check for other tunnels uses tunOn.
std::vector<std::string> devWarnings(const settings::Settings& s, const devnet::Env& env, bool fellBack, bool tunOn) {
  std::vector<std::string> out;
  if (s.DevOff) return out;
  if (fellBack)
    out.emplace_back(i18n::T("内核没有接受探测到的网络，现在只用内置的场景",
                             "The core refused the networks that were detected, so only the built-in scenarios are in use"));
  if (!env.Tailscale.ExitNode.empty() && s.Tun)
    out.push_back(Sprintf(i18n::T("Tailscale 正在用出口节点 %s，它和 TUN 都要接管默认路由，请关掉其中一个",
                                  "Tailscale is using the exit node %s. It and TUN both take the default route, so turn "
                                  "one of them off"),
                          env.Tailscale.ExitNode));
  // Zorel's own device must not be reported as a foreign proxy. With a configured name it is
  // removed by name; without one the first entry is taken to be it, so {"tun0", "tun1"} warns
  // about "tun1" only.
  std::vector<std::string> others = env.DefaultTunnels;
  if (tunOn) {
    std::erase(others, s.TunDevice);
    if (s.TunDevice.empty() && !others.empty()) others.erase(others.begin());
  }
  if (!others.empty())
    out.push_back(Sprintf(i18n::T("%s 上有别的代理接管了默认路由，流量会先经过它，这里的设置管不到",
                                  "Another proxy holds the default route on %s. Traffic reaches it first, out of reach "
                                  "of these settings"),
                          Join(others, ", ")));
  return out;
}

// Closes just the connections whose rule and chains the overlay does not keep, leaving the others
// running. If the list can't be read there is nothing to choose by, so all are closed.
void closeRerouted(const Context& ctx, mihomo::Client& c, const devnet::Overlay& ov) {
  auto snap = c.Connections(ctx);
  if (!snap) {
    (void)c.CloseAllConnections(ctx);
    return;
  }
  for (const auto& conn : snap->connections)
    if (!ov.Keeps(conn.rulePayload, conn.chains)) (void)c.CloseConnection(ctx, conn.id);
}

namespace {

class DevNetSlot : public DevNet {
 public:
  // The interval always comes from seams.every, which replaces the member's default. The detector
  // hook runs here, before any detection can use det_.
  DevNetSlot(App& a, DevNetSeams seams) : a_(a), every_(seams.every), tailnet_(a, devnet::TailnetBuilt()) {
    if (seams.detector) seams.detector(det_);
  }

  void detect(const Context& parent) override { detectDev(parent, 2s); }

  // Fills in only the IPv6 part when it is still unknown in automatic mode. The check runs without
  // mu_, and only that one field is stored, so the rest of the environment is not overwritten by
  // the older copy.
  void findIPv6() override {
    settings::Settings s = a_.settings().Get();
    devnet::Env env = devEnv();
    if (s.IPv6 != core::kIPv6Auto || env.IPv6.Known()) return;
    devnet::IPv6State st = readIPv6(env.PrimaryIface, s);
    std::lock_guard lock(mu_);
    env_.IPv6 = st;
  }

  bool ipv6Usable() override { return devEnv().IPv6.Usable; }
  devnet::IPv6State ipv6() override { return devEnv().IPv6; }
  devnet::Env env() override { return devEnv(); }
  bool dnsOutside() override {
    std::lock_guard lock(mu_);
    return dnsOutside_;
  }
  // Both values are read under one lock, so they belong to the same detection; separate calls to
  // env and dnsOutside could straddle an update.
  std::pair<devnet::Env, bool> envAndDNSOutside() override {
    std::lock_guard lock(mu_);
    return {env_, dnsOutside_};
  }

  config::Overlay overlay() override { return overlayOf(a_.settings().Get(), devEnv()); }
  config::Overlay overlayFor(const settings::Settings& s) override { return overlayOf(s, devEnv()); }

  // Gives the overlay for an empty environment, to use when the detected one is refused. Returns
  // nullopt when nothing was detected, since leaving the environment out would then change
  // nothing.
  std::optional<config::Overlay> fallback(const settings::Settings& s) override {
    if (!devEnv().Detected()) return std::nullopt;
    return overlayOf(s, devnet::Env{});
  }

  // Records what the last attempt used. devSync compares each new detection with these values, so
  // a wrong record means either a needless re-apply or a missed one.
  void tried(const config::Overlay& ov, bool fellBack, bool ipv6Usable) override {
    std::string fp = ov.Fingerprint();
    std::lock_guard lock(mu_);
    tried_ = std::move(fp);
    triedIPv6_ = ipv6Usable;
    fellBack_ = fellBack;
  }

  void applied() override { tailnet_.applied(); }
  TailnetNode* tailnet() override { return &tailnet_; }

  std::vector<std::string> bypassOf(const settings::Settings& s) override {
    return overlayOf(s, devEnv()).MergeBypass(core::Items(s.Bypass));
  }

  void loop(const Context& ctx) override {
    // Every 20 s while the user is present; a tick while away is skipped and not counted.
    while (!ctx.WaitFor(every_)) {
      if (a_.isQuitting()) return;
      if (a_.away()) continue;
      devSync(ctx);
      a_.devTicked();
    }
  }

  // Copies the shared state under the lock and builds the JSON after releasing it. It also stores
  // tunOn, because view has no such parameter and reads the stored value.
  Json report(const settings::Settings& s, bool tunOn) override {
    devnet::Env env;
    bool fell = false;
    {
      std::lock_guard lock(mu_);
      env = env_;
      fell = fellBack_;
      tunOn_ = tunOn;
    }
    devnet::Overlay ov = overlayOf(s, env);
    Json j = Json::object();
    j["env"] = devnet::ToJson(env);
    auto w = devWarnings(s, env, fell, tunOn);
    if (!w.empty()) j["warnings"] = w;
    j["exports"] = exportsFor(s, ov);
    j["unsets"] = unsetLine(shellKind());
    return j;
  }

  Json view(const settings::Settings& s) override {
    devnet::Env env = devEnv();
    bool fell, tunOn;
    {
      std::lock_guard lock(mu_);
      fell = fellBack_;
      tunOn = tunOn_;
    }
    devnet::Overlay ov = overlayOf(s, env);
    auto off = core::Items(s.DevOffScenarios);
    Json j = Json::object();
    j["on"] = !s.DevOff;
    Json sc = Json::array();
    // DevOff shows each scenario as off without touching the user's own list, so their choices
    // reappear when it is switched on again.
    for (const auto& x : devnet::Scenarios())
      sc.push_back(Json{{"id", x.ID}, {"name", x.Name()}, {"on", !s.DevOff && !Has(off, x.ID)}});
    j["scenarios"] = std::move(sc);
    j["extra"] = core::Items(s.DevExtra);
    j["found"] = devnet::ToJson(env);
    // The same warnings as the report: Zorel's own TUN device, while on, is no other proxy.
    j["warnings"] = devWarnings(s, env, fell, tunOn);
    j["bypass"] = ov.Bypass;
    j["noProxy"] = ov.NoProxy;
    Json rules = Json::array();
    for (const auto& r : ov.Rules) rules.push_back(Json{{"text", r.Text}, {"target", r.Target}});
    j["rules"] = std::move(rules);
    Json outs = Json::array();
    for (const auto& o : ov.Outbounds) outs.push_back(devnet::ToJson(o, true));
    j["outbounds"] = std::move(outs);
    j["tunExclude"] = ov.TunExclude;
    Json pol = Json::array();
    for (const auto& p : ov.Policy) pol.push_back(Json{{"pattern", p.Pattern}, {"server", p.Server}});
    j["dnsPolicy"] = std::move(pol);
    return j;
  }

 private:
  // Returns a copy taken under mu_. The mutex is not recursive, so this must not be called with
  // mu_ already held.
  devnet::Env devEnv() {
    std::lock_guard lock(mu_);
    return env_;
  }

  // Outside automatic mode the watcher is reset and a default state returned, so no earlier check
  // carries over when automatic mode comes back.
  devnet::IPv6State readIPv6(const std::string& primary, const settings::Settings& s) {
    if (s.IPv6 == core::kIPv6Auto) return v6_.Check(primary, s.Interface);
    v6_.Reset();
    return {};
  }

  // Detects within the given limit, stores the result and returns it. The slow work happens before
  // mu_ is taken, so readers are not blocked for up to 8 seconds.
  devnet::Env detectDev(const Context& parent, Duration limit) {
    Context ctx = Context::WithTimeout(parent, limit);
    settings::Settings s = a_.settings().Get();
    bool wantTailscale = !s.DevOff && !Has(core::Items(s.DevOffScenarios), "mesh");
    devnet::Env env = det_.Detect(ctx, wantTailscale);
    env.IPv6 = readIPv6(env.PrimaryIface, s);
    // The system's own DNS servers for the primary interface are reported only where the
    // system DNS is taken over; on this system the list stays empty. Whether the first system
    // DNS server lies in a network that TUN leaves out is noted for the DNS issue.
    bool outside = app::dnsOutside(env.DefaultDNS, overlayOf(s, env).TunExclude);
    bool moved = false;  // what the snapshot reports of the networks changed
    {
      std::lock_guard lock(mu_);
      // The comparison has to come before the assignments below, which overwrite the old values.
      moved = !(env_ == env) || dnsOutside_ != outside;
      env_ = env;
      at_ = std::chrono::steady_clock::now();
      dnsOutside_ = outside;
    }
    ctx.Cancel();
    // Emitted after mu_ is released, so a listener that reads this slot again does not deadlock,
    // and only on a change, so quiet ticks publish nothing.
    if (moved) a_.emit();
    return env;
  }

  // One background round: detect, re-apply if the running core's configuration is out of date,
  // then bring the system proxy and DNS in step. Those last two steps run even when the core is
  // stopped or nothing changed.
  void devSync(const Context& life) {
    devnet::Env env = detectDev(life, 8s);
    settings::Settings s = a_.settings().Get();
    std::string tried;
    bool triedV6;
    {
      std::lock_guard lock(mu_);
      tried = tried_;
      triedV6 = triedIPv6_;
    }
    // Checked apart from the fingerprint: if the last attempt had IPv6 unusable and it is usable
    // now, the configuration is applied again even with an identical overlay.
    bool v6Moved = s.IPv6 == core::kIPv6Auto && triedV6 != env.IPv6.Usable;
    if (a_.core().Status().state == core::kRunning) {
      bool changed = v6Moved || overlayOf(s, env).Fingerprint() != tried;
      if (changed) {
        // Does not insist on the lock. If it is taken, this round skips the apply; tried_ is left
        // alone here, so a difference that remains is found again next round.
        auto held = a_.trySettingsLock();
        if (held.owns_lock()) {
          if (v6Moved)
            Logf("automatic IPv6: usable=%s iface=%s reason=%s", env.IPv6.Usable ? "true" : "false", env.IPv6.Iface,
                 env.IPv6.Reason);
          Status st = a_.applyConfigKeep(true, false);
          held.unlock();
          if (!st) Logf("developer networks: %s", st.error().message());
        }
      }
    }
    // The settings are read afresh, since s dates from before the apply and may be out of date by
    // now.
    a_.services().proxy->syncBypass(a_.settings().Get());
    a_.services().takeover->applySystemDNS(a_.settings().Get());
  }

  App& a_;
  devnet::Detector det_;
  devnet::IPv6Watcher v6_;
  Duration every_ = 20s;

  // Guards the fields from env_ to at_. Methods copy what they need and release it before
  // compiling overlays or calling into App.
  std::mutex mu_;
  devnet::Env env_;
  std::string tried_;
  bool triedIPv6_ = false;
  bool fellBack_ = false;
  bool tunOn_ = false;  // whether TUN was on at the last report
  bool dnsOutside_ = false;
  SteadyTime at_{};
  TailnetNode tailnet_;
};

}  // namespace

std::shared_ptr<DevNet> makeDevNet(App& a, DevNetSeams seams) { return std::make_shared<DevNetSlot>(a, std::move(seams)); }

}  // namespace zorel::app

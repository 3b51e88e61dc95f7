// The SystemProxy slot: the desktop's proxy settings driven by sysproxy::Controller with the
// controller's settings and rules.
#include "app/app.h"
#include "app/takeover.h"
#include "base/log.h"
#include "sysproxy/controller.h"

namespace zorel::app {

namespace {

// Most calls build a fresh Want from the settings and hand it to c_, which does the actual work.
// enable, retry and syncBypass hold c_.mu() across their controller calls; the other methods call
// the controller without taking it here. The App is kept by reference, also in the two host
// callbacks, so it must outlive this object.
class DesktopProxy : public SystemProxy {
 public:
  DesktopProxy(App& a, std::function<Status()> enable)
      : a_(a),
        c_(a.dataDir(), sysproxy::Controller::Host{
                            .quitting = [&a] { return a.isQuitting(); },
                            .coreRunning = [&a] { return a.core().Status().state == core::kRunning; },
                        }) {
    // The replacement ignores the host, port and bypass list it is given. An empty function leaves
    // the controller's own Enable in place.
    if (enable)
      c_.ops.Enable = [enable](const std::string&, int, const std::vector<std::string>&) { return enable(); };
  }

  bool wanted(const settings::Settings& s) override {
    if (!s.Paused && s.SystemProxy) return true;
    auto& t = *a_.services().takeover;
    // Guarding counts even while paused or with the proxy setting off, unlike the lock fallback
    // below, which needs TUN on and no pause.
    if (t.guarding(s)) return true;
    if (!s.Paused && s.Tun && lockInForce(s)) return t.lockFallback(s, a_.core().Status());
    return false;
  }

  void apply(const settings::Settings& s, const std::vector<int>& oldPorts) override { c_.apply(want(s), oldPorts); }

  Result<ProxyStatus> check(int mixedPort) override {
    auto st = c_.check(mixedPort);
    if (!st) return Fail(st.error());
    return ProxyStatus{st->On, st->Host, st->Port, st->Ours};
  }

  Status enable(const settings::Settings& s, const std::vector<int>& oldPorts) override {
    std::lock_guard lock(c_.mu());
    return c_.enable(want(s), oldPorts);
  }

  Status rewrite(const settings::Settings& s) override { return c_.rewrite(want(s)); }

  void quit(const Context& ctx, int mixedPort) override { c_.quit(ctx, mixedPort); }

  Status retake(const settings::Settings& s) override { return c_.pointBack(want(s)); }

  void retry(const settings::Settings& s) override {
    std::lock_guard lock(c_.mu());
    // Tested after the lock is taken, so time spent waiting for it can't leave an outdated answer.
    if (a_.isQuitting() || !wanted(s)) return;
    c_.retryWrite(want(s));
  }

  std::string error() override { return c_.error(); }

  sysproxy::Written lastWrite() override { return c_.probe.LastWrite(); }

  void syncBypass(const settings::Settings& s) override {
    std::lock_guard lock(c_.mu());
    if (a_.isQuitting() || !wanted(s)) return;
    c_.retryWrite(want(s));
    sysproxy::Want w = want(s);
    if (w.bypass == c_.lastBypass()) return;
    auto st = c_.check(s.MixedPort);
    // A changed bypass list is written only while the check reports the proxy as Ours, so settings
    // that point elsewhere are left alone.
    if (!st || !st->Ours) return;
    if (auto done = c_.enable(w, {}); !done) Logf("system proxy: %s", done.error().message());
  }

 private:
  sysproxy::Want want(const settings::Settings& s) {
    sysproxy::Want w;
    w.wanted = wanted(s);
    w.port = s.MixedPort;
    w.bypass = a_.services().dev->bypassOf(s);
    w.inputs = writeInputs(s);
    return w;
  }

  // What a failed write depended on: the primary network interface, the developer networks'
  // overlay for these settings and the settings' bypass entries; a change in any makes it
  // worth a new try.
  std::string writeInputs(const settings::Settings& s) {
    // The parts are joined one per line in a fixed order: interface en0, fingerprint F and entries
    // a and b give four lines. With no bypass entries, only the first two parts remain.
    auto* dev = a_.services().dev.get();
    std::string inputs = dev->env().PrimaryIface + "\n" + dev->overlayFor(s).Fingerprint();
    for (const auto& b : core::Items(s.Bypass)) inputs += "\n" + b;
    return inputs;
  }

  App& a_;
  sysproxy::Controller c_;
};

}  // namespace

std::shared_ptr<SystemProxy> makeSystemProxy(App& a) { return std::make_shared<DesktopProxy>(a, nullptr); }

std::shared_ptr<SystemProxy> makeSystemProxy(App& a, std::function<Status()> enable) {
  return std::make_shared<DesktopProxy>(a, std::move(enable));
}

}  // namespace zorel::app

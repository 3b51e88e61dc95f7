// The Takeover slot: the rules of taking over, the operations that switch the ways and the
// mode, the TUN core copy's life and its supervision, and the snapshot's TUN and lock entries.
#include "app/takeover.h"

#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/container.h"
#include "app/devnet.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "gateway/system.h"
#include "i18n/i18n.h"
#include "mcp/cli_server.h"
#include "tun/tun.h"

namespace zorel::app {

using namespace std::chrono_literals;
namespace {
// The text in the current language, as a string of its own.
}  // namespace

// ---- the TUN-up query's slot ----

namespace {
// The mutex and the slot are function statics, built on first use, so a caller that runs during
// static initialization still finds them constructed.
std::mutex& tunUpMu() {
  static std::mutex mu;
  return mu;
}
TunUpQuery& tunUpSlot() {
  static TunUpQuery q;
  return q;
}
}  // namespace

void setTunUpQuery(TunUpQuery q) {
  std::lock_guard lock(tunUpMu());
  tunUpSlot() = std::move(q);
}

std::pair<bool, bool> askTunUp(core::Manager& m, const Context& ctx) {
  TunUpQuery q;
  {
    std::lock_guard lock(tunUpMu());
    // The query is copied under the lock and called after it is released. A slow query therefore
    // doesn't block setTunUpQuery, and a query that sets the slot itself doesn't deadlock. With an
    // empty slot the core manager's own TunUp answers. The pair is {up, known}.
    q = tunUpSlot();
  }
  return q ? q(m, ctx) : m.TunUp(ctx);
}

// ---- the rules ----

bool takeoverOn(const settings::Settings& s) { return !s.Paused && (s.SystemProxy || s.Tun); }

// True when the app's own routing has a locked group that counts. Imported routing switches the
// lock off as a whole, and a Locked flag on direct, reject or default is passed over: with only
// "default" locked the result is false.
bool lockInForce(const settings::Settings& s) {
  if (!s.ImportedRouting.empty()) return false;
  for (const auto& g : s.Routing.Groups)
    if (g.Locked && g.ID != "direct" && g.ID != "reject" && g.ID != "default") return true;
  return false;
}

// Chooses the lock's entry, with the order of the tests deciding. No lock gives no entry; guarding
// and held gives "on" without detail; fallback and held gives "on" with a detail, which lockIssue
// later turns into a warning. Held in the ordinary way gives no entry again. What is left is not
// held and becomes an error, where the proxy's own error text wins over the general ones.
std::optional<Entry> lockEntry(bool locked, bool guarding, bool fallback, bool held, const std::string& proxyErr) {
  if (!locked) return std::nullopt;
  Entry e{true, "on", "", false};
  if (guarding && held) return e;
  if (fallback && held) {
    e.Detail = i18n::Ts("TUN 没有生效，系统代理暂时指向 Zorel 来守住锁定的路由组，只管得住跟随系统代理的程序。关掉再打开 TUN 会重试，TUN 恢复后系统代理会还原",
                 "TUN isn't working, so the system proxy points at Zorel for now to hold the locked groups; that only "
                 "holds programs that follow the system proxy. Turning TUN off and on tries again, and the system proxy "
                 "is put back once TUN works");
    return e;
  }
  if (held) return std::nullopt;
  e.Status = "error";
  if (!proxyErr.empty()) e.Detail = proxyErr;
  else if (fallback)
    e.Detail = i18n::Ts("TUN 没有生效，系统代理也没有指向 Zorel：锁定的路由组现在没有守住，流量可能直连。关掉再打开 TUN 重试，或打开「系统代理」",
                 "TUN isn't working and the system proxy doesn't point at zorel: the locked groups aren't held now and "
                 "their traffic may go direct. Turn TUN off and on to retry, or turn the system proxy on");
  else
    e.Detail = i18n::Ts("系统代理没有指向 Zorel，锁定的路由组这时拦不住",
                 "The system proxy doesn't point at Zorel, so the locked groups aren't held now");
  return e;
}

// Replaces only the text of an error entry, since the advice about the system proxy doesn't fit a
// container. An "on" entry or an empty one passes through unchanged.
std::optional<Entry> containerLock(std::optional<Entry> e, bool container) {
  if (e && container && e->Status == "error")
    e->Detail = i18n::Ts("TUN 没有在转发流量：与 Zorel 共用网络的容器会直接连出去，从端口进来的流量仍按出口锁定走。",
                  "TUN isn't carrying traffic, so containers that share Zorel's network go out directly; what comes "
                  "in by Zorel's ports still keeps the exit lock");
  return e;
}

std::optional<Issue> lockIssue(const std::optional<Entry>& e) {
  if (!e) return std::nullopt;
  Issue i;
  if (e->Status == "error") {
    i.Level = "error";
    i.Text = i18n::Ts("出口锁定现在没有守住", "The exit lock isn't holding now");
    i.Detail = e->Detail;
    return i;
  }
  // An "on" entry with no detail is the healthy case and raises nothing. A detail on an entry that
  // isn't an error comes from the fallback branch of lockEntry, so the warning below can speak of
  // the system proxy.
  if (e->Detail.empty()) return std::nullopt;
  i.Level = "warn";
  i.Text = i18n::Ts("TUN 没有生效，出口锁定暂由系统代理守着", "TUN isn't working; the system proxy holds the exit lock for now");
  i.Short = i18n::Ts("TUN 未生效", "TUN off");
  i.Detail = e->Detail;
  return i;
}

// Here on is the takeover as a whole and wanted the TUN setting. A missing installation is
// answered first, so the entry says "install" even while TUN is off. A recorded start fault goes
// before the core's state, because after such a fault the bundled core may well be running while
// TUN is not.
Entry tunEntry(bool wanted, bool on, bool installed, const std::string& fault, const std::string& coreState) {
  Entry e{wanted, "off", "", false};
  if (!installed) {
    e.Status = "install";
    return e;
  }
  if (!(on && wanted)) return e;
  if (!fault.empty()) {
    e.Status = "error";
    e.Detail = Sprintf(i18n::Ts("TUN 的内核没有启动，其余功能照常：%s", "The core TUN runs on didn't start; everything else works: %s"),
                       fault);
  } else if (coreState == core::kRunning) {
    e.Status = "on";
  } else {
    e.Status = "error";
    e.Detail = i18n::Ts("内核没有运行", "The core isn't running");
  }
  return e;
}

namespace {

bool ParseAddr(std::string s, int* family, unsigned char out[16]) {
  // A zone is cut off before parsing, as inet_pton doesn't take one here: "fe80::1%eth0" is read
  // as "fe80::1". An IPv4 address fills just the first 4 of the 16 bytes, so callers must compare
  // by family.
  if (auto pct = s.find('%'); pct != std::string::npos) s = s.substr(0, pct);
  if (::inet_pton(AF_INET, s.c_str(), out) == 1) {
    *family = AF_INET;
    return true;
  }
  if (::inet_pton(AF_INET6, s.c_str(), out) == 1) {
    *family = AF_INET6;
    return true;
  }
  return false;
}

// Tells whether addr lies in a prefix written as address/length. A prefix without a slash, with a
// zone, of the other family or with a length out of range matches nothing.
bool Contains(const std::string& prefix, int family, const unsigned char addr[16]) {
  auto slash = prefix.find('/');
  if (slash == std::string::npos) return false;
  int pf;
  unsigned char net[16]{};
  std::string a = prefix.substr(0, slash);
  if (a.find('%') != std::string::npos) return false;
  if (!ParseAddr(a, &pf, net) || pf != family) return false;
  int bits = family == AF_INET ? 32 : 128;
  int len;
  try {
    size_t used = 0;
    len = std::stoi(prefix.substr(slash + 1), &used);
    // stoi stops at the first character that isn't a digit, so "24x" would pass as 24. Comparing
    // the count of characters used with the length of the rest refuses it.
    if (used != prefix.size() - slash - 1) return false;
  } catch (...) {
    return false;
  }
  if (len < 0 || len > bits) return false;
  for (int i = 0; i < len; i++) {
    int byte = i / 8, bit = 7 - i % 8;
    if (((net[byte] >> bit) & 1) != ((addr[byte] >> bit) & 1)) return false;
  }
  return true;
}

}  // namespace

// True when the first server's address lies inside one of the prefixes. Later servers are not
// looked at, and an empty list or an address that doesn't parse gives false, so no warning is
// raised on a guess.
bool dnsOutside(const std::vector<std::string>& servers, const std::vector<std::string>& prefixes) {
  if (servers.empty()) return false;
  int family;
  unsigned char addr[16]{};
  if (!ParseAddr(servers.front(), &family, addr)) return false;
  for (const auto& p : prefixes)
    if (Contains(p, family, addr)) return true;
  return false;
}

std::optional<Issue> dnsIssueOf(bool running, bool hijack, bool tunOn, bool outside,
                                const std::vector<std::string>& defaultDNS) {
  if (!running || !hijack || !tunOn) return std::nullopt;
  // The test for an empty list also protects the front() call below.
  if (!outside || defaultDNS.empty()) return std::nullopt;
  Issue i;
  i.Level = "warn";
  i.Text = i18n::Ts("系统 DNS 没有经过 TUN，按域名的规则不会生效", "System DNS goes around TUN, so rules by domain don't match");
  i.Detail = Sprintf(i18n::Ts("系统的 DNS 服务器 %s 是局域网地址，查询不进 TUN。把它改成公网地址（如 1.0.0.1），或启用 systemd-resolved。",
                              "The system's DNS server %s is on the LAN, so queries don't enter TUN. Set it to a public "
                              "address (as 1.0.0.1), or turn on systemd-resolved."),
                     defaultDNS.front());
  return i;
}

// Returns an empty string when there is nothing to say: no firewall, or one of the two stacks
// named here. Any other stack name is put into the text as it stands, so "mixed" gives a detail
// that names mixed.
std::string tunStackDetail(const std::string& stack, bool firewall) {
  if (!firewall || stack == "gvisor" || stack == "mips") return {};
  return Sprintf(i18n::Ts("ufw 或 firewalld 开着：协议栈是 %s 时，防火墙可能拦下 TUN 上不走代理端口的 TCP，表现为超时。改用 gVisor 协议栈可以避开（设置 → TUN → 协议栈，或 zorel settings set tunStack gvisor）；已在防火墙里放行 TUN 网卡的可以忽略",
                          "ufw or firewalld is on: with the %s stack it may drop TCP on TUN that doesn't use the proxy "
                          "port, which then times out. The gVisor stack avoids it (Settings → TUN → Stack, or zorel "
                          "settings set tunStack gvisor); if the firewall lets the TUN device in, ignore this"),
                 stack);
}

// Two paths lead to the same end. With TunKeepDNS set, clearing it goes through updateSettingsAnd
// and that result is returned. With it already clear there is no setting to change, so the DNS
// step is run directly and the snapshot refreshed.
Status takeDNSNow(App& a) {
  if (a.settings().Get().TunKeepDNS)
    return a.updateSettingsAnd([](settings::Settings& s) { s.TunKeepDNS = false; });
  a.services().takeover->applySystemDNS(a.settings().Get());
  a.refresh();
  return Ok();
}

PromptHold tunPromptWindow(const std::shared_ptr<PromptWindow>& w, const PromptSide& side) {
  // What the GUI-thread step saw, for the end of the hold.
  struct Step {
    bool ran = false;
    bool hidden = false;
    uint64_t shown = 0;
  };
  // The step is shared because the closure returned below reads it after this function has ended.
  auto step = std::make_shared<Step>();
  // The asking flag goes up before any window work, and the closure takes it down again even when
  // there was no window or the GUI step didn't run. A caller that never runs the closure leaves
  // the flag up.
  side.asking(true);
  uintptr_t handle = 0;
  if (w)
    side.onGui([&] {
      // When the app is quitting the window is left alone. ran stays false, so the end of the hold
      // doesn't touch the window either.
      if (side.leaving()) return;
      step->ran = true;
      step->hidden = !w->IsVisible();
      bool minimized = w->IsMinimized();
      if (step->hidden) w->Show();
      // A window that was hidden is shown and focused, and one already open is focused. A
      // minimized one stays minimized and only flashes.
      if (step->hidden || !minimized) {
        w->Focus();
        side.appFocus();
      }
      step->shown = side.showGen();
      w->FlashFrame(true);
      // handle is a local captured by reference and returned right after, so onGui has to finish
      // the work before it returns.
      handle = w->NativeHandle();
    });
  // The flag is shared by every copy of the closure, so running the hold's end twice, or from two
  // copies, restores the window and clears the asking flag once.
  auto once = std::make_shared<std::once_flag>();
  return {handle, [w, side, step, once] {
            std::call_once(*once, [&] {
              if (step->ran)
                side.onGui([&] {
                  w->FlashFrame(false);
                  // The window is hidden again only if this hold was what showed it and nobody has
                  // shown it since. If showGen was 7 after our Show and is 8 now, someone asked
                  // for the window in the meantime and it stays open.
                  if (step->hidden && side.showGen() == step->shown && side.stillCurrent()) w->Hide();
                });
              side.asking(false);
            });
          }};
}

namespace {

std::mutex& tunPromptMu() {
  static std::mutex mu;
  return mu;
}
// The slot and the controller that filled it (only that one empties it).
std::pair<const void*, TunPrompt>& tunPromptHeld() {
  static std::pair<const void*, TunPrompt> held;
  return held;
}

// Puts a controller's prompt in the slot; an empty one takes that controller's out again.
void putTunPrompt(const void* owner, TunPrompt p) {
  // The owner is compared so that two controllers may overlap. If B fills the slot while A still
  // lives, A's destructor finds B as the owner and leaves B's prompt in place.
  std::lock_guard lock(tunPromptMu());
  auto& held = tunPromptHeld();
  if (p)
    held = {owner, std::move(p)};
  else if (held.first == owner)
    held = {nullptr, nullptr};
}

}  // namespace

TunPrompt tunPromptSlot() {
  std::lock_guard lock(tunPromptMu());
  return tunPromptHeld().second;
}

namespace {

// Clears a busy key on every way out.
struct Busy {
  // Holds what App::begin returned and runs it when the object goes out of scope, which covers
  // every early return. It must be a named local: a temporary would end the busy state at once.
  std::function<void()> done;
  ~Busy() {
    if (done) done();
  }
};

bool ValidMode(const std::string& m) { return m == "rule" || m == "global" || m == "direct"; }

class TakeoverControl : public Takeover {
 public:
  explicit TakeoverControl(App& a) : a_(a), coreBin_(a.coreBin()), tunBin_(a.tunBin()) {
    putTunPrompt(this, [this] { return tunPrompt(); });
  }
  // The prompt in the slot captures this, so it has to be taken out before the object is gone.
  ~TakeoverControl() override { putTunPrompt(this, nullptr); }

  // The administrator prompt. The controller holds no main window of its own, so the prompt
  // raises none.
  PromptHold tunPrompt() {
    PromptSide side;
    side.onGui = [](std::function<void()> work) { work(); };
    side.appFocus = [] {};
    side.stillCurrent = [] { return false; };
    side.leaving = [this] { return a_.isQuitting(); };
    side.showGen = [this] { return a_.showGen(); };
    side.asking = [this](bool on) {
      tunAsking_ = on;
      a_.emit();
    };
    return tunPromptWindow(nullptr, side);
  }

  // ---- start ----

  void start() override {
    // Chooses the binary the core runs from. When both paths are the same there is nothing to
    // choose. A current installed copy is used even with TUN off. A stale one is used only while
    // TUN is on, since TUN needs that copy; otherwise the bundled core runs. The stale flag is
    // kept in both cases for issues() and tunNeedsInstall().
    settings::Settings s = a_.settings().Get();
    tun::SetDevice(s.TunDevice);
    std::string bin = coreBin_;
    bool stale = false;
    if (tunBin_ != coreBin_ && tun::Installed(tunBin_)) {
      if (tun::Stale(coreBin_, tunBin_)) {
        stale = true;
        if (s.Tun) bin = tunBin_;
      } else {
        bin = tunBin_;
      }
    }
    tunStale_ = stale;
    a_.core().SetBin(bin);
  }

  // ---- rules ----

  bool tunWanted(const settings::Settings& s) {
    // All four must hold: TUN is on, not paused, its copy is installed and no start fault is
    // recorded. fault() locks mu_, which is not recursive, so neither this nor anything that calls
    // it may run with mu_ held.
    return s.Tun && !s.Paused && tun::Installed(tunBin_) && fault().empty();
  }
  bool tunOn(const settings::Settings& s) override { return tunWanted(s); }

  // The lock has to be kept although the takeover is off, be it paused or with neither way chosen.
  // In a container this is never the case.
  bool guarding(const settings::Settings& s) override {
    return (s.Paused || !(s.SystemProxy || s.Tun)) && lockInForce(s) && !mcp::inContainer();
  }

  // TUN should be carrying traffic and isn't. TUN switched off or paused is not a loss. A core
  // still on its way up, neither running nor in error, doesn't count either, because tunDown is
  // empty for it. This keeps the fallback from coming on during each restart.
  bool tunLost(const settings::Settings& s, const core::Status& cs) {
    if (!s.Tun || s.Paused) return false;
    return !tunWanted(s) || cs.state == core::kError || !tunDown(cs).empty();
  }

  // The case where the system proxy stands in for TUN without the user having chosen it. With
  // SystemProxy already set there is nothing to stand in for, so this is false.
  bool lockFallback(const settings::Settings& s, const core::Status& cs) override {
    return !s.Paused && !s.SystemProxy && s.Tun && lockInForce(s) && tunLost(s, cs);
  }

  core::Options coreOptions(const settings::Settings& s) override { return containerCoreOptions(s, mcp::inContainer()); }

  // ---- the TUN core copy ----

  std::string fault() {
    std::lock_guard lock(mu_);
    return tunFault_;
  }

  // Swaps the running binary for the installed copy, once: when the manager already has that path
  // it returns without stopping the core. The core is left stopped, so the caller has to start it.
  void useTunCopy(const settings::Settings& s) override {
    if (tunBin_.empty() || tunBin_ == coreBin_ || !tunWanted(s)) return;
    if (a_.core().BinPath() == tunBin_) return;
    LogLine("tun: moving to the installed core, the running one cannot make the device");
    a_.core().Stop();
    a_.core().SetBin(tunBin_);
  }

  // Returns true only if it really went back to the bundled core, which it leaves stopped. Other
  // errors, or a failure of the bundled core itself, give false, so a caller that starts again on
  // true can't loop.
  bool leaveTunCore(const Error& err) override {
    if (!core::IsStartError(err) || tunBin_ == coreBin_ || a_.core().BinPath() != tunBin_) return false;
    {
      std::lock_guard lock(mu_);
      // With the fault recorded, tunWanted turns false, and useTunCopy doesn't switch straight
      // back to the copy that failed. It stays until retryTunCore or tunInstalled clears it.
      tunFault_ = err.message();
    }
    Logf("tun: its core did not start, running the bundled one: %s", err.message());
    a_.core().Stop();
    a_.core().SetBin(coreBin_);
    return true;
  }

  void retryTunCore() {
    {
      std::lock_guard lock(mu_);
      // With no fault recorded the core is left running, so turning TUN on doesn't drop
      // connections for a retry that isn't needed.
      if (tunFault_.empty()) return;
      tunFault_.clear();
    }
    a_.core().Stop();
    a_.core().SetBin(tunBin_);
  }

  void tellTunDevice() { tun::SetDevice(a_.settings().Get().TunDevice); }

  // Three reasons lead to an installation: no copy in place, a copy found stale at start, or a
  // missing rule. readyTun then installs instead of only retrying.
  bool tunNeedsInstall() override {
    tellTunDevice();
    return !tun::Installed(tunBin_) || tunStale_.load() || tun::NeedsRule(tunBin_);
  }

  Result<AdminStep> tunInstallStep() override {
    tellTunDevice();
    return tun::InstallStep(coreBin_, tunBin_);
  }

  Status tunAdmin(const std::string& prompt, const std::vector<AdminStep>& steps) override {
    return tun::Admin(prompt, steps);
  }

  // A success from the administrator step isn't taken as final: Placed checks the copy as well,
  // and its failure replaces the result. A cancelled prompt is returned as a failure like the
  // rest, but is kept out of the log and the monitor.
  Status noteTunInstall(Status st) override {
    if (st) st = tun::Placed(tunBin_);
    if (!st && !tun::IsCanceled(st.error())) {
      Logf("tun: installation: %s", st.error().message());
      a_.services().monitor->feed(mihomo::Log{"info", "zorel: tun: " + st.error().message()});
    }
    return st;
  }

  void tunInstalled() override {
    tunStale_ = false;
    {
      std::lock_guard lock(mu_);
      tunFault_.clear();
    }
    a_.core().Stop();
    a_.core().SetBin(tunBin_);
  }

  Status installTun() {
    auto step = tunInstallStep();
    Status st = step ? tun::runAdmin(i18n::Ts("Zorel 需要授权以启用 TUN 模式", "Zorel needs authorization to turn on TUN mode"), {*step})
                     : Status(Fail(step.error()));
    // tunInstalled runs only after the installation is confirmed, because it stops the core and
    // moves it to the copy.
    if (st = noteTunInstall(std::move(st)); !st) return st;
    tunInstalled();
    return Ok();
  }

  // ---- supervision ----

  bool tunProbed(const settings::Settings& s, const core::Status& cs) {
    return tunWanted(s) && cs.state == core::kRunning && !a_.core().Loading();
  }

  // What is known about one run of the core. since is when this record began and at the last
  // answer, where zero means none yet. down counts answers of "not up" in a row, and busy marks a
  // probe in flight.
  struct UpRecord {
    std::optional<SysTime> started;
    SteadyTime since{}, at{};
    int down = 0;
    bool busy = false;
  };

  void probeTunUp() override {
    settings::Settings s = a_.settings().Get();
    core::Status cs = a_.core().Status();
    auto now = std::chrono::steady_clock::now();
    UpRecord copy;
    bool probed = tunProbed(s, cs);  // reads the fault under mu_ itself
    {
      std::lock_guard lock(mu_);
      if (!probed) {
        bool busy = up_.busy;
        // The record is cleared but busy is carried over, since a probe may still be running for
        // the old one. Its noteTunUp clears the flag; dropping it here would let a second probe
        // start beside it.
        up_ = UpRecord{};
        up_.busy = busy;
        return;
      }
      // Another start time means another run of the core, whose answers must not be counted with
      // the earlier run's.
      if (up_.since == SteadyTime{} || up_.started != cs.startedAt) {
        bool busy = up_.busy;
        up_ = UpRecord{cs.startedAt, now, {}, 0, busy};
      }
      // A new run gets 5 seconds to bring the device up, and probes with an answer are at least 4
      // seconds apart. As TUN counts as down from the second bad answer, that takes about 9
      // seconds at the earliest.
      if (up_.busy || now - up_.since < 5s || (up_.at != SteadyTime{} && now - up_.at < 4s)) return;
      up_.busy = true;
      copy = up_;
    }
    // Asked off the refresh's task, so that a core slow to answer never holds the refresh;
    // bounded by 3 seconds, one probe at a time (busy).
    a_.go([this, copy] {
      Context ctx = Context::WithTimeout(a_.lifetime(), 3s);
      auto [up, known] = askTunUp(a_.core(), ctx);
      if (noteTunUp(up, known, copy)) a_.emit();
    });
  }

  // Takes in one answer and returns true only when the verdict changes, so the caller emits no
  // more than needed. With down going 0, 1, 2, 3, only the step from 1 to 2 returns true; a later
  // good answer sets 0 and returns true again.
  bool noteTunUp(bool up, bool known, const UpRecord& rec) {
    std::lock_guard lock(mu_);
    up_.busy = false;
    // busy is cleared before this test, so an answer that came too late still frees the probe but
    // isn't counted against a newer record. An unknown answer changes neither at nor down.
    if (up_.since != rec.since || up_.started != rec.started || !known) return false;
    bool wasDown = up_.down >= 2;
    up_.at = std::chrono::steady_clock::now();
    up_.down = up ? 0 : up_.down + 1;
    return wasDown != (up_.down >= 2);
  }

  // Waits in the foreground for TUN after it was turned on. It gives no result: callers go on
  // either way and the outcome is in up_.
  void awaitTunUp() {
    settings::Settings s = a_.settings().Get();
    core::Status cs = a_.core().Status();
    if (!tunProbed(s, cs)) return;
    UpRecord copy;
    {
      std::lock_guard lock(mu_);
      bool busy = up_.busy;
      // A fresh record, so that bad answers from before the switch don't count. It also restarts
      // the 5 second grace in probeTunUp, which keeps background probes from starting during most
      // of this wait.
      up_ = UpRecord{cs.startedAt, std::chrono::steady_clock::now(), {}, 0, busy};
      copy = up_;
    }
    auto end = std::chrono::steady_clock::now() + 5s;
    bool known = false, up = false;
    // A quit ends the wait: nothing is recorded then, and the quit is not held for seconds by
    // a TUN that nobody will use.
    const Context& life = a_.lifetime();
    while (true) {
      if (a_.isQuitting()) return;
      Context ctx = Context::WithTimeout(life, 2s);
      std::tie(up, known) = askTunUp(a_.core(), ctx);
      if (known && up) {
        noteTunUp(true, true, copy);
        return;
      }
      // The deadline is looked at after an answer, so at least one question is asked and the wait
      // can run somewhat past 5 seconds.
      if (std::chrono::steady_clock::now() >= end || a_.isQuitting()) break;
      if (life.WaitFor(250ms)) return;
    }
    if (a_.isQuitting()) return;
    if (known) {
      {
        std::lock_guard lock(mu_);
        up_.busy = copy.busy;
      }
      // Noted twice on purpose: down goes from 0 to 2 and TUN counts as down at once, instead of
      // after further background probes. at changes in between, but since and started don't, so
      // the second call still matches copy.
      noteTunUp(false, true, copy);
      noteTunUp(false, true, copy);
      a_.emit();
    }
  }

  std::string tunDownText(const std::string& why) {
    if (why.empty())
      return i18n::Ts("内核没有把 TUN 设备建起来，流量没有被 TUN 接管；原因在 zorel logs 里找「Start TUN listening error」。关掉再打开 TUN 会重试",
               "The core didn't bring the TUN device up, so TUN isn't taking traffic; look for \"Start TUN listening "
               "error\" in zorel logs for why. Turning TUN off and on tries again");
    return Sprintf(i18n::Ts("内核没有把 TUN 设备建起来，流量没有被 TUN 接管：%s。关掉再打开 TUN 会重试",
                     "The core didn't bring the TUN device up, so TUN isn't taking traffic: %s. Turning TUN off and on "
                     "tries again"),
                   why);
  }

  std::string tunDown(const core::Status& cs) {
    UpRecord r;
    {
      std::lock_guard lock(mu_);
      r = up_;
    }
    // An answer counts only if it belongs to the run in cs. A good one outweighs an error the core
    // reported. Without one, the core's tunError is enough by itself, while silence about the
    // cause needs two bad answers.
    bool answered = r.started == cs.startedAt && r.at != SteadyTime{};
    if (cs.state != core::kRunning || (answered && r.down == 0)) return {};
    if (!cs.tunError.empty()) return tunDownText(cs.tunError);
    if (answered && r.down >= 2) return tunDownText("");
    return {};
  }

  struct DNSRecord {
    std::optional<SysTime> started;
    SteadyTime since{}, at{};
    bool known = false;
    int empty = 0;
  };

  // Works like probeTunUp with slower timing: 15 seconds after the record began, then every 10.
  // The busy flag lives outside the record, so resetting dns_ can't lose it.
  void probeTunDNS() override {
    settings::Settings s = a_.settings().Get();
    core::Status cs = a_.core().Status();
    auto now = std::chrono::steady_clock::now();
    DNSRecord copy;
    bool wanted = tunWanted(s) && cs.state == core::kRunning;
    {
      std::lock_guard lock(mu_);
      if (!wanted) {
        dns_ = DNSRecord{};
        return;
      }
      if (dns_.since == SteadyTime{} || dns_.started != cs.startedAt) dns_ = DNSRecord{cs.startedAt, now, {}, false, 0};
      if (dnsBusy_ || now - dns_.since < 15s || (dns_.at != SteadyTime{} && now - dns_.at < 10s)) return;
      dnsBusy_ = true;
      copy = dns_;
    }
    // Off the refresh's task: resolvectl and the firewall check run programs.
    a_.go([this, copy, device = s.TunDevice] {
      tun::SetDevice(device);
      bool firewall = gateway::TunFirewall();
      auto [has, known] = tun::LinkDNS(a_.lifetime());
      bool changed = false;
      {
        std::lock_guard lock(mu_);
        dnsBusy_ = false;
        if (dns_.started == copy.started && dns_.since == copy.since) {
          // Two verdicts are compared before and after, "unset" from the second empty answer and
          // "sure" from an answer with servers. After a good answer, a first empty one ends sure,
          // a second starts unset, and a third changes nothing. The test on at keeps a record
          // without any answer from passing as sure.
          bool unsetBefore = dns_.known && dns_.empty >= 2, sureBefore = dns_.known && dns_.empty == 0 && dns_.at != SteadyTime{};
          dns_.at = std::chrono::steady_clock::now();
          // An unknown answer still sets at, so the next try waits its 10 seconds, and it puts the
          // empty count back to 0.
          dns_.known = known;
          dns_.empty = (!known || has) ? 0 : dns_.empty + 1;
          bool unset = dns_.known && dns_.empty >= 2, sure = dns_.known && dns_.empty == 0;
          changed = unset != unsetBefore || sure != sureBefore;
        }
      }
      if (tunFirewall_.exchange(firewall) != firewall) changed = true;
      if (changed) a_.emit();
    });
  }

  // {rule missing, DNS unset}
  std::pair<bool, bool> tunDNSState(const core::Status& cs) {
    DNSRecord r;
    {
      std::lock_guard lock(mu_);
      r = dns_;
    }
    if (r.started != cs.startedAt) r = DNSRecord{};
    // A device that has DNS servers shows that setting them worked, so the rule isn't looked up at
    // all. Without such an answer the rule is checked, and unset still needs two empty answers.
    if (r.known && r.empty == 0 && r.at != SteadyTime{}) return {false, false};
    tellTunDevice();
    return {tun::NeedsRule(tunBin_), r.known && r.empty >= 2};
  }

  std::string tunDNSDetail(bool missing, bool unset) {
    if (unset)
      return i18n::Ts("系统 DNS 没有指向 TUN，不走代理端口的流量不会按域名分流",
               "System DNS isn't pointed at TUN, so traffic that doesn't use the proxy port isn't routed by domain");
    if (missing)
      return i18n::Ts("缺少让 TUN 设置系统 DNS 的授权，不走代理端口的流量可能不会按域名分流",
               "The authorization that lets TUN set the system DNS is missing, so traffic that doesn't use the proxy "
               "port may not be routed by domain");
    return {};
  }

  // ---- the snapshot ----

  void fill(const settings::Settings& s, const core::Status& cs, bool sysOurs, const std::string& proxyErr,
            TakeoverView& t) override {
    bool on = takeoverOn(s);
    // tunEntry builds the whole entry anew, so Asking can only be set after it.
    t.Tun = tunEntry(s.Tun, on, tun::Installed(tunBin_), fault(), cs.state);
    // Off on this system: the authorization goes through pkexec, whose polkit agent opens its
    // own dialog, and nothing calls the prompt.
    t.Tun.Asking = tunAsking_.load();
    if (t.Tun.Status == "on") {
      if (std::string down = tunDown(cs); !down.empty()) {
        t.Tun.Status = "error";
        t.Tun.Detail = down;
      } else {
        auto [missing, unset] = tunDNSState(cs);
        t.Tun.Detail = tunDNSDetail(missing, unset);
        // The firewall hint is the weakest message and appears only when DNS has nothing to
        // report.
        if (t.Tun.Detail.empty()) t.Tun.Detail = tunStackDetail(s.TunStack, tunFirewall_.load());
      }
    }
    bool guard = guarding(s);
    bool wanted = a_.services().proxy->wanted(s);
    // Held means one of three things: the system proxy is wanted and points at us, TUN is on and
    // not lost, or this is a container with TUN off, where traffic comes in through the ports.
    bool held = (wanted && sysOurs) || (on && s.Tun && !tunLost(s, cs)) || (mcp::inContainer() && !s.Tun);
    t.Guarding = guard;
    t.Held = held;
    bool locked = lockInForce(s);
    if (!locked) {
      t.Lock.reset();
      return;
    }
    bool fallback = lockFallback(s, cs);
    t.Lock = containerLock(lockEntry(true, guard, fallback, held, proxyErr), mcp::inContainer());
  }

  std::vector<std::pair<Issue, std::string>> issues(const settings::Settings& s, const core::Status& cs,
                                                    const TakeoverView& t) override {
    std::vector<std::pair<Issue, std::string>> out;
    if (auto i = lockIssue(t.Lock)) out.emplace_back(*i, i->Level == "error" ? "error" : "degraded");
    // The test on tunDown limits this issue to a device that didn't come up. A start fault or a
    // stopped core also gives the entry "error", but not this text.
    if (t.Tun.Wanted && t.Tun.Status == "error" && !tunDown(cs).empty()) {
      Issue i{"warn", i18n::Ts("TUN 没有生效", "TUN isn't working"), i18n::Ts("TUN 未生效", "TUN off"), t.Tun.Detail, "", ""};
      out.emplace_back(i, "degraded");
    }
    if (s.Tun && tunStale_.load()) {
      Issue i{"warn", i18n::Ts("TUN 内核需要更新", "The TUN core needs updating"), "",
              i18n::Ts("Zorel 升级后带了新内核，TUN 还在用旧的。授权一次就能换上，网络会中断几秒。",
                "This version of Zorel has a newer core and TUN still runs the old one. One authorization replaces it; "
                "the network drops for a few seconds."),
              "tun-update", i18n::Ts("更新", "Update")};
      out.emplace_back(i, "ok");
    }
    if (s.Tun && t.Tun.Status == "on") {
      auto [missing, unset] = tunDNSState(cs);
      std::string b = i18n::Ts("域名解析没有经过 Zorel，所以按域名的规则对不走代理端口的流量不生效（走代理端口的不受影响）。",
                        "Lookups don't go through Zorel, so rules by domain don't apply to traffic that doesn't use the "
                        "proxy port (what uses the port is not affected).");
      std::string f = i18n::Ts("这次安装缺少让 TUN 设置系统 DNS 的授权（Zorel 0.4.0 起需要）。授权一次就能补上，网络会中断几秒；没有窗口时运行 zorel tun on。",
                        "This installation lacks the authorization that lets TUN set the system DNS (needed since Zorel "
                        "0.4.0). One authorization adds it; the network drops for a few seconds. With no window, run "
                        "zorel tun on.");
      Issue i;
      i.Level = "warn";
      // The button appears only where the rule is missing, because that is what the installation
      // adds. Unset alone gets advice on turning TUN off and on. With neither, Text stays empty
      // and nothing is added.
      if (missing && unset) {
        i.Text = i18n::Ts("系统 DNS 没有指向 TUN", "System DNS isn't pointed at TUN");
        i.Detail = b + f;
        i.Action = "tun-update";
        i.Label = i18n::Ts("授权", "Authorize");
      } else if (missing) {
        i.Text = i18n::Ts("TUN 缺少设置系统 DNS 的授权", "TUN lacks the authorization to set the system DNS");
        i.Detail = std::string(i18n::Ts("系统 DNS 多半没有指向 TUN：", "System DNS is most likely not pointed at TUN: ")) + b + f;
        i.Action = "tun-update";
        i.Label = i18n::Ts("授权", "Authorize");
      } else if (unset) {
        i.Text = i18n::Ts("系统 DNS 没有指向 TUN", "System DNS isn't pointed at TUN");
        i.Detail = b + std::string(i18n::Ts("systemd-resolved 里 TUN 网卡没有 DNS 服务器：内核设置它的请求没有被系统接受。关掉再打开 TUN 会重试；系统弹出授权窗口时需要允许。",
                                     "systemd-resolved has no DNS servers for the TUN device: the system didn't accept "
                                     "the core's request to set them. Turning TUN off and on tries again; allow it if "
                                     "the system asks."));
      }
      if (!i.Text.empty()) out.emplace_back(i, "ok");
    }
    return out;
  }

  std::optional<Issue> dnsIssue(const settings::Settings& s, const core::Status& cs) override {
    // One detection's flag with that detection's servers, never one of each.
    auto [env, outside] = a_.services().dev->envAndDNSOutside();
    return dnsIssueOf(cs.state == core::kRunning, !core::Items(s.DNSHijack).empty(), tunWanted(s), outside,
                      env.DefaultDNS);
  }

  // ---- system DNS: nothing on this system reads or changes it ----

  void applySystemDNS(const settings::Settings&) override {}
  void quitSystemDNS(const Context&) override {}

  // ---- the operations ----

  Status afterTakeover() {
    // The configuration is applied before the proxy is set. A failure there doesn't end the
    // sequence: the proxy and the snapshot still follow the stored settings, and the first status
    // is returned at the end.
    Status st = a_.applyConfigKeep(true, false);
    settings::Settings s = a_.settings().Get();
    a_.services().proxy->apply(s, {});
    applySystemDNS(s);
    a_.refresh();
    return st;
  }

  Status store(const std::function<void(settings::Settings&)>& fn) {
    auto r = a_.settings().Update(fn);
    if (!r) return Fail(r.error());
    return Ok();
  }

  // Turning the system proxy on is refused before anything is stored where there is no
  // desktop proxy to point at us.
  Status proxyAllowed() { return a_.services().proxy->canSet(); }

  Status setTakeover(bool on) override {
    Busy b{a_.begin("takeover")};
    // With TUN chosen the takeover can come on without a desktop proxy, so the check is made only
    // when TUN is off. In that case the store below falls back to the system proxy if no way is
    // chosen.
    if (on && !a_.settings().Get().Tun)
      if (auto st = proxyAllowed(); !st) return st;
    if (auto st = store([&](settings::Settings& s) {
          s.Paused = !on;
          if (on && !s.SystemProxy && !s.Tun) s.SystemProxy = true;
        });
        !st)
      return st;
    return afterTakeover();
  }

  Status setSystemProxy(bool on) override {
    Busy b{a_.begin("entry:sys")};
    if (on)
      if (auto st = proxyAllowed(); !st) return st;
    if (auto st = store([&](settings::Settings& s) {
          s.SystemProxy = on;
          // Turning one way on from a pause brings back that way alone. If TUN was also set before
          // the pause it is cleared here, so it doesn't start unasked. setTun does the same the
          // other way round.
          if (on && s.Paused) {
            s.Tun = false;
            s.Paused = false;
          }
        });
        !st)
      return st;
    return afterTakeover();
  }

  // The TUN copy ready to run: the device can be made, and the copy installed (or given one
  // more try after a failed start).
  Status readyTun() {
    if (auto st = tun::DeviceReady(); !st) return st;
    if (tunNeedsInstall()) return installTun();
    retryTunCore();
    return Ok();
  }

  Status setTun(bool on) override {
    Busy b{a_.begin("entry:tun")};
    if (on) {
      // The copy is made ready before anything is stored, so a refused or cancelled authorization
      // leaves the settings as they were.
      if (auto st = readyTun(); !st) return st;
    }
    if (auto st = store([&](settings::Settings& s) {
          s.Tun = on;
          if (on && s.Paused) {
            s.Paused = false;
            s.SystemProxy = false;
          }
        });
        !st)
      return st;
    Status st = afterTakeover();
    if (on && st) awaitTunUp();
    return st;
  }

  Status setWay(const std::string& way) override {
    Busy b{a_.begin("entry:" + way)};
    bool tunWay = way == "tun";
    if (!tunWay)
      if (auto st = proxyAllowed(); !st) return st;
    settings::Settings before = a_.settings().Get();
    if (tunWay) {
      if (auto st = readyTun(); !st) return st;
      // With the exit lock on, the system proxy keeps holding until TUN is up, so that no
      // moment lets a locked group out directly.
      if (lockInForce(before) && before.SystemProxy && !before.Paused) {
        // At this step both ways are on. If TUN then fails to come up, the switch still goes on,
        // but awaitTunUp has recorded a known failure as down, so tunLost and lockFallback are
        // true and the proxy can stand in.
        if (auto st = store([](settings::Settings& s) { s.Tun = true; }); !st) return st;
        if (auto st = afterTakeover(); !st) return st;
        awaitTunUp();
      }
    }
    if (auto st = store([&](settings::Settings& s) {
          s.SystemProxy = !tunWay;
          s.Tun = tunWay;
        });
        !st)
      return st;
    Status st = afterTakeover();
    // Choosing a way doesn't end a pause. While paused only the choice is stored, and there is no
    // TUN to wait for.
    if (tunWay && st && !a_.settings().Get().Paused) awaitTunUp();
    return st;
  }

  // TUN first, as the only way (waiting for it to come up), then the system proxy beside it.
  Status setBoth(bool both) override {
    if (!both) return setWay("tun");
    if (auto st = proxyAllowed(); !st) return st;
    if (auto st = setWay("tun"); !st) return st;
    Busy b{a_.begin("entry:sys")};
    if (auto st = store([](settings::Settings& s) { s.SystemProxy = true; }); !st) return st;
    return afterTakeover();
  }

  // The result is dropped: closing old connections is an extra, and a core that doesn't answer
  // within 5 seconds mustn't make the change of mode fail.
  void closeAll() {
    (void)a_.coreCall(5s, [](const Context& ctx, mihomo::Client& c) { return c.CloseAllConnections(ctx); });
  }


  // Mode changes run one at a time, in the order they were asked for, so that the settings and
  // the core end on the newest mode. Each caller switches to its own mode and hears how that
  // went: one overtaken by a later change is not told the later one's outcome.
  Status setMode(const std::string& mode) override {
    if (!ValidMode(mode)) return Fail(std::string(i18n::Ts("未知模式: ", "Unknown mode: ")) + mode);
    Busy b{a_.begin("mode")};
    std::unique_lock lock(modeMu_);
    uint64_t mine = modeAsked_++;
    // Each caller draws a number and waits for it. With tickets 0, 1 and 2, ticket 0 goes at once
    // and ticket 2 runs when modeDone_ reaches 2. The lock is released during the switch, so
    // others can draw their tickets while the core is being called.
    modeTurn_.wait(lock, [&] { return modeDone_ == mine; });
    lock.unlock();
    Status st = switchMode(mode);
    lock.lock();
    // The count moves on after a failed switch as well; otherwise every later ticket would wait
    // for good. notify_all is needed because each waiter looks for a different number, and waking
    // just one could wake the wrong one.
    modeDone_++;
    modeTurn_.notify_all();
    return st;
  }

  Status switchMode(const std::string& mode) {
    std::string before = a_.settings().Get().Mode;
    if (auto st = store([&](settings::Settings& s) { s.Mode = mode; }); !st) return st;
    // With no client to talk to, the stored mode is the whole change.
    if (!a_.core().Client()) return Ok();
    // A mode the core did not take is not kept: the settings and the snapshot stay as before.
    auto rollBack = [&](const Error& e) -> Status {
      (void)store([&](settings::Settings& s) { s.Mode = before; });
      (void)a_.applyConfigKeep(true, false);
      a_.refresh();
      return Fail(e);
    };
    settings::Settings s = a_.settings().Get();
    // With a lock or the STUN block, the mode alone isn't enough and the whole configuration is
    // applied. All connections are closed afterwards, since those already open would keep the
    // route they were given under the old mode.
    if (lockInForce(s) || s.BlockSTUN) {
      if (auto st = a_.applyConfigKeep(false, false); !st) return rollBack(st.error());
      closeAll();
      a_.refresh();
      return Ok();
    }
    // Developer networks (or the built-in tailnet) with rules of their own: the whole
    // configuration again, and only the connections whose way the new mode changes are closed.
    if (config::Overlay ov = a_.services().dev->overlayFor(s); !ov.Empty()) {
      if (auto st = a_.applyConfigKeep(false, false); !st) return rollBack(st.error());
      (void)a_.coreCall(5s, [&](const Context& ctx, mihomo::Client& c) {
        closeRerouted(ctx, c, ov);
        return Ok();
      });
      a_.refresh();
      return Ok();
    }
    Status st = a_.coreCall(5s, [&](const Context& ctx, mihomo::Client& c) { return c.Patch(ctx, Json{{"mode", mode}}); });
    if (!st) return rollBack(st.error());
    // The global group is pointed before the connections are closed, so that programs which
    // reconnect at once already go out through the right group.
    if (mode == "global") app::pointGlobal(a_);
    closeAll();
    a_.refresh();
    return Ok();
  }

  Status setLan(bool on) override {
    Busy b{a_.begin("lan")};
    if (auto st = store([&](settings::Settings& s) { s.AllowLan = on; }); !st) return st;
    return a_.applyConfigKeep(false, false);
  }

  Status retake() override {
    Busy b{a_.begin("retake")};
    Status st = a_.services().proxy->retake(a_.settings().Get());
    a_.refresh();
    return st;
  }

  Status updateTun() override {
    Busy b{a_.begin("tun-update")};
    if (auto st = installTun(); !st) return st;
    return afterTakeover();
  }

  Status authorizeNetsetup() override {
    Busy b{a_.begin("authorize-net")};
    return Fail("netsetup: not on this system");
  }

  bool tunFailed() override {
    Snapshot sn = a_.summary();
    if (sn.Takeover.Tun.Status == "error") return true;
    // A TUN that is up but lacks the rule counts as failed too, though the entry says "on".
    if (sn.Takeover.Tun.Status == "on") return tunDNSState(a_.core().Status()).first;
    return false;
  }

 private:
  App& a_;
  std::string coreBin_, tunBin_;
  std::atomic<bool> tunStale_{false};
  std::atomic<bool> tunAsking_{false};  // an administrator prompt is open
  std::atomic<bool> tunFirewall_{false};  // the last firewall check: ufw or firewalld is on
  // Guards tunFault_, up_, dns_ and dnsBusy_. It is held only for short reads and writes, never
  // across a call to the core or an outside program; the flags read without it are atomics.
  std::mutex mu_;
  std::string tunFault_;
  UpRecord up_;
  DNSRecord dns_;
  bool dnsBusy_ = false;
  // Mode changes take a ticket (modeAsked_) and switch when every earlier one is done
  // (modeDone_); modeMu_ guards both.
  std::mutex modeMu_;
  std::condition_variable modeTurn_;
  uint64_t modeAsked_ = 0, modeDone_ = 0;
};

}  // namespace

// Global mode sends everything through the default group; a default group set to go direct
// keeps its groups for this. Without one the name goes out empty. What the core answers
// changes nothing: the next apply or mode change points it again.
void pointGlobal(App& a) {
  if (!a.core().Client()) return;
  auto rs = a.routes();
  std::string name;
  for (const auto& r : *rs)
    if (r.ID == "default") {
      name = routes::Group(r);
      break;
    }
  (void)a.coreCall(3s, [&](const Context& ctx, mihomo::Client& c) { return c.Select(ctx, "GLOBAL", name); });
}

std::shared_ptr<Takeover> makeTakeover(App& a) { return std::make_shared<TakeoverControl>(a); }

}  // namespace zorel::app

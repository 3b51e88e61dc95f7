// Gateway mode as the controller runs it: the switch, keeping forwarding and keep-awake in step
// with the settings after each apply, the LAN probe, automatic handing-out of addresses with
// its guards, the device records and per-device routes, the snapshot's view, and the agents'
// gateway tools.
#include "app/gateway.h"
#include "app/single_flight.h"
#include "routes/services.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "app/app.h"
#include "app/operations.h"
#include "app/route_tools.h"
#include "app/takeover.h"
#include "base/format.h"
#include "base/files.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "dhcp/probe.h"
#include "dhcp/server.h"
#include "gateway/advice.h"
#include "gateway/device_routes.h"
#include "gateway/devices.h"
#include "gateway/lan.h"
#include "gateway/status.h"
#include "gateway/system.h"
#include "i18n/i18n.h"
#include "mcp/args.h"
#include "mcp/gate.h"
#include "tun/tun.h"

namespace zorel::app {

using i18n::T;
using netif::IPv4;

namespace {

// Ends the operation that begin() opened when the scope is left, so the early returns of the
// switching methods need no call of their own.
struct Busy {
  std::function<void()> done;
  ~Busy() {
    if (done) done();
  }
};

std::string S(std::string_view v) { return std::string(v); }

Error Canceled() { return Error("context canceled", 0, Error::kKindCanceled); }

// The cause is recognised by words in the error's text, compared in lower case, so "Permission
// denied" matches the first case. An error that fits neither case is shown as it came.
std::string dhcpWhy(const Error& e) {
  std::string low = AsciiLower(e.message());
  if (low.find("permission denied") != std::string::npos || low.find("operation not permitted") != std::string::npos)
    return S(T("需要以 root 身份运行（比如把 zorel daemon 作为系统服务）", "it needs to run as root (zorel daemon as a system service, for one)"));
  if (low.find("address already in use") != std::string::npos)
    return S(T("这台电脑上另一个程序占着 DHCP 端口", "another program on this computer holds the DHCP port"));
  return e.message();
}

std::string joinAddrs(const std::vector<IPv4>& as) {
  std::vector<std::string> t;
  for (IPv4 a : as) t.push_back(netif::IPv4String(a));
  return Join(t, ", ");
}

std::string notOnLAN() { return S(T("这台电脑没有连上局域网", "This computer isn't on a LAN")); }
std::string leasedText() {
  return S(T("这台电脑的地址是 DHCP 分配的。请先在系统网络设置里给它一个固定（手动）地址：路由器的 DHCP 关掉后，租来的地址到期就没了，整个局域网会跟着断网",
             "This computer gets its address from DHCP. Give it a fixed (manual) address in the system's network "
             "settings first: with the router's DHCP off, a leased address is lost when the lease ends, and the "
             "whole LAN goes down with it"));
}
std::string noRouterText() {
  return S(T("不知道这个局域网的路由器（默认网关），无法分配地址：请先在这台电脑的网络设置里填上路由器地址",
             "This LAN's router (the default gateway) isn't known, so no addresses can be handed out: set the "
             "router's address in this computer's network settings first"));
}
std::string otherLANText() {
  return S(T("这不是开启时的那个局域网，Zorel 在这里不分配地址。要在这里用，先关掉再重新打开",
             "This isn't the LAN it was turned on for, so Zorel hands out no addresses here. To use it here, turn it "
             "off and on again"));
}

}  // namespace

// Works from its two arguments alone and takes no lock, so the caller gathers the facts first and
// can build the view for any combination of them.
Json gatewayView(const settings::Settings& s, const GatewayFacts& g) {
  // A paused takeover doesn't count: with Paused set this is false even when the system proxy or
  // TUN is switched on in the settings.
  bool takenOver = !s.Paused && (s.SystemProxy || s.Tun);
  Json v = Json::object();
  v["wanted"] = s.Gateway;
  gateway::StatusFacts f;
  f.wanted = s.Gateway;
  f.takenOver = takenOver;
  f.tunSetting = s.Tun;
  f.tunStatus = g.tunStatus;
  f.ready = g.ready;
  f.probed = g.probed;
  f.hasIP = !g.net.IP.empty();
  f.forwarding = g.forwarding;
  f.dns = g.dns;
  f.syncErr = g.syncErr;
  auto [status, detail] = gateway::gatewayStatus(f);
  v["status"] = status;
  if (!detail.empty()) v["detail"] = detail;
  v["ready"] = g.ready;
  gateway::PutNetwork(v, g.net);
  v["forwarding"] = g.forwarding;
  v["dns"] = g.dns;
  v["tun"] = g.tunStatus == "on";
  v["awake"] = g.awake;
  v["devices"] = g.devices;
  return v;
}

// ---- the slot ----

class GatewayControl : public Gateway, public std::enable_shared_from_this<GatewayControl> {
 public:
  explicit GatewayControl(App& a, std::shared_ptr<gateway::System> sys, AutoReach reach)
      : a_(a),
        sys_(std::move(sys)),
        gw_(sys_, JoinPath(a.dataDir(), "gateway-before.json")),
        devs_(JoinPath(a.dataDir(), "gateway-devices.json")),
        reach_(std::move(reach)) {
    // Just the hooks left empty get the real functions, so a caller can replace one and keep the
    // others.
    if (!reach_.probe) reach_.probe = dhcp::Probe;
    if (!reach_.listen) reach_.listen = [](dhcp::Server& srv) { return srv.Listen(); };
    if (!reach_.lanPrefix) reach_.lanPrefix = gateway::lanPrefix;
    if (!reach_.readNeighbours) reach_.readNeighbours = gateway::ReadNeighbours;
  }

  // Stops the address server alone. Forwarding is put back by quit or by a sync that finds the
  // gateway off.
  ~GatewayControl() override { stopDHCP(); }

  // ---- the rules ----

  bool on(const settings::Settings& s) override { return s.Gateway && a_.services().takeover->tunOn(s); }

  // Empty unless STUN blocking is on, the mode is "rule", the gateway is in effect and the LAN's
  // prefix is known. Otherwise it is that prefix as text.
  std::string stunLAN(const settings::Settings& s) override {
    if (!s.BlockSTUN || s.Mode != "rule" || !on(s)) return {};
    auto p = reach_.lanPrefix(sys_->GetNetwork());
    return p ? p->Prefix.String() : std::string();
  }

  // Read at every build: the address the core's DNS listener is given is the one the probes
  // compare with, so a move of the LAN address builds the configuration again.
  std::string lanAddr(const settings::Settings& s) override {
    std::string ip;
    if (on(s)) {
      ip = sys_->GetNetwork().IP;
      unsigned char raw[16];
      // A colon decides which family the text is parsed as. Text that isn't a valid address of
      // that family is treated as no address, so it doesn't reach the core's configuration.
      if (::inet_pton(ip.find(':') == std::string::npos ? AF_INET : AF_INET6, ip.c_str(), raw) != 1) ip.clear();
    }
    std::lock_guard lock(mu_);
    // Stored when empty too: probeGateway compares this value with the current address to tell
    // whether the configuration must be built again.
    gwAddr_ = ip;
    return ip;
  }

  // Pairs an address with a route ID. An entry whose address isn't known yet is left out, and a
  // bypassed device gets an empty route, even if its entry also names one.
  std::vector<std::pair<std::string, std::string>> deviceRoutes(const settings::Settings& s) override {
    std::vector<std::pair<std::string, std::string>> out;
    if (!on(s)) return out;
    for (const auto& e : s.GatewayDevices)
      if (!e.IP.empty()) out.emplace_back(e.IP, e.Bypass ? std::string() : e.Route);
    return out;
  }

  // ---- keeping the system in step ----

  void sync(const settings::Settings&) override { syncGateway(); }

  void syncGateway() {
    settings::Settings s = a_.settings().Get();
    // The decision rests on on(), not on the Gateway setting alone: with the setting kept but TUN
    // off, the system is put back.
    Status st = on(s) ? gw_.Enable() : gw_.Disable();
    {
      std::lock_guard lock(mu_);
      // A success clears the earlier error, so the view shows the outcome of the latest sync.
      gwErr_ = st ? std::nullopt : std::optional<Error>(st.error());
    }
    if (!st) Logf("gateway: %s", st.error().message());
    syncDHCP();
  }

  void quit(const Context&) override {
    // Address handing-out stops before forwarding does, so devices aren't newly pointed at a
    // gateway that is already gone.
    stopDHCP();
    if (auto st = gw_.Disable(); !st) Logf("gateway: %s", st.error().message());
  }

  // ---- switching ----

  Status setGateway(bool want) {
    Busy b{a_.begin("gateway")};
    // Preparation comes before the settings change, so a refused authorisation or an unusable TUN
    // device leaves the settings as they were.
    if (want)
      if (auto st = prepareGateway(); !st) return st;
    // One change of the settings: TUN comes on and takeover resumes with the gateway (the
    // system proxy gives way when takeover was paused); turning off ends automatic address
    // handing-out with it.
    if (auto r = a_.settings().Update([want](settings::Settings& s) {
          s.Gateway = want;
          if (want) {
            if (s.Paused) s.SystemProxy = false;
            s.Tun = true;
            s.Paused = false;
          } else {
            s.GatewayAuto = false;
            s.GatewayAutoLAN.clear();
          }
        });
        !r)
      return Fail(r.error());
    // A failure from here on leaves the settings changed: the mode's status says what is missing.
    Status applied = afterTakeover();
    // These steps run even when applying the configuration failed, so the emitted view reflects
    // the system as it now is. The apply error is returned afterwards and takes precedence over
    // gwErr_, which syncGateway has just set.
    syncGateway();
    probeGateway();
    a_.emit();
    if (!applied) return applied;
    std::lock_guard lock(mu_);
    if (gwErr_) return Fail(*gwErr_);
    return Ok();
  }

  // The core's configuration rebuilt and applied, the system proxy and system DNS set again
  // as the settings now say, and the state refreshed.
  Status afterTakeover() {
    // The status is held back until the end: the proxy, the system DNS and the refresh follow the
    // new settings even if the core's configuration could not be applied.
    Status st = a_.applyConfigKeep(true, false);
    settings::Settings s = a_.settings().Get();
    a_.services().proxy->apply(s, {});
    a_.services().takeover->applySystemDNS(s);
    a_.refresh();
    return st;
  }

  // The one-time preparation: the TUN device must be usable first; then one authorisation
  // puts in place what is missing: the gateway's rule, the TUN copy of the core (missing or out
  // of date), or both. TUN's own switch that follows then finds its copy current and does not
  // ask again.
  Status prepareGateway() {
    if (auto st = tun::DeviceReady(); !st) return st;
    Takeover& tk = *a_.services().takeover;
    bool install = tk.tunNeedsInstall();
    bool ready = sys_->Ready();
    if (!install && ready) return Ok();
    std::vector<gateway::Step> steps;
    if (install) {
      auto step = tk.tunInstallStep();
      if (!step) return Fail(step.error());
      steps.push_back(*step);
    }
    // With the gateway's rule already in place, the TUN step goes through takeover's own
    // authorisation. Otherwise Prepare takes the TUN step along with its own work, which keeps it
    // to one prompt.
    Status st = ready ? tk.tunAdmin(S(T("Zorel 需要授权以启用 TUN 模式", "Zorel needs authorization to turn on TUN mode")), steps)
                      : sys_->Prepare(S(T("Zorel 需要授权以开启网关模式（只需一次）",
                                          "Zorel needs authorization to turn on gateway mode (only once)")),
                                      steps);
    // The outcome is passed through noteTunInstall on failure as well, and what it returns
    // replaces the status. tunInstalled follows after a success alone.
    if (install) st = tk.noteTunInstall(std::move(st));
    if (!st) return st;
    if (install) tk.tunInstalled();
    return Ok();
  }

  // ---- probing ----

  struct Probe {
    // The zero value means no probe has been made: the view then reports the facts as not probed,
    // and probeSoon doesn't treat them as recent.
    SysTime at{};
    gateway::Network net;
    bool fwd = false;
    bool dns = false;
    int devices = 0;
  };

  // Facts are collected in a local Probe without holding mu_, because asking the system and the
  // DNS listener can take time, and are then stored in one step. With the gateway off the record
  // is reset, so old facts aren't shown when it comes on again.
  void probeGateway() {
    settings::Settings s = a_.settings().Get();
    if (!s.Gateway) {
      std::lock_guard lock(mu_);
      probe_ = Probe{};
      return;
    }
    Probe p;
    p.at = std::chrono::system_clock::now();
    p.net = sys_->GetNetwork();
    auto f = sys_->Forwarding();
    // Forwarding that can't be read is reported as off.
    p.fwd = f && *f;
    if (!p.net.IP.empty()) p.dns = sys_->AnswersDNS(p.net.IP + ":53");
    std::vector<std::string> sources;
    for (const auto& c : a_.services().monitor->conns())
      if (c.Status == "active") sources.push_back(c.Source);
    p.devices = gateway::Devices(sources, gateway::LocalAddrs());
    // Both calls take amu_ along the way and come before mu_ is locked below, so the two locks
    // aren't nested here.
    updateDevices();
    tendAuto();
    bool moved = false;
    {
      std::lock_guard lock(mu_);
      probe_ = p;
      // The configuration in force was built for gwAddr_. Empty, it was built for no address
      // (none was known, or none was built yet), and a build would not change that: applying
      // again at every probe would only rebuild the same configuration every few seconds.
      moved = on(s) && !p.net.IP.empty() && !gwAddr_.empty() && gwAddr_ != p.net.IP;
    }
    // Applied after mu_ is released: the build calls lanAddr, which locks mu_ itself, so holding
    // it here would deadlock.
    if (moved) {
      if (auto st = a_.applyConfigKeep(true, false); !st)
        Logf("gateway: following the LAN address: %s", st.error().message());
    }
  }

  // Cheap to call often. Nothing is started while the gateway is off, while a probe is under way,
  // or when the last one is less than 4 seconds old.
  void probeSoon() override {
    settings::Settings s = a_.settings().Get();
    {
      std::lock_guard lock(mu_);
      if (!s.Gateway || probing_) return;
      if (probe_.at != SysTime{} && std::chrono::system_clock::now() - probe_.at < 4s) return;
      // Set under the same lock as the test above, so two callers can't both start a probe.
      probing_ = true;
    }
    auto self = shared_from_this();
    a_.go([self] {
      self->probeGateway();
      {
        std::lock_guard lock(self->mu_);
        self->probing_ = false;
      }
      // Emitted once the flag is down and mu_ is free, since building a snapshot comes back to
      // view, which locks mu_.
      self->a_.emit();
    });
  }

  // ---- the view ----

  Json view(const settings::Settings& s, const std::string& tunStatus) override {
    // The shared state is copied out first. Ready, Awake and autoView then run without mu_.
    Probe p;
    std::optional<Error> err;
    {
      std::lock_guard lock(mu_);
      p = probe_;
      err = gwErr_;
    }
    Json v = gatewayView(s, GatewayFacts{.tunStatus = tunStatus,
                                          .ready = sys_->Ready(),
                                          .awake = gw_.Awake(),
                                          .syncErr = err,
                                          .probed = p.at != SysTime{},
                                          .net = p.net,
                                          .forwarding = p.fwd,
                                          .dns = p.dns,
                                          .devices = p.devices});
    // Handing-out depends on the status just worked out: anything but "on", a gateway still being
    // checked included, is passed on as not on.
    v["auto"] = autoView(s, v["status"] == "on");
    return v;
  }

  Json devices(const settings::Settings& s) override {
    Json a = Json::array();
    if (!s.Gateway) return a;
    for (const auto& d : deviceViews(s, true)) a.push_back(gateway::ToJson(d));
    return a;
  }

  // withConns false leaves the monitor's connections out, which is enough for a look-up by address
  // or name. The views then carry no connection figures.
  std::vector<gateway::DeviceView> deviceViews(const settings::Settings& s, bool withConns) {
    std::vector<gateway::ConnFact> conns;
    if (withConns)
      for (const auto& c : a_.services().monitor->conns()) conns.push_back({c.Source, c.Status == "active", c.Down, c.Up});
    auto list = a_.routes();
    // The list is captured by value, so the titles come from one state of the routes even if they
    // are replaced meanwhile. An unknown ID gives an empty title, and a route without a title
    // gives its ID.
    auto title = [list](const std::string& id) {
      for (const auto& r : *list)
        if (r.ID == id) {
        // as the window shows it, in the user's language
        std::string t = routes::Title(r);
        return t.empty() ? r.ID : t;
      }
      return std::string();
    };
    return gateway::withRoutes(devs_.view(conns), s, title);
  }

  // ---- automatic handing-out ----

  struct Check {
    // The LAN that was examined goes with the answer, so that the caller can tell whether the
    // machine has moved since. With err set, an empty list of others doesn't mean that the LAN has
    // no other server.
    std::string key, lan;
    std::vector<IPv4> others;
    std::optional<Error> err;
  };

  Json autoView(const settings::Settings& s, bool gatewayOn) {
    std::lock_guard lock(amu_);
    Json v = Json::object();
    v["supported"] = reach_.supported;
    // Both settings are needed, so a leftover automatic setting has no effect while the gateway is
    // off.
    bool wanted = s.GatewayAuto && s.Gateway;
    v["wanted"] = wanted;
    std::string status, detail;
    std::string pool;
    int leases = 0;
    if (srv_) {
      auto [f, l] = srv_->Pool();
      pool = netif::IPv4String(f) + " – " + netif::IPv4String(l);
      // Leases that have run out stay in the server's list, so the count takes those active at
      // this moment.
      SysTime now = std::chrono::system_clock::now();
      for (const auto& x : srv_->Leases())
        if (x.Active(now)) leases++;
    }
    // The first case that fits decides: a running server with rivals is an error before it is
    // "on", and a paused gateway hides an older failure. With no server, no check under way and no
    // recorded reason, the status is an error without a detail.
    if (wanted) {
      if (srv_ && !others_.empty()) {
        status = "error";
        detail = Sprintf(T("%s 也在分配地址，设备会在两者之间来回切换", "%s hands out addresses too, so devices go back and forth between the two"),
                         joinAddrs(others_));
      } else if (srv_) {
        status = "on";
      } else if (!gatewayOn) {
        status = "error";
        detail = S(T("网关暂停了，地址分配也随之暂停", "The gateway is paused, and so is handing out addresses"));
      } else if (!starting_ || err_) {
        status = "error";
        detail = err_ ? err_->message() : "";
      } else {
        status = "starting";
        detail = S(T("正在确认局域网里没有别的 DHCP 服务器…", "Making sure no other DHCP server is on the LAN…"));
      }
    }
    v["status"] = status;
    if (!detail.empty()) v["detail"] = detail;
    Json servers = Json::array();
    // These come from the last check that succeeded. After a failed one they stay as they were,
    // and checkError tells of the failure beside them.
    for (IPv4 a : others_) servers.push_back(netif::IPv4String(a));
    v["servers"] = servers;
    if (checked_ != SysTime{}) v["checked"] = FormatRFC3339Nano(checked_);
    if (checking_) v["checking"] = true;
    if (check_.err) v["checkError"] = check_.err->message();
    if (!pool.empty()) v["pool"] = pool;
    v["leases"] = leases;
    return v;
  }

  // Returns the neighbour table, at most 10 seconds old. neighRead_ is held for the whole read, so
  // callers that arrive together wait for one read and then find its result in the cache. neighMu_
  // covers the cache alone, so addressInUse isn't held up by a slow read.
  gateway::Neighbours neighbours() {
    std::lock_guard read(neighRead_);
    {
      std::lock_guard lock(neighMu_);
      if (neighAt_ != SteadyTime{} && std::chrono::steady_clock::now() - neighAt_ < 10s) return neigh_;
    }
    // A failed read counts as an empty table, which is cached for 10 seconds like any other.
    auto n = reach_.readNeighbours().value_or(gateway::Neighbours{});
    std::lock_guard lock(neighMu_);
    neigh_ = n;
    neighAt_ = std::chrono::steady_clock::now();
    return n;
  }

  // Looks at the cached table without reading a new one; the server's Refresh hook is what renews
  // it. An address held by the asking device's own hardware address isn't in use, so a device can
  // get its present address again.
  bool addressInUse(IPv4 a, const std::string& mac) {
    std::lock_guard lock(neighMu_);
    auto it = neigh_.find(netif::IPv4String(a));
    return it != neigh_.end() && it->second != mac;
  }

  // The pointer is copied under the lock and used after it: the copy keeps the server alive even
  // if it is stopped meanwhile, and amu_ isn't held during the call.
  std::vector<dhcp::Lease> leases() {
    std::shared_ptr<dhcp::Server> srv;
    {
      std::lock_guard lock(amu_);
      srv = srv_;
    }
    return srv ? srv->Leases() : std::vector<dhcp::Lease>{};
  }

  // Asks the LAN for DHCP servers and records the outcome for the view and for syncDHCP. One check
  // runs at a time, and whoever comes second waits for it and shares its result.
  Check probeDHCP() {
    bool ran = false;
    int starts = 0;
    {
      std::unique_lock lock(amu_);
      if (checking_) {
        // The lock is dropped during each pause, since the running check needs it to finish. 100
        // pauses of 100 ms make 10 seconds, after which the caller gets an error and the running
        // check is left alone.
        for (int i = 0; i < 100; i++) {
          lock.unlock();
          std::this_thread::sleep_for(100ms);
          lock.lock();
          if (!checking_) return check_;
        }
        Check c;
        c.err = Error(S(T("检测还没有结束", "The check hasn't finished yet")));
        return c;
      }
      checking_ = true;
      // Remembers whether the own server ran when the check began, and how many starts there had
      // been. Below, both show whether it was started during the check.
      ran = srv_ != nullptr;
      starts = starts_;
    }
    a_.emit();
    Check c;
    gateway::Network n = sys_->GetNetwork();
    auto p = reach_.lanPrefix(n);
    if (p) {
      c.key = gateway::lanKey(n, p->Prefix);
      c.lan = gateway::lanID(p->Prefix, n, neighbours());
    }
    if (!reach_.supported) {
      c.err = Error(S(T("这个系统上还不能分配地址", "Handing out addresses isn't available on this system yet")));
    } else if (!p) {
      c.err = Error(notOnLAN());
    } else {
      // The context lasts 2 seconds longer than the probe's own limit, so the probe normally ends
      // by its limit and not by cancellation.
      auto ctx = Context::WithTimeout(a_.lifetime(), probeLimit + 2s);
      auto r = reach_.probe(ctx, n.Iface, ran ? p->Self : 0, probeLimit);
      c.others = r.servers;
      if (r.err) c.err = Error(Sprintf(T("无法检测局域网里的 DHCP：%s", "Couldn't check the LAN for DHCP: %s"), dhcpWhy(*r.err)));
    }
    {
      std::lock_guard lock(amu_);
      // A server of our own that came up during the check may have answered it, and the probe
      // wasn't told of it. With ran false and starts going from 3 to 4, for example, the own
      // address is struck out, or Zorel would take itself for a rival.
      if ((!ran && srv_) || starts_ != starts)
        if (p) std::erase(c.others, p->Self);
      checked_ = std::chrono::system_clock::now();
      checking_ = false;
      check_ = c;
      // A failed check says nothing about rivals, so the last known list stays in force.
      if (!c.err) others_ = c.others;
    }
    a_.emit();
    return c;
  }

  // Devices that take an address here are sent to this machine as router and DNS, so both must
  // work first. Unlike in the probe, forwarding that can't be read is an error of its own here.
  Status gatewayServes(const gateway::Network& n) {
    auto f = sys_->Forwarding();
    if (!f) return Fail(f.error());
    if (!*f)
      return Fail(T("IP 转发是关闭的，网关没有生效：先让网关运行起来，再分配地址",
                    "IP forwarding is off, so the gateway isn't in effect: get the gateway running before handing out addresses"));
    if (n.IP.empty()) return Fail(notOnLAN());
    // An IPv6 address needs brackets, or its colons would run into the port's.
    std::string host = n.IP.find(':') != std::string::npos ? "[" + n.IP + "]" : n.IP;
    if (!sys_->AnswersDNS(host + ":53"))
      return Fail(T("53 端口上还没有 DNS 应答，网关没有生效：先让它运行起来，再分配地址",
                    "Nothing answers DNS on port 53 yet, so the gateway isn't in effect: get it running before handing out addresses"));
    return Ok();
  }

  Status setGatewayAuto(bool v) {
    Busy b{a_.begin("gateway:auto")};
    uint64_t epoch;
    {
      std::lock_guard lock(amu_);
      // Each switch takes a new number. When a later step finds another one, a newer switch, a
      // stop or the gateway going off has overtaken it, and it must not take effect. An earlier
      // clearance is dropped as well.
      epoch = ++epoch_;
      enabling_ = v;
      clear_.clear();
      clearLAN_.clear();
    }
    // Lowers enabling_ on each way out, unless a newer switch owns it: a call that took 4 leaves
    // the flag alone once the epoch is 5. It is declared before the function's last lock, so that
    // lock is released first and the destructor can take amu_ again.
    struct Reset {
      GatewayControl* g;
      uint64_t e;
      ~Reset() {
        std::lock_guard lock(g->amu_);
        if (g->epoch_ == e) g->enabling_ = false;
      }
    } reset{this, epoch};
    std::string identity;
    Check check;
    if (v) {
      if (!on(a_.settings().Get())) return Fail(T("请先打开网关模式", "Turn gateway mode on first"));
      // What can be refused at once is refused before the check, which takes seconds. Without an
      // address these tests are passed over, and gatewayServes gives the reason.
      gateway::Network n = sys_->GetNetwork();
      if (!n.IP.empty()) {
        if (n.DHCP) return Fail(leasedText());
        if (n.Router.empty()) return Fail(noRouterText());
      }
      if (auto st = gatewayServes(n); !st) return st;
      check = probeDHCP();
      if (check.err) return Fail(*check.err);
      if (!check.others.empty())
        return Fail(Sprintf(T("%s 仍在分配地址：先关掉它的 DHCP 服务，再检测一次", "%s still hands out addresses: turn its DHCP service off, then check again"),
                            joinAddrs(check.others)));
      // The network may have changed during the check, so it is read and judged again. The
      // clearance counts only for the LAN that was actually examined.
      n = sys_->GetNetwork();
      auto p = reach_.lanPrefix(n);
      if (!p) return Fail(notOnLAN());
      if (n.DHCP) return Fail(leasedText());
      if (n.Router.empty()) return Fail(noRouterText());
      std::string key = gateway::lanKey(n, p->Prefix);
      identity = gateway::lanID(p->Prefix, n, neighbours());
      if (key != check.key || !gateway::sameLAN(identity, check.lan)) return Fail(otherLANText());
    }
    {
      std::lock_guard lock(amu_);
      // The epoch is compared and the setting stored under one hold of amu_, so no other switch
      // can come in between. Enabling is also refused once the application is quitting, as nothing
      // would be left to serve.
      if (epoch_ != epoch || (v && a_.isQuitting())) return Fail(Canceled());
      bool stale = false;
      auto r = a_.settings().Update([&](settings::Settings& s) {
        // The gateway may have been turned off since the first test, so it is judged again inside
        // the update. The settings are then left untouched, and since Update itself succeeds, the
        // flag carries the refusal out.
        if (v && !on(s)) {
          stale = true;
          return;
        }
        s.GatewayAuto = v;
        s.GatewayAutoLAN = v ? identity : std::string();
      });
      if (!r) return Fail(r.error());
      if (stale) return Fail(Canceled());
      if (v) {
        // The finished check is handed to syncDHCP as a clearance, so the server starts at once
        // and no second check is made.
        clear_ = check.key;
        clearLAN_ = check.lan;
        clearAt_ = std::chrono::steady_clock::now();
      }
    }
    // syncDHCP locks amu_ itself, so it comes after the scope above. If the server could not
    // start, it leaves the reason in err_, which is returned although the setting stays stored.
    syncDHCP();
    a_.emit();
    std::lock_guard lock(amu_);
    if (err_) return Fail(*err_);
    return Ok();
  }

  // Stops the server (under amu_).
  void stopLocked() {
    // Cancelling ends Serve. The serving task has its own reference, so dropping srv_ doesn't
    // destroy a server in use, and because srv_ no longer matches, that task leaves the state here
    // alone. Setting err_ is up to the caller.
    if (cancel_) cancel_();
    srv_.reset();
    cancel_ = nullptr;
    key_.clear();
    lan_.clear();
  }

  // Brings the server in line with the settings and the LAN: it stops one that no longer fits,
  // starts one when a fresh clearance exists, and otherwise sets off the check that can give one.
  // It can be called at any time without amu_ held.
  void syncDHCP() {
    settings::Settings s;
    gateway::Network n;
    std::optional<gateway::LanPrefix> p;
    std::string key, identity;
    std::unique_lock lock(amu_, std::defer_lock);
    bool onNow = false, wanted = false;
    // The network and the neighbours are read before the lock, because that can be slow and amu_
    // also guards the view. The settings are then read again under it, as they may have changed.
    // At most three rounds are made.
    for (int round = 0;; round++) {
      s = a_.settings().Get();
      n = {};
      p.reset();
      key.clear();
      identity.clear();
      bool read = s.GatewayAuto && on(s) && !a_.isQuitting();
      if (read) {
        n = sys_->GetNetwork();
        p = reach_.lanPrefix(n);
        if (p) {
          key = gateway::lanKey(n, p->Prefix);
          identity = gateway::lanID(p->Prefix, n, neighbours());
        }
      }
      if (reach_.beforeLock) reach_.beforeLock();
      lock.lock();
      s = a_.settings().Get();
      onNow = on(s) && !a_.isQuitting();
      wanted = onNow && s.GatewayAuto;
      // Handing-out turned on since the first read, which therefore read no LAN: judged on
      // that, the server just started for it would be stopped as off the LAN. Read it again.
      if (!wanted || read || round == 2) break;
      lock.unlock();
    }
    bool startCheck = false;
    {
      if (srv_) {
        // A rival found by the last check stops the server whatever the settings say. The setting
        // itself stays on, so a later check that finds the LAN clear can start it again.
        if (!others_.empty()) {
          stopLocked();
          clear_.clear();
          clearLAN_.clear();
          err_ = Error(Sprintf(T("%s 也在分配地址，设备会在两者之间来回切换：Zorel 已停止分配",
                                 "%s hands out addresses too, so devices would go between the two: Zorel stopped handing them out"),
                               joinAddrs(others_)));
          return;
        }
        // The server goes on only on the LAN it was started for, which must also be the LAN stored
        // when the user turned it on. An address that has become a leased one, or a router no
        // longer known, ends it too.
        bool keep = wanted && key == key_ && !n.DHCP && !n.Router.empty() && gateway::sameLAN(identity, lan_) &&
                    gateway::sameLAN(identity, s.GatewayAutoLAN);
        if (!keep) {
          stopLocked();
          clear_.clear();
          clearLAN_.clear();
        }
      }
      // The tests below run from the most basic lack to the most specific, so err_ names the first
      // thing that is missing.
      if (wanted) {
        if (srv_) return;
        if (key.empty()) {
          err_ = Error(notOnLAN());
          return;
        }
        if (n.Router.empty()) {
          err_ = Error(noRouterText());
          return;
        }
        if (!gateway::sameLAN(identity, s.GatewayAutoLAN)) {
          err_ = Error(otherLANText());
          return;
        }
        if (n.DHCP) {
          err_ = Error(leasedText());
          return;
        }
        // A clearance holds for one LAN and for 30 seconds. One that is 31 seconds old is ignored
        // and a new check is made, since another server may have appeared.
        bool open = clear_ == key && gateway::sameLAN(clearLAN_, identity) &&
                    std::chrono::steady_clock::now() - clearAt_ <= 30s;
        if (!open) {
          // Syncs come with each probe of the gateway, so a failed check isn't repeated until more
          // than 30 seconds after the last attempt began. starting_ keeps a second one from being
          // set off meanwhile.
          if (!starting_ && (tried_ == SteadyTime{} || std::chrono::steady_clock::now() - tried_ > 30s)) {
            starting_ = true;
            tried_ = std::chrono::steady_clock::now();
            startCheck = true;
          }
        } else {
          // A clearance is used up by one start: if the server stops later, it takes a new check
          // to start it again.
          clear_.clear();
          startLocked(s, n, *p, key, identity);
        }
      } else {
        // The gateway going off voids an enabling or a check under way. With just the automatic
        // setting off the epoch must stay: an enabling stores its setting at the end, and a sync
        // in the middle of it would otherwise cancel it.
        if (!onNow) {
          epoch_++;
          enabling_ = false;
        }
        clear_.clear();
        clearLAN_.clear();
        err_.reset();
      }
    }
    lock.unlock();
    // Set off after the lock is released, as clearToServe takes amu_ itself.
    if (startCheck) {
      auto self = shared_from_this();
      a_.go([self, key] { self->clearToServe(key); });
    }
  }

  // Called with amu_ held and a clearance for this LAN. On failure it leaves srv_ empty and the
  // reason in err_.
  void startLocked(const settings::Settings& s, const gateway::Network& n, const gateway::LanPrefix& p,
                   const std::string& key, const std::string& identity) {
    dhcp::Config c;
    c.Iface = n.Iface;
    c.Self = p.Self;
    c.Prefix = p.Prefix;
    std::string mac = gateway::ifaceMAC(n.Iface);
    // Each step covers two hex digits and a separator: "0a:1b" gives the bytes 10 and 27. It stops
    // after six bytes, and an empty address gives none.
    for (size_t i = 0; i + 1 < mac.size() && c.Own.size() < 6; i += 3)
      c.Own.push_back(uint8_t(std::stoi(mac.substr(i, 2), nullptr, 16)));
    // A router that isn't given as an IPv4 address leaves both fields at their defaults.
    if (auto r = netif::ParseIPv4(n.Router)) {
      c.Router = *r;
      c.Avoid = {*r};
    }
    c.Path = JoinPath(a_.dataDir(), "gateway-leases.json");
    // The hooks hold the control weakly: it owns the server and the server owns the hooks, so a
    // strong reference would form a cycle that keeps both alive.
    std::weak_ptr<GatewayControl> weak = shared_from_this();
    c.InUse = [weak](IPv4 a, const std::string& m) {
      auto g = weak.lock();
      return g && g->addressInUse(a, m);
    };
    c.Refresh = [weak] {
      if (auto g = weak.lock()) g->neighbours();
    };
    c.OnChange = [weak] {
      if (auto g = weak.lock()) {
        // updateDevices locks amu_ through leases(), so the hook has to run where that lock isn't
        // held.
        g->updateDevices();
        g->a_.emit();
      }
    };
    auto made = dhcp::Server::New(c);
    // A failure to create the server and a failure to listen share one report below. The 0 is a
    // placeholder that listen's result replaces.
    Result<int> fd = made ? Result<int>(0) : Result<int>(std::unexpected(made.error()));
    std::shared_ptr<dhcp::Server> srv;
    if (made) {
      srv = std::shared_ptr<dhcp::Server>(std::move(*made));
      // Reservations go in before the server listens, so the first request already meets them.
      srv->Reserve(gateway::reservations(s));
      fd = reach_.listen(*srv);
    }
    if (!fd) {
      err_ = Error(Sprintf(T("无法开始分配地址：%s", "Couldn't start handing out addresses: %s"), dhcpWhy(fd.error())));
      Logf("gateway: %s", err_->message());
      return;
    }
    // Derived from the application's lifetime, so the server ends with it as well as through
    // cancel_.
    Context ctx = Context::WithCancel(a_.lifetime());
    srv_ = srv;
    cancel_ = [ctx] { ctx.Cancel(); };
    key_ = key;
    lan_ = identity;
    err_.reset();
    // Lets a check that is under way notice that the own server was started meanwhile.
    starts_++;
    auto [f, l] = srv->Pool();
    Logf("gateway: handing out addresses on %s (%s), new devices from %s to %s", n.Iface, p.Prefix.String(),
         netif::IPv4String(f), netif::IPv4String(l));
    auto self = shared_from_this();
    int sock = *fd;
    a_.go([self, srv, ctx, sock] {
      Status st = srv->Serve(ctx, sock);
      // An Ok means the server was asked to stop, and whoever asked has already tidied the state.
      if (st) return;
      Logf("gateway: handing out addresses stopped: %s", st.error().message());
      {
        std::lock_guard lock(self->amu_);
        // By now the server may have been stopped or replaced, and the state of its successor must
        // not be wiped.
        if (self->srv_ == srv) {
          self->srv_.reset();
          self->cancel_ = nullptr;
          self->key_.clear();
          self->lan_.clear();
          self->err_ = Error(Sprintf(T("分配地址意外停止了：%s", "Handing out addresses stopped unexpectedly: %s"), st.error().message()));
        }
      }
      self->a_.emit();
    });
  }

  // Checks the LAN on behalf of syncDHCP and, when it is clear, calls it again to start the
  // server.
  void clearToServe(const std::string& key) {
    uint64_t epoch;
    {
      std::lock_guard lock(amu_);
      epoch = epoch_;
    }
    Check c = probeDHCP();
    bool go = false;
    {
      std::lock_guard lock(amu_);
      // Lowered whatever the outcome, or no further check would be set off.
      starting_ = false;
      // After a switch or a stop during the check its result no longer counts: err_ and the
      // clearance stay as the newer step left them, and go stays false.
      if (epoch_ == epoch) {
        clear_.clear();
        clearLAN_.clear();
        settings::Settings s = a_.settings().Get();
        if (c.err) err_ = c.err;
        else if (c.key != key || !gateway::sameLAN(c.lan, s.GatewayAutoLAN)) err_ = Error(otherLANText());
        else if (!c.others.empty())
          err_ = Error(Sprintf(T("%s 在分配地址，所以 Zorel 没有开始分配。等它的 DHCP 关掉后会自动开始",
                                 "%s hands out addresses, so Zorel didn't start to. It goes on by itself once that DHCP is off"),
                               joinAddrs(c.others)));
        else {
          clear_ = c.key;
          clearLAN_ = c.lan;
          clearAt_ = std::chrono::steady_clock::now();
        }
        // True when the clearance is for the LAN this check was asked for. In the error cases
        // clear_ is empty and doesn't match.
        go = clear_ == key;
      }
    }
    if (go) syncDHCP();
    a_.emit();
  }

  // The new epoch voids an enabling or a check under way, so neither starts the server after this.
  // The settings aren't touched, so handing-out comes back at the next start.
  void stopDHCP() {
    std::lock_guard lock(amu_);
    epoch_++;
    enabling_ = false;
    clear_.clear();
    clearLAN_.clear();
    if (srv_) stopLocked();
  }

  void tendAuto() {
    settings::Settings s = a_.settings().Get();
    if (!on(s)) return;
    auto self = shared_from_this();
    {
      std::lock_guard lock(amu_);
      // One check is made per run even with handing-out off, so the view can name the LAN's DHCP
      // servers before the user turns it on.
      if (reach_.supported && checked_ == SysTime{} && !checking_ && !firstCheck_) {
        firstCheck_ = true;
        a_.go([self] { self->probeDHCP(); });
      }
    }
    if (!s.GatewayAuto) return;
    syncDHCP();
    std::lock_guard lock(amu_);
    // While serving, the LAN is checked again once the last check is over 300 seconds old. The
    // sync after it stops the server if another one has answered.
    if (srv_ && !checking_ && std::chrono::system_clock::now() - checked_ > 300s) {
      a_.go([self] {
        self->probeDHCP();
        self->syncDHCP();
        self->a_.emit();
      });
    }
  }

  // ---- devices ----

  void updateDevices() {
    settings::Settings s = a_.settings().Get();
    if (!s.Gateway) return;
    // This machine's own connections pass through the core as well, so its addresses are
    // collected, in the same form as the sources, to keep it out of the device records.
    std::set<std::string> own;
    for (const auto& o : gateway::LocalAddrs())
      if (auto a = gateway::SourceAddr(o)) own.insert(*a);
    std::vector<std::string> sources;
    for (const auto& c : a_.services().monitor->conns()) {
      if (c.Status != "active") continue;
      // IPv6 devices are devices too; each address in one form so it is one record.
      auto src = gateway::SourceAddr(c.Source);
      if (!src || own.count(*src)) continue;
      sources.push_back(*src);
    }
    SysTime now = std::chrono::system_clock::now();
    // The same leases and neighbours feed both the records and the routes that follow devices, so
    // the two agree on where a device is.
    auto ls = leases();
    auto neigh = neighbours();
    devs_.update(now, sources, neigh, ls);
    followDevices(now, ls, neigh);
  }

  // The pointer is taken under amu_ and used after it, as in leases(). Without a running server
  // there is nothing to do, since startLocked sets the reservations itself.
  void syncReservations() {
    std::shared_ptr<dhcp::Server> srv;
    {
      std::lock_guard lock(amu_);
      srv = srv_;
    }
    if (srv) srv->Reserve(gateway::reservations(a_.settings().Get()));
  }

  void followDevices(SysTime now, const std::vector<dhcp::Lease>& ls, const gateway::Neighbours& neigh) {
    settings::Settings s = a_.settings().Get();
    if (s.GatewayDevices.empty()) return;
    auto where = gateway::whereDevices(now, ls, neigh);
    // A trial on a copy, to see whether any device has moved. The settings are changed in the task
    // below.
    auto [moved, lines] = gateway::followed(s.GatewayDevices, where);
    SingleFlight::Token token;
    // The token is asked for when something has moved, and comes back empty while an earlier
    // update still runs. The task's copy holds it until the task is over.
    if (moved != s.GatewayDevices && (token = following_.Take())) {
      auto self = shared_from_this();
      a_.go([self, where, token] {
        std::vector<std::string> noted;
        Status st = self->a_.updateSettingsWith([&](settings::Settings& s) -> Status {
          // Worked out again on the settings as they are inside the update, so a change the user
          // made since the trial isn't overwritten.
          auto [out, l] = gateway::followed(s.GatewayDevices, where);
          s.GatewayDevices = out;
          noted = l;
          return Ok();
        });
        if (!st) Logf("gateway: a device's route didn't follow it: %s", st.error().message());
        else if (!noted.empty()) Logf("gateway: devices' routes follow them: %s", Join(noted, ", "));
        self->syncReservations();
        self->a_.emit();
      });
      return;
    }
    syncReservations();
  }

  // Finds a device by address, hardware address or name. An address on the LAN without a record is
  // accepted too, so a device can get its route before it first connects.
  Result<settings::GatewayDevice> findDevice(const std::string& query) {
    std::string q(TrimAsciiSpace(query));
    settings::Settings s = a_.settings().Get();
    auto views = deviceViews(s, false);
    std::string canon = settings::CanonMAC(q);
    const gateway::DeviceView* found = nullptr;
    std::vector<const gateway::DeviceView*> named;
    for (const auto& v : views) {
      // An address or hardware address settles the search at once, even when names have matched
      // before it. Names are collected instead, because several devices can share one.
      if ((!q.empty() && v.IP == q) || (!canon.empty() && v.MAC == canon)) {
        found = &v;
        break;
      }
      // A name in any script matches without regard to letter case, as the command line's look-up does.
      if (!v.Name.empty() && EqualFold(v.Name, q)) named.push_back(&v);
    }
    if (!found && named.size() == 1) found = named[0];
    if (!found && named.size() > 1)
      return Fail(Sprintf(T("有多台设备叫 %s，请用地址", "Several devices are called %s; use the address"), q));
    settings::GatewayDevice d;
    if (!found) {
      auto ip = netif::ParseIPv4(q);
      if (!ip) return Fail(Sprintf(T("没有这台设备: %s（用 zorel gateway devices 看看有哪些）", "No such device: %s (zorel gateway devices lists them)"), q));
      gateway::Network n = sys_->GetNetwork();
      if (auto p = reach_.lanPrefix(n)) {
        // Refuses addresses that can't belong to another device: those outside the prefix, the
        // network and broadcast addresses (host parts 0 and 255 in a /24), this machine and the
        // router. With the prefix unknown the address is taken unchecked.
        if (!p->Prefix.Contains(*ip) || *ip == p->Prefix.Addr || *ip == p->Self || q == n.Router || *ip == p->Prefix.Broadcast())
          return Fail(Sprintf(T("%s 不是这个局域网里的设备地址（%s）", "%s isn't a device's address on this LAN (%s)"), q, p->Prefix.String()));
      }
      d.IP = netif::IPv4String(*ip);
      d.MAC = gateway::ownMAC(d.IP, neighbours());
      return d;
    }
    d.IP = found->IP;
    d.MAC = found->MAC;
    d.Name = found->Name;
    // A device that got its address from Zorel is known by its hardware address already. For
    // others, one that the neighbour table shows at two or more addresses doesn't single out a
    // device, so ownMAC decides what is stored.
    if (found->Via != "auto" && !d.IP.empty()) {
      auto neigh = neighbours();
      int at = 0;
      for (const auto& [a, m] : neigh)
        if (!d.MAC.empty() && m == d.MAC) at++;
      if (d.MAC.empty() || at >= 2) d.MAC = gateway::ownMAC(d.IP, neigh);
    }
    return d;
  }

  // Works out the change without making it, so errors come up before anyone is asked to agree. A
  // plan without newEntry takes the device's own route away.
  Result<gateway::deviceChange> planDevice(const std::string& query, const std::string& routeText) {
    auto d = findDevice(query);
    if (!d) return Fail(d.error());
    gateway::deviceChange c;
    c.found = *d;
    std::string r(TrimAsciiSpace(routeText));
    std::string low = AsciiLower(r);
    if (low.empty() || low == "none" || low == "rules") return c;
    settings::GatewayDevice e = *d;
    // Comes before the test for a provider's routing, so a bypass can be set while that is in use.
    if (low == "bypass") {
      e.Bypass = true;
      c.newEntry = e;
      return c;
    }
    // Only a provider's routing actually in force limits the choice: a routing provider that is
    // disabled or doesn't load leaves the setting named while Zorel's own groups route.
    if (importedNow(a_))
      return Fail(T("正在使用机场自带的分流：设备的路由只能选 Zorel 自己的路由组",
                    "A provider's own routing is in use: a device's route can only name Zorel's own route groups"));
    // As agents name a group everywhere else: its id, its name or the title list_routes shows,
    // the first in list_routes' order.
    auto hit = findRoute(*a_.routes(), r);
    if (!hit) return Fail(hit.error());
    // The ID is stored, whichever form the caller used, so renaming the group doesn't break the
    // device's route.
    e.Route = hit->ID;
    c.newEntry = e;
    return c;
  }

  std::string routeTitle(const std::string& id) {
    auto list = a_.routes();
    for (const auto& r : *list)
      if (r.ID == id) {
        // as the window shows it, in the user's language
        std::string t = routes::Title(r);
        return t.empty() ? r.ID : t;
      }
    return {};
  }

  // Returns how many connections were closed and the device as it looks afterwards.
  Result<std::pair<int, gateway::DeviceView>> setDeviceRoute(const gateway::deviceChange& c) {
    Busy b{a_.begin("gateway:device")};
    Status st = a_.updateSettingsWith([&](settings::Settings& s) -> Status {
      // The plan is applied to the settings of this moment, not to those it was made from, so
      // other devices' changes made in between are kept.
      s.GatewayDevices = c.apply(s.GatewayDevices);
      return Ok();
    });
    if (!st) return Fail(st.error());
    syncReservations();
    // Connections are closed after the new settings are in, or the device could reconnect by its
    // old route.
    int closed = c.found.IP.empty() ? 0 : closeFrom(c.found.IP);
    a_.emit();
    auto views = deviceViews(a_.settings().Get(), true);
    for (const auto& v : views)
      if ((!v.MAC.empty() && !c.found.MAC.empty()) ? v.MAC == c.found.MAC : (!v.IP.empty() && v.IP == c.found.IP))
        return std::pair{closed, v};
    // A device without a record yet gets a view made from the plan, so the caller still learns
    // what was set.
    gateway::DeviceView v;
    v.IP = c.found.IP;
    v.MAC = c.found.MAC;
    v.Name = c.found.Name;
    return std::pair{closed, v};
  }

  // The count is 0 when there was nothing to close, and also when the list can't be read or the
  // closing fails. The route's change stands either way.
  int closeFrom(const std::string& ip) {
    std::vector<std::string> ids;
    Status st = a_.coreCall(5s, [&](const Context& ctx, mihomo::Client& cl) -> Status {
      auto snap = cl.Connections(ctx);
      if (!snap) return Fail(snap.error());
      for (const auto& c : snap->connections) {
        // the address in the one form device records use
        if (auto src = gateway::SourceAddr(c.metadata.sourceIP); src && *src == ip) ids.push_back(c.id);
      }
      return Ok();
    });
    if (!st || ids.empty()) return 0;
    // Every id is tried, so one that fails leaves no other connection on the old route.
    if (!closeConns(a_, ids)) return 0;
    // Makes the monitor look again now, so the closed connections don't linger in the view.
    a_.services().monitor->wake();
    return int(ids.size());
  }

  // Whether addresses are handed out by the stored setting, or (withEnabling) are about to be
  // by an enabling under way. Both are read under the automatic part's lock, under which an
  // enabling stores the setting and later ends: read apart, an enabling that finished between
  // the two reads would count as neither.
  bool autoOn(bool withEnabling) {
    std::lock_guard lock(amu_);
    return a_.settings().Get().GatewayAuto || (withEnabling && enabling_);
  }

  // With the 2 seconds of margin in probeDHCP this makes 7, which stays under the 10 seconds a
  // second caller waits. Raise both together.
  Duration probeLimit = 5s;

 private:
  App& a_;
  std::shared_ptr<gateway::System> sys_;
  gateway::Gateway gw_;
  gateway::devices devs_;
  AutoReach reach_;

  // Guards the fields up to gwAddr_. The methods here don't lock amu_ while holding it.
  std::mutex mu_;
  Probe probe_;
  bool probing_ = false;
  std::optional<Error> gwErr_;
  std::string gwAddr_;

  // Guards the state of automatic handing-out, down to firstCheck_. Slow work such as reading the
  // network or checking the LAN is done without it.
  std::mutex amu_;
  std::shared_ptr<dhcp::Server> srv_;
  std::function<void()> cancel_;
  int starts_ = 0;
  // The LAN the running server was started for, empty without one. syncDHCP compares them with the
  // present LAN.
  std::string key_, lan_;
  std::optional<Error> err_;
  std::vector<IPv4> others_;
  SysTime checked_{};
  Check check_;
  bool checking_ = false;
  // Goes up with each switch, with each stop, and when a sync finds the gateway off. Work that
  // takes seconds remembers it and gives up when it has changed.
  uint64_t epoch_ = 0;
  bool enabling_ = false;
  // The LAN that a check found free of other servers, until it is used or dropped. Empty means
  // there is no clearance.
  std::string clear_, clearLAN_;
  SteadyTime clearAt_{};
  bool starting_ = false;
  SteadyTime tried_{};
  bool firstCheck_ = false;

  // When both are needed, neighRead_ is locked first.
  std::mutex neighRead_, neighMu_;
  SteadyTime neighAt_{};
  gateway::Neighbours neigh_;

  SingleFlight following_;  // one settings update that follows devices at a time
};

// A null system stands for the real one, so callers with nothing to replace can pass none.
std::shared_ptr<Gateway> makeGateway(App& a, std::shared_ptr<gateway::System> sys, AutoReach reach) {
  return std::make_shared<GatewayControl>(a, sys ? std::move(sys) : gateway::OS(), std::move(reach));
}

// The slot holds the general interface, and switching needs this class. Another implementation in
// the slot is answered with an error.
Status switchGateway(App& a, bool on) {
  auto g = std::dynamic_pointer_cast<GatewayControl>(a.services().gateway);
  if (!g) return Fail("gateway: not available");
  return g->setGateway(on);
}

Status setGateway(App& a, bool on) { return switchGateway(a, on); }

Status setGatewayAuto(App& a, bool on) {
  auto g = std::dynamic_pointer_cast<GatewayControl>(a.services().gateway);
  if (!g) return Fail("gateway: not available");
  return g->setGatewayAuto(on);
}

Status routeDevice(App& a, const std::string& device, const std::string& route) {
  auto g = std::dynamic_pointer_cast<GatewayControl>(a.services().gateway);
  if (!g) return Fail("gateway: not available");
  auto plan = g->planDevice(device, route);
  if (!plan) return Fail(plan.error());
  auto r = g->setDeviceRoute(*plan);
  if (!r) return Fail(r.error());
  return {};
}

// Other servers on the LAN aren't an error here: they are kept for the view, and Ok means that the
// check itself worked.
Status probeDHCP(App& a) {
  auto g = std::dynamic_pointer_cast<GatewayControl>(a.services().gateway);
  if (!g) return Fail("gateway: not available");
  auto c = g->probeDHCP();
  if (c.err) return Fail(*c.err);
  return {};
}

// ---- the agents' tools ----

namespace {

// Both parts come from one summary, so the device list and the gateway's state belong to the same
// moment.
Json snapshotGateway(App& a, Json* devices) {
  Snapshot s = a.summary();
  if (devices) *devices = s.Devices;
  return s.Takeover.Gateway;
}

Json takeoverOf(App& a) {
  return ToJson(a.summary().Takeover);
}

Json enabledForce() {
  Json props = {{"enabled", {{"type", "boolean"}}},
                {"force", {{"type", "boolean"},
                           {"description", "Go ahead although devices would go offline; only after the user agreed to that."}}}};
  Json s = mcp::ObjectSchema(props, {"enabled"});
  // Makes a misspelt argument invalid under the schema, so that a mistyped force isn't silently
  // passed over.
  s["additionalProperties"] = false;
  return s;
}

Json noProps() {
  Json s = mcp::ObjectSchema(Json::object());
  s["additionalProperties"] = false;
  return s;
}

}  // namespace

void addGatewayTools(App& a, mcp::Gate& gate, mcp::AgentServerParts& parts) {
  auto g = std::dynamic_pointer_cast<GatewayControl>(a.services().gateway);
  if (!g) return;
  // The tools keep these as plain pointers, so the application and the gate must outlive them. The
  // control is shared and kept alive by the tools.
  App* app = &a;
  mcp::Gate* gt = &gate;

  mcp::Tool get;
  get.Name = "get_gateway";
  get.Title = "Gateway";
  get.ReadOnly = true;
  get.Description =
      "The gateway (this machine as the LAN's way out) as it is: supported (macOS and Linux), step (off, manual, "
      "automatic), gateway (status on, off, checking, paused, install or error with detail; ip, the address devices "
      "use as router and DNS; router, the LAN's real router; dhcp, wifi and firewall warnings; auto, the DHCP step), "
      "how many devices use it, and next: what comes next, each with who does it, user or agent.";
  get.Run = [app](const Context&, mcp::Session&, const Json&) -> Result<mcp::ToolValue> {
    Json devs;
    Json v = snapshotGateway(*app, &devs);
    int known = 0, online = 0, onlineAuto = 0;
    for (const auto& d : devs) {
      known++;
      if (GetBool(d, "online")) {
        // onlineAuto is a part of online: of three known devices with one offline, an offline
        // automatic one counts just under known.
        online++;
        if (GetString(d, "via") == "auto") onlineAuto++;
      }
    }
    std::string step = !GetBool(v, "wanted") ? "off" : (GetBool(v["auto"], "wanted") ? "automatic" : "manual");
    Json out = Json::object();
    out["supported"] = true;
    out["step"] = step;
    out["gateway"] = v;
    out["devices"] = {{"known", known}, {"online", online}, {"onlineAuto", onlineAuto}};
    out["next"] = gateway::gatewayNext(devs, v);
    return mcp::ToolValue(out);
  };

  mcp::Tool check;
  check.Name = "check_dhcp";
  check.Title = "Check the LAN for DHCP servers";
  check.ReadOnly = true;
  check.Input = noProps();
  check.Description =
      "Asks the LAN who hands out addresses, as a device that just joined would (it takes none), and returns the "
      "servers that answered. Takes a few seconds. An empty list means Zorel may become the DHCP server "
      "(set_gateway_auto). A server listed is usually the router: turning its DHCP off is the user's to do, in the "
      "router's admin page.";
  check.Run = [app, g](const Context&, mcp::Session&, const Json& args) -> Result<mcp::ToolValue> {
    if (auto st = mcp::Args(args).Decode(); !st) return Fail(st.error());
    // The call also refreshes the shared state, which is why the servers can be taken from the
    // snapshot below, already as text.
    auto c = g->probeDHCP();
    if (c.err) return Fail(*c.err);
    Json v = snapshotGateway(*app, nullptr);
    Json out = Json::object();
    const Json* au = FindFold(v, "auto");
    out["servers"] = au && au->contains("servers") ? (*au)["servers"] : Json::array();
    out["gateway"] = v;
    return mcp::ToolValue(out);
  };

  mcp::Tool set;
  set.Name = "set_gateway";
  set.Title = "Set gateway mode";
  set.Destructive = true;
  set.Input = enabledForce();
  set.Description =
      "Turns gateway mode on or off: this machine as the LAN's gateway, on macOS and Linux. On turns TUN and the "
      "takeover on too, and changes no other device: a device uses the gateway once it is pointed at it (router and "
      "DNS = get_gateway's gateway.ip, set on the device: the user's to do) or through set_gateway_auto. The first "
      "time, a desktop asks the user for an administrator's authorization in a dialog on this machine; a daemon needs "
      "root. Then poll get_gateway until gateway.status is on. Off puts forwarding and port 53 back as they were, and "
      "every device that goes out through this machine loses its way out until it is pointed back at the router. So "
      "an agent's off is refused while Zorel hands out the LAN's addresses (go back to manual first) or while devices "
      "are online through it; force goes ahead, once the user agreed.";
  set.Run = [app, g, gt](const Context& ctx, mcp::Session& sess, const Json& args) -> Result<mcp::ToolValue> {
    bool enabled = false, force = false;
    if (auto st = mcp::Args(args).Field("enabled", &enabled).Field("force", &force).Decode(); !st) return Fail(st.error());
    bool stored = app->settings().Get().Gateway;
    // Asking for the state already stored does nothing, so it needs no approval and is answered
    // with changed false.
    bool changed = stored != enabled;
    if (changed) {
      // Turning on takes no device offline, so the risk is weighed for turning off alone. Force
      // skips it, and so does a session flagged local.
      if (!enabled && !force && !sess.Flag("local")) {
        Json devs;
        Json v = snapshotGateway(*app, &devs);
        if (auto risk = gateway::gatewayOffRisk(devs, v)) return Fail(mcp::unattendedNote(&sess, *risk));
      }
      std::string label = Sprintf("gateway: %s → %s", stored ? "true" : "false", enabled ? "true" : "false");
      // The switch is made inside the function given to the gate, so a refusal there leaves the
      // gateway as it was.
      if (auto st = gt->change(ctx, &sess, "更改网关模式", "Change gateway mode",
                               [&] { return g->setGateway(enabled); }, label);
          !st)
        return Fail(st.error());
    }
    Json out = Json::object();
    out["changed"] = changed;
    out["takeover"] = takeoverOf(*app);
    return mcp::ToolValue(out);
  };

  mcp::Tool setAuto;
  setAuto.Name = "set_gateway_auto";
  setAuto.Title = "Hand out the LAN's addresses";
  setAuto.Destructive = true;
  setAuto.Input = enabledForce();
  setAuto.Description =
      "The gateway's second step, only when the user asked for every device on the LAN. Enabled: Zorel becomes the "
      "LAN's DHCP server, so every device uses this machine as its router and DNS by itself. It refuses while another "
      "DHCP server answers on the LAN (check_dhcp says who; turning the router's off is the user's to do, in its admin "
      "page), and while this machine's own address comes from DHCP (gateway.dhcp true): a fixed address set on the "
      "machine itself is the user's to do. Disabled: back to manual, where devices are pointed at the gateway one by "
      "one; devices that got their address here lose their way out until another DHCP server takes them over. So an "
      "agent's disable first checks the LAN (a few seconds) and is refused while no other DHCP server answers: the "
      "user turns the router's DHCP back on first. force goes ahead, once the user agreed.";
  setAuto.Run = [app, g, gt](const Context& ctx, mcp::Session& sess, const Json& args) -> Result<mcp::ToolValue> {
    bool enabled = false, force = false;
    if (auto st = mcp::Args(args).Field("enabled", &enabled).Field("force", &force).Decode(); !st) return Fail(st.error());
    // For a disable, an enabling under way counts as on, so the disable goes through and cancels
    // it. For an enable just the stored setting counts, so a second enable isn't reported as
    // already done.
    bool current = g->autoOn(!enabled);
    bool changed = current != enabled;
    if (changed) {
      if (!enabled && !force && !sess.Flag("local")) {
        // Without another DHCP server the devices would be left with nobody to renew their
        // addresses, so the LAN is asked first. The check's error goes along, so that a failed
        // check can be told from an empty answer.
        auto c = g->probeDHCP();
        std::vector<std::string> servers;
        for (IPv4 x : c.others) servers.push_back(netif::IPv4String(x));
        Json v = snapshotGateway(*app, nullptr);
        if (auto risk = gateway::gatewayManualRisk(servers, c.err, v)) return Fail(mcp::unattendedNote(&sess, *risk));
      }
      std::string label = Sprintf("gatewayAuto: %s → %s", current ? "true" : "false", enabled ? "true" : "false");
      if (auto st = gt->change(ctx, &sess, "更改网关的地址分配", "Change the gateway's handing out of addresses",
                               [&] { return g->setGatewayAuto(enabled); }, label);
          !st)
        return Fail(st.error());
    }
    Json out = Json::object();
    out["changed"] = changed;
    out["gateway"] = snapshotGateway(*app, nullptr);
    return mcp::ToolValue(out);
  };

  mcp::Tool list;
  list.Name = "list_devices";
  list.Title = "List the devices that use the gateway";
  list.ReadOnly = true;
  list.Input = noProps();
  list.Description =
      "The other devices on the LAN that go out through this machine: address, name, whether each got its address "
      "from Zorel (auto) or was pointed here by hand (manual), whether it is online, its open connections and when it "
      "came and went.";
  list.Run = [app](const Context&, mcp::Session&, const Json& args) -> Result<mcp::ToolValue> {
    if (auto st = mcp::Args(args).Decode(); !st) return Fail(st.error());
    Json devs;
    Json v = snapshotGateway(*app, &devs);
    Json out = Json::object();
    // The answer stays an array even when the snapshot has no device list.
    out["devices"] = devs.is_array() ? devs : Json::array();
    out["gateway"] = v;
    return mcp::ToolValue(out);
  };

  parts.gatewayTools = {get, check, set, setAuto, list};

  mcp::Tool dev;
  dev.Name = "set_device_route";
  dev.Title = "Give a gateway device a route of its own";
  dev.Destructive = true;
  {
    Json props = {{"device", {{"type", "string"},
                              {"description", "The device: its IPv4 address, hardware address or name, as list_devices shows them."}}},
                  {"route", {{"type", "string"}, {"description", "A route group's id or name, or bypass, or rules."}}}};
    Json s = mcp::ObjectSchema(props, {"device", "route"});
    s["additionalProperties"] = false;
    dev.Input = s;
  }
  dev.Description =
      "Gateway mode: sends all of one device's traffic one way, whatever the route groups' rules say. route is a route "
      "group's id or name (list_routes): direct sends the device direct, reject blocks everything it does; bypass "
      "leaves the device out of the gateway (with Zorel handing out addresses it gets the LAN's router as its router "
      "and DNS at its next renewal, within 10 minutes; one pointed at the gateway by hand can only be sent direct); "
      "rules takes its own route away, so it follows the rules as every device does. A device's route comes before "
      "every route group's rules but Block's and those of groups with the exit lock, which hold for every device; a "
      "blocked device has nothing before it. Like the groups' rules it holds in rule mode only, and not under a "
      "provider's own routing. device is its address, hardware address or name as list_devices shows them; an "
      "address on the LAN that no device has used yet is taken too. The core knows a device by its address: Zorel "
      "keeps the address for it when it hands out addresses, and moves the route with the device's hardware address "
      "when it turns up at another. The device's open connections are closed, so that what it opens next goes the "
      "new way.";
  dev.Run = [g, gt](const Context& ctx, mcp::Session& sess, const Json& args) -> Result<mcp::ToolValue> {
    std::string device, route;
    if (auto st = mcp::Args(args).Field("device", &device).Field("route", &route).Decode(); !st) return Fail(st.error());
    // Planned before the gate is asked, so an unknown device or route fails without bothering the
    // user, and the label can describe the exact change.
    auto plan = g->planDevice(device, route);
    if (!plan) return Fail(plan.error());
    auto title = [g](const std::string& id) { return g->routeTitle(id); };
    std::string label = plan->describe(title);
    // Filled inside the function given to the gate and read after the change has succeeded.
    std::pair<int, gateway::DeviceView> res;
    if (auto st = gt->change(ctx, &sess, "更改设备的路由", "Change a device's route",
                             [&]() -> Status {
                               auto r = g->setDeviceRoute(*plan);
                               if (!r) return Fail(r.error());
                               res = *r;
                               return Ok();
                             },
                             label);
        !st)
      return Fail(st.error());
    Json out = Json::object();
    out["device"] = gateway::ToJson(res.second);
    out["closedConnections"] = res.first;
    out["note"] = res.second.Note;
    return mcp::ToolValue(out);
  };
  parts.deviceRouteTool = dev;
}

}  // namespace zorel::app

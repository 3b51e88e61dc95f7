#include "gateway/system.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "gateway/lan.h"
#include "i18n/i18n.h"
#include "netif/routes.h"
#include "tun/tun.h"

extern char** environ;

namespace zorel::gateway {

using i18n::T;

void PutNetwork(Json& o, const Network& n) {
  o["ip"] = n.IP;
  o["iface"] = n.Iface;
  o["router"] = n.Router;
  o["wifi"] = n.WiFi;
  o["dhcp"] = n.DHCP;
  o["firewall"] = n.Firewall;
}

Error notReady() {
  return Error(T("网关模式需要先做一次性授权", "Gateway mode needs a one-time authorization first"));
}

std::string rootBin(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    std::string p = JoinPath(dir, name);
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return p;
  }
  return JoinPath("/usr/sbin", name);
}

std::string ruleText(int uid, const std::string& sysctl) {
  return "# Written by zorel for its gateway mode: lets this user turn IPv4\n"
         "# forwarding on and off without a password. Delete the file to undo it.\n" +
         Sprintf("#%d ALL = (root) NOPASSWD: %s -w net.ipv4.ip_forward=0, %s -w net.ipv4.ip_forward=1\n", uid, sysctl,
                 sysctl);
}

Error forwardWriteError(const Error& e) {
  if (e.sys() == EROFS || e.sys() == EACCES || e.sys() == EPERM)
    return Error(T("/proc/sys 是只读的，Zorel 无法打开 IP 转发（容器里常见）。启动容器时加上 --sysctl net.ipv4.ip_forward=1；用 --network host 时，在宿主机上打开 IP 转发",
                   "/proc/sys is read-only, so Zorel can't turn IP forwarding on (usual in a container). Start the "
                   "container with --sysctl net.ipv4.ip_forward=1; with --network host, turn IP forwarding on on the host"),
                 e.sys());
  return Error(Sprintf(T("无法更改 IP 转发：%s", "Couldn't change IP forwarding: %s"), e.message()), e.sys());
}

bool ufwEnabled(std::string_view conf) {
  size_t start = 0;
  while (start <= conf.size()) {
    size_t nl = conf.find('\n', start);
    std::string_view line = conf.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    line = TrimAsciiSpace(line);
    if (size_t eq = line.find('='); eq != std::string_view::npos && line.substr(0, eq) == "ENABLED") {
      std::string_view v = line.substr(eq + 1);
      while (!v.empty() && (v.front() == '"' || v.front() == '\'' || v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == '"' || v.back() == '\'' || v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      return EqualFoldAscii(v, "yes");
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return false;
}

bool firewallOn() {
  if (auto c = ReadRegularFile("/etc/ufw/ufw.conf", 1 << 16); c && ufwEnabled(*c)) return true;
  std::string sc = LookPath("systemctl");
  if (sc.empty()) return false;
  auto r = RunCommand({.argv = {sc, "is-active", "--quiet", "firewalld"}, .timeout = 2s});
  return r && r->Ok();
}

bool TunFirewall() { return firewallOn(); }

// ---- the Linux backend ----

Linux::Linux() : uid(int(::getuid())) {}

std::shared_ptr<System> OS() { return std::make_shared<Linux>(); }

std::string Linux::rulePath() const { return JoinPath(ruleDir, Sprintf("zorel-gateway-%d", uid)); }

bool Linux::AnswersDNS(const std::string& hostPort) { return answersDNS(hostPort, 1s); }

Result<bool> Linux::Forwarding() {
  auto t = ReadFile(forwardPath);
  if (!t) return Fail(t.error());
  return TrimAsciiSpace(*t) != "0";
}

bool Linux::Ready() {
  if (uid == 0) return true;
  struct stat st{};
  return ::lstat(rulePath().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}

Status Linux::SetForwarding(bool on) {
  std::string want = on ? "1" : "0";
  if (uid != 0) {
    auto r = RunCommand({.argv = {rootBin("sudo"), "-n", rootBin("sysctl"), "-w", "net.ipv4.ip_forward=" + want},
                         .timeout = 10s});
    std::string text;
    if (!r) text = r.error().message();
    else if (!r->Ok()) {
      text = std::string(TrimAsciiSpace(r->out + r->err));
      if (text.empty()) text = r->Describe(10s);
    }
    if (!text.empty()) return Fail(Sprintf(T("无法更改 IP 转发：%s", "Couldn't change IP forwarding: %s"), text));
  } else {
    int fd = ::open(forwardPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return Fail(forwardWriteError(Error::FromErrno("open " + forwardPath)));
    std::string line = want + "\n";
    ssize_t n = ::write(fd, line.data(), line.size());
    int err = errno;
    ::close(fd);
    if (n != ssize_t(line.size())) return Fail(forwardWriteError(Error::FromErrno("write " + forwardPath, err)));
  }
  auto now = Forwarding();
  if (!now || *now == on) return Ok();
  return Fail(T("IP 转发没有改变", "IP forwarding didn't change"));
}

// Root writes the rule itself from fixed text: the only values in it are this user's id (a
// number) and sysctl's fixed path, so nothing the user could have written is installed. The
// file is made under a hidden name that must not exist yet (no link is followed), checked by
// sudo's own parser, and only then renamed into place.
std::vector<Step> Linux::prepareSteps() const {
  std::string path = rulePath();
  std::string tmp = JoinPath(ruleDir, "." + BaseName(path) + ".new");
  std::string text = ruleText(uid, rootBin("sysctl"));
  std::string rm = rootBin("rm"), chown = rootBin("chown"), chmod = rootBin("chmod"), visudo = rootBin("visudo"),
              mv = rootBin("mv");
  return {
      {rm + " -f -- ", tmp, ""},
      {"( set -C; umask 0337; printf '%s' ", text, " > ", tmp, " )"},
      {chown + " root:root -- ", tmp, " && " + chmod + " 0440 -- ", tmp, ""},
      {"{ " + visudo + " -cqf ", tmp, " || { " + rm + " -f -- ", tmp, "; false; }; }"},
      {mv + " -f -T -- ", tmp, " ", path, ""},
  };
}

Status Linux::Prepare(const std::string& prompt, const std::vector<Step>& steps) {
  if (uid == 0) {
    if (steps.empty()) return Ok();
    return tun::runAdmin(prompt, steps);
  }
  struct stat st{};
  if (::stat(ruleDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail(T("这个系统没有 /etc/sudoers.d：网关模式要通过 sudo 开关 IP 转发，请先安装 sudo",
                  "This system has no /etc/sudoers.d: gateway mode turns IP forwarding on and off through sudo, so "
                  "install sudo first"));
  std::vector<Step> all = steps;
  for (auto& s : prepareSteps()) all.push_back(std::move(s));
  if (auto r = tun::runAdmin(prompt, all); !r) return r;
  if (!Ready())
    return Fail(T("授权之后仍然无法更改 IP 转发", "IP forwarding still can't be changed after the authorization"));
  return Ok();
}

Result<std::pair<Release, std::function<bool()>>> Linux::KeepAwake() {
  Release none = [] {};
  std::string bin = LookPath("systemd-inhibit");
  if (bin.empty()) return std::pair{none, std::function<bool()>([] { return true; })};
  std::vector<std::string> argv = {bin,
                                   "--what=sleep:idle",
                                   "--who=zorel",
                                   "--why=Gateway mode: other devices reach the network through this computer",
                                   "--mode=block",
                                   "tail",
                                   "--pid=" + std::to_string(::getpid()),
                                   "-f",
                                   "/dev/null"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return std::pair{none, std::function<bool()>([] { return true; })};
  HoldChild(pid);
  auto [rel, alive] = watchChild(pid);
  return std::pair{rel, alive};
}

std::pair<Release, std::function<bool()>> watchChild(int pid, std::function<void()> beforeMark) {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
  };
  auto st = std::make_shared<State>();
  std::thread([pid, st, beforeMark = std::move(beforeMark)] {
    // Its end is waited for without reaping it: until `ended` is set, the pid stays this
    // child's (a zombie once it has exited), so the release's kill can't reach another process.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    if (beforeMark) beforeMark();
    {
      std::lock_guard lock(st->mu);
      st->ended = true;
      st->cv.notify_all();
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ReleaseChild(pid);
  }).detach();
  Release rel = [pid, st] {
    std::unique_lock lock(st->mu);
    if (!st->ended) ::kill(pid, SIGKILL);
    st->cv.wait_for(lock, 5s, [&] { return st->ended; });
  };
  std::function<bool()> alive = [st] {
    std::lock_guard lock(st->mu);
    return !st->ended;
  };
  return std::pair{rel, alive};
}

Network Linux::GetNetwork() {
  Network n;
  auto [iface, gw] = netif::DefaultRoute();
  if (!iface.empty()) {
    std::string ip = ifaceIPv4(iface);
    if (!ip.empty()) {
      n.IP = ip;
      n.Iface = iface;
      n.Router = gw;
    }
  }
  if (n.IP.empty()) n = scanLAN();
  if (n.Iface.empty()) return n;
  {
    std::lock_guard lock(mu_);
    SteadyTime now = std::chrono::steady_clock::now();
    if (slowAt_ == SteadyTime{} || now - slowAt_ > 30s) {
      firewall_ = firewallOn();
      slowAt_ = now;
    }
    n.Firewall = firewall_;
  }
  n.WiFi = netif::WiFi(n.Iface);
  n.DHCP = netif::Leased(Context::WithTimeout(Context::Background(), 2s), n.Iface);
  return n;
}

// ---- Gateway ----

Gateway::~Gateway() {
  std::lock_guard lock(mu_);
  if (awake_) awake_();
}

std::optional<Gateway::Before> Gateway::saved() const {
  auto t = ReadRegularFile(path_, 1 << 16);
  if (!t) return std::nullopt;
  auto j = ParseJson(*t);
  if (!j || !j->is_object()) return std::nullopt;
  const Json* f = FindFold(*j, "forwarding");
  if (!f || !f->is_boolean()) return std::nullopt;
  return Before{f->get<bool>(), GetString(*j, "since")};
}

Status Gateway::Enable() {
  std::lock_guard lock(mu_);
  auto fwd = sys_->Forwarding();
  if (!fwd) return Fail(fwd.error());
  if (!saved()) {
    Json o = Json::object();
    o["forwarding"] = *fwd;
    o["since"] = FormatRFC3339Nano(std::chrono::system_clock::now());
    // Written whole: a torn record would make the restore forget what forwarding was.
    if (auto st = WriteFileAtomic(path_, DumpJson(o, -1), {.mode = 0600}); !st) return st;
  }
  if (!*fwd) {
    if (!sys_->Ready()) return Fail(notReady());
    if (auto st = sys_->SetForwarding(true); !st) return st;
  }
  if (!awake_ || (alive_ && !alive_())) {
    if (awake_) awake_();
    auto k = sys_->KeepAwake();
    if (!k) return Fail(k.error());
    awake_ = k->first;
    alive_ = k->second;
  }
  return Ok();
}

Status Gateway::Disable() {
  std::lock_guard lock(mu_);
  if (awake_) {
    awake_();
    awake_ = nullptr;
    alive_ = nullptr;
  }
  auto before = saved();
  if (!before) return Ok();
  if (!before->Forwarding) {
    auto fwd = sys_->Forwarding();
    if (!fwd) return Fail(fwd.error());
    if (*fwd) {
      if (!sys_->Ready()) return Fail(notReady());
      if (auto st = sys_->SetForwarding(false); !st) return st;
    }
  }
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return Fail(Error::FromErrno("remove " + path_));
  return Ok();
}

bool Gateway::Awake() {
  std::lock_guard lock(mu_);
  return awake_ && (!alive_ || alive_());
}

}  // namespace zorel::gateway

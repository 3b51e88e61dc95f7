#include "tun/tun.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <filesystem>
#include <mutex>
#include <ranges>

#include <re2/re2.h>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/process.h"
#include "base/strings.h"
#include "i18n/i18n.h"

namespace zorel::tun {

using namespace std::chrono_literals;
using Done = zorel::Status;
namespace {
// The text in the current language, as a string of its own.
}  // namespace

namespace {

constexpr std::string_view kCanceledKind = "tun-canceled";
// The line the installation step prints when its folder fails the check, then the folder.
constexpr std::string_view kFolderCheckFailed = "zorel-tun-folder-check-failed:";
constexpr std::string_view kRefused = "// Not installed: polkit's directory refused it.\n";
constexpr const char* kActions[4] = {
    "org.freedesktop.resolve1.set-dns-servers", "org.freedesktop.resolve1.set-domains",
    "org.freedesktop.resolve1.set-default-route", "org.freedesktop.resolve1.revert"};

Hooks Defaults() {
  Hooks h;
  h.euid = [] { return ::geteuid(); };
  h.uid = [] { return ::getuid(); };
  h.gid = [] { return ::getgid(); };
  h.user = []() -> std::string {
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &res) != 0 || !res) return {};
    return pw.pw_name;
  };
  h.lookPath = [](const std::string& n) { return LookPath(n); };
  h.resolvectl = [](const Context& ctx, const std::string& device) -> Result<std::string> {
    std::string bin = LookPath("resolvectl");
    if (bin.empty()) return Fail("resolvectl: not found");
    RunOptions o;
    o.argv = {bin, "dns", device};
    o.timeout = 3s;
    o.ctx = &ctx;
    o.maxOutput = 64 << 10;
    return Output(o);
  };
  h.toolDirs = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
  h.rulesDir = "/etc/polkit-1/rules.d";
  return h;
}

std::mutex deviceMu;
std::string device;

Done Bad(std::string_view msg) { return Fail(msg); }

}  // namespace

Hooks& hooks() {
  static Hooks h = Defaults();
  return h;
}

void resetHooks() { hooks() = Defaults(); }

std::string CopyPath(const std::string& dataDir, const std::string& core) {
  if (hooks().euid() == 0) return core;
  return JoinPath(dataDir, "bin", "tun", BaseName(core));
}

// ---- the copy ----

bool capsAllow(std::string_view rec, int cap) {
  if (rec.size() < 12) return false;
  auto word = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(rec[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(rec[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(rec[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(rec[at + 3])) << 24;
  };
  uint32_t magic = word(0);
  uint32_t rev = magic >> 24;
  if (rev != 1 && rev != 2 && rev != 3) return false;
  if (!(magic & 1)) return false;
  size_t pairs = rev == 1 ? 1 : 2;
  size_t idx = static_cast<size_t>(cap) / 32;
  if (idx >= pairs || rec.size() < 4 + 8 * pairs) return false;
  return (word(4 + 8 * idx) >> (cap % 32)) & 1;
}

bool Installed(const std::string& copy) {
  struct stat st;
  if (hooks().euid() == 0) {
    if (::stat(copy.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && (st.st_mode & 0111);
  }
  if (::lstat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0) return false;
  // A set-user-ID copy left by an older installation is not used: the copy must carry
  // capabilities, never root itself.
  char buf[64];
  ssize_t n = ::lgetxattr(copy.c_str(), "security.capability", buf, sizeof buf);
  if (n <= 0) return false;
  return capsAllow(std::string_view(buf, static_cast<size_t>(n)), kCapNetAdmin);
}

std::string Version(const std::string& bin) {
  RunOptions o;
  o.argv = {bin, "-v"};
  o.timeout = 3s;
  o.maxOutput = 64 << 10;
  auto out = Output(o);
  if (!out) return {};
  std::string_view first = *out;
  first = first.substr(0, first.find('\n'));
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < first.size()) {
    while (i < first.size() && std::isspace(static_cast<unsigned char>(first[i]))) i++;
    size_t j = i;
    while (j < first.size() && !std::isspace(static_cast<unsigned char>(first[j]))) j++;
    if (j > i) fields.emplace_back(first.substr(i, j - i));
    i = j;
  }
  if (fields.size() > 2 && fields[0] == "Mihomo") return fields[2];
  return {};
}

bool Stale(const std::string& core, const std::string& copy) {
  std::string a = Version(core), b = Version(copy);
  if (a.empty() || b.empty()) return false;
  return a != b;
}

Done DeviceReady() {
  if (hooks().euid() != 0) return Ok();
  int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT)
      return Bad(i18n::Ts("没有 /dev/net/tun，TUN 需要这个设备。在容器里运行时，请加上 --device /dev/net/tun 和 --cap-add NET_ADMIN",
                   "There's no /dev/net/tun, which TUN needs. In a container, run it with --device /dev/net/tun and "
                   "--cap-add NET_ADMIN"));
    return Fail(std::string(i18n::Ts("打不开 /dev/net/tun，TUN 需要这个设备。在容器里运行时，请加上 --device /dev/net/tun 和 --cap-add NET_ADMIN：",
                              "Can't open /dev/net/tun, which TUN needs. In a container, run it with --device "
                              "/dev/net/tun and --cap-add NET_ADMIN: ")) +
                std::strerror(err));
  }
  ::close(fd);
  auto status = ReadFile("/proc/self/status");
  if (!status) return Ok();
  for (auto line : std::string_view(*status) | std::views::split('\n')) {
    std::string_view l(line.begin(), line.end());
    if (!l.starts_with("CapEff:")) continue;
    std::string v(TrimAsciiSpace(l.substr(7)));
    char* end = nullptr;
    errno = 0;
    unsigned long long caps = std::strtoull(v.c_str(), &end, 16);
    if (v.empty() || errno != 0 || *end) return Ok();
    if (!(caps >> kCapNetAdmin & 1))
      return Bad(i18n::Ts("Zorel 以 root 运行，但没有 NET_ADMIN 权限，TUN 建不起来。在容器里运行时，请加上 --cap-add NET_ADMIN 和 --device /dev/net/tun",
                   "Zorel runs as root without NET_ADMIN, so TUN can't be made. In a container, run it with --cap-add "
                   "NET_ADMIN and --device /dev/net/tun"));
    return Ok();
  }
  return Ok();
}

// ---- administrator steps ----

std::string shellQuote(std::string_view s) { return "'" + ReplaceAll(s, "'", "'\\''") + "'"; }

std::string script(const std::vector<Step>& steps) {
  std::vector<std::string> texts;
  for (const auto& step : steps) {
    std::string t;
    for (size_t i = 0; i < step.size(); i++) t += i % 2 == 0 ? step[i] : shellQuote(step[i]);
    texts.push_back(t);
  }
  return Join(texts, " && ");
}

std::string tool(const std::string& name) {
  for (const auto& dir : hooks().toolDirs) {
    std::string p = JoinPath(dir, name);
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return p;
  }
  return name;
}

Error Canceled() { return Error(i18n::Ts("用户取消了授权", "The authorization was canceled"), 0, kCanceledKind); }
bool IsCanceled(const Error& e) { return e.Is(kCanceledKind); }

Error adminError(int exitCode, std::string_view output, std::string_view failure) {
  std::string reason(TrimAsciiSpace(output));
  if (reason.empty()) reason = std::string(failure);
  if (exitCode == 126) return Canceled();
  if (reason.find("No authentication agent found") != std::string::npos ||
      reason.find("textual authentication agent") != std::string::npos) {
    std::string first(TrimAsciiSpace(reason));
    first = std::string(TrimAsciiSpace(std::string_view(first).substr(0, first.find('\n'))));
    return Error(Sprintf(i18n::Ts("没有 polkit 认证代理，系统弹不出授权窗口（常见于通过 SSH 登录，或没有自带认证代理的精简桌面）。请在桌面会话里启动一个认证代理（比如 polkit-gnome、lxqt-policykit）后再试：%s",
                           "No polkit agent is running, so the system can't ask for the authorization (usual over SSH, or "
                           "on a minimal desktop that starts none). Start one in the desktop session (polkit-gnome or "
                           "lxqt-policykit, say) and try again: %s"),
                         first));
  }
  // The installation step's folder check names the folder it found wanting.
  for (auto line : std::string_view(reason) | std::views::split('\n')) {
    std::string_view l(line.begin(), line.end());
    if (!l.starts_with(kFolderCheckFailed)) continue;
    std::string folder(TrimAsciiSpace(l.substr(kFolderCheckFailed.size())));
    return Error(Sprintf(i18n::Ts("放 TUN 内核的文件夹 %s 没有通过检查（它必须归 root 所有、权限为 755，且建好后没有被挪动），所以内核没有装上",
                           "The folder for the TUN core, %s, didn't pass its check (it must be root's own with mode 755 "
                           "and stay where it was made), so the core wasn't installed"),
                         folder));
  }
  if (exitCode == 127)
    return Error(Sprintf(i18n::Ts("无法取得授权（桌面可能没有运行 polkit 认证代理）：%s",
                           "Couldn't get an authorization (the desktop may have no polkit agent running): %s"),
                         reason));
  return Error(Sprintf(i18n::Ts("授权失败：%s", "Authorization failed: %s"), reason));
}

Done runAdmin(std::string_view, const std::vector<Step>& steps) {
  std::string sc = script(steps);
  RunOptions o;
  if (::geteuid() != 0) {
    std::string pkexec = hooks().lookPath("pkexec");
    if (pkexec.empty())
      return Bad(i18n::Ts("找不到 pkexec：请先安装 polkit，授权要通过它来完成", "pkexec was not found: install polkit, which the authorization goes through"));
    o.argv = {pkexec, "/bin/sh", "-c", sc};
  } else {
    o.argv = {"/bin/sh", "-c", sc};
  }
  o.timeout = Duration::zero();  // pkexec waits for the user
  auto r = RunCommand(o);
  if (!r) return Fail(adminError(-1, "", r.error().message()));
  if (r->Ok()) return Ok();
  return Fail(adminError(r->signal ? -1 : r->exitCode, r->out + r->err, r->Describe()));
}

Done Admin(std::string_view prompt, const std::vector<Step>& steps) {
  if (steps.empty()) return Ok();
  return runAdmin(prompt, steps);
}

Result<Step> InstallStep(const std::string& core, const std::string& copy) {
  std::string dir = DirName(copy);   // bin/tun: made and owned by root in the step
  std::string bin = DirName(dir);    // bin: the user's
  std::string leaf = BaseName(dir), name = BaseName(copy);
  if (auto st = MakeDirs(bin, 0755); !st) return Fail(st.error());
  // The step compares the folders it stands in with these names: no links in them.
  if (char real[PATH_MAX]; ::realpath(bin.c_str(), real)) {
    bin = real;
    dir = JoinPath(bin, leaf);
  }
  struct statvfs vfs;
  if (::statvfs(bin.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOSUID))
    return Fail(Sprintf(i18n::Ts("%s 所在的文件系统以 nosuid 挂载，内核在这里拿不到 TUN 需要的权限",
                          "The file system of %s is mounted nosuid, so the core can't get the rights TUN needs there"),
                        bin));
  std::string setcap = tool("setcap");
  if (!setcap.starts_with("/"))
    return Fail(i18n::Ts("找不到 setcap：TUN 的内核需要它来获得网络权限。请安装 libcap2-bin 软件包后再试",
                  "setcap was not found: the TUN core needs it to get its network rights. Install the libcap2-bin "
                  "package and try again"));
  // Leftovers of earlier attempts.
  if (DIR* d = ::opendir(bin.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.starts_with(".mihomo-")) (void)::unlink(JoinPath(bin, n).c_str());
    }
    ::closedir(d);
  }
  // The step changes folder before it copies: a core named relative to ours must still be found.
  std::string src = core;
  if (!src.starts_with("/")) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(src, ec);
    if (!ec) src = abs.lexically_normal().string();
  }
  std::string rm = tool("rm"), mkdir = tool("mkdir"), mv = tool("mv"), stat = tool("stat");
  std::string setpriv = tool("setpriv"), cat = tool("cat"), chown = tool("chown"), chmod = tool("chmod");
  std::string tmp = ".zorel-new";
  // The core's path is the user's to name, and a program of the user can swap it (or a folder
  // on it) for a link while the authorization waits: root must not read it. The core is read by
  // a process with the user's own ids and no other groups, so a path that leads to a file the
  // user cannot read fails the step instead of handing root's copy of that file to the user.
  const std::string asUser = setpriv + " --reuid=" + std::to_string(hooks().uid()) +
                             " --regid=" + std::to_string(hooks().gid()) + " --clear-groups -- " + cat + " -- ";
  // Root's own and writable by root alone: the owner and the permission bits, each followed by
  // the folder. The set-group-ID bit a folder inherits from a set-group-ID data folder gives no
  // write right and is not looked at.
  const std::string owner = "[ \"$(" + stat + " -c %u -- ";
  const std::string perms = ")\" = 0 ] && [ \"$(( 0$(" + stat + " -c %a -- ";
  const std::string is755 = ") & 0777 ))\" = 493 ]";
  // Into the user's bin folder, then into a fresh root-owned folder made there; every later
  // name is relative to that folder, which the user can neither write nor redirect once the
  // shell stands in it. pwd -P and the owner check catch a folder swapped in between; a folder
  // that fails them says so in a line of its own, which the failure's message is made from.
  Step s = {
      "cd -P -- ", bin,
      " && { [ \"$(pwd -P)\" = ", bin,
      " ] && { [ -d ", leaf,
      " ] && [ ! -L ", leaf,
      " ] && " + owner, leaf,
      perms, leaf,
      is755 + " || { " + rm + " -rf -- ", leaf,
      " && " + mkdir + " -m 0755 -- ", leaf,
      "; }; } && cd -P -- ", leaf,
      " && [ \"$(pwd -P)\" = ", dir,
      " ] && " + owner, ".",
      perms, ".",
      is755 + " || { printf '" + std::string(kFolderCheckFailed) + "%s\\n' ", dir,
      " >&2; exit 3; }; } && " + rm + " -f -- ", tmp,
      // Root's shell opens the temporary name, new and private, in the folder it checked; only
      // a regular file with something in it goes on.
      " && { ( umask 077 && exec " + asUser, src,
      " > ", tmp,
      " ) && [ -f ", tmp,
      " ] && [ ! -L ", tmp,
      " ] && [ -s ", tmp,
      " ] || { " + rm + " -f -- ", tmp,
      "; exit 1; }; } && " + chown + " root:root -- ", tmp,
      " && " + chmod + " 0755 -- ", tmp,
      " && " + setcap + " " + std::string(kCaps) + " ", tmp,
      " && " + mv + " -f -- ", tmp,
      " ", name,
  };
  auto rule = ruleStep(copy);
  if (!rule) return Fail(rule.error());
  s.insert(s.end(), rule->begin(), rule->end());
  return s;
}

Done Install(const std::string& core, const std::string& copy) {
  auto step = InstallStep(core, copy);
  if (!step) return Fail(step.error());
  if (auto st = runAdmin(i18n::Ts("Zorel 需要授权以启用 TUN 模式", "Zorel needs authorization to turn on TUN mode"), {*step}); !st)
    return st;
  return Placed(copy);
}

Done Placed(const std::string& copy) {
  noteRule(copy);
  if (!Installed(copy))
    return Bad(i18n::Ts("TUN 的内核没有装好：授权的步骤结束了，但它没有拿到网络权限",
                 "The TUN core wasn't put in place: the authorized step ended, but the copy lacks its network rights"));
  return Ok();
}

// ---- the DNS rule ----

void SetDevice(const std::string& name) {
  std::lock_guard lock(deviceMu);
  device = name;
}

std::string Device() {
  std::lock_guard lock(deviceMu);
  return device.empty() ? "Meta" : device;
}

bool ValidDevice(std::string_view n) {
  if (n.empty() || n.size() > 15 || n == "." || n == ".." || n.starts_with("-")) return false;
  for (unsigned char c : n)
    if (c == '/' || c == ':' || c <= ' ' || c >= 0x7f) return false;
  return true;
}

std::string rulePath() { return JoinPath(hooks().rulesDir, Sprintf("49-zorel-tun-%d.rules", static_cast<int64_t>(hooks().uid()))); }

std::string ruleMarkPath(const std::string& copy) { return JoinPath(DirName(DirName(copy)), "tun-dns-rule"); }

std::string dnsRule(const std::string& user, const std::string& dev) {
  Json actions = Json::array();
  for (const char* a : kActions) actions.push_back(a);
  auto js = [](const std::string& s) { return ReplaceAll(ReplaceAll(ReplaceAll(DumpJson(Json(s), -1), "<", "\\u003c"), ">", "\\u003e"), "&", "\\u0026"); };
  std::string out;
  out += "// Written by zorel for TUN mode: lets this user point systemd-resolved at\n";
  out += "// the TUN device's resolver without a password each time TUN starts.\n";
  out += "// Delete the file to undo it.\n";
  out += "polkit.addRule(function(action, subject) {\n";
  out += "    if (" + DumpJson(actions, -1) + ".indexOf(action.id) < 0 || subject.user !== " + js(user) + ") {\n";
  out += "        return polkit.Result.NOT_HANDLED;\n";
  out += "    }\n";
  out += "    // systemd 256 and later say which link is to be changed.\n";
  out += "    var link = action.lookup(\"interface\");\n";
  out += "    if (link && link !== " + js(dev) + ") {\n";
  out += "        return polkit.Result.NOT_HANDLED;\n";
  out += "    }\n";
  out += "    return polkit.Result.YES;\n";
  out += "});\n";
  return out;
}

bool ruleApplies() {
  auto& h = hooks();
  if (h.uid() == 0 || h.user().empty()) return false;
  if (!tool("setcap").starts_with("/")) return false;
  if (h.lookPath("resolvectl").empty()) return false;
  struct stat st;
  return ::stat(h.rulesDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NeedsRule(const std::string& copy) {
  if (!ruleApplies()) return false;
  std::string user = hooks().user(), dev = Device();
  if (!ValidDevice(dev)) return false;
  std::string r = dnsRule(user, dev);
  auto mark = ReadFile(ruleMarkPath(copy));
  if (!mark) return true;
  if (*mark == r + std::string(kRefused)) return false;
  if (*mark != r) return true;
  auto rule = ReadFile(rulePath());
  if (!rule) return rule.error().NotExist();
  return *rule != r;
}

Result<Step> ruleStep(const std::string&) {
  if (!ruleApplies()) return Step{};
  std::string user = hooks().user(), dev = Device();
  if (!ValidDevice(dev))
    return Fail(Sprintf(i18n::Ts("TUN 网卡名「%s」不能用：名字最长 15 个字符，不能以 - 开头，不能有空白、/ 或 :",
                          "The TUN device name %s can't be used: at most 15 characters, not starting with -, without "
                          "blanks, / or :"),
                        Quote(dev)));
  std::string file = rulePath();
  std::string tmp = JoinPath(hooks().rulesDir, Sprintf(".49-zorel-tun-%d.new", static_cast<int64_t>(hooks().uid())));
  std::string mv = tool("mv"), rm = tool("rm");
  // The rule text goes on the command line: nothing the user can swap is read as root.
  return Step{
      " && { umask 022; printf '%s' ", dnsRule(user, dev),
      " > ", tmp,
      " && " + mv + " -f -- ", tmp,
      " ", file,
      "; " + rm + " -f -- ", tmp,
      "; }",
  };
}

void noteRule(const std::string& copy) {
  if (!ruleApplies()) return;
  std::string user = hooks().user(), dev = Device();
  if (!ValidDevice(dev)) return;
  std::string r = dnsRule(user, dev);
  auto rule = ReadFile(rulePath());
  std::string mark = (rule && *rule == r) ? r : r + std::string(kRefused);
  (void)WriteFileAtomic(ruleMarkPath(copy), mark, {.mode = 0644, .uniqueTemp = true});
}

std::pair<bool, bool> parseLinkDNS(std::string_view out, const std::string& dev) {
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.remove_suffix(1);
  std::vector<std::string_view> lines;
  for (auto l : out | std::views::split('\n')) lines.emplace_back(l.begin(), l.end());
  if (lines.empty()) return {false, false};
  std::string_view first = lines[0];
  while (!first.empty() && (first.back() == ' ' || first.back() == '\t' || first.back() == '\r')) first.remove_suffix(1);
  static const RE2 re(R"(^Link \d+ \(([^)]+)\):(.*)$)");
  std::string name, rest;
  if (!RE2::FullMatch(first, re, &name, &rest) || name != dev) return {false, false};
  if (!TrimAsciiSpace(rest).empty()) return {true, true};
  for (size_t i = 1; i < lines.size(); i++) {
    if (TrimAsciiSpace(lines[i]).empty()) continue;
    if (lines[i].starts_with(" ") || lines[i].starts_with("\t")) return {true, true};
    return {false, false};
  }
  return {false, true};
}

std::pair<bool, bool> LinkDNS(const Context& ctx) {
  std::string dev = Device();
  auto out = hooks().resolvectl(ctx, dev);
  if (!out) return {false, false};
  return parseLinkDNS(*out, dev);
}

}  // namespace zorel::tun

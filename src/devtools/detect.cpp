// The tool model, the options' paths and helpers, and the detection of every tool's state.
#include <re2/re2.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "devtools/devtools.h"
#include "i18n/i18n.h"

namespace zorel::devtools {

using namespace std::chrono_literals;

namespace {

const RE2& blockPortRE() {
  static const RE2 re(R"(127\.0\.0\.1[: ](\d+))");
  return re;
}

// stat follows symbolic links, so a link to a program counts as a file.
bool isFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool hasBlock(std::string_view text) { return !block(text).empty(); }

// A host name made only of letters, digits, dots and hyphens (goes into ssh and git files).
bool plainHost(std::string_view h) {
  // 253 is the longest a DNS name can be in text form.
  if (h.empty() || h.size() > 253) return false;
  for (char c : h)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  // A leading hyphen could be read as an option on a command line.
  return h.front() != '-';
}

}  // namespace

// ---- options ----

std::string Options::env(std::string_view name) const {
  // The hook replaces the process environment entirely when set. An unset variable gives an empty
  // string, so callers cannot tell unset from empty.
  if (Getenv) return Getenv(name);
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

std::string Options::path(std::string_view rel) const { return JoinPath(Home, rel); }

// Shortens a path for display. With Home "/home/u", "/home/u/x" becomes "~/x", but "/home/u2/x"
// stays, because a slash must follow the prefix.
std::string Options::shown(const std::string& full) const {
  if (!Home.empty()) {
    std::string h = Home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (full.size() > h.size() + 1 && full.starts_with(h) && full[h.size()] == '/')
      return "~/" + full.substr(h.size() + 1);
  }
  return full;
}

std::string Options::writtenPath() const { return JoinPath(DataDir, "written.json"); }

// zsh looks for its startup files in ZDOTDIR when that is set, and .zshenv is read by
// non-interactive shells too.
std::string Options::zshenvPath() const {
  std::string z = env("ZDOTDIR");
  return z.empty() ? path(".zshenv") : JoinPath(z, ".zshenv");
}
std::string Options::bashrcPath() const { return path(".bashrc"); }

// An empty result means a shell this code has no file for; readShell then reports "unknown".
std::string Options::shellFile() const {
  std::string sh = shell();
  if (sh == "zsh") return zshenvPath();
  if (sh == "bash") return bashrcPath();
  return {};
}

std::string Options::gitconfigPath() const {
  if (std::string g = env("GIT_CONFIG_GLOBAL"); !g.empty()) return g;
  // git reads ~/.gitconfig beside its XDG file, so a block there holds whether or not that exists.
  return path(".gitconfig");
}

std::string Options::sshConfigPath() const { return path(".ssh/config"); }

// Both colima.yaml and docker.sock are looked up here, so configuration and engine belong to the
// same profile, "default".
std::string Options::colimaDir() const {
  std::string c = env("COLIMA_HOME");
  return JoinPath(c.empty() ? path(".colima") : c, "default");
}
std::string Options::colimaPath() const { return JoinPath(colimaDir(), "colima.yaml"); }
std::string Options::dockerSocket() const { return JoinPath(colimaDir(), "docker.sock"); }

std::string Options::dockerConfigPath() const {
  std::string d = env("DOCKER_CONFIG");
  return JoinPath(d.empty() ? path(".docker") : d, "config.json");
}

// Takes a bare program name, not a path. The two Homebrew directories come before PATH, because a
// process not started from a terminal may have a PATH without them.
std::string find(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin"}) {
    std::string p = JoinPath(dir, name);
    // The file test is needed as well, because X_OK also succeeds on a directory that can be
    // entered.
    if (isFile(p) && ::access(p.c_str(), X_OK) == 0) return p;
  }
  return LookPath(name);
}

// Puts the settings shared by the commands in one place. The directories at the head of PATH are
// the ones find searches first, in the same order, so a child resolves names the same way.
RunOptions Options::cmd(const Context& ctx, const std::string& program, std::vector<std::string> args,
                        Duration limit) const {
  RunOptions r;
  r.argv.push_back(program);
  for (auto& a : args) r.argv.push_back(std::move(a));
  r.timeout = limit;
  // Stores the address of ctx, so the context must outlive the returned options.
  r.ctx = &ctx;
  const char* p = std::getenv("PATH");
  r.env = {"HOME=" + Home, "PATH=/opt/homebrew/bin:/usr/local/bin:" + std::string(p ? p : "")};
  r.maxOutput = 1 << 20;
  return r;
}

// Chooses by the last part of the path: "/bin/zsh" gives "zsh", and "/bin/sh", dash or no path at
// all give "bash". Other shells, such as fish, give an empty string, which callers treat as
// unsupported.
std::string shellOf(std::string_view system, std::string_view shellPath) {
  (void)system;
  std::string_view base = shellPath;
  if (size_t s = base.rfind('/'); s != std::string_view::npos) base = base.substr(s + 1);
  if (base == "zsh") return "zsh";
  if (base == "bash" || base == "dash" || base == "sh" || shellPath.empty()) return "bash";
  return {};
}

// An explicit Shell option wins over the SHELL variable.
std::string Options::shell() const {
  if (!Shell.empty()) return Shell;
  return shellOf("linux", env("SHELL"));
}

// Tells the variants apart by their help text, since they take different options for a SOCKS
// proxy. An empty result means neither known wording was found.
std::string netcatKind(std::string_view help) {
  if (help.find("Ncat") != std::string_view::npos) return "ncat";
  if (help.find("-X proto") != std::string_view::npos || help.find("proxy_protocol") != std::string_view::npos ||
      help.find("OpenBSD") != std::string_view::npos)
    return "openbsd";
  return {};
}

namespace {
// Asks nc first, as that name may belong to either variant. The output is used whatever the exit
// status, because a help call may well end with an error.
std::string detectNetcat() {
  if (std::string nc = find("nc"); !nc.empty()) {
    RunOptions r;
    r.argv = {nc, "-h"};
    r.timeout = 2s;
    r.maxOutput = 1 << 16;
    if (auto res = RunCommand(r)) {
      std::string kind = netcatKind(res->out + res->err);
      if (!kind.empty()) return kind;
    }
  }
  // Reached when nc is missing, gives no result or has an unknown help text.
  if (!find("ncat").empty()) return "ncat";
  return {};
}
}  // namespace

// An explicit setting wins, and "none" stands for no netcat. Otherwise detection runs once per
// process, guarded by call_once for concurrent callers, so a netcat installed later is not noticed
// until a restart.
std::string Options::netcat() const {
  if (Netcat == "none") return {};
  if (!Netcat.empty()) return Netcat;
  static std::once_flag once;
  static std::string kind;
  std::call_once(once, [] { kind = detectNetcat(); });
  return kind;
}

std::string Options::listening() const {
  // bash opens the connection itself; zsh asks the netcat.
  if (shell() == "bash") return Sprintf("(exec 3<>/dev/tcp/127.0.0.1/%d)", Port);
  return listeningWith(netcat());
}

// Builds the port test for a given netcat. sshBlock calls this directly and not listening(),
// because ssh runs the text in the user's login shell, where bash's /dev/tcp may not exist.
std::string Options::listeningWith(const std::string& kind) const {
  if (kind == "ncat") return Sprintf("ncat -z 127.0.0.1 %d", Port);
  return Sprintf("nc -z 127.0.0.1 %d", Port);
}

namespace {
std::vector<std::string> noProxyList(const std::vector<std::string>& noProxy, const std::vector<std::string>& extras) {
  std::vector<std::string> list = {"localhost", "127.0.0.0/8"};
  for (const auto& e : extras) list.push_back(e);
  for (const auto& e : noProxy)
    if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
  return list;
}
}  // namespace

std::string Options::noProxy(const std::vector<std::string>& extras) const {
  return Join(noProxyList(NoProxy, extras), ",");
}

std::vector<std::string> Options::shellBlock() const {
  // The exports only while something listens on the port: a terminal opened while Zorel is
  // away connects directly. The list reaches the shell as plain text: an entry the shell would
  // read otherwise is left out whole, never cut into pieces.
  std::vector<std::string> safe;
  for (const auto& e : noProxyList(NoProxy, {"127.0.0.1", "::1"})) {
    if (e.find_first_of("\"$`\\\n\r") != std::string::npos) continue;
    safe.push_back(e);
  }
  std::string addr = Sprintf("http://127.0.0.1:%d", Port);
  std::string np = Join(safe, ",");
  // Upper and lower case names are both exported because programs differ in which they read. The
  // test's error output is discarded, so a closed port prints nothing in a new terminal.
  return {"if " + listening() + " 2>/dev/null; then",
          Sprintf("  export http_proxy=%s https_proxy=%s HTTP_PROXY=%s HTTPS_PROXY=%s no_proxy=\"%s\" NO_PROXY=\"%s\"",
                  addr, addr, addr, addr, np, np),
          "fi"};
}

Error noNetcat() {
  return Error(std::string(i18n::T("需要一个能走 SOCKS 的 netcat：请安装 netcat-openbsd 或 ncat",
                                   "This needs a netcat that speaks SOCKS: install netcat-openbsd or ncat")));
}

// Builds a Match block whose ProxyCommand applies to the git host only while the port answers;
// otherwise ssh connects directly. Without a netcat there is nothing to carry the connection, so
// that is an error.
Result<std::vector<std::string>> Options::sshBlock() const {
  std::string kind = netcat();
  if (kind.empty()) return Fail(noNetcat());
  // The host goes into the file unquoted, so it must be a plain name before the lines are built.
  if (!plainHost(Hosts.gitHost)) return Fail("devtools: bad git host " + Quote(Hosts.gitHost));
  // Sprintf turns %%h and %%p into %h and %p, which ssh then replaces with the target's host and
  // port.
  std::string proxy = kind == "ncat" ? Sprintf("ncat --proxy-type socks5 --proxy 127.0.0.1:%d %%h %%p", Port)
                                     : Sprintf("nc -X 5 -x 127.0.0.1:%d %%h %%p", Port);
  // The closing "Match all" ends the condition, so settings that follow the block in the file
  // apply to all hosts again.
  return std::vector<std::string>{"Match host " + Hosts.gitHost + " exec \"" + listeningWith(kind) + "\"",
                                  "  ProxyCommand " + proxy, "Match all"};
}

// A section with a URL outranks a plain [http] section in git, so this changes the proxy for the
// one host and leaves other remotes alone.
std::vector<std::string> Options::gitDirectBlock() const {
  return {"[http " + gitQuote("https://" + Hosts.gitHost) + "]", "  proxy = \"\""};
}

std::string Options::containerAddr() const { return Sprintf("http://%s:%d", gateway(), Port); }

// Takes the first port in the block. 0 means none was found, which makes readShell and readGitSSH
// report "stale" for a real port.
int blockPortOf(const std::vector<std::string>& lines) {
  std::string text = Join(lines, "\n");
  std::string digits;
  if (!RE2::PartialMatch(text, blockPortRE(), &digits)) return 0;
  if (digits.size() > 9) return 0;
  return std::atoi(digits.c_str());
}

namespace {
struct URLParts {
  std::string host;
  int port = 0;
  bool ok = false;
};
URLParts parseURL(std::string_view v) {
  std::string s(v);
  if (s.find("://") == std::string::npos) s = "http://" + s;
  URLParts out;
  size_t sep = s.find("://");
  std::string_view rest = std::string_view(s).substr(sep + 3);
  std::string_view auth = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = auth.rfind('@'); at != std::string_view::npos) auth = auth.substr(at + 1);
  std::string_view portText;
  // An IPv6 host holds colons itself, so its end is the bracket, and just a colon right behind
  // that starts a port.
  if (auth.starts_with("[")) {
    size_t close = auth.find(']');
    if (close == std::string_view::npos) return out;
    out.host = std::string(auth.substr(1, close - 1));
    std::string_view after = auth.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return out;
      portText = after.substr(1);
    }
  } else {
    size_t colon = auth.rfind(':');
    if (colon != std::string_view::npos) {
      portText = auth.substr(colon + 1);
      auth = auth.substr(0, colon);
    }
    out.host = std::string(auth);
  }
  // A port that is not a number spoils the whole value: the host is cleared, so it matches nothing
  // in judge.
  for (char c : portText)
    if (c < '0' || c > '9') {
      out.host.clear();
      return out;
    }
  // Six digits at most keep atoi within int; a longer port stays 0.
  if (!portText.empty() && portText.size() < 7) out.port = std::atoi(std::string(portText).c_str());
  out.ok = true;
  return out;
}
}  // namespace

int portOf(std::string_view value) { return parseURL(value).port; }
std::string hostOf(std::string_view value) { return parseURL(value).host; }

// Fills in a tool from a proxy value. For a setting written here the port alone decides: the
// current one is "on", another "stale". For the user's own setting, "on" needs both our port and
// one of the given hosts.
void judge(Tool& t, const Options& o, const std::string& value, bool zorel, const std::vector<std::string>& hosts) {
  t.Value = value;
  int port = portOf(value);
  if (zorel) {
    t.Source = "zorel";
    t.Applied = "proxy";
    t.Port = port;
    t.State = port == o.Port ? "on" : "stale";
    return;
  }
  t.Source = "own";
  t.State = "other";
  std::string host = hostOf(value);
  // Source stays "own" and Applied is left unset, so DirectAction offers no undo for a setting
  // this code did not write.
  if (port == o.Port && std::find(hosts.begin(), hosts.end(), host) != hosts.end()) t.State = "on";
}

// ---- tools ----

std::string Tool::ProxyAction() const {
  // The order of these tests matters: "stale" must come before the Applied test, and a git block
  // that forces direct gets "undo" here even though its state is "off".
  if (State == "on" || ID == "langs") return {};
  if (State == "stale") return "update";
  if (Applied == "direct") return "undo";
  // Source must be "none", so a proxy the user switched off by hand is not overwritten. git-https
  // is left out because it follows the shell and has no proxy block of its own.
  if (State == "off" && Source == "none" && ID != "git-https") return "apply";
  return {};
}

std::string Tool::DirectAction() const {
  if (Applied == "proxy") return "undo";
  // Going direct is offered for git when it follows a shell whose proxy is on; otherwise there is
  // nothing to bypass.
  if (ID == "git-https" && Source == "follow" && State == "on") return "direct";
  return {};
}

// Empty strings, a zero port and false flags are left out, so a reader must treat a missing key as
// that default.
Json ToJson(const Tool& t) {
  Json j = Json::object();
  j["id"] = t.ID;
  j["state"] = t.State;
  j["source"] = t.Source;
  if (!t.Applied.empty()) j["applied"] = t.Applied;
  if (!t.Guard.empty()) j["guard"] = t.Guard;
  if (!t.Value.empty()) j["value"] = t.Value;
  if (!t.File.empty()) j["file"] = t.File;
  if (t.Port) j["port"] = t.Port;
  if (t.Pending) j["pending"] = true;
  if (t.Restart) j["restart"] = true;
  return j;
}

std::vector<std::string> Absent(const std::vector<Tool>& tools) {
  auto has = [&](std::string_view id) {
    return std::any_of(tools.begin(), tools.end(), [&](const Tool& t) { return t.ID == id; });
  };
  // Detect puts a shell entry in each of its lists, so a list without one holds no detection
  // result and says nothing about what is absent.
  if (!has("shell")) return {};
  std::vector<std::string> out;
  if (!has("dockerd")) out.push_back("Colima");
  if (!has("git-https")) out.push_back("Git");
  if (!has("langs")) out.push_back("Go · pip · Homebrew");
  return out;
}

// Picks the tools whose setting was written here and has no fallback, so they would lose their
// connection when the proxy stops.
std::vector<Tool> toolsAtRisk(const std::vector<Tool>& tools) {
  std::vector<Tool> out;
  for (const auto& t : tools)
    if (t.Guard == "need" && t.Applied == "proxy") out.push_back(t);
  return out;
}

// Gives a similar answer from files alone, without starting a shell or asking the engine. A tool
// counts if the record names it and its file still holds a proxy, so a setting removed by hand is
// not reported.
std::vector<Tool> atRiskFromFiles(const Options& o) {
  std::vector<Tool> out;
  auto written = o.loadWritten();
  if (o.colimaInstalled() && written.contains("dockerd")) {
    auto c = readColima(o);
    if (c && !c->file.HTTP.empty())
      out.push_back(Tool{.ID = "dockerd", .State = "on", .Source = "zorel", .Applied = "proxy", .Guard = "need",
                         .File = o.shown(o.colimaPath()), .Restart = true});
  }
  if (written.contains("containers")) {
    auto cfg = readDockerConfig(o);
    if (cfg && !containerValue(*cfg).empty())
      out.push_back(Tool{.ID = "containers", .State = "on", .Source = "zorel", .Applied = "proxy", .Guard = "need",
                         .File = o.shown(o.dockerConfigPath())});
  }
  // The shell is never at risk: its block tests the port and goes direct when nothing
  // listens there.
  return out;
}

std::string toolQuitSay(std::string_view id) {
  if (id == "dockerd") return std::string(i18n::T("docker pull 会失败", "docker pull will fail"));
  return std::string(i18n::T("新容器和 docker build 会失败", "New containers and docker build will fail"));
}

// Asks an interactive shell what it would export. nullopt means it could not be asked, while an
// empty string means it sets no proxy. Callers must keep the two apart.
std::optional<std::string> shellValue(const Context& ctx, const Options& o) {
  std::string sh = find(o.shell());
  if (o.shell().empty() || sh.empty()) return std::nullopt;
  // The lower-case variable wins and the upper-case one fills in when it is unset or empty. The
  // marker separates the value from what startup files print.
  auto r = o.cmd(ctx, sh, {"-ic", "printf '%s\\n' \"__ZOREL__${https_proxy:-$HTTPS_PROXY}\""}, 6s);
  r.input = "";
  auto res = RunCommand(r);
  if (!res) return std::nullopt;
  // A failed exit status alone does not discard the answer, as long as something was printed.
  if (!res->Ok() && res->out.empty()) return std::nullopt;
  size_t at = res->out.rfind("__ZOREL__");
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(res->out).substr(at + 9);
  rest = rest.substr(0, rest.find('\n'));
  return std::string(TrimAsciiSpace(rest));
}

// Looks for the written block first and trusts it without starting a shell, which is slower and
// runs the user's startup files. The shell is asked only when the file holds no block.
Tool readShell(const Context& ctx, const Options& o) {
  Tool t;
  t.ID = "shell";
  t.Guard = "auto";  // its block falls back to direct while nothing listens on the port
  std::string file = o.shellFile();
  if (file.empty()) {
    t.State = "unknown";
    return t;
  }
  t.File = o.shown(file);
  auto text = read(file);
  if (!text) {
    t.State = "unknown";
    return t;
  }
  if (auto b = block(*text); !b.empty()) {
    t.Source = "zorel";
    t.Applied = "proxy";
    t.Port = blockPortOf(b);
    t.State = t.Port == o.Port ? "on" : "stale";
    return t;
  }
  auto v = shellValue(ctx, o);
  if (!v) {
    t.State = "unknown";
    return t;
  }
  // An empty value leaves the tool at its initial state.
  if (!v->empty()) judge(t, o, *v, false, {"127.0.0.1", "localhost"});
  return t;
}

// git uses the proxy variables unless told otherwise, so this starts from the shell's state and
// lets git's own configuration override it. The shell must therefore have been read before.
Tool readGitHTTPS(const Context& ctx, const Options& o, const Tool& shell) {
  Tool t;
  t.ID = "git-https";
  t.State = shell.State;
  t.Value = shell.Value;
  t.Source = "follow";
  std::string file = o.gitconfigPath();
  t.File = o.shown(file);
  auto text = read(file);
  if (!text) {
    t.State = "unknown";
    return t;
  }
  // The block written here forces a direct connection, so finding it means "off", the reverse of
  // the shell's block.
  if (hasBlock(*text)) {
    t.State = "off";
    t.Source = "zorel";
    t.Applied = "direct";
    t.Value.clear();
    return t;
  }
  std::string git = find("git");
  if (git.empty()) return t;
  // Lets git choose the value that fits the URL best, so a section for one host counts as well as
  // a general one. Without a match git exits with an error, and the shell's state stands.
  auto r = o.cmd(ctx, git, {"config", "--global", "--get-urlmatch", "http.proxy", "https://" + o.Hosts.gitHost}, 3s);
  auto res = RunCommand(r);
  if (!res || !res->Ok()) return t;
  std::string v(TrimAsciiSpace(res->out));
  t.Value.clear();
  if (!v.empty()) {
    judge(t, o, v, false, {"127.0.0.1", "localhost"});
  } else {
    // The key is set but has no value: the user turned the proxy off for git, so it no longer
    // follows the shell.
    t.State = "off";
    t.Source = "own";
  }
  return t;
}

// Looks for the written block first; without one it asks ssh which proxy would apply, so that
// includes and patterns are resolved by ssh itself.
Tool readGitSSH(const Context& ctx, const Options& o) {
  Tool t;
  t.ID = "git-ssh";
  t.Guard = "auto";
  std::string file = o.sshConfigPath();
  t.File = o.shown(file);
  auto text = read(file);
  if (!text) {
    t.State = "unknown";
    return t;
  }
  if (auto b = block(*text); !b.empty()) {
    t.Source = "zorel";
    t.Applied = "proxy";
    t.Port = blockPortOf(b);
    t.State = t.Port == o.Port ? "on" : "stale";
    return t;
  }
  std::string ssh = find("ssh");
  if (ssh.empty()) {
    t.State = "unknown";
    return t;
  }
  std::vector<std::string> args;
  if (!text->empty()) args = {"-F", file};
  // -G prints the resulting configuration for the host and exits without connecting.
  args.push_back("-G");
  args.push_back(o.Hosts.gitHost);
  auto res = RunCommand(o.cmd(ctx, ssh, args, 3s));
  if (!res || !res->Ok()) {
    t.State = "unknown";
    return t;
  }
  std::string want = Sprintf(":%d", o.Port);
  for (const auto& line : splitNL(res->out)) {
    size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    std::string key = AsciiLower(line.substr(0, sp));
    std::string value(TrimAsciiSpace(std::string_view(line).substr(sp + 1)));
    // "none" is how ssh spells a disabled proxy, so it does not count as a setting.
    if ((key == "proxycommand" || key == "proxyjump") && !value.empty() && value != "none") {
      t.Source = "own";
      t.State = "other";
      t.Value = value;
      // ":" and the port, not followed by another digit.
      for (size_t at = value.find(want); at != std::string::npos; at = value.find(want, at + 1)) {
        size_t end = at + want.size();
        if (end >= value.size() || !std::isdigit(static_cast<unsigned char>(value[end]))) {
          t.State = "on";
          break;
        }
      }
    }
  }
  return t;
}

// The Docker client's file has no marker block, so the record of written tools decides whether the
// value is ours or the user's.
Tool readContainers(const Options& o, const std::map<std::string, int>& written) {
  Tool t;
  t.ID = "containers";
  t.Guard = "need";
  t.File = o.shown(o.dockerConfigPath());
  auto cfg = readDockerConfig(o);
  if (!cfg) {
    t.State = "unknown";
    return t;
  }
  std::string v = containerValue(*cfg);
  if (!v.empty()) judge(t, o, v, written.contains("containers"), {o.gateway(), std::string(kDockerHostName)});
  return t;
}

// Compares two sources: colima.yaml says what is wanted, the engine what is in use. The two differ
// until Colima is restarted.
Tool readDockerd(const Context& ctx, const Options& o, const std::map<std::string, int>& written) {
  Tool t;
  t.ID = "dockerd";
  t.Guard = "need";
  t.Restart = true;
  t.File = o.shown(o.colimaPath());
  auto c = readColima(o);
  if (!c) {
    t.State = "unknown";
    return t;
  }
  // No proxy in the file leaves the initial state, and the engine is not asked.
  if (c->file.HTTP.empty()) return t;
  bool ours = written.contains("dockerd");
  std::string gw = c->file.Gateway.empty() ? std::string(kDefaultGateway) : c->file.Gateway;
  judge(t, o, c->file.HTTP, ours, {gw});
  Context sub = Context::WithTimeout(ctx, 2s);
  auto engine = o.daemonProxy(sub);
  // The file is right but the engine still runs with another value, so the tool is "stale" and
  // marked as waiting for a restart. An engine that does not answer changes nothing.
  if (engine && *engine != c->file.HTTP && ours && t.State == "on") {
    t.State = "stale";
    t.Pending = true;
  }
  return t;
}

// Reads the tools in a fixed order, which is also the order of the list. The shell comes before
// langs and git-https, because both take over its state.
std::vector<Tool> Detect(const Context& ctx, const Options& o) {
  auto written = o.loadWritten();
  std::vector<Tool> out;
  if (o.colimaInstalled()) {
    out.push_back(readDockerd(ctx, o, written));
    out.push_back(readContainers(o, written));
  }
  Tool shell = readShell(ctx, o);
  out.push_back(shell);
  // One of the three programs is enough for the single langs entry, hence the break; without it
  // the list could hold the same id three times.
  for (const char* p : {"go", "pip3", "brew"}) {
    if (find(p).empty()) continue;
    Tool langs;
    langs.ID = "langs";
    langs.State = shell.State;
    langs.Value = shell.Value;
    langs.Source = "follow";
    out.push_back(langs);
    break;
  }
  if (!find("git").empty()) out.push_back(readGitHTTPS(ctx, o, shell));
  // Added whether or not ssh is installed; a missing ssh shows as "unknown" if its file holds no
  // block.
  out.push_back(readGitSSH(ctx, o));
  return out;
}

}  // namespace zorel::devtools

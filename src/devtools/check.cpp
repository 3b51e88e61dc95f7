// Checks: one real request per tool, judged by the address the tool says it connected to.
#include <arpa/inet.h>
#include <re2/re2.h>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "devtools/devtools.h"

namespace zorel::devtools {

using namespace std::chrono_literals;

namespace {

// The script's output, split at the marker. If a shell ran but no marker came back, before holds
// the whole output and err says why; if no shell was found, both strings stay empty.
struct ShellOut {
  std::string before, after;
  std::optional<Error> err;
};

// Runs the script in the user's own shell as an interactive one (-i), so the proxy variables come
// from its startup files. Those files may print text of their own, so scripts print a marker that
// separates their answer from the noise.
ShellOut inShell(const Context& ctx, const Options& o, const std::string& script) {
  ShellOut out;
  std::string name = o.shell();
  std::string sh = name.empty() ? std::string() : find(name);
  if (sh.empty()) {
    out.err = Error("no zsh or bash");
    return out;
  }
  // Both outputs in one stream, in the order they were written: sh only joins the streams;
  // the shell and the script reach it as arguments, never as shell text.
  auto r = o.cmd(ctx, "/bin/sh", {"-c", "exec \"$0\" -ic \"$1\" 2>&1", sh, script}, Duration::zero());
  r.input = "";
  auto res = RunCommand(r);
  std::string all;
  Error runErr("no answer");
  if (res) {
    all = res->out + res->err;
    if (!res->Ok()) runErr = Error(res->Describe());
  } else {
    runErr = res.error();
  }
  // The last marker counts, so an earlier one stays in before. With "hi\n__ZOREL__0\n", before is
  // "hi\n" and after is "0\n"; 9 is the marker's length. Once the marker is there, a failed exit
  // status is not an error here: the callers judge the answer.
  size_t at = all.rfind("__ZOREL__");
  if (at != std::string::npos) {
    out.before = all.substr(0, at);
    out.after = all.substr(at + 9);
    return out;
  }
  out.before = all;
  out.err = Error(Sprintf("%s: %s", runErr.message(), lastLine(all)));
  return out;
}

Check cannot(std::string what, std::string detail) {
  Check c;
  c.Result = "cannot";
  c.What = std::move(what);
  c.Detail = std::move(detail);
  return c;
}

// Lets curl report the peer it really connected to: through a proxy, remote_ip and remote_port are
// the proxy's, not the site's. The answer goes through parseCurl and then judgeConn.
Check testShell(const Context& parent, const Options& o) {
  Context ctx = Context::WithTimeout(parent, 20s);
  std::string what = "curl " + o.Hosts.checkURL;
  std::string script = "curl -sS -o /dev/null --max-time 10 -w '__ZOREL__%{remote_ip} %{remote_port} %{http_code}\\n' " +
                       shellSingleQuote(o.Hosts.checkURL);
  auto r = inShell(ctx, o, script);
  ctx.Cancel();
  if (r.err) return cannot(what, r.err->message());
  auto c = parseCurl(r.after);
  if (!c) return cannot(what, lastLine(r.after));
  // Port 0 means curl made no connection, so there is no address to judge. Its error message
  // stands before the marker and becomes the detail.
  if (c->port == 0) return cannot(what, lastLine(r.before));
  return judgeConn(o, what, c->ip, c->port, c->code >= 200 && c->code <= 399, Sprintf("HTTP %d", c->code));
}

// Takes the address from git's curl trace, because git has no option that prints the peer. The
// trace lands before the marker, for parseConnected, and the exit status of ls-remote after it.
Check testGitHTTPS(const Context& parent, const Options& o) {
  std::string what = "git ls-remote " + o.Hosts.gitRepo;
  std::string git = find("git");
  if (git.empty()) return cannot(what, "no git");
  Context ctx = Context::WithTimeout(parent, 30s);
  // GIT_TERMINAL_PROMPT=0 makes git fail instead of waiting for a user name. The echo must
  // directly follow ls-remote, since $? holds the status of the last command.
  std::string script = Sprintf(
      "GIT_TRACE_CURL=1 GIT_TRACE_CURL_NO_DATA=1 GIT_TERMINAL_PROMPT=0 %s ls-remote %s HEAD 2>&1; echo \"__ZOREL__$?\"",
      shellSingleQuote(git), shellSingleQuote(o.Hosts.gitRepo));
  auto r = inShell(ctx, o, script);
  ctx.Cancel();
  if (r.err) return cannot(what, r.err->message());
  auto conn = parseConnected(r.before);
  if (!conn) return cannot(what, lastLine(r.before));
  return judgeConn(o, what, conn->ip, conn->port, TrimAsciiSpace(r.after) == "0", lastLine(r.before));
}

// Reads the outcome from ssh's -v log and ignores the exit status, because git hosts commonly
// close a -T session with a non-zero status even after a good login.
Check testGitSSH(const Context& parent, const Options& o) {
  std::string dest = "git@" + o.Hosts.gitHost;
  Check c;
  c.What = "ssh -T " + dest;
  std::string ssh = find("ssh");
  if (ssh.empty()) return cannot(c.What, "no ssh");
  Context ctx = Context::WithTimeout(parent, 20s);
  std::vector<std::string> args = {"-v", "-T", "-o", "BatchMode=yes", "-o", "ConnectTimeout=10"};
  std::string cfg = o.sshConfigPath();
  // ssh looks up the home directory in the user database, not in HOME, so the file under o.Home is
  // named explicitly. An unreadable or empty file adds no -F.
  if (auto t = read(cfg); t && !t->empty()) {
    args.push_back("-F");
    args.push_back(cfg);
  }
  args.push_back(dest);
  auto r = o.cmd(ctx, ssh, args, Duration::zero());
  r.input = "";
  auto res = RunCommand(r);
  ctx.Cancel();
  std::string all = res ? res->out + res->err : std::string();
  auto p = parseSSH(all);
  c.Via = p.proxyCommand;
  if (p.proxyCommand.empty()) {
    c.Result = "direct";
    return c;
  }
  if (p.proxyCommand.find(Sprintf("127.0.0.1:%d", o.Port)) == std::string::npos &&
      p.proxyCommand.find(Sprintf("localhost:%d", o.Port)) == std::string::npos) {
    c.Result = "elsewhere";
    return c;
  }
  // The remote version line shows that the proxy command reached an SSH server. Login comes later
  // and does not matter, so a missing key still gives "ok".
  if (p.version) {
    c.Result = "ok";
  } else {
    c.Result = "failed";
    c.Detail = lastLine(all);
  }
  return c;
}

// Asks the engine which proxy it uses, and sends a registry request through it only if the port is
// ours.
Check testDockerd(const Context& parent, const Options& o) {
  std::string image = o.Hosts.image;
  std::string shown = image;
  // Shortens the name for display; the request below keeps the full one.
  // "docker.io/library/alpine" has a dot before its first slash, so it becomes "library/alpine"
  // and then "alpine", while "team/app" stays whole.
  if (size_t slash = shown.find('/'); slash != std::string::npos && shown.substr(0, slash).find('.') != std::string::npos)
    shown = shown.substr(slash + 1);
  if (shown.starts_with("library/")) shown = shown.substr(8);
  Check c;
  c.What = "docker pull " + shown;
  Context ctx = Context::WithTimeout(parent, 30s);
  auto proxy = o.daemonProxy(ctx);
  if (!proxy) return cannot(c.What, "Colima isn't running");
  c.Via = *proxy;
  if (proxy->empty()) {
    c.Result = "direct";
    return c;
  }
  // Just the port is compared, because colimaBlock gives the engine the gateway's address and not
  // a loopback one.
  if (portOf(*proxy) != o.Port) {
    c.Result = "elsewhere";
    return c;
  }
  // This endpoint makes the engine contact the registry for the image's description, so the path
  // is tested without downloading layers.
  auto r = o.engineGet(ctx, "/distribution/" + image + "/json");
  ctx.Cancel();
  if (!r) {
    c.Result = "failed";
    c.Detail = r.error().message();
    return c;
  }
  if (r->first == 200) {
    c.Result = "ok";
    return c;
  }
  std::string msg;
  if (auto j = ParseJson(r->second); j && j->is_object()) msg = GetString(*j, "message");
  c.Result = "failed";
  c.Detail = Sprintf("HTTP %d %s", r->first, msg);
  return c;
}

}  // namespace

// Keep these ids in step with the branches in Test, which answers "cannot" for others.
bool Testable(std::string_view id) { return id == "shell" || id == "git-https" || id == "git-ssh" || id == "dockerd"; }

Check Test(const Context& ctx, const std::string& id, const Options& o) {
  SteadyTime start = std::chrono::steady_clock::now();
  Check c;
  if (id == "shell") c = testShell(ctx, o);
  else if (id == "dockerd") c = testDockerd(ctx, o);
  else if (id == "git-ssh") c = testGitSSH(ctx, o);
  else if (id == "git-https") c = testGitHTTPS(ctx, o);
  else c = cannot("", Sprintf("%s has no check", id));
  c.Took = std::chrono::steady_clock::now() - start;
  return c;
}

// Turns an address into a verdict. Loopback on our port is tested first, so a proxy that itself
// listens on 443 is not taken for a direct connection. After that, 22, 80 and 443 mean "direct"
// and other ports "elsewhere", whatever ok says.
Check judgeConn(const Options& o, const std::string& what, const std::string& ip, int port, bool ok,
                const std::string& detail) {
  Check c;
  c.What = what;
  // An IPv6 address needs brackets to set it apart from the port: "::1" and 7890 give
  // "[::1]:7890".
  std::string addr = (ip.find(':') != std::string::npos ? "[" + ip + "]" : ip) + Sprintf(":%d", port);
  bool local = port == o.Port && isLoopback(ip);
  if (local) {
    c.Via = addr;
    if (ok) {
      c.Result = "ok";
    } else {
      c.Result = "failed";
      c.Detail = detail;
    }
    return c;
  }
  if (port == 22 || port == 80 || port == 443) {
    c.Result = "direct";
    return c;
  }
  c.Result = "elsewhere";
  c.Via = addr;
  return c;
}

std::optional<CurlOut> parseCurl(std::string_view text) {
  std::string_view t = TrimAsciiSpace(text);
  t = t.substr(0, t.find('\n'));
  std::vector<std::string> f;
  for (const auto& p : splitNL(ReplaceAll(t, " ", "\n")))
    if (!p.empty()) f.push_back(p);
  // An unconnected curl prints an empty address: " 0 000" trims to two fields, and the empty one
  // is put back to give port 0 and code 0.
  if (f.size() == 2) f.insert(f.begin(), "");
  if (f.size() != 3) return std::nullopt;
  auto num = [](const std::string& s, int* out) {
    // Nine digits at most keep atoi within int.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    *out = std::atoi(s.c_str());
    return true;
  };
  CurlOut c;
  c.ip = f[0];
  if (!num(f[1], &c.port) || !num(f[2], &c.code)) return std::nullopt;
  return c;
}

// Returns the first confirmed connection. A "Trying" line is just an attempt, so it is remembered
// and returned only once a later line shows a tunnel or TLS on it; attempts alone give nullopt.
std::optional<Conn> parseConnected(std::string_view text) {
  static const RE2 connected(R"(Connected to \S+ \(([^)]+)\) port (\d+)|Established connection to \S+ \((\S+) port (\d+))");
  // A bracketed IPv6 address first: a lazy match would stop at its first colon.
  static const RE2 trying(R"(Trying (?:\[([0-9A-Fa-f:.]+)\]|([0-9A-Fa-f:.]+)):(\d+))");
  static const RE2 tunnel(R"(CONNECT tunnel established|Establishing HTTP proxy tunnel|SSL connection using|ALPN: server)");
  std::optional<Conn> remembered;
  auto port = [](const std::string& s, int* out) {
    if (s.empty() || s.size() > 5) return false;
    *out = std::atoi(s.c_str());
    return true;
  };
  for (const auto& line : splitNL(text)) {
    std::string a1, p1, a2, p2;
    if (RE2::PartialMatch(line, connected, &a1, &p1, &a2, &p2)) {
      Conn c;
      // RE2 leaves the groups of the alternative that did not match empty, so an empty a1 means
      // the "Established" wording matched.
      c.ip = a1.empty() ? a2 : a1;
      if (port(a1.empty() ? p2 : p1, &c.port)) return c;
    }
    std::string ip6, ip, ps;
    if (RE2::PartialMatch(line, trying, &ip6, &ip, &ps)) {
      Conn c;
      c.ip = ip6.empty() ? ip : ip6;
      if (port(ps, &c.port)) remembered = c;
    }
    if (remembered && RE2::PartialMatch(line, tunnel)) return remembered;
  }
  return std::nullopt;
}

SSHOut parseSSH(std::string_view text) {
  static const RE2 cmd(R"(Executing proxy command: (.*))");
  SSHOut out;
  std::string c;
  // The dot stops at a newline, so the capture is the rest of that one line; trimming removes a
  // trailing carriage return.
  if (RE2::PartialMatch(text, cmd, &c)) out.proxyCommand = std::string(TrimAsciiSpace(c));
  out.version = text.find("Remote protocol version") != std::string_view::npos;
  return out;
}

std::string lastLine(std::string_view text) {
  std::string_view t = TrimAsciiSpace(text);
  if (t.empty()) return {};
  // Carriage returns also split lines, so of progress output like "10%\r100%" just "100%" is left.
  size_t nl = t.find_last_of("\r\n");
  if (nl != std::string_view::npos) t = t.substr(nl + 1);
  return std::string(TrimAsciiSpace(t));
}

bool isLoopback(std::string_view ip) {
  std::string s(ip);
  in_addr a4{};
  if (::inet_pton(AF_INET, s.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (::inet_pton(AF_INET6, s.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
  return false;
}

Json ToJson(const Check& c) {
  Json j = Json::object();
  j["result"] = c.Result;
  j["what"] = c.What;
  if (!c.Via.empty()) j["via"] = c.Via;
  if (!c.Detail.empty()) j["detail"] = c.Detail;
  // The duration is written as a whole number of nanoseconds.
  j["took"] = std::chrono::duration_cast<std::chrono::nanoseconds>(c.Took).count();
  return j;
}

}  // namespace zorel::devtools

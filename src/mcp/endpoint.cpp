/*
 * Works out the address, token and TLS choice of the agents' HTTP endpoint, serves it, and answers
 * the command line's questions about it. The two sides meet in the run file: serveMCPHTTP writes
 * it once it is listening and removes it when serving ends, and mcpEndpointNow prefers it to the
 * caller's own environment, which may differ from the serving process's. Inside the serving
 * process the outcome, good or bad, goes out through a pointer guarded by a mutex. In serveMCPHTTP
 * the order matters: old run file gone, token and TLS settled, listener open, and only then state
 * and run file published.
 */
#include "mcp/endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "mcp/http.h"
#include "base/strings.h"

namespace zorel::mcp {

using i18n::T;

namespace {


// Guards only the pointer below. The state it points to is const and replaced whole, so a reader
// can go on using its copy of the pointer after the lock is released.
std::mutex stateMu;
std::shared_ptr<const EndpointState> state;

// host and port of an address; false when it has no port.
bool SplitHostPort(const std::string& addr, std::string& host, std::string& port) {
  // The last colon separates the port, so "[::1]:7900" splits into "[::1]" and "7900", and the
  // brackets come off below. An empty host is accepted (":7900"), an empty port is not. On failure
  // host and port may already hold pieces of the address, so callers must reset them.
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) return false;
  host = addr.substr(0, colon);
  port = addr.substr(colon + 1);
  if (host.starts_with("[")) {
    if (!host.ends_with("]")) return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 address without brackets
  }
  return !port.empty();
}

bool Unspecified(const std::string& h) { return h.empty() || h == "0.0.0.0" || h == "::"; }

bool Loopback(const std::string& h) {
  if (h == "localhost" || h == "::1") return true;
  in_addr a{};
  return ::inet_pton(AF_INET, h.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::string RunPath(const std::string& dataDir) { return JoinPath(dataDir, "mcp-http.json"); }

}  // namespace

std::shared_ptr<const EndpointState> httpState() {
  std::lock_guard lock(stateMu);
  return state;
}

void publishHTTPState(std::shared_ptr<const EndpointState> s) {
  std::lock_guard lock(stateMu);
  state = std::move(s);
}

std::string mcpHTTPAddr(const Getenv& env) {
  std::string v = TrimmedCopy(env("ZOREL_MCP_HTTP"));
  if (v.empty()) return {};
  // "7900" becomes ":7900", which SplitHostPort reads as an empty host with a port.
  if (v.find(':') == std::string::npos) v = ":" + v;
  return v;
}

zorel::Result<TokenFrom> mcpHTTPToken(const std::string& dataDir, const Getenv& env, bool make) {
  std::string v = TrimmedCopy(env("ZOREL_MCP_TOKEN"));
  if (!v.empty()) {
    // A short token in the environment is an error, not a reason to fall back to the token file:
    // the user would otherwise be running with a token they did not choose.
    if (v.size() < kMinToken) return Fail(Sprintf("%s is shorter than 16 characters", "ZOREL_MCP_TOKEN"));
    return TokenFrom{v, "ZOREL_MCP_TOKEN"};
  }
  std::string path = JoinPath(dataDir, "mcp-token");
  auto t = make ? Token(path) : ReadToken(path);
  if (!t) return Fail(t.error());
  return TokenFrom{*t, path};
}

void writeMCPRun(const std::string& dataDir, const MCPRun& run) {
  Json j = Json::object();
  j["listen"] = run.Listen;
  // Optional keys are left out when they have nothing to say; "listen" is written every time
  // because readMCPRun rejects a file without it.
  if (run.TLS) j["tls"] = true;
  if (!run.Cert.empty()) j["cert"] = run.Cert;
  if (!run.Fingerprint.empty()) j["fingerprint"] = run.Fingerprint;
  std::string data = DumpJson(j, 2) + "\n";
  std::string path = RunPath(dataDir);
  // One write of a new file: the start removed any earlier one, and a reader takes the file only
  // when "listen" is in it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. Failure is
  // only logged: the endpoint keeps serving, but the mcp command then has to go by its own
  // environment.
  if (fd < 0) {
    Logf("mcp http: open %s: %s", path, std::strerror(errno));
    return;
  }
  // The mode given to open counts only for a file it creates, so fchmod sets it again before any
  // content goes in. If that fails, nothing is written.
  ssize_t n = ::fchmod(fd, 0600) == 0 ? ::write(fd, data.data(), data.size()) : -1;
  // Saved here because close may overwrite errno before it is logged.
  int err = errno;
  ::close(fd);
  if (n < 0) Logf("mcp http: write %s: %s", path, std::strerror(err));
  else if (static_cast<size_t>(n) != data.size()) Logf("mcp http: write %s: short write", path);
}

// A missing, unparsable or incomplete file gives the same nullopt, which callers take as "no
// instance is serving".
std::optional<MCPRun> readMCPRun(const std::string& dataDir) {
  auto data = ReadRegularFile(RunPath(dataDir), 65536);
  if (!data) return std::nullopt;
  auto j = ParseJson(*data);
  if (!j || !j->is_object()) return std::nullopt;
  MCPRun r;
  r.Listen = GetString(*j, "listen");
  r.TLS = GetBool(*j, "tls");
  r.Cert = GetString(*j, "cert");
  r.Fingerprint = GetString(*j, "fingerprint");
  if (r.Listen.empty()) return std::nullopt;
  return r;
}

zorel::Result<EndpointNow> mcpEndpointNow(const std::string& dataDir, const Getenv& env) {
  if (auto run = readMCPRun(dataDir)) {
    EndpointNow now{run->Listen, std::nullopt};
    if (!run->TLS) return now;
    auto pem = ReadFile(run->Cert);
    if (!pem) return Fail(pem.error());
    // The fingerprint below is computed from the certificate just read, not copied from the run
    // file.
    std::string blocks = certBlocks(*pem);
    if (blocks.empty()) return Fail(Sprintf("%s holds no certificate", run->Cert));
    TLSChoice c;
    c.cert = blocks;
    c.fingerprint = certFingerprint(blocks);
    c.from = run->Cert;
    // Decided by path alone: the certificate file in the data directory counts as self-signed.
    // This picks which instructions printMCPToken gives.
    c.selfSigned = run->Cert == JoinPath(dataDir, "mcp-tls.pem");
    now.tls = std::move(c);
    return now;
  }
  std::string addr = mcpHTTPAddr(env);
  // Being off is a success with an empty addr, so callers must test addr, not just the result.
  if (addr.empty()) return EndpointNow{};
  auto tls = mcpHTTPTLS(dataDir, env);
  if (!tls) return Fail(tls.error());
  return EndpointNow{addr, std::move(*tls)};
}

std::string mcpClientURL(const std::string& addr, bool tls) {
  std::string host, port;
  if (!SplitHostPort(addr, host, port)) {
    // A failed split can leave a fragment behind: "::1" leaves ":" in host. Cleared, it becomes
    // localhost below.
    host.clear();
    port = "7900";
  }
  if (Unspecified(host)) host = "localhost";
  std::string hp = host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
  return std::string(tls ? "https" : "http") + "://" + hp + "/mcp";
}

Server mcpHTTPServer(Server agents) {
  auto kept = agents.OnInit;
  // The mark is set before the earlier hook runs, so that hook can already see that the session is
  // remote.
  agents.OnInit = [kept](Session& sess, const Json& params) {
    sess.Set("remote", true);
    if (kept) kept(sess, params);
  };
  return agents;
}

void serveMCPHTTP(const Context& ctx, const std::string& dataDir, const Getenv& env, Server agents) {
  ::unlink(RunPath(dataDir).c_str());
  std::string addr = mcpHTTPAddr(env);
  if (addr.empty()) return;
  // Used only for the scheme in published URLs, and needed this early so that a token failure can
  // be published with a URL too. Whether TLS is really used is decided by mcpHTTPTLS below.
  auto wanted = mcpTLSWanted(env);
  std::string scheme = wanted && wanted->wanted ? "https" : "http";
  // Replaces the whole published state, using the configured address because there may be no
  // listener yet.
  auto fail = [&](const Error& e) {
    Logf("mcp http: %s", e.message());
    auto s = std::make_shared<EndpointState>();
    s->URL = scheme + "://" + addr + "/mcp";
    s->Error = e.message();
    publishHTTPState(s);
  };
  auto token = mcpHTTPToken(dataDir, env, true);
  if (!token) return fail(token.error().Wrap("not serving"));
  auto tls = mcpHTTPTLS(dataDir, env);
  if (!tls) return fail(tls.error().Wrap("not serving"));
  auto listener = ListenHTTP(addr, *tls ? (*tls)->setup : std::function<bool(SSL_CTX&)>());
  if (!listener) return fail(listener.error());
  // From here on the listener's own address, not the configured one, goes into the state, the run
  // file and the accepted hosts.
  std::string actual = (*listener)->Addr();
  auto s = std::make_shared<EndpointState>();
  s->URL = scheme + "://" + actual + "/mcp";
  if (*tls) s->Fingerprint = (*tls)->fingerprint;
  std::string host, port;
  SplitHostPort(actual, host, port);
  s->Plain = !*tls && !Loopback(host);
  Logf("mcp http: listening on %s, token in %s", s->URL, token->source);
  if (*tls) Logf("mcp http: TLS certificate %s, SHA-256 %s", (*tls)->from, (*tls)->fingerprint);
  if (s->Plain)
    Logf("mcp http: %s is reachable from other machines without TLS: the token and every answer cross the network "
         "in the clear; set ZOREL_MCP_TLS=on",
         actual);
  publishHTTPState(s);
  // Written only after the listener is open, so the mcp command is not pointed at an address that
  // failed to open.
  MCPRun run{actual, bool(*tls), *tls ? (*tls)->from : "", *tls ? (*tls)->fingerprint : ""};
  writeMCPRun(dataDir, run);
  HTTPOptions opt;
  opt.hosts = listedHosts(env("ZOREL_MCP_TLS_HOSTS"));
  // An unspecified address stands for every interface and names no host, so it is not added.
  if (!Unspecified(host)) opt.hosts.push_back(host);
  if (*tls) opt.certNames = (*tls)->names;
  auto served = AcceptHTTP(ctx, **listener, std::make_shared<const Server>(mcpHTTPServer(std::move(agents))),
                           token->token, std::move(opt));
  ::unlink(RunPath(dataDir).c_str());
  // Once the context has ended, an error from accepting is part of stopping and is not published
  // as a failure.
  if (!served && !ctx.Done()) fail(served.error());
}

zorel::Result<TokenArgs> mcpTokenArgs(const std::vector<std::string>& args) {
  TokenArgs a;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& x = args[i];
    if (x == "-q" || x == "--quiet") {
      a.quiet = true;
    } else if (x == "--name" && i + 1 < args.size()) {
      a.name = args[++i];
    } else if (x.starts_with("--name=")) {
      // Skips the 7 characters of "--name=". An empty rest is caught by the check below, and a
      // final "--name" without a value falls through to the error branch.
      a.name = x.substr(7);
    } else {
      return Fail(Sprintf(T("zorel mcp token 不认识 %s；可以用 -q 和 --name <名字>",
                            "zorel mcp token doesn't take %s; it takes -q and --name <name>"),
                          x));
    }
  }
  // The name is pasted unquoted into a shell command and used as a file name in the printed
  // instructions, so it must hold no spaces or shell characters.
  bool ok = !a.name.empty() && a.name.size() <= 64 && std::all_of(a.name.begin(), a.name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
  if (!ok)
    return Fail(Sprintf(T("服务器名 %q 只能用字母、数字、- 和 _", "The server name %q may only have letters, digits, - and _"),
                        a.name));
  return a;
}

Status printMCPToken(std::string& out, std::string& err, const std::string& dataDir, const Getenv& env,
                     const TokenArgs& a) {
  auto now = mcpEndpointNow(dataDir, env);
  // When the serving instance's certificate can't be read here, its run file still says where
  // it serves: that address, not this shell's, decides, and the certificate's error is told.
  std::string addr;
  if (now) addr = now->addr;
  else if (auto run = readMCPRun(dataDir)) addr = run->Listen;
  else addr = mcpHTTPAddr(env);
  // With no address known, make is false: only an existing token is looked up.
  auto token = mcpHTTPToken(dataDir, env, !addr.empty());
  std::optional<TLSChoice> tls;
  if (!addr.empty()) {
    if (!token) return Fail(token.error());
    if (!now) return Fail(now.error());
    tls = now->tls;
  } else {
    // Goes to err so that out holds just the token under -q. An existing token is still printed
    // while the endpoint is off.
    err += Sprintf(T("MCP 的 HTTP 服务没有开启：启动 Zorel 时设置 %s=:%s 来开启。\n",
                     "MCP over HTTP is off: start Zorel with %s=:%s to turn it on.\n"),
                   "ZOREL_MCP_HTTP", "7900");
    if (!token) return Fail(T("还没有令牌", "There is no token yet"));
  }
  // Comes after the checks, so -q also fails when the certificate can't be read.
  if (a.quiet) {
    out += token->token + "\n";
    return Ok();
  }
  std::string url = mcpClientURL(addr, tls.has_value());
  Json header = Json::object();
  header["Authorization"] = "Bearer " + token->token;
  Json server = Json::object();
  server["headers"] = header;
  server["type"] = "http";
  server["url"] = url;
  Json servers = Json::object();
  servers[a.name] = server;
  Json block = Json::object();
  block["mcpServers"] = servers;
  std::string cmd = Sprintf("claude mcp add --transport http %s %s --header \"Authorization: Bearer %s\"", a.name, url,
                            token->token);
  out += Sprintf("%s\n\n%s\n  %s\n\n%s\n%s\n\n", token->token, T("Claude Code：", "Claude Code:"), cmd,
                 T("其他客户端（MCP 配置 JSON）：", "Other clients (MCP config JSON):"), DumpJson(block, 2));
  if (tls) {
    out += Sprintf("TLS: %s %s\n  SHA-256 %s\n\n",
                   tls->selfSigned ? T("自签名证书", "self-signed certificate") : T("证书", "certificate"), tls->from,
                   tls->fingerprint);
    if (tls->selfSigned) {
      std::string host, port;
      // The same fallback port as in mcpClientURL, so the openssl command and the printed URL
      // agree.
      if (!SplitHostPort(addr, host, port)) port = "7900";
      out += Sprintf(
          T("客户端要信任这张证书：在这台机器上执行 zorel mcp cert > %[1]s.pem，把文件拷到 agent 所在的机器，Claude Code 用 "
            "NODE_EXTRA_CA_CERTS=%[1]s.pem 启动（有几台 Zorel 就把几个证书拼进同一个文件）。第一次连接前核对指纹：\n  openssl "
            "s_client -connect <地址>:%[2]s </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256\n",
            "Clients must trust this certificate: run zorel mcp cert > %[1]s.pem on this machine, copy the file to the "
            "agent's, and start Claude Code with NODE_EXTRA_CA_CERTS=%[1]s.pem (with several zorels, put all their "
            "certificates in that one file). Check the fingerprint before the first connection:\n  openssl s_client "
            "-connect <address>:%[2]s </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256\n"),
          a.name, port);
      out += Sprintf(T("从别的机器连接时，把 localhost 换成证书里有的名字或地址（%s 可以加）。令牌来自 %s。\n",
                       "From another machine, put a name or address the certificate is made for in place of localhost "
                       "(%s adds some). The token is from %s.\n"),
                     "ZOREL_MCP_TLS_HOSTS", token->source);
    } else {
      out += Sprintf(T("从别的机器连接时，把 localhost 换成证书上的名字。令牌来自 %s。\n",
                       "From another machine, put the certificate's name in place of localhost. The token is from %s.\n"),
                     token->source);
    }
  } else {
    out += Sprintf(T("令牌来自 %s。从别的机器连接时，把 localhost 换成这台机器的地址；令牌以明文经过网络，跨网络请放在 TLS 或 "
                     "VPN 后面（%s=on 开启 TLS）。",
                     "The token is from %s. From another machine, put this machine's address in place of localhost; "
                     "the token crosses the network in the clear, so across networks keep it behind TLS or a VPN (%s=on "
                     "turns TLS on)."),
                   token->source, "ZOREL_MCP_TLS") +
           "\n";
  }
  return Ok();
}

Status printMCPCert(std::string& out, const std::string& dataDir, const Getenv& env) {
  auto now = mcpEndpointNow(dataDir, env);
  if (!now) return Fail(now.error());
  // Reached both when the endpoint is off and when it serves plainly, which is why the message
  // names both variables.
  if (!now->tls)
    return Fail(Sprintf(T("MCP 的 HTTP 服务没有用 TLS：启动 Zorel 时设置 %s=:%s 和 %s=on",
                          "MCP over HTTP has no TLS: start Zorel with %s=:%s and %s=on"),
                        "ZOREL_MCP_HTTP", "7900", "ZOREL_MCP_TLS"));
  // The run-file path has already passed the certificate through certBlocks; the environment path
  // brings it straight from mcpHTTPTLS, so the filter is applied here for both.
  out += certBlocks(now->tls->cert);
  return Ok();
}

}  // namespace zorel::mcp

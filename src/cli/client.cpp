/*
 * Turns one tool call into a line of JSON sent over a unix socket and its answer back into JSON
 * text. Ctx::call dials on first use and keeps the client for later calls; client::dial opens and
 * checks the socket, then sends `initialize` before handing the client out, so no tool call can
 * come first. From there client::call builds on request, which writes one line and reads lines
 * until one carries its id. The client's deadline bounds the waits inside readLine and is set anew
 * for each Ctx call. Failures travel back as Result errors, some with a kind that callers can
 * test.
 */
#include "cli/client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "i18n/i18n.h"

namespace zorel::cli {
namespace {

// Bounds one read, not one message: readLine keeps appending chunks until a newline turns up.
constexpr size_t kReadChunk = 65536;

// Gives poll its time-out: -1 waits without end when there is no deadline, 0 returns at once when
// it has passed. The cast drops fractions, so 0.9 ms left also gives 0, and the cap keeps a far
// deadline within an int.
int MillisUntil(std::optional<SteadyTime> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
}

Error TooSlow() { return Error(std::string(i18n::T("Zorel 没有及时应答。", "Zorel didn't answer in time.")), 0, "timeout"); }

// Keeps the connection only when the process listening there runs as our own user: the
// fallback folder of long data paths may be shared, and another user must not stand in for
// the instance.
Result<int> CheckPeer(int fd, const std::string& path) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // Takes over fd: it comes back on success and is closed otherwise. A failed lookup counts as a
  // refusal too. With the instance under uid 0 and this program under uid 1000, the connection is
  // refused.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid()) return fd;
  ::close(fd);
  return Fail(Error(Sprintf(i18n::T("%s 属于另一个用户，不连接。", "%s belongs to another user; not connecting."), path), 0, "peer"));
}

// Connects to a unix socket within the time-out.
Result<int> DialUnix(const std::string& path, Duration timeout) {
  sockaddr_un sa{};
  if (path.empty()) return Fail("dial unix: no socket path");
  // The terminating NUL must fit as well, hence >=: with the 108 bytes of Linux the longest path
  // is 107.
  if (path.size() >= sizeof sa.sun_path) return Fail("dial unix " + path + ": path too long");
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Non-blocking so that connect cannot outlast the time-out. Both success paths clear the flag
    // again, because readLine without a deadline relies on read to block.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Fail(Error::FromErrno("socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return CheckPeer(fd, path);
    }
    // Saved before close, which may overwrite errno.
    int err = errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, MillisUntil(deadline));
      int soerr = 0;
      socklen_t len = sizeof soerr;
      if (n == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return CheckPeer(fd, path);
      }
      ::close(fd);
      // No event within the time gives ETIMEDOUT, a failed connect gives the socket's own error,
      // and anything else EIO.
      return Fail(Error::FromErrno("dial unix " + path, n == 0 ? ETIMEDOUT : soerr ? soerr : EIO));
    }
    ::close(fd);
    // Each round opens a new socket; at 20 ms a pause, a 2 second time-out allows about 100 tries.
    if (err == EAGAIN && std::chrono::steady_clock::now() < deadline) {
      ::usleep(20000);  // the listener's queue is full: try again shortly
      continue;
    }
    return Fail(Error::FromErrno("dial unix " + path, err));
  }
}

}  // namespace

// Of the cause only its system error number survives, so a caller can still tell, say, a refused
// connection from a missing socket.
Error errNotRunning(const Error& cause) {
  (void)cause;
  return Error(std::string(i18n::T("Zorel 没在运行：用 `zorel daemon` 启动，或打开应用。",
                                   "Zorel isn't running: start it with `zorel daemon`, or open the app.")),
               cause.sys(), kNotRunning);
}

std::string detectAgent(const std::function<std::string(std::string_view)>& getenv) {
  struct Row {
    const char* var;
    const char* name;  // nullptr: the variable's value names the agent
  };
  static constexpr Row rows[] = {
      {"ZOREL_AGENT", nullptr},       {"CLAUDECODE", "Claude Code"}, {"CLAUDE_CODE_ENTRYPOINT", "Claude Code"},
      {"CODEX_SANDBOX", "Codex"},     {"CODEX_THREAD_ID", "Codex"},  {"CURSOR_AGENT", "Cursor"},
      {"GEMINI_CLI", "Gemini CLI"},   {"OPENCODE", "opencode"},      {"AI_AGENT", nullptr},
      {"AGENT", nullptr},
  };
  if (!getenv) return "";
  // The first variable with a value wins, so the order of rows matters: ZOREL_AGENT=x with
  // CLAUDECODE=1 gives "x", CLAUDECODE=1 alone gives "Claude Code". The general AI_AGENT and AGENT
  // come last so that they don't hide a specific match.
  for (const auto& r : rows) {
    std::string v = getenv(r.var);
    if (!v.empty()) return r.name ? r.name : v;
  }
  return "";
}

std::string clientName(std::string_view agent) {
  return agent.empty() ? "Zorel CLI" : std::string(agent) + " (Zorel CLI)";
}

client::~client() { close(); }

// May be called repeatedly: fd_ becomes -1, so the destructor does not close a descriptor number
// that has since been reused.
void client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::unique_ptr<client>> client::dial(const Env& env, std::optional<SteadyTime> deadline) {
  Duration timeout = std::chrono::seconds(2);
  if (deadline) timeout = std::min<Duration>(timeout, *deadline - std::chrono::steady_clock::now());
  auto fd = DialUnix(env.Socket, timeout);
  // A failure on the older socket is dropped, so the error reported below is the one from
  // env.Socket.
  if (!fd && !env.OlderSocket.empty()) {
    if (auto older = DialUnix(env.OlderSocket, timeout)) fd = older;
  }
  // A socket owned by another user keeps its own message; other failures read as "not running".
  if (!fd) return Fail(fd.error().Is("peer") ? fd.error() : errNotRunning(fd.error()));
  std::unique_ptr<client> c(new client(*fd));
  c->deadline_ = deadline;
  std::string agent = detectAgent(env.Getenv);
  bool terminal = env.Person ? env.Person() : atTerminal(0);
  Json params = Json::object();
  params["protocolVersion"] = "2025-06-18";
  params["agent"] = agent;
  params["terminal"] = terminal;
  params["clientInfo"] = Json{{"name", clientName(agent)}, {"version", env.Version}};
  auto r = c->request("initialize", params);
  if (!r) {
    c->close();
    return Fail(r.error());
  }
  // Kept for call, which compares both versions when a tool is unknown. theirs_ stays empty if the
  // answer names no version.
  c->mine_ = env.Version;
  if (const Json* info = FindFold(*r, "serverInfo")) c->theirs_ = GetString(*info, "version");
  return c;
}

// Returns one line without its newline. What follows it stays in buf_ for the next call, so two
// messages arriving in one read are both delivered.
Result<std::string> client::readLine() {
  for (;;) {
    size_t nl = buf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return line;
    }
    if (deadline_) {
      pollfd p{fd_, POLLIN, 0};
      int n = ::poll(&p, 1, MillisUntil(deadline_));
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return Fail(TooSlow());
    }
    char chunk[kReadChunk];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      return Fail(std::string(i18n::T("Zorel 断开了连接（它可能正在退出）。", "Zorel closed the connection (it may be quitting).")));
    }
    buf_.append(chunk, static_cast<size_t>(n));
  }
}

Result<Json> client::request(std::string_view method, const Json& params) {
  if (fd_ < 0) return Fail(errNotRunning(Error("connection closed")));
  id_++;
  Json req = Json::object();
  req["jsonrpc"] = "2.0";
  req["id"] = id_;
  req["method"] = std::string(method);
  req["params"] = params;
  std::string line = DumpJson(req, -1) + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errNotRunning(Error::FromErrno("write")));
    rest.remove_prefix(static_cast<size_t>(n));
  }
  for (;;) {
    auto l = readLine();
    if (!l) return Fail(l.error());
    auto j = ParseJson(*l);
    if (!j || !j->is_object()) continue;
    auto idIt = j->find("id");
    // Skips lines that aren't this request's answer. If request 3 timed out and its answer arrives
    // while 4 is awaited, 3 != 4 drops it.
    if (idIt == j->end() || !idIt->is_number_integer() || idIt->get<int64_t>() != id_) continue;
    auto errIt = j->find("error");
    if (errIt != j->end() && !errIt->is_null()) {
      // A malformed error is still the answer to this request: waiting for another would hang.
      if (errIt->is_string()) return Fail(errIt->get<std::string>());
      if (!errIt->is_object()) return Fail("invalid error: " + DumpJson(*errIt, -1));
      return Fail(GetString(*errIt, "message"));
    }
    auto resIt = j->find("result");
    return resIt == j->end() ? Json() : *resIt;
  }
}

Result<std::string> client::call(std::string_view tool, const Json& arguments) {
  Json params = Json::object();
  params["name"] = std::string(tool);
  params["arguments"] = arguments.is_null() ? Json::object() : arguments;
  // The instance answers in this program's language, so that one command speaks one.
  params["language"] = std::string(i18n::Lang());
  auto r = request("tools/call", params);
  if (!r) {
    if (r.error().message().starts_with("unknown tool")) {
      // Only a running instance of another version can be older than this command line.
      if (!theirs_.empty() && theirs_ == mine_)
        return Fail(Error(Sprintf(i18n::T("这个版本的 Zorel 不提供这条命令（%s）。", "This command isn't available in this build of Zorel (%s)."),
                                  tool),
                          0, kUnknownTool));
      return Fail(Error(Sprintf(i18n::T("运行中的 Zorel 版本较旧，不支持这条命令（%s）。请升级后重启它。",
                                        "The running Zorel is older and doesn't know this command (%s). Update and restart it."),
                                tool),
                        0, kUnknownTool));
    }
    return Fail(r.error());
  }
  if (!r->is_object()) return Fail("tool result: not an object");
  std::string text;
  if (const Json* content = FindFold(*r, "content"); content && content->is_array() && !content->empty()) {
    text = GetString((*content)[0], "text");
  }
  if (GetBool(*r, "isError")) return Fail(text);
  // An empty structured answer (null, {}, [] or "") says nothing: the text stands instead.
  if (const Json* sc = FindFold(*r, "structuredContent");
      sc && !sc->is_null() && !((sc->is_object() || sc->is_array()) && sc->empty()) &&
      !(sc->is_string() && sc->get_ref<const std::string&>().empty()))
    return DumpJson(*sc, -1);
  // The text is encoded as a JSON string, ok becoming "ok" with its quotes, so that Ctx::get can
  // parse either kind of answer.
  return DumpJson(Json(text), -1);
}

// ---- the tool calls of Ctx ----

Result<std::string> Ctx::call(std::string_view tool, const Json& arguments) {
  std::optional<SteadyTime> deadline;
  // Taken before dialing, so the time spent connecting counts against the limit.
  if (callLimit) deadline = std::chrono::steady_clock::now() + *callLimit;
  if (!cl) {
    auto c = client::dial(env, deadline);
    if (!c) return Fail(c.error());
    cl = std::move(*c);
  }
  // Needed on a reused connection, which would otherwise keep the previous call's deadline; an
  // empty one clears it.
  cl->setDeadline(deadline);
  return cl->call(tool, arguments);
}

Result<Json> Ctx::get(std::string_view tool, const Json& arguments) {
  auto r = call(tool, arguments);
  if (!r) return Fail(r.error());
  auto j = ParseJson(*r);
  if (!j) return Fail(j.error());
  return *j;
}

// After this the next call dials a new connection.
void Ctx::closeClient() {
  if (cl) cl->close();
  cl.reset();
}

}  // namespace zorel::cli

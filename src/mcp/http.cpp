/*
 * Serves the MCP engine over HTTP at /mcp behind a bearer token. Token() reads or makes the token
 * file; ListenHTTP binds the port and AcceptHTTP then serves it until its context is cancelled. A
 * request first passes Admit, which looks at headers alone, and then ServeAdmitted, which leads to
 * post() or ends a session. An initialize without a session id creates a session, and later
 * messages find it in sessions_ by the id they send. Contexts form a chain from handler to session
 * to request, so cancelling one cancels those below it.
 */
#include "mcp/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "httpd/guard.h"

namespace zorel::mcp {

// ---- the token file ----

namespace {


// Encodes 32 random bytes six bits at a time, without padding signs: 256 bits give 42 full
// characters, and the 4 bits left over are shifted up by 2 for a 43rd. Returns an empty string
// when there are no random bytes, so the caller must check the length.
std::string NewToken() {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : raw) {
    // Old bits fall off the top of acc; that does no harm, since at most 5 bits are waiting when
    // the next 8 come in.
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(acc >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 63]);
  OPENSSL_cleanse(raw, sizeof raw);
  return out;
}

}  // namespace

zorel::Result<std::string> ReadToken(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link at the end of the path, and O_NONBLOCK keeps the open from
  // hanging on a FIFO that has no writer. The checks that follow use the descriptor, so the file
  // checked is the file read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(Error::FromErrno("open " + path));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(Sprintf("%s is not a regular file", path));
  }
  // One permission bit for group or others is enough to refuse: 0640 & 077 is 040, while 0600
  // gives 0.
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    return Fail(Sprintf("%s may be read by other users: make it private (chmod 600 %s) or remove it", path, path));
  }
  std::string data;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is built before close(), which may change errno.
      Error e = Error::FromErrno("read " + path);
      ::close(fd);
      return Fail(e);
    }
    // The size is tested before the append, so an oversized file stops the loop after at most
    // 65536 + 4096 bytes.
    if (n == 0 || data.size() > 65536) break;
    data.append(buf, n);
  }
  ::close(fd);
  std::string token = TrimmedCopy(data);
  OPENSSL_cleanse(data.data(), data.size());
  // Token() looks for the words "holds no token" in this message to tell a damaged file from other
  // errors, so the two must change together.
  if (token.size() < kMinToken) return Fail(Sprintf("%s holds no token", path));
  return token;
}

// Gives the stored token, or makes one when the file is absent or holds none. Other failures, such
// as a file open to other users, are returned as they are, and that file is not replaced.
zorel::Result<std::string> Token(const std::string& path) {
  auto have = ReadToken(path);
  if (have) return have;
  if (!have.error().NotExist() && have.error().message().find("holds no token") == std::string::npos)
    return Fail(have.error());
  std::string token = NewToken();
  if (token.size() < kMinToken) return Fail("mcp: no random bytes for a token");
  std::string dir = DirName(path);
  if (auto st = MakeDirs(dir, 0700); !st) return Fail(st.error());
  // Making (or replacing a damaged) token is one process at a time, holding a lock on the
  // folder: the second finds the first's token instead of putting its own over it, so two
  // processes starting at once end with one token.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return Fail(Error::FromErrno("open " + dir));
  // Closing the descriptor releases the lock. This guard is declared before the one that removes
  // the temporary file, so it is destroyed after it and the lock covers the cleanup as well.
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{dfd};
  int lr;
  do {
    lr = ::flock(dfd, LOCK_EX);
  } while (lr != 0 && errno == EINTR);
  if (lr != 0) return Fail(Error::FromErrno("lock " + dir));
  // Read again under the lock: another process may have written its token between the first read
  // and the moment the lock was granted.
  if (auto again = ReadToken(path)) return again;
  else if (!again.error().NotExist() && again.error().message().find("holds no token") == std::string::npos)
    return Fail(again.error());
  std::string tmpl = JoinPath(dir, ".mcp-token-XXXXXX");
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, mode 0600 from the start
  if (fd < 0) return Fail(Error::FromErrno("create a token file in " + dir));
  std::string tmp = name.data();
  // After a successful link this removes the second name and the token stays at path; after a
  // rename the temporary name is already gone and the unlink finds nothing.
  struct Remove {
    std::string p;
    ~Remove() { ::unlink(p.c_str()); }
  } remove{tmp};
  std::string line = token + "\n";
  // The content is written and synced before the file gets its final name, so a reader at path
  // does not meet a half-written token. A short write counts as a failure.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
            ::fsync(fd) == 0;
  Error werr = ok ? Error() : Error::FromErrno("write " + tmp);
  if (::close(fd) != 0 && ok) {
    ok = false;
    werr = Error::FromErrno("close " + tmp);
  }
  if (!ok) return Fail(werr);
  int r;
  do {
    // link() fails with EEXIST where rename() would replace, so a token that appeared at path
    // meanwhile is noticed and used.
    r = ::link(tmp.c_str(), path.c_str());
  } while (r != 0 && errno == EINTR);
  if (r == 0) return token;
  if (errno == EEXIST) {
    // Another process made one at the same moment: both use that one.
    if (auto other = ReadToken(path)) return other;
  }
  // Reached when path holds a damaged token, or when link() failed for another reason, for example
  // on a file system without hard links. The rename replaces the old file in one step.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return Fail(Error::FromErrno("rename " + tmp));
  return token;
}

// ---- host and origin checks ----

namespace {

// The host of a "host:port", "[v6]:port", "v6" or "host" text.
std::string HostPart(std::string_view hp) {
  if (hp.starts_with("[")) {
    auto close = hp.find(']');
    return std::string(close == std::string_view::npos ? hp.substr(1) : hp.substr(1, close - 1));
  }
  // Exactly one colon separates a port: "box:8080" gives "box". A bare IPv6 address such as "::1"
  // has more and is returned whole.
  if (std::count(hp.begin(), hp.end(), ':') == 1) return std::string(hp.substr(0, hp.find(':')));
  return std::string(hp);
}

bool IsAddress(const std::string& h) {
  unsigned char buf[sizeof(struct in6_addr)];
  return ::inet_pton(AF_INET, h.c_str(), buf) == 1 || ::inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Guards against DNS rebinding, where a web page's own name is made to resolve to this machine and
// so turns up in Host. A literal address involves no such name and passes; a name must be a
// localhost name, the machine's own, one of names, or one that certNames accepts. An empty host is
// refused.
bool hostNameAllowed(const std::string& hostHeader, const std::vector<std::string>& names,
                     const std::function<bool(const std::string& host)>& certNames) {
  // Case, port and trailing dots are dropped before comparing, so "LOCALHOST.:8080" is compared as
  // "localhost".
  std::string host = Lower(HostPart(TrimmedCopy(hostHeader)));
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return false;
  if (IsAddress(host)) return true;
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  // The call is told of one byte less than the buffer has, so the text ends in a zero even if the
  // name is cut.
  char buf[256] = {0};
  if (::gethostname(buf, sizeof buf - 1) == 0 && Lower(buf) == host) return true;
  for (const auto& n : names)
    if (!TrimmedCopy(n).empty() && Lower(TrimmedCopy(n)) == host) return true;
  return certNames && certNames(host);
}

// ---- the handler ----

struct HTTPHandler::HTTPSession {
  // Once the session is in sessions_, the fields from last to nextSeq are read and written under
  // the handler's mu_.
  std::shared_ptr<Session> sess = std::make_shared<Session>();
  Context ctx;
  // last is clock time and decides idle expiry; used is a running number and orders the sessions
  // for eviction, so a clock that jumps can't change that order.
  SysTime last{};
  uint64_t used = 0;
  // Requests being served now; a session with one or more is neither expired nor evicted.
  int active = 0;
  // The requests running, by id; each entry marked with its own sequence number, so that a
  // request that ends removes only itself even when the client reused its id.
  std::map<std::string, std::vector<std::pair<uint64_t, Context>>> running;
  uint64_t nextSeq = 0;
};

namespace {

// The id is "null" because these refusals are made before a request's id has been read, or without
// regard to it.
void FailWith(httplib::Response& res, int status, int code, std::string_view message) {
  res.status = status;
  res.set_content(encodeError("null", code, message), "application/json");
}

constexpr int kRequestCancelled = -32800;
// How long a stopping endpoint waits for the requests in flight.
constexpr Duration kStopWait = std::chrono::seconds(2);

}  // namespace

// Keeps the SHA-256 of the token, not its text; Admit hashes what the client sends and compares
// the two. Every session's context derives from ctx_, so cancelling that one reaches them all.
HTTPHandler::HTTPHandler(std::shared_ptr<const Server> srv, const std::string& token, HTTPOptions opt)
    : srv_(std::move(srv)), opt_(std::move(opt)), ctx_(Context::WithCancel(Context::Background())) {
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), hash_);
  if (!opt_.now) opt_.now = [] { return std::chrono::system_clock::now(); };
}

HTTPHandler::~HTTPHandler() {
  Close();
  OPENSSL_cleanse(hash_, sizeof hash_);
}

// ctx_ is cancelled before the map is cleared, and add() tests it under the same lock: a session
// is either in the map and removed here, or refused there. Requests still running hold their
// session by shared_ptr. May be called more than once, as AcceptHTTP and the destructor do.
void HTTPHandler::Close() {
  ctx_.Cancel();
  std::lock_guard lock(mu_);
  for (auto& [_, s] : sessions_) s->ctx.Cancel();
  sessions_.clear();
}

// May count sessions past their idle time, since expiry runs only when a request looks up or adds
// a session.
size_t HTTPHandler::Sessions() {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

bool HTTPHandler::hostAllowed(const std::string& host) const { return hostNameAllowed(host, opt_.hosts, opt_.certNames); }

namespace {

// Five failures are free; then each one's answer waits twice as long as the one before, up to
// four seconds.
Duration DelayAfter(int count) {
  if (count < 5) return Duration::zero();
  // The fifth failure waits 250 ms, the sixth 500 ms, the ninth 4 s; the tenth would come to 8 s
  // and is cut to 4 s. The inner minimum keeps the shift small however high the count goes.
  return std::min<Duration>(std::chrono::milliseconds(250) * (1LL << std::min(count - 5, 5)), std::chrono::seconds(4));
}

}  // namespace

// Tells what the next failure from this address would cost, without counting one: hence the count
// plus one, and the same 15 minutes of forgetting as in failed().
Duration HTTPHandler::FailureDelay(const std::string& addr) {
  std::lock_guard lock(failMu_);
  auto it = failures_.find(addr);
  if (it == failures_.end() || std::chrono::steady_clock::now() - it->second.last > std::chrono::minutes(15))
    return DelayAfter(1);
  return DelayAfter(it->second.count + 1);
}

Duration HTTPHandler::failed(const std::string& addr) {
  std::lock_guard lock(failMu_);
  auto now = std::chrono::steady_clock::now();
  // Bounds the table at 4096 addresses; one already in it needs no room, so nothing is dropped for
  // it.
  if (failures_.size() >= 4096 && !failures_.contains(addr)) {
    // Forget the address heard from longest ago.
    auto oldest = std::min_element(failures_.begin(), failures_.end(),
                                   [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    failures_.erase(oldest);
  }
  Failures& f = failures_[addr];
  if (now - f.last > std::chrono::minutes(15)) f.count = 0;
  f.count++;
  f.last = now;
  // A number with one bit set is a power of two, so failures 1 to 5 are logged, then the 8th,
  // 16th, 32nd and so on, which keeps a persistent client from filling the log.
  if (f.count <= 5 || (f.count & (f.count - 1)) == 0)
    Logf("mcp http: refused a request from %s without a valid bearer token (%d in a row)", addr, f.count);
  return DelayAfter(f.count);
}

void HTTPHandler::succeeded(const std::string& addr) {
  std::lock_guard lock(failMu_);
  failures_.erase(addr);
}

void HTTPHandler::ServeHTTP(const httplib::Request& req, httplib::Response& res) {
  if (Admit(req, res)) ServeAdmitted(req, res);
}

// Needs the headers alone, so that AcceptHTTP can run it before the body is read. When it returns
// false, the response is already filled in.
bool HTTPHandler::Admit(const httplib::Request& req, httplib::Response& res) {
  std::string host = req.get_header_value("Host");
  if (!hostAllowed(host)) {
    FailWith(res, 403, kInvalidRequest, "host not allowed");
    return false;
  }
  // Browsers send Origin and other clients usually don't, so an absent one passes. The part after
  // "://" must equal Host with its port: "box:8443" does not match "box". The origin "null" has no
  // "://", leaves an empty host and is refused.
  if (std::string origin = req.get_header_value("Origin"); !origin.empty()) {
    auto scheme = origin.find("://");
    std::string oh = scheme == std::string::npos ? "" : origin.substr(scheme + 3);
    if (auto slash = oh.find('/'); slash != std::string::npos) oh.resize(slash);
    if (oh.empty() || Lower(oh) != Lower(TrimmedCopy(host))) {
      FailWith(res, 403, kInvalidRequest, "origin not allowed");
      return false;
    }
  }
  std::string auth = req.get_header_value("Authorization");
  bool good = false;
  if (auth.starts_with("Bearer ")) {
    std::string given = TrimmedCopy(std::string_view(auth).substr(7));
    unsigned char h[32];
    SHA256(reinterpret_cast<const unsigned char*>(given.data()), given.size(), h);
    // Both sides are 32-byte hashes, so tokens of different lengths compare without a special
    // case, and the time taken does not tell how much of them agrees.
    good = CRYPTO_memcmp(h, hash_, sizeof h) == 0;
    OPENSSL_cleanse(given.data(), given.size());
  }
  if (!good) {
    // The failing connection is slowed down, not the address: other agents on it go on.
    httpd::SlowDown(failed(req.remote_addr));
    // HTTP requires this header on a 401 answer.
    res.set_header("WWW-Authenticate", "Bearer realm=\"Zorel\"");
    FailWith(res, 401, kInvalidRequest, "a bearer token is needed: run `zorel mcp token` where Zorel runs");
    return false;
  }
  succeeded(req.remote_addr);
  return true;
}

// Admit must have returned true for the request first; neither host nor token is looked at here.
void HTTPHandler::ServeAdmitted(const httplib::Request& req, httplib::Response& res) {
  if (std::string v = req.get_header_value("Mcp-Protocol-Version"); !v.empty()) {
    const auto& known = ProtocolVersions();
    if (std::find(known.begin(), known.end(), v) == known.end())
      return FailWith(res, 400, kInvalidRequest, "unsupported protocol version: " + v);
  }
  if (req.method == "POST") return post(req, res);
  if (req.method == "DELETE") {
    std::string sid = req.get_header_value("Mcp-Session-Id");
    if (sid.empty()) return FailWith(res, 400, kInvalidRequest, "no Mcp-Session-Id");
    std::lock_guard lock(mu_);
    // Expired sessions go first, so that deleting one past its idle time answers 404 like any
    // unknown id.
    expireLocked();
    auto it = sessions_.find(sid);
    if (it == sessions_.end()) return FailWith(res, 404, kInvalidRequest, "no such session");
    it->second->ctx.Cancel();
    sessions_.erase(it);
    res.status = 204;
    return;
  }
  // Other methods end here; a 405 answer has to name the methods that are allowed.
  res.set_header("Allow", "POST, DELETE");
  FailWith(res, 405, kInvalidRequest, "POST a JSON-RPC message");
}

// Takes one message: checks the headers and the body's form, finds or prepares the session, runs
// the request and writes the answer. A session made here stays out of sessions_ until its
// initialize has succeeded, so a failed one leaves nothing behind.
void HTTPHandler::post(const httplib::Request& req, httplib::Response& res) {
  if (std::string ct = req.get_header_value("Content-Type"); !ct.empty()) {
    // Parameters are cut off: "application/json; charset=utf-8" is compared as "application/json".
    std::string media = Lower(TrimmedCopy(ct.substr(0, ct.find(';'))));
    if (media != "application/json") return FailWith(res, 415, kInvalidRequest, "send application/json");
  }
  if (std::string acc = req.get_header_value("Accept"); !acc.empty()) {
    if (acc.find("application/json") == std::string::npos && acc.find("*/*") == std::string::npos)
      return FailWith(res, 406, kInvalidRequest, "the answer is application/json");
  }
  // A message of exactly kMaxMessage bytes passes. The server's own body limit is a little higher,
  // so a body slightly over is refused here and a much larger one by the server.
  if (req.body.size() > kMaxMessage)
    return FailWith(res, 413, kInvalidRequest, Sprintf("a message over %d bytes", kMaxMessage));
  auto first = std::find_if(req.body.begin(), req.body.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
  if (first != req.body.end() && *first == '[')
    return FailWith(res, 400, kInvalidRequest, "batches are not supported: send one message a request");

  std::string sid = req.get_header_value("Mcp-Session-Id");
  std::shared_ptr<HTTPSession> s;
  bool fresh = sid.empty();
  if (!fresh) {
    std::lock_guard lock(mu_);
    expireLocked();
    auto it = sessions_.find(sid);
    if (it == sessions_.end()) return FailWith(res, 404, kInvalidRequest, "no such session: initialize again");
    s = it->second;
    // Counted under the same lock as the lookup; otherwise the session could be expired or evicted
    // between the two.
    s->active++;
  } else {
    // The member name matches without regard to case, as everywhere the engine decodes.
    auto parsed = ParseJson(req.body);
    const Json* method = nullptr;
    if (parsed && parsed->is_object())
      for (auto it = parsed->begin(); it != parsed->end(); ++it)
        if (EqualFoldAscii(it.key(), "method")) method = &*it;
    bool init = method && method->is_string() && method->get<std::string>() == "initialize";
    if (!init) return FailWith(res, 400, kInvalidRequest, "no Mcp-Session-Id: initialize first");
    s = std::make_shared<HTTPSession>();
    s->ctx = Context::WithCancel(ctx_);
  }
  // Ends the use of an existing session on whichever return comes next, and makes it the most
  // recently used. Its destructor takes mu_, so no return below may happen with mu_ held; the
  // locks there sit in inner scopes. A fresh session is not counted, as add() stamps it.
  struct Done {
    HTTPHandler* h;
    std::shared_ptr<HTTPSession> s;
    bool counted;
    ~Done() {
      if (!counted) return;
      std::lock_guard lock(h->mu_);
      s->active--;
      h->uses_++;
      s->last = h->opt_.now();
      s->used = h->uses_;
    }
  } done{this, s, !fresh};

  Incoming in = classify(req.body);
  switch (in.kind) {
    case Incoming::Kind::kImmediate:
      // This session will not be added, so its context ends here.
      if (fresh) s->ctx.Cancel();
      res.status = 400;
      res.set_content(in.line, "application/json");
      return;
    case Incoming::Kind::kCancel:
      if (!fresh) {
        std::lock_guard lock(mu_);
        // With an id used twice, the latest request still running is the one meant.
        if (auto it = s->running.find(in.id); it != s->running.end() && !it->second.empty()) it->second.back().second.Cancel();
      }
      res.status = 202;
      return;
    case Incoming::Kind::kNothing:
      if (fresh) s->ctx.Cancel();
      res.status = 202;
      return;
    case Incoming::Kind::kRequest: break;
  }
  // A context for this request alone: a cancel notification or a lost connection ends it without
  // touching the session, while the end of the session ends it too.
  Context rctx = Context::WithCancel(s->ctx);
  uint64_t seq = 0;
  // A fresh session is not registered: the client has no session id yet with which to send a
  // cancellation.
  if (!fresh) {
    std::lock_guard lock(mu_);
    seq = ++s->nextSeq;
    s->running[in.id].emplace_back(seq, rctx);
  }
  // The request is the client's: when its connection goes away before the answer is made (an
  // agent that gave up while its change waited for approval), the request is cancelled.
  httpd::PeerWatch watch(httpd::CurrentSocket(), [rctx] { rctx.Cancel(); });
  // Blocks until the tool returns, with mu_ free, so that a cancellation or another request of the
  // same session can get in.
  auto [body, isError] = answer(*srv_, rctx, *s->sess, in);
  watch.Stop();
  if (!fresh) {
    std::lock_guard lock(mu_);
    if (auto it = s->running.find(in.id); it != s->running.end()) {
      std::erase_if(it->second, [seq](const auto& r) { return r.first == seq; });
      if (it->second.empty()) s->running.erase(it);
    }
  }
  // A cancelled request gets this error even if its tool finished with a value. The test comes
  // after the entry has left running, so a cancel notification can't arrive between it and the
  // answer. For an initialize, isError then also drops the session.
  if (auto err = rctx.Err(); !err && err.error().Is(Error::kKindCanceled)) {
    body = encodeError(in.id, kRequestCancelled, "request cancelled");
    isError = true;
  }
  if (fresh) {
    if (isError) {
      s->ctx.Cancel();
    } else {
      auto id = add(s);
      if (!id) return FailWith(res, 503, kInternalError, id.error().message());
      res.set_header("Mcp-Session-Id", *id);
    }
  }
  // Errors of the JSON-RPC layer travel with status 200 too; the body tells them apart.
  res.status = 200;
  res.set_content(body, "application/json");
}

// The caller must hold mu_. There is no timer: idle sessions are removed when a lookup or an add
// comes by.
void HTTPHandler::expireLocked() {
  SysTime now = opt_.now();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second->active == 0 && now - it->second->last > kSessionIdle) {
      it->second->ctx.Cancel();
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

// Puts a session in the map under a new id of 32 hex digits, made from 16 random bytes. On an
// error the session is not in the map, and post() answers 503.
zorel::Result<std::string> HTTPHandler::add(const std::shared_ptr<HTTPSession>& s) {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) return Fail("mcp: no random bytes for a session id");
  std::string id;
  for (unsigned char c : raw) id += Sprintf("%02x", static_cast<int>(c));
  std::lock_guard lock(mu_);
  if (ctx_.Done()) {
    s->ctx.Cancel();
    return Fail("the server is closing");
  }
  expireLocked();
  // Makes room by evicting the idle session used longest ago. With used numbers 3, 5 and 9, where
  // 3 is busy, the one with 5 goes. If all are busy, the newcomer is refused and no running
  // request is disturbed.
  while (sessions_.size() >= kMaxSessions) {
    auto victim = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
      if (it->second->active == 0 && (victim == sessions_.end() || it->second->used < victim->second->used)) victim = it;
    if (victim == sessions_.end()) {
      s->ctx.Cancel();
      return Fail("too many sessions busy");
    }
    victim->second->ctx.Cancel();
    sessions_.erase(victim);
  }
  uses_++;
  s->last = opt_.now();
  s->used = uses_;
  sessions_[id] = s;
  return id;
}

// ---- listening and serving ----

namespace {

// Asks the socket itself, so after a bind to port 0 it shows the port the system chose. IPv6
// addresses get brackets to keep their colons apart from the port's.
std::string SockAddr(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  char buf[INET6_ADDRSTRLEN] = {0};
  if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    return "[" + std::string(buf) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&ss);
  ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(ntohs(a->sin_port));
}

}  // namespace

struct HTTPListener::Impl {
  std::unique_ptr<httpd::Server> srv;
};

// srv is null once AcceptHTTP has handed the server over to a thread of its own.
HTTPListener::~HTTPListener() {
  if (impl_ && impl_->srv) impl_->srv->Stop();
}

namespace {

// What the endpoint takes from one connection before a handler sees it.
httpd::Limits EndpointLimits() {
  httpd::Limits l;
  l.maxHead = 64 * 1024;  // request line and headers
  l.maxBody = kMaxMessage + 64 * 1024;  // room for a chunked message's framing
  l.head = std::chrono::seconds(10);
  l.idle = std::chrono::seconds(120);
  l.body = std::chrono::seconds(30);
  l.workers = 32;
  l.connections = 512;
  // Words the refusals the server makes before a handler runs, in the same JSON-RPC form as the
  // handler's own.
  l.refusal = [](int status) -> std::pair<std::string, std::string> {
    std::string text = status == 413   ? Sprintf("a message over %d bytes", kMaxMessage)
                       : status == 431 ? "the request's headers are too long"
                       : status == 415 ? "send the body without a content encoding"
                       : status == 408 ? "the request did not arrive in time"
                                       : "bad request";
    return {"application/json", encodeError("null", kInvalidRequest, text)};
  };
  return l;
}

}  // namespace

// Binds the address without serving it; AcceptHTTP does that. Errors of the address, the port or
// the TLS setup thus show up before any request is taken.
zorel::Result<std::unique_ptr<HTTPListener>> ListenHTTP(const std::string& addr, std::function<bool(SSL_CTX&)> tls) {
  // The last colon is the port's: "[::1]:80" splits into "[::1]" and "80", and the brackets come
  // off below.
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) return Fail(Sprintf("listen tcp %s: missing port in address", addr));
  std::string host = addr.substr(0, colon), portText = addr.substr(colon + 1);
  if (host.starts_with("[") && host.ends_with("]")) host = host.substr(1, host.size() - 2);
  int port = -1;
  try {
    size_t used = 0;
    port = std::stoi(portText, &used);
    // stoi stops at the first character that is no digit, so "80x" would pass as 80 without this
    // check. Text it can't convert throws and leaves port at -1.
    if (used != portText.size()) port = -1;
  } catch (...) {
  }
  if (port < 0 || port > 65535) return Fail(Sprintf("listen tcp %s: invalid port", addr));
  auto l = std::unique_ptr<HTTPListener>(new HTTPListener);
  l->impl_ = std::make_unique<HTTPListener::Impl>();
  // Builds a server ready to bind; it is called again after a failed bind, so each attempt starts
  // with a new one.
  auto make = [&]() -> Status {
    l->impl_->srv = std::make_unique<httpd::Server>(EndpointLimits(), tls);
    if (!l->impl_->srv->is_valid()) return Fail("the TLS setup failed");
    // Only SO_REUSEADDR: a second listener on a port in use must fail, not share it.
    l->impl_->srv->set_socket_options([](int sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    return Ok();
  };
  if (auto st = make(); !st) return Fail(st.error());
  // Without a host, the IPv6 wildcard is tried first and the IPv4 one follows where that can't be
  // bound.
  std::vector<std::string> tries = host.empty() ? std::vector<std::string>{"::", "0.0.0.0"} : std::vector<std::string>{host};
  Error last;
  for (const auto& h : tries) {
    // Cleared so that a failure that sets no errno gets the plain "cannot bind" text and not a
    // stale reason.
    errno = 0;
    if (l->impl_->srv->bind_to_port(h, port)) {
      l->addr_ = SockAddr(l->impl_->srv->Socket());
      return l;
    }
    last = errno ? Error::FromErrno("listen tcp " + addr) : Error(Sprintf("listen tcp %s: cannot bind", addr));
    if (auto st = make(); !st) return Fail(st.error());
  }
  return Fail(last);
}

// Serves until ctx is cancelled or the server ends by itself, and blocks the caller meanwhile. Ok
// means a stop that was asked for; a server that ended on its own is an error.
Status AcceptHTTP(const Context& ctx, HTTPListener& l, std::shared_ptr<const Server> srv, const std::string& token,
                  HTTPOptions opt) {
  if (token.size() < kMinToken) return Fail(Sprintf("mcp: the token is shorter than %d characters", kMinToken));
  auto handler = std::make_shared<HTTPHandler>(std::move(srv), token, std::move(opt));
  httpd::Server& s = *l.impl_->srv;
  // Whether the request this thread serves passed Admit, whose body is read next: a 400 that
  // httplib makes after that is a body that could not be read.
  static thread_local bool admitted = false;
  // Host, origin and token are checked before a body is read. Any other path is not found,
  // whoever asks; it is answered here, so that its body is never read either.
  s.set_pre_routing_handler([handler](const httplib::Request& req, httplib::Response& res) {
    // A query is not part of path, so it does not matter here.
    if (req.path != "/mcp") {
      admitted = false;
      FailWith(res, 404, kInvalidRequest, "not found: the endpoint is /mcp");
      return httplib::Server::HandlerResponse::Handled;
    }
    admitted = handler->Admit(req, res);
    return admitted ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
  });
  auto route = [handler](const httplib::Request& req, httplib::Response& res) {
    admitted = false;
    handler->ServeAdmitted(req, res);
  };
  // The other methods are routed as well, so that they get the 405 of ServeAdmitted and not
  // httplib's 404.
  s.Post("/mcp", route);
  s.Delete("/mcp", route);
  s.Get("/mcp", route);
  s.Put("/mcp", route);
  s.Patch("/mcp", route);
  s.Options("/mcp", route);
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // Read and cleared in one step, so that the next request on this thread does not inherit the
    // mark.
    bool bodyRead = std::exchange(admitted, false);
    // A response that already has a body was written by the handler and is left as it is.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 400 && bodyRead) FailWith(res, 400, kParseError, httpd::BodyFailure());
    else if (res.status == 413) FailWith(res, 413, kInvalidRequest, Sprintf("a message over %d bytes", kMaxMessage));
    else if (res.status == 404) FailWith(res, 404, kInvalidRequest, "not found: the endpoint is /mcp");
    else return httplib::Server::HandlerResponse::Unhandled;
    return httplib::Server::HandlerResponse::Handled;
  }));
  // Cancelled from two sides: through ctx, its parent, or by the serving thread when listening
  // ends. The loop below thus wakes in both cases; the hour is just how long one wait lasts.
  Context ended = Context::WithCancel(ctx);
  std::thread serve([&s, ended] {
    s.listen_after_bind();
    ended.Cancel();
  });
  while (!ended.WaitFor(std::chrono::hours(1))) {
  }
  bool stopped = ctx.Done();
  // Cancels the sessions before the server stops, so that tools that heed their context can still
  // answer within the wait.
  handler->Close();
  // The requests in flight are cancelled now and get kStopWait to answer. One whose tool does
  // not heed that keeps the quit waiting no longer: its connection is closed, and the server
  // (with the handler and tools its routes hold) goes to a task of its own that frees it once
  // that request has returned.
  bool whole = s.Stop(kStopWait);
  // Joined before the server may be moved away, since the thread's function refers to it.
  serve.join();
  if (!whole) {
    Logf("mcp http: a request did not end within %d s of the stop; it is left to finish alone",
         std::chrono::duration_cast<std::chrono::seconds>(kStopWait).count());
    // The server now belongs to the detached thread, so s must not be used after this point.
    std::thread([left = std::move(l.impl_->srv)]() mutable {
      left->Stop();
      left.reset();
    }).detach();
  }
  if (!stopped) return Fail("the server stopped by itself");
  return Ok();
}

}  // namespace zorel::mcp

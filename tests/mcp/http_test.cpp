// The agents' HTTP transport: the handler's checks and sessions, the token file, and the
// endpoint's TLS and helpers.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "i18n/i18n.h"
#include "mcp/endpoint.h"
#include "mcp/http.h"
#include "mcp/tls.h"
#include "testing/raw_http.h"
#include "testing/testing.h"

namespace zorel::mcp {
namespace {

using namespace std::chrono_literals;
using zorel::testing::TempDir;

const std::string kToken = "0123456789abcdef-token";

// What the "wait" tool saw: 0 still waiting, 1 its request was cancelled, 2 it ran out.
std::atomic<int> gWaitOutcome{0};
std::atomic<bool> gWaitStarted{false};
std::atomic<int> gWaiting{0};  // "wait" requests running now
// The "stuck" tool: 1 while it runs, 2 once it has returned; it returns when gStuckGo is set.
std::atomic<int> gStuck{0};
std::atomic<bool> gStuckGo{false};

std::shared_ptr<const Server> Echo() {
  auto s = std::make_shared<Server>();
  s->Name = "zorel";
  s->Version = "1";
  Tool t;
  t.Name = "who";
  t.Description = "the session's remote mark";
  t.Run = [](const Context&, Session& sess, const Json&) -> zorel::Result<ToolValue> {
    return ToolValue(std::string(sess.Flag("remote") ? "remote" : "local"));
  };
  s->Tools.push_back(t);
  // Stands for a change waiting on the user's approval: it waits until its request ends.
  Tool w;
  w.Name = "wait";
  w.Description = "waits until the request is cancelled";
  w.Run = [](const Context& ctx, Session&, const Json&) -> zorel::Result<ToolValue> {
    gWaitStarted = true;
    gWaiting++;
    gWaitOutcome = ctx.WaitFor(std::chrono::seconds(90)) ? 1 : 2;
    gWaiting--;
    return ToolValue(std::string("applied"));
  };
  s->Tools.push_back(w);
  // A tool that does not heed its cancellation: it returns only when the test lets it.
  Tool stuck;
  stuck.Name = "stuck";
  stuck.Description = "ignores its cancellation";
  stuck.Run = [](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
    gStuck = 1;
    while (!gStuckGo) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    gStuck = 2;
    return ToolValue(std::string("late"));
  };
  s->Tools.push_back(stuck);
  s->OnInit = [](Session& sess, const Json&) { sess.Set("remote", true); };
  return s;
}

struct FixtureInHttp {
  SysTime now = std::chrono::system_clock::now();
  HTTPHandler h;
  FixtureInHttp() : h(Echo(), kToken, HTTPOptions{.hosts = {"zorel.example"}, .now = [this] { return now; }}) {}

  httplib::Response Do(const std::string& method, const std::string& body,
                       std::map<std::string, std::string> headers = {}, const std::string& from = "127.0.0.1") {
    httplib::Request req;
    req.method = method;
    req.path = "/mcp";
    req.body = body;
    req.remote_addr = from;
    if (!headers.contains("Host")) headers["Host"] = "127.0.0.1:7900";
    if (!headers.contains("Authorization")) headers["Authorization"] = "Bearer " + kToken;
    for (auto& [k, v] : headers)
      if (v != "-") req.headers.emplace(k, v);
    httplib::Response res;
    h.ServeHTTP(req, res);
    return res;
  }
  std::string Init() {
    auto r = Do("POST", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.get_header_value("Mcp-Session-Id");
  }
};

std::string Message(const httplib::Response& r) {
  auto j = ParseJson(r.body);
  if (!j || !j->contains("error")) return "";
  return (*j)["error"]["message"].get<std::string>();
}

TEST(HTTPHandler, SessionsAndTheirRequests) {
  FixtureInHttp f;
  std::string sid = f.Init();
  ASSERT_EQ(sid.size(), 32u);
  auto list = f.Do("POST", R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", {{"Mcp-Session-Id", sid}});
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("\"who\""), std::string::npos);
  auto who = f.Do("POST", R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"who"}})",
                  {{"Mcp-Session-Id", sid}});
  EXPECT_NE(who.body.find("remote"), std::string::npos) << who.body;
  // A notification is taken without an answer.
  EXPECT_EQ(f.Do("POST", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {{"Mcp-Session-Id", sid}}).status,
            202);
  // Without a session only an initialize goes.
  auto none = f.Do("POST", R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(Message(none), "no Mcp-Session-Id: initialize first");
  // An initialize sent as a notification makes no session.
  EXPECT_EQ(f.Do("POST", R"({"jsonrpc":"2.0","method":"initialize"})").status, 202);
  EXPECT_EQ(f.h.Sessions(), 1u);
  // DELETE ends it; then its id is unknown.
  EXPECT_EQ(f.Do("DELETE", "", {{"Mcp-Session-Id", sid}}).status, 204);
  auto gone = f.Do("POST", R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", {{"Mcp-Session-Id", sid}});
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(Message(gone), "no such session: initialize again");
  EXPECT_EQ(Message(f.Do("DELETE", "", {{"Mcp-Session-Id", sid}})), "no such session");
  EXPECT_EQ(Message(f.Do("DELETE", "")), "no Mcp-Session-Id");
}

TEST(HTTPHandler, Refusals) {
  FixtureInHttp f;
  std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
  struct Case {
    const char* what;
    std::string method;
    std::string body;
    std::map<std::string, std::string> headers;
    int status;
    std::string message;
  };
  std::vector<Case> cases = {
      {"no token", "POST", init, {{"Authorization", "-"}}, 401,
       "a bearer token is needed: run `zorel mcp token` where Zorel runs"},
      {"wrong token", "POST", init, {{"Authorization", "Bearer " + kToken + "x"}}, 401, ""},
      {"lower-case prefix", "POST", init, {{"Authorization", "bearer " + kToken}}, 401, ""},
      {"foreign origin", "POST", init, {{"Origin", "http://evil.example"}}, 403, "origin not allowed"},
      {"origin that is no URL", "POST", init, {{"Origin", "null"}}, 403, "origin not allowed"},
      {"rebound host name", "POST", init, {{"Host", "attacker.example:7900"}}, 403, "host not allowed"},
      {"no host", "POST", init, {{"Host", "-"}}, 403, "host not allowed"},
      {"unknown protocol", "POST", init, {{"Mcp-Protocol-Version", "1999-01-01"}}, 400,
       "unsupported protocol version: 1999-01-01"},
      {"GET", "GET", "", {}, 405, "POST a JSON-RPC message"},
      {"form body", "POST", init, {{"Content-Type", "text/plain"}}, 415, "send application/json"},
      {"no JSON accepted", "POST", init, {{"Accept", "text/event-stream"}}, 406, "the answer is application/json"},
      {"batch", "POST", " [" + init + "]", {}, 400, "batches are not supported: send one message a request"},
      {"too long", "POST", std::string(4194305, ' '), {}, 413, "a message over 4194304 bytes"},
  };
  for (const auto& c : cases) {
    auto r = f.Do(c.method, c.body, c.headers, std::string("10.0.0.") + std::to_string(&c - cases.data()));
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.message.empty()) { EXPECT_EQ(Message(r), c.message) << c.what; }
    EXPECT_EQ(r.get_header_value("Content-Type"), "application/json") << c.what;
  }
  EXPECT_EQ(f.Do("GET", "").get_header_value("Allow"), "POST, DELETE");
  EXPECT_EQ(f.Do("POST", init, {{"Authorization", "-"}}).get_header_value("WWW-Authenticate"), "Bearer realm=\"Zorel\"");
  // What passes: trailing blanks after the token, a same-host origin, a listed name, no origin.
  EXPECT_EQ(f.Do("POST", init, {{"Authorization", "Bearer " + kToken + "  "}}).status, 200);
  EXPECT_EQ(f.Do("POST", init, {{"Origin", "http://127.0.0.1:7900"}}).status, 200);
  EXPECT_EQ(f.Do("POST", init, {{"Host", "ZOREL.example:7900"}}).status, 200);
  EXPECT_EQ(f.Do("POST", init, {{"Host", "[::1]:7900"}}).status, 200);
  EXPECT_EQ(f.Do("POST", init, {{"Host", "localhost"}}).status, 200);
  // Member names go without regard to case here too, as the engine reads them.
  EXPECT_EQ(f.Do("POST", R"({"jsonrpc":"2.0","id":1,"METHOD":"initialize"})").status, 200);
}

TEST(HTTPHandler, NoSessionIsEvictedWhileItsRequestRuns) {
  FixtureInHttp f;
  gWaiting = 0;
  std::vector<std::thread> calls;
  for (size_t i = 0; i < kMaxSessions; i++) {
    std::string sid = f.Init();
    calls.emplace_back([&f, sid] {
      f.Do("POST", R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"wait"}})", {{"Mcp-Session-Id", sid}});
    });
  }
  ASSERT_TRUE(zorel::testing::Eventually([] { return gWaiting == int(kMaxSessions); }, 60s));
  auto r = f.Do("POST", R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(Message(r), "too many sessions busy");
  EXPECT_EQ(f.h.Sessions(), kMaxSessions);
  f.h.Close();  // cancels the waiting requests
  for (auto& t : calls) t.join();
  EXPECT_EQ(gWaiting.load(), 0);
}

// A client that reuses a running request's id: the other request with that id ending does not
// lose the first one, which its cancellation still reaches.
TEST(HTTPHandler, CancellationReachesARequestWhoseIdWasReused) {
  FixtureInHttp f;
  std::string sid = f.Init();
  gWaitStarted = false;
  gWaitOutcome = 0;
  httplib::Response waited;
  std::thread call([&] {
    waited = f.Do("POST", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"wait"}})", {{"Mcp-Session-Id", sid}});
  });
  ASSERT_TRUE(zorel::testing::Eventually([] { return gWaitStarted.load(); }, 60s));
  auto who = f.Do("POST", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"who"}})", {{"Mcp-Session-Id", sid}});
  EXPECT_NE(who.body.find("remote"), std::string::npos) << who.body;
  EXPECT_EQ(f.Do("POST", R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})", {{"Mcp-Session-Id", sid}})
                .status,
            202);
  bool cancelled = zorel::testing::Eventually([] { return gWaitOutcome == 1; }, 30s);
  f.h.Close();  // lets the request go when the cancellation was lost
  call.join();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(Message(waited), "request cancelled") << waited.body;
}

TEST(HTTPHandler, RepeatedBadTokensSlowTheirAnswersButLockNobodyOut) {
  FixtureInHttp f;
  std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})";
  for (const std::string from : {"127.0.0.1", "192.0.2.9"}) {
    EXPECT_EQ(f.h.FailureDelay(from), Duration::zero()) << from;
    for (int i = 0; i < 8; i++) EXPECT_EQ(f.Do("POST", init, {{"Authorization", "Bearer nope"}}, from).status, 401);
    // Further failures from there are answered later and later, up to a bound...
    Duration d = f.h.FailureDelay(from);
    EXPECT_GT(d, Duration::zero()) << from;
    EXPECT_LE(d, std::chrono::seconds(4)) << from;
    for (int i = 0; i < 20; i++) f.Do("POST", init, {{"Authorization", "Bearer nope"}}, from);
    EXPECT_GE(f.h.FailureDelay(from), d) << from;
    EXPECT_LE(f.h.FailureDelay(from), std::chrono::seconds(4)) << from;
    // ...but the right token is served at once, from that address too, and starts afresh.
    EXPECT_EQ(f.Do("POST", init, {}, from).status, 200) << from;
    EXPECT_EQ(f.h.FailureDelay(from), Duration::zero()) << from;
  }
}

TEST(HTTPHandler, SessionLimitAndExpiry) {
  FixtureInHttp f;
  std::vector<std::string> ids;
  for (size_t i = 0; i < kMaxSessions; i++) ids.push_back(f.Init());
  // Use the first one, so that the second is now the least recently used.
  EXPECT_EQ(f.Do("POST", R"({"jsonrpc":"2.0","id":9,"method":"ping"})", {{"Mcp-Session-Id", ids[0]}}).status, 200);
  std::string extra = f.Init();
  EXPECT_EQ(f.h.Sessions(), kMaxSessions);
  EXPECT_EQ(f.Do("POST", R"({"jsonrpc":"2.0","id":9,"method":"ping"})", {{"Mcp-Session-Id", ids[1]}}).status, 404);
  EXPECT_EQ(f.Do("POST", R"({"jsonrpc":"2.0","id":9,"method":"ping"})", {{"Mcp-Session-Id", ids[0]}}).status, 200);
  // 61 idle minutes later every session is gone at the next request that names one.
  f.now += 61min;
  EXPECT_EQ(f.Do("POST", R"({"jsonrpc":"2.0","id":9,"method":"ping"})", {{"Mcp-Session-Id", extra}}).status, 404);
  EXPECT_EQ(f.h.Sessions(), 0u);
}

TEST(HTTPToken, MadeOncePrivateAndKept) {
  TempDir dir;
  std::string path = dir / "sub/mcp-token";
  auto t = Token(path);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->size(), 43u);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Token(path).value_or(""), *t);
  EXPECT_EQ(ReadToken(path).value_or(""), *t);
  // A file without a valid token is replaced; one others may read is refused.
  zorel::testing::WriteFile(path, "fifteen-chars!!\n");
  ::chmod(path.c_str(), 0600);
  EXPECT_FALSE(ReadToken(path));
  auto fresh = Token(path);
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, *t);
  ::chmod(path.c_str(), 0644);
  auto open = ReadToken(path);
  ASSERT_FALSE(open);
  EXPECT_NE(open.error().message().find("may be read by other users"), std::string::npos);
  EXPECT_FALSE(Token(path));  // refused, not silently replaced
  // A link in its place is not followed.
  ::unlink(path.c_str());
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
  EXPECT_FALSE(ReadToken(path));

  // Two makers at once end with one token.
  std::string both = dir / "both/mcp-token";
  std::string a, b;
  std::thread t1([&] { a = Token(both).value_or("x"); });
  std::thread t2([&] { b = Token(both).value_or("y"); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);

  // So do two makers replacing a file that holds no token: both go on with the token the file
  // then holds.
  std::string damaged = dir / "damaged/mcp-token";
  for (int round = 0; round < 20; round++) {
    zorel::testing::WriteFile(damaged, "short\n");
    ::chmod(damaged.c_str(), 0600);
    std::string x, y;
    std::thread m1([&] { x = Token(damaged).value_or("x"); });
    std::thread m2([&] { y = Token(damaged).value_or("y"); });
    m1.join();
    m2.join();
    ASSERT_EQ(x, y) << "round " << round;
    EXPECT_EQ(ReadToken(damaged).value_or(""), x) << "round " << round;
  }
}

TEST(HTTPEndpoint, ShortTokenIsRefusedAtOnce) {
  auto l = ListenHTTP("127.0.0.1:0");
  ASSERT_TRUE(l) << l.error().message();
  auto st = AcceptHTTP(Context::Background(), **l, Echo(), "fifteen-chars!!");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "mcp: the token is shorter than 16 characters");
}

// The endpoint served for real on loopback, for what comes before and instead of a token.
struct Served {
  std::unique_ptr<HTTPListener> l;
  Context ctx = Context::WithCancel(Context::Background());
  std::thread th;
  int port = 0;
  explicit Served(std::function<bool(SSL_CTX&)> tls = {}) {
    auto got = ListenHTTP("127.0.0.1:0", tls);
    EXPECT_TRUE(got);
    l = std::move(*got);
    port = std::atoi(l->Addr().substr(l->Addr().rfind(':') + 1).c_str());
    th = std::thread([this] { (void)AcceptHTTP(ctx, *l, Echo(), kToken); });
  }
  ~Served() {
    ctx.Cancel();
    if (th.joinable()) th.join();
  }
  httplib::Result Init(const std::string& token) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60s);
    c.set_connection_timeout(30s);
    return c.Post("/mcp", {{"Authorization", "Bearer " + token}},
                  R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
                  "application/json");
  }
};

std::string SendAll(int port, const std::string& text, bool endWrites = false);

TEST(HTTPEndpoint, FloodsBeforeTheTokenAreBounded) {
  Served s;
  long before = zorel::testing::RssAnonKB();
  // Endless chunked bodies, with the token and without: refused, and not kept.
  struct Case {
    const char* what;
    std::string auth;
    int status;
  };
  for (const Case& c : {Case{"without a token", "", 401}, Case{"with the token", "Authorization: Bearer " + kToken + "\r\n", 413}}) {
    std::string chunk = "10000\r\n" + std::string(0x10000, '{') + "\r\n";
    size_t sent = 0;
    std::string got = zorel::testing::Exchange(
        s.port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + c.auth +
                    "Transfer-Encoding: chunked\r\n\r\n",
        [&]() -> std::string {
          if (sent >= (256u << 20)) return "";
          sent += 0x10000;
          return chunk;
        });
    EXPECT_EQ(zorel::testing::Status(got), c.status) << c.what << ": " << got.substr(0, 300);
    EXPECT_LT(sent, 256u << 20) << c.what;
    if (c.status == 413) { EXPECT_NE(got.find("a message over 4194304 bytes"), std::string::npos) << got.substr(0, 300); }
  }
  // Another path is not found, with a token or without, and its endless body is never read.
  for (const Case& c : {Case{"another path without a token", "", 404},
                        Case{"another path with the token", "Authorization: Bearer " + kToken + "\r\n", 404}}) {
    std::string chunk = "10000\r\n" + std::string(0x10000, '{') + "\r\n";
    size_t sent = 0;
    std::string got = zorel::testing::Exchange(
        s.port, "POST /other HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + c.auth +
                    "Transfer-Encoding: chunked\r\n\r\n",
        [&]() -> std::string {
          if (sent >= (256u << 20)) return "";
          sent += 0x10000;
          return chunk;
        });
    EXPECT_EQ(zorel::testing::Status(got), c.status) << c.what << ": " << got.substr(0, 300);
    EXPECT_LT(sent, 256u << 20) << c.what;
  }
  for (const char* head : {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", "GET /mcpx HTTP/1.1\r\nHost: elsewhere.example\r\n",
                           "DELETE /mcp/ HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"}) {
    std::string got = SendAll(s.port, std::string(head) + "Connection: close\r\n\r\n");
    EXPECT_EQ(zorel::testing::Status(got), 404) << head << got.substr(0, 300);
  }
  long after = zorel::testing::RssAnonKB();
  EXPECT_LT(after - before, 64 * 1024) << "kB before " << before << ", after " << after;
  // A header line past the cap.
  std::string got = zorel::testing::Exchange(s.port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " +
                                                  std::string(1 << 20, 'a') + "\r\n\r\n");
  EXPECT_EQ(zorel::testing::Status(got), 431) << got.substr(0, 300);
}

// Sends the whole text, closes the sending side and gives what comes back until the end.
// Sends text and reads the answer to its end. With endWrites the client then closes its
// writing side, which the endpoint takes as the client gone (its running request is
// cancelled): only a request that needs the end of its stream to be answered asks for it.
std::string SendAll(int port, const std::string& text, bool endWrites) {
  int fd = zorel::testing::Connect(port);
  if (fd < 0) return "";
  ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  if (endWrites) ::shutdown(fd, SHUT_WR);
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, n);
  }
  ::close(fd);
  return got;
}

TEST(HTTPEndpoint, LongHeadsAndBodiesThatCannotBeRead) {
  Served s;
  auto sid = s.Init(kToken);
  ASSERT_TRUE(sid);
  std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
                     "\r\nMcp-Session-Id: " + sid->get_header_value("Mcp-Session-Id") +
                     "\r\nContent-Type: application/json\r\nConnection: close\r\n";
  std::string ping = R"({"jsonrpc":"2.0","id":5,"method":"ping"})";
  auto sized = [&](const std::string& extra) {
    return head + extra + "Content-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping;
  };
  struct Case {
    const char* what;
    std::string request;
    int status;
    int code;  // 0: an answer without an error
    std::string message;
    bool endWrites = false;  // the body is known to be short only once the stream ends
  };
  // 60 KiB in lines of 4 KiB (httplib takes no single line over 8 KiB).
  std::string many;
  for (int i = 0; i < 15; i++) many += "X-Cookie-" + std::to_string(i) + ": " + std::string(4000, 'c') + "\r\n";
  std::vector<Case> cases = {
      {"60 KiB of headers", sized(many), 200, 0, ""},
      {"over 64 KiB of headers", sized("X-Cookie: " + std::string(65 << 10, 'c') + "\r\n"), 431, kInvalidRequest,
       "the request's headers are too long"},
      {"broken chunk framing", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + ping + "\r\n0\r\n\r\n", 400,
       kParseError, "malformed chunked encoding"},
      {"body cut short", head + "Content-Length: 100\r\n\r\n" + ping, 400, kParseError,
       "the connection ended before the whole body came", true},
  };
  for (const auto& c : cases) {
    std::string got = SendAll(s.port, c.request, c.endWrites);
    EXPECT_EQ(zorel::testing::Status(got), c.status) << c.what << ": " << got.substr(0, 300);
    auto body = got.find("\r\n\r\n");
    auto j = ParseJson(body == std::string::npos ? "" : got.substr(body + 4));
    ASSERT_TRUE(j && j->is_object()) << c.what << ": " << got.substr(0, 300);
    if (c.code == 0) {
      EXPECT_FALSE(j->contains("error")) << c.what << ": " << j->dump();
      continue;
    }
    EXPECT_EQ((*j)["error"]["code"], c.code) << c.what;
    EXPECT_EQ((*j)["error"]["message"], c.message) << c.what;
    EXPECT_TRUE((*j)["id"].is_null()) << c.what;
  }
}

// A tool that ignores its cancellation does not keep the endpoint from stopping: its
// connection is closed, and what it runs on stays whole until it returns.
TEST(HTTPEndpoint, StoppingDoesNotWaitForARequestThatIgnoresItsCancellation) {
  gStuck = 0;
  gStuckGo = false;
  auto s = std::make_unique<Served>();
  auto init = s->Init(kToken);
  ASSERT_TRUE(init);
  std::string body = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"stuck"}})";
  int fd = zorel::testing::Connect(s->port);
  ASSERT_GE(fd, 0);
  std::string req = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
                    "\r\nMcp-Session-Id: " + init->get_header_value("Mcp-Session-Id") +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body;
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
  ASSERT_TRUE(zorel::testing::Eventually([] { return gStuck == 1; }, 60s));
  s.reset();  // cancels the endpoint's context and waits for AcceptHTTP, then drops the listener
  EXPECT_EQ(gStuck.load(), 1) << "the stop waited for the tool";
  // The client is told at once: its connection ends without an answer.
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 60000), 1);
  char buf[256];
  EXPECT_LE(::recv(fd, buf, sizeof buf, 0), 0);
  ::close(fd);
  gStuckGo = true;
  EXPECT_TRUE(zorel::testing::Eventually([] { return gStuck == 2; }, 60s));
}

// An agent that goes away while its request waits (for the user's approval, say) takes the
// request with it: it is cancelled, not carried out later for nobody.
TEST(HTTPEndpoint, ARequestEndsWithItsClient) {
  Served s;
  auto init = s.Init(kToken);
  ASSERT_TRUE(init);
  std::string sid = init->get_header_value("Mcp-Session-Id");
  ASSERT_FALSE(sid.empty());
  gWaitOutcome = 0;
  gWaitStarted = false;
  std::string body = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"wait"}})";
  int fd = zorel::testing::Connect(s.port);
  ASSERT_GE(fd, 0);
  std::string req = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
                    "\r\nMcp-Session-Id: " + sid + "\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
  ASSERT_TRUE(zorel::testing::Eventually([&] { return gWaitStarted.load(); }, 60s));
  ::close(fd);  // the agent leaves while its request waits
  EXPECT_TRUE(zorel::testing::Eventually([&] { return gWaitOutcome != 0; }, 60s));
  EXPECT_EQ(gWaitOutcome.load(), 1) << "the request outlived its client";
}

TEST(HTTPEndpoint, SlowClientsAndWrongTokensLockNoAgentOut) {
  Served s;
  // More connections than the endpoint has workers, each with a head that never ends.
  std::vector<int> slow;
  for (int i = 0; i < 48; i++) {
    int fd = zorel::testing::Connect(s.port);
    ASSERT_GE(fd, 0);
    ::send(fd, "POST /mcp HTTP/1.1\r\nX-Slow: ", 30, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  auto r = s.Init(kToken);
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200) << r->body;
  // Wrong tokens from loopback are refused (later and later) and end their connection...
  for (int i = 0; i < 7; i++) {
    auto bad = s.Init("not-the-token-at-all");
    ASSERT_TRUE(bad) << httplib::to_string(bad.error());
    EXPECT_EQ(bad->status, 401);
  }
  // ...and an agent with the right token on the same address is served at once.
  r = s.Init(kToken);
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200) << r->body;
  for (int fd : slow) ::close(fd);
}

TEST(HTTPEndpoint, OverTLSSlowHandshakesWaitApart) {
  TempDir tmp;
  std::string pair = tmp.path() + "/pair.pem";
  ASSERT_TRUE(makeTLSPair(pair, {"127.0.0.1", "localhost"}));
  auto tls = userTLS(pair, pair);
  ASSERT_TRUE(tls) << tls.error().message();
  Served s(tls->setup);
  // Connections that never finish their hand-shake, more than there are workers...
  std::vector<int> slow;
  for (int i = 0; i < 40; i++) {
    int fd = zorel::testing::Connect(s.port);
    ASSERT_GE(fd, 0);
    ::send(fd, "\x16\x03\x01", 3, MSG_NOSIGNAL);  // the start of a record, no more
    slow.push_back(fd);
  }
  // ...while an agent is served, twice on one connection.
  httplib::SSLClient c("127.0.0.1", s.port);
  c.enable_server_certificate_verification(false);
  c.set_read_timeout(60s);
  c.set_connection_timeout(30s);
  std::string init = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
  for (int i = 0; i < 2; i++) {
    auto r = c.Post("/mcp", {{"Authorization", "Bearer " + kToken}}, init, "application/json");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200) << r->body;
  }
  auto bad = c.Post("/mcp", {{"Authorization", "Bearer wrong-token-here"}}, init, "application/json");
  ASSERT_TRUE(bad) << httplib::to_string(bad.error());
  EXPECT_EQ(bad->status, 401);
  for (int fd : slow) ::close(fd);
}

TEST(HTTPEndpoint, PortInUseIsAListenError) {
  auto a = ListenHTTP("127.0.0.1:0");
  ASSERT_TRUE(a);
  auto b = ListenHTTP((*a)->Addr());
  EXPECT_FALSE(b);
}

TEST(HTTPEndpoint, HelpersOfTheMcpCommand) {
  i18n::Set("en");
  struct URLCase {
    std::string addr;
    bool tls;
    std::string want;
  };
  for (const auto& c : std::vector<URLCase>{{"[::]:7900", false, "http://localhost:7900/mcp"},
                                            {"127.0.0.1:7443", true, "https://127.0.0.1:7443/mcp"},
                                            {"[fd00::1]:7900", false, "http://[fd00::1]:7900/mcp"},
                                            {"0.0.0.0:80", false, "http://localhost:80/mcp"},
                                            {"", true, "https://localhost:7900/mcp"}})
    EXPECT_EQ(mcpClientURL(c.addr, c.tls), c.want) << c.addr;

  auto env = [](std::map<std::string, std::string> m) {
    return [m](std::string_view k) {
      auto it = m.find(std::string(k));
      return it == m.end() ? std::string() : it->second;
    };
  };
  EXPECT_EQ(mcpHTTPAddr(env({{"ZOREL_MCP_HTTP", " 7900 "}})), ":7900");
  EXPECT_EQ(mcpHTTPAddr(env({{"ZOREL_MCP_HTTP", "127.0.0.1:7443"}})), "127.0.0.1:7443");
  EXPECT_EQ(mcpHTTPAddr(env({})), "");

  TempDir dir;
  auto sixteen = mcpHTTPToken(dir.path(), env({{"ZOREL_MCP_TOKEN", "0123456789abcdef"}}), true);
  ASSERT_TRUE(sixteen);
  EXPECT_EQ(sixteen->source, "ZOREL_MCP_TOKEN");
  auto fifteen = mcpHTTPToken(dir.path(), env({{"ZOREL_MCP_TOKEN", "0123456789abcde"}}), true);
  ASSERT_FALSE(fifteen);
  EXPECT_EQ(fifteen.error().message(), "ZOREL_MCP_TOKEN is shorter than 16 characters");

  struct ArgCase {
    std::vector<std::string> args;
    bool ok;
    bool quiet;
    std::string name;
  };
  for (const auto& c : std::vector<ArgCase>{{{}, true, false, "zorel"},
                                            {{"-q"}, true, true, "zorel"},
                                            {{"--name", "a", "--name=zorel-home"}, true, false, "zorel-home"},
                                            {{"--name="}, false},
                                            {{"--name", std::string(65, 'a')}, false},
                                            {{"--name"}, false},
                                            {{"--name", "a b"}, false},
                                            {{"-x"}, false}}) {
    auto a = mcpTokenArgs(c.args);
    EXPECT_EQ(a.has_value(), c.ok) << ::testing::PrintToString(c.args);
    if (a && c.ok) {
      EXPECT_EQ(a->quiet, c.quiet);
      EXPECT_EQ(a->name, c.name);
    }
  }
  EXPECT_EQ(mcpTokenArgs({"--name"}).error().message(), "zorel mcp token doesn't take --name; it takes -q and --name <name>");

  // HTTP off: the notice, then an existing token, or "There is no token yet".
  std::string out, err;
  auto none = printMCPToken(out, err, dir.path(), env({}), TokenArgs{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "There is no token yet");
  EXPECT_EQ(err, "MCP over HTTP is off: start Zorel with ZOREL_MCP_HTTP=:7900 to turn it on.\n");
  ASSERT_TRUE(Token(dir / "mcp-token"));
  out.clear();
  err.clear();
  ASSERT_TRUE(printMCPToken(out, err, dir.path(), env({}), TokenArgs{}));
  EXPECT_NE(out.find("http://localhost:7900/mcp"), std::string::npos) << out;
  EXPECT_NE(out.find("\"type\": \"http\""), std::string::npos) << out;
  auto cert = printMCPCert(out, dir.path(), env({}));
  ASSERT_FALSE(cert);
  EXPECT_EQ(cert.error().message(), "MCP over HTTP has no TLS: start Zorel with ZOREL_MCP_HTTP=:7900 and ZOREL_MCP_TLS=on");
}

TEST(HTTPTLS, WantedFromTheVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    bool ok;
    bool wanted;
    bool user;
    std::string error;
  };
  std::vector<Case> cases = {
      {{}, true, false, false, ""},
      {{{"ZOREL_MCP_TLS", "on"}}, true, true, false, ""},
      {{{"ZOREL_MCP_TLS", " YES "}}, true, true, false, ""},
      {{{"ZOREL_MCP_TLS", "0"}}, true, false, false, ""},
      {{{"ZOREL_MCP_TLS", "maybe"}}, false, false, false, "ZOREL_MCP_TLS is \"maybe\": use on or off"},
      {{{"ZOREL_MCP_TLS_CERT", "/c"}, {"ZOREL_MCP_TLS_KEY", "/k"}}, true, true, true, ""},
      {{{"ZOREL_MCP_TLS_KEY", "/k"}}, false, false, false, "set both ZOREL_MCP_TLS_CERT and ZOREL_MCP_TLS_KEY, or neither"},
      {{{"ZOREL_MCP_TLS", "off"}, {"ZOREL_MCP_TLS_CERT", "/c"}, {"ZOREL_MCP_TLS_KEY", "/k"}}, false, false, false,
       "ZOREL_MCP_TLS is off, and ZOREL_MCP_TLS_CERT names a certificate: say which"},
  };
  for (const auto& c : cases) {
    auto w = mcpTLSWanted([&](std::string_view k) {
      auto it = c.env.find(std::string(k));
      return it == c.env.end() ? std::string() : it->second;
    });
    ASSERT_EQ(w.has_value(), c.ok) << c.error;
    if (w) {
      EXPECT_EQ(w->wanted, c.wanted);
      EXPECT_EQ(w->userPair, c.user);
    } else {
      EXPECT_EQ(w.error().message(), c.error);
    }
  }
  EXPECT_EQ(listedHosts("a.example, b;c\xEF\xBC\x8C" "d\t e,,"),
            (std::vector<std::string>{"a.example", "b", "c", "d", "e"}));
}

TEST(HTTPTLS, SelfSignedCertificateIsKeptAndRenewedForNewNames) {
  TempDir dir;
  std::map<std::string, std::string> vars = {{"ZOREL_MCP_TLS", "on"}};
  auto env = [&](std::string_view k) {
    auto it = vars.find(std::string(k));
    return it == vars.end() ? std::string() : it->second;
  };
  auto first = mcpHTTPTLS(dir.path(), env);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->has_value());
  EXPECT_TRUE((*first)->selfSigned);
  auto file = ReadFile(dir / "mcp-tls.pem").value_or("");
  EXPECT_NE(file.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_NE(file.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat((dir / "mcp-tls.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(certBlocks(file).find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ((*first)->fingerprint.size(), 95u);

  // The same fingerprint as openssl's.
  auto x = RunProcess({.argv = {"openssl", "x509", "-noout", "-fingerprint", "-sha256"}, .input = (*first)->cert});
  ASSERT_TRUE(x && x->Ok());
  EXPECT_NE(x->out.find((*first)->fingerprint), std::string::npos) << x->out;
  // A leaf for servers, not a CA.
  auto text = RunProcess({.argv = {"openssl", "x509", "-noout", "-text"}, .input = (*first)->cert});
  ASSERT_TRUE(text && text->Ok());
  EXPECT_NE(text->out.find("CA:FALSE"), std::string::npos);
  EXPECT_NE(text->out.find("TLS Web Server Authentication"), std::string::npos);
  EXPECT_EQ(text->out.find("Certificate Sign"), std::string::npos);
  EXPECT_NE(text->out.find("DNS:localhost"), std::string::npos);

  auto again = mcpHTTPTLS(dir.path(), env);
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ((*again)->fingerprint, (*first)->fingerprint);
  vars["ZOREL_MCP_TLS_HOSTS"] = "zorel.example, 192.0.2.7";
  auto renewed = mcpHTTPTLS(dir.path(), env);
  ASSERT_TRUE(renewed && renewed->has_value());
  EXPECT_NE((*renewed)->fingerprint, (*first)->fingerprint);
  EXPECT_TRUE(certCovers((*renewed)->cert, {"zorel.example", "192.0.2.7", "localhost", "::1"}));
  EXPECT_FALSE(certCovers((*renewed)->cert, {"other.example"}));

  // A damaged file is reported, not replaced.
  zorel::testing::WriteFile(dir / "mcp-tls.pem", "-----BEGIN CERTIFICATE-----\nbroken\n-----END CERTIFICATE-----\n");
  auto damaged = mcpHTTPTLS(dir.path(), env);
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().message().find(dir / "mcp-tls.pem"), std::string::npos) << damaged.error().message();
  EXPECT_NE(ReadFile(dir / "mcp-tls.pem").value_or("").find("broken"), std::string::npos);
}

// The common name carries the machine's host name whatever bytes it holds: at most 64
// characters, cut between characters, bad bytes as U+FFFD. Each host name is set in a UTS
// namespace of a child of the test.
TEST(HTTPTLS, CommonNameOfAnyHostName) {
  const std::string e = "\xC3\xA9";  // é, two bytes
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
  };
  struct Case {
    std::string host, cn;
  } cases[] = {
      {"a" + times(e, 31), "zorel MCP a" + times(e, 31)},  // 63 bytes, 32 characters
      {times(e, 32), "zorel MCP " + times(e, 32)},
      {std::string(64, 'h'), "zorel MCP " + std::string(54, 'h')},
      {"host\xFF", "zorel MCP host\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cn);
    TempDir dir;
    const std::string path = dir / "pair.pem";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWUTS) != 0 || ::sethostname(c.host.data(), c.host.size()) != 0) ::_exit(77);
      ::_exit(makeTLSPair(path, {"localhost"}) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
      if (zorel::testing::OnCI()) FAIL() << "CI must allow user and UTS namespaces";
      GTEST_SKIP() << "no user and UTS namespaces here";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << "making the pair failed";
    std::string pem = ReadFile(path).value_or("");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> x(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    ASSERT_TRUE(x);
    X509_NAME* subject = X509_get_subject_name(x.get());
    int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    ASSERT_GE(at, 0) << "no common name";
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    ASSERT_GE(n, 0);
    std::string cn(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
    OPENSSL_free(utf8);
    EXPECT_EQ(cn, c.cn);
  }
}

// Listed hosts that a certificate can't carry as written: an IPv6 literal in brackets goes in
// as its address, an international name as its ASCII form, and a name no entry can hold is
// left out. Each way, the next start keeps the certificate (and the fingerprint clients trust).
TEST(HTTPTLS, ListedHostsInOtherFormsKeepTheCertificateAcrossStarts) {
  struct Case {
    const char* hosts;
    const char* shown;  // what openssl shows of the entry, "" when it is left out
  } cases[] = {
      {"[fd00::5]", "IP Address:FD00:0:0:0:0:0:0:5"},
      {"b\xC3\xBC" "cher.example", "DNS:xn--bcher-kva.example"},
      {"*.b\xC3\xBC" "cher.example", "DNS:*.xn--bcher-kva.example"},
      {"fe80::1%eth0", ""},
      {"bad/name", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hosts);
    TempDir dir;
    std::map<std::string, std::string> vars = {{"ZOREL_MCP_TLS", "on"}, {"ZOREL_MCP_TLS_HOSTS", c.hosts}};
    auto env = [&](std::string_view k) {
      auto it = vars.find(std::string(k));
      return it == vars.end() ? std::string() : it->second;
    };
    auto first = mcpHTTPTLS(dir.path(), env);
    ASSERT_TRUE(first && first->has_value());
    auto again = mcpHTTPTLS(dir.path(), env);
    ASSERT_TRUE(again && again->has_value());
    EXPECT_EQ((*again)->fingerprint, (*first)->fingerprint) << "a new certificate at the second start";
    EXPECT_TRUE(certCovers((*first)->cert, {c.hosts}));
    auto text = RunProcess({.argv = {"openssl", "x509", "-noout", "-ext", "subjectAltName"}, .input = (*first)->cert});
    ASSERT_TRUE(text && text->Ok());
    if (*c.shown) { EXPECT_NE(text->out.find(c.shown), std::string::npos) << text->out; }
    EXPECT_NE(text->out.find("DNS:localhost"), std::string::npos) << text->out;
  }
}

}  // namespace
}  // namespace zorel::mcp

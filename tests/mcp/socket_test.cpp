#include "mcp/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "base/format.h"
#include "base/process.h"
#include "helpers.h"
#include "mcp/bridge.h"
#include "testing/testing.h"

namespace zorel::mcp {
namespace {

using zorel::testing::ScopedEnv;
using zorel::testing::TempDir;

Server PingServer() {
  Server s;
  s.Name = "zorel";
  s.Version = "1";
  Tool slow;
  slow.Name = "slow";
  slow.Description = "answers after a moment";
  slow.Run = [](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return ToolValue(std::string("slow answer"));
  };
  s.Tools.push_back(slow);
  return s;
}

// A folder whose path has exactly `len` bytes once "/<file>" is added.
std::string DirOfLength(const std::string& base, size_t len, const std::string& file) {
  size_t want = len - file.size() - 1;
  std::string dir = base + "/";
  while (dir.size() < want) dir += "d";
  dir.resize(want);
  return dir;
}

TEST(SocketPaths, ShortPathsStayInTheDataDirectory) {
  TempDir tmp;
  ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv td("TMPDIR", tmp.path());
  const std::string uid = std::to_string(geteuid());
  const std::string fallback = tmp.path() + "/zorel-" + uid;

  std::string d99 = DirOfLength(tmp.path(), 99, "mcp.sock");
  EXPECT_EQ(mcpSocketIn(d99), d99 + "/mcp.sock");
  std::string d100 = DirOfLength(tmp.path(), 100, "mcp.sock");
  EXPECT_EQ(mcpSocketIn(d100), fallback + "/zorel-" + uid + "-mcp.sock");

  std::string c99 = DirOfLength(tmp.path(), 99, "cli.sock");
  EXPECT_EQ(cliSocketIn(c99, c99), c99 + "/cli.sock");
  std::string c100 = DirOfLength(tmp.path(), 100, "cli.sock");
  std::string c101 = DirOfLength(tmp.path(), 101, "cli.sock");
  std::string a = cliSocketIn(c100, c100), b = cliSocketIn(c101, c101);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with(fallback + "/zorel-" + uid + "-")) << a;
  EXPECT_TRUE(a.ends_with("-cli.sock"));
  EXPECT_EQ(a.size(), (fallback + "/zorel-" + uid + "-12345678-cli.sock").size());
  // The agent sockets of two long data directories share one name.
  EXPECT_EQ(mcpSocketIn(d100), mcpSocketIn(d100 + "x"));
  EXPECT_EQ(olderMCPSocket(d99), "");
  EXPECT_EQ(olderCLISocket(d99), "");
}

TEST(SocketPaths, FallbackPrefersTheSessionRuntimeFolder) {
  TempDir tmp;
  ScopedEnv xdg("XDG_RUNTIME_DIR", tmp.path());
  std::string d100 = DirOfLength(tmp.path(), 100, "mcp.sock");
  EXPECT_EQ(mcpSocketIn(d100), tmp.path() + "/zorel-" + std::to_string(geteuid()) + "-mcp.sock");
}

TEST(Listen, PrivateSocketThatOneInstanceHolds) {
  TempDir tmp;
  std::string path = tmp / "data/mcp.sock";
  ::umask(022);
  auto l = Listen(path);
  ASSERT_TRUE(l) << l.error().message();
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((tmp / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  Server srv = PingServer();
  Context ctx = Context::WithCancel(Context::Background());
  std::thread acc([&] { Accept(ctx, srv, **l); });

  auto second = Listen(path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "mcp: another instance is listening");

  // The first one still serves.
  auto fd = DialOwn(path, std::chrono::seconds(2));
  ASSERT_TRUE(fd) << fd.error().message();
  testing::LineClient c(*fd);
  c.Send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(c.Read().value_or("<none>"), R"({"jsonrpc":"2.0","id":1,"result":{}})");

  // Cancelling removes the socket file and closes the open connection.
  ctx.Cancel();
  acc.join();
  EXPECT_TRUE(c.Eof());
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  ::close(*fd);
}

TEST(Listen, ReplacesAStaleSocketFile) {
  TempDir tmp;
  std::string path = tmp / "mcp.sock";
  {
    auto l = Listen(path);
    ASSERT_TRUE(l);
    // A process that died leaves its file behind: drop the descriptor without removing it.
    ::close((*l)->fd());
    auto* raw = l->release();
    (void)raw;  // deliberately leaked: its destructor would remove the file
  }
  ASSERT_EQ(::access(path.c_str(), F_OK), 0);
  auto l = Listen(path);
  ASSERT_TRUE(l) << l.error().message();
}

TEST(Listen, RefusesAFallbackFolderThatIsNotOurs) {
  TempDir tmp;
  ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv td("TMPDIR", tmp.path());
  std::string long100 = DirOfLength(tmp.path(), 100, "mcp.sock");
  std::string path = mcpSocketIn(long100);
  std::string dir = socketFallbackDir();
  // Someone put a link where our folder goes.
  ASSERT_EQ(::mkdir((tmp / "elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), dir.c_str()), 0);
  auto l = Listen(path);
  ASSERT_FALSE(l);
  EXPECT_NE(l.error().message().find("is not a folder"), std::string::npos) << l.error().message();
  ::unlink(dir.c_str());

  if (geteuid() == 0) {
    // Someone else's folder of that name.
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    auto l2 = Listen(path);
    ASSERT_FALSE(l2);
    EXPECT_NE(l2.error().message().find("belongs to another user"), std::string::npos) << l2.error().message();
    ::rmdir(dir.c_str());
  }

  // Our own folder, made too open: it is made private again and used.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  auto l3 = Listen(path);
  ASSERT_TRUE(l3) << l3.error().message();
  struct stat st{};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Accept, RefusesPeersOfAnotherUser) {
  if (geteuid() != 0) {
    if (::zorel::testing::OnCI()) FAIL() << "needs root to become another user";
    GTEST_SKIP() << "needs root to become another user";
  }
  TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  std::string path = tmp / "mcp.sock";
  auto l = Listen(path);
  ASSERT_TRUE(l);
  // Let the other user reach the file, so that only the peer check stands in the way.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  Server srv = PingServer();
  Context ctx = Context::WithCancel(Context::Background());
  std::thread acc([&] { Accept(ctx, srv, **l); });

  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    auto fd = Dial(path, std::chrono::seconds(2));
    if (!fd) ::_exit(4);
    testing::LineClient c(*fd);
    c.Send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    ::_exit(c.Read(std::chrono::seconds(10)).has_value() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered; 3: no setuid; 4: no dial";

  // Our own user is still served.
  auto fd = DialOwn(path, std::chrono::seconds(2));
  ASSERT_TRUE(fd);
  testing::LineClient c(*fd);
  c.Send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_TRUE(c.Read().has_value());
  ::close(*fd);
  ctx.Cancel();
  acc.join();
}

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) == 0) r = p[0], w = p[1];
  }
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
  void CloseWrite() {
    ::close(w);
    w = -1;
  }
  std::string ReadAll() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(r, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
};

TEST(Bridge, DeliversTheAnswerAfterTheInputEnds) {
  TempDir tmp;
  std::string path = tmp / "mcp.sock";
  auto l = Listen(path);
  ASSERT_TRUE(l);
  Server srv = PingServer();
  Context ctx = Context::WithCancel(Context::Background());
  std::thread acc([&] { Accept(ctx, srv, **l); });

  Pipe in, out;
  std::string req = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})"
                    "\n";
  ASSERT_EQ(::write(in.w, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  in.CloseWrite();
  auto st = Bridge({path}, in.r, out.w, nullptr);
  EXPECT_TRUE(st) << st.error().message();
  out.CloseWrite();
  EXPECT_EQ(out.ReadAll(),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"slow answer"}]}})"
            "\n");
  ctx.Cancel();
  acc.join();
}

// An agent that pipelines: it writes a long run of requests and reads the answers only once
// they are all out. The bridge must keep taking requests while the answers wait for the
// agent, or both sides stop with full buffers.
TEST(Bridge, PipelinedRequestsDoNotStopEitherSide) {
  TempDir tmp;
  std::string path = tmp / "mcp.sock";
  auto l = Listen(path);
  ASSERT_TRUE(l);
  Server srv = PingServer();
  Context ctx = Context::WithCancel(Context::Background());
  std::thread acc([&] { Accept(ctx, srv, **l); });

  const int kRequests = 30000;
  Pipe in, out;
  std::atomic<bool> written{false};
  std::thread writer([&] {
    std::string batch;
    for (int i = 1; i <= kRequests; i++) batch += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})" "\n";
    const char* p = batch.data();
    size_t left = batch.size();
    while (left > 0) {
      ssize_t w = ::write(in.w, p, left);
      if (w <= 0) break;
      p += w;
      left -= size_t(w);
    }
    in.CloseWrite();
    written = true;
  });
  std::atomic<int> lines{0};
  std::thread reader([&] {
    // the agent reads only once all its requests are out
    while (!written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    char buf[65536];
    ssize_t n;
    while ((n = ::read(out.r, buf, sizeof buf)) > 0) lines += int(std::count(buf, buf + n, '\n'));
  });
  std::promise<Status> done;
  auto result = done.get_future();
  std::thread bridge([&] { done.set_value(Bridge({path}, in.r, out.w, nullptr)); });
  // Stuck buffers never clear on their own: give a loaded machine plenty of time, then free
  // everything by ending the server so the test reports instead of hanging.
  bool finished = result.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
  if (!finished) {
    ctx.Cancel();
    written = true;
  }
  bridge.join();
  {
    // whatever the bridge left unread, so that the writer can finish
    char buf[65536];
    while (::read(in.r, buf, sizeof buf) > 0) {
    }
  }
  writer.join();
  out.CloseWrite();
  reader.join();
  EXPECT_TRUE(finished) << "the bridge stopped with both directions full";
  Status st = result.get();
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_EQ(lines.load(), kRequests);
  ctx.Cancel();
  acc.join();
}

// An agent that closes its end of the answers while it still writes requests: the server
// stands in for one that stops reading a peer that doesn't take its answers, so the input copy
// is left blocked in sending. Failing to write the output must still end the bridge.
TEST(Bridge, AClosedOutputEndsTheBridgeWhileTheInputIsStuck) {
  IgnoreSigpipe();
  TempDir tmp;
  std::string path = tmp / "mcp.sock";
  auto l = Listen(path);
  ASSERT_TRUE(l);
  Pipe in, out;
  ::close(out.r);  // the agent no longer reads its answers
  out.r = -1;
  ASSERT_EQ(::fcntl(in.w, F_SETFL, O_NONBLOCK), 0);

  std::atomic<bool> stuck{false}, release{false};
  // The agent writes requests as fast as the bridge takes them.
  std::thread writer([&] {
    std::string chunk(65536, 'x');
    while (!release) {
      ssize_t w = ::write(in.w, chunk.data(), chunk.size());
      if (w < 0 && errno == EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::atomic<int> conn{-1};
  std::thread server([&] {
    pollfd pf{(*l)->fd(), POLLIN, 0};
    if (::poll(&pf, 1, 30000) <= 0) return;
    int fd = ::accept4((*l)->fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    conn = fd;
    // The input copy is stuck in sending once requests wait in the agent's pipe and neither
    // they nor what the server has unread move: a copy free to run would read them.
    int still = 0, lastPipe = -1, lastSock = -1;
    while (still < 5 && !release) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      int inPipe = 0, unread = 0;
      if (::ioctl(in.r, FIONREAD, &inPipe) != 0 || ::ioctl(fd, FIONREAD, &unread) != 0) break;
      still = inPipe > 0 && unread > 0 && inPipe == lastPipe && unread == lastSock ? still + 1 : 0;
      lastPipe = inPipe;
      lastSock = unread;
    }
    stuck = still >= 5;
    std::string answer = R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n";
    (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });

  std::promise<Status> done;
  auto result = done.get_future();
  std::thread bridge([&] { done.set_value(Bridge({path}, in.r, out.w, nullptr)); });
  bool finished = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Frees a bridge that hangs, so that the test reports instead of hanging too.
  release = true;
  int fd = conn.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  bridge.join();
  server.join();
  writer.join();
  if (fd >= 0) ::close(fd);
  ASSERT_TRUE(stuck.load()) << "the bridge never stopped taking input";
  EXPECT_TRUE(finished) << "the bridge waited on its input copy after the output failed";
  Status st = result.get();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("write output"), std::string::npos) << st.error().message();
}

TEST(Bridge, StartsTheAppWhenNothingAnswers) {
  TempDir tmp;
  std::string path = tmp / "mcp.sock";
  Server srv = PingServer();
  Context ctx = Context::WithCancel(Context::Background());
  std::thread server;
  int starts = 0;
  auto start = [&]() -> Status {
    starts++;
    server = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      auto l = Listen(path);
      if (l) Accept(ctx, srv, **l);
    });
    return Ok();
  };
  Pipe in, out;
  std::string req = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                    "\n";
  ASSERT_EQ(::write(in.w, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  in.CloseWrite();
  BridgeOptions opt;
  opt.dialTimeout = std::chrono::milliseconds(200);
  auto st = Bridge({path}, in.r, out.w, start, opt);
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_EQ(starts, 1);
  out.CloseWrite();
  EXPECT_EQ(out.ReadAll(), R"({"jsonrpc":"2.0","id":1,"result":{}})"
                           "\n");
  ctx.Cancel();
  server.join();
}

TEST(Bridge, Failures) {
  TempDir tmp;
  std::string path = tmp / "mcp.sock";
  Pipe in, out;
  BridgeOptions opt;
  opt.dialTimeout = std::chrono::milliseconds(100);
  opt.startWait = std::chrono::milliseconds(800);
  opt.retryDial = std::chrono::milliseconds(100);
  opt.retryEvery = std::chrono::milliseconds(100);

  auto none = Bridge({path}, in.r, out.w, nullptr, opt);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().message().starts_with("the app isn't running (no " + path + "): dial unix " + path))
      << none.error().message();

  auto cannot = Bridge({path}, in.r, out.w, [] { return Status(Fail("no program")); }, opt);
  ASSERT_FALSE(cannot);
  EXPECT_EQ(cannot.error().message(), "the app isn't running and couldn't be started: no program");

  auto t0 = std::chrono::steady_clock::now();
  auto never = Bridge({path, tmp / "other.sock"}, in.r, out.w, [] { return Ok(); }, opt);
  ASSERT_FALSE(never);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));
  EXPECT_TRUE(never.error().message().starts_with("the app isn't running (no " + path + ", " + tmp / "other.sock" +
                                                  "): dial unix " + path))
      << never.error().message();

  auto empty = Bridge({}, in.r, out.w, nullptr, opt);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "the app isn't running (no ): no socket to dial");
}

}  // namespace
}  // namespace zorel::mcp

namespace zorel::mcp {
namespace {

// Run as a child by the test below (this test program started again by startOwnApp): serves
// the agent socket of ZOREL_DATA_DIR until one connection has ended.
TEST(BridgeChild, Serve) {
  const char* dir = std::getenv("ZOREL_DATA_DIR");
  if (!std::getenv("ZOREL_MCP_TEST_CHILD") || !dir) GTEST_SKIP() << "only as the started app";
  auto l = Listen(mcpSocketIn(dir));
  ASSERT_TRUE(l);
  Server srv = PingServer();
  srv.Name = std::string("child of ") + dir;
  Context ctx = Context::WithTimeout(Context::Background(), std::chrono::seconds(30));
  int fd = -1;
  for (;;) {
    pollfd p{(*l)->fd(), POLLIN, 0};
    if (::poll(&p, 1, 200) == 1 && (fd = ::accept((*l)->fd(), nullptr, nullptr)) >= 0) break;
    if (ctx.Done()) return;
  }
  SocketStream s(fd);
  (void)srv.Serve(ctx, s);
  ::close(fd);
}

TEST(Bridge, StartsThisProgramForItsDataDirectory) {
  TempDir tmp;
  std::string dataDir = tmp / "data dir";
  ScopedEnv child("ZOREL_MCP_TEST_CHILD", "1");
  ScopedEnv other("ZOREL_DATA_DIR", "/nonexistent/elsewhere");
  Pipe in, out;
  std::string req = R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"
                    "\n";
  ASSERT_EQ(::write(in.w, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  in.CloseWrite();
  BridgeOptions opt;
  opt.dialTimeout = std::chrono::milliseconds(200);
  auto st = Bridge({mcpSocketIn(dataDir)}, in.r, out.w,
                   [&] { return startOwnApp(dataDir, {"--gtest_filter=BridgeChild.Serve"}); }, opt);
  ASSERT_TRUE(st) << st.error().message();
  out.CloseWrite();
  Json r = ParseJson(out.ReadAll()).value_or(Json());
  EXPECT_EQ(r["result"]["serverInfo"]["name"], "child of " + dataDir);
}

}  // namespace
}  // namespace zorel::mcp

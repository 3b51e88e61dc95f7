#include "core/manager.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <thread>

#include "base/log.h"
#include "core/process.h"
#include "core/reviver.h"
#include "helpers.h"
#include "testing/local_server.h"

namespace zorel::core {
namespace {

using test::ConfigFor;
using test::ModeOf;
using test::Port;
using testing::Eventually;
using testing::ScopedEnv;
using testing::StandinBin;
using testing::TempDir;

// A loopback web server with one page, the target for traffic sent through the core.
class Web : public testing::LocalServer {
 public:
  Web()
      : testing::LocalServer([](httplib::Server& s) {
          s.Get("/hello", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello from loopback", "text/plain"); });
        }) {}
};

// GET url through an HTTP proxy; the body, or empty on failure.
std::string FetchThrough(int proxyPort, const std::string& url) {
  CURL* c = curl_easy_init();
  std::string body;
  std::string proxy = "http://127.0.0.1:" + std::to_string(proxyPort);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  // The unary plus turns the lambda into a plain function pointer, which a variadic call needs.
  // Returning fewer bytes than were given would make curl abort the transfer.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* p) {
    static_cast<std::string*>(p)->append(d, s * n);
    return s * n;
  });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  // A transfer that broke off half way gives an empty string too, not the part that arrived.
  return rc == CURLE_OK ? body : "";
}

// Reports a failure and returns null, because ASSERT macros can't be used in a function that
// returns a value; callers assert the pointer before using it.
std::shared_ptr<Manager> NewManager(const std::string& dir) {
  auto m = Manager::New(StandinBin(), dir);
  EXPECT_TRUE(m) << (m ? "" : m.error().message());
  return m ? *m : nullptr;
}

TEST(Manager, StartsReloadsRefusesAndStops) {
  TempDir tmp;
  std::string dir = tmp / "core";
  auto m = NewManager(dir);
  ASSERT_TRUE(m);
  EXPECT_EQ(ModeOf(dir), 0700u);
  std::vector<std::string> states;
  std::mutex mu;
  // The end of a core is reported from another thread than the test's, so the list is guarded.
  m->OnStatus = [&](const Status& s) {
    std::lock_guard lock(mu);
    states.push_back(s.state);
  };
  EXPECT_FALSE(m->Client());
  EXPECT_EQ(m->Client().error().message(), "The core is not running");

  int mixed = Port();
  std::string first = ConfigFor(*m, mixed);
  auto s = m->Apply(first);
  ASSERT_TRUE(s) << s.error().message();
  Status st = m->Status();
  EXPECT_EQ(st.state, "running");
  EXPECT_EQ(st.version, "v1.19.0");
  EXPECT_GT(st.pid, 0);
  EXPECT_TRUE(st.startedAt.has_value());
  EXPECT_EQ(ReadFile(dir + "/mihomo.pid").value_or(""), std::to_string(st.pid));
  EXPECT_EQ(ModeOf(dir + "/mihomo.pid"), 0600u);
  EXPECT_EQ(ModeOf(dir + "/config.yaml"), 0600u);
  EXPECT_EQ(ModeOf(dir + "/core.log"), 0600u);
  EXPECT_TRUE(m->Loaded(first));
  EXPECT_GT(m->Timing().Check.count(), 0);
  // The first Apply checks and starts, so no reload time is recorded. The second one below shows
  // the reverse: the timings describe the last Apply alone.
  EXPECT_EQ(m->Timing().Reload.count(), 0);
  EXPECT_GT(m->Timing().Start.count(), 0);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(states, (std::vector<std::string>{"starting", "running"}));
  }

  // traffic flows through the mixed port and shows in the connections
  Web web;
  std::string url = "http://127.0.0.1:" + std::to_string(web.port()) + "/hello";
  EXPECT_EQ(FetchThrough(mixed, url), "hello from loopback");

  // a second configuration is loaded by reload
  std::string second = ConfigFor(*m, mixed, "listeners:\n  - {name: zorel-port-" + std::to_string(Port()) +
                                                ", type: mixed, listen: 127.0.0.1, port: " + std::to_string(Port()) +
                                                ", proxy: Work}\n");
  s = m->Apply(second);
  ASSERT_TRUE(s) << s.error().message();
  // An unchanged pid shows that the running core took the configuration without a restart.
  EXPECT_EQ(m->Status().pid, st.pid);
  EXPECT_GT(m->Timing().Reload.count(), 0);
  EXPECT_EQ(m->Timing().Start.count(), 0);
  EXPECT_TRUE(m->Loaded(second));
  EXPECT_FALSE(m->Loaded(first));
  EXPECT_EQ(ReadFile(m->ConfigPath()).value_or(""), second);

  // a refused configuration reports the core's own message and changes nothing
  std::string bad = ConfigFor(*m, mixed) + "  - DOMAIN,x.test,Nowhere\n";
  // The configuration ends inside its rules list, where MATCH has index 0, so the added line is
  // the rules[1] of the message.
  s = m->Apply(bad);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "The config check failed: rules[1] [DOMAIN,x.test,Nowhere] error: proxy [Nowhere] not found");
  EXPECT_EQ(ReadFile(m->ConfigPath()).value_or(""), second);
  EXPECT_TRUE(m->Loaded(second));
  EXPECT_EQ(m->Status().state, "running");

  int pid = static_cast<int>(st.pid);
  m->Stop();
  EXPECT_EQ(m->Status().state, "stopped");
  EXPECT_FALSE(PathExists(dir + "/mihomo.pid"));
  EXPECT_FALSE(m->Loaded(second));
  // Signal 0 sends nothing and just asks whether the pid exists. A zombie would still count as
  // existing, so this also shows that the core was reaped.
  EXPECT_NE(::kill(pid, 0), 0);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(states.back(), "stopped");
  }
  m->Stop();  // no core: returns at once
  EXPECT_EQ(m->Status().state, "stopped");
  m->Close();
  // A closed manager refuses for good, and this refusal is not classed as a start error.
  s = m->Apply(first);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "the core manager is closed");
  EXPECT_FALSE(IsStartError(s.error()));
}

TEST(Manager, ConnectionsCanBeListedAndClosed) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  int mixed = Port();
  ASSERT_TRUE(m->Apply(ConfigFor(*m, mixed)));
  Web web;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(mixed));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  // The tunnel is opened and left idle, so that the connection stays in the core's list until it
  // is closed through the API.
  std::string req = "CONNECT 127.0.0.1:" + std::to_string(web.port()) + " HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  char buf[256];
  ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0);
  EXPECT_EQ(std::string(buf, 12), "HTTP/1.1 200");
  auto client = m->Client();
  ASSERT_TRUE(client);
  std::string id;
  // The entry may appear a little after the 200 answer. It is recognised by the web server's port
  // as its destination.
  ASSERT_TRUE(Eventually([&] {
    auto snap = (*client)->Connections(Context::Background());
    if (!snap) return false;
    for (const auto& c : snap->connections)
      if (c.metadata.destinationPort == std::to_string(web.port())) id = c.id;
    return !id.empty();
  }));
  ASSERT_TRUE((*client)->CloseConnection(Context::Background(), id));
  // Without a timeout a connection that is not closed would block the test for ever; with it recv
  // returns -1 after ten seconds, and 0 still means a regular close.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0);  // closed by the core
  ::close(fd);
  m->Close();
}

TEST(Manager, RefusedFirstConfigurationKeepsTheCoreStopped) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  ScopedEnv refuse("STANDIN_REFUSE", "proxy 0: unsupport proxy type: quantum");
  auto s = m->Apply(ConfigFor(*m, Port()));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "The config check failed: proxy 0: unsupport proxy type: quantum");
  // The distinction matters to callers: a refused configuration is no start error and leaves the
  // state "stopped", while a missing executable below is one and gives "error".
  EXPECT_FALSE(IsStartError(s.error()));
  EXPECT_EQ(m->Status().state, "stopped");
  EXPECT_FALSE(PathExists(m->ConfigPath()));
}

TEST(Manager, MissingExecutableIsAStartError) {
  TempDir tmp;
  auto made = Manager::New(tmp / "nope/mihomo", tmp / "core");
  // Making the manager succeeds without the executable; its absence comes out at the first Apply.
  ASSERT_TRUE(made);
  auto m = *made;
  auto s = m->Apply("mixed-port: 1\n");
  ASSERT_FALSE(s);
  EXPECT_TRUE(IsStartError(s.error()));
  std::string want = "No mihomo core at " + (tmp / "nope/mihomo") + "; run scripts/fetch-core.sh first";
  EXPECT_EQ(s.error().message(), want);
  EXPECT_EQ(m->Status().state, "error");
  EXPECT_EQ(m->Status().error, want);
}

TEST(Manager, CoreIgnoringSigtermIsKilledAfterThreeSeconds) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  ScopedEnv ignore("STANDIN_IGNORE_TERM", "1");
  ASSERT_TRUE(m->Apply(ConfigFor(*m, Port())));
  // Taken before Stop, since the pid is needed afterwards to see that the process is gone.
  int pid = static_cast<int>(m->Status().pid);
  auto t0 = std::chrono::steady_clock::now();
  m->Stop();
  auto took = std::chrono::steady_clock::now() - t0;
  // The lower bound leaves 100 ms of slack under the three seconds, and the upper one allows for a
  // slow machine.
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 10s);
  EXPECT_EQ(m->Status().state, "stopped");
  EXPECT_NE(::kill(pid, 0), 0);
  // The core's own line proves that it got SIGTERM and stayed, so the wait was not for some other
  // reason.
  EXPECT_NE(ReadFile(m->Dir() + "/core.log").value_or("").find("ignoring it as asked"), std::string::npos);
}

TEST(Manager, PortBindErrorShowsAndBlocksLoaded) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  std::atomic<int> listenHooks{0};
  m->OnListenError = [&] { listenHooks++; };
  ScopedEnv bind("STANDIN_BIND_ERROR", "1");
  int mixed = Port();
  std::string y = ConfigFor(*m, mixed, "tun:\n  enable: true\n");
  // Bind errors don't fail the Apply: they are read from the core's log afterwards, which is why
  // the next step waits for them.
  ASSERT_TRUE(m->Apply(y));
  ASSERT_TRUE(Eventually([&] { return !m->Status().error.empty() && !m->Status().tunError.empty(); }));
  Status st = m->Status();
  EXPECT_EQ(st.state, "running");
  EXPECT_EQ(st.error, "Port " + std::to_string(mixed) +
                          " is taken by another program or reserved by the system, so the proxy isn't listening. "
                          "Close that program and restart Zorel, or choose another port");
  EXPECT_EQ(st.tunError, "configure tun interface: operation not permitted");
  // The core runs this very configuration, but with a port it could not open it does not count as
  // loaded.
  EXPECT_FALSE(m->Loaded(y));
  // One call for the port error and one for the TUN error, at least.
  EXPECT_GE(listenHooks.load(), 2);
  // The second value tells whether the first can be relied on: a running core gives a known "not
  // up", while after Close there is no core to ask and the answer is unknown.
  auto [up, known] = m->TunUp(Context::WithTimeout(Context::Background(), 5s));
  EXPECT_FALSE(up);
  EXPECT_TRUE(known);
  m->Close();
  auto [up2, known2] = m->TunUp(Context::Background());
  EXPECT_FALSE(up2);
  EXPECT_FALSE(known2);
}

TEST(Manager, KilledCoreIsReportedAndRevived) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  std::string y = ConfigFor(*m, Port());
  std::atomic<int> applies{0};
  // The reviver sees the manager just through these functions. The empty sleep removes the pauses
  // between its attempts.
  Reviver r({.state = [&] { return m->Status().state; },
             .quitting = [] { return false; },
             .apply = [&]() -> zorel::Status {
               applies++;
               return m->Apply(y);
             },
             .sleep = [](Duration) {}});
  std::vector<std::string> errors;
  std::mutex mu;
  m->OnStatus = [&](const Status& s) {
    if (s.state == "error") {
      std::lock_guard lock(mu);
      errors.push_back(s.error);
    }
    // Called after the lock is released, because a restart that follows from it sends new reports
    // through this same hook.
    r.note(s);
  };
  ASSERT_TRUE(m->Apply(y));
  int pid = static_cast<int>(m->Status().pid);
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(Eventually([&] {
    auto s = m->Status();
    // Just after the kill the status may still show the old core as running, so a different pid is
    // required as well.
    return s.state == "running" && s.pid != pid;
  }));
  // The direct Apply above is not counted, so this is the reviver's single restart.
  EXPECT_EQ(applies.load(), 1);
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("The core quit unexpectedly: signal: killed", 0), 0u) << errors[0];
  }
  m->Close();
}

// A core that ends just after it was reported running: the exit's report waits until the
// hook has taken the "running" one, however long that takes, so the reviver learns that a
// running core quit and starts it again.
TEST(Manager, ReportsReachTheHookInTheOrderTheyWereStored) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  std::string y = ConfigFor(*m, Port());
  std::atomic<int> applies{0};
  Reviver r({.state = [&] { return m->Status().state; },
             .quitting = [&] { return applies.load() > 0; },
             .apply = [&]() -> zorel::Status {
               applies++;
               return Ok();
             },
             .sleep = [](Duration) {}});
  std::mutex mu;
  std::vector<std::string> seen;
  std::atomic<bool> killed{false};
  m->OnStatus = [&](const Status& s) {
    if (s.state == "running" && !killed.exchange(true)) {
      // The core dies while its "running" is still being handed on.
      ::kill(static_cast<pid_t>(s.pid), SIGKILL);
      // Holds the "running" report back until the exit is already stored. It works because
      // Status() can be read while the hook runs; the "error" report must still wait its turn.
      EXPECT_TRUE(Eventually([&] { return m->Status().state == "error"; }));
    }
    {
      std::lock_guard lock(mu);
      // Recorded after the wait, so an "error" report that overtook this one would stand before it
      // in the list.
      seen.push_back(s.state);
    }
    r.note(s);
  };
  ASSERT_TRUE(m->Apply(y));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mu);
    return seen.size() >= 3;
  }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, (std::vector<std::string>{"starting", "running", "error"}));
  }
  EXPECT_TRUE(Eventually([&] { return applies.load() == 1; })) << "the reviver never started the core again";
  m->Close();
}

// A controller on a unix socket that holds its answer to GET /version until released, and
// answers everything else as a core with a GLOBAL group would.
class HeldController {
 public:
  explicit HeldController(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The structure is zeroed and its last byte is left alone, so the path is terminated even when
    // it is cut.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    // A constructor can't use ASSERT, so the outcome is kept for the test to check through ok().
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0;
    serving_ = std::thread([this] {
      while (!stop_) {
        // Polling in steps of 20 ms lets the loop notice stop_; a blocking accept would keep the
        // destructor waiting in its join.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Every connection gets its own thread, so one held GET /version does not stop the others
        // from being answered.
        if (c >= 0) talking_.emplace_back([this, c] { talk(c); });
      }
    });
  }
  ~HeldController() {
    stop_ = true;
    // The accepting thread goes first: it is the one that adds to talking_, so after this join the
    // vector no longer changes and can be walked.
    serving_.join();
    for (auto& t : talking_) t.join();
    ::close(fd_);
  }
  bool ok() const { return ok_; }
  bool asked() const { return asked_; }
  void release() { released_ = true; }

 private:
  void talk(int c) {
    // Lives across requests, because one read may bring the start of the next request on a
    // connection that stays open.
    std::string buf;
    char b[4096];
    while (!stop_) {
      size_t end;
      // A request ends at its blank line; bodies are not read, so this serves requests without
      // one.
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        pollfd p{c, POLLIN, 0};
        if (stop_) break;
        if (::poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::read(c, b, sizeof b);
        if (n <= 0) {
          ::close(c);
          return;
        }
        buf.append(b, static_cast<size_t>(n));
      }
      // Reached when stop_ ended the inner loop with no complete request in the buffer.
      if (end == std::string::npos) break;
      std::string request = buf.substr(0, end);
      buf.erase(0, end + 4);
      std::string body = R"({"name":"GLOBAL","type":"Selector","now":"DIRECT","all":["DIRECT"]})";
      if (request.starts_with("GET /version")) {
        // Set before the wait, so a test that sees it knows the caller is now stuck in its probe.
        asked_ = true;
        while (!released_ && !stop_) std::this_thread::sleep_for(5ms);
        body = R"({"version":"v1.19.0"})";
      }
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
      if (::write(c, answer.data(), answer.size()) < 0) break;
    }
    ::close(c);
  }

  int fd_ = -1;
  bool ok_ = false;
  // Shared between the test's thread and the serving ones, hence atomic.
  std::atomic<bool> stop_{false}, asked_{false}, released_{false};
  std::thread serving_;
  std::vector<std::thread> talking_;
};

// A takeover probes the old core without the manager's lock. A core started meanwhile keeps
// its place: the takeover is refused instead of replacing the running core's record.
TEST(Manager, CoreStartedWhileATakeoverProbesKeepsItsPlace) {
  TempDir tmp;
  std::string dir = tmp / "core";
  auto a = NewManager(dir);
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->Apply(ConfigFor(*a, Port())));
  // Detach gives up the core without ending it, so the Close below leaves it running.
  int old = a->Detach();
  ASSERT_GT(old, 0);
  a->Close();
  // The old core's controller now answers slowly: its socket is a held stand-in.
  ::unlink((dir + "/mihomo.sock").c_str());
  // The old core still has its socket, but the name now leads here, so whoever connects by path
  // reaches the held controller.
  HeldController held(dir + "/mihomo.sock");
  ASSERT_TRUE(held.ok());

  auto b = NewManager(dir);
  ASSERT_TRUE(b);
  // Starts as true, so the check for false below can pass only if TakeOver returned and said no.
  std::atomic<bool> took{true};
  std::thread takeover([&] { took = b->TakeOver(old, ""); });
  // The Apply must fall within the probe: earlier, the takeover would find a core already there
  // and the race would not be tested.
  ASSERT_TRUE(Eventually([&] { return held.asked(); }));
  // Meanwhile an apply starts a core of its own (ending the old one as a stray).
  ASSERT_TRUE(b->Apply(ConfigFor(*b, Port())));
  int started = static_cast<int>(b->Status().pid);
  // Must come before the join, as the takeover waits for this answer.
  held.release();
  takeover.join();
  EXPECT_FALSE(took.load());
  EXPECT_EQ(b->Status().state, "running");
  EXPECT_EQ(b->Status().pid, started);
  ASSERT_TRUE(b->Client());
  // The client has to lead to the new core, not to the controller of the refused takeover.
  EXPECT_TRUE((*b->Client())->Version(Context::WithTimeout(Context::Background(), 5s)));
  b->Close();
  EXPECT_TRUE(Eventually([&] { return ::kill(started, 0) != 0; }));
}

// The other order: a start has begun (its stray check is done) when a takeover takes the
// record first. The start's child loses and is ended; mihomo.pid must go on naming the core
// that was taken over, so that a later handover or stray end still finds it.
TEST(Manager, AStartThatLosesToATakeoverLeavesThePidFileToTheTakenCore) {
  TempDir tmp;
  std::string dir = tmp / "core";
  auto a = NewManager(dir);
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->Apply(ConfigFor(*a, Port())));
  int old = a->Detach();
  ASSERT_GT(old, 0);
  a->Close();
  std::string sock = dir + "/mihomo.sock", pidFile = dir + "/mihomo.pid", log = dir + "/core.log";
  ::unlink(sock.c_str());
  HeldController held(sock);
  ASSERT_TRUE(held.ok());

  auto b = NewManager(dir);
  ASSERT_TRUE(b);
  std::atomic<bool> took{false};
  std::thread takeover([&] { took = b->TakeOver(old, ""); });
  ASSERT_TRUE(Eventually([&] { return held.asked(); }));
  // The start's stray check must not find the old core; its log is a pipe, so the start
  // waits at opening it until this test reads it.
  ASSERT_EQ(::unlink(pidFile.c_str()), 0);
  ::unlink(log.c_str());
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  // Written by the starting thread and read after its join, so it needs no lock.
  zorel::Status applied = Ok();
  std::thread starting([&] { applied = b->Apply(ConfigFor(*b, Port())); });
  // By this state the search for a stray core is over, so the pid file can be put back without the
  // old core being ended.
  ASSERT_TRUE(Eventually([&] { return b->Status().state == "starting"; }));
  testing::WriteFile(pidFile, std::to_string(old));
  // The start removed the socket's name: the old core answers through a new one now.
  ::unlink(sock.c_str());
  // The first controller lives on beside this one: its thread still holds the probe that is under
  // way, while new connections come here.
  HeldController again(sock);
  ASSERT_TRUE(again.ok());
  // Opened first, so that requests which follow the held answer don't get stuck at the new
  // controller.
  again.release();
  held.release();
  // The start is still blocked on the pipe here, so the takeover is sure to reach the record
  // first.
  ASSERT_TRUE(Eventually([&] { return b->Status().pid == old && b->Status().state == "running"; }));
  // A non-blocking open for reading succeeds with no writer present and lets the blocked open go
  // on. The reader stays open until both threads are done, since writing to a pipe without a
  // reader raises SIGPIPE.
  int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  starting.join();
  takeover.join();
  ::close(reader);
  EXPECT_TRUE(took.load());
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(), "Another core is already running");
  // The losing start must not have removed or overwritten the old core's pid.
  EXPECT_EQ(LiveCore(pidFile), old);
  EXPECT_EQ(b->Status().pid, old);
  b->Close();
  EXPECT_TRUE(Eventually([&] { return ::kill(old, 0) != 0; }));
}

TEST(Manager, DetachedCoreIsTakenOverByTheNextInstance) {
  TempDir tmp;
  std::string dir = tmp / "core";
  auto a = NewManager(dir);
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->Apply(ConfigFor(*a, Port())));
  int pid = a->Detach();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(a->Status().state, "stopped");
  EXPECT_FALSE(a->Client());
  // There is nothing left to hand over the second time.
  EXPECT_EQ(a->Detach(), 0);
  a->Close();  // leaves the handed-over core alone
  EXPECT_EQ(::kill(pid, 0), 0);
  EXPECT_EQ(Left(dir), pid);

  auto b = NewManager(dir);
  ASSERT_TRUE(b);
  // A wrong version, a pid that is no core and a neighbouring pid are all refused, and the state
  // stays "stopped" after them.
  EXPECT_FALSE(b->TakeOver(pid, "v0.0.1"));
  EXPECT_FALSE(b->TakeOver(1, ""));
  EXPECT_FALSE(b->TakeOver(pid + 1, ""));
  EXPECT_EQ(b->Status().state, "stopped");
  // lines written before the adoption are not taken again
  ASSERT_TRUE(b->TakeOver(pid, "v1.19.0"));
  EXPECT_EQ(b->Status().state, "running");
  EXPECT_EQ(b->Status().pid, pid);
  EXPECT_TRUE(b->Logs().empty());
  EXPECT_FALSE(b->TakeOver(pid, ""));  // already watching one
  auto client = b->Client();
  ASSERT_TRUE(client);
  // Makes the core write a fresh log line, which shows that the log of an adopted core is followed
  // from here on.
  ASSERT_TRUE((*client)->Patch(Context::Background(), Json{{"mode", "global"}}));
  ASSERT_TRUE(Eventually([&] {
    for (const auto& l : b->Logs())
      if (l.find("mode changed to global") != std::string::npos) return true;
    return false;
  }));
  b->Stop();
  EXPECT_EQ(b->Status().state, "stopped");
  ASSERT_TRUE(Eventually([&] { return ::kill(pid, 0) != 0; }));
}

TEST(Manager, StrayCoreIsEndedBeforeAStart) {
  TempDir tmp;
  std::string dir = tmp / "core";
  auto a = NewManager(dir);
  ASSERT_TRUE(a);
  int mixed = Port();
  ASSERT_TRUE(a->Apply(ConfigFor(*a, mixed)));
  int pid = a->Detach();
  ASSERT_GT(pid, 0);
  auto b = NewManager(dir);
  ASSERT_TRUE(b);
  // The second manager never takes the core over, so its start finds it as a stray. Both
  // configurations use the same mixed port, which is free for the new core once the old one has
  // ended.
  auto s = b->Apply(ConfigFor(*b, mixed));
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_NE(b->Status().pid, pid);
  ASSERT_TRUE(Eventually([&] { return ::kill(pid, 0) != 0; }));
  b->Close();
}

TEST(Manager, CoreWithoutGlobalNeverBecomesReady) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  // Shortened so that the test does not sit through the normal wait for a core that can't become
  // ready.
  m->limits.ready = 2s;
  ScopedEnv noGlobal("STANDIN_NO_GLOBAL", "1");
  auto s = m->Apply(ConfigFor(*m, Port()));
  ASSERT_FALSE(s);
  EXPECT_TRUE(IsStartError(s.error()));
  EXPECT_EQ(s.error().message().rfind("The core took too long to start: ", 0), 0u) << s.error().message();
  // The message carries the core's last log lines, so the reader sees how far it came.
  EXPECT_NE(s.error().message().find("Initial configuration complete"), std::string::npos) << s.error().message();
  EXPECT_EQ(m->Status().state, "error");
  EXPECT_FALSE(PathExists(m->Dir() + "/mihomo.pid"));
}

// A reload that outlasts its limit while the core still answers is no refusal: the apply
// succeeds, the loading window opens and says the rest; the log names the limit in force.
TEST(Manager, ReloadThatOutlastsItsLimitWhileTheCoreAnswersSucceeds) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  // With a reload delayed by 4 s, the limit of 1 s passes while the core is still at work. The
  // first Apply is a start and not bound by it.
  m->limits.reload = 1s;
  ScopedEnv slow("STANDIN_RELOAD_DELAY", "4s");
  int mixed = Port();
  ASSERT_TRUE(m->Apply(ConfigFor(*m, mixed)));
  std::string next = ConfigFor(*m, mixed, "ipv6: true\n");
  std::vector<std::string> lines;
  std::mutex mu;
  SetLogSink([&](std::string_view l) {
    std::lock_guard lock(mu);
    lines.emplace_back(l);
  });
  auto s = m->Apply(next);
  // Removed before the lines are read without the lock, and before the vector that the sink refers
  // to goes away.
  SetLogSink(nullptr);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_TRUE(m->Loading());
  // The file is already the new one, yet the configuration counts as loaded only once the core has
  // finished with it.
  EXPECT_FALSE(m->Loaded(next));
  EXPECT_EQ(ReadFile(m->ConfigPath()).value_or(""), next);
  bool said = false;
  for (const auto& l : lines)
    said = said || l.find("core: the core didn't finish loading the config within 1s and is still loading") !=
                       std::string::npos;
  EXPECT_TRUE(said);
  m->Close();
}

TEST(Manager, RejectedReloadWhoseCheckPassesStillReplacesTheFile) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  ScopedEnv refuse("STANDIN_RELOAD_REFUSE", "reload went wrong");
  int mixed = Port();
  std::string first = ConfigFor(*m, mixed);
  ASSERT_TRUE(m->Apply(first));
  std::string next = ConfigFor(*m, mixed, "ipv6: true\n");
  auto s = m->Apply(next);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "mihomo: reload went wrong");
  // The check passed and the file was replaced before the core refused the reload, so it keeps the
  // new text.
  EXPECT_EQ(ReadFile(m->ConfigPath()).value_or(""), next);
  EXPECT_FALSE(m->Loaded(next));
  // After a failed reload neither configuration counts as loaded, so applying the first again is
  // not mistaken for a no-op.
  EXPECT_FALSE(m->Loaded(first));
  EXPECT_FALSE(m->Loading());
  m->Close();
}

TEST(Manager, CoreQuittingDuringTheReadinessWaitFailsTheStart) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  // Without GLOBAL the core does not become ready, which keeps the wait going until the crash at
  // 300 ms falls into it.
  ScopedEnv noGlobal("STANDIN_NO_GLOBAL", "1");
  ScopedEnv crash("STANDIN_CRASH_AFTER", "300ms");
  auto s = m->Apply(ConfigFor(*m, Port()));
  ASSERT_FALSE(s);
  EXPECT_TRUE(IsStartError(s.error()));
  EXPECT_EQ(s.error().message().rfind("The core quit unexpectedly: exit status 2\n", 0), 0u) << s.error().message();
  EXPECT_NE(s.error().message().find("crashing as asked"), std::string::npos) << s.error().message();
  EXPECT_EQ(m->Status().state, "error");
}

TEST(Manager, ChecksRunSideBySideWithFilesOfTheirOwn) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  std::string good = ConfigFor(*m, Port());
  std::string bad = good + "  - DOMAIN,y.test,Missing\n";
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int i = 0; i < 6; i++)
    threads.emplace_back([&, i] {
      auto r = m->Check(i % 2 ? bad : good);
      // Even numbers check the good configuration and odd ones the bad. Checks sharing one file
      // would now and then get the other's answer.
      if (r.has_value() != (i % 2 == 0)) wrong++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // No check may leave its temporary file behind, whether it passed or not.
  for (const auto& e : std::filesystem::directory_iterator(m->Dir()))
    EXPECT_EQ(e.path().filename().string().find("check"), std::string::npos) << e.path();
}

// A core that outlives even SIGKILL (one stuck in the kernel) leaves no room for the next
// start: that is a failed start, not a configuration the core refused. Here the taken-over
// core is the child of a process that never reaps it, so once ended it stays a zombie and
// looks alive to the manager.
TEST(Manager, ACoreThatOutlivesItsKillIsAFailedStart) {
  TempDir tmp;
  auto m = NewManager(tmp / "core");
  ASSERT_TRUE(m);
  // Shortens the wait between SIGTERM and SIGKILL, neither of which can remove a zombie.
  m->limits.term = 200ms;
  ASSERT_TRUE(WriteFileAtomic(m->ConfigPath(), ConfigFor(*m, Port())));
  std::string bin = StandinBin(), dir = m->Dir(), cfg = m->ConfigPath(), sleepBin = "/bin/sleep";
  std::vector<std::string> coreArgs{bin, "-d", dir, "-f", cfg}, keepArgs{sleepBin, "600"};
  // The pointers lead into the strings of v, so those vectors must outlive the result. They are
  // built before the fork, so the child needs no allocation between fork and exec.
  auto argvOf = [](std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& a : v) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
  };
  auto coreArgv = argvOf(coreArgs), keepArgv = argvOf(keepArgs);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  int fds[2];
  // Brings the core's pid back from the keeper, as the core is a grandchild that this process did
  // not fork itself.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  pid_t keeper = ::fork();
  ASSERT_GE(keeper, 0);
  if (keeper == 0) {
    pid_t c = ::fork();
    if (c == 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execv(coreArgv[0], coreArgv.data());
      ::_exit(127);
    }
    (void)!::write(fds[1], &c, sizeof c);
    ::execv(keepArgv[0], keepArgv.data());  // sleeps without ever reaping its child
    ::_exit(127);
  }
  ::close(fds[1]);
  ::close(null);
  pid_t core = 0;
  ASSERT_EQ(::read(fds[0], &core, sizeof core), static_cast<ssize_t>(sizeof core));
  ::close(fds[0]);
  // Ends the keeper on every way out, including a failed ASSERT, which returns from the test at
  // once; otherwise it would sleep on for ten minutes.
  struct End {
    pid_t keeper;
    ~End() {
      if (keeper <= 0) return;
      ::kill(keeper, SIGKILL);
      ::waitpid(keeper, nullptr, 0);
    }
  } end{keeper};
  ASSERT_GT(core, 0);
  ASSERT_TRUE(WriteFileAtomic(dir + "/mihomo.pid", std::to_string(core)));
  // Tried repeatedly, because the core needs a moment before its controller answers.
  ASSERT_TRUE(Eventually([&] { return m->TakeOver(core, ""); }));

  // A new controller address takes a restart, and the old core does not go.
  m->SetExternalController("127.0.0.1:" + std::to_string(Port()), "");
  auto s = m->Apply(ConfigFor(*m, Port()));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "The core did not stop");
  EXPECT_TRUE(IsStartError(s.error()));

  ::kill(keeper, SIGKILL);  // the zombie is reaped by init and its end seen
  ::waitpid(keeper, nullptr, 0);
  // The keeper is already reaped and its pid may be given to another process, so the destructor
  // must not signal it.
  end.keeper = 0;
  EXPECT_TRUE(Eventually([&] { return m->Status().state != "running"; }));
  m->Close();
}

// After an update restart in place the handed-over core is this process's own child: when it
// ends it is reaped and its end is seen, where a zombie would look alive for ever. A core
// that is someone else's child is watched until it is gone.
TEST(Adopted, AnEndedCoreIsSeenWhetherOurChildOrNot) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(3);
  // The child may already have ended here; its exit status stays available until someone waits for
  // it.
  AdoptedProcess own(child);
  std::atomic<bool> done{false};
  zorel::Status st = Ok();
  std::thread waiter([&] {
    st = own.Wait();
    done = true;
  });
  // Waits at most 300 times 20 ms, about six seconds.
  for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Reaping the child here lets a Wait that is still polling see it disappear, so the join below
  // does not hang and the failure gets reported.
  if (!done) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  waiter.join();
  EXPECT_TRUE(done.load());
  ASSERT_FALSE(st);
  // The exit code can be known only by reaping the child, which the parent alone can do.
  EXPECT_EQ(st.error().message(), "exit status 3");
  EXPECT_EQ(::kill(child, 0), -1);  // reaped, not left a zombie
}


}  // namespace
}  // namespace zorel::core

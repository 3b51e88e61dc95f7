// The guarded HTTP server: request heads and bodies past their caps, connections that never
// finish their head, and answers held back for a failing client.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "httpd/guard.h"
#include "testing/raw_http.h"
#include "testing/testing.h"

namespace zorel::httpd {
namespace {

using namespace std::chrono_literals;
using testing::Connect;
using testing::Exchange;
using testing::RssAnonKB;
using testing::Status;

struct Served {
  Server srv;
  std::thread th;
  int port = 0;
  explicit Served(Limits l) : srv(std::move(l)) {
    srv.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    srv.Get("/hi", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    srv.Get("/slow-no", [](const httplib::Request&, httplib::Response& res) {
      SlowDown(300ms);
      res.status = 401;
      res.set_content("no", "text/plain");
    });
    port = srv.bind_to_any_port("127.0.0.1");
    th = std::thread([this] { srv.listen_after_bind(); });
  }
  ~Served() {
    srv.Stop();
    th.join();
  }
};

// A port one of our servers listens on is its own: a second server (another program, or
// another user's Zorel) cannot bind it as well and take a share of its connections.
TEST(Guard, APortInUseIsNotShared) {
  Served first{Limits{}};
  ASSERT_GT(first.port, 0);
  Server second{Limits{}};
  EXPECT_FALSE(second.bind_to_port("127.0.0.1", first.port));
}

TEST(Guard, BodiesAndHeadsPastTheirCapsAreRefusedWithoutBeingKept) {
  Limits l;
  l.maxBody = 1 << 20;
  l.maxHead = 8192;
  l.workers = 2;
  Served s(l);
  long before = RssAnonKB();
  ASSERT_GT(before, 0);
  // 256 MB of chunks, never ending: 413 once the cap is passed, and the memory stays put.
  std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  size_t sent = 0;
  auto chunks = [&]() -> std::string {
    if (sent >= (256u << 20)) return "";
    sent += 0x10000;
    return chunk;
  };
  std::string got = Exchange(s.port, "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", chunks);
  EXPECT_EQ(Status(got), 413) << got.substr(0, 200);
  EXPECT_LT(sent, 256u << 20);
  long after = RssAnonKB();
  EXPECT_LT(after - before, 64 * 1024) << "kB before " << before << ", after " << after;

  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  std::vector<Case> cases = {
      {"a header line past the cap", "GET /hi HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(100000, 'a') + "\r\n\r\n",
       431},
      {"a request line past the cap", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\n\r\n", 431},
      {"a length past the cap", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n", 413},
      {"a compressed body", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc",
       415},
      {"a chunked body within the cap",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200},
      {"a plain request", "GET /hi HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(Status(Exchange(s.port, c.head)), c.status) << c.what;
}

TEST(Guard, SlowHeadsHoldNoWorkerAndEndAtTheirDeadline) {
  Limits l;
  l.workers = 2;
  l.head = 2s;
  Served s(l);
  // Many connections that never finish their head...
  std::vector<int> slow;
  for (int i = 0; i < 64; i++) {
    int fd = Connect(s.port);
    ASSERT_GE(fd, 0);
    ::send(fd, "GET /hi HTTP/1.1\r\nX-Slow: ", 26, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  // ...while a real client is answered.
  httplib::Client c("127.0.0.1", s.port);
  c.set_read_timeout(60s);
  auto r = c.Get("/hi");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "hi");
  // A byte now and then does not move the deadline: the connection is closed all the same.
  int fd = slow.front();
  bool closed = false;
  auto until = std::chrono::steady_clock::now() + 60s;
  while (!closed && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      char b;
      closed = ::recv(fd, &b, 1, 0) <= 0;
    } else if (::send(fd, "a", 1, MSG_NOSIGNAL) < 0) {
      closed = true;
    }
  }
  EXPECT_TRUE(closed);
  for (int f : slow) ::close(f);
}

TEST(Guard, AHeldAnswerComesAndOthersAreServedMeanwhile) {
  Limits l;
  l.workers = 1;
  Served s(l);
  // Several held answers at once, with one worker: each still arrives, and a plain request
  // is served while they wait.
  std::vector<std::thread> held;
  std::atomic<int> got401{0};
  for (int i = 0; i < 4; i++)
    held.emplace_back([&] {
      if (Status(Exchange(s.port, "GET /slow-no HTTP/1.1\r\nHost: x\r\n\r\n")) == 401) got401++;
    });
  httplib::Client c("127.0.0.1", s.port);
  c.set_read_timeout(60s);
  auto r = c.Get("/hi");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "hi");
  for (auto& t : held) t.join();
  EXPECT_EQ(got401, 4);
  // Kept-alive requests on one connection go on being served.
  for (int i = 0; i < 3; i++) {
    auto again = c.Get("/hi");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, "hi");
  }
}

}  // namespace
}  // namespace zorel::httpd

#include "provider/download.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/log.h"
#include "base/redact.h"
#include "base/strings.h"
#include "helpers.h"
#include "i18n/i18n.h"

namespace zorel::provider {
namespace {

using testhelp::LocalServer;

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  LocalServer srv;
  CurlClient client;
};

TEST_F(DownloadTest, BodyAndHeaders) {
  std::string gotUA;
  srv.srv().Get("/sub", [&](const httplib::Request& req, httplib::Response& res) {
    gotUA = req.get_header_value("User-Agent");
    res.set_header("Subscription-Userinfo", "upload=1; download=2; total=10; expire=1767225600");
    res.set_header("Content-Disposition", "attachment; filename*=UTF-8''%E6%9C%BA%E5%9C%BA.yaml");
    res.set_header("Profile-Web-Page-Url", "shop.example/renew");
    res.set_content(testhelp::kTwoLinks, "text/plain");
  });
  auto d = fetch(Context::Background(), client, srv.URL("/sub?token=abc"), "");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(gotUA, "clash.meta/v1.19.34");
  EXPECT_EQ(d->body, testhelp::kTwoLinks);
  EXPECT_EQ(d->usage, (Usage{1, 2, 10, 1767225600}));
  EXPECT_EQ(d->filename, "机场.yaml");
  EXPECT_EQ(d->site, "https://shop.example/renew");

  auto plain = fetch(Context::Background(), client, srv.URL("/sub"), "MyAgent/2");
  ASSERT_TRUE(plain);
  EXPECT_EQ(gotUA, "MyAgent/2");
}

TEST_F(DownloadTest, NameHeaderEncodings) {
  struct Case {
    std::string header;
    std::string want;
  } cases[] = {
      {"attachment; filename=\"=?UTF-8?B?5py65Zy6?=.yaml\"", "机场.yaml"},
      {"attachment; filename=\"\xBB\xFA\xB3\xA1.txt\"", "机场.txt"},  // GB18030 bytes
      {"attachment; filename=my nodes.yaml", "my nodes.yaml"},       // lenient reading
      {"attachment; filename*0*=UTF-8''%E6%9C%BA; filename*1=.yaml", "机.yaml"},
      {"attachment; filename=\"\xFF\xFE\xFD.txt\"", ""},
      {"", ""},
  };
  int n = 0;
  for (auto& c : cases) {
    std::string path = "/named" + std::to_string(n++);
    srv.srv().Get(path, [&](const httplib::Request&, httplib::Response& res) {
      if (!c.header.empty()) res.set_header("Content-Disposition", c.header);
      res.set_content(testhelp::kTwoLinks, "text/plain");
    });
    auto d = fetch(Context::Background(), client, srv.URL(path), "");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->filename, c.want) << c.header;
  }
}

TEST_F(DownloadTest, FailuresNeverShowTheLink) {
  srv.srv().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  srv.srv().Get("/stall.*", [&](const httplib::Request&, httplib::Response& res) {
    srv.WaitForStop(std::chrono::seconds(30));
    res.set_content("late", "text/plain");
  });
  srv.srv().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kMaxBody + 1, 'a'), "text/plain");
  });
  srv.srv().Get("/exact", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kMaxBody, 'a'), "text/plain");
  });
  srv.srv().Get("/slowbody.*", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t at, httplib::DataSink& sink) {
      if (at == 0) {
        sink.write("proxies:\n", 9);
        return true;
      }
      srv.WaitForStop(std::chrono::seconds(30));
      return false;
    });
  });
  srv.srv().Get("/hop.*", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/gone"); });
  // An error page whose body never ends: its status is the answer, and the body is never waited for.
  srv.srv().Get("/brokenpage.*", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_chunked_content_provider("text/html", [&](size_t at, httplib::DataSink& sink) {
      if (at == 0) {
        sink.write("<html>", 6);
        return true;
      }
      srv.WaitForStop(std::chrono::seconds(30));
      return false;
    });
  });

  std::vector<std::string> logged;
  SetLogSink([&](std::string_view l) { logged.emplace_back(l); });
  const std::string token = "SECRET-TOKEN-123";

  auto gone = fetch(Context::Background(), client, srv.URL("/gone?token=" + token), "");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "Downloading the subscription failed: 404 Not Found");

  auto hop = fetch(Context::Background(), client, srv.URL("/hop/" + token), "");
  ASSERT_FALSE(hop);
  EXPECT_EQ(hop.error().message(), "Downloading the subscription failed: 404 Not Found");

  Context ctx = Context::WithTimeout(Context::Background(), 1s);
  auto stall = fetch(ctx, client, srv.URL("/stall/" + token), "");
  ASSERT_FALSE(stall);
  EXPECT_EQ(stall.error().message(), "Downloading the subscription failed: context deadline exceeded");
  EXPECT_TRUE(stall.error().Is(Error::kKindDeadline));

  // A body that stops coming after the head: the deadline as it came, without the wrapping.
  Context ctx2 = Context::WithTimeout(Context::Background(), 1s);
  auto slow = fetch(ctx2, client, srv.URL("/slowbody/" + token), "");
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "context deadline exceeded");
  EXPECT_TRUE(slow.error().Is(Error::kKindDeadline));

  Context ctx3 = Context::WithTimeout(Context::Background(), 5s);
  auto broken = fetch(ctx3, client, srv.URL("/brokenpage/" + token), "");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "Downloading the subscription failed: 503 Service Unavailable");
  EXPECT_FALSE(ctx3.Done()) << "the stalled body was waited for";

  // A body over the cap comes back cut at it, with no error.
  auto huge = fetch(Context::Background(), client, srv.URL("/huge?t=" + token), "");
  ASSERT_TRUE(huge) << huge.error().message();
  EXPECT_EQ(huge->body.size(), kMaxBody);
  auto exact = fetch(Context::Background(), client, srv.URL("/exact"), "");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->body.size(), kMaxBody);

  auto refused = fetch(Context::Background(), client, "http://127.0.0.1:1/" + token, "");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("Downloading the subscription failed: "));

  auto ftp = fetch(Context::Background(), client, "ftp://files.example/" + token, "");
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().message(), "Downloading the subscription failed: unsupported protocol scheme \"ftp\"");

  SetLogSink(nullptr);
  for (auto* e : {&gone, &hop, &stall, &slow, &broken, &refused, &ftp})
    EXPECT_EQ(e->error().message().find(token), std::string::npos) << e->error().message();
  for (auto& l : logged) EXPECT_EQ(l.find(token), std::string::npos) << l;
}

TEST_F(DownloadTest, UnreachableProxyFallsBackToDirect) {
  srv.srv().Get("/sub", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(testhelp::kTwoLinks, "text/plain");
  });
  // Port 1 on loopback: nothing listens there.
  CurlClient strict({.proxy = "http://127.0.0.1:1"});
  EXPECT_FALSE(fetch(Context::Background(), strict, srv.URL("/sub"), ""));
  CurlClient lenient({.proxy = "http://127.0.0.1:1", .directFallback = true});
  auto d = fetch(Context::Background(), lenient, srv.URL("/sub"), "");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->body, testhelp::kTwoLinks);
  // The proxy is named by host and port, never with its login.
  CurlClient withLogin({.proxy = "http://user:s3cret@127.0.0.1:1", .directFallback = true});
  auto both = fetch(Context::Background(), withLogin, "http://127.0.0.1:1/s", "");
  ASSERT_FALSE(both);
  EXPECT_TRUE(both.error().message().starts_with(
      "Downloading the subscription failed: The system proxy 127.0.0.1:1 can't be reached, and connecting directly failed too: "))
      << both.error().message();
  EXPECT_EQ(both.error().message().find("s3cret"), std::string::npos);
}

// A proxy on loopback that takes one connection at a time and resets it: before answering its
// CONNECT, or after opening the tunnel and reading the request sent through it.
class ResettingProxy {
 public:
  explicit ResettingProxy(bool openTunnel) : open_(openTunnel) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    th_ = std::thread([this] { serve(); });
  }
  ~ResettingProxy() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    th_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connects() const { return connects_.load(); }

 private:
  static std::string readHead(int c) {
    std::string got;
    char buf[1024];
    while (got.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  void serve() {
    while (true) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      if (readHead(c).starts_with("CONNECT ")) {
        connects_++;
        if (open_) {
          std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
          (void)::send(c, ok.data(), ok.size(), MSG_NOSIGNAL);
          readHead(c);
        }
      }
      linger l{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      ::close(c);
    }
  }
  bool open_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> connects_{0};
  std::thread th_;
};

// A reset while the proxy is opening the tunnel is the proxy failing, and the direct attempt
// answers; a reset inside a tunnel that is up is the far side's and is answered as it is.
TEST_F(DownloadTest, OnlyAResetBeforeTheTunnelIsUpFallsBackToDirect) {
  srv.srv().Get("/sub", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  for (bool openTunnel : {false, true}) {
    ResettingProxy proxy(openTunnel);
    CurlClient lenient({.proxy = proxy.URL(), .directFallback = true});
    HttpRequest req;
    req.url = srv.URL("/sub");
    req.pin = [](const std::string&, int) -> Result<std::vector<std::string>> { return std::vector<std::string>{"127.0.0.1"}; };
    auto r = lenient.Get(Context::WithTimeout(Context::Background(), std::chrono::seconds(10)), req);
    EXPECT_GE(proxy.connects(), 1) << openTunnel;
    if (!openTunnel) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->body, "ok");
    } else {
      ASSERT_FALSE(r) << "a reset inside the tunnel was answered by the direct attempt";
      EXPECT_EQ(r.error().message().find("can't be reached"), std::string::npos) << r.error().message();
    }
  }
}

// A pinned fetch of a name with several checked addresses reaches the server on whichever of
// them it listens: here ::1 comes first and refuses, 127.0.0.1 answers. One that answers on
// none fails, and nothing goes to an address the pin did not give.
TEST_F(DownloadTest, PinnedFetchTriesEveryCheckedAddress) {
  srv.srv().Get("/sub", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  std::string url = "http://pinned.test:" + std::to_string(srv.port()) + "/sub";
  struct Case {
    std::vector<std::string> addrs;
    bool reached;
  } cases[] = {
      {{"::1", "127.0.0.1"}, true},
      {{"127.0.0.1", "::1"}, true},
      {{"::1", "127.0.0.2"}, false},
  };
  for (const auto& c : cases) {
    HttpRequest req;
    req.url = url;
    req.pin = [&](const std::string& host, int) -> Result<std::vector<std::string>> {
      if (host != "pinned.test") return Fail("unexpected host " + host);
      return c.addrs;
    };
    auto r = client.Get(Context::WithTimeout(Context::Background(), std::chrono::seconds(10)), req);
    std::string shown = Join(c.addrs, ",");
    if (c.reached) {
      ASSERT_TRUE(r) << shown << ": " << r.error().message();
      EXPECT_EQ(r->body, "ok") << shown;
    } else {
      EXPECT_FALSE(r) << shown;
    }
  }
}

TEST(ParseUsage, Pieces) {
  struct Case {
    std::string value;
    std::optional<Usage> want;
  } cases[] = {
      {"", std::nullopt},
      {"upload=1; download=2; total=10; expire=0", Usage{1, 2, 10, 0}},
      {"Upload=5; download=2", Usage{0, 2, 0, 0}},
      {" upload = 7 ;total= 9 ", Usage{7, 0, 9, 0}},
      {"total=1.5e12", Usage{0, 0, 0, 0}},
      {"total=99999999999999999999; upload=-99999999999999999999", Usage{INT64_MIN, 0, INT64_MAX, 0}},
      {"nothing useful", Usage{}},
      {"upload=1; upload=3", Usage{3, 0, 0, 0}},
  };
  for (auto& c : cases) EXPECT_EQ(parseUsage(c.value), c.want) << c.value;
}

TEST(Redact, KeepsOnlySchemeAndHost) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://sub.example.com:8443/api/v1/client?token=abc", "https://sub.example.com:8443/…"},
      {"https://user:pw@example.com", "https://example.com"},
      {"HTTP://example.com/", "http://example.com"},
      {"https://example.com?token=x", "https://example.com/…"},
      {"  https://example.com#frag  ", "https://example.com/…"},
      {"not a link with token", "…"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(Redact(c.in), c.want) << c.in;
  EXPECT_EQ(RedactIn("GET https://h.example/t0k failed; https://h.example/t0k", "https://h.example/t0k"),
            "GET https://h.example/… failed; https://h.example/…");
}

}  // namespace
}  // namespace zorel::provider

namespace zorel::provider {
namespace {

TEST(CheckRedirect, NeverDowngrades) {
  EXPECT_TRUE(checkRedirect("http://a.example/x", "https://b.example/y"));
  EXPECT_TRUE(checkRedirect("http://a.example/x", "http://b.example/y"));
  EXPECT_TRUE(checkRedirect("https://a.example/x", "https://b.example/y"));
  auto down = checkRedirect("https://a.example/t0ken", "http://b.example/t0ken");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().message(), "refused a redirect from https://a.example/… to http://b.example/…");
  EXPECT_FALSE(checkRedirect("http://a.example/x", "file:///etc/passwd"));
}

}  // namespace
}  // namespace zorel::provider

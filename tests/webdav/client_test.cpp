#include "webdav/client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "i18n/i18n.h"
#include "testing/dav.h"
#include "testing/testing.h"

namespace zorel::webdav {
namespace {

using testing::OnCI;
using testing::RcloneDav;
using testing::TempDir;

class WebdavTest : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
};

TEST_F(WebdavTest, AddressRules) {
  struct Case {
    const char* url;
    const char* err;  // empty: accepted
  } cases[] = {
      {"https://dav.example.com/remote.php/dav", ""},
      {"HTTPS://dav.example.com/", ""},
      {"  https://dav.example.com  ", ""},
      {"http://dav.example.com/", "The WebDAV URL must be https://"},
      {"http://localhost:8080/dav", ""},
      {"http://LocalHost/", ""},
      {"http://127.0.0.2:99/", ""},
      {"http://[::1]:8080/", ""},
      {"http://[::ffff:127.0.0.1]:8080/", ""},
      {"http://10.0.0.1/", "The WebDAV URL must be https://"},
      {"https://me:secret@dav.example.com/", "Do not put credentials in the WebDAV URL; use the fields"},
      {"dav.example.com/files", "The WebDAV URL has no host"},
      {"https://dav.example.com/%zz", "Invalid WebDAV URL"},
  };
  for (const auto& c : cases) {
    auto st = ValidateURL(c.url);
    if (*c.err == 0)
      EXPECT_TRUE(st) << c.url << ": " << st.error().message();
    else
      EXPECT_EQ(st ? "" : st.error().message(), c.err) << c.url;
  }
}

TEST_F(WebdavTest, ObjectAddresses) {
  Conn c{.url = "https://dav.example.com/dav/files/me/?x=1#frag", .folder = "backups/zorel"};
  EXPECT_EQ(*objectURL(c, "latest.zorel"), "https://dav.example.com/dav/files/me/backups/zorel/latest.zorel");
  c.folder = "/../../etc/./x/";
  EXPECT_EQ(*objectURL(c, "a b?.zorel"), "https://dav.example.com/dav/files/me/etc/x/a%20b%3F.zorel");
  c.folder = "///";
  EXPECT_EQ(*objectURL(c, "latest.zorel"), "https://dav.example.com/dav/files/me/latest.zorel");
  c.url = "https://dav.example.com";
  c.folder = "";
  EXPECT_EQ(*objectURL(c, ""), "https://dav.example.com/");
  c.url = "http://dav.example.com/";
  EXPECT_FALSE(objectURL(c, "x"));
}

TEST_F(WebdavTest, Listing) {
  std::string xml = R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:">
 <d:response><d:href>/dav/backups/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat></d:response>
 <d:response><d:href>/dav/backups/latest.zorel</d:href><d:propstat><d:prop><d:resourcetype/></d:prop></d:propstat></d:response>
 <D:response xmlns:D="DAV:"><D:href>/dav/backups/my%20copy.zorel</D:href></D:response>
 <d:response><d:href>/dav/backups/sub/</d:href><d:propstat><d:prop><d:resourcetype/></d:prop></d:propstat></d:response>
 <d:response><d:href>/dav/backups/folder</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat></d:response>
 <d:response><d:href>/dav/backups/bad%zz</d:href></d:response>
</d:multistatus>)";
  auto names = parseListing(xml);
  ASSERT_TRUE(names) << names.error().message();
  EXPECT_EQ(*names, (std::vector<std::string>{"latest.zorel", "my copy.zorel", "sub"}));

  EXPECT_FALSE(parseListing("<multistatus><response>"));
  // Entity expansion is never reached: a document type is refused.
  EXPECT_FALSE(parseListing(R"(<!DOCTYPE x [<!ENTITY a "aaaa">]><multistatus><response><href>&a;</href></response></multistatus>)"));
  std::string deep;
  for (int i = 0; i < 100; i++) deep += "<a>";
  EXPECT_FALSE(parseListing(deep));
}

// A plain HTTP/1.1 server that answers every request with the status its function picks
// (cpp-httplib refuses WebDAV's methods itself), one connection at a time.
class RawServer {
 public:
  struct Seen {
    std::string method, path, auth;
  };
  explicit RawServer(std::function<int(const Seen&)> pick) : pick_(std::move(pick)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  Seen last() {
    std::lock_guard l(mu_);
    return last_;
  }

 private:
  void Serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      size_t head = std::string::npos;
      while ((head = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t k = ::read(c, buf, sizeof buf);
        if (k <= 0) break;
        in.append(buf, static_cast<size_t>(k));
      }
      if (head == std::string::npos) {
        ::close(c);
        continue;
      }
      Seen s;
      s.method = in.substr(0, in.find(' '));
      size_t p0 = in.find(' ') + 1;
      s.path = in.substr(p0, in.find(' ', p0) - p0);
      size_t len = 0;
      std::string lower = in.substr(0, head);
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (auto at = lower.find("content-length: "); at != std::string::npos) len = std::stoul(lower.substr(at + 16));
      if (auto at = lower.find("authorization: "); at != std::string::npos)
        s.auth = in.substr(at + 15, in.find("\r\n", at) - at - 15);
      while (in.size() < head + 4 + len) {
        ssize_t k = ::read(c, buf, sizeof buf);
        if (k <= 0) break;
        in.append(buf, static_cast<size_t>(k));
      }
      int status = pick_(s);
      {
        std::lock_guard l(mu_);
        last_ = s;
      }
      std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 0\r\nConnection: close\r\n";
      if (status / 100 == 3) out += "Location: http://127.0.0.1:1/elsewhere/\r\n";
      out += "\r\n";
      (void)!::write(c, out.data(), out.size());
      ::close(c);
    }
  }
  std::function<int(const Seen&)> pick_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  Seen last_;
};

TEST_F(WebdavTest, StatusesAndAuthentication) {
  int mkcol = 405;
  RawServer srv([&](const RawServer::Seen& r) {
    if (r.method == "MKCOL") return mkcol;
    if (r.method == "PUT") return 201;
    if (r.method == "DELETE") return r.path.ends_with("gone.zorel") ? 404 : 403;
    if (r.method == "GET") return 404;
    return 500;
  });
  Client c;
  Conn conn{.url = srv.URL("/dav/"), .user = "me", .password = "", .folder = "a/b"};
  EXPECT_TRUE(Put(c, conn, "x.zorel", "data"));
  EXPECT_EQ(srv.last().auth, "Basic bWU6");  // "me:"
  EXPECT_EQ(srv.last().path, "/dav/a/b/x.zorel");
  mkcol = 201;
  EXPECT_TRUE(Put(c, conn, "x.zorel", "data"));
  for (int refused : {403, 301}) {
    mkcol = refused;
    auto st = Put(c, conn, "x.zorel", "data");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "Can't create the WebDAV folder (HTTP " + std::to_string(refused) + ")");
  }
  EXPECT_TRUE(Delete(c, conn, "gone.zorel"));
  auto st = Delete(c, conn, "kept.zorel");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Can't delete the old backup (HTTP 403)");
  auto got = Get(c, conn, "missing.zorel");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "Download failed (HTTP 404)");
  auto list = List(c, conn);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "Can't list the WebDAV folder (HTTP 500)");

  Conn anon{.url = srv.URL("/"), .folder = ""};
  EXPECT_TRUE(Put(c, anon, "x.zorel", "data"));
  EXPECT_EQ(srv.last().auth, "");
  EXPECT_EQ(srv.last().method, "PUT");  // no MKCOL for an empty folder
}

// Requests go through the proxy the caller names for their address, and straight to the
// server without one. A proxy that answers is used even where a direct try is allowed.
TEST_F(WebdavTest, GoesThroughTheProxyNamedForTheAddress) {
  RawServer proxy([&](const RawServer::Seen& r) { return r.method == "PUT" ? 201 : 405; });
  std::vector<std::string> asked;
  Client c;
  c.routeFor = [&](std::string_view url) {
    asked.emplace_back(url);
    return Client::Route{proxy.URL(""), true};
  };
  // Nothing listens at the server's own address: only the proxy can answer.
  testing::RefusingPort closed;
  Conn conn{.url = closed.URL("/dav/"), .user = "me", .password = "pw", .folder = "f"};
  std::string object = closed.URL("/dav/f/x.zorel");
  auto st = Put(c, conn, "x.zorel", "data");
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(proxy.last().path, object);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), object);

  c.routeFor = [](std::string_view) { return Client::Route{}; };  // direct
  EXPECT_FALSE(Put(c, conn, "x.zorel", "data"));
}

#define NEED_RCLONE(server)                                 \
  do {                                                      \
    if (!(server).error().empty()) {                        \
      if (OnCI()) FAIL() << (server).error();               \
      GTEST_SKIP() << (server).error();                     \
    }                                                       \
  } while (0)

TEST_F(WebdavTest, AgainstRclone) {
  for (bool withAuth : {false, true}) {
    SCOPED_TRACE(withAuth ? "with basic auth" : "without auth");
    TempDir root;
    RcloneDav dav(root.path(), withAuth ? "zorel" : "", withAuth ? "s3cret pass" : "");
    NEED_RCLONE(dav);
    Client c;
    Conn conn{.url = dav.URL(), .user = withAuth ? "zorel" : "", .password = withAuth ? "s3cret pass" : "",
              .folder = "backups/zorel"};
    ASSERT_TRUE(Put(c, conn, "my copy.zorel", "one"));
    ASSERT_TRUE(Put(c, conn, "b.zorel", "two"));
    EXPECT_EQ(testing::ReadFileOrDie(root / "backups/zorel/my copy.zorel"), "one");
    auto got = Get(c, conn, "b.zorel");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, "two");
    ASSERT_TRUE(MakeDirs(root / "backups/zorel/inner"));
    auto names = List(c, conn);
    ASSERT_TRUE(names) << names.error().message();
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"b.zorel", "my copy.zorel"}));
    ASSERT_TRUE(Move(c, conn, "b.zorel", "my copy.zorel"));
    EXPECT_EQ(*Get(c, conn, "my copy.zorel"), "two");
    auto st = Move(c, conn, "b.zorel", "c.zorel");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().message().starts_with("Can't rename the file on the WebDAV server (HTTP 4"))
        << st.error().message();
    EXPECT_TRUE(Delete(c, conn, "my copy.zorel"));
    EXPECT_TRUE(Delete(c, conn, "my copy.zorel"));
    EXPECT_FALSE(PathExists(root / "backups/zorel/my copy.zorel"));
    if (withAuth) {
      Conn wrong = conn;
      wrong.password = "nope";
      auto bad = Get(c, wrong, "b.zorel");
      ASSERT_FALSE(bad);
      EXPECT_EQ(bad.error().message(), "Download failed (HTTP 401)");
    }
  }
}

// A proxy that can't be reached (the desktop's proxy pointing at a port nobody listens on,
// such as ours while the core is down): a request without a body goes straight to the server
// when the caller allows it; one with a body (an upload, a listing) is never sent twice, so its
// answer is the proxy's failure. Without a direct try allowed nothing reaches the server.
TEST_F(WebdavTest, GoesDirectlyWhenTheProxyCantBeReachedOnlyWithoutABody) {
  TempDir root;
  RcloneDav dav(root.path(), "zorel", "pw");
  NEED_RCLONE(dav);
  testing::RefusingPort deadProxy;
  Conn conn{.url = dav.URL(), .user = "zorel", .password = "pw", .folder = "backups/zorel"};
  Client c;
  c.routeFor = [&](std::string_view) { return Client::Route{deadProxy.URL(""), true}; };
  auto put = Put(c, conn, "a.zorel", "one");  // MKCOLs go directly, the PUT with its body does not
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().message().find("directly"), std::string::npos) << put.error().message();
  EXPECT_TRUE(PathExists(root / "backups/zorel"));
  EXPECT_FALSE(PathExists(root / "backups/zorel/a.zorel"));
  ASSERT_TRUE(WriteFileAtomic(root / "backups/zorel/a.zorel", "one"));
  auto got = Get(c, conn, "a.zorel");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "one");
  auto names = List(c, conn);  // PROPFIND with its body
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().message().find("directly"), std::string::npos) << names.error().message();
  ASSERT_TRUE(Move(c, conn, "a.zorel", "b.zorel"));
  ASSERT_TRUE(Delete(c, conn, "b.zorel"));
  EXPECT_FALSE(PathExists(root / "backups/zorel/b.zorel"));

  // No direct try allowed (the exit lock): the proxy's refusal is the answer.
  ASSERT_TRUE(WriteFileAtomic(root / "backups/zorel/a.zorel", "one"));
  c.routeFor = [&](std::string_view) { return Client::Route{deadProxy.URL(""), false}; };
  auto locked = Get(c, conn, "a.zorel");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message().find("directly"), std::string::npos) << locked.error().message();
  EXPECT_FALSE(Delete(c, conn, "a.zorel"));
  EXPECT_TRUE(PathExists(root / "backups/zorel/a.zorel"));
}

// When neither the proxy nor the server can be reached, the error names both. A proxy that
// answers with an error status is the answer: the request is not sent again directly.
TEST_F(WebdavTest, TriesDirectlyOnlyWhenTheProxyWasNotReached) {
  testing::RefusingPort deadProxy, deadServer;
  Client c;
  c.routeFor = [&](std::string_view) { return Client::Route{deadProxy.URL(""), true}; };
  auto both = Get(c, Conn{.url = deadServer.URL("/dav/")}, "latest.zorel");
  ASSERT_FALSE(both);
  std::string want = "The system proxy 127.0.0.1:" + std::to_string(deadProxy.port()) +
                     " can't be reached, and connecting directly failed too: GET " + deadServer.URL("/dav/latest.zorel");
  EXPECT_TRUE(both.error().message().starts_with(want)) << both.error().message();

  int directSeen = 0;
  RawServer server([&](const RawServer::Seen&) {
    ++directSeen;
    return 201;
  });
  RawServer proxy([](const RawServer::Seen&) { return 502; });
  c.routeFor = [&](std::string_view) { return Client::Route{proxy.URL(""), true}; };
  auto st = Put(c, Conn{.url = server.URL("/dav/")}, "x.zorel", "data");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Upload failed (HTTP 502)");
  EXPECT_EQ(proxy.last().method, "PUT");
  EXPECT_EQ(directSeen, 0);
}

}  // namespace
}  // namespace zorel::webdav

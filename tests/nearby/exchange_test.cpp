// The exchange on loopback (which counts as local): sealed offers with and without the link's
// key, and the offers that must be refused: a wrong key, a replay, a changed body, a claimed
// identity, a declined sender, a busy receiver, an answer that never comes, an oversized body.
#include "nearby/exchange.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "i18n/i18n.h"
#include "nearby/link.h"
#include "testing/raw_http.h"
#include "testing/testing.h"

namespace zorel::nearby {
namespace {

std::string PlainBundle(const std::string& providers = "[]") {
  backup::Bundle b;
  b.Settings = R"({"language":"en"})";
  b.Providers = providers;
  return *backup::Encode("", b);
}

Device Named(const Identity& id, const std::string& name) {
  return {.ID = id.id(), .Name = name, .Kind = "linux", .Version = "1.0", .Key = id.publicKey()};
}

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    limits().declineFor = std::chrono::seconds(60);
    srv_.identity = receiverID_;
    srv_.Self = [this] { return Named(*receiverID_, "Receiver"); };
    srv_.Receive = [this](const Context& ctx, const Offer& o) -> std::pair<Answer, Status> {
      calls_++;
      {
        std::lock_guard l(mu_);
        last_ = o;
      }
      // Past its user's answer (being imported): nothing the server does ends it.
      if (importing_)
        while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (hold_) {
        while (!release_ && !ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ctx.Done()) {
          ended_ = true;
          return {"", Fail("gone")};
        }
      }
      return {answer_, Ok()};
    };
    auto port = srv_.Start(0);
    ASSERT_TRUE(port) << port.error().message();
    addr_ = "127.0.0.1:" + std::to_string(*port);
  }
  std::pair<Answer, Status> SendIt(const std::string& via, const std::string& key, std::string* code = nullptr,
                                   Context ctx = Context::Background()) {
    SendArgs a;
    a.addr = addr_;
    a.bundle = PlainBundle();
    a.via = via;
    a.oneTimeKey = key;
    a.self = Named(*senderID_, "Sender");
    a.identity = senderID_;
    a.onCode = [code](const std::string& c) {
      if (code) *code = c;
    };
    return Send(ctx, a);
  }
  Offer Last() {
    std::lock_guard l(mu_);
    return last_;
  }

  std::shared_ptr<Identity> receiverID_ = std::make_shared<Identity>(Identity::Make());
  std::shared_ptr<Identity> senderID_ = std::make_shared<Identity>(Identity::Make());
  Server srv_;
  std::string addr_;
  std::atomic<int> calls_{0};
  std::atomic<bool> hold_{false}, release_{false}, ended_{false}, importing_{false};
  Answer answer_ = "merge";
  std::mutex mu_;
  Offer last_;
};

// A device record keeps the kind its sender gave, one this version has no word for as well
// (the screens show "Zorel" for it).
TEST(ExchangeDevice, TheKindIsKeptAsSent) {
  auto id = Identity::Make();
  for (const char* kind : {"mac", "tv", "fridge", ""}) {
    SCOPED_TRACE(kind);
    Json j = DeviceJSON(Named(id, "Box"));
    j["kind"] = kind;
    auto d = CleanDevice(j);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Kind, kind);
  }
}

TEST_F(Exchange, SlowHeadsAndEndlessBodiesLeaveTheServerToOthers) {
  int port = std::atoi(addr_.substr(addr_.rfind(':') + 1).c_str());
  // More half-sent heads than the server has workers...
  std::vector<int> slow;
  for (int i = 0; i < 24; i++) {
    int fd = testing::Connect(port);
    ASSERT_GE(fd, 0);
    ::send(fd, "GET /nearby/v1/hello HTTP/1.1\r\nX-Slow: ", 40, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  // ...and an endless chunked offer.
  size_t sent = 0;
  std::string chunk = "100000\r\n" + std::string(0x100000, 'x') + "\r\n";
  std::string got = testing::Exchange(port,
                                      "POST /nearby/v1/offer HTTP/1.1\r\nHost: x\r\nX-Zorel-From: " +
                                          B64url(DumpJson(DeviceJSON(Named(*senderID_, "Sender")), -1)) +
                                          "\r\nTransfer-Encoding: chunked\r\n\r\n",
                                      [&]() -> std::string {
                                        if (sent >= (512u << 20)) return "";
                                        sent += 0x100000;
                                        return chunk;
                                      });
  EXPECT_EQ(testing::Status(got), 413) << got.substr(0, 300);
  EXPECT_LT(sent, 512u << 20);
  // A peer still says hello and still sends.
  auto hello = SayHello(Context::Background(), addr_);
  ASSERT_TRUE(hello) << hello.error().message();
  EXPECT_EQ(hello->device.Name, "Receiver");
  auto [answer, st] = SendIt("list", "");
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(answer, "merge");
  for (int fd : slow) ::close(fd);
}

TEST_F(Exchange, AnOfferSealedWithTheLinksKeyArrives) {
  std::string code;
  auto [answer, st] = SendIt("qr", srv_.OneTimeKey(), &code);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(answer, "merge");
  Offer o = Last();
  EXPECT_EQ(o.Via, "qr");
  EXPECT_EQ(o.From.ID, senderID_->id());  // the id its key proves
  EXPECT_EQ(o.From.Name, "Sender");
  EXPECT_EQ(o.From.Addr, "127.0.0.1");
  EXPECT_EQ(o.Code, code);
  EXPECT_EQ(o.Code.size(), 6u);
  EXPECT_EQ(o.Bundle, PlainBundle());
  EXPECT_EQ(o.Decoded.Settings, R"({"language":"en"})");
}

TEST_F(Exchange, FromTheListBothSidesShowTheSameCode) {
  std::string code;
  auto [answer, st] = SendIt("list", "", &code);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(Last().Via, "list");
  EXPECT_EQ(Last().Code, code);
}

TEST_F(Exchange, AWrongKeyDoesNotOpen) {
  std::string stale = srv_.OneTimeKey();
  auto [answer, st] = SendIt("qr", B64url(RandomBytes(32)));
  EXPECT_EQ(answer, "failed");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("doesn't open"), std::string::npos) << st.error().message();
  EXPECT_EQ(calls_, 0);
  // A wrong key spends nothing: the link on screen still works, once.
  EXPECT_EQ(srv_.OneTimeKey(), stale);
  auto [once, st1] = SendIt("qr", stale);
  ASSERT_TRUE(st1) << st1.error().message();
  EXPECT_EQ(once, "merge");
  EXPECT_EQ(calls_, 1);
  // The offer it opened used it up: the old link's key is no good any more.
  EXPECT_NE(srv_.OneTimeKey(), stale);
  auto [again, st2] = SendIt("qr", stale);
  EXPECT_EQ(again, "failed");
  EXPECT_EQ(calls_, 1);
}

}  // namespace

// Plain HTTP from a chosen loopback address (127.0.0.2, …), so that one test has several
// senders; Connection: close, and all that comes back.
namespace from_addr {

std::string Ask(const std::string& fromIP, int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in me{}, to{};
  me.sin_family = to.sin_family = AF_INET;
  ::inet_pton(AF_INET, fromIP.c_str(), &me.sin_addr);
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return got;
}

std::string BodyOf(const std::string& reply) {
  size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

// The hello a sender at fromIP gets, as SayHello reads it.
std::optional<Hello> HelloFrom(const std::string& fromIP, int port) {
  auto j = ParseJson(BodyOf(Ask(fromIP, port, "GET /nearby/v1/hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")));
  if (!j || !j->is_object()) return std::nullopt;
  auto d = CleanDevice(*j);
  if (!d) return std::nullopt;
  return Hello{*d, UnB64url(GetString(*j, "offerKey")).value_or("")};
}

// Posts a sealed offer from fromIP; the reply's status and body.
std::pair<int, std::string> OfferFrom(const std::string& fromIP, int port, const SealedOffer& o) {
  std::string got = Ask(fromIP, port,
                        "POST /nearby/v1/offer?via=list HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                        "Content-Type: application/octet-stream\r\nX-Zorel-From: " +
                            o.from + "\r\nX-Zorel-Offer: " + o.offer +
                            "\r\nContent-Length: " + std::to_string(o.body.size()) + "\r\n\r\n" + o.body);
  return {testing::Status(got), BodyOf(got)};
}

}  // namespace from_addr

namespace {

// Each sender address has its own offer window: a host that says hello and sends offer after
// offer (or replays one, or seals for a window it overheard) never spends another sender's,
// and the windows kept are bounded, the oldest forgotten first.
TEST_F(Exchange, AnotherHostsOffersLeaveASendersWindowAlone) {
  using namespace from_addr;
  const int port = srv_.Port();
  auto mine = SayHello(Context::Background(), addr_);  // from 127.0.0.1
  ASSERT_TRUE(mine) << mine.error().message();
  auto strangerID = Identity::Make();
  const Device stranger = Named(strangerID, "Stranger");
  std::optional<SealedOffer> spent;
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    auto theirs = HelloFrom("127.0.0.2", port);
    ASSERT_TRUE(theirs);
    EXPECT_NE(theirs->offerKey, mine->offerKey);
    auto sealed = SealOffer(*theirs, PlainBundle(), "", stranger, strangerID);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(OfferFrom("127.0.0.2", port, *sealed), std::make_pair(200, std::string("{\"answer\":\"merge\"}\n")));
    spent = sealed;
  }
  EXPECT_EQ(OfferFrom("127.0.0.2", port, *spent).first, 410);  // its own window is used up
  EXPECT_EQ(Last().From.Addr, "127.0.0.2");
  // An offer sealed for the first sender's window, sent from elsewhere, is not taken for it.
  auto overheard = SealOffer(*mine, PlainBundle(), "", stranger, strangerID);
  ASSERT_TRUE(overheard);
  EXPECT_EQ(OfferFrom("127.0.0.2", port, *overheard).first, 410);
  EXPECT_EQ(calls_, 3);

  // The first sender's window, shown before all that, still takes its offer.
  auto ours = SealOffer(*mine, PlainBundle(), "", Named(*senderID_, "Sender"), *senderID_);
  ASSERT_TRUE(ours);
  EXPECT_EQ(OfferFrom("127.0.0.1", port, *ours), std::make_pair(200, std::string("{\"answer\":\"merge\"}\n")));
  EXPECT_EQ(Last().From.Addr, "127.0.0.1");
  EXPECT_EQ(Last().From.Name, "Sender");
  EXPECT_EQ(calls_, 4);

  // Hellos from more addresses than the table keeps forget the oldest window first.
  mine = SayHello(Context::Background(), addr_);
  ASSERT_TRUE(mine) << mine.error().message();
  for (size_t i = 0; i < Server::kMaxWindows; i++)
    ASSERT_TRUE(HelloFrom("127.0." + std::to_string(1 + i / 200) + "." + std::to_string(i % 200 + 1), port)) << i;
  ours = SealOffer(*mine, PlainBundle(), "", Named(*senderID_, "Sender"), *senderID_);
  ASSERT_TRUE(ours);
  EXPECT_EQ(OfferFrom("127.0.0.1", port, *ours).first, 410);
  auto [answer, st] = SendIt("list", "");  // a new hello, a new window
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(answer, "merge");
}

TEST_F(Exchange, AReplayedOrChangedOfferIsRefused) {
  auto hello = SayHello(Context::Background(), addr_);
  ASSERT_TRUE(hello) << hello.error().message();
  EXPECT_EQ(hello->device.ID, receiverID_->id());
  auto raw = UnB64url(srv_.OneTimeKey());
  auto sealed = SealOffer(*hello, PlainBundle(), *raw, Named(*senderID_, "Sender"), *senderID_);
  ASSERT_TRUE(sealed);
  httplib::Client c("127.0.0.1", srv_.Port());
  httplib::Headers h = {{"X-Zorel-From", sealed->from}, {"X-Zorel-Offer", sealed->offer}};

  std::string changed = sealed->body;
  changed[changed.size() / 2] ^= 1;
  auto r = c.Post("/nearby/v1/offer?via=qr", h, changed, "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "who is sending\n");

  r = c.Post("/nearby/v1/offer?via=qr", h, sealed->body, "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"answer\":\"merge\"}\n");
  r = c.Post("/nearby/v1/offer?via=qr", h, sealed->body, "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 410);
  EXPECT_EQ(calls_, 1);

  // A record whose id is not its key's is nobody.
  Json who = Json::object();
  who["id"] = "0000000000000000";
  who["name"] = "Sender";
  who["kind"] = "linux";
  who["key"] = B64url(senderID_->publicKey());
  r = c.Post("/nearby/v1/offer?via=qr", {{"X-Zorel-From", B64url(DumpJson(who, -1))}, {"X-Zorel-Offer", sealed->offer}},
             sealed->body, "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  // Names that are too long or carry control characters are refused as well.
  for (std::string name : {std::string(201, 'n'), std::string("a\x1b[2Jb"), std::string("")}) {
    Json bad = DeviceJSON(Named(*senderID_, "x"));
    bad["name"] = name;
    r = c.Post("/nearby/v1/offer", {{"X-Zorel-From", B64url(DumpJson(bad, -1))}}, "x", "application/octet-stream");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << name;
  }
  // A body announced over the limit is refused before it is read.
  std::string big = testing::Exchange(srv_.Port(), "POST /nearby/v1/offer HTTP/1.1\r\nHost: x\r\nX-Zorel-From: " + sealed->from +
                                                       "\r\nContent-Length: 70000000\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(testing::Status(big), 413) << big.substr(0, 300);
  auto other = c.Get("/elsewhere");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  auto wrong = c.Post("/nearby/v1/hello", "", "text/plain");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 405);
}

// Other paths and methods get the router's standard replies: 404, or 405 naming the methods
// the path takes; the hello's GET route answers HEAD with its head alone.
TEST_F(Exchange, TheRouterAnswersOtherPathsAndMethodsItsStandardWay) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    std::string allow, type, body;
  } cases[] = {
      {"HEAD", "/nearby/v1/hello", 200, "", "application/json", ""},
      {"POST", "/nearby/v1/hello", 405, "GET, HEAD", "text/plain; charset=utf-8", "Method Not Allowed\n"},
      {"DELETE", "/nearby/v1/hello", 405, "GET, HEAD", "text/plain; charset=utf-8", "Method Not Allowed\n"},
      {"GET", "/nearby/v1/offer", 405, "POST", "text/plain; charset=utf-8", "Method Not Allowed\n"},
      {"HEAD", "/nearby/v1/offer", 405, "POST", "text/plain; charset=utf-8", ""},
      {"GET", "/elsewhere", 404, "", "text/plain; charset=utf-8", "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    std::string got = testing::Exchange(
        srv_.Port(), std::string(c.method) + " " + c.path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(testing::Status(got), c.status) << got;
    size_t end = got.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << got;
    std::string head = got.substr(0, end + 2), body = got.substr(end + 4);
    auto header = [&](const std::string& name) {
      size_t at = head.find("\r\n" + name + ": ");
      if (at == std::string::npos) return std::string();
      at += name.size() + 4;
      return head.substr(at, head.find("\r\n", at) - at);
    };
    EXPECT_EQ(header("Allow"), c.allow);
    EXPECT_EQ(header("Content-Type"), c.type);
    EXPECT_EQ(body, c.body);
  }
}

using namespace std::chrono_literals;

// A peer on loopback that answers every request with an empty record over a kept connection,
// and counts the connections it accepted, the requests and the connections the client closed.
class PooledPeer {
 public:
  PooledPeer() {
    lfd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(lfd_, 8) == 0 &&
        ::getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~PooledPeer() {
    stop_ = true;
    thread_.join();
    ::close(lfd_);
  }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port); }
  int accepted() { return accepts_; }
  int requests() { return requests_; }
  int open() { return accepts_ - closed_; }

  int port = 0;

 private:
  void run() {
    std::vector<std::pair<int, std::string>> conns;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    while (!stop_) {
      std::vector<pollfd> p{{lfd_, POLLIN, 0}};
      for (auto& c : conns) p.push_back({c.first, POLLIN, 0});
      if (::poll(p.data(), p.size(), 50) <= 0) continue;
      if (p[0].revents & POLLIN) {
        int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          conns.push_back({fd, ""});
          accepts_++;
        }
      }
      for (size_t i = 1; i < p.size(); i++) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto& c = conns[i - 1];
        char buf[4096];
        ssize_t n = ::recv(c.first, buf, sizeof buf, 0);
        if (n <= 0) {
          ::close(c.first);
          c.first = -1;
          closed_++;
          continue;
        }
        c.second.append(buf, static_cast<size_t>(n));
        for (size_t e; (e = c.second.find("\r\n\r\n")) != std::string::npos;) {
          c.second.erase(0, e + 4);
          (void)::send(c.first, reply.data(), reply.size(), MSG_NOSIGNAL);
          requests_++;
        }
      }
      std::erase_if(conns, [](const auto& c) { return c.first < 0; });
    }
    for (auto& c : conns) ::close(c.first);
  }

  int lfd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepts_{0}, requests_{0}, closed_{0};
};

// The client keeps its connections: a second call to a peer goes over the first one's, at most
// four idle connections are kept (the oldest closed first), and an idle one is closed when its
// idle time is up.
TEST(NearbyClient, KeepsAFewIdleConnectionsForAWhile) {
  i18n::Set("en");
  auto hello = [](const PooledPeer& p) {
    auto h = SayHello(Context::Background(), p.addr());
    ASSERT_FALSE(h);  // an empty record is no Zorel; the call was made all the same
    EXPECT_EQ(h.error().message(), "Can't reach that Zorel: not a Zorel");
  };
  {
    SCOPED_TRACE("two calls to one peer");
    PooledPeer one;
    ASSERT_NE(one.port, 0);
    hello(one);
    hello(one);
    EXPECT_EQ(one.requests(), 2);
    EXPECT_EQ(one.accepted(), 1);
  }
  {
    SCOPED_TRACE("six peers in turn");
    std::vector<std::unique_ptr<PooledPeer>> peers;
    for (int i = 0; i < 6; i++) {
      peers.push_back(std::make_unique<PooledPeer>());
      hello(*peers.back());
    }
    std::vector<int> open;
    EXPECT_TRUE(testing::Eventually(
        [&] {
          open.clear();
          for (auto& p : peers) open.push_back(p->open());
          return open == std::vector<int>{0, 0, 1, 1, 1, 1};
        },
        5s));
    EXPECT_EQ(open, (std::vector<int>{0, 0, 1, 1, 1, 1}));
  }
  {
    SCOPED_TRACE("idle past its time");
    Duration was = limits().keepIdle;
    limits().keepIdle = 300ms;
    PooledPeer one;
    hello(one);
    EXPECT_EQ(one.accepted(), 1);
    EXPECT_TRUE(testing::Eventually([&] { return one.open() == 0; }, 5s));
    limits().keepIdle = was;
  }
}

TEST_F(Exchange, ADeclinedSenderWaitsAMinute) {
  answer_ = "reject";
  auto [a1, s1] = SendIt("list", "");
  EXPECT_EQ(a1, "reject");
  EXPECT_TRUE(s1);
  auto [a2, s2] = SendIt("list", "");
  EXPECT_EQ(a2, "reject");
  ASSERT_FALSE(s2);
  EXPECT_EQ(s2.error().message(), "They just turned one down; send again in a minute");
  EXPECT_EQ(calls_, 1);
}

// The listener takes IPv4 peers on its IPv6 socket; such a peer is known by its IPv4 address
// in the offer and in the memory of declines, whichever form of it the sender dialled.
TEST_F(Exchange, AnIPv4PeerIsKnownByItsIPv4Address) {
  answer_ = "reject";
  auto [a1, s1] = SendIt("list", "");
  EXPECT_EQ(a1, "reject");
  EXPECT_TRUE(s1);
  EXPECT_EQ(Last().From.Addr, "127.0.0.1");
  addr_ = "[::ffff:127.0.0.1]:" + addr_.substr(addr_.rfind(':') + 1);
  auto [a2, s2] = SendIt("list", "");
  EXPECT_EQ(a2, "reject");
  ASSERT_FALSE(s2);
  EXPECT_EQ(s2.error().message(), "They just turned one down; send again in a minute");
  EXPECT_EQ(calls_, 1);
}

TEST_F(Exchange, OneOfferAtATimeAndAnAnswerThatNeverComes) {
  hold_ = true;
  auto first = std::async(std::launch::async, [&] { return SendIt("list", ""); });
  ASSERT_TRUE(testing::Eventually([&] { return calls_.load() == 1; }));
  auto [busy, st] = SendIt("list", "");
  EXPECT_EQ(busy, "busy");
  EXPECT_TRUE(st);
  release_ = true;
  EXPECT_EQ(first.get().first, "merge");

  release_ = false;
  srv_.Timeout = std::chrono::milliseconds(300);
  auto [late, st2] = SendIt("list", "");
  EXPECT_EQ(late, "expired");
  EXPECT_TRUE(st2);
}

// An offer waiting for its user ends at once when its sender stops waiting, and closing the
// server (quitting, moving to another port) ends it too instead of waiting out its two minutes.
TEST_F(Exchange, AnOfferEndsWithItsSenderAndWithTheServer) {
  hold_ = true;
  Context sender = Context::WithCancel(Context::Background());
  auto first = std::async(std::launch::async, [&] { return SendIt("list", "", nullptr, sender); });
  ASSERT_TRUE(testing::Eventually([&] { return calls_.load() == 1; }));
  sender.Cancel();
  EXPECT_TRUE(testing::Eventually([&] { return ended_.load(); }, std::chrono::seconds(30)))
      << "the offer outlived its sender";
  first.get();

  ended_ = false;
  auto second = std::async(std::launch::async, [&] { return SendIt("list", ""); });
  ASSERT_TRUE(testing::Eventually([&] { return calls_.load() == 2; }));
  auto closed = std::async(std::launch::async, [&] { srv_.Close(); });
  EXPECT_EQ(closed.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "closing waited on the offer";
  release_ = true;  // frees the server either way, so the test ends
  closed.get();
  EXPECT_TRUE(ended_.load());
  // The sender is told the truth: nobody turned it down, the other side stopped listening.
  auto [answer, st] = second.get();
  EXPECT_EQ(answer, "closed");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "They stopped listening before answering (their port changed, or Zorel stopped there); send it again");
}

// Shutting (for a move to another port) frees the port at once without waiting for
// a request past its user's answer, which still gets its answer to the sender; Settle waits.
TEST_F(Exchange, ShuttingFreesThePortAtOnceAndAnImportInFlightStillAnswers) {
  importing_ = true;
  auto sent = std::async(std::launch::async, [&] { return SendIt("list", ""); });
  ASSERT_TRUE(testing::Eventually([&] { return calls_.load() == 1; }));
  int port = srv_.Port();
  auto shut = std::async(std::launch::async, [&] { srv_.Shut(); });
  bool quick = shut.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!quick) release_ = true;  // lets a shut that waits end, so the test ends
  shut.get();
  EXPECT_TRUE(quick) << "shutting waited on the request in flight";
  EXPECT_EQ(srv_.Port(), 0);
  auto again = srv_.Start(port);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, port);
  release_ = true;
  auto [answer, st] = sent.get();
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(answer, "merge");
  srv_.Settle();
  // The restarted server serves the next offer.
  importing_ = false;
  auto [next, st2] = SendIt("list", "");
  ASSERT_TRUE(st2) << st2.error().message();
  EXPECT_EQ(next, "merge");
}

TEST(ExchangeClient, OnlyLocalPeers) {
  i18n::Set("en");
  for (const char* addr : {"8.8.8.8:7901", "nas.local:7901", "[fd00::1]:7901"}) {
    auto h = SayHello(Context::Background(), addr);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().message(), "Only devices on this local network can be sent to");
  }
  // A port nobody listens on.
  auto h = SayHello(Context::Background(), "127.0.0.1:" + std::to_string(testing::FreePort()));
  ASSERT_FALSE(h);
  EXPECT_TRUE(h.error().message().starts_with("Can't reach that Zorel: ")) << h.error().message();
}

TEST(ExchangeSummary, CountsWhatAnOfferChanges) {
  backup::Bundle b;
  b.Settings = R"({"rules":[{"kind":"domain","value":"a.com","route":"direct"}]})";
  b.Providers = R"([{"id":"a","name":"Ay"},{"id":"b","name":"Bee"}])";
  b.RuleSets = R"({"ads":{"behavior":"domain","count":1}})";
  std::vector<provider::Provider> local(2);
  local[0].ID = "b";
  local[1].ID = "c";
  auto s = Summarize(local, b);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->Providers, (std::vector<std::string>{"Ay", "Bee"}));
  EXPECT_EQ(s->New, 1);
  EXPECT_EQ(s->Gone, 1);
  EXPECT_EQ(s->RuleSets, 1);
  b.Providers = "{";
  EXPECT_FALSE(Summarize(local, b));
}

// A rule-set index is a map of records, or nothing: anything else can't be read.
TEST(ExchangeSummary, ARuleSetIndexThatIsNoMapOfRecordsCantBeRead) {
  struct Case {
    const char* index;
    int sets;             // when read
    const char* failure;  // the message's end, when refused
  } cases[] = {
      {"", 0, nullptr},
      {"null", 0, nullptr},
      {"{}", 0, nullptr},
      {R"({"ads":{"behavior":"domain"},"cn":{"behavior":"ipcidr"}})", 2, nullptr},
      {R"([{"behavior":"domain"}])", 0, "the rule-set index is not a JSON object"},
      {R"("ads")", 0, "the rule-set index is not a JSON object"},
      {"7", 0, "the rule-set index is not a JSON object"},
      {R"({"ads":1})", 0, "rule set \"ads\": not a record"},
      {"{", 0, nullptr},  // not JSON: refused with the parser's words
  };
  i18n::Set("en");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    backup::Bundle b;
    b.Settings = "{}";
    b.RuleSets = c.index;
    auto s = Summarize({}, b);
    bool json = std::string_view(c.index) != "{";
    if (c.failure || !json) {
      ASSERT_FALSE(s);
      EXPECT_TRUE(s.error().message().starts_with("The configuration can't be read: ")) << s.error().message();
      if (c.failure) {
        EXPECT_TRUE(s.error().message().ends_with(c.failure)) << s.error().message();
      }
    } else {
      ASSERT_TRUE(s) << s.error().message();
      EXPECT_EQ(s->RuleSets, c.sets);
    }
  }
}

// A long provider name is listed cut before a whole character, never through one.
TEST(ExchangeSummary, LongNamesAreCutBetweenCharacters) {
  backup::Bundle b;
  b.Settings = "{}";
  std::string name = std::string(199, 'a') + "路由";  // the first CJK character spans bytes 199 to 201
  b.Providers = DumpJson(Json::array({{{"id", "a"}, {"name", name}}}), -1);
  auto s = Summarize({}, b);
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_EQ(s->Providers.size(), 1u);
  EXPECT_EQ(s->Providers[0], std::string(199, 'a'));
  EXPECT_TRUE(ValidUTF8(s->Providers[0]));
  b.Providers = DumpJson(Json::array({{{"id", "a"}, {"name", std::string(200, 'b') + "c"}}}), -1);
  s = Summarize({}, b);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Providers[0], std::string(200, 'b'));
}

// The decline memory stays bounded and still records the newest sender: a full table forgets
// its oldest decline, and declines as old as the pause are dropped first.
TEST(NearbyDeclines, AFullTableForgetsTheOldestSender) {
  std::map<std::string, SteadyTime> t;
  SteadyTime t0{};
  auto at = [&](int s) { return t0 + std::chrono::seconds(s); };
  RememberDecline(t, "10.0.0.1", at(0), std::chrono::seconds(60), 3);
  RememberDecline(t, "10.0.0.2", at(1), std::chrono::seconds(60), 3);
  RememberDecline(t, "10.0.0.3", at(2), std::chrono::seconds(60), 3);
  RememberDecline(t, "10.0.0.4", at(3), std::chrono::seconds(60), 3);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_FALSE(t.count("10.0.0.1"));
  EXPECT_EQ(t.at("10.0.0.4"), at(3)) << "the newest sender is remembered";
  // A sender already held is renewed without pushing another out.
  RememberDecline(t, "10.0.0.2", at(4), std::chrono::seconds(60), 3);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.at("10.0.0.2"), at(4));
  EXPECT_TRUE(t.count("10.0.0.3"));
  // A minute later the old declines are gone before anything is forgotten.
  RememberDecline(t, "10.0.0.9", at(62), std::chrono::seconds(60), 3);
  EXPECT_EQ(t.size(), 3u);
  EXPECT_TRUE(t.count("10.0.0.4") && t.count("10.0.0.2") && t.count("10.0.0.9"));
}

}  // namespace
}  // namespace zorel::nearby

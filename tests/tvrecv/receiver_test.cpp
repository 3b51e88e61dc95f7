// The receiver a phone sends to: a real server on loopback, requests from two loopback peers
// (127.0.0.1 and 127.0.0.2) written by hand, and an action that counts its calls.
#include "tvrecv/receiver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include "i18n/i18n.h"

namespace zorel::tvrecv {
namespace {

using namespace std::chrono_literals;

// The result of one exchange. Status stays 0 when no HTTP answer came back, which the tests use to
// tell a closed port from a refusal.
struct Reply {
  int status = 0;
  std::string head, body;
  bool has(const std::string& header) const { return head.find("\r\n" + header + ": ") != std::string::npos; }
  // Every header line in head follows a CRLF, because the status line comes first, so that CRLF
  // keeps a name from matching inside another. The 4 skips the CRLF and the ": ". The last header
  // has no CRLF after it, since head is cut before the blank line; the find then gives npos and
  // substr runs to the end. A missing header gives an empty string.
  std::string header(const std::string& name) const {
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

// One request on a connection of its own from the given local address, read until closed.
Reply Send(const std::string& from, int port, const std::string& method, const std::string& path,
           const std::string& type = "", const std::string& body = "", bool declare = true) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one. Binding before connecting is what makes the
  // server see the request as coming from the given address.
  sockaddr_in me{};
  me.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &me.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  Reply r;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return r;
  }
  // Asking for a close lets the read loop below end as soon as the answer is complete.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!type.empty()) req += "Content-Type: " + type + "\r\n";
  // A POST declares its length even when the body is empty; a GET without a body declares none.
  if (declare && (method == "POST" || !body.empty())) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  std::string got;
  char buf[8192];
  // A silent server ends the read after ten seconds instead of hanging the test. Whatever had
  // arrived by then is still parsed.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, n);
  ::close(fd);
  size_t split = got.find("\r\n\r\n");
  // The prefix is nine characters long, so atoi starts at the status code and stops at the space
  // after it.
  if (got.starts_with("HTTP/1.1 ")) r.status = std::atoi(got.c_str() + 9);
  r.head = got.substr(0, split);
  r.body = split == std::string::npos ? "" : got.substr(split + 4);
  return r;
}

// The last colon is the one before the port, and atoi stops at the slash that follows the digits.
int PortOf(const std::string& url) {
  size_t colon = url.rfind(':');
  return std::atoi(url.c_str() + colon + 1);
}

std::string PathOf(const std::string& url) { return url.substr(url.find('/', 7)); }

std::string Form(const std::string& link) {
  std::string out = "link=";
  for (unsigned char c : link) {
    if (std::isalnum(c)) out += char(c);
    else {
      // Room for the percent sign, two digits and the terminating zero.
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

class Receiver : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several tests look for English text in the pages, so the language is fixed first.
    i18n::Set("en");
    // Names are resolved by this table instead of DNS, so the tests need no network. Three names
    // lead back to a link-local or loopback address; any other name gets an ordinary public one.
    hostLookup() = [](const std::string& host) -> std::vector<std::string> {
      if (host == "meta.example") return {"169.254.169.254"};
      if (host == "self.example") return {"127.0.0.1"};
      if (host == "v6self.example") return {"fe80::1"};
      return {"203.0.113.7"};
    };
  }
  void TearDown() override {
    // The action made by Link captures this fixture, so the receiver is stopped before the members
    // go away. Tests that made no receiver leave r null.
    if (r) r->stop(recvStopped);
  }
  // A link-mode receiver whose action counts its calls and answers with result.
  void Link(std::chrono::milliseconds life = 30s) {
    r = linkReceiver::make(
        [this](const std::string& link) -> Status {
          calls++;
          last = link;
          // When hold is set, the action blocks here until the test fulfils the promise, which
          // keeps the receiver in its adding state. A promise gives out its future once, so each
          // promise serves one call of the action.
          if (hold) hold->get_future().wait();
          return result;
        },
        nullptr, life);
    auto url = r->start("127.0.0.1");
    ASSERT_TRUE(url) << url.error().message();
    port = PortOf(*url);
    path = PathOf(*url);
  }
  std::shared_ptr<linkReceiver> r;
  int port = 0;
  std::string path;
  // Atomic because the action need not run on the test's own thread.
  std::atomic<int> calls{0};
  std::string last;
  // What the action answers. Tests that want a failure set it before they send the link.
  Status result = Ok();
  std::shared_ptr<std::promise<void>> hold;
};

TEST(ReceiverLAN, PicksTheFirstPrivateAddressOfAUsableInterface) {
  // An empty want means that no address is usable. The cases cover shared and benchmark ranges,
  // private before public, public as the fallback, container and VPN interfaces by name in any
  // letter case, interfaces that are down, loopback and link-local addresses, an IPv4 address
  // mapped into IPv6, and the 0.x and multicast ranges.
  struct Case {
    std::vector<IfAddr> addrs;
    std::string want;
  } cases[] = {
      {{{"eth0", true, "100.64.1.2"}, {"eth1", true, "198.18.0.9"}}, ""},
      {{{"eth0", true, "203.0.113.5"}, {"wlan0", true, "192.168.1.20"}}, "192.168.1.20"},
      {{{"eth0", true, "203.0.113.5"}}, "203.0.113.5"},
      {{{"docker0", true, "172.17.0.1"}, {"veth1", true, "10.0.0.2"}, {"Tailscale0", true, "10.1.0.2"}}, ""},
      {{{"eth0", false, "192.168.1.2"}, {"eth1", true, "10.0.0.3"}, {"eth2", true, "10.0.0.4"}}, "10.0.0.3"},
      {{{"lo", true, "127.0.0.1"}, {"eth0", true, "169.254.3.4"}, {"eth0", true, "fe80::1"}}, ""},
      {{{"eth0", true, "::ffff:192.168.7.7"}}, "192.168.7.7"},
      {{{"eth0", true, "0.1.2.3"}, {"eth0", true, "224.0.0.1"}, {"eth0", true, "172.20.0.8"}}, "172.20.0.8"},
  };
  for (const auto& c : cases) EXPECT_EQ(pickLAN(c.addrs), c.want);
}

TEST(ReceiverLinks, CleanLinkTakesLinksOfAnyScheme) {
  // Any run of spaces, tabs or newlines separates links, and the result joins them with single
  // newlines.
  EXPECT_EQ(cleanLink("  https://a.example/sub  vmess://abc\n\ttrojan://p@h:443 "),
            "https://a.example/sub\nvmess://abc\ntrojan://p@h:443");
  EXPECT_EQ(cleanLink("HY2://x@h:1"), "HY2://x@h:1");
  // Other clients' import links are taken; the provider's adding unwraps them.
  for (std::string ok : {"clash://install-config?url=https%3A%2F%2Fsub.example%2Fs", "stash://install-config?url=x",
                         "clash-meta://install-config?url=x", "sub://aHR0cHM6Ly9zdWIuZXhhbXBsZS9z#Mine"})
    EXPECT_EQ(cleanLink(ok), ok) << ok;
  // Refused here are empty text, plain words, file paths, a scheme with nothing after it, schemes
  // that start with a digit or hold an underscore, and one of 23 letters. In the last case one bad
  // item refuses the whole text, though the link before it is good.
  for (std::string bad : {"", "   ", "hello", "/etc/passwd", "~/secret", "https://", "1ab://x", "a_b://x",
                          "averyveryverylongscheme://x", "https://a.example ~/x"})
    EXPECT_FALSE(cleanLink(bad)) << bad;
  std::string many, tooMany;
  for (int i = 0; i < 500; i++) many += "ss://n" + std::to_string(i) + " ";
  tooMany = many + "ss://last";
  EXPECT_TRUE(cleanLink(many));
  EXPECT_FALSE(cleanLink(tooMany));
}

TEST_F(Receiver, FetchesAndConnectsOnlyAwayFromThisDevice) {
  // Loopback, link-local, unspecified and multicast addresses are refused, as is localhost in any
  // case, with a trailing dot or as a parent domain. The last three are names that count by the
  // address the lookup in SetUp gives them.
  for (std::string h : {"127.0.0.1", "127.8.9.1", "localhost", "LocalHost.", "a.localhost", "169.254.169.254",
                        "[::1]", "::1", "fe80::1", "0.0.0.0", "::", "224.0.0.251", "meta.example", "self.example",
                        "v6self.example"})
    EXPECT_FALSE(fetchableHost(h)) << h;
  // A private address on the local network is still allowed; only this device and link-local
  // targets are shut out.
  for (std::string h : {"203.0.113.1", "sub.example", "192.168.1.9"}) EXPECT_TRUE(fetchableHost(h)) << h;
  // The result is the refused host, or nothing when every link may be fetched. Here the first link
  // is fine and the second one decides.
  EXPECT_EQ(refusedFetch("https://sub.example/x\nhttp://127.0.0.1:8080/sub"), "127.0.0.1");
  EXPECT_EQ(refusedFetch("trojan://pw@meta.example:443#n"), "meta.example");
  EXPECT_FALSE(refusedFetch("https://sub.example/x\ntrojan://pw@node.example:443"));
  // An import link is judged by the address it carries.
  EXPECT_EQ(refusedFetch("clash://install-config?url=http%3A%2F%2F127.0.0.1%3A8080%2Fsub"), "127.0.0.1");
  EXPECT_EQ(refusedFetch("sub://aHR0cDovL2xvY2FsaG9zdC94"), "localhost");  // http://localhost/x
  EXPECT_FALSE(refusedFetch("clash://install-config?url=https%3A%2F%2Fsub.example%2Fs"));
}

TEST(ReceiverToken, EightLettersOfTheAlphabet) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; i++) {
    std::string t = recvToken();
    ASSERT_EQ(t.size(), 8u);
    // The alphabet leaves out i, l, o, 0 and 1, which are easily confused when typed by hand.
    for (char c : t) EXPECT_NE(std::string("abcdefghjkmnpqrstuvwxyz23456789").find(c), std::string::npos) << t;
    seen.insert(t);
  }
  // With 31 characters in 8 places there are about 850 billion tokens, so 200 draws should hardly
  // repeat. A token source with little randomness would fall below this count.
  EXPECT_GT(seen.size(), 195u);
}

TEST_F(Receiver, EveryAnswerCarriesTheFourHeaders) {
  Link();
  // A braced list is evaluated left to right, so the requests go out in this order, and want below
  // lists their statuses in the same order.
  std::vector<Reply> got = {Send("127.0.0.1", port, "GET", path), Send("127.0.0.1", port, "HEAD", path),
                            Send("127.0.0.1", port, "GET", "/nope"), Send("127.0.0.1", port, "PUT", path),
                            Send("127.0.0.1", port, "POST", path, "application/json", "{}"),
                            Send("127.0.0.1", port, "POST", path, "text/plain", "no link")};
  std::vector<int> want = {200, 200, 404, 405, 415, 400};
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].status, want[i]) << i;
    EXPECT_EQ(got[i].header("Cache-Control"), "no-store") << i;
    EXPECT_EQ(got[i].header("X-Content-Type-Options"), "nosniff") << i;
    EXPECT_EQ(got[i].header("Referrer-Policy"), "no-referrer") << i;
    EXPECT_EQ(got[i].header("Content-Security-Policy"),
              "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'")
        << i;
  }
  EXPECT_EQ(got[3].header("Allow"), "GET, POST");
  EXPECT_NE(got[0].body.find("name=\"link\""), std::string::npos);
  // HEAD gets the same status as GET but no body.
  EXPECT_TRUE(got[1].body.empty());
  EXPECT_EQ(calls, 0);
}

TEST_F(Receiver, WrongAddressesAreCountedAndTheTwentiethStopsIt) {
  Link();
  // Browsers ask for the icon on their own, so these thirty requests get a 404 without counting as
  // misses.
  for (int i = 0; i < 30; i++) EXPECT_EQ(Send("127.0.0.1", port, "GET", "/favicon.ico").status, 404);
  EXPECT_TRUE(r->state().running);
  // The path is compared with regard to letter case, so the upper-case form is the first counted
  // miss.
  std::string upper = path;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Send("127.0.0.1", port, "GET", upper).status, 404);
  // Eighteen more misses make nineteen, and the receiver still runs. The next one is the
  // twentieth: it gets its 404 like the others, and the receiver stops.
  for (int i = 1; i < 19; i++) EXPECT_EQ(Send("127.0.0.1", port, "GET", "/").status, 404);
  EXPECT_TRUE(r->state().running);
  EXPECT_EQ(Send("127.0.0.1", port, "GET", "/x").status, 404);
  EXPECT_FALSE(r->state().running);
  EXPECT_EQ(r->state().end, recvTooManyMisses);
}

TEST_F(Receiver, AnswersOnlyTheFirstDevice) {
  Link();
  // The first device to open the right path becomes the peer. From then on another address gets a
  // 404 even at that path, the same answer as for a wrong one.
  EXPECT_EQ(Send("127.0.0.1", port, "GET", path).status, 200);
  EXPECT_EQ(r->state().peer, "127.0.0.1");
  EXPECT_EQ(Send("127.0.0.2", port, "GET", path).status, 404);
  EXPECT_EQ(Send("127.0.0.2", port, "POST", path, "text/plain", "ss://x@h:1").status, 404);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Send("127.0.0.1", port, "GET", path).status, 200);
}

TEST_F(Receiver, BodySizesAndTypes) {
  Link();
  // "link=" takes 5 bytes, so the body is exactly 16384, the largest accepted. It passes the size
  // check and gets 400 because a run of letters is no link; one byte more gives 413.
  std::string exact = "link=" + std::string(16384 - 5, 'a');
  EXPECT_EQ(Send("127.0.0.1", port, "POST", path, "application/x-www-form-urlencoded", exact).status, 400);
  Reply over = Send("127.0.0.1", port, "POST", path, "application/x-www-form-urlencoded", exact + "a");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.header("Connection"), "close");
  // Size is judged before type: this body has a wrong type as well, yet the answer is 413 and not
  // 415.
  EXPECT_EQ(Send("127.0.0.1", port, "POST", path, "image/png", std::string(20000, 'a')).status, 413);
  // An empty type makes Send leave out the Content-Type header, which is refused like an
  // unsupported one.
  EXPECT_EQ(Send("127.0.0.1", port, "POST", path, "", "ss://x@h:1").status, 415);
  EXPECT_EQ(Send("127.0.0.1", port, "POST", path, "application/x-www-form-urlencoded", "link=%zz").status, 400);
  EXPECT_EQ(calls, 0);
}

TEST_F(Receiver, RefusedSchemesAndTargetsNeverReachTheAction) {
  Link();
  // The first two are no links at all. The others point at this device or a link-local address,
  // directly, through a name, or inside an import link, and in the last one a good link doesn't
  // save the bad one.
  for (std::string text : {"/etc/passwd", "hello", "clash://install-config?url=http%3A%2F%2F127.0.0.1%3A9%2Fsub", "http://127.0.0.1:9/sub",
                           "https://localhost/sub", "https://meta.example/latest", "http://[fe80::1]/x",
                           "vless://id@127.0.0.1:443", "https://sub.example/a http://169.254.169.254/"}) {
    Reply got = Send("127.0.0.1", port, "POST", path, "text/plain", text);
    EXPECT_EQ(got.status, 400) << text;
  }
  EXPECT_EQ(calls, 0);
  // A refused text doesn't end the receiver, so the sender can correct it and try again.
  EXPECT_TRUE(r->state().running);
}

// Another client's import link is taken and handed to the adding as it came.
TEST_F(Receiver, AnotherClientsImportLinkIsTaken) {
  Link();
  const std::string link = "clash://install-config?url=https%3A%2F%2Fsub.example%2Fa&name=Mine";
  Reply got = Send("127.0.0.1", port, "POST", path, "text/plain", link);
  EXPECT_EQ(got.status, 200) << got.body;
  // The address inside was unwrapped only to judge it; the action gets the import link itself.
  EXPECT_EQ(last, link);
}

TEST_F(Receiver, ALinkIsAddedOnceAndStopsTheReceiver) {
  Link();
  Reply got = Send("127.0.0.1", port, "POST", path, "text/plain", "https://sub.example/a   ss://x@node.example:1");
  EXPECT_EQ(got.status, 200);
  EXPECT_NE(got.body.find("Added to Zorel"), std::string::npos);
  // The action receives the cleaned text, with the run of spaces turned into a newline.
  EXPECT_EQ(last, "https://sub.example/a\nss://x@node.example:1");
  EXPECT_EQ(r->state().end, recvAdded);
  EXPECT_FALSE(r->state().running);
  // A receiver serves once. After it has ended, a new start is refused, so another round needs a
  // new object.
  EXPECT_FALSE(r->start("127.0.0.1"));
}

TEST_F(Receiver, ASecondLinkWhileAddingIsRefusedAndAFailureKeepsServing) {
  // Both hold and result must be in place before the request goes out, because the action reads
  // them when it is called.
  hold = std::make_shared<std::promise<void>>();
  result = Fail("provider: the subscription answered 403\nbody: secret page");
  Link();
  auto first = std::async(std::launch::async, [&] {
    return Send("127.0.0.1", port, "POST", path, "application/x-www-form-urlencoded", Form("https://sub.example/a"));
  });
  // Waits up to two seconds for the first link to reach the action. Without this the second
  // request could arrive first and be the one added.
  for (int i = 0; i < 200 && !r->state().adding; i++) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(r->state().adding);
  Reply second = Send("127.0.0.1", port, "POST", path, "text/plain", "ss://y@node.example:2");
  EXPECT_EQ(second.status, 409);
  // The refusal page repeats the link that wasn't taken, so the sender doesn't lose it.
  EXPECT_NE(second.body.find("ss://y@node.example:2"), std::string::npos);
  hold->set_value();
  Reply one = first.get();
  EXPECT_EQ(one.status, 422);
  // Only the first line of the error reaches the page; the rest, which may quote what a server
  // sent, stays out.
  EXPECT_NE(one.body.find("Not added: provider: the subscription answered 403"), std::string::npos);
  EXPECT_EQ(one.body.find("secret page"), std::string::npos);
  EXPECT_TRUE(r->state().running);
  EXPECT_EQ(calls, 1);
}

TEST_F(Receiver, TheLifetimeRunningOutDuringAnAddition) {
  for (bool fails : {false, true}) {
    hold = std::make_shared<std::promise<void>>();
    // Status on both sides gives the conditional a single type.
    result = fails ? Status(Fail("nope")) : Status(Ok());
    Link(150ms);
    auto post = std::async(std::launch::async,
                           [&] { return Send("127.0.0.1", port, "POST", path, "text/plain", "ss://x@node.example:1"); });
    for (int i = 0; i < 200 && !r->state().adding; i++) std::this_thread::sleep_for(10ms);
    // With a lifetime of 150 ms, this wait carries the addition well past it. The receiver must
    // keep running until the action returns.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(r->state().running) << fails;
    hold->set_value();
    EXPECT_EQ(post.get().status, fails ? 422 : 200);
    // The outcome decides the reason: a success ends it as added, while after a failure the
    // overdue timeout takes effect.
    EXPECT_EQ(r->state().end, fails ? recvTimedOut : recvAdded);
    r.reset();
  }
}

TEST_F(Receiver, UnusedItTimesOut) {
  Link(100ms);
  EXPECT_EQ(Send("127.0.0.1", port, "GET", path).status, 200);
  for (int i = 0; i < 100 && r->state().running; i++) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(r->state().end, recvTimedOut);
  // The first reason stands; a later stop doesn't overwrite it.
  r->stop(recvStopped);
  EXPECT_EQ(r->state().end, recvTimedOut);
}

class FakePanel : public recvPanel {
 public:
  // Echoes the part it was asked for, so a test can read from the page what the receiver passed
  // in.
  std::string body(const std::string& at) override { return "<p id=at>" + at + "</p>"; }
  std::pair<std::string, bool> submit(const FormValues& f) override {
    submits++;
    auto it = f.find("x");
    // The second value is true for a failure, so a form without x counts as failed.
    return {"saved", it == f.end()};
  }
  std::string title() override { return "Settings"; }
  std::atomic<int> submits{0};
};

TEST_F(Receiver, SettingsFormsRedirectBackWithTheirPart) {
  auto panel = std::make_shared<FakePanel>();
  // No action but a panel selects settings mode, whose body limit is 256 KiB rather than the 16
  // KiB of link mode.
  r = linkReceiver::make(nullptr, panel, 30s);
  auto url = r->start("127.0.0.1");
  ASSERT_TRUE(url);
  port = PortOf(*url);
  path = PathOf(*url);
  EXPECT_EQ(r->maxBody(), 262144);
  Reply form = Send("127.0.0.1", port, "POST", path, "application/x-www-form-urlencoded", "x=1&at=core");
  // A 303 makes the browser load the page with a GET, so reloading it doesn't send the form again.
  // The message waits for that GET and is shown once, which is why the second GET below has no
  // status element.
  EXPECT_EQ(form.status, 303);
  EXPECT_EQ(form.header("Location"), path + "#core");
  Reply shown = Send("127.0.0.1", port, "GET", path);
  EXPECT_NE(shown.body.find("saved"), std::string::npos);
  EXPECT_NE(shown.body.find("<p id=at>core</p>"), std::string::npos);
  EXPECT_EQ(Send("127.0.0.1", port, "GET", path).body.find("role=\"status\""), std::string::npos);
  // One part name holds a digit and the other has 17 letters. Neither is put into the redirect,
  // but the panel is still asked for it as sent.
  for (std::string at : {"c0re", "abcdefghijklmnopq"}) {
    Reply again = Send("127.0.0.1", port, "POST", path, "application/x-www-form-urlencoded", "at=" + at);
    EXPECT_EQ(again.header("Location"), path) << at;
    EXPECT_NE(Send("127.0.0.1", port, "GET", path).body.find("<p id=at>" + at + "</p>"), std::string::npos);
  }
  EXPECT_EQ(r->state().lastErr, "saved");  // the last form had no x: a failure
  EXPECT_EQ(Send("127.0.0.1", port, "POST", path, "text/plain", "x=1").status, 415);
  // One form with x and two without; the text/plain post was refused before it reached the panel.
  EXPECT_EQ(panel->submits, 3);
}

// Settings mode serves as long as it is used: every request renews the lifetime, with no
// limit from the start; left alone it ends once the lifetime runs out.
TEST_F(Receiver, SettingsUseRenewsTheLifetimeWithoutLimit) {
  auto panel = std::make_shared<FakePanel>();
  r = linkReceiver::make(nullptr, panel, 300ms);
  auto url = r->start("127.0.0.1");
  ASSERT_TRUE(url);
  port = PortOf(*url);
  path = PathOf(*url);
  auto begun = std::chrono::steady_clock::now();
  // A request about every 50 ms keeps renewing a lifetime of 300 ms, for 1500 ms in all.
  while (r->state().running && std::chrono::steady_clock::now() - begun < 1500ms) {
    Send("127.0.0.1", port, "GET", path);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(r->state().running) << "used for five lifetimes, it still serves";
  auto left = std::chrono::steady_clock::now();
  while (r->state().running && std::chrono::steady_clock::now() - left < 3s) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(r->state().end, recvTimedOut);
}

// An address the system won't listen on is refused with the system's own reason; the
// receiver stays started and serves nothing.
TEST(ReceiverStart, AListeningErrorIsTheSystemsOwn) {
  // This test doesn't use the fixture, so it sets the language itself.
  i18n::Set("en");
  auto r = linkReceiver::make([](const std::string&) { return Ok(); }, nullptr, 30s);
  // 192.0.2.1 is a documentation address no interface here holds: only binding is tried.
  auto url = r->start("192.0.2.1");
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().message(), std::string("listen tcp 192.0.2.1:0: ") + std::strerror(EADDRNOTAVAIL));
  EXPECT_FALSE(r->state().running);
  EXPECT_FALSE(r->start("127.0.0.1"));
}

TEST_F(Receiver, StopBeforeStartAndStopAll) {
  auto early = linkReceiver::make([](const std::string&) { return Ok(); }, nullptr, 30s);
  early->stop(recvStopped);
  // Stopping an unstarted receiver uses it up as well.
  EXPECT_FALSE(early->start("127.0.0.1"));
  Link();
  // Reaches the receiver without being handed it, as a quit would.
  linkReceiver::stopAll();
  EXPECT_FALSE(r->state().running);
  EXPECT_EQ(r->state().end, recvStopped);
  // Status 0 means the connection itself failed: the port is no longer listening.
  EXPECT_EQ(Send("127.0.0.1", port, "GET", path).status, 0);
}

// A stop that comes while start is still making its server (stopAll at a quit, from another
// thread) must not leave the receiver serving with no lifetime timer: once both have returned
// it is stopped, for the stop's reason. Stops land at times spread over a start.
TEST_F(Receiver, AStopWhileStartingLeavesNothingServing) {
  // Times one undisturbed start, so that the stops below can be placed relative to it on any
  // machine.
  auto took = [] {
    auto rr = linkReceiver::make([](const std::string&) { return Ok(); }, nullptr, 30s);
    auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(rr->start("127.0.0.1"));
    auto d = std::chrono::steady_clock::now() - begun;
    rr->stop(recvStopped);
    return d;
  }();
  int landed = 0;
  for (int i = 0; i < 200; ++i) {
    auto rr = linkReceiver::make([](const std::string&) { return Ok(); }, nullptr, 30s);
    std::atomic<bool> go{false};
    auto started = std::async(std::launch::async, [&] {
      // Spinning instead of sleeping makes the start begin as close to go as possible.
      while (!go.load()) {
      }
      return rr->start("127.0.0.1");
    });
    go.store(true);
    // The delay runs from 0 to 39/30 of a start, each step five times over 200 rounds. With i = 15
    // the stop comes about halfway, and from i = 30 on at or after the measured end.
    auto at = std::chrono::steady_clock::now() + took * (i % 40) / 30;
    while (std::chrono::steady_clock::now() < at) {
    }
    rr->stop(recvStopped);
    // The state is read only after both calls have returned, since it may still change while start
    // is under way.
    auto url = started.get();
    recvState st = rr->state();
    EXPECT_FALSE(st.running) << "stop " << i;
    EXPECT_EQ(st.end, recvStopped) << "stop " << i;
    landed += url.has_value();
    if (st.running) rr->stop(recvStopped);
  }
  // At least one start must have returned an address; otherwise every stop came too early and the
  // race wasn't tried.
  EXPECT_GT(landed, 0);
}

TEST_F(Receiver, QuittingCancelsAnAdditionInFlight) {
  r = linkReceiver::make(
      [this](const std::string&) -> Status {
        calls++;
        Context work = recvWork();
        // Waits on the receiver's shared work context, and a true result means it was cancelled.
        // Without a cancel the action would hold on for 30 seconds.
        if (work.WaitFor(30s)) return Fail("canceled");
        return Ok();
      },
      nullptr, 30s);
  auto url = r->start("127.0.0.1");
  ASSERT_TRUE(url);
  port = PortOf(*url);
  path = PathOf(*url);
  auto post = std::async(std::launch::async,
                         [&] { return Send("127.0.0.1", port, "POST", path, "text/plain", "ss://x@node.example:1"); });
  for (int i = 0; i < 200 && !r->state().adding; i++) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(r->state().adding);
  auto begun = std::chrono::steady_clock::now();
  linkReceiver::stopAll();
  // Well under the action's 30 seconds, so passing shows that stopAll cancelled the work and
  // didn't wait it out.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  // The cancelled addition still answers its sender, as an ordinary failure.
  EXPECT_EQ(post.get().status, 422);
  EXPECT_EQ(r->state().end, recvStopped);
  EXPECT_FALSE(recvWork().Done());  // what starts after the quit began is not cancelled with it
}

}  // namespace
}  // namespace zorel::tvrecv

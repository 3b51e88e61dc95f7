// What a phone makes the device fetch: a real download client against two local servers on
// 127.0.0.1, of which only the first is let through (a test allow-list of its port), and a
// resolver that maps names to 127.0.0.1, 169.254.169.254 and fe80::1.
#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "provider/download.h"
#include "tvrecv/receiver.h"

namespace zorel::tvrecv {
namespace {

// A local HTTP server that lives as long as the object. The hit counter is atomic because request
// handlers raise it on the server's threads while the test reads it on its own.
struct Served {
  httplib::Server srv;
  std::thread th;
  int port = 0;
  std::atomic<int> hits{0};
  Served() {
    // Binding comes before the thread starts, so the port is already known when the constructor
    // returns and the fixture can build URLs from it.
    port = srv.bind_to_any_port("127.0.0.1");
    th = std::thread([this] { srv.listen_after_bind(); });
  }
  ~Served() {
    // The order matters: listen_after_bind returns only once the server is stopped, so joining
    // first would wait forever.
    srv.stop();
    th.join();
  }
};

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = hostLookup();
    hostLookup() = [](const std::string& host) -> std::vector<std::string> {
      if (host == "pinned.example" || host == "self.example") return {"127.0.0.1"};
      if (host == "meta.example") return {"169.254.169.254"};
      if (host == "v6self.example") return {"fe80::1"};
      return {};
    };
    std::string far = "http://127.0.0.1:" + std::to_string(other.port);
    home.srv.Get("/sub", [this](const httplib::Request&, httplib::Response& res) {
      home.hits++;
      res.set_content("ss://x@203.0.113.7:1#n", "text/plain");
    });
    // Builds a handler that answers 302 to the given place. The target is captured by value
    // because the handler runs long after SetUp has returned.
    auto redirect = [this](const std::string& to) {
      return [this, to](const httplib::Request&, httplib::Response& res) {
        home.hits++;
        res.status = 302;
        res.set_header("Location", to);
      };
    };
    home.srv.Get("/to-other", redirect(far + "/sub"));
    home.srv.Get("/to-self-name", redirect("http://self.example:" + std::to_string(other.port) + "/sub"));
    home.srv.Get("/to-meta", redirect("http://meta.example/latest"));
    home.srv.Get("/to-v6", redirect("http://v6self.example/x"));
    home.srv.Get("/to-home-by-name", redirect("http://pinned.example:" + std::to_string(home.port) + "/sub"));
    other.srv.Get("/sub", [this](const httplib::Request&, httplib::Response& res) {
      other.hits++;
      res.set_content("ss://y@203.0.113.8:1#n", "text/plain");
    });
    // Only the first server's port is let through on loopback; the second one stands for any other
    // local service.
    fetchLoopbackPorts() = {home.port};
  }
  void TearDown() override {
    hostLookup() = saved;
    fetchLoopbackPorts().clear();
  }
  Result<provider::HttpResponse> Get(const std::string& url) {
    auto client = guardedClient(std::make_shared<provider::CurlClient>());
    provider::HttpRequest req;
    req.url = url;
    return client->Get(Context::WithTimeout(Context::Background(), std::chrono::seconds(10)), req);
  }
  std::function<std::vector<std::string>(const std::string&)> saved;
  Served home, other;
};

TEST_F(Fetch, RefusedAtTheStartAndOnEveryRedirectAndPinnedToTheCheckedAddress) {
  std::string h = "http://127.0.0.1:" + std::to_string(home.port);
  auto ok = Get(h + "/sub");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->body, "ss://x@203.0.113.7:1#n");
  // A name this machine can't resolve reaches the address it was checked at.
  auto byName = Get("http://pinned.example:" + std::to_string(home.port) + "/sub");
  ASSERT_TRUE(byName) << byName.error().message();
  auto hop = Get(h + "/to-home-by-name");
  ASSERT_TRUE(hop) << hop.error().message();
  EXPECT_EQ(hop->body, "ss://x@203.0.113.7:1#n");

  // Each path starts at the allowed server, so the first hop passes and the refusal has to come
  // from checking the Location it answers with.
  for (std::string path : {"/to-other", "/to-self-name", "/to-meta", "/to-v6"}) {
    auto got = Get(h + path);
    EXPECT_FALSE(got) << path;
  }
  // The same kinds of target given as the first URL, plus literal addresses and localhost.
  for (std::string url : {"http://127.0.0.1:" + std::to_string(other.port) + "/sub", std::string("http://meta.example/"),
                          std::string("http://[fe80::1]/"), std::string("http://localhost:") + std::to_string(other.port) + "/sub",
                          std::string("http://v6self.example/")}) {
    auto got = Get(url);
    EXPECT_FALSE(got) << url;
  }
  // A failed result alone could also come after a request was sent; zero hits shows that the
  // second server was never asked.
  EXPECT_EQ(other.hits, 0);
  // The user's own fetches are not checked.
  provider::CurlClient plain;
  provider::HttpRequest req;
  // The same redirect works without the guard and raises the count to 1, so the zero above is due
  // to the guard and not to a broken route.
  req.url = h + "/to-other";
  auto own = plain.Get(Context::WithTimeout(Context::Background(), std::chrono::seconds(10)), req);
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ(other.hits, 1);
}

TEST(FetchPin, AddressesOfAHost) {
  auto saved = hostLookup();
  hostLookup() = [](const std::string& host) -> std::vector<std::string> {
    if (host == "two.example") return {"203.0.113.1", "2001:db8::1"};
    if (host == "mixed.example") return {"203.0.113.1", "127.0.0.1"};
    return {};
  };
  EXPECT_EQ(*pinFetch("two.example", 443), (std::vector<std::string>{"203.0.113.1", "2001:db8::1"}));
  // The lookup above returns nothing for this text, so a literal address is taken as it stands; in
  // the next case an IPv6 literal loses its brackets.
  EXPECT_EQ(*pinFetch("203.0.113.9", 80), std::vector<std::string>{"203.0.113.9"});
  EXPECT_EQ(*pinFetch("[2001:db8::2]", 80), std::vector<std::string>{"2001:db8::2"});
  // One forbidden address is enough to refuse a host: mixed.example also has a public one. A name
  // without addresses is refused too.
  for (std::string h : {"mixed.example", "nowhere.example", "127.0.0.1", "localhost", "0.0.0.0", "[::1]", "169.254.1.1"})
    EXPECT_FALSE(pinFetch(h, 80)) << h;
  // This test has no fixture, so it puts the shared lookup back itself.
  hostLookup() = saved;
}

}  // namespace
}  // namespace zorel::tvrecv

/*
 * Tests the two ways a Locator places a node: a guess from its name, and a probe that has the core
 * select the node and then reads the trace page. Servers plays both the core and the page on local
 * ports; a test sets the page's answer, calls Probe or Through, and checks the Result, the saved
 * file and what Guess says next. The locator's clock can be swapped, so a stored probe ages
 * without waiting. Tests that want nothing on disk pass an empty path.
 */
#include "locate/locate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "base/files.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::locate {
namespace {

using namespace std::chrono_literals;

// A core controller that accepts every selection (and counts them), and a trace page whose
// answer the test sets.
struct Servers {
  // Atomic because the core's handler adds to it while the test's thread reads it.
  std::atomic<int> selects{0};
  std::string selected;
  // Guards selected, answer and status. The handlers take it for each request, so a test that
  // changes the answer after the servers have started has to hold it too.
  std::mutex mu;
  std::string answer = "fl=1\nip=203.0.113.7\nloc=JP\ncolo=NRT\n";
  int status = 200;
  // The handlers capture this and use the fields above, so both servers are declared after those
  // fields: members are built in order and destroyed in reverse.
  testing::LocalServer core{[this](httplib::Server& s) {
    s.Put(R"(/proxies/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      selects++;
      std::lock_guard lock(mu);
      selected = req.body;
      res.status = 204;
    });
  }};
  testing::LocalServer trace{[this](httplib::Server& s) {
    s.Get("/cdn-cgi/trace", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      res.status = status;
      res.set_content(answer, "text/plain");
    });
  }};
  // Declared after core because its address needs the port that core is already listening on.
  std::shared_ptr<mihomo::Client> client = mihomo::Client::TCP("127.0.0.1:" + std::to_string(core.port()), "");
};

// Guesses from names stay right across many more names than one subscription lists, each
// asked again (served from memory the second time).
TEST(Locate, GuessesFromNamesStayRightForManyNames) {
  Locator loc("");
  struct {
    const char* prefix;
    std::string country;  // empty: no place
  } kinds[] = {{"US Seattle ", "US"}, {"Tokyo ", "JP"}, {"nowhere ", ""}};
  // 9000 distinct names are more than twice the 4096 the memo holds, so it is emptied along the
  // way and the answers have to stay right across that.
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < 9000; i++) {
      // The kinds take turns: i = 4 gives 4 % 3 = 1, so the name is "Tokyo 4" and the country JP.
      const auto& k = kinds[i % 3];
      std::string name = k.prefix + std::to_string(i);
      Result r = loc.Guess(name, name);
      ASSERT_EQ(r.Place.has_value(), !k.country.empty()) << name;
      EXPECT_EQ(r.Source, k.country.empty() ? "unknown" : "name") << name;
      if (r.Place) { ASSERT_EQ(r.Place->Country, k.country) << name; }
    }
}

TEST(Locate, ParseTrace) {
  auto t = parseTrace("h=x\n ip = 1.2.3.4 \nloc=US\nloc=JP\ncolo=NRT\nbad line\n");
  EXPECT_EQ(t.ip, "");  // the key must be exactly "ip"
  // A carriage return is cut from the value, the last of two loc lines wins, and the final line
  // needs no newline.
  t = parseTrace("ip=1.2.3.4\r\nloc=US\nloc=JP\ncolo=NRT");
  EXPECT_EQ(t.ip, "1.2.3.4");
  EXPECT_EQ(t.loc, "JP");
  EXPECT_EQ(t.colo, "NRT");
}

TEST(Locate, ProbeRecordsAndGuessesTrustItForADay) {
  testing::TempDir tmp;
  Servers srv;
  SysTime t0 = std::chrono::system_clock::now();
  SysTime clock = t0;
  Locator loc(tmp / "locations.json", srv.trace.URL("/cdn-cgi/trace"));
  // Reads clock by reference, so assigning to clock below moves the locator's time.
  loc.now = [&] { return clock; };
  // Returns the network's number, its name and whether the address was found, which is true just
  // for the address in the default answer.
  loc.Network = [](const std::string& ip) { return std::make_tuple(uint32_t(64500), std::string("Example Net"), ip == "203.0.113.7"); };
  // Before: a guess from the name.
  auto g = loc.Guess("n1\u200b\u2039p1", "US Seattle");
  EXPECT_EQ(g.Source, "name");
  EXPECT_EQ(g.Place->City, "西雅图");

  auto [r, saved] = loc.Probe(Context::Background(), *srv.client, 0, "n1\u200b\u2039p1");
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(r.Source, "probe");
  EXPECT_EQ(r.Place->City, "东京");
  EXPECT_EQ(r.ASN, 64500u);
  EXPECT_EQ(srv.selects.load(), 1);
  EXPECT_NE(srv.selected.find("n1"), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat((tmp / "locations.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // 23 and 25 hours lie on either side of the day a probe is believed for. After it the name
  // decides again, and a name without a place gives "unknown".
  clock = t0 + 23h;
  g = loc.Guess("n1\u200b\u2039p1", "US Seattle");
  EXPECT_EQ(g.Source, "probe");
  EXPECT_EQ(g.Org, "Example Net");
  // Read back by a new locator from the file.
  Locator again(tmp / "locations.json");
  again.now = [&] { return clock; };
  EXPECT_EQ(again.Guess("n1\u200b\u2039p1", "x").Source, "probe");
  clock = t0 + 25h;
  EXPECT_EQ(loc.Guess("n1\u200b\u2039p1", "US Seattle").Source, "name");
  EXPECT_EQ(loc.Guess("n1\u200b\u2039p1", "nowhere").Source, "unknown");
}

TEST(Locate, ProbeFailures) {
  testing::TempDir tmp;
  Servers srv;
  Locator loc(tmp / "locations.json", srv.trace.URL("/cdn-cgi/trace"));
  {
    std::lock_guard lock(srv.mu);
    srv.answer = "fl=1\n";
  }
  auto [a, ea] = loc.Probe(Context::Background(), *srv.client, 0, "n");
  ASSERT_FALSE(ea);
  EXPECT_EQ(ea.error().message(), "trace: no ip or loc in the answer");
  EXPECT_EQ(a.Source, "unknown");
  // A failed probe leaves no file behind.
  EXPECT_FALSE(PathExists(tmp / "locations.json"));
  {
    std::lock_guard lock(srv.mu);
    srv.status = 403;
    // The body alone would parse; the 403 has to make the probe fail regardless.
    srv.answer = "ip=1.1.1.1\nloc=US";
  }
  auto [b, eb] = loc.Probe(Context::Background(), *srv.client, 0, "n");
  ASSERT_FALSE(eb);
  EXPECT_EQ(eb.error().message(), "trace: 403 Forbidden");
  {
    std::lock_guard lock(srv.mu);
    srv.status = 200;
    srv.answer = "loc=XX\n";  // a country not in the table: a probe without place, still stored
  }
  auto [c, ec] = loc.Probe(Context::Background(), *srv.client, 0, "n");
  ASSERT_TRUE(ec);
  EXPECT_EQ(c.Source, "probe");
  EXPECT_FALSE(c.Place);
  // The probe stored just before has no place, so it doesn't hide what the name says.
  EXPECT_EQ(loc.Guess("n", "Tokyo").Source, "name");
  {
    std::lock_guard lock(srv.mu);
    // 100 << 10 is 102400 bytes, past the 65536 that are read, so the ip and loc lines go unseen.
    srv.answer = std::string(100 << 10, 'x') + "\nip=9.9.9.9\nloc=US\n";  // beyond the first 64 KiB
  }
  auto [d, ed] = loc.Probe(Context::Background(), *srv.client, 0, "n");
  EXPECT_FALSE(ed);
}

TEST(Locate, OneProbeAtATimeAndACancelledWaitSelectsNothing) {
  Servers srv;
  Locator loc("", srv.trace.URL("/cdn-cgi/trace"));
  std::atomic<bool> inside{false}, release{false};
  std::thread holder([&] {
    (void)loc.Through(Context::Background(), *srv.client, 0, "a", [&](const std::string& proxy) -> Status {
      EXPECT_EQ(proxy, "http://127.0.0.1:0");
      // Tells the test that the holder has its turn; until then the second call could get in
      // first.
      inside = true;
      while (!release) std::this_thread::sleep_for(5ms);
      return Ok();
    });
  });
  ASSERT_TRUE(testing::Eventually([&] { return inside.load(); }));
  auto ctx = Context::WithTimeout(Context::Background(), 100ms);
  auto st = loc.Through(ctx, *srv.client, 0, "b", [](const std::string&) { return Ok(); });
  ASSERT_FALSE(st);
  // Still the holder's selection alone: the call that timed out gave up before it reached the
  // core.
  EXPECT_EQ(srv.selects.load(), 1);
  // Has to come before the join, since the holder loops until it is set.
  release = true;
  holder.join();
  EXPECT_TRUE(loc.Through(Context::Background(), *srv.client, 0, "b", [](const std::string&) { return Ok(); }));
}

TEST(Locate, BadFileAndNameMemo) {
  testing::TempDir tmp;
  testing::WriteFile(tmp / "locations.json", "not json");
  Locator loc(tmp / "locations.json");
  // A file that doesn't parse counts as empty, and guessing goes on from names.
  EXPECT_EQ(loc.Guess("x", "Tokyo").Source, "name");
  // The memo holds 4096 names (Tokyo and 4095 more); the 4097th distinct one empties it first.
  for (int i = 0; i < 4095; i++) loc.Guess("n", "name " + std::to_string(i));
  EXPECT_EQ(loc.namedCount(), 4096u);
  loc.Guess("n", "name 4095");
  EXPECT_EQ(loc.namedCount(), 1u);
  for (int i = 4096; i < 5000; i++) loc.Guess("n", "name " + std::to_string(i));
  EXPECT_EQ(loc.Guess("n", "Osaka").Place->City, "大阪");
  // Takes the raw trace text without any server. The save replaces the broken file with valid
  // JSON, and with no Network hook set the entry has no asn.
  ASSERT_TRUE(loc.record("x", "ip=203.0.113.1\nloc=DE\ncolo=FRA").second);
  auto j = ParseJson(testing::ReadFileOrDie(tmp / "locations.json"));
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["x"]["place"]["city"], "法兰克福");
  EXPECT_FALSE((*j)["x"].contains("asn"));
}

}  // namespace
}  // namespace zorel::locate

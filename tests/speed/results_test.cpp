#include "speed/results.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <optional>

#include "mihomo/answers.h"
#include "speed/targets.h"

namespace zorel::speed {
namespace {

using namespace std::chrono_literals;

const SysTime TInResults = SysTime{} + std::chrono::hours(24 * 365 * 50);

History H(std::initializer_list<std::pair<Duration, int64_t>> entries) {
  History h;
  for (auto [ago, d] : entries) h.push_back({TInResults - ago, d});
  return h;
}

TEST(Last, PicksTheResultOfTheNewestTwo) {
  struct Case {
    const char* name;
    History h;
    bool found;
    int64_t delay;
    Duration ago;
  };
  const Case cases[] = {
      {"old success counts", H({{100s, 120}}), true, 120, 100s},
      {"one failure after a success is ignored", H({{30s, 80}, {10s, 0}}), true, 80, 30s},
      {"a lone failure is nothing", H({{10s, 0}}), false, 0, 0s},
      {"two recent failures", H({{50s, 0}, {40s, 0}}), true, 0, 40s},
      {"two old failures", H({{90s, 0}, {80s, 0}}), false, 0, 0s},
      {"only the newest two count", H({{30s, 90}, {20s, 0}, {10s, 0}}), true, 0, 10s},
      {"empty", History{}, false, 0, 0s},
  };
  for (const auto& c : cases) {
    auto f = Last(c.h, 60s, TInResults);
    ASSERT_EQ(f.has_value(), c.found) << c.name;
    if (!f) continue;
    EXPECT_EQ(f->delay, c.delay) << c.name;
    EXPECT_EQ(f->time, TInResults - c.ago) << c.name;
  }
}

TEST(Carried, KeepsOlderEntriesAndTheNewest10) {
  History kept, now;
  for (int i = 0; i < 7; i++) kept.push_back({TInResults + std::chrono::seconds(i), 100 + i});
  for (int i = 0; i < 5; i++) now.push_back({TInResults + std::chrono::seconds(10 + i), 200 + i});
  History out = carried(kept, now);
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out.front().delay, 102);
  EXPECT_EQ(out.back().delay, 204);
  // A kept entry at the time of the first new one is dropped; merging again adds nothing.
  kept.push_back({TInResults + 10s, 999});
  out = carried(kept, now);
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [](auto& e) { return e.delay == 999; }), 0);
  EXPECT_EQ(carried(carried(kept, now), now).size(), 10u);
  EXPECT_EQ(carried({}, now).size(), 5u);
  EXPECT_EQ(carried(kept, {}).size(), 8u);
}

const Carry::Kept kAll = [](std::string_view) { return true; };

TEST(Carry, ReadsAfterTheApplyTakeWhatTheReloadLostFromTheReadBefore) {
  Proxies before;
  mihomo::Proxy a;
  a.alive = true;
  a.history = H({{50s, 70}});
  a.extra["u"] = mihomo::URLTests{true, H({{50s, 70}})};
  before["a"] = a;
  before["gone"] = a;
  before["group"] = a;
  before["untested"] = mihomo::Proxy{};
  Carry c;
  auto reloaded = [] {
    Proxies after;
    after["a"] = mihomo::Proxy{};  // the reload lost everything
    after["b"] = mihomo::Proxy{};  // not in the read before
    after["group"] = mihomo::Proxy{};
    after["untested"] = mihomo::Proxy{};
    after["a"].extra["v"] = mihomo::URLTests{false, H({{5s, 0}})};
    return after;
  };
  Proxies idle = reloaded();
  c.Fill(idle, before, kAll);
  EXPECT_TRUE(idle["a"].history.empty()) << "nothing is carried before an apply that keeps results";

  c.Start();
  Proxies after = reloaded();
  c.Fill(after, before, [](std::string_view n) { return n != "group"; });
  EXPECT_TRUE(after["a"].alive);
  ASSERT_EQ(after["a"].history.size(), 1u);
  EXPECT_EQ(after["a"].extra["u"].history.size(), 1u);
  EXPECT_TRUE(after["a"].extra["u"].alive);
  EXPECT_FALSE(after["a"].extra["v"].alive);  // the core's own answer stands
  EXPECT_EQ(after.count("gone"), 0u);
  EXPECT_TRUE(after["b"].history.empty());
  EXPECT_TRUE(after["group"].history.empty()) << "a group's results are the core's";
  EXPECT_TRUE(after["untested"].extra.empty());

  // The next read carries from this one: the core's new results join the carried ones.
  Proxies next;
  next["a"].history = H({{40s, 80}});
  next["a"].extra["u"] = mihomo::URLTests{true, H({{40s, 80}})};
  c.Fill(next, after, kAll);
  ASSERT_EQ(next["a"].history.size(), 2u);
  EXPECT_EQ(next["a"].history.front().delay, 70);
  EXPECT_EQ(next["a"].extra["u"].history.size(), 2u);
  EXPECT_EQ(next["a"].extra["v"].history.size(), 1u);

  c.Drop();
  Proxies again = reloaded();
  c.Fill(again, next, kAll);
  EXPECT_TRUE(again["a"].history.empty());
}

// What a read takes from the read before holds none of it: the read before's memory goes back
// when it is replaced, however many reads the carry goes on through.
TEST(Carry, ACarriedReadHoldsNoneOfTheReadBefore) {
  auto answer = [](bool tested) {
    std::string a = R"({"proxies":{)";
    for (int i = 0; i < 500; i++) {
      std::string n = "a node with a long name " + std::to_string(i);
      std::string h = tested ? "[{\"time\":\"2026-12-17T10:00:00Z\",\"delay\":" + std::to_string(i + 1) + "}]" : "[]";
      a += "\"" + n + "\":{\"name\":\"" + n + "\",\"type\":\"Shadowsocks\",\"history\":" + h +
           ",\"extra\":{\"http://t.test/\":{\"alive\":" + (tested ? "true" : "false") + ",\"history\":" + h + "}}},";
    }
    a.back() = '}';
    return a + "}";
  };
  auto heap = [] {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
  };
  Carry c;
  c.Start();
  auto read0 = mihomo::DecodeProxies(answer(true));
  ASSERT_TRUE(read0);
  auto before = std::make_unique<Proxies>(std::move(*read0));
  size_t held = 0;  // what the state held after the first carried read
  for (int read = 0; read < 4; read++) {
    auto decoded = mihomo::DecodeProxies(answer(false));  // the reloaded core has no results yet
    ASSERT_TRUE(decoded);
    auto now = std::make_unique<Proxies>(std::move(*decoded));
    size_t bytes = heap();
    c.Fill(*now, *before, kAll);
    // Each node takes one list for its results and its URL's (shared).
    EXPECT_LE(heap() - bytes, 500u * 64) << "read " << read;
    const auto& p = now->at("a node with a long name 7");
    EXPECT_EQ(p.history.back().delay, 8);
    EXPECT_EQ(p.extra.at("http://t.test/").history.back().delay, 8);
    EXPECT_TRUE(p.extra.at("http://t.test/").history == p.history);
    before = std::move(now);
    if (read == 0) held = heap();
    else EXPECT_LE(heap(), held + 4096) << "read " << read << ": the read before did not go back whole";
  }
}

// A node whose own history shows a success at the moment the site's test failed was refused.
TEST(Refusals, ARefusalNeedsAMatchingSuccessAndAgesOut) {
  mihomo::Proxy p;
  p.history = H({{20s, 90}});
  p.extra["site"] = mihomo::URLTests{false, H({{20s, 0}})};
  mihomo::Proxy q = p;
  q.history = H({{25s, 90}});
  Proxies all{{"p", p}, {"q", q}};
  Refusals r;
  r.Note(all);
  NodeTest t = nodeTest(&r, "p", "site", 60s, TInResults, p);
  EXPECT_TRUE(t.Tested);
  EXPECT_EQ(t.Delay, 0);
  EXPECT_TRUE(t.Refused);
  // Without the matching success it is a lone failure: no result.
  NodeTest u = nodeTest(&r, "q", "site", 60s, TInResults, q);
  EXPECT_FALSE(u.Tested);
  // Stays noted after the success leaves the node's own history.
  all["p"].history = H({{5s, 40}});
  r.Note(all);
  EXPECT_TRUE(r.Is("p", "site", TInResults - 20s, 0));
  // Older than maxAge: no result at all, even with an older success before it.
  mihomo::Proxy old = p;
  old.history = H({{200s, 90}});
  old.extra["site"] = mihomo::URLTests{false, H({{300s, 50}, {200s, 0}})};
  Proxies o{{"o", old}};
  r.Note(o);
  EXPECT_FALSE(nodeTest(&r, "o", "site", 60s, TInResults, old).Tested);
}

TEST(NodeTestView, HistoryAndTailscale) {
  mihomo::Proxy p;
  History h;
  for (int i = 0; i < 15; i++) h.push_back({TInResults - std::chrono::seconds(100 - i), i % 3 == 0 ? 0 : 10 + i});
  p.extra["u"] = mihomo::URLTests{true, h};
  NodeTest t = nodeTest(nullptr, "n", "u", 60s, TInResults, p);
  ASSERT_EQ(t.History.size(), 12u);
  EXPECT_EQ(t.History.front(), 0);  // entry 3 of 15, a failure, kept
  EXPECT_EQ(t.History[1], 14);
  p.type = "Tailscale";
  p.extra["u"] = mihomo::URLTests{false, H({{20s, 0}, {10s, 0}})};
  EXPECT_FALSE(nodeTest(nullptr, "n", "u", 60s, TInResults, p).Tested);
}

TEST(SiteViews, OneEntryPerSiteInOrder) {
  mihomo::Proxy p;
  p.extra["b"] = mihomo::URLTests{true, H({{10s, 33}})};
  auto v = siteViews(nullptr, {{"A", "a"}, {"B", "b"}}, "n", 60s, p, TInResults);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_FALSE(v[0].Tested);
  EXPECT_TRUE(v[1].Tested);
  EXPECT_EQ(v[1].Delay, 33);
  EXPECT_EQ(ToJson(v[1]).dump(), R"({"name":"B","url":"b","delay":33,"tested":true})");
}

TEST(Targets, FixedAndOfRoute) {
  routes::Route r;
  r.ID = "g1";
  r.Name = "Work";
  routes::Route follow = r;
  follow.ID = "g2";
  follow.Name = "Play";
  follow.Policy.Follow = true;
  const std::string node = "JP\u200b\u2039p1";
  Proxies px;
  px["Work"].now = node;
  px["Work"].all = {"Work·自动", node, "US\u200b\u2039p1", node};
  px["Play"].now = node;
  settings::Settings s = settings::Defaults();
  auto fixed = Fixed(px, {r, follow}, s);
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_EQ(fixed[0].Node, node);
  EXPECT_EQ(fixed[0].URL, s.TargetsOf("g1").front().URL);
  px["Work"].now = "Work·自动";  // its own sub-group: no fixed target
  EXPECT_TRUE(Fixed(px, {r}, s).empty());
  auto all = OfRoute(px, "u", r);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Node, node);
}

}  // namespace
}  // namespace zorel::speed

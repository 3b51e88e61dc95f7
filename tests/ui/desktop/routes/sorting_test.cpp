/*
 * Runs the picker and downloads helpers on nodes built in memory, so no store or window is needed.
 * The sorting half checks how a node list is ordered, how that order is held, and how nodes
 * outside a policy are counted and worded. The downloads half checks speed texts, the comparison
 * of results and the note on test rounds. Most tests walk a table of cases. The interface language
 * is shared state: a test that compares words sets it first, and the one that switches to "zh"
 * sets "en" again at its end.
 */
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/routes/downloads.h"
#include "ui/desktop/routes/sorting.h"

namespace zorel::ui {
namespace {

using picker::naturalCompare;

// Display equals Name here, so a test that must tell which of the two a sentence shows has to
// change Display itself.
app::NodeView nv(const std::string& name) {
  app::NodeView n;
  n.Name = name;
  n.Display = name;
  return n;
}

std::vector<std::string> namesOf(const std::vector<app::NodeView>& l) {
  std::vector<std::string> out;
  for (const auto& n : l) out.push_back(n.Name);
  return out;
}

// Nodes without a usable value keep their incoming order behind the measured ones: p0 (0) and none
// (-1) both count as having no ping. A failed download ranks behind the successful ones even with
// 99 Mbps on it. For the delay, Tested with 0 means failed and comes before untested.
TEST(RoutesSorting, SortsEachKeyWithFixedTieBreaks) {
  auto ping = [](const std::string& name, int64_t ms) {
    app::NodeView n = nv(name);
    n.Ping = ms;
    return n;
  };
  auto down = [](const std::string& name, std::optional<app::DownloadTest> d) {
    app::NodeView n = nv(name);
    n.Download = d;
    return n;
  };
  auto delay = [](const std::string& name, bool tested, int64_t ms) {
    app::NodeView n = nv(name);
    n.Tested = tested;
    n.Delay = ms;
    return n;
  };
  struct {
    std::string name, key;
    std::vector<app::NodeView> in;
    std::vector<std::string> want;
  } cases[] = {
      {"ping: lowest first, none last in incoming order", "ping",
       {ping("p30", 30), ping("p0", 0), ping("p12", 12), ping("none", -1)}, {"p12", "p30", "p0", "none"}},
      {"down: fastest first, failed and untested last", "down",
       {down("d50", app::DownloadTest{.Mbps = 50}), down("fail", app::DownloadTest{.Mbps = 99, .Failed = true}),
        down("d80", app::DownloadTest{.Mbps = 80}), down("none", std::nullopt)},
       {"d80", "d50", "fail", "none"}},
      {"via node: measured, then failed, then untested", "",
       {delay("d120", true, 120), delay("failed", true, 0), delay("untested", false, 0), delay("d80", true, 80)},
       {"d80", "d120", "failed", "untested"}},
      {"an unknown key sorts like the delay", "delay",
       {delay("untested", false, 0), delay("d80", true, 80)}, {"d80", "untested"}},
      {"source keeps the list", "source", {delay("b", true, 900), delay("a", true, 10)}, {"b", "a"}},
      {"name is natural and case-blind", "name", {nv("HK 10"), nv("hk 9"), nv("HK 2")}, {"HK 2", "hk 9", "HK 10"}},
  };
  // A non-const reference, because sortNodes reorders the case's own list in place.
  for (auto& c : cases) {
    picker::sortNodes(c.in, c.key);
    EXPECT_EQ(namesOf(c.in), c.want) << c.name;
  }
}

// Runs of digits compare by value: "x2y" comes before "x10y" since 2 < 10, though the character
// '2' is greater than '1'. Case and leading zeros make no difference, so "Tokyo 01" equals "tokyo
// 1".
TEST(RoutesSorting, NaturalCompare) {
  struct {
    std::string a, b;
    int want;
  } cases[] = {
      {"Node 9", "node 10", -1}, {"node 10", "NODE 9", 1}, {"Tokyo 01", "tokyo 1", 0}, {"a", "a1", -1},
      {"a-1", "a11", -1},  // hyphen (45) before a digit
      {"", "x", -1},       {"same", "SAME", 0},        {"x2y", "x10y", -1}, {"b", "a", 1},
      {"东京 2", "东京 12", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(naturalCompare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, which a sort relies on. The results are compared
    // as exactly -1, 0 or 1, not just by sign.
    EXPECT_EQ(naturalCompare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(RoutesSorting, PickHoldKeepsItsOrderUntilGroupOrKeyChange) {
  std::vector<app::NodeView> nodes;
  for (auto [n, d] : std::vector<std::pair<std::string, int64_t>>{{"a", 300}, {"b", 100}, {"c", 200}}) {
    app::NodeView v = nv(n);
    v.Tested = true;
    v.Delay = d;
    nodes.push_back(v);
  }
  picker::PickHold hold;
  int calls = 0;
  // Captures the nodes by reference, so a further call would see changed delays; the counter shows
  // when the hold really asks for the list.
  auto fn = [&] {
    calls++;
    return nodes;
  };
  // The result maps each name to its rank: delays 300, 100 and 200 give b 0, c 1, a 2.
  auto first = hold.pickOrderOf("g", "", fn);
  EXPECT_EQ(first, (std::map<std::string, size_t>{{"b", 0}, {"c", 1}, {"a", 2}}));
  nodes[0].Delay = 1;  // a result arrives: the held order stays
  EXPECT_EQ(hold.pickOrderOf("g", "", fn), first);
  EXPECT_EQ(calls, 1);
  auto byName = hold.pickOrderOf("g", "name", fn);
  EXPECT_EQ(byName, (std::map<std::string, size_t>{{"a", 0}, {"b", 1}, {"c", 2}}));
  auto other = hold.pickOrderOf("h", "name", fn);
  // One call for the first order, one for the new key and one for the new group.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(other.count("zzz"), 0u);
}

TEST(RoutesSorting, OutOfRangeSentences) {
  i18n::Set("en");
  auto at = [](const std::string& name, const std::string& country) {
    app::NodeView n = nv(name);
    n.Where.edit().Place = app::Place{.Country = country};
    return n;
  };
  routes::Policy regions{.Regions = {"JP"}, .Nodes = {"jp1"}};
  std::vector<app::NodeView> four = {at("us1", "US"), at("us2", "US"), at("de", "DE"), at("jp2", "JP"), at("jp1", "JP")};
  // Each node counts under one reason only. us1, us2 and de fail the region and are not counted
  // again as unpicked; jp2 passes the region but is not in Nodes; jp1 is in range. That makes 3 +
  // 1 = 4.
  EXPECT_EQ(picker::missTally(four, regions), "3 by region · 1 not picked");
  EXPECT_EQ(picker::outOfRangeSay(four, regions), "4 more nodes are out of range: 3 by region · 1 not picked");
  EXPECT_EQ(picker::outOfRangeSay({at("jp1", "JP")}, regions), "");
  routes::Policy except{.Nodes = {"x"}, .ExceptNodes = true};
  app::NodeView x = at("x", "JP");
  x.Display = "Tokyo X";
  // A single node is named by its Display with the bare reason; two or more are given as a number
  // with the tally.
  EXPECT_EQ(picker::foundOutSay({x}, except), "Tokyo X is out of range: excluded");
  EXPECT_EQ(picker::foundOutSay({}, except), "");
  EXPECT_EQ(picker::foundOutSay({at("us1", "US"), at("de", "DE")}, regions),
            "2 of the nodes found are out of range: 2 by region");
  i18n::Set("zh");
  EXPECT_EQ(picker::missTally(four, regions), "地区 3 · 未勾选 1");
  i18n::Set("en");
}

TEST(RoutesSorting, RegionsGoneNodesAndProtocols) {
  i18n::Set("en");
  auto at = [](const std::string& name, const std::string& country, const std::string& flag) {
    app::NodeView n = nv(name);
    n.Where.edit().Place = app::Place{.Country = country, .Flag = flag};
    return n;
  };
  // Two US nodes share one entry, which keeps the first flag seen ("us", not "x"). All stays first
  // and Unknown last, with JP before US although US came in first.
  auto regions = picker::nodeRegions({at("a", "US", "us"), nv("nowhere"), at("b", "JP", "jp"), at("c", "US", "x")});
  // An ASSERT, since the entries are indexed next.
  ASSERT_EQ(regions.size(), 4u);
  EXPECT_EQ(regions.front(), (picker::NodeRegion{"", "-", "All"}));
  EXPECT_EQ(regions[1], (picker::NodeRegion{"JP", "jp", "JP"}));
  EXPECT_EQ(regions[2], (picker::NodeRegion{"US", "us", "US"}));
  EXPECT_EQ(regions.back(), (picker::NodeRegion{"?", "", "Unknown"}));
  EXPECT_EQ(picker::nodeRegions({}).size(), 2u);
  // A place of no known country is counted under Unknown: it gets no entry of its own.
  auto unknown = picker::nodeRegions({at("u", "?", ""), at("j", "JP", "jp")});
  ASSERT_EQ(unknown.size(), 3u);
  EXPECT_EQ(unknown[1].id, "JP");
  EXPECT_EQ(std::count_if(unknown.begin(), unknown.end(), [](const picker::NodeRegion& r) { return r.id == "?"; }), 1);
  routes::Policy p{.Nodes = {"a", "gone", "b"}};
  EXPECT_EQ(picker::goneNodes({nv("a"), nv("b")}, p), (std::vector<std::string>{"gone"}));
  // With no nodes at all, none of the picks is reported as gone, though all three are absent.
  EXPECT_TRUE(picker::goneNodes({}, p).empty());
  struct {
    std::string in, want;
  } protos[] = {{"Shadowsocks", "SS"}, {"hysteria2", "HY2"}, {"VMESS", "VMess"}, {"Trojan", "Trojan"}, {"", ""}};
  for (const auto& c : protos) EXPECT_EQ(picker::protoShort(c.in), c.want) << c.in;
}

TEST(RoutesDownloads, SpeedWordsAndAlikeResults) {
  i18n::Set("en");
  using downloads::fmtMbps;
  struct {
    std::optional<app::DownloadTest> in;
    // The unit is chosen before rounding: 999.96 is below 1000, so it reads "1000 Mbps" and not
    // "1.0 Gbps". The decimal is dropped from 10 Mbps up.
    std::string want;
  } words[] = {
      {app::DownloadTest{.Mbps = 999.96}, "1000 Mbps"}, {app::DownloadTest{.Mbps = 1000}, "1.0 Gbps"},
      {app::DownloadTest{.Mbps = 9.5}, "9.5 Mbps"},      {app::DownloadTest{.Mbps = 10}, "10 Mbps"},
      {app::DownloadTest{.Mbps = 40, .Failed = true}, "Failed"}, {std::nullopt, "\u2014"},
  };
  for (const auto& c : words) EXPECT_EQ(fmtMbps(c.in), c.want);
  auto now = std::chrono::system_clock::now();
  // The node at index oldOne gets a result 61 minutes old; the default -1 matches no index.
  auto with = [&](std::vector<double> mbps, int oldOne = -1) {
    std::vector<app::NodeView> out;
    for (size_t i = 0; i < mbps.size(); i++) {
      app::NodeView n = nv("n" + std::to_string(i));
      n.Download = app::DownloadTest{.Mbps = mbps[i], .At = int(i) == oldOne ? now - std::chrono::minutes(61) : now};
      out.push_back(n);
    }
    return out;
  };
  struct {
    std::string name;
    std::vector<app::NodeView> nodes;
    // Alike needs at least three recent results with the fastest at most 1.2 times the slowest. In
    // the last case the old 55 drops out and leaves only two.
    bool want;
  } alike[] = {
      {"60 is 1.2 x 50", with({50, 55, 60}), true},
      {"61 is more", with({50, 55, 61}), false},
      {"two are never alike", with({50, 50}), false},
      {"an hour-old result does not count", with({50, 55, 60}, 1), false},
  };
  for (const auto& c : alike) EXPECT_EQ(downloads::downloadsAlike(c.nodes, now), c.want) << c.name;
}

TEST(RoutesDownloads, RoundsNote) {
  i18n::Set("en");
  struct {
    int64_t every;
    int rounds;
    // The bytes grow with the rounds: 4 x 3774873600 = 15099494400. These values do not fit in 32
    // bits.
    int64_t bytes;
  } cases[] = {{6, 4, 15099494400LL}, {12, 2, 7549747200LL}, {24, 1, 3774873600LL}};
  for (const auto& c : cases) {
    EXPECT_EQ(downloads::roundsADay(c.every), c.rounds);
    EXPECT_EQ(downloads::monthlyBytes(c.every), c.bytes);
  }
  app::Snapshot snap;
  app::RouteView r;
  r.ID = "g";
  routes::Policy p{.Mode = "auto", .DownloadEvery = 6};
  auto now = std::chrono::system_clock::now();
  std::string first = downloads::downloadSay(snap, r, p, now);
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(first.rfind("The first round runs now", 0), 0u) << first;
  EXPECT_NE(first.find(" Each round tests the 5 nodes"), std::string::npos) << first;
  EXPECT_NE(first.find("4 rounds a day"), std::string::npos) << first;
  r.Download = app::DownloadPickView{.Node = "n1", .Mbps = 80, .At = now - std::chrono::minutes(5)};
  // The pending key ends in the route's ID. While it is present, the running round is told instead
  // of the stored result.
  snap.Pending = {"bandwidth:g"};
  EXPECT_EQ(downloads::downloadSay(snap, r, p, now).rfind("This round is being tested…", 0), 0u);
  snap.Pending.clear();
  std::string picked = downloads::downloadSay(snap, r, p, now);
  // The round's age is seen at the time given (the inputs' time), not the clock's own.
  EXPECT_EQ(picked.rfind("Tested 5 min ago: n1 downloaded fastest (80 Mbps)", 0), 0u) << picked;
  r.Download->Node.clear();
  // The round is 2 h 5 min old at this time and is told in whole hours.
  EXPECT_NE(downloads::downloadSay(snap, r, p, now + std::chrono::hours(2)).find("The round 2 h ago chose no node"),
            std::string::npos);
  struct {
    int64_t delay;
    bool tested;
    // A delay of 0 is Mute when untested but Signal when tested. Otherwise Good ends below 400 and
    // Warn below 900.
    downloads::SiteTone want;
  } tones[] = {{0, false, downloads::SiteTone::Mute},   {0, true, downloads::SiteTone::Signal},
               {399, true, downloads::SiteTone::Good},  {400, true, downloads::SiteTone::Warn},
               {899, true, downloads::SiteTone::Warn},  {900, true, downloads::SiteTone::Signal}};
  for (const auto& t : tones) EXPECT_EQ(downloads::siteTone(t.delay, t.tested), t.want) << t.delay;
}

}  // namespace
}  // namespace zorel::ui

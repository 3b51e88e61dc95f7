// The providers screen's logic without widgets: the open provider's fallback, the side list's
// sections and words, node states under a test target, the hint and the order after a drag.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/providers/model.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::providers {
namespace {

ProviderView PInModel(const std::string& id, const std::string& kind, bool on = true) {
  ProviderView p;
  p.ID = id;
  p.Name = "name-" + id;
  p.Kind = kind;
  p.Enabled = on;
  return p;
}

std::vector<std::string> Ids(const std::vector<ProviderView>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.ID);
  return out;
}

class ProvidersModel : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override { i18n::Set("zh"); }
  theme::Pal pal = *theme::Palette(false);
};

TEST_F(ProvidersModel, CurrentProviderFallsBackInSideListOrder) {
  struct Case {
    const char* name;
    std::vector<ProviderView> ps;
    std::string open, want;
  };
  std::vector<Case> cases = {
      {"none", {}, "x", ""},
      {"open one listed", {PInModel("a", "subscription"), PInModel("b", "file")}, "b", "b"},
      {"open one gone: subscriptions and files first",
       {PInModel("l", "link"), PInModel("off", "subscription", false), PInModel("f", "file")}, "gone", "f"},
      {"then links and composites", {PInModel("off", "file", false), PInModel("c", "composite"), PInModel("l", "link")}, "", "c"},
      {"only disabled ones", {PInModel("x", "file", false), PInModel("y", "subscription", false)}, "", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(provCur(c.ps, c.open).ID, c.want) << c.name;
  EXPECT_TRUE(provByID({PInModel("a", "file")}, "zz").ID.empty());
}

TEST_F(ProvidersModel, SideListSections) {
  struct Case {
    const char* name;
    std::vector<ProviderView> ps;
    std::vector<std::string> keys;
  };
  std::vector<Case> cases = {
      {"only disabled", {PInModel("a", "file", false), PInModel("b", "link", false)}, {"off", "p:a", "p:b"}},
      {"one link", {PInModel("l", "link")}, {"local", "p:l"}},
      {"all three",
       {PInModel("s1", "subscription"), PInModel("c", "composite"), PInModel("f", "file", false), PInModel("s2", "subscription")},
       {"p:s1", "p:s2", "rule", "local", "p:c", "off", "p:f"}},
  };
  for (const auto& c : cases) EXPECT_EQ(listKeys(provListItems(c.ps)), c.keys) << c.name;
}

TEST_F(ProvidersModel, UsageAndExpiryWords) {
  const int64_t now = 1'700'000'000;
  auto withUsage = [&](Json usage, const std::string& warn = "") {
    ProviderView p = PInModel("s", "subscription");
    p.Usage = usage;
    p.Warn = warn;
    return p;
  };
  struct Case {
    const char* name;
    ProviderView p;
    std::string text;
    theme::Color color;
  };
  std::vector<Case> cases = {
      {"disabled", PInModel("s", "subscription", false), "Disabled", pal.faint},
      {"no usage, subscription", PInModel("s", "subscription"), "Usage unknown", pal.mute},
      {"no usage, file", PInModel("f", "file"), "", pal.mute},
      {"expired", withUsage(Json::object(), "expired"), "Expired", pal.signal},
      {"spent", withUsage(Json::object(), "spent"), "Used up", pal.signal},
      {"no total, no expiry", withUsage(Json{{"total", 0}}), "Never expires", pal.mute},
      {"36 h left", withUsage(Json{{"total", 0}, {"expire", now + 36 * 3600}}), "2 days", pal.mute},
      {"35 h left", withUsage(Json{{"total", 0}, {"expire", now + 35 * 3600}}), "1 day", pal.mute},
      {"23 h left", withUsage(Json{{"total", 0}, {"expire", now + 23 * 3600}}), "Expires today", pal.warn},
      {"past", withUsage(Json{{"total", 0}, {"expire", now - 10}}), "Expired", pal.signal},
      {"data left under quota warning",
       withUsage(Json{{"total", 3 << 20}, {"upload", 1 << 20}, {"download", 1 << 20}}, "quota"), "1.00 MB", pal.warn},
      {"overspent counts as nothing left", withUsage(Json{{"total", 100}, {"upload", 500}, {"download", 0}}), "0 B",
       pal.mute},
      // A subscription's numbers at int64's ends (its header read saturated) leave nothing, not a wrapped sum.
      {"usage at the top of the range", withUsage(Json{{"total", 100}, {"upload", INT64_MAX}, {"download", INT64_MAX}}),
       "0 B", pal.mute},
  };
  for (const auto& c : cases) {
    Word w = provLeft(pal, c.p, now);
    EXPECT_EQ(w.text, c.text) << c.name;
    EXPECT_EQ(w.color, c.color) << c.name;
  }
  EXPECT_EQ(provDays(1), "1 day");
  EXPECT_EQ(provDays(3), "3 days");
  i18n::Set("zh");
  EXPECT_EQ(provDays(1), "1 天");
}

TEST_F(ProvidersModel, NodeStatesUnderATestTarget) {
  auto node = [](int64_t delay, bool tested, std::vector<int64_t> hist) {
    NodeView n;
    n.Name = "n";
    n.Delay = delay;
    n.Tested = tested;
    n.History = std::move(hist);
    return n;
  };
  struct Case {
    const char* name;
    NodeView n;
    std::string want;
  };
  std::vector<Case> cases = {
      {"untested", node(80, false, {}), "untested"},
      {"down", node(0, true, {}), "bad"},
      {"fast", node(150, true, {0, 0, 120}), "good"},
      {"three failures", node(150, true, {0, 0, 0, 150}), "slow"},
      {"200 ms", node(200, true, {}), "slow"},
  };
  for (const auto& c : cases) EXPECT_EQ(nodeState(resultsOn(c.n, "")), c.want) << c.name;

  // A group with a result of its own; one that shares the default group's address.
  NodeView n = node(90, true, {});
  speed::NodeTest slow;
  slow.Tested = true;
  slow.Delay = 500;
  n.Routes["stream"] = slow;
  EXPECT_EQ(nodeState(resultsOn(n, "stream")), "slow");
  EXPECT_EQ(nodeState(resultsOn(n, "default")), "good");
  EXPECT_EQ(nodeState(resultsOn(n, "other")), "untested");
  speed::NodeTest dflt;
  dflt.Tested = true;
  dflt.Delay = 70;
  n.Routes["default"] = dflt;
  EXPECT_EQ(nodeState(resultsOn(n, "other")), "good");

  Count c = provCounts({node(0, true, {}), node(0, true, {}), node(10, false, {})}, "", 2);
  EXPECT_EQ(c, (Count{0, 0, 2, 1, 2}));
  ProviderView p = PInModel("a", "subscription");
  EXPECT_EQ(statusDot(pal, p, c), pal.signal);  // every tested node is down
  EXPECT_EQ(statusDot(pal, p, Count{}), pal.good);
  p.Warn = "quota";
  EXPECT_EQ(statusDot(pal, p, Count{1, 0, 0, 0, 0}), pal.warn);
  EXPECT_EQ(countWord(p, Count{}, 0), "—");
  EXPECT_EQ(countWord(p, Count{0, 0, 0, 3, 0}, 3), "Not tested");
  EXPECT_EQ(countWord(p, Count{2, 1, 1, 1, 0}, 5), "3/5");
  ProviderView off = PInModel("o", "file", false);
  off.Nodes = 1;
  EXPECT_EQ(countWord(off, Count{}, 0), "1 node");
  EXPECT_EQ(countWord(off, Count{}, 4), "4 nodes");
}

TEST_F(ProvidersModel, BusyWhileItsKeyOrEverySubscriptionIsWorkedOn) {
  ProviderView sub = PInModel("s", "subscription"), file = PInModel("f", "file"), offSub = PInModel("o", "subscription", false);
  EXPECT_TRUE(provBusy({"provider:f"}, file));
  EXPECT_FALSE(provBusy({"provider:ff"}, file));
  EXPECT_TRUE(provBusy({"providers"}, sub));
  EXPECT_FALSE(provBusy({"providers"}, file));
  EXPECT_FALSE(provBusy({"providers"}, offSub));
}

TEST_F(ProvidersModel, HintDetails) {
  EXPECT_EQ(provHintDetail("subscription", "https://sub.example.com:8443/api?token=x"), "sub.example.com:8443, Enter to add");
  EXPECT_EQ(provHintDetail("link", "vmess://a\ntrojan://b\n  VMESS://c"), "3 nodes (vmess · trojan), Enter to add");
  EXPECT_EQ(provHintDetail("file", "proxies:"), "Clash config, Enter to add");
  EXPECT_EQ(provHintDetail("other", "x"), "");
}

TEST_F(ProvidersModel, TestTargetsKeepOneGroupPerAddress) {
  auto route = [](const std::string& id, const std::string& name, const std::string& url, bool direct = false) {
    app::RouteView r;
    r.ID = id;
    r.Name = name;
    r.Main.URL = url;
    r.Direct = direct;
    return r;
  };
  std::vector<app::RouteView> routes = {
      route("ai", "AI", "https://api.example.ai/ping"),
      route("direct", "Direct", "https://d.example/", true),
      route("default", "Default", "https://www.gstatic.com/generate_204"),
      route("video", "Video", "https://www.gstatic.com/generate_204"),  // same as default
      route("", "Nameless", "https://x.example/"),
      route("stream", "Stream", "https://stream.example.tv:8443/check"),
  };
  EXPECT_EQ(provTargets(routes), (std::vector<TestTarget>{
                                     {"default", "Check connectivity", "www.gstatic.com"},
                                     {"ai", "AI availability", "api.example.ai"},
                                     {"stream", "Stream availability", "stream.example.tv:8443"},
                                 }));
  ProviderView p = PInModel("s", "subscription");
  p.Nodes = 12;
  EXPECT_EQ(testNote(p), "Tests 12 nodes");
  p.Hidden = {"a", "b"};
  EXPECT_EQ(testNote(p), "Tests 12 nodes; the 2 not in use are skipped");
}

TEST_F(ProvidersModel, RemovedNodeWords) {
  EXPECT_EQ(shownName("Tokyo 01\u200b\u2039p1", ""), "Tokyo 01");
  EXPECT_EQ(shownName("Tokyo 01\u200b\u2039p1", "東京"), "東京");
  EXPECT_EQ(shownName("plain", ""), "plain");
  EXPECT_EQ(removedWord("Tokyo 01", {}), "Removed Tokyo 01; it stays removed when the subscription updates");
  EXPECT_EQ(removedWord("Tokyo 01", {"AI", "Video"}),
            "Removed Tokyo 01; it stays removed when the subscription updates. Route groups that picked it by hand: "
            "AI, Video");
}

TEST_F(ProvidersModel, DropPositionAndRestoredOrder) {
  std::vector<ProviderView> abc = {PInModel("A", "file"), PInModel("B", "file"), PInModel("C", "file")};
  struct Case {
    std::string moved, target;
    std::vector<std::string> want;  // empty: no change
  };
  std::vector<Case> cases = {
      {"A", "C", {"B", "C", "A"}},
      {"C", "A", {"C", "A", "B"}},
      {"B", "B", {}},
      {"A", "gone", {}},
  };
  for (const auto& c : cases) {
    auto got = moveOrder(abc, c.moved, c.target);
    if (c.want.empty()) {
      EXPECT_FALSE(got) << c.moved << "→" << c.target;
    } else {
      EXPECT_EQ(Ids(got.value()), c.want) << c.moved << "→" << c.target;
    }
  }
  // Back to the order before the drop; a provider that came meanwhile stays, at the end.
  std::vector<ProviderView> now = {PInModel("B", "file"), PInModel("C", "file"), PInModel("A", "file"), PInModel("D", "file")};
  EXPECT_EQ(Ids(inOrder(now, {"A", "B", "C"})), (std::vector<std::string>{"A", "B", "C", "D"}));
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

// Counting in place gives what counting a copy gives, and a composite's current entry is the
// last of its nodes that names one.
TEST(ProvidersCounts, InPlaceCountsAndTheCurrentEntry) {
  app::Snapshot s;
  auto node = [](const std::string& name, const std::string& prov, int64_t delay, bool tested, const char* entry) {
    app::NodeView n;
    n.Name = name + "\u200b\u2039" + prov;
    n.Display = name;
    n.Provider = prov;
    n.Delay = delay;
    n.Tested = tested;
    n.Entry = entry;
    return n;
  };
  s.Nodes = {node("a", "p", 80, true, ""),  node("b", "q", 0, true, "E1"), node("c", "p", 300, true, "E2"),
             node("d", "p", 0, false, ""),  node("e", "q", 90, true, "E3"), node("f", "q", 90, true, "")};
  for (const char* id : {"p", "q", "none"}) {
    auto copy = provNodesOf(s, id);
    auto [c, n] = provCountsOf(s, id, "");
    EXPECT_EQ(c, provCounts(copy, "")) << id;
    EXPECT_EQ(n, static_cast<int64_t>(copy.size())) << id;
    EXPECT_EQ(provNodeCount(s, id), n) << id;
  }
  EXPECT_EQ(provCurrentEntry(s, "q"), "E3");
  EXPECT_EQ(provCurrentEntry(s, "p"), "E2");
  EXPECT_EQ(provCurrentEntry(s, "none"), "—");
}

}  // namespace
}  // namespace zorel::ui::providers

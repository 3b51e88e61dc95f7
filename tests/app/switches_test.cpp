/*
 * Checks how the node a route group really uses is found and what is shown from it: a notice when
 * an automatic group leaves a failed node, whether that notice still holds, and the displayed
 * names. The builders below make route groups, core groups and nodes in memory, tied together by
 * name and by one shared test URL. The ProviderView tests cover the masked source, the update
 * interval, the chain of a composite and the mark for unresolved names; those that need a store
 * open it in a temporary directory.
 */
#include "app/switches.h"

#include <gtest/gtest.h>

#include "app/snapshot.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "provider/store.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// Node files its delay history under this URL and WithSite makes it the target of the group. The
// two must agree, or the failures built here would not count for the group.
const std::string kURL = "http://127.0.0.1:9/204";

// The ID and the Name differ on purpose: core groups are looked up by "AI", while the last known
// nodes and the notices are keyed by "ai".
routes::Route AutoGroup() {
  routes::Route r;
  r.ID = "ai";
  r.Name = "AI";
  r.Policy.Mode = "auto";
  return r;
}

// Leaves the member list empty, so a test that needs members sets all itself.
mihomo::Proxy Group(const std::string& name, const std::string& now) {
  mihomo::Proxy p;
  p.name = name;
  p.type = "Selector";
  p.now = now;
  return p;
}

// Delays run from oldest to newest, one second apart from ten seconds ago, and 0 is a failed test.
// So {50, 0} is a node that worked and then failed, while {50, 60} still works. More than about
// ten values would put results in the future.
mihomo::Proxy Node(const std::string& name, std::vector<int64_t> delays) {
  mihomo::Proxy p;
  p.name = name;
  p.type = "Shadowsocks";
  SysTime t = std::chrono::system_clock::now() - 10s;
  auto& h = p.extra[kURL].history;
  for (auto d : delays) {
    h.push_back(mihomo::History{t, d});
    t += 1s;
  }
  return p;
}

settings::Settings WithSite() {
  settings::Settings s;
  s.RouteTargets["ai"] = {routes::Target{"Site", kURL}};
  return s;
}

// The group points at its automatic sub-group, which chose node `now`.
ProxyMap Core(const std::string& now, std::vector<int64_t> aDelays, std::vector<int64_t> bDelays = {50}) {
  // A's history is the caller's choice, B works unless told otherwise, and C always works.
  ProxyMap m;
  m["AI"] = Group("AI", "AI·自动");
  m["AI·自动"] = Group("AI·自动", now);
  m["A"] = Node("A", std::move(aDelays));
  m["B"] = Node("B", std::move(bDelays));
  m["C"] = Node("C", {40});
  return m;
}

// The walk starts at the core group with the route's Name and follows each now until a name has no
// further choice. REJECT is no node, so it gives an empty result.
TEST(CurrentNode, FollowsSubGroupsAndStopsAtReject) {
  routes::Route r = AutoGroup();
  EXPECT_EQ(currentNode(Core("B", {0}), r), "B");
  EXPECT_EQ(currentNode({}, r), "") << "no core group";
  ProxyMap leaf;
  leaf["AI"] = Group("AI", "");
  EXPECT_EQ(currentNode(leaf, r), "AI") << "a group without a choice is its own leaf";
  ProxyMap reject;
  reject["AI"] = Group("AI", "REJECT");
  EXPECT_EQ(currentNode(reject, r), "");
  // A loop through the group's own sub-groups ends inside them: no node.
  ProxyMap loop;
  // Each name here begins with the group's own name and the separator, which marks it as a
  // sub-group, so the walk never reaches anything that could be shown as a node.
  loop["AI"] = Group("AI", "AI·备用");
  loop["AI·备用"] = Group("AI·备用", "AI·备用·1");
  loop["AI·备用·1"] = Group("AI·备用·1", "AI·备用");
  EXPECT_EQ(currentNode(loop, r), "");
  // A loop of outside groups stops after its 16 steps.
  ProxyMap outer;
  outer["AI"] = Group("AI", "X");
  outer["X"] = Group("X", "Y");
  outer["Y"] = Group("Y", "X");
  std::string got = currentNode(outer, r);
  // Which of the two it stops on depends only on how the steps are counted, so either is accepted.
  EXPECT_TRUE(got == "X" || got == "Y") << got;
  // An outside group is followed by its choice alone, whether or not the core listed its
  // members.
  ProxyMap nested;
  nested["AI"] = Group("AI", "AI·自动");
  nested["AI·自动"] = Group("AI·自动", "Relay");
  nested["Relay"] = Group("Relay", "C");
  nested["C"] = Node("C", {40});
  EXPECT_EQ(currentNode(nested, r), "C");
  // The same walk again with the member list filled in; the result must not change.
  nested["Relay"].all = {"C"};
  EXPECT_EQ(currentNode(nested, r), "C");
}

TEST(NodeNow, FixedNodeOnlyWhileTheCoreIsDown) {
  routes::Route r = AutoGroup();
  r.Policy.Mode = "fixed";
  r.Policy.Fixed = "C";
  ProxyMap m;
  m["C"] = Node("C", {40});
  // The map has no core group "AI", so a running core has no current node to report. The fixed
  // choice stands in only in the stopped state, and only if the core's map lists that node.
  EXPECT_EQ(nodeNow(m, r, "running"), "");
  EXPECT_EQ(nodeNow(m, r, "stopped"), "C");
  EXPECT_EQ(nodeNow({}, r, "stopped"), "") << "the core does not list it";
}

TEST(SwitchNotice, OnlyAMoveAwayFromAFailedNode) {
  routes::Route r = AutoGroup();
  settings::Settings s = WithSite();
  SysTime now = std::chrono::system_clock::now();
  // An empty before stands for a group that has no node recorded yet. In the failing cases A's
  // newest result is 0; the last two differ from the first in before alone.
  struct Case {
    const char* what;
    std::string before;
    ProxyMap after;
    bool notice;
  } cases[] = {
      {"A failed, moved to B", "A", Core("B", {50, 0}), true},
      {"A still works: a better delay, not a failure", "A", Core("B", {50, 60}), false},
      {"first pass records only", "", Core("B", {0}), false},
      {"no move", "B", Core("B", {0}), false},
  };
  for (auto& c : cases) {
    std::map<std::string, std::string> last;
    // Leaves the key out for a first pass instead of storing an empty name.
    if (!c.before.empty()) last["ai"] = c.before;
    auto n = noticeIn({r}, c.after, s, last, now);
    EXPECT_EQ(n.has_value(), c.notice) << c.what;
    // The new node is recorded whether or not a notice came out, so the same move is not reported
    // again on the next pass.
    EXPECT_EQ(last["ai"], "B") << c.what;
    if (n) {
      EXPECT_EQ(n->from, "A");
      EXPECT_EQ(n->to, "B");
      EXPECT_EQ(n->route, "ai");
    }
  }
  // A fixed group whose node changes: its core group does not point at its own sub-groups.
  ProxyMap fixed = Core("B", {0});
  // A has failed and the node does change from A to B, but "AI" points straight at B instead of at
  // "AI·自动", so this is no automatic move.
  fixed["AI"] = Group("AI", "B");
  std::map<std::string, std::string> last{{"ai", "A"}};
  EXPECT_FALSE(noticeIn({r}, fixed, s, last, now));
}

TEST(SwitchNotice, StaleWhenItNoLongerHolds) {
  routes::Route r = AutoGroup();
  settings::Settings s = WithSite();
  SysTime now = std::chrono::system_clock::now();
  SwitchNote n{"ai", "A", "B", now};
  // The notice holds while the group is still automatic, still on B, and A's latest result is
  // still a failure. Each case below breaks one of these.
  EXPECT_FALSE(switchStale(n, {r}, Core("B", {0, 0}), s, now));
  EXPECT_TRUE(switchStale(n, {}, Core("B", {0, 0}), s, now)) << "group gone";
  EXPECT_TRUE(switchStale(n, {r}, Core("C", {0, 0}), s, now)) << "moved on";
  EXPECT_TRUE(switchStale(n, {r}, Core("B", {0, 70}), s, now)) << "A works again";
  // Pointing "AI" straight at A skips the automatic sub-group, as a choice by hand does.
  ProxyMap byHand = Core("A", {0, 0});
  byHand["AI"] = Group("AI", "A");
  EXPECT_TRUE(switchStale(n, {r}, byHand, s, now)) << "switched back by hand";
  routes::Route direct = r;
  direct.Direct = true;
  EXPECT_TRUE(switchStale(n, {direct}, Core("B", {0, 0}), s, now));
}

// The prefix depends on how many providers have nodes in the map, not on how many exist: both
// calls get p1 and p2, but only the second map has two entries.
TEST(NodeShown, ProviderPrefixOnlyAmongSeveral) {
  provider::Provider p1{.ID = "aaaaaa", .Name = "Alpha", .Kind = "subscription"};
  provider::Provider p2{.ID = "bbbbbb", .Name = "Beta", .Kind = "link"};
  std::string a = config::CoreNodeName("HK 1", "aaaaaa");
  std::string b = config::CoreNodeName("vmess node", "bbbbbb");
  ProviderNodes one{{"aaaaaa", {a}}};
  EXPECT_EQ(nodeShown({p1, p2}, one, a), "HK 1");
  ProviderNodes two{{"aaaaaa", {a}}, {"bbbbbb", {b}}};
  EXPECT_EQ(nodeShown({p1, p2}, two, a), "[Alpha]HK 1");
  // A link provider's only node is shown by the provider's name: no prefix repeats it.
  EXPECT_EQ(label({p1, p2}, two, b), "Beta");
  EXPECT_EQ(nodeShown({p1, p2}, two, b), "Beta");
  // A name that belongs to no provider is shown as it is, and an empty one becomes an ellipsis.
  EXPECT_EQ(nodeShown({p1, p2}, two, "DIRECT"), "DIRECT");
  EXPECT_EQ(nodeShown({p1, p2}, two, ""), "…");
}

TEST(ProviderView, MasksSourcesAndRoundsIntervals) {
  provider::Provider sub{.ID = "aaaaaa", .Name = "S", .Kind = "subscription",
                         .Source = "https://user:pw@sub.example.com/api/v1?token=SECRET"};
  // Only the scheme and host survive; the user, password, path and token are all dropped.
  EXPECT_EQ(maskSource(sub), "https://sub.example.com/…");
  sub.Source = "not a link";
  // Text that does not parse as a link is hidden completely instead of being shown raw.
  EXPECT_EQ(maskSource(sub), "");
  provider::Provider file{.ID = "bbbbbb", .Name = "F", .Kind = "file", .Source = "/home/u/nodes.yaml"};
  EXPECT_EQ(maskSource(file), "/home/u/nodes.yaml");
  provider::Provider link{.ID = "cccccc", .Name = "L", .Kind = "link", .Source = "ss://secret@host:1"};
  // The source of a link provider is itself the credential, so nothing of it is shown, unlike the
  // path of a file.
  EXPECT_EQ(maskSource(link), "");

  // Minutes below 15 are raised to 15, and hours are the minutes rounded up: 90 minutes gives 2
  // hours. Zero in both stays zero, and 12 hours alone becomes 720 minutes.
  struct Case {
    int64_t hours, minutes, wantMinutes, wantHours;
  } cases[] = {{0, 5, 15, 1}, {0, 90, 90, 2}, {0, 0, 0, 0}, {12, 0, 720, 12}};
  testing::TempDir tmp;
  auto store = provider::Store::Open(tmp / "providers");
  ASSERT_TRUE(store);
  for (auto c : cases) {
    provider::Provider p{.ID = "dddddd", .Kind = "subscription", .AutoUpdate = c.hours, .AutoUpdateMinutes = c.minutes};
    auto v = providerView(p, **store, std::chrono::system_clock::now());
    EXPECT_EQ(v.AutoUpdateMinutes, c.wantMinutes) << c.hours << "h " << c.minutes << "m";
    EXPECT_EQ(v.AutoUpdate, c.wantHours) << c.hours << "h " << c.minutes << "m";
  }
}

// A composite's view names its landing with the landing node's protocol and its entry
// provider, and its error is what keeps the chain from working now, not the record's own.
TEST(ProviderView, CompositeShowsItsChainAndTheStoresProblem) {
  // The problems are compared as English text, so the language has to be set first.
  i18n::Set("en");
  testing::TempDir tmp;
  auto opened = provider::Store::Open(tmp / "providers");
  ASSERT_TRUE(opened);
  provider::Store& store = **opened;
  provider::Provider entry{.ID = "entry1", .Name = "Entries", .Kind = "link", .Enabled = true};
  provider::Provider landing{.ID = "land01", .Name = "Landings", .Kind = "file", .Enabled = true};
  ASSERT_TRUE(store.Replace({entry, landing},
                            {{"entry1", "trojan://pw@192.0.2.1:443#HK%2001\ntrojan://pw@192.0.2.2:443#JP%2002\n"},
                             {"land01", "proxies:\n  - {name: V1, type: VMess, server: 192.0.2.11, port: 443, uuid: u, "
                                        "cipher: auto}\n"}}));
  auto c = store.AddComposite("V1", "land01", "entry1", "JP 02", "");
  ASSERT_TRUE(c) << c.error().message();
  auto now = std::chrono::system_clock::now();

  ProviderView v = providerView(*c, store, now);
  ASSERT_TRUE(v.Chain);
  // The landing's type is written "VMess" in the file but comes out in lower case.
  EXPECT_EQ(*v.Chain, Json::parse(R"({"landing":"V1","landingFrom":"land01","landingKind":"vmess",)"
                                  R"("entryFrom":"entry1","entryName":"Entries","entry":"JP 02"})"));
  EXPECT_EQ(v.Error, "");
  // A record error left from an earlier attempt is not what the chain's view shows.
  provider::Provider stale = *c;
  stale.Error = "an old download error";
  EXPECT_EQ(providerView(stale, store, now).Error, "");

  // The views below are built from the same record, so the new error can only come from the
  // store's present state.
  ASSERT_TRUE(store.SetEnabled("entry1", false).status);
  v = providerView(*c, store, now);
  EXPECT_EQ(v.Error, "Entries, which has the entry, is turned off");
  EXPECT_EQ(ToJson(v)["error"], "Entries, which has the entry, is turned off");

  // The entry provider gone: no entry name.
  ASSERT_TRUE(store.Delete("entry1"));
  v = providerView(*c, store, now);
  EXPECT_EQ((*v.Chain)["entryName"], "");
  EXPECT_EQ(v.Error, "The entry's Provider was deleted");
}

TEST(ProviderView, NamesUnresolvedAtFourFifths) {
  // Builds one provider with the given number of failed nodes, the first dns of them failing on
  // name lookup, plus one node that works.
  auto snap = [](int failed, int dns) {
    Snapshot s;
    s.Providers.push_back(ProviderView{.ID = "p"});
    for (int i = 0; i < failed; i++) {
      NodeView n;
      n.Provider = "p";
      n.Tested = true;
      n.Error = i < dns ? "dns" : "tcp";
      s.Nodes.push_back(n);
    }
    NodeView ok;
    ok.Provider = "p";
    ok.Tested = true;
    ok.Delay = 30;
    s.Nodes.push_back(ok);
    // Fills the flag on each provider from the nodes that carry its ID, so the nodes must be in
    // place first.
    markUnresolved(s);
    return s.Providers[0].NamesUnresolved;
  };
  // The share is taken among failed nodes: 8 of 10 is exactly four fifths and counts, although it
  // is only 8 of the 11 tested.
  EXPECT_TRUE(snap(10, 8));
  EXPECT_FALSE(snap(10, 7));
  // All failures are lookups here, yet a single one is too few to blame the names.
  EXPECT_FALSE(snap(1, 1));
}

}  // namespace
}  // namespace zorel::app

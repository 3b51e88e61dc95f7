#include "app/issues.h"
#include "app/takeover.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "i18n/i18n.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

class IssuesTest : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override { i18n::Set("zh"); }
};

NodeView Node(std::string name, int64_t delay, bool tested = true, std::string provider = "p1") {
  NodeView n;
  n.Name = name;
  n.Display = name;
  n.Provider = std::move(provider);
  n.Delay = delay;
  n.Tested = tested;
  if (tested) n.History = {delay};
  return n;
}

RouteView Route(std::string id, std::string broken = {}, bool locked = false) {
  RouteView r;
  r.ID = id;
  r.Name = id;
  r.Broken = std::move(broken);
  r.Locked = locked;
  r.Policy = routes::Policy{};
  return r;
}

JudgeInput On(std::string mode = "rule") {
  JudgeInput in;
  in.on = true;
  in.coreState = "running";
  in.mode = std::move(mode);
  return in;
}

std::vector<std::string> Texts(const std::vector<Issue>& v) {
  std::vector<std::string> out;
  for (const auto& i : v) out.push_back(i.Text);
  return out;
}

TEST_F(IssuesTest, EarlyStates) {
  Snapshot s;
  JudgeInput off;
  off.coreState = "error";
  EXPECT_EQ(judgeAll(off, s).first, "off");
  EXPECT_TRUE(judgeAll(off, s).second.empty());

  JudgeInput down = On();
  down.coreState = "error";
  down.coreError = "exit status 1\nmore";
  s.Takeover.System.Status = "error";
  auto [state, issues] = judgeAll(down, s);
  EXPECT_EQ(state, "error");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].Text, "The core isn't running");
  EXPECT_EQ(issues[0].Detail, "exit status 1");

  JudgeInput port = On();
  port.coreError = "listen tcp :7890: address in use";
  auto [pstate, pissues] = judgeAll(port, s);
  EXPECT_EQ(pstate, "error");
  ASSERT_EQ(pissues.size(), 1u);
  EXPECT_EQ(pissues[0].Text, "The proxy port can't be opened");
}

// With takeover off nothing is told, whatever else there would be to tell: a running core, an
// imported configuration's issue, the takeover's own issues, no nodes at all.
TEST_F(IssuesTest, TakeoverOffTellsNothing) {
  Snapshot s;  // no nodes: "No nodes" once on
  Issue imported;
  imported.Level = "warn";
  imported.Text = "imported";
  Issue lock;
  lock.Level = "error";
  lock.Text = "lock";
  for (const char* core : {"running", "error", "stopped"}) {
    JudgeInput off;
    off.coreState = core;
    off.coreError = std::string(core) == "error" ? "exit status 1" : "";
    off.more = {imported};
    off.takeover = {{lock, "error"}};
    off.dns = imported;
    auto [state, issues] = judgeAll(off, s);
    EXPECT_EQ(state, "off") << core;
    EXPECT_TRUE(issues.empty()) << core << ": " << (issues.empty() ? "" : issues[0].Text);
  }
  // Taken over, the same inputs are told, the imported configuration's issue after the node
  // issues and the renewal reminders.
  JudgeInput on = On();
  on.more = {imported};
  auto [state, issues] = judgeAll(on, s);
  EXPECT_EQ(state, "degraded");
  EXPECT_EQ(Texts(issues), (std::vector<std::string>{"No nodes yet; traffic is going direct", "imported"}));
}

TEST_F(IssuesTest, OrderAndStateWord) {
  Snapshot s;
  s.Nodes = {Node("a", 100)};
  // A lock warning alone: degraded, "TUN off" is its short text from the takeover.
  JudgeInput in = On();
  Issue lock;
  lock.Level = "warn";
  lock.Short = "TUN off";
  lock.Text = "lock";
  in.takeover = {{lock, "degraded"}};
  EXPECT_EQ(judgeAll(in, s).first, "degraded");

  // The system proxy first, then the lock.
  s.Takeover.System.Status = "hijacked";
  auto [state, issues] = judgeAll(in, s);
  EXPECT_EQ(state, "error");
  EXPECT_EQ(Texts(issues), (std::vector<std::string>{"Another program changed the system proxy", "lock"}));
  EXPECT_EQ(issues[0].Action, "retake");

  // An issue that leaves the state word alone (the system DNS under TUN) comes after the ones
  // that set it, so it cannot hide them: no nodes still makes the state "degraded".
  s.Takeover.System.Status = "on";
  s.Nodes.clear();
  Issue dns;
  dns.Level = "warn";
  dns.Text = "dns";
  in.takeover = {{dns, "ok"}, {lock, "degraded"}};
  auto [late, lateIssues] = judgeAll(in, s);
  EXPECT_EQ(late, "degraded");
  EXPECT_EQ(Texts(lateIssues), (std::vector<std::string>{"lock", "No nodes yet; traffic is going direct", "dns"}));
}

// The late rows in their order: the renewal reminders, the notes of other parts (an imported
// configuration's), the system DNS (its short word "DNS bypassed", degraded when it comes
// first), then the takeover's notes that leave the state alone.
TEST_F(IssuesTest, LateRowsComeInTheirOrder) {
  Snapshot s;
  s.Nodes = {Node("a", 100)};
  JudgeInput in = On();
  Issue imported, stale, dns;
  imported.Level = stale.Level = "warn";
  imported.Text = "imported";
  stale.Text = "stale";
  dns = *dnsIssueOf(true, true, true, true, {"192.168.1.1", "1.1.1.1"});
  in.more = {imported};
  in.dns = dns;
  in.takeover = {{stale, "ok"}};
  // A system proxy that is on with a note of its last write: told after the DNS, before the
  // takeover's own late issues.
  s.Takeover.System.Status = "on";
  s.Takeover.System.Detail = "Left out of the bypass list: *.corp";
  auto [state, issues] = judgeAll(in, s);
  EXPECT_EQ(state, "ok") << "the imported configuration's note comes first and leaves the state word";
  EXPECT_EQ(Texts(issues), (std::vector<std::string>{"imported", "System DNS goes around TUN, so rules by domain don't match",
                                                     "Left out of the bypass list: *.corp", "stale"}));
  EXPECT_EQ(issues[1].Short, "DNS bypassed");
  EXPECT_EQ(issues[1].Detail,
            "The system's DNS server 192.168.1.1 is on the LAN, so queries don't enter TUN. Set it to a public address (as "
            "1.0.0.1), or turn on systemd-resolved.");
  EXPECT_EQ(issues[2].Level, "warn");
  EXPECT_EQ(issues[2].Short, "");
  EXPECT_EQ(issues[2].Detail, "What was refused is in the log and in takeover.written of zorel status --json.");
  EXPECT_EQ(issues[2].Action, "");
  // Alone it leaves the state word; an entry that is on with nothing to say tells nothing.
  {
    JudgeInput plain = On();
    auto [alone, told] = judgeAll(plain, s);
    EXPECT_EQ(alone, "ok");
    EXPECT_EQ(Texts(told), (std::vector<std::string>{"Left out of the bypass list: *.corp"}));
    Snapshot quiet = s;
    quiet.Takeover.System.Detail.clear();
    EXPECT_TRUE(judgeAll(plain, quiet).second.empty());
  }
  s.Takeover.System = Entry{};
  in.more.clear();
  EXPECT_EQ(judgeAll(in, s).first, "degraded");
  // A core that is down tells only that.
  in.more = {imported};
  in.coreState = "error";
  in.coreError = "gone";
  EXPECT_EQ(Texts(judgeAll(in, s).second), (std::vector<std::string>{"The core isn't running"}));
}

TEST_F(IssuesTest, SystemDNSIssueOnlyWhileTunCarriesDNS) {
  struct Case {
    bool running, hijack, tunOn, outside;
    std::vector<std::string> servers;
    bool want;
  };
  const std::vector<Case> cases = {
      {true, true, true, true, {"192.168.1.1"}, true},  {false, true, true, true, {"192.168.1.1"}, false},
      {true, false, true, true, {"192.168.1.1"}, false}, {true, true, false, true, {"192.168.1.1"}, false},
      {true, true, true, false, {"192.168.1.1"}, false}, {true, true, true, true, {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dnsIssueOf(c.running, c.hijack, c.tunOn, c.outside, c.servers).has_value(), c.want)
        << c.running << c.hijack << c.tunOn << c.outside << c.servers.size();
}

// Whether the first system DNS server lies in a network TUN leaves out: the first server
// alone counts, its zone is dropped, families never mix, and what does not parse is skipped.
TEST(DNSOutside, FirstServerAgainstTheExcludedPrefixes) {
  struct Case {
    const char* name;
    std::vector<std::string> servers, prefixes;
    bool want;
  };
  const std::vector<Case> cases = {
      {"a LAN server in the LAN prefix", {"192.168.1.1"}, {"192.168.0.0/16"}, true},
      {"only the first server counts", {"1.1.1.1", "192.168.1.1"}, {"192.168.0.0/16"}, false},
      {"the zone is dropped", {"fe80::1%eth0"}, {"fe80::/10"}, true},
      {"an IPv4-mapped address is not in an IPv4 prefix", {"::ffff:192.168.1.1"}, {"192.168.0.0/16"}, false},
      {"a host name", {"dns.example"}, {"0.0.0.0/0"}, false},
      {"no server", {}, {"0.0.0.0/0"}, false},
      {"a bad prefix is skipped", {"10.0.0.2"}, {"not a prefix", "10.0.0.0/8"}, true},
      {"no prefix holds it", {"10.0.0.2"}, {"172.16.0.0/12"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dnsOutside(c.servers, c.prefixes), c.want) << c.name;
}

// The TUN entry's firewall warning: only with ufw or firewalld on, and not for the stacks that
// the firewall leaves alone.
TEST_F(IssuesTest, TunFirewallWarningFollowsTheStack) {
  struct Case {
    std::string stack;
    bool firewall, warned;
  };
  for (const Case& c : {Case{"mixed", true, true}, Case{"system", true, true}, Case{"gvisor", true, false},
                        Case{"mips", true, false}, Case{"mixed", false, false}}) {
    std::string d = tunStackDetail(c.stack, c.firewall);
    EXPECT_EQ(!d.empty(), c.warned) << c.stack << " " << c.firewall;
    if (c.warned) { EXPECT_EQ(d.rfind("ufw or firewalld is on: with the " + c.stack + " stack it may drop TCP", 0), 0u) << d; }
  }
}

TEST_F(IssuesTest, NoNodes) {
  Snapshot s;
  s.Routes = {Route("work", "", true)};
  JudgeInput direct = On("direct");
  s.Routes[0].Locked = false;
  EXPECT_TRUE(judgeAll(direct, s).second.empty());
  s.Routes[0].Locked = true;
  s.Routes[0].Name = "Work";
  auto [state, issues] = judgeAll(direct, s);
  EXPECT_EQ(state, "degraded");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].Short, "No nodes");
  EXPECT_NE(issues[0].Detail.find("Work"), std::string::npos);
  // A switch notice is not told while there are no nodes.
  JudgeInput noticed = On();
  noticed.notice = SwitchNotice{"AI", "a", "b"};
  EXPECT_EQ(Texts(judgeAll(noticed, s).second), std::vector<std::string>{"No nodes yet; traffic is going direct"});
}

TEST_F(IssuesTest, BrokenGroups) {
  Snapshot s;
  s.Nodes = {Node("a", 0)};
  s.Routes = {Route("ai", "fixed"), Route("media", "order", true), Route("dev", "scope")};
  s.Routes[0].Policy->Fixed = "a";
  auto [state, issues] = judgeAll(On(), s);
  EXPECT_EQ(state, "degraded");
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].Text, "media: every node on its list is down, and 2 more route groups");
  EXPECT_EQ(issues[0].Short, "Lock refusing");
  EXPECT_EQ(issues[0].Action, "fix:media");
  EXPECT_EQ(issues[1].Text, "ai: its fixed node a is down");
  EXPECT_EQ(issues[1].Short, "Node down");
  EXPECT_EQ(issues[2].Text, "dev: no usable node in its range ()");
  // In global mode an unlocked group other than default says nothing.
  auto global = judgeAll(On("global"), s).second;
  ASSERT_EQ(global.size(), 1u);
  EXPECT_EQ(global[0].Action, "fix:media");
}

TEST_F(IssuesTest, BrokenWhyAndRanges) {
  std::vector<NodeView> nodes = {Node("a", 0), Node("b", 120), Node("c", 0, false, "p2")};
  routes::Policy fixed;
  fixed.Mode = "fixed";
  fixed.Fixed = "a";
  EXPECT_EQ(brokenWhy(nodes, "ai", fixed), "fixed");
  fixed.Fixed = "c";  // untested counts as usable
  EXPECT_EQ(brokenWhy(nodes, "ai", fixed), "");
  // A test on the route itself wins over the node's own.
  nodes[1].Routes["ai"] = speed::NodeTest{.Delay = 0, .Tested = true};
  routes::Policy order;
  order.Mode = "order";
  order.Order = {"a", "b"};
  EXPECT_EQ(brokenWhy(nodes, "ai", order), "order");
  EXPECT_EQ(brokenWhy(nodes, "media", order), "");
  routes::Policy scope;
  scope.Providers = {"p1"};
  EXPECT_EQ(brokenWhy(nodes, "ai", scope), "scope");
  EXPECT_EQ(brokenWhy({}, "ai", scope), "");
  scope.ExceptProviders = true;
  scope.Regions = {"JP"};
  scope.Nodes = {"x", "y"};
  scope.ExceptNodes = true;
  EXPECT_EQ(scopeWord([](const std::string& id) { return "Home " + id; }, scope), "JP, not Home p1, exclude 2 nodes");
  NodeView us = Node("n", 10);
  us.Where.edit().Place = Place{.Country = "US"};
  EXPECT_EQ(scopeMiss(scope, us), "region");
}

// A group that tests the default group's address has no entry of its own and shares the
// default group's: a node whose failures are all older than the staleness window is untested
// there, as it is for "default", so the group is not broken. A fresh failure still counts.
TEST_F(IssuesTest, AGroupSharingTheDefaultAddressReadsTheDefaultTest) {
  auto node = [](std::string name, speed::NodeTest def) {
    NodeView n;
    n.Name = n.Display = std::move(name);
    n.Provider = "p1";
    n.Delay = def.Delay;
    n.Tested = def.Tested;
    n.History = def.History;
    n.Routes["default"] = def;
    return n;
  };
  speed::NodeTest stale{.Delay = 0, .Tested = false, .History = std::vector<int64_t>{0, 0}};
  speed::NodeTest fresh{.Delay = 0, .Tested = true, .History = std::vector<int64_t>{0}};
  speed::NodeTest ok{.Delay = 90, .Tested = true, .History = std::vector<int64_t>{0, 90}};
  routes::Policy fixed;
  fixed.Mode = "fixed";
  fixed.Fixed = "a";
  routes::Policy order;
  order.Mode = "order";
  order.Order = {"a"};
  routes::Policy scope;
  scope.Providers = {"p1"};
  struct Case {
    std::string name;
    speed::NodeTest def;
    std::string fixed, order, scope;
  } cases[] = {
      {"stale failures", stale, "", "", ""},
      {"ok after a failure", ok, "", "", ""},
      {"fresh failure", fresh, "fixed", "order", "scope"},
  };
  for (const auto& c : cases) {
    std::vector<NodeView> nodes = {node("a", c.def)};
    for (const char* id : {"default", "ai"}) {
      EXPECT_EQ(brokenWhy(nodes, id, fixed), c.fixed) << c.name << " on " << id;
      EXPECT_EQ(brokenWhy(nodes, id, order), c.order) << c.name << " on " << id;
      EXPECT_EQ(brokenWhy(nodes, id, scope), c.scope) << c.name << " on " << id;
    }
  }
}

// A source that builds nothing until asked, counting what it was asked.
class CountedNodes : public NodeSource {
 public:
  explicit CountedNodes(std::vector<NodeView> nodes) : nodes_(std::move(nodes)) {}
  bool empty() override { return nodes_.empty(); }
  const NodeView* find(const std::string& name) override {
    finds++;
    for (const auto& n : nodes_)
      if (n.Name == name) return &n;
    return nullptr;
  }
  bool any(const std::function<bool(const NodeView&)>& fn) override {
    walks++;
    return std::any_of(nodes_.begin(), nodes_.end(), fn);
  }
  int finds = 0, walks = 0;

 private:
  std::vector<NodeView> nodes_;
};

TEST_F(IssuesTest, BrokenWhyReadsASourceByNameWherePossible) {
  // A summary judges twenty thousand nodes through a source: a fixed node, a backup list and
  // a range of named nodes are looked up by name; only other ranges walk the list.
  std::vector<NodeView> nodes = {Node("a", 0), Node("b", 120), Node("c", 0, false, "p2")};
  auto policy = [](std::string mode, std::vector<std::string> names, bool except = false) {
    routes::Policy p;
    p.Mode = mode;
    if (mode == "fixed") p.Fixed = names.empty() ? "" : names[0];
    else if (mode == "order") p.Order = names;
    else p.Nodes = names, p.ExceptNodes = except;
    return p;
  };
  routes::Policy byProvider;
  byProvider.Providers = {"p1"};
  struct Case {
    std::string name;
    routes::Policy p;
    std::string broken;
    int walks;
  } cases[] = {
      {"fixed, down", policy("fixed", {"a"}), "fixed", 0},
      {"fixed, untested", policy("fixed", {"c"}), "", 0},
      {"fixed, not listed", policy("fixed", {"gone"}), "fixed", 0},
      {"order, one up", policy("order", {"a", "b"}), "", 0},
      {"order, all down", policy("order", {"a", "gone"}), "order", 0},
      {"named range, one up", policy("auto", {"a", "b"}), "", 0},
      {"named range, down", policy("auto", {"a"}), "scope", 0},
      {"all but named", policy("auto", {"b", "c"}, true), "scope", 1},
      {"provider range", byProvider, "", 1},
      {"no range", policy("auto", {}), "", 0},
  };
  for (auto& c : cases) {
    CountedNodes source(nodes);
    EXPECT_EQ(brokenWhy(source, "ai", c.p), c.broken) << c.name;
    EXPECT_EQ(source.walks, c.walks) << c.name;
    // The whole list gives the same answer.
    EXPECT_EQ(brokenWhy(nodes, "ai", c.p), c.broken) << c.name;
  }
  // A summary's node list is short, but its count says there are nodes.
  Snapshot s;
  s.NodeCount = 20000;
  EXPECT_TRUE(judgeAll(On(), s).second.empty());
  s.NodeCount = 0;
  EXPECT_EQ(Texts(judgeAll(On(), s).second), std::vector<std::string>{"No nodes yet; traffic is going direct"});
}

TEST_F(IssuesTest, RenewalReminders) {
  Snapshot s;
  s.Nodes = {Node("a", 100)};
  JudgeInput in = On();
  in.providers = {{"Low", "quota", "Low: data low", "advice", ""}, {"Gone", "expired", "Gone: ended", "advice", "https://renew.example"}};
  auto [state, issues] = judgeAll(in, s);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].Short, "Plan ended");
  EXPECT_EQ(issues[0].Action, "site:https://renew.example");
  EXPECT_EQ(issues[0].Label, "Renew");
  EXPECT_EQ(issues[1].Short, "Data low");
  EXPECT_EQ(issues[1].Action, "providers");
  EXPECT_EQ(renewShort("anything"), "Plan ending");
}

TEST_F(IssuesTest, ConfirmedFailures) {
  Snapshot s;
  s.Nodes = {Node("a", 0), Node("b", 0)};
  s.Nodes[1].Refused = true;
  RouteView ai = Route("ai"), media = Route("media");
  ai.Node = "a";
  ai.Main = routes::Target{.Name = "Site", .URL = "http://site.example"};
  media.Node = "b";
  media.Main = routes::Target{.Name = "Video", .URL = "http://video.example"};
  s.Routes = {ai, media};
  JudgeInput in = On();
  std::vector<std::string> asked;
  in.failureSure = [&](const std::string& node, const std::string&) {
    asked.push_back(node);
    return node == "b";
  };
  auto issues = judgeAll(in, s).second;
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].Short, "Node refused");
  EXPECT_EQ(issues[0].Text, "media: b is refused by Video");
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "b"}));
}

TEST_F(IssuesTest, RechecksConfirmOnlyARepeatedFailure) {
  Rechecks r;
  SysTime t0 = SysTime{} + 100s, t1 = t0 + 30s;
  SteadyTime now = std::chrono::steady_clock::now();
  int retests = 0;
  auto again = [&] { retests++; };
  EXPECT_TRUE(r.failureSure({}, false, "a", "u", now, again));
  EXPECT_FALSE(r.failureSure({{t0, 0}, {t1, 80}}, false, "a", "u", now, again));
  EXPECT_TRUE(r.failureSure({{t0, 0}, {t1, 0}}, false, "a", "u", now, again));
  // One fresh failure: a retest, not confirmed; the same failure 15 s later is.
  EXPECT_FALSE(r.failureSure({{t0, 80}, {t1, 0}}, false, "a", "u", now, again));
  EXPECT_EQ(retests, 1);
  EXPECT_FALSE(r.failureSure({{t0, 80}, {t1, 0}}, false, "a", "u", now + 5s, again));
  EXPECT_EQ(retests, 1);
  EXPECT_TRUE(r.failureSure({{t0, 80}, {t1, 0}}, false, "a", "u", now + 15s, again));
  // Tailscale keeps only its successes: a failure alone means no history, confirmed.
  EXPECT_TRUE(r.failureSure({{t0, 0}}, true, "t", "u", now, again));
}

}  // namespace
}  // namespace zorel::app

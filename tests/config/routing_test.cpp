/*
 * Runs route lists through templateRouting and checks the groups and the exact order of the rule
 * lines, which matters because the core takes the first line that matches. The route helper fills
 * the options, supplies a member completion and returns a Built with the written top node and the
 * routing; tests then look groups up by name. Later tests change the same input and build again to
 * compare modes, locks and guarding. stunLines, exitOf and deviceRules are also called directly,
 * where their result would be hard to see among the other lines.
 */
#include "config/routing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/fixture.h"
#include "i18n/i18n.h"

namespace zorel::config {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using testing::BaseInput;
using testing::FindRoute;
using testing::MakeRoute;

// Keeps the top node and the routing of one build together. Pointers from group go into
// routing.groups, so they end when the Built is assigned again; fetch them anew after each
// rebuild.
struct Built {
  Node top = Node::MakeMap();
  Routing routing;
  const Node* group(std::string_view name) const {
    for (const auto& g : routing.groups)
      if (g.Find("name")->str() == name) return &g;
    return nullptr;
  }
  // Keeps the order in which the groups were written, so tests can check that a group's helpers
  // come before it.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& g : routing.groups) out.push_back(g.Find("name")->str());
    return out;
  }
};

std::vector<std::string> stringsInRouting(const Node* n) {
  std::vector<std::string> out;
  if (!n) return out;
  for (const auto& s : n->seq()) out.push_back(s.str());
  return out;
}

Built route(const Input& in, std::vector<std::string> providers = {"p-a", "p-b"}) {
  core::Options o = in.Options.Clone();
  o.Fill();
  Built b;
  // Providers go to "use" and named members to "proxies". With neither, DIRECT is put in, since a
  // group without any members would be invalid for the core. The provider list is captured by
  // copy, so the callback does not depend on the parameter.
  MemberCompletion complete = [providers](Node& g, const std::vector<std::string>& members) {
    if (!providers.empty()) g["use"] = Node(providers);
    if (!members.empty()) g["proxies"] = Node(members);
    else if (providers.empty()) g["proxies"] = Node(std::vector<std::string>{"DIRECT"});
  };
  // templateRouting also writes into b.top, which is where the rule-providers test finds its
  // entries.
  auto r = templateRouting(b.top, providers, complete, in, o);
  // A failed build is reported but does not stop the test; it goes on with an empty routing.
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  if (r) b.routing = std::move(*r);
  return b;
}

routes::UserRule rule(std::string kind, std::string value, std::string route, bool resolve = false) {
  return {std::move(kind), std::move(value), std::move(route), "", resolve};
}

Input withGroup(Route g) {
  Input in = BaseInput();
  // Goes in right after the default group, so its lines come ahead of those of the fixture's other
  // routes.
  in.RouteGroups.insert(in.RouteGroups.begin() + 1, std::move(g));
  return in;
}

TEST(Routing, TemplateGroupsAndRuleOrder) {
  Built b = route(BaseInput());
  // The reject and direct routes get no group, since their lines name REJECT and DIRECT
  // themselves. The default group is written first although its MATCH line comes last.
  EXPECT_THAT(b.names(), ElementsAre("默认·自动", "默认", "AI·自动", "AI"));
  // The exception googleapis.cn has to stand before GEOSITE,cn, or the set would catch it first
  // and send it direct. The two AI domains come out in a different order than the fixture lists
  // them.
  EXPECT_THAT(b.routing.rules,
              ElementsAre("GEOSITE,category-ads-all,REJECT", "DOMAIN-SUFFIX,anthropic.com,AI",
                          "DOMAIN-SUFFIX,openai.com,AI", "DOMAIN-SUFFIX,googleapis.cn,默认", "GEOSITE,cn,DIRECT",
                          "GEOIP,CN,DIRECT,no-resolve", "MATCH,默认"));
  const Node* main = b.group("AI");
  EXPECT_EQ(main->Find("type")->str(), "select");
  EXPECT_EQ(stringsInRouting(main->Find("proxies")), std::vector<std::string>{"AI·自动"});
  EXPECT_EQ(stringsInRouting(main->Find("use")), (std::vector<std::string>{"p-a", "p-b"}));
  const Node* autoGroup = b.group("AI·自动");
  EXPECT_EQ(autoGroup->Find("type")->str(), "url-test");
  EXPECT_EQ(autoGroup->Find("interval")->integer(), 300);
  EXPECT_EQ(autoGroup->Find("tolerance")->integer(), 30);
}

TEST(Routing, MissingDefaultGroupFails) {
  // The error text is translated, so the language is fixed before it is compared.
  i18n::Set("en");
  Input in = BaseInput();
  // The fixture puts the default route first, so this removes exactly that one.
  in.RouteGroups.erase(in.RouteGroups.begin());
  Node top;
  core::Options o = in.Options;
  auto r = templateRouting(top, {}, [](Node&, const std::vector<std::string>&) {}, in, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "The template has no default route");
}

TEST(Routing, DirectAndFollowingGroups) {
  Route g = MakeRoute("g1", "Work", {"DOMAIN-SUFFIX,work.example"});
  // Going direct by policy keeps the group: it holds DIRECT as its member and the rules name
  // "Work". The fixture's own direct route sets just the Direct flag and has no group.
  g.Policy.Direct = true;
  g.Direct = true;
  Route f = MakeRoute("g2", "Games", {"DOMAIN-SUFFIX,game.example"});
  f.Policy.Follow = true;
  Input in = withGroup(g);
  in.RouteGroups.insert(in.RouteGroups.begin() + 1, f);
  Built b = route(in);
  EXPECT_EQ(stringsInRouting(b.group("Work")->Find("proxies")), std::vector<std::string>{"DIRECT"});
  EXPECT_EQ(stringsInRouting(b.group("Games")->Find("proxies")), std::vector<std::string>{"默认"});
  EXPECT_THAT(b.routing.rules, Contains("DOMAIN-SUFFIX,work.example,Work"));
  EXPECT_THAT(b.routing.rules, Contains("DOMAIN-SUFFIX,game.example,Games"));
  EXPECT_FALSE(b.group("Work·自动"));

  // The default group going direct: followers hold DIRECT and still get their own lines,
  // the default group keeps its groups and the list ends with MATCH,DIRECT.
  Route* def = FindRoute(in, "default");
  def->Policy.Direct = true;
  def->Direct = true;
  // The follower's Direct flag is set by hand to go with the default group; its member then
  // changes from the default group to DIRECT.
  FindRoute(in, "g2")->Direct = true;
  b = route(in);
  EXPECT_EQ(stringsInRouting(b.group("Games")->Find("proxies")), std::vector<std::string>{"DIRECT"});
  EXPECT_THAT(b.routing.rules, Contains("DOMAIN-SUFFIX,game.example,Games"));
  EXPECT_TRUE(b.group("默认·自动"));
  EXPECT_TRUE(b.group("默认"));
  EXPECT_EQ(b.routing.rules.back(), "MATCH,DIRECT");
}

TEST(Routing, ScopesAndBackupOrders) {
  Input in = BaseInput();
  // An entry with an empty list means that no node is allowed, so the group refuses. Without an
  // entry the group would take all providers, which is a different case.
  in.ScopedNodes["ai"] = {};
  in.ScopedNodes["default"] = {"HK 1\u200b\u2039a", "JP.2\u200b\u2039a"};
  // The three names cover a node of p-a, a node of p-b and a name without a provider mark. The
  // second differs from the scope's JP.2 in its provider alone, which the step's "use" and filter
  // must respect.
  in.BackupOrder["default"] = {"HK 1\u200b\u2039a", "JP.2\u200b\u2039b", "bare"};
  in.BackupOrder["ai"] = {};
  Built b = route(in);
  EXPECT_EQ(stringsInRouting(b.group("AI·自动")->Find("proxies")), std::vector<std::string>{"REJECT"});
  EXPECT_FALSE(b.group("AI·自动")->Has("use"));
  EXPECT_EQ(stringsInRouting(b.group("AI·备用")->Find("proxies")), std::vector<std::string>{"REJECT"});

  const Node* autoGroup = b.group("默认·自动");
  // Both scoped names go into one anchored filter with the dot escaped, so "JP.2" cannot match a
  // name like "JPx2".
  EXPECT_EQ(autoGroup->Find("filter")->str(), "^(?:HK 1\u200b\u2039a|JP\\.2\u200b\u2039a)$");
  EXPECT_FALSE(autoGroup->Has("proxies"));
  // Each backup name gets its own numbered step, so the fallback can list them in the chosen
  // order. The empty order of the AI group gives a backup group without steps.
  EXPECT_THAT(b.names(), ElementsAre("默认·自动", "默认·备用·1", "默认·备用·2", "默认·备用·3", "默认·备用", "默认",
                                     "AI·自动", "AI·备用", "AI"));
  const Node* step2 = b.group("默认·备用·2");
  EXPECT_EQ(step2->Find("type")->str(), "select");
  EXPECT_EQ(stringsInRouting(step2->Find("use")), std::vector<std::string>{"p-b"});
  EXPECT_EQ(step2->Find("filter")->str(), "^(?:JP\\.2\u200b\u2039b)$");
  // A name without a provider mark, or of a provider not written, refuses instead of naming
  // a provider the core does not have.
  EXPECT_FALSE(b.group("默认·备用·3")->Has("use"));
  EXPECT_EQ(stringsInRouting(b.group("默认·备用·3")->Find("proxies")), std::vector<std::string>{"REJECT"});
  const Node* backup = b.group("默认·备用");
  EXPECT_EQ(backup->Find("type")->str(), "fallback");
  EXPECT_EQ(backup->Find("interval")->integer(), 60);
  EXPECT_EQ(backup->Find("max-failed-times")->integer(), 2);
  EXPECT_EQ(stringsInRouting(backup->Find("proxies")),
            (std::vector<std::string>{"默认·备用·1", "默认·备用·2", "默认·备用·3"}));
  EXPECT_EQ(stringsInRouting(b.group("默认")->Find("proxies")), (std::vector<std::string>{"默认·自动", "默认·备用"}));

  // Without any provider a scope cannot be filled.
  b = route(in, {});
  EXPECT_FALSE(b.group("默认·自动")->Has("filter"));
  EXPECT_EQ(stringsInRouting(b.group("默认·自动")->Find("proxies")), std::vector<std::string>{"REJECT"});

  // A locked group's backup members test and refuse when empty.
  FindRoute(in, "ai")->Locked = true;
  in.BackupOrder["ai"] = {"X\u200b\u2039a"};
  b = route(in);
  const Node* member = b.group("AI·备用·1");
  // For the locked group the step is a url-test with REJECT beside the filter, where an ordinary
  // step is a select without it. If the filter matches no node, REJECT is what remains.
  EXPECT_EQ(member->Find("type")->str(), "url-test");
  EXPECT_EQ(stringsInRouting(member->Find("proxies")), std::vector<std::string>{"REJECT"});
  EXPECT_TRUE(member->Has("filter"));
}

TEST(Routing, LockedGroupByMode) {
  Input in = BaseInput();
  // One TCP and one UDP port rule, because the UDP holding line depends on the rule's protocol.
  in.UserRules = {rule("port", "tcp:8443", "ai"), rule("port", "udp:3478", "ai")};
  FindRoute(in, "ai")->Locked = true;

  Built b = route(in);
  // The core passes over a matching line for UDP when its outbound cannot carry UDP. The REJECT
  // line right after it catches such traffic before a later line sends it out another way. The TCP
  // port rule needs no such line.
  EXPECT_THAT(b.routing.rules,
              ElementsAre("GEOSITE,category-ads-all,REJECT", "AND,((NETWORK,TCP),(DST-PORT,8443)),AI",
                          "AND,((NETWORK,UDP),(DST-PORT,3478)),AI", "AND,((NETWORK,UDP),(DST-PORT,3478)),REJECT",
                          "DOMAIN-SUFFIX,anthropic.com,AI",
                          "AND,((NETWORK,UDP),(DOMAIN-SUFFIX,anthropic.com)),REJECT", "DOMAIN-SUFFIX,openai.com,AI",
                          "AND,((NETWORK,UDP),(DOMAIN-SUFFIX,openai.com)),REJECT",
                          "DOMAIN-SUFFIX,googleapis.cn,默认", "GEOSITE,cn,DIRECT", "GEOIP,CN,DIRECT,no-resolve",
                          "MATCH,默认"));

  // Global: the other groups' lines go to GLOBAL (cut mode).
  in.Mode = "global";
  b = route(in);
  EXPECT_THAT(b.routing.rules, Contains("DOMAIN-SUFFIX,openai.com,AI"));
  EXPECT_THAT(b.routing.rules, Contains("GEOSITE,cn,GLOBAL"));
  // In cut mode even the ad list is not refused but handed to GLOBAL; the locked group's lines
  // alone keep their target.
  EXPECT_THAT(b.routing.rules, Contains("GEOSITE,category-ads-all,GLOBAL"));
  EXPECT_EQ(b.routing.rules.back(), "MATCH,GLOBAL");

  in.Mode = "direct";
  b = route(in);
  EXPECT_THAT(b.routing.rules, Contains("DOMAIN-SUFFIX,googleapis.cn,DIRECT"));
  EXPECT_EQ(b.routing.rules.back(), "MATCH,DIRECT");

  // Guarding: the locked group is refused, nothing else leaves through a proxy.
  in.Mode = "rule";
  // Guard takes effect because "ai" is still locked from above.
  in.Guard = true;
  b = route(in);
  // The locked group's lines already end in REJECT for all traffic, so the separate UDP lines are
  // gone. The ad list goes DIRECT, as do the default group's lines.
  EXPECT_THAT(b.routing.rules,
              ElementsAre("GEOSITE,category-ads-all,DIRECT", "AND,((NETWORK,TCP),(DST-PORT,8443)),REJECT",
                          "AND,((NETWORK,UDP),(DST-PORT,3478)),REJECT", "DOMAIN-SUFFIX,anthropic.com,REJECT",
                          "DOMAIN-SUFFIX,openai.com,REJECT", "DOMAIN-SUFFIX,googleapis.cn,DIRECT",
                          "GEOSITE,cn,DIRECT", "GEOIP,CN,DIRECT,no-resolve", "MATCH,DIRECT"));
}

TEST(Routing, ResolveAndNoResolve) {
  Input in = BaseInput();
  // The last argument asks for resolving. Without it the line ends in ",no-resolve", placed after
  // the target, and names are not looked up just to test the address.
  in.UserRules = {rule("ip", "10.1.0.0/16", "ai"), rule("ip", "10.2.0.0/16", "ai", true)};
  Built b = route(in);
  EXPECT_THAT(b.routing.rules, Contains("IP-CIDR,10.1.0.0/16,AI,no-resolve"));
  EXPECT_THAT(b.routing.rules, Contains("IP-CIDR,10.2.0.0/16,AI"));
}

TEST(Routing, OverlayStunAndCoveredRules) {
  Input in = BaseInput();
  in.TunOn = true;
  in.Options.BlockSTUN = true;
  in.Overlay.domains = {"corp.example"};
  in.Overlay.Rules = {{"DOMAIN-SUFFIX,corp.example", "DIRECT"}, {"IP-CIDR,100.64.0.0/10,no-resolve", "Tailscale-net"}};
  // This suffix lies under the overlay's corp.example. It has to come before the overlay's line,
  // which would otherwise match git.corp.example first.
  in.UserRules = {rule("suffix", "git.corp.example", "ai")};
  Built b = route(in);
  const auto& r = b.routing.rules;
  // Guards the fixed indexes below: one user line, two overlay lines, five STUN lines at 3 to 7,
  // then the first template line make nine.
  ASSERT_GE(r.size(), 9u);
  EXPECT_EQ(r[0], "DOMAIN-SUFFIX,git.corp.example,AI");
  EXPECT_EQ(r[1], "DOMAIN-SUFFIX,corp.example,DIRECT");
  EXPECT_EQ(r[2], "IP-CIDR,100.64.0.0/10,Tailscale-net,no-resolve");
  EXPECT_EQ(r[3], "AND,((NETWORK,UDP),(DOMAIN-REGEX,^stun[0-9]*\\.),(NOT,((GEOSITE,private)))),REJECT");
  EXPECT_EQ(r[7], "AND,((NETWORK,UDP),(DST-PORT,19302-19309),(NOT,((OR,((GEOIP,private,no-resolve),(IP-CIDR,100.64.0.0/10,no-resolve)))))),REJECT");
  EXPECT_EQ(r[8], "GEOSITE,category-ads-all,REJECT");

  // The overlay's rules in global mode replace the rest.
  in.Mode = "global";
  b = route(in);
  EXPECT_THAT(b.routing.rules, ElementsAre("DOMAIN-SUFFIX,corp.example,DIRECT",
                                           "IP-CIDR,100.64.0.0/10,Tailscale-net,no-resolve", "MATCH,GLOBAL"));
}

TEST(Routing, StunLines) {
  Input in = BaseInput();
  in.Options.BlockSTUN = true;
  core::Options o = in.Options;
  EXPECT_TRUE(stunLines(in, o).empty()) << "TUN off";
  in.TunOn = true;
  // Five lines need the option, TUN and rule mode together; the checks before and after take away
  // TUN and rule mode in turn.
  EXPECT_EQ(stunLines(in, o).size(), 5u);
  in.Mode = "global";
  EXPECT_TRUE(stunLines(in, o).empty());
  in.Mode = "rule";
  in.GatewayOn = true;
  in.StunLAN = NetPrefix{"192.168.7.9/24"};
  EXPECT_EQ(stunLines(in, o)[0],
            "AND,((NETWORK,UDP),(DOMAIN-REGEX,^stun[0-9]*\\.),(NOT,((GEOSITE,private))),(NOT,((SRC-IP-CIDR,192.168.7.0/24)))),REJECT");
  // While the LAN is unknown, the three private IPv4 ranges are excepted instead. They are joined
  // by OR because NOT takes a single condition.
  in.StunLAN.reset();
  EXPECT_EQ(stunLines(in, o)[2],
            "AND,((NETWORK,UDP),(DST-PORT,3478),(NOT,((OR,((GEOIP,private,no-resolve),(IP-CIDR,100.64.0.0/10,no-resolve))))),"
            "(NOT,((OR,((SRC-IP-CIDR,10.0.0.0/8),(SRC-IP-CIDR,172.16.0.0/12),(SRC-IP-CIDR,192.168.0.0/16)))))),REJECT");
}

TEST(Routing, RuleSetsNeedTheirProvider) {
  Input in = BaseInput();
  routes::Service s;
  s.ID = "myset";
  s.Group = "ai";
  s.Source = "https://example.com/set.yaml";
  FindRoute(in, "ai")->Services.push_back(s);
  Built b = route(in);
  EXPECT_THAT(b.routing.rules, Not(Contains("RULE-SET,rs-myset,AI,no-resolve")));
  // The key is absent and not an empty map. A line naming a rule set that is not defined would
  // make the core refuse the configuration, so line and provider must appear together.
  EXPECT_FALSE(b.top.Has("rule-providers"));
  // The id ties this file to the service above: both are written as "rs-myset".
  in.RuleSetRefs = {{"myset", "/data/rulesets/myset.yaml", "domain"}};
  b = route(in);
  EXPECT_THAT(b.routing.rules, Contains("RULE-SET,rs-myset,AI,no-resolve"));
  const Node* rp = b.top.Find("rule-providers")->Find("rs-myset");
  ASSERT_TRUE(rp);
  EXPECT_EQ(rp->Find("behavior")->str(), "domain");
  EXPECT_EQ(rp->Find("format")->str(), "yaml");
  EXPECT_EQ(rp->Find("path")->str(), "/data/rulesets/myset.yaml");
}

TEST(Routing, ExitOf) {
  Input in = BaseInput();
  Route locked = MakeRoute("g1", "L");
  locked.Locked = true;
  Route lockedDirect = MakeRoute("g2", "LD");
  lockedDirect.Locked = true;
  lockedDirect.Direct = true;
  in.RouteGroups.push_back(locked);
  in.RouteGroups.push_back(lockedDirect);
  struct Case {
    std::string id;
    bool guarding;
    std::string target;
    bool found;
  };
  // A locked group that is also direct refuses even without guarding, since a lock must not end in
  // DIRECT. An id that is not in the list gives an empty target with found false, so check found
  // before using the target.
  const Case cases[] = {
      {"default", false, "默认", true}, {"reject", false, "REJECT", true}, {"direct", false, "DIRECT", true},
      {"g1", false, "L", true},         {"g1", true, "REJECT", true},      {"g2", false, "REJECT", true},
      {"gone", false, "", false},
  };
  for (const auto& c : cases) {
    Exit e = exitOf(in.RouteGroups, c.id, c.guarding);
    EXPECT_EQ(e.target, c.target) << c.id;
    EXPECT_EQ(e.found, c.found) << c.id;
  }
}

// Gateway devices: the reject group and a locked group come first in match order.
Input gatewayInput() {
  Input in = BaseInput();
  Route vpn = MakeRoute("vpn", "VPN", {"DOMAIN-SUFFIX,bank.example"});
  vpn.Locked = true;
  // Position 2 is behind default and reject, which gives the match order reject, vpn, ai, direct,
  // default.
  in.RouteGroups.insert(in.RouteGroups.begin() + 2, vpn);
  in.UserRules = {rule("app", "telegram", "vpn")};
  return in;
}

TEST(Routing, DeviceLines) {
  Input in = gatewayInput();
  // An empty route means direct. The IPv6 address and the id "gone" leave no line, so three of the
  // five devices show up, as /32 ranges.
  in.DeviceRoutes = {{"192.168.1.20", ""}, {"192.168.1.21", "ai"}, {"fe80::1", "ai"}, {"192.168.1.22", "vpn"},
                     {"192.168.1.23", "gone"}};
  Built b = route(in);
  // The device lines go in front of the first ordinary group's lines and behind the leading reject
  // and locked lines. So a device sent DIRECT still has the ad list refused and bank.example held
  // to the locked group. The device on the locked group gets a UDP line too; the one on AI does
  // not.
  EXPECT_THAT(b.routing.rules,
              ElementsAre("GEOSITE,category-ads-all,REJECT", "PROCESS-NAME,telegram,VPN",
                          "AND,((NETWORK,UDP),(PROCESS-NAME,telegram)),REJECT", "DOMAIN-SUFFIX,bank.example,VPN",
                          "AND,((NETWORK,UDP),(DOMAIN-SUFFIX,bank.example)),REJECT",
                          // device .20, direct
                          "SRC-IP-CIDR,192.168.1.20/32,DIRECT",
                          // device .21 to AI
                          "SRC-IP-CIDR,192.168.1.21/32,AI",
                          // device .22 to the locked group
                          "SRC-IP-CIDR,192.168.1.22/32,VPN",
                          "AND,((NETWORK,UDP),(SRC-IP-CIDR,192.168.1.22/32)),REJECT",
                          "DOMAIN-SUFFIX,anthropic.com,AI", "DOMAIN-SUFFIX,openai.com,AI",
                          "DOMAIN-SUFFIX,googleapis.cn,默认", "GEOSITE,cn,DIRECT", "GEOIP,CN,DIRECT,no-resolve",
                          "MATCH,默认"));
}

TEST(Routing, HeldLinesRepeatForDevicesAfterTheInsertionPoint) {
  // With the locked group after an ordinary one, its lines are held and repeated for every
  // device whose target differs.
  Input in = gatewayInput();
  // Plan order default, ai, vpn, reject, direct: match order ai, vpn, reject, direct, default.
  std::vector<Route> reordered;
  // Copies the routes into a new vector before it replaces the old one, so nothing points into the
  // list being overwritten.
  for (auto id : {"default", "ai", "vpn", "reject", "direct"}) reordered.push_back(*FindRoute(in, id));
  in.RouteGroups = reordered;
  in.DeviceRoutes = {{"10.0.0.5", ""}};
  Built b = route(in);
  // An ordinary group comes first, so the device's lines start the list. Its closing DIRECT line
  // would hide the locked and reject lines further down, so those are repeated in front of it with
  // the device's address as an extra condition. The app rule has no such copy, since process names
  // are known for programs on this computer and not for other devices.
  EXPECT_THAT(b.routing.rules,
              ElementsAre("AND,((SRC-IP-CIDR,10.0.0.5/32),(DOMAIN-SUFFIX,bank.example)),VPN",
                          "AND,((SRC-IP-CIDR,10.0.0.5/32),(NETWORK,UDP),(DOMAIN-SUFFIX,bank.example)),REJECT",
                          "AND,((SRC-IP-CIDR,10.0.0.5/32),(GEOSITE,category-ads-all)),REJECT",
                          "SRC-IP-CIDR,10.0.0.5/32,DIRECT", "DOMAIN-SUFFIX,anthropic.com,AI",
                          "DOMAIN-SUFFIX,openai.com,AI", "PROCESS-NAME,telegram,VPN",
                          "AND,((NETWORK,UDP),(PROCESS-NAME,telegram)),REJECT", "DOMAIN-SUFFIX,bank.example,VPN",
                          "AND,((NETWORK,UDP),(DOMAIN-SUFFIX,bank.example)),REJECT", "GEOSITE,category-ads-all,REJECT",
                          "DOMAIN-SUFFIX,googleapis.cn,默认", "GEOSITE,cn,DIRECT", "GEOIP,CN,DIRECT,no-resolve",
                          "MATCH,默认"));
}

TEST(Routing, DevicesWhileGuardingOrOutsideRuleMode) {
  Input in = gatewayInput();
  in.Guard = true;
  in.DeviceRoutes = {{"192.168.1.22", "vpn"}};
  // The lock guards, so the cut mode is on and no device line is written at all.
  Built b = route(in);
  EXPECT_THAT(b.routing.rules, Not(Contains("SRC-IP-CIDR,192.168.1.22/32,REJECT")));
  // deviceRules itself refuses such a device outright.
  DeviceRules d = deviceRules({}, true, in);
  EXPECT_THAT(d.refusals, ElementsAre("SRC-IP-CIDR,192.168.1.22/32,REJECT"));
  EXPECT_TRUE(d.lines.empty());

  // Without any lock, global mode writes no device lines.
  in = BaseInput();
  in.Mode = "global";
  in.DeviceRoutes = {{"192.168.1.20", ""}};
  b = route(in);
  for (const auto& r : b.routing.rules) EXPECT_EQ(r.find("SRC-IP-CIDR"), std::string::npos) << r;
}

}  // namespace
}  // namespace zorel::config

/*
 * Checks the stored plan: its groups, services and policies, the predicates on them, and their
 * JSON form. Much rests on the difference between groups(), which works out the complete group
 * list without changing the plan, and ensure(), which writes that list and Seen into it. Seen
 * tells a template group the user deleted from one the plan has not met yet. The JSON tests then
 * pin the exact text written and how forgiving the reader is.
 */
#include "routes/model.h"

#include <gtest/gtest.h>

namespace zorel::routes {
namespace {

// Reduces groups to their IDs, so a comparison checks order and presence only, and a failure
// prints a readable list.
std::vector<std::string> ids(const std::vector<GroupConf>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.ID);
  return out;
}

// Builds groups with everything but the ID left at its default.
std::vector<GroupConf> groupsOf(std::initializer_list<const char*> list) {
  std::vector<GroupConf> out;
  for (auto id : list) out.push_back(GroupConf{.ID = id});
  return out;
}

using V = std::vector<std::string>;

TEST(PlanTest, EmptyPlanGroupsAndEnsure) {
  Plan p;
  EXPECT_EQ(ids(p.groups()), (V{"default", "reject", "ai", "media", "dev", "direct"}));
  // Groups that were filled in carry nothing but an ID, with no name or policy.
  for (const auto& g : p.groups()) EXPECT_EQ(g, GroupConf{.ID = g.ID});
  // Still zero after the groups() calls above: reading the list must not store it.
  EXPECT_TRUE(p.Zero());
  p.ensure();
  EXPECT_EQ(ids(p.Groups), (V{"default", "reject", "ai", "media", "dev", "direct"}));
  EXPECT_EQ(p.Seen, (V{"default", "reject", "ai", "media", "dev", "direct"}));
  // a fresh plan puts new groups before "direct"
  EXPECT_EQ(newAt(p.Groups), 5u);
}

TEST(PlanTest, TemplateGroupsMetOrNot) {
  // no seen list: the earlier defaults count as met, so a missing "ai" stays deleted
  Plan old{.Groups = groupsOf({"g1", "default", "media", "dev", "direct", "reject"})};
  EXPECT_EQ(ids(old.groups()), (V{"g1", "default", "media", "dev", "direct", "reject"}));

  // seen present but lacking "ai": it is inserted before the trailing fixed groups
  Plan fresh{.Groups = groupsOf({"default", "g1", "media", "direct", "reject"}),
             .Seen = {"default", "reject", "media", "dev", "direct"}};
  Plan before = fresh.Clone();
  // Seen holds "dev" but not "ai", so the missing dev stays deleted and only ai is added.
  EXPECT_EQ(ids(fresh.groups()), (V{"default", "g1", "media", "ai", "direct", "reject"}));
  EXPECT_EQ(fresh, before) << "groups() must not change the plan";

  // fixed groups missing are appended in fixed order
  Plan nodefault{.Groups = groupsOf({"g1", "direct", "reject"}), .Seen = {"default", "reject", "ai", "media", "dev", "direct"}};
  // "default" is in Seen and still comes back, because a fixed group can't count as deleted.
  EXPECT_EQ(ids(nodefault.groups()), (V{"g1", "direct", "reject", "default"}));
  EXPECT_EQ(newAt(nodefault.groups()), 1u);
}

// New groups go in at the index of "direct", or at the end when it is absent. In g1, default, g2,
// direct, reject that is 3. Other fixed groups don't count, so reject before direct gives 1.
TEST(PlanTest, NewAt) {
  struct Case {
    std::vector<GroupConf> groups;
    size_t want;
  } cases[] = {
      {{}, 0},
      {groupsOf({"direct", "reject"}), 0},
      {groupsOf({"reject", "direct"}), 1},
      {groupsOf({"default"}), 1},
      {groupsOf({"g1", "default", "g2", "direct", "reject"}), 3},
      {groupsOf({"g1", "g2"}), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(newAt(c.groups), c.want) << ::testing::PrintToString(ids(c.groups));
}

TEST(PlanTest, GroupServiceTidyPolicy) {
  Plan p;
  // The plan starts empty, yet the group can be edited through the pointer, and Policy() below
  // sees the change.
  GroupConf* ai = p.group("ai");
  ASSERT_NE(ai, nullptr);
  ai->Policy.Mode = "fixed";
  EXPECT_EQ(p.group("nope"), nullptr);
  EXPECT_EQ(p.Policy("ai").Mode, "fixed");
  // A group with no stored mode reads as "auto", and so does an unknown ID.
  EXPECT_EQ(p.Policy("media").Mode, "auto");
  EXPECT_EQ(p.Policy("unknown"), (routes::Policy{.Mode = "auto"}));

  // service() returns the entry with that ID, appending one first when there is none. Three
  // entries exist before tidy().
  p.service("openai").Name = "only a name";
  p.service("claude").Group = "dev";
  p.service("s1").Custom = true;
  EXPECT_EQ(p.service("claude").Group, "dev");  // found, not appended again
  ASSERT_EQ(p.Services.size(), 3u);
  // Drops entries that hold nothing of use. A name alone on a service that isn't custom is not
  // enough, while a changed group or the Custom flag keeps the entry.
  p.tidy();
  ASSERT_EQ(p.Services.size(), 2u);
  EXPECT_EQ(p.Services[0].ID, "claude");
  EXPECT_EQ(p.Services[1].ID, "s1");
  EXPECT_EQ(p.findService("claude").Group, "dev");
  EXPECT_EQ(p.findService("none"), ServiceConf{});
}

// Edits lists nested inside a group and a service of the copy, which would show up in the original
// if the two shared storage.
TEST(PlanTest, CloneIsDeep) {
  Plan p{.Groups = {GroupConf{.ID = "g1", .Policy = {.Order = {"a", "b"}}}},
         .Services = {ServiceConf{.ID = "cn", .OffRules = {"GEOSITE,cn"}}}};
  Plan c = p.Clone();
  c.Groups[0].Policy.Order.push_back("c");
  c.Services[0].OffRules.clear();
  EXPECT_EQ(p.Groups[0].Policy.Order, (V{"a", "b"}));
  EXPECT_EQ(p.Services[0].OffRules, (V{"GEOSITE,cn"}));
}

TEST(PolicyTest, Predicates) {
  routes::Policy allow{.Nodes = {"HK 1"}};
  routes::Policy except{.Nodes = {"HK 1"}, .ExceptNodes = true};
  // An exception list with no entries excludes nothing, so every node passes.
  routes::Policy none{.ExceptNodes = true};
  EXPECT_TRUE(allow.PicksAllow("HK 1"));
  EXPECT_FALSE(allow.PicksAllow("JP 1"));
  EXPECT_FALSE(except.PicksAllow("HK 1"));
  EXPECT_TRUE(except.PicksAllow("JP 1"));
  EXPECT_TRUE(none.PicksAllow("HK 1"));

  routes::Policy prov{.Providers = {"p1"}, .ExceptProviders = true};
  EXPECT_FALSE(prov.FromProvider("p1"));
  EXPECT_TRUE(prov.FromProvider("p2"));
  // With no providers listed, the policy places no limit on them.
  EXPECT_TRUE(routes::Policy{}.FromProvider("p1"));

  // Needs all three at once: mode "auto", a DownloadEvery above zero, and Follow off. The next
  // three lines break one condition each.
  EXPECT_TRUE((routes::Policy{.Mode = "auto", .DownloadEvery = 6}).ByDownload());
  EXPECT_FALSE((routes::Policy{.Mode = "auto", .DownloadEvery = 6, .Follow = true}).ByDownload());
  EXPECT_FALSE((routes::Policy{.Mode = "order", .DownloadEvery = 6}).ByDownload());
  EXPECT_FALSE((routes::Policy{.Mode = "auto"}).ByDownload());
  // Regions narrow the choice of nodes, while Order only ranks them and so does not count as a
  // scope.
  EXPECT_TRUE((routes::Policy{.Regions = {"HK"}}).Scoped());
  EXPECT_FALSE((routes::Policy{.Order = {"x"}}).Scoped());
}

// "default" chooses an exit but can't be moved. "direct" and "reject" are the reverse. Template
// groups such as "ai" behave exactly like the user's own "g1", and only these two kinds can follow
// or be locked.
TEST(GroupIdTest, Predicates) {
  struct Case {
    const char* id;
    bool fixed, movable, choosesExit, canFollow, lockable;
  } cases[] = {
      {"default", true, false, true, false, false},
      {"direct", true, true, false, false, false},
      {"reject", true, true, false, false, false},
      {"ai", false, true, true, true, true},
      {"g1", false, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Fixed(c.id), c.fixed);
    EXPECT_EQ(Movable(c.id), c.movable);
    EXPECT_EQ(ChoosesExit(c.id), c.choosesExit);
    EXPECT_EQ(CanFollow(c.id), c.canFollow);
    EXPECT_EQ(Lockable(c.id), c.lockable);
  }
}

// Compares the literal text, so key names and their order are fixed as well. Fields at their
// defaults are left out, except that a group always writes its policy, if only as {}.
TEST(ModelJsonTest, PlanRoundTripAndKeys) {
  Plan p{.Groups = {GroupConf{.ID = "default"},
                    GroupConf{.ID = "g1", .Name = "Work", .Policy = {.Mode = "order", .Regions = {"HK"}, .DownloadEvery = 6, .Order = {"a"}, .Follow = true}, .Locked = true}},
         .Services = {ServiceConf{.ID = "s1", .Custom = true, .Name = "Mine", .Group = "g1", .Source = "https://x.test/r.yaml"},
                      ServiceConf{.ID = "cn", .Off = true, .OffRules = {"GEOSITE,cn"}, .ResolveRules = {"GEOIP,CN,no-resolve"}}},
         .Seen = {"default"}};
  Json j = EncodePlan(p);
  EXPECT_EQ(DumpJson(j, -1),
            R"({"groups":[{"id":"default","policy":{}},{"id":"g1","name":"Work","policy":{"mode":"order","regions":["HK"],)"
            R"("downloadEvery":6,"order":["a"],"follow":true},"locked":true}],"services":[{"id":"s1","custom":true,"name":"Mine",)"
            R"("group":"g1","source":"https://x.test/r.yaml"},{"id":"cn","off":true,"offRules":["GEOSITE,cn"],)"
            R"("resolveRules":["GEOIP,CN,no-resolve"]}],"seen":["default"]})");
  EXPECT_EQ(DecodePlan(j), p);
  EXPECT_EQ(DumpJson(EncodePlan(Plan{}), -1), "{}");
}

// Keys are matched in any letter case and unknown ones are ignored. List items of the wrong type
// are skipped one by one: 7 and null vanish from the groups, 3 and null from seen, and the good
// entries stay.
TEST(ModelJsonTest, LenientDecode) {
  auto j = ParseJson(R"({"Groups":[{"ID":"g1","Policy":null,"LOCKED":true},7,null],"services":null,
                         "seen":["a",3,null],"extra":1})");
  ASSERT_TRUE(j.has_value());
  Plan p = DecodePlan(*j);
  ASSERT_EQ(p.Groups.size(), 1u);
  EXPECT_EQ(p.Groups[0].ID, "g1");
  EXPECT_TRUE(p.Groups[0].Locked);
  EXPECT_TRUE(p.Services.empty());
  EXPECT_EQ(p.Seen, (V{"a"}));
  // A root that is not an object gives an empty plan, not an error.
  EXPECT_EQ(DecodePlan(Json()), Plan{});
  EXPECT_EQ(DecodePlan(Json("text")), Plan{});
}

TEST(ModelJsonTest, RulesAndTargets) {
  std::vector<UserRule> rules = {{.Kind = "ip", .Value = "10.0.0.0/8", .Route = "g1", .Resolve = true},
                                 {.Kind = "suffix", .Value = "a.com", .Route = "ai", .Service = "openai"}};
  Json j = EncodeUserRules(rules);
  EXPECT_EQ(DumpJson(j, -1),
            R"([{"kind":"ip","value":"10.0.0.0/8","route":"g1","resolve":true},)"
            R"({"kind":"suffix","value":"a.com","route":"ai","service":"openai"}])");
  EXPECT_EQ(DecodeUserRules(j), rules);
  EXPECT_TRUE(DecodeUserRules(Json()).empty());

  RouteTargets m = {{"media", {{"YouTube", "https://y.test/"}}}, {"ai", {{"A", "https://a.test/"}}}};
  Json t = EncodeRouteTargets(m);
  // The map was filled with media first, but the keys are written in sorted order, so ai leads.
  EXPECT_EQ(DumpJson(t, -1), R"({"ai":[{"name":"A","url":"https://a.test/"}],"media":[{"name":"YouTube","url":"https://y.test/"}]})");
  EXPECT_EQ(DecodeRouteTargets(t), m);
  EXPECT_EQ(DecodeTarget(*ParseJson(R"({"NAME":"x","Url":"https://x.test"})")), (Target{"x", "https://x.test"}));
}

}  // namespace
}  // namespace zorel::routes

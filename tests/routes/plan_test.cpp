/*
 * Checks the edits a user makes to a plan: adding, moving, locking, deleting and restoring groups,
 * and changing services, rule sets and node strategies. Many edits take the rules along with the
 * plan, because a rule names its group and service by ID and has to follow when these change.
 * Results are read either from the plan itself or from the routes Build makes of it, which is
 * where shown titles appear. Refused edits must report failure and leave everything as it was.
 */
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "routes/routes.h"

namespace zorel::routes {
namespace {

using Ids = std::vector<std::string>;

// Each test starts with an empty plan and no rules. The language is set to English for the
// messages and numbered titles compared below.
class PlanEdits : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  // Rebuilds the routes from the current plan and rules, then looks up one by ID. The pointer
  // leads into routes_, which the next call replaces, so use it before calling again. An unknown
  // ID gives null.
  const Route* built(const std::string& id) {
    routes_ = Build(plan, rules);
    for (const auto& r : routes_)
      if (r.ID == id) return &r;
    return nullptr;
  }
  Plan plan;
  std::vector<UserRule> rules;
  std::vector<Route> routes_;
};

// IDs and titles are numbered separately. Three groups called "Work" become g1, g2 and g3, with
// the titles "Work", "Work 2" and "Work 3".
TEST_F(PlanEdits, AddRenameAndIdsReused) {
  std::string id = plan.AddGroup(rules, "Work");
  EXPECT_EQ(id, "g1");
  EXPECT_EQ(plan.GroupOrder(), (Ids{"default", "reject", "ai", "media", "dev", "g1", "direct"}));
  // Seen records only template groups, so the new g1 is absent from it.
  EXPECT_EQ(plan.Seen, (Ids{"default", "reject", "ai", "media", "dev", "direct"}));
  EXPECT_EQ(plan.AddGroup(rules, "Work"), "g2");
  EXPECT_EQ(Title(*built("g2")), "Work 2");
  EXPECT_EQ(plan.AddGroup(rules, "Work"), "g3");
  EXPECT_EQ(Title(*built("g3")), "Work 3");
  ASSERT_TRUE(plan.DeleteGroup(rules, "g1", "default"));
  // The lowest free number is taken again: g1 was just deleted, while g2 and g3 still exist.
  EXPECT_EQ(plan.AddGroup(rules, "Again"), "g1");

  // Spaces around a new name are trimmed.
  plan.RenameGroup("g2", "  Office  ");
  EXPECT_EQ(Title(*built("g2")), "Office");
  // A fixed group keeps its template title, so this rename has no effect.
  plan.RenameGroup("direct", "Mine");
  EXPECT_EQ(Title(*built("direct")), Title(Template().back()));
  // A title is found in any letter case, outside ASCII as well.
  plan.RenameGroup("g3", "Büro Zürich");
  EXPECT_TRUE(TitleIs(*built("g3"), "BÜRO ZÜRICH"));
  EXPECT_FALSE(TitleIs(*built("g3"), "Buro Zurich"));

  auto routes = Build(plan, rules);
  // The second argument is the ID of the group being named, empty for a new one. Its own title is
  // not held against it, which is why g2 may stay "Office".
  EXPECT_EQ(GroupNameError(routes, "", "   "), "The name can't be empty");
  EXPECT_EQ(GroupNameError(routes, "", "Office"), "There's already a route group by that name");
  EXPECT_EQ(GroupNameError(routes, "g2", "Office"), "");
}

// A service name is refused when blank or when it is the shown title of another service, a
// built-in one's in the current language included; the own-rules services don't count.
TEST_F(PlanEdits, ServiceNamesRefusedAndAllowed) {
  std::string mine = plan.AddService(rules, "ai", "Notes");
  std::string other = plan.AddService(rules, "media", "Films");
  ASSERT_FALSE(mine.empty());
  ASSERT_FALSE(other.empty());
  // Built-in titles and both messages change with the language, so the routes and the expected
  // texts are made anew for each one.
  for (const char* lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    i18n::Set(lang);
    auto routes = Build(plan, rules);
    std::string builtinTitle, ownTitle;
    for (const auto& r : routes)
      for (const auto& sv : r.Services) {
        if (sv.Builtin && builtinTitle.empty()) builtinTitle = ServiceTitle(sv);
        if (sv.Mine && ownTitle.empty()) ownTitle = ServiceTitle(sv);
      }
    ASSERT_FALSE(builtinTitle.empty());
    // With no rules of the user's own, the routes may hold no such service to take a title from.
    // The literal title is used then, so the case is still tested.
    if (ownTitle.empty()) ownTitle = std::string(i18n::T("我添加的", "Added by me"));
    std::string empty(i18n::T("名字不能为空", "The name can't be empty"));
    std::string taken(i18n::T("已经有同名的服务", "There's already a service by that name"));
    // Names are trimmed before they are compared, so a built-in title with spaces around it is
    // still taken. "Notes" passes because it is the current name of the service being renamed.
    struct {
      std::string name, want;
    } cases[] = {
        {"   ", empty},
        {"", empty},
        {builtinTitle, taken},
        {"  " + builtinTitle + " ", taken},
        {"Films", taken},
        {ownTitle, ""},
        {"Notes", ""},
        {" Notes ", ""},
        {"Something new", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ServiceNameError(routes, mine, c.name), c.want) << "[" << c.name << "]";
  }
  i18n::Set("en");
}

TEST_F(PlanEdits, MovingAndPlacing) {
  plan.ensure();
  EXPECT_TRUE(plan.MoveGroup("reject", "dev"));  // down: right after the target
  EXPECT_EQ(plan.GroupOrder(), (Ids{"default", "ai", "media", "dev", "reject", "direct"}));
  EXPECT_TRUE(plan.MoveGroup("direct", "ai"));  // up: right before it
  EXPECT_EQ(plan.GroupOrder(), (Ids{"default", "direct", "ai", "media", "dev", "reject"}));
  // "default" can neither be moved nor serve as a target.
  EXPECT_FALSE(plan.MoveGroup("default", "ai"));
  EXPECT_FALSE(plan.MoveGroup("ai", "default"));
  EXPECT_FALSE(plan.MoveGroup("ai", "nope"));

  // Positions for PlaceAt and PlaceGroup count in this list, which leaves out "default": direct is
  // 0, ai is 1, dev is 3.
  EXPECT_EQ(plan.MovableOrder(), (Ids{"direct", "ai", "media", "dev", "reject"}));
  EXPECT_EQ(plan.PlaceAt("ai", "ai", false), 1);
  EXPECT_EQ(plan.PlaceAt("ai", "nope", false), -1);
  // The index is the one after the move. With ai taken out, the list is direct, media, dev,
  // reject, and the place after dev is 3.
  EXPECT_EQ(plan.PlaceAt("ai", "dev", true), 3);
  EXPECT_EQ(plan.PlaceAt("dev", "direct", false), 0);
  // A negative index, such as the -1 PlaceAt gives for an unknown target, is refused, and so is
  // the group's present place. An index past the end means the last place.
  EXPECT_FALSE(plan.PlaceGroup("ai", -1));
  EXPECT_FALSE(plan.PlaceGroup("ai", 1));  // already there
  EXPECT_TRUE(plan.PlaceGroup("ai", 99));
  EXPECT_EQ(plan.MovableOrder().back(), "ai");
}

TEST_F(PlanEdits, Locking) {
  // "direct" has no exit to choose, so there is nothing to lock.
  EXPECT_FALSE(plan.SetLocked("direct", true));
  plan.ChangePolicy("ai", [](Policy& p) { p.Direct = true, p.Follow = true; });
  // Locking clears Direct and Follow. Unlocking below does not bring Direct back.
  EXPECT_TRUE(plan.SetLocked("ai", true));
  EXPECT_FALSE(plan.group("ai")->Policy.Direct);
  EXPECT_FALSE(plan.group("ai")->Policy.Follow);
  EXPECT_TRUE(plan.Locked("ai"));
  EXPECT_TRUE(plan.SetLocked("ai", false));
  EXPECT_FALSE(plan.group("ai")->Policy.Direct);
  // Sets the flag behind SetLocked's back. Locked() and AnyLocked() must ignore it on a group that
  // can't be locked.
  plan.group("reject")->Locked = true;
  EXPECT_FALSE(plan.Locked("reject"));
  EXPECT_FALSE(plan.AnyLocked());
}

// Deleting a group moves its contents to the target: rules with and without a service, built-in
// services and custom ones. Restoring it brings back only the built-in services.
TEST_F(PlanEdits, DeleteAndRestoreTemplateGroup) {
  std::string svc = plan.AddService(rules, "media", "Films");
  rules.push_back(UserRule{.Kind = "domain", .Value = "films.example", .Route = "media", .Service = svc});
  rules.push_back(UserRule{.Kind = "domain", .Value = "mine.example", .Route = "media"});
  // Copies the services while the group still exists, since later calls to built() replace the
  // routes.
  auto mediaServices = built("media")->Services;
  ASSERT_TRUE(plan.DeleteGroup(rules, "media", "default"));
  EXPECT_EQ(plan.Restorable(), Ids{"media"});
  for (const auto& r : rules) EXPECT_EQ(r.Route, "default");
  const Route* def = built("default");
  for (const auto& s : mediaServices) {
    // The service that gathers the user's own rules is skipped. Only the others must turn up in
    // default under the same ID.
    if (s.Mine) continue;
    bool there = std::any_of(def->Services.begin(), def->Services.end(), [&](const Service& d) { return d.ID == s.ID; });
    EXPECT_TRUE(there) << s.ID;
  }
  // It comes back right after ai, or after reject when ai is gone too.
  ASSERT_TRUE(plan.DeleteGroup(rules, "ai", "default"));
  ASSERT_TRUE(plan.RestoreGroup(rules, "media"));
  EXPECT_EQ(plan.GroupOrder(), (Ids{"default", "reject", "media", "dev", "direct"}));
  ASSERT_TRUE(plan.RestoreGroup(rules, "ai"));
  EXPECT_EQ(plan.GroupOrder(), (Ids{"default", "reject", "ai", "media", "dev", "direct"}));
  // Built-in services come home; the custom one stays where it went.
  for (const auto& b : builtins())
    if (b.group == "media") { EXPECT_EQ(plan.findService(b.id).Group, "") << b.id; }
  EXPECT_EQ(plan.findService(svc).Group, "default");
  // The group is present again, so there is nothing to restore.
  EXPECT_FALSE(plan.RestoreGroup(rules, "media"));
}

TEST_F(PlanEdits, RestoredTitleTakenGetsNumber) {
  ASSERT_TRUE(plan.DeleteGroup(rules, "ai", "default"));
  // Index 2 of the template is "ai". A user group takes its title while it is deleted, so the
  // restored group has to be numbered.
  std::string title = Title(Template()[2]);
  plan.AddGroup(rules, title);
  ASSERT_TRUE(plan.RestoreGroup(rules, "ai"));
  EXPECT_EQ(Title(*built("ai")), title + " 2");
}

// Unlike DeleteGroup, DropGroup discards the user's rules and custom services in the group.
// Built-in services still move to the target.
TEST_F(PlanEdits, DropGroupRemovesTheUsersPart) {
  std::string g = plan.AddGroup(rules, "Work");
  std::string custom = plan.AddService(rules, g, "Tools");
  std::string set = plan.AddRuleSet(rules, g, "List", "https://example.com/list.yaml");
  plan.MoveService(rules, "openai", g);
  rules.push_back(UserRule{.Kind = "domain", .Value = "a.example", .Route = g, .Service = custom});
  rules.push_back(UserRule{.Kind = "domain", .Value = "b.example", .Route = g, .Service = custom});
  for (std::string v : {"c.example", "d.example", "e.example"})
    rules.push_back(UserRule{.Kind = "domain", .Value = v, .Route = g});
  rules.push_back(UserRule{.Kind = "domain", .Value = "keep.example", .Route = "ai"});

  // Counts 5 rules, two in the custom service and three directly in the group, and 2 services, the
  // custom one and the rule set. openai is built in and doesn't count.
  auto [n, m] = Own(rules, *built(g));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(OwnLabel(n, m), "Also delete my rules (5) and services (2) in it");
  EXPECT_EQ(OwnLabel(0, 2), "Also delete my services in it (2)");
  EXPECT_EQ(OwnLabel(3, 0), "Also delete my rules in it (3)");

  auto d = plan.DropGroup(rules, g, "default");
  ASSERT_TRUE(d.ok);
  // The remaining rules are handed back in the result. Of six, the five in the group are gone and
  // the one for ai is left.
  EXPECT_EQ(d.rules.size(), 1u);
  EXPECT_EQ(d.services, (Ids{custom, set}));
  EXPECT_EQ(plan.findService("openai").Group, "default");
  EXPECT_TRUE(plan.findService(set).ID.empty());
}

TEST_F(PlanEdits, RefusedDeletesChangeNothing) {
  rules.push_back(UserRule{.Kind = "domain", .Value = "a.example", .Route = "ai"});
  // Stores the default groups before the copy is taken, so filling them in can't pass for a change
  // made by a refused call.
  plan.ensure();
  Plan before = plan;
  // In turn: a fixed group, a target equal to the group itself, an unknown target and an unknown
  // group.
  for (auto [id, to] : std::vector<std::pair<std::string, std::string>>{
           {"direct", "default"}, {"ai", "ai"}, {"ai", "nope"}, {"nope", "default"}}) {
    EXPECT_FALSE(plan.DeleteGroup(rules, id, to)) << id << to;
    auto d = plan.DropGroup(rules, id, to);
    EXPECT_FALSE(d.ok);
    // Even on refusal the result holds the full rule list, not an empty one.
    EXPECT_EQ(d.rules, rules);
    EXPECT_TRUE(d.services.empty());
    EXPECT_EQ(plan, before);
  }
}

TEST_F(PlanEdits, Check) {
  EXPECT_TRUE(plan.Check());
  plan.AddGroup(rules, "Same");
  plan.AddGroup(rules, "Other");
  // Writes the name directly, going around the numbering in AddGroup that would have made it
  // unique.
  plan.group("g2")->Name = "Same";
  EXPECT_EQ(plan.Check().error().message(), "There's already a route group called Same");
  plan.group("g2")->Name = "Fine";
  plan.group("g2")->Policy.Mode = "weird";
  EXPECT_EQ(plan.Check().error().message(), "Unknown node strategy: weird");
  Plan p2;
  p2.ensure();
  p2.AddGroup({}, "x");
  // built() reads the fixture's plan, not p2, which is fine here as only the title of a fixed
  // group is wanted.
  p2.group("g1")->Name = Title(*built("reject"));
  EXPECT_FALSE(p2.Check());  // g1 sits after reject
  // The same title passes once g1 stands before reject, so this clash depends on order.
  ASSERT_TRUE(p2.MoveGroup("g1", "reject"));
  EXPECT_TRUE(p2.Check());
  // The title of "default" is accepted even though that group comes first.
  p2.group("g1")->Name = Title(*built("default"));
  EXPECT_TRUE(p2.Check());
}

TEST_F(PlanEdits, Services) {
  std::string a = plan.AddService(rules, "ai", "Tools");
  EXPECT_EQ(a, "s1");
  EXPECT_EQ(plan.AddService(rules, "ai", "Tools"), "s2");
  const Route* ai = built("ai");
  auto s2 = std::find_if(ai->Services.begin(), ai->Services.end(), [](const Service& s) { return s.ID == "s2"; });
  ASSERT_NE(s2, ai->Services.end());
  EXPECT_EQ(ServiceTitle(*s2), "Tools 2");
  // Removes s1, which was added first, so its number is free for the next service.
  plan.Services.erase(plan.Services.begin());
  EXPECT_EQ(plan.AddService(rules, "ai", "Again"), "s1");

  plan.ToggleService("openai");
  EXPECT_TRUE(plan.findService("openai").Off);
  plan.ToggleService("openai");
  // Back at its default state, the service needs no entry, so the toggle removes it and the lookup
  // comes back empty.
  EXPECT_TRUE(plan.findService("openai").ID.empty());
  // Built-in services keep their titles: the rename is ignored and leaves no entry behind.
  plan.RenameService("openai", "Mine");
  EXPECT_TRUE(plan.findService("openai").ID.empty());

  plan.ToggleRule("s1", "DOMAIN,x.com");
  plan.ToggleRule("s1", "DOMAIN,x.com");
  EXPECT_TRUE(plan.findService("s1").OffRules.empty());
  // Setting the same value twice must not list the rule twice, unlike ToggleRule above, where a
  // second call undoes the first.
  plan.SetResolve("s1", "IP-CIDR,1.0.0.0/8", true);
  plan.SetResolve("s1", "IP-CIDR,1.0.0.0/8", true);
  EXPECT_EQ(plan.findService("s1").ResolveRules.size(), 1u);
  plan.SetResolve("s1", "IP-CIDR,1.0.0.0/8", false);
  EXPECT_TRUE(plan.findService("s1").ResolveRules.empty());

  std::string r1 = plan.AddRuleSet(rules, "ai", "L1", "/a.list");
  std::string r2 = plan.AddRuleSet(rules, "ai", "L2", "/b.list");
  std::string r3 = plan.AddRuleSet(rules, "media", "L3", "/c.list");
  EXPECT_EQ(plan.findService(r1).Group, "ai");
  // Rule sets change places only with sets of the same group: r3 is in media, and s1 is not a rule
  // set at all.
  EXPECT_FALSE(plan.MoveRuleSet(r1, r3));
  EXPECT_FALSE(plan.MoveRuleSet(r1, "s1"));
  // Moving up puts r2 right before r1, which the order of plan.Services must show.
  EXPECT_TRUE(plan.MoveRuleSet(r2, r1));
  std::vector<std::string> order;
  for (const auto& s : plan.Services) order.push_back(s.ID);
  EXPECT_LT(std::find(order.begin(), order.end(), r2), std::find(order.begin(), order.end(), r1));
}

TEST_F(PlanEdits, SplitAndClaim) {
  ASSERT_TRUE(plan.SetLocked("ai", true));
  plan.ChangePolicy("ai", [](Policy& p) { p.Regions = {"JP"}; });
  std::string rs = plan.AddRuleSet(rules, "ai", "List", "/a.list");
  rules.push_back(UserRule{.Kind = "domain", .Value = "x.example", .Route = "ai", .Service = rs});
  // Moves one service into a group of its own. The new group copies the policy, here the JP
  // region, but not the lock, and the service's rules are rerouted to it.
  std::string g = plan.SplitService(rules, rs);
  ASSERT_FALSE(g.empty());
  EXPECT_FALSE(plan.group(g)->Locked);
  EXPECT_EQ(plan.group(g)->Policy.Regions, Ids{"JP"});
  EXPECT_EQ(rules[0].Route, g);
  EXPECT_EQ(plan.SplitService(rules, "nope"), "");

  // A user rule equal to a built-in rule of other services switches it off there.
  const Route* ai = built("ai");
  std::string text, owner;
  // Picks a built-in service whose first rule is a suffix rule, so the test doesn't depend on a
  // certain service or domain.
  for (const auto& s : ai->Services)
    if (s.Builtin && !s.Rules.empty() && s.Rules[0].Text.starts_with("DOMAIN-SUFFIX,")) {
      text = s.Rules[0].Text;
      owner = s.ID;
      break;
    }
  ASSERT_FALSE(text.empty());
  // "DOMAIN-SUFFIX," is 14 characters long, so substr(14) leaves the bare domain.
  UserRule u{.Kind = "suffix", .Value = text.substr(14), .Route = "media"};
  // The user's rule has to produce exactly the built-in text, or Claim would have nothing to
  // switch off.
  ASSERT_EQ(u.Mihomo(), text);
  plan.Claim(rules, u);
  auto off = plan.findService(owner).OffRules;
  EXPECT_NE(std::find(off.begin(), off.end(), text), off.end());
  plan.Claim(rules, u);  // never switched back on
  off = plan.findService(owner).OffRules;
  EXPECT_NE(std::find(off.begin(), off.end(), text), off.end());
  // A rule that belongs to the owning service itself must not switch off that service's own copy.
  // This needs a fresh plan, since the first one already has the rule off.
  u.Service = owner;
  Plan fresh;
  fresh.Claim(rules, u);
  EXPECT_TRUE(fresh.findService(owner).OffRules.empty());
}

TEST_F(PlanEdits, Strategies) {
  plan.ChangePolicy("ai", [](Policy& p) { p.Fixed = "old", p.Follow = true; });
  // An empty node means automatic choice. The earlier fixed node is kept, but Follow ends.
  plan.PickNode("ai", "");
  EXPECT_EQ(plan.group("ai")->Policy.Mode, "auto");
  EXPECT_EQ(plan.group("ai")->Policy.Fixed, "old");
  EXPECT_FALSE(plan.group("ai")->Policy.Follow);
  plan.PickNode("ai", "n1");
  EXPECT_EQ(plan.group("ai")->Policy.Mode, "fixed");
  EXPECT_EQ(plan.group("ai")->Policy.Fixed, "n1");
  // The node passed here is only a starting value. Fixed already holds n1 and keeps it, while the
  // empty Order below takes n2 and then ignores n3.
  plan.SetStrategy("ai", "fixed", "n2");
  EXPECT_EQ(plan.group("ai")->Policy.Fixed, "n1");
  plan.SetStrategy("ai", "order", "n2");
  EXPECT_EQ(plan.group("ai")->Policy.Order, Ids{"n2"});
  plan.SetStrategy("ai", "order", "n3");
  EXPECT_EQ(plan.group("ai")->Policy.Order, Ids{"n2"});

  Policy p{.Order = {"a", "b", "c"}};
  // A shift beyond either end is refused, not cut down to the nearest place.
  EXPECT_FALSE(p.ShiftOrder("a", -1));
  EXPECT_FALSE(p.ShiftOrder("c", 5));
  EXPECT_TRUE(p.ShiftOrder("a", 1));
  EXPECT_EQ(p.Order, (Ids{"b", "a", "c"}));
  // Works like MoveGroup: going down lands after the target, going up lands before it. From b, a,
  // c, moving b to c gives a, c, b.
  EXPECT_TRUE(p.MoveOrder("b", "c"));
  EXPECT_EQ(p.Order, (Ids{"a", "c", "b"}));
  EXPECT_TRUE(p.MoveOrder("b", "a"));
  EXPECT_EQ(p.Order, (Ids{"b", "a", "c"}));
  EXPECT_FALSE(p.MoveOrder("x", "a"));
}

}  // namespace
}  // namespace zorel::routes

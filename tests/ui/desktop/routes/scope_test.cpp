#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/routes/scope.h"

namespace zorel::ui {
namespace {

app::NodeView at(const std::string& name, const std::string& country, const std::string& provider) {
  app::NodeView n;
  n.Name = name;
  n.Display = name;
  n.Provider = provider;
  if (!country.empty()) n.Where.edit().Place = app::Place{.Country = country};
  return n;
}

// A context whose draft and at-once edits land on one policy, so a menu click can be checked.
struct Bench {
  std::shared_ptr<app::Snapshot> cur = std::make_shared<app::Snapshot>();
  app::Snapshot& snap = *cur;
  routes::Policy draft, saved;
  int draftEdits = 0, savedEdits = 0;
  bool picking = false, editorOpen = false;
  std::vector<std::string> common;  // the stored common regions
  scope::Ctx ctx() {
    scope::Ctx c;
    c.snap = [this] { return std::shared_ptr<const app::Snapshot>(cur); };
    c.common = [this] { return common; };
    c.group = "g";
    c.picking = picking;
    c.draft = [this](std::function<void(routes::Policy&)> f) {
      f(draft);
      draftEdits++;
    };
    c.applyNow = [this](std::function<void(routes::Policy&)> f) {
      f(saved);
      savedEdits++;
    };
    c.editCommon = [this] { editorOpen = true; };
    c.setPicking = [this](bool on) { picking = on; };
    return c;
  }
};

const controls::MenuEntry* entry(const std::vector<controls::MenuEntry>& m, const std::string& key) {
  for (const auto& e : m)
    if (e.key == key) return &e;
  return nullptr;
}

std::string shape(const std::vector<controls::MenuEntry>& m) {
  std::string out;
  for (const auto& e : m) {
    if (!out.empty()) out += " ";
    if (e.separator) {
      out += "|";
      continue;
    }
    out += e.key + (e.checked ? "*" : "") + (e.trailing.empty() ? "" : "=" + e.trailing);
  }
  return out;
}

TEST(RoutesScope, PickedWords) {
  auto id = [](const std::string& s) { return s; };
  struct {
    std::string lang;
    std::vector<std::string> list;
    std::string want;
  } cases[] = {
      {"en", {}, "All"}, {"en", {"JP"}, "JP"}, {"en", {"JP", "US"}, "JP, US"}, {"zh", {"JP", "US"}, "JP、US"},
      {"en", {"JP", "US", "DE"}, "3"}, {"zh", {"JP", "US", "DE"}, "3 个"},
  };
  for (const auto& c : cases) {
    i18n::Set(c.lang);
    EXPECT_EQ(scope::pickedWord(c.list, id, std::string(i18n::T("全部", "All")), "%d 个", "%d"), c.want);
  }
  i18n::Set("en");
}

TEST(RoutesScope, WhereMenuCountsWithinTheSourceScope) {
  i18n::Set("en");
  Bench b;
  b.snap.Nodes = {at("a", "JP", "p1"), at("b", "JP", "p2"), at("c", "US", "p2"), at("d", "", "p1")};
  routes::Policy p{.Mode = "auto", .Regions = {"DE"}, .Providers = {"p1"}};
  scope::Field f = scope::regionMenu(b.ctx(), p);
  EXPECT_EQ(f.value, "DE");
  EXPECT_TRUE(f.set);
  // The common regions are the automatic ones (JP with 2, US with 1); the picked DE has no
  // node and is still offered, checked, with 0; US has no p1 node, so its count is 0.
  EXPECT_EQ(shape(f.build()), "all | r:JP=1 r:US=0 | r:DE*=0 | edit");
  entry(f.build(), "r:JP")->action();
  EXPECT_EQ(b.draft.Regions, (std::vector<std::string>{"JP"}));
  entry(f.build(), "edit")->action();
  EXPECT_TRUE(b.editorOpen);
  // No common regions stored and no counts: the others follow "All regions" with no separator.
  Bench empty;
  empty.snap.Nodes = {at("x", "", "p")};
  EXPECT_EQ(shape(scope::regionMenu(empty.ctx(), routes::Policy{.Regions = {"FR"}}).build()), "all r:FR*=0 | edit");
  EXPECT_EQ(shape(scope::regionMenu(empty.ctx(), routes::Policy{}).build()), "all* | edit");
}

// The common regions are read as the menu opens: editing them leaves the policy, and so the
// field, as it was.
TEST(RoutesScope, WhereMenuFollowsTheCommonRegionsAsItOpens) {
  i18n::Set("en");
  Bench b;
  b.snap.Nodes = {at("a", "JP", "p1"), at("b", "JP", "p1"), at("c", "US", "p1"), at("d", "DE", "p1")};
  routes::Policy p{.Mode = "auto"};
  scope::Field f = scope::regionMenu(b.ctx(), p);
  EXPECT_EQ(shape(f.build()), "all* | r:JP=2 r:DE=1 r:US=1 | edit");
  b.common = {"US"};
  EXPECT_EQ(shape(f.build()), "all* | r:US=1 | r:DE=1 r:JP=2 | edit");
  b.common = {"DE", "JP"};
  EXPECT_EQ(shape(f.build()), "all* | r:DE=1 r:JP=2 | r:US=1 | edit");
}

TEST(RoutesScope, FromMenuNamesRemovedSourcesAndClearsExcept) {
  i18n::Set("en");
  Bench b;
  b.snap.Providers = {{.ID = "p1", .Name = "Alpha", .Enabled = true}, {.ID = "p2", .Name = "Beta", .Enabled = false}};
  b.snap.Nodes = {at("a", "JP", "p1"), at("b", "US", "p1")};
  routes::Policy p{.Mode = "auto", .Regions = {"JP"}, .Providers = {"gone"}, .ExceptProviders = true};
  scope::Field f = scope::providerMenu(b.ctx(), p);
  EXPECT_EQ(f.value, "All but Removed source");
  EXPECT_EQ(shape(f.build()), "all | p:p1=1 p:gone* | only except*");
  b.draft = p;
  entry(f.build(), "p:gone")->action();
  EXPECT_TRUE(b.draft.Providers.empty());
  EXPECT_FALSE(b.draft.ExceptProviders) << "removing the last source clears All but these";
  EXPECT_EQ(shape(scope::providerMenu(b.ctx(), routes::Policy{}).build()), "all* | p:p1=2");
  EXPECT_EQ(scope::providerMenu(b.ctx(), routes::Policy{.Providers = {"p1"}, .ExceptProviders = true}).value,
            "All but Alpha");
}

TEST(RoutesScope, NodesAndByFields) {
  i18n::Set("en");
  Bench b;
  struct {
    std::string name;
    routes::Policy p;
    bool picking;
    std::string value;
    bool set;
    std::string menu;
  } nodes[] = {
      {"all", {}, false, "All", false, "all* pick"},
      {"picking, none ticked", {}, true, "Picking", true, "all pick* | only* except"},
      {"picked", {.Nodes = {"a", "b"}}, false, "2 picked", true, "all pick* | only* except"},
      {"excluded", {.Nodes = {"a"}, .ExceptNodes = true}, false, "1 excluded", true, "all pick* | only except*"},
  };
  for (const auto& c : nodes) {
    b.picking = c.picking;
    scope::Field f = scope::nodesMenu(b.ctx(), c.p);
    EXPECT_EQ(f.value, c.value) << c.name;
    EXPECT_EQ(f.set, c.set) << c.name;
    EXPECT_EQ(shape(f.build()), c.menu) << c.name;
  }
  // "All nodes" while ticking ends it and empties the picks in the draft.
  b.picking = true;
  b.draft = routes::Policy{.Nodes = {"a"}, .ExceptNodes = true};
  entry(scope::nodesMenu(b.ctx(), b.draft).build(), "all")->action();
  EXPECT_FALSE(b.picking);
  EXPECT_TRUE(b.draft.Nodes.empty());
  EXPECT_FALSE(b.draft.ExceptNodes);
  // By: a change is saved at once, never drafted.
  scope::Field by = scope::byMenu(b.ctx(), routes::Policy{.Mode = "auto"});
  EXPECT_EQ(by.value, "Delay");
  EXPECT_FALSE(by.set);
  EXPECT_EQ(shape(by.build()), "delay* | dl-head every6 every12 every24");
  int drafts = b.draftEdits;
  entry(by.build(), "every12")->action();
  EXPECT_EQ(b.saved.DownloadEvery, 12);
  EXPECT_EQ(b.draftEdits, drafts);
  EXPECT_EQ(scope::byMenu(b.ctx(), b.saved).value, "Download · Every 12 h");
  scope::byMenu(b.ctx(), b.saved).reset();
  EXPECT_EQ(b.saved.DownloadEvery, 0);
  // The four fields in order, with their words for an empty scope.
  b.picking = false;
  std::string words;
  for (const auto& f : scope::scopeFields(b.ctx(), routes::Policy{.Mode = "auto"})) words += f.key + "=" + f.value + " ";
  EXPECT_EQ(words, "regions-menu=All providers-menu=All nodes-menu=All by-menu=Delay ");
}

TEST(RoutesScope, CommonRegions) {
  std::map<std::string, int> counts = {{"US", 5}, {"JP", 5}, {"DE", 1}, {"FR", 2}, {"SG", 3}, {"HK", 4}, {"GB", 1}};
  EXPECT_EQ(scope::commonOf({}, counts), (std::vector<std::string>{"JP", "US", "HK", "SG", "FR", "DE"}));
  std::vector<std::string> stored = {"KR", "US", "BR", "AU", "CA", "DE", "NL"};
  EXPECT_EQ(scope::commonOf(stored, counts), stored);
  auto lists = scope::regionLists({"KR", "US"}, {"KR"}, counts);
  EXPECT_EQ(lists.common, (std::vector<std::string>{"KR", "US"}));
  EXPECT_EQ(lists.others, (std::vector<std::string>{"DE", "FR", "GB", "HK", "JP", "SG"}));
  lists = scope::regionLists({"KR", "US"}, {"ZZ"}, counts);
  EXPECT_EQ(lists.common, (std::vector<std::string>{"US"})) << "a stored region without nodes drops out unless chosen";
  EXPECT_EQ(lists.others.back(), "ZZ");
  EXPECT_EQ(scope::movedEarlier({"a", "b", "c"}, "b"), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(scope::movedEarlier({"a", "b"}, "a"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(scope::movedEarlier({"a"}, "x"), (std::vector<std::string>{"a"}));
  i18n::Set("en");
  EXPECT_EQ(scope::regionMenuLabel(""), "Unknown location");
  EXPECT_EQ(scope::regionMenuLabel("JP").rfind("JP · ", 0), 0u);
}

// The Where and From menus of a chip bar built before two newer snapshots read the newest one
// when they open; the snapshot they were built from is gone by then.
TEST(RoutesScope, MenusOpenOnTheLatestSnapshot) {
  i18n::Set("en");
  auto first = std::make_shared<app::Snapshot>();
  first->Providers = {{.ID = "p1", .Name = "Alpha", .Enabled = true}};
  first->Nodes = {at("a", "JP", "p1"), at("b", "JP", "p1")};
  std::shared_ptr<const app::Snapshot> cur = first;
  std::weak_ptr<const app::Snapshot> built = first;
  first.reset();
  scope::Ctx c;
  c.snap = [&] { return cur; };
  c.draft = [](std::function<void(routes::Policy&)>) {};
  routes::Policy pol{.Mode = "auto", .Regions = {"JP"}, .Providers = {"p1"}};
  auto fields = scope::scopeFields(c, pol);
  EXPECT_EQ(fields[1].value, "Alpha");
  for (int i = 0; i < 2; i++) {
    auto next = std::make_shared<app::Snapshot>();
    next->Providers = {{.ID = "p1", .Name = "Alpha", .Enabled = true}, {.ID = "p2", .Name = "Beta", .Enabled = true}};
    next->Nodes = {at("c", "DE", "p2"), at("d", "DE", "p1"), at("e", "JP", "p1")};
    for (int k = 0; k < 1000 * (i + 1); k++) next->Nodes.push_back(at("n" + std::to_string(k), "US", "p2"));
    cur = next;
  }
  ASSERT_TRUE(built.expired());
  EXPECT_EQ(shape(fields[0].build()), "all | r:US=0 r:DE=1 r:JP*=1 | edit");
  EXPECT_EQ(shape(fields[1].build()), "all | p:p1*=1 p:p2=0 | only* except");
  EXPECT_EQ(shape(fields[0].build()), shape(scope::scopeFields(c, pol)[0].build()));
}

TEST(RoutesScope, RegionFilterOfTheList) {
  i18n::Set("en");
  std::vector<app::NodeView> nodes = {at("a", "JP", "p"), at("b", "US", "p")};
  auto entries = picker::nodeRegions(nodes);
  entries[1].flag = "F";
  std::string region = "JP";
  auto set = [&](const std::string& r) { region = r; };
  auto snap = std::make_shared<app::Snapshot>();
  snap->Nodes = nodes;
  scope::SnapFn now = [&] { return std::shared_ptr<const app::Snapshot>(snap); };
  scope::Field f = scope::regionFilter(now, entries, region, set);
  EXPECT_EQ(f.value, "F JP");
  EXPECT_TRUE(f.set);
  // "Unknown" has no node and is not the filter: left out.
  std::string s = shape(f.build());
  EXPECT_EQ(s, "r=2 rJP*=1 rUS=1");
  f.reset();
  EXPECT_EQ(region, "");
  // A filter on a region no entry has: the value is All, still set, and its reset clears it.
  scope::Field gone = scope::regionFilter(now, entries, "DE", set);
  EXPECT_EQ(gone.value, "All");
  EXPECT_TRUE(gone.set);
  EXPECT_EQ(shape(scope::regionFilter(now, entries, "?", set).build()), "r=2 rJP=1 rUS=1 r?*=0");
  // The menu counts the nodes of the snapshot of the moment it opens, not of the bar's build.
  snap = std::make_shared<app::Snapshot>();
  snap->Nodes = {at("c", "DE", "p"), at("d", "DE", "p"), at("e", "US", "p")};
  EXPECT_EQ(shape(f.build()), "r=3 rDE=2 rUS=1");
}

}  // namespace
}  // namespace zorel::ui

#include <gtest/gtest.h>

#include <QAbstractButton>

#include <atomic>
#include <thread>

#include "i18n/i18n.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/imported.h"
#include "ui/desktop/routes/imported_view.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

Json member(const std::string& name, int64_t delay, bool group = false) {
  Json m = Json::object();
  m["name"] = name;
  if (group) m["group"] = true;
  else m["node"] = name;
  m["delay"] = delay;
  m["tested"] = delay != 0;
  return m;
}

// An imported configuration: a manual group backing the "default" route with many members,
// an automatic group backing "ai", and one inner fallback group.
app::Snapshot importedSnap(int many) {
  app::Snapshot s;
  Json groups = Json::array();
  Json proxy = Json::object();
  proxy["name"] = "Proxy";
  proxy["kind"] = "select";
  proxy["route"] = "default";
  proxy["rules"] = 3;
  proxy["now"] = "n1";
  proxy["exit"] = "n1";
  proxy["selectable"] = true;
  Json ms = Json::array();
  ms.push_back(member("Backup", 0, true));
  for (int i = 1; i <= many; i++) ms.push_back(member("n" + std::to_string(i), 50 + i % 700));
  proxy["members"] = ms;
  groups.push_back(proxy);
  Json fast = Json::object();
  fast["name"] = "AI 组";
  fast["kind"] = "url-test";
  fast["route"] = "ai";
  fast["now"] = "n2";
  fast["selectable"] = false;
  fast["members"] = Json::array({member("n2", 90), member("n3", 0)});
  groups.push_back(fast);
  Json inner = Json::object();
  inner["name"] = "Backup";
  inner["kind"] = "fallback";
  inner["now"] = "DIRECT";
  inner["selectable"] = false;
  inner["members"] = Json::array({member("n3", 0), member("n3", 0)});
  groups.push_back(inner);
  Json v = Json::object();
  v["groups"] = groups;
  s.Imported = v;
  for (auto [id, name, group] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"ai", "AI 组", "AI 组"}, {"default", "Proxy", "Proxy"}}) {
    app::RouteView r;
    r.ID = id;
    r.Name = name;
    r.Group = group;
    s.Routes.push_back(r);
  }
  for (int i = 1; i <= 3; i++) {
    app::NodeView n;
    n.Name = "n" + std::to_string(i);
    n.Display = "Node " + std::to_string(i);
    s.Nodes.push_back(n);
  }
  return s;
}

TEST(RoutesImported, WordsKeysAndLookups) {
  i18n::Set("en");
  app::Snapshot snap = importedSnap(2);
  auto groups = imported::parseGroups(snap);
  ASSERT_EQ(groups.size(), 3u);
  struct {
    std::string kind, want;
  } kinds[] = {{"select", "Manual"}, {"url-test", "Fastest"}, {"fallback", "Fallback"}, {"load-balance", "Load balance"},
               {"relay", "relay"}};
  for (const auto& k : kinds) EXPECT_EQ(imported::kindWord(k.kind), k.want);
  struct {
    std::string name;
    imported::GroupView g;
    std::string want;
  } now[] = {
      {"exit node in the snapshot: its shown name", {.Now = "n1", .Exit = "n1"}, "Node 1"},
      {"exit with a provider suffix not listed: up to the marker", {.Now = "x", .Exit = "HK 1\u200b\u2039p9"}, "HK 1"},
      {"a choice ending at a built-in target", {.Now = "DIRECT"}, "DIRECT"},
      {"nothing chosen", {}, "\u2014"},
  };
  for (const auto& c : now) EXPECT_EQ(imported::nowWord(snap, c.g), c.want) << c.name;
  EXPECT_EQ(imported::memberKeys(groups[2].Members), (std::vector<std::string>{"n3#1", "n3#2"}));
  auto inner = imported::innerGroups(groups);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].Name, "Backup");
  EXPECT_NE(imported::innerGroup(inner, "g:Backup"), nullptr);
  EXPECT_EQ(imported::innerGroup(inner, "Backup"), nullptr);
  EXPECT_EQ(imported::innerGroup(inner, "g:Backup "), nullptr);
  EXPECT_EQ(imported::factsLine(inner[0]), "Fallback · no rule points here directly · the core chooses by itself");
  EXPECT_EQ(imported::factsLine(groups[0]), "Manual · 3 rules point here");
  app::RouteView ai;
  ai.Group = "AI 组";
  ASSERT_NE(imported::groupOf(groups, ai), nullptr);
  EXPECT_EQ(imported::groupOf(groups, ai)->Kind, "url-test");
  EXPECT_TRUE(imported::parseGroups(app::Snapshot{}).empty());
}

TEST(RoutesImported, MembersPickOnceAndADelayChangeRebuildsOneRow) {
  i18n::Set("en");
  auto actions = std::make_shared<Actions>();
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  actions->selectMember = [&](const std::string& g, const std::string& m) -> Status {
    EXPECT_EQ(g, "Proxy");
    EXPECT_EQ(m, "n2");
    calls++;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Ok();
  };
  RenderOptions o;
  app::Snapshot snap = importedSnap(5000);
  auto ui = FixtureUI(snap, o);
  UI::registerPage("routes", [](UI& u, const theme::Pal& p, QWidget* parent) { return RoutesPage(u, p, parent); });
  ui->page.Set("routes");
  openGroup(*ui, "default");
  std::unique_ptr<QWidget> host;
  testing::Keep(RenderWindow(ui, o, &host), "routes-imported-route");
  auto* list = host->findChild<controls::VirtualList*>("members");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 5001u);
  EXPECT_LT(list->builtRows(), 100u) << "only the rows in view are built";
  QWidget* row2 = list->rowWidget(list->keys()[2]);
  QWidget* row3 = list->rowWidget(list->keys()[3]);
  ASSERT_NE(row2, nullptr);
  ASSERT_NE(row3, nullptr);
  // One member's delay changes: its row is built again, its neighbour is kept.
  QWidget* page = host->findChild<QWidget*>("page-routes");
  QWidget* det = host->findChild<QWidget*>("detail-default");
  app::Snapshot next = *ui->snap.Peek();
  (*next.Imported)["groups"][0]["members"][2]["delay"] = 999;
  ui->setSnapshot(next);
  testing::Settle();
  EXPECT_EQ(host->findChild<QWidget*>("page-routes"), page);
  EXPECT_EQ(host->findChild<QWidget*>("detail-default"), det);
  ASSERT_EQ(host->findChild<controls::VirtualList*>("members"), list) << "the list itself stays";
  list->layoutNow();
  EXPECT_EQ(list->rowWidget(list->keys()[3]), row3);
  EXPECT_NE(list->rowWidget(list->keys()[2]), row2);
  // Two clicks on another member: one switch.
  ui->app = actions;
  auto* n2 = host->findChild<QAbstractButton*>("member:n2#1");
  ASSERT_NE(n2, nullptr);
  n2->click();
  n2 = host->findChild<QAbstractButton*>("member:n2#1");
  if (n2) n2->click();
  release = true;
  ASSERT_TRUE(testing::WaitUntil([&] { return !kit::Untracked([&] { return ui->pending("group:Proxy"); }); }));
  EXPECT_EQ(calls.load(), 1);
  // The inner group opens on its page from the list column.
  auto* innerRow = host->findChild<QAbstractButton*>("Backup");
  ASSERT_NE(innerRow, nullptr);
  innerRow->click();
  testing::Settle();
  EXPECT_EQ(shownSelection(*ui), "g:Backup");
  testing::Keep(RenderWindow(ui, o, &host), "routes-imported-inner");
  EXPECT_TRUE(testing::Shows(host.get(), "Fallback · no rule points here directly · the core chooses by itself"));
  RenderOptions dark;
  dark.dark = true;
  ui->dark.Set(true);
  testing::Keep(RenderWindow(ui, dark, &host), "routes-imported-inner-dark");
  // The route rows say their core group's current choice.
  EXPECT_TRUE(testing::Shows(host.get(), "Node 1"));
  ui->closeWork();
  ui->joinWork();
}

}  // namespace
}  // namespace zorel::ui

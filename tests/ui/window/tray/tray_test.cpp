#include "ui/window/tray/tray.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "i18n/i18n.h"
#include "settings/settings.h"

namespace zorel::ui::tray {
namespace {

app::Snapshot WithNodes(int n) {
  app::Snapshot s;
  s.State = "ok";
  s.Mode = "rule";
  s.Takeover.On = true;
  s.Takeover.System.Wanted = true;
  app::RouteView def;
  def.ID = "default";
  def.Node = "n3";
  s.Routes.push_back(def);
  s.Exit = app::Exit{"n3", {}};
  for (int i = 0; i < n; ++i) {
    app::NodeView v;
    v.Name = v.Display = "n" + std::to_string(i);
    if (i % 3 == 0) {  // tested
      v.History = {int64_t(500 - i)};
      v.Delay = 500 - i;
      v.Tested = true;
    } else if (i % 3 == 1) {  // failed
      v.History = {0};
      v.Tested = true;
    }
    s.Nodes.push_back(v);
  }
  app::ProviderView p;
  p.ID = "p1";
  p.Name = "Work";
  p.Enabled = true;
  s.Providers.push_back(p);
  return s;
}

const MenuItem* Find(const std::vector<MenuItem>& m, const std::string& label) {
  for (const auto& it : m)
    if (it.label.rfind(label, 0) == 0) return &it;
  return nullptr;
}

TEST(TrayMenu, ItemsInOrderWithTheirStates) {
  i18n::Set("en");
  MenuDeps d;
  d.live = true;
  auto m = trayMenu(WithNodes(4), d);
  ASSERT_GE(m.size(), 12u);
  EXPECT_EQ(m[0].label, "OK · n3");
  EXPECT_TRUE(m[0].disabled);
  EXPECT_EQ(m[1].label, "Takeover");
  EXPECT_TRUE(m[1].checked);
  EXPECT_EQ(m[1].accel, "Ctrl+T");
  EXPECT_TRUE(Find(m, "System proxy")->checked);
  EXPECT_FALSE(Find(m, "TUN")->checked);
  const MenuItem* provs = Find(m, "Provider");
  ASSERT_NE(provs, nullptr);
  ASSERT_EQ(provs->sub.size(), 1u);
  EXPECT_TRUE(provs->sub[0].checked);
  EXPECT_TRUE(Find(m, "Rule mode")->checked);
  EXPECT_FALSE(Find(m, "Global mode")->checked);
  EXPECT_EQ(m.back().label, "Quit Zorel");
  EXPECT_EQ(m.back().role, "quit");
}

TEST(TrayMenu, NodeSubmenuListsTheFifteenBestThenAll) {
  i18n::Set("en");
  MenuDeps d;
  d.live = true;
  auto m = trayMenu(WithNodes(40), d);
  const MenuItem* node = Find(m, "Node");
  ASSERT_NE(node, nullptr);
  EXPECT_FALSE(node->disabled);
  // Auto, a separator, 15 nodes, a separator, "All 40 nodes…".
  ASSERT_EQ(node->sub.size(), 19u);
  EXPECT_EQ(node->sub[2].label, "n39\t461 ms");  // fastest first
  EXPECT_EQ(node->sub.back().label, "All 40 nodes…");
  // Measured before untested before failed.
  EXPECT_NE(node->sub[16].label.find("—"), std::string::npos);
}

// The fifteen listed are the fifteen best in the order a full sort of the list gives: fastest
// first, equal delays in list order, then untested, then failed; and none when fewer exist.
TEST(TrayMenu, NodeSubmenuKeepsTheFullSortsOrder) {
  i18n::Set("en");
  MenuDeps d;
  d.live = true;
  struct Case {
    std::vector<int64_t> delays;  // -1 untested, 0 failed
  } cases[] = {
      {{300, 200, 200, 100, 200, -1, 0, 100, 300, 50, 50, 50, 400, 500, 200, 100, 60, 70, 80, 200, -1}},
      {{-1, -1, 0, 0, -1, 5}},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
      {{}},
  };
  for (const auto& c : cases) {
    app::Snapshot s = WithNodes(0);
    struct Want {
      int64_t key;
      std::string name;
    };
    std::vector<Want> want;
    for (size_t i = 0; i < c.delays.size(); ++i) {
      app::NodeView v;
      v.Name = v.Display = "m" + std::to_string(i);
      if (c.delays[i] >= 0) {
        v.Tested = true;
        v.Delay = c.delays[i];
      }
      s.Nodes.push_back(v);
      want.push_back({c.delays[i] < 0 ? 1048576 : c.delays[i] > 0 ? c.delays[i] : 2097152, v.Name});
    }
    std::stable_sort(want.begin(), want.end(), [](const Want& a, const Want& b) { return a.key < b.key; });
    auto menu = routeMenu(s, s.Routes[0], d);
    std::vector<std::string> got;
    for (size_t i = 2; i < menu.size() && menu[i].type == "radio"; ++i) got.push_back(menu[i].label.substr(0, menu[i].label.find('\t')));
    std::vector<std::string> expect;
    for (size_t i = 0; i < want.size() && i < 15; ++i) expect.push_back(want[i].name);
    EXPECT_EQ(got, expect) << c.delays.size();
    EXPECT_EQ(Find(menu, "All ") != nullptr, c.delays.size() > 15);
  }
}

TEST(TrayMenu, DirectModeDisablesTheNodeSubmenuAndDropsTheExit) {
  i18n::Set("en");
  MenuDeps d;
  d.live = true;
  auto s = WithNodes(3);
  s.Mode = "direct";
  auto m = trayMenu(s, d);
  EXPECT_EQ(m[0].label, "OK");
  ASSERT_NE(Find(m, "Node"), nullptr);
  EXPECT_TRUE(Find(m, "Node")->disabled);
  s.Providers.clear();
  auto m2 = trayMenu(s, d);
  ASSERT_NE(Find(m2, "Provider"), nullptr);
  EXPECT_TRUE(Find(m2, "Provider")->disabled);
}

// The state line ends with the snapshot's exit: its place's flag and its node's shown name,
// also for a node the snapshot does not list (by its name before the provider mark); no exit,
// the direct mode or the state "off" leave the exit out.
TEST(TrayMenu, StateLineNamesTheExit) {
  i18n::Set("en");
  MenuDeps d;
  d.live = true;
  app::Located de;
  de.Place = app::Place{"DE", "Berlin", "🇩🇪", 52.52, 13.40};
  struct Case {
    const char* what;
    std::function<void(app::Snapshot&)> change;
    std::string state;
  } cases[] = {
      {"a listed node", [](app::Snapshot&) {}, "OK · n3"},
      {"placed", [&](app::Snapshot& s) { s.Exit->Where = de; }, "OK · 🇩🇪 n3"},
      {"a node not listed", [&](app::Snapshot& s) { s.Exit = app::Exit{"far\u200b\u2039p1", de}; }, "OK · 🇩🇪 far"},
      {"listed under another display name",
       [](app::Snapshot& s) {
         s.Nodes[3].Display = "Tokyo 03";
       },
       "OK · Tokyo 03"},
      {"no exit", [](app::Snapshot& s) { s.Exit.reset(); }, "OK"},
      {"off", [](app::Snapshot& s) { s.State = "off"; }, "Off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = WithNodes(4);
    c.change(s);
    EXPECT_EQ(trayMenu(s, d)[0].label, c.state);
  }
}

TEST(TrayTitle, RatesArePaddedWithFigureSpaces) {
  EXPECT_EQ(trayTitle(false, 20000, 12), "");
  EXPECT_EQ(trayTitle(true, 20000, 12), "↓\u200720K ↑\u200712B");
  EXPECT_EQ(padRate(1000), "1.0K");
}

TEST(TrayIcon, SolidWhenTakenOverFadedWhenNot) {
  auto on = trayIconRGBA(true, false);
  auto off = trayIconRGBA(false, false);
  ASSERT_EQ(on.size(), 36u * 36 * 4);
  int maxOn = 0, maxOff = 0;
  for (size_t i = 3; i < on.size(); i += 4) {
    maxOn = std::max<int>(maxOn, on[i]);
    maxOff = std::max<int>(maxOff, off[i]);
  }
  EXPECT_EQ(maxOn, 255);
  EXPECT_EQ(maxOff, 102);  // 40 %
  EXPECT_EQ(on[0 * 4 + 3], 0);  // the corner stays clear
}

// The desktop's side of the menu knows its entries by identity: a refresh that only changes
// flags must keep every action, so a click on a menu opened before the refresh still lands.
TEST(TrayQt, RefreshKeepsTheActionsAndTheirClicksWhenOnlyFlagsChange) {
  i18n::Set("en");
  auto actions = std::make_shared<Actions>();
  int quits = 0;
  actions->quit = [&] { quits++; };
  Tray tray(actions, [] {});
  auto settle = [] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  auto find = [&](const QString& label) -> QAction* {
    for (QAction* a : tray.menu()->actions())
      if (a->text().startsWith(label)) return a;
    return nullptr;
  };
  auto s = WithNodes(4);
  tray.refresh(s);
  settle();
  QPointer<QAction> quit = find("Quit Zorel");
  QPointer<QAction> take = find("Takeover");
  ASSERT_NE(quit, nullptr);
  ASSERT_NE(take, nullptr);
  EXPECT_TRUE(take->isChecked());

  s.Takeover.On = false;
  tray.refresh(s);
  settle();
  ASSERT_TRUE(quit && take) << "the refresh rebuilt the menu";
  EXPECT_EQ(find("Quit Zorel"), quit.data());
  EXPECT_FALSE(take->isChecked());
  quit->trigger();
  EXPECT_EQ(quits, 1);

  // Another shape (more nodes in the list) builds the menu anew, and clicks still work.
  tray.refresh(WithNodes(40));
  settle();
  ASSERT_NE(find("Quit Zorel"), nullptr);
  find("Quit Zorel")->trigger();
  EXPECT_EQ(quits, 2);
}

// A menu built again for a new shape leaves no submenu of the old one behind: a tray that
// lives for weeks and sees its node count change would grow without end.
TEST(TrayQt, AMenuBuiltAgainLeavesNoOldSubmenus) {
  i18n::Set("en");
  Tray tray(std::make_shared<Actions>(), [] {});
  auto settle = [] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  for (int n : {4, 40, 5, 41, 6, 42}) {
    tray.refresh(WithNodes(n));
    settle();
  }
  // The providers' and the node's submenus, nothing more.
  EXPECT_EQ(tray.menu()->findChildren<QMenu*>().size(), 2);
}

// The flag emoji of the exit's and the nodes' places stands in the words of the state line,
// the Node submenu and the node entries, with a space after it, also after a refresh that
// changes only the flag; no entry has an icon. The model is built off the GUI thread.
TEST(TrayQt, FlagsStandInTheLabels) {
  i18n::Set("en");
  auto actions = std::make_shared<Actions>();
  Tray tray(actions, [] {});
  auto settle = [] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  auto s = WithNodes(3);
  s.Routes[0].Node = s.Nodes[0].Name;
  s.Nodes[0].Where.edit().Place = app::Place{"JP", "Tokyo", "🇯🇵", 35.68, 139.69};
  s.Exit = app::Exit{s.Nodes[0].Name, *s.Nodes[0].Where};
  std::thread([&] { tray.refresh(s); }).join();
  settle();
  auto nodeMenu = [&]() -> QMenu* {
    for (QAction* a : tray.menu()->actions())
      if (a->menu() && a->text().startsWith("Node")) return a->menu();
    return nullptr;
  };
  auto firstNode = [&]() -> QAction* {
    QMenu* nodes = nodeMenu();
    if (!nodes) return nullptr;
    for (QAction* a : nodes->actions())
      if (a->text().contains("n0\t")) return a;
    return nullptr;
  };
  ASSERT_NE(nodeMenu(), nullptr);
  ASSERT_NE(firstNode(), nullptr);
  QPointer<QAction> kept = firstNode();
  struct Step {
    const char* flag;
    QString shown;  // what stands before the node's name
  } steps[] = {{"🇯🇵", "🇯🇵 "}, {"🇩🇪", "🇩🇪 "}, {"", ""}};
  for (const auto& c : steps) {
    SCOPED_TRACE(c.flag);
    s.Nodes[0].Where.edit().Place->Flag = c.flag;
    s.Exit = app::Exit{s.Nodes[0].Name, *s.Nodes[0].Where};
    tray.refresh(s);
    settle();
    QAction* state = tray.menu()->actions().value(0);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), "OK · " + c.shown + "n0");
    EXPECT_EQ(nodeMenu()->menuAction()->text(), "Node\t" + c.shown + "n0");
    ASSERT_TRUE(kept);  // the same entry, its words changed
    EXPECT_EQ(kept.data(), firstNode());
    EXPECT_TRUE(kept->text().startsWith(c.shown + "n0\t")) << kept->text().toStdString();
    for (QAction* a : {state, nodeMenu()->menuAction(), kept.data()}) EXPECT_TRUE(a->icon().isNull());
  }
}

// Each route's own result: a node's test for the route replaces its default result, and the
// failure word says whether the test timed out or was refused.
TEST(TrayMenu, NodesShowTheRoutesOwnResultAndFailureWord) {
  i18n::Set("en");
  MenuDeps d;
  d.live = true;
  app::Snapshot s = WithNodes(0);
  s.Routes[0].Node = "a";
  auto node = [](const std::string& name, int64_t delay, bool tested, bool refused) {
    app::NodeView v;
    v.Name = v.Display = name;
    v.Delay = delay;
    v.Tested = tested;
    v.Refused = refused;
    return v;
  };
  s.Nodes = {node("a", 300, true, false), node("b", 0, true, true), node("c", 0, true, false), node("d", 0, false, false),
             node("e", 90, true, false), node("f", 0, false, false)};
  // "f" failed once, but long enough ago that no result is shown: untested, not failed.
  s.Nodes[5].History = {0};
  s.Nodes[5].Routes["default"] = speed::NodeTest{0, false, false, "", {0}};
  // For the default route, "a" measured 40 ms and "e" was refused.
  s.Nodes[0].Routes["default"] = speed::NodeTest{40, true, false, "", {40}};
  s.Nodes[4].Routes["default"] = speed::NodeTest{0, true, true, "", {0}};
  // Another route's result changes nothing here.
  s.Nodes[3].Routes["work"] = speed::NodeTest{10, true, false, "", {10}};
  s.Nodes[0].Where.edit().Place = app::Place{};
  s.Nodes[0].Where.edit().Place->Flag = "🇯🇵";
  s.Exit = app::Exit{"a", *s.Nodes[0].Where};
  auto m = trayMenu(s, d);
  const MenuItem* sub = Find(m, "Node");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->label, "Node\t🇯🇵 a");
  EXPECT_EQ(m[0].label, "OK · 🇯🇵 a");
  std::vector<std::string> labels;
  for (size_t i = 2; i < sub->sub.size(); ++i) labels.push_back(sub->sub[i].label);
  std::vector<std::string> want = {"🇯🇵 a\t40 ms", "d\t—", "f\t—", "b\tRefused", "c\tTimeout", "e\tRefused"};
  EXPECT_EQ(labels, want);
  EXPECT_TRUE(sub->sub[2].checked);
}

app::Snapshot Imported(bool selectable) {
  app::Snapshot s = WithNodes(2);
  s.Routes[0].Group = "Proxy";
  Json groups = Json::array();
  groups.push_back(Json{{"name", "Other"}, {"kind", "select"}, {"selectable", true}, {"members", Json::array()}});
  Json members = Json::array();
  members.push_back(Json{{"name", "Tokyo\u200b\u2039p1"}});
  members.push_back(Json{{"name", "Osaka"}});
  groups.push_back(Json{{"name", "Proxy"},
                        {"kind", selectable ? "select" : "url-test"},
                        {"now", "Osaka"},
                        {"selectable", selectable},
                        {"members", members}});
  s.Imported = Json{{"groups", groups}};
  return s;
}

TEST(TrayMenu, AnImportedGroupListsItsMembers) {
  i18n::Set("en");
  std::vector<std::pair<std::string, std::string>> picked;
  std::mutex mu;
  MenuDeps d;
  d.live = true;
  d.selectMember = [&](const std::string& g, const std::string& m) {
    std::lock_guard lock(mu);
    picked.push_back({g, m});
    return Ok();
  };
  struct {
    bool selectable;
    std::vector<std::string> labels;
  } cases[] = {
      {true, {"Tokyo", "Osaka"}},
      {false, {"Fastest · the core chooses by itself", "Tokyo", "Osaka"}},
  };
  for (const auto& c : cases) {
    auto m = trayMenu(Imported(c.selectable), d);
    const MenuItem* sub = Find(m, "Node");
    ASSERT_NE(sub, nullptr);
    std::vector<std::string> labels;
    for (const auto& it : sub->sub) labels.push_back(it.label);
    EXPECT_EQ(labels, c.labels);
    const MenuItem& osaka = sub->sub.back();
    EXPECT_TRUE(osaka.checked);
    EXPECT_EQ(osaka.disabled, !c.selectable);
    EXPECT_FALSE(sub->sub[sub->sub.size() - 2].checked);
    if (!c.selectable) { EXPECT_TRUE(sub->sub[0].disabled); }
  }
  // Choosing a member passes the group and the member's full name.
  auto m = trayMenu(Imported(true), d);
  Find(m, "Node")->sub[0].click(true);
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mu);
      if (!picked.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mu);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].first, "Proxy");
  EXPECT_EQ(picked[0].second, "Tokyo\u200b\u2039p1");
  // Without an imported view the submenu is empty.
  auto plain = Imported(true);
  plain.Imported.reset();
  EXPECT_TRUE(Find(trayMenu(plain, d), "Node")->sub.empty());
}

// The facts are what the menu shows: a change the menu doesn't show leaves them equal (no
// menu is made for it), every change it shows makes them differ.
TEST(TrayFacts, DifferOnlyWhereTheMenuDiffers) {
  i18n::Set("en");
  const app::Snapshot base = WithNodes(40);
  const TrayFacts was = trayFacts(base, true);
  struct Case {
    const char* what;
    std::function<void(app::Snapshot&)> change;
    bool shown;
  } cases[] = {
      {"version", [](app::Snapshot& s) { s.Version = "9.9"; }, false},
      {"rule count", [](app::Snapshot& s) { s.RuleCount = 1234; }, false},
      {"a failed node's error", [](app::Snapshot& s) { s.Nodes[4].Error = "reset"; }, false},
      {"a node outside the fifteen gets slower", [](app::Snapshot& s) { s.Nodes[5].History = {0}; }, false},
      {"a listed node's delay", [](app::Snapshot& s) { s.Nodes[3].Delay = 120; }, true},
      {"a listed node fails", [](app::Snapshot& s) { s.Nodes[39].Delay = 0; }, true},
      {"a listed node renamed", [](app::Snapshot& s) { s.Nodes[39].Display = "Osaka"; }, true},
      {"one more node", [](app::Snapshot& s) { s.Nodes.push_back(s.Nodes[1]); }, true},
      {"the state", [](app::Snapshot& s) { s.State = "degraded"; }, true},
      {"an issue", [](app::Snapshot& s) { s.FirstIssue = app::Issue{}; s.FirstIssue->Text = "The core stopped"; }, true},
      {"the mode", [](app::Snapshot& s) { s.Mode = "global"; }, true},
      {"takeover", [](app::Snapshot& s) { s.Takeover.On = false; }, true},
      {"TUN", [](app::Snapshot& s) { s.Takeover.Tun.Wanted = true; }, true},
      {"a provider turned off", [](app::Snapshot& s) { s.Providers[0].Enabled = false; }, true},
      {"a provider renamed", [](app::Snapshot& s) { s.Providers[0].Name = "Home"; }, true},
      {"the default route's node", [](app::Snapshot& s) { s.Routes[0].Node = "n6"; }, true},
      {"the default route on auto", [](app::Snapshot& s) { s.Routes[0].Auto = true; }, true},
      {"the default route sent direct", [](app::Snapshot& s) { s.Routes[0].Direct = true; }, true},
  };
  for (const auto& c : cases) {
    app::Snapshot s = base;
    c.change(s);
    EXPECT_EQ(trayFacts(s, true) != was, c.shown) << c.what;
    // Facts that are equal give the same menu.
    if (!c.shown) {
      MenuDeps d;
      d.live = true;
      auto a = trayMenu(base, d), b = trayMenu(s, d);
      ASSERT_EQ(a.size(), b.size()) << c.what;
      for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].label, b[i].label) << c.what;
    }
  }
  EXPECT_NE(trayFacts(base, false), was) << "live";
  // An imported group's choice is shown; another group's is not.
  const TrayFacts imported = trayFacts(Imported(true), true);
  auto s = Imported(true);
  (*s.Imported)["groups"][0]["now"] = "x";
  EXPECT_EQ(trayFacts(s, true), imported);
  // Its members' delays and tests show nowhere in the menu.
  (*s.Imported)["groups"][1]["members"][0]["delay"] = 85;
  (*s.Imported)["groups"][1]["members"][0]["tested"] = true;
  EXPECT_EQ(trayFacts(s, true), imported);
  (*s.Imported)["groups"][1]["now"] = "Tokyo\u200b\u2039p1";
  EXPECT_NE(trayFacts(s, true), imported);
  // The words follow the language.
  i18n::Set("zh");
  EXPECT_NE(trayFacts(base, true), was);
  i18n::Set("en");
}

// Snapshots that change nothing the menu shows make no model and touch no entry; a changed
// delay reaches the entry.
TEST(TrayQt, AnUnchangedMenuIsNotMadeAgain) {
  i18n::Set("en");
  Tray tray(std::make_shared<Actions>(), [] {});
  auto until = [](const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (cond()) return true;
    }
    return false;
  };
  auto nodeMenu = [&]() -> QMenu* {
    for (QAction* a : tray.menu()->actions())
      if (a->menu() && a->text().startsWith("Node")) return a->menu();
    return nullptr;
  };
  auto entry = [&](const QString& name) -> QString {
    QMenu* m = nodeMenu();
    if (!m) return {};
    for (QAction* a : m->actions())
      if (a->text().startsWith(name + "\t")) return a->text();
    return {};
  };
  auto s = WithNodes(40);
  tray.refresh(s);
  ASSERT_TRUE(until([&] { return entry("n39") == "n39\t461 ms"; }));
  EXPECT_EQ(tray.builds(), 1u);
  // Watch every entry's change from here.
  int changed = 0;
  std::function<void(QMenu*)> watch = [&](QMenu* m) {
    for (QAction* a : m->actions()) {
      QObject::connect(a, &QAction::changed, [&changed] { ++changed; });
      if (a->menu()) watch(a->menu());
    }
  };
  watch(tray.menu());
  for (int i = 0; i < 3; ++i) {
    s.Version = "v" + std::to_string(i);
    s.RuleCount = i;
    s.Nodes[4].Error = "reset " + std::to_string(i);
    tray.refresh(s);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(tray.builds(), 1u);
  EXPECT_EQ(changed, 0);
  // n3 becomes the fastest: its entry moves to the top and says so.
  s.Nodes[3].Delay = 120;
  s.Nodes[3].History = {120};
  tray.refresh(s);
  ASSERT_TRUE(until([&] { return entry("n3") == "n3\t120 ms"; }));
  EXPECT_EQ(tray.builds(), 2u);
  EXPECT_GT(changed, 0);
  EXPECT_TRUE(nodeMenu()->actions()[2]->text().startsWith("n3\t"));
}

// A tray that goes while its menu and title posts still wait leaves them nothing to do.
TEST(TrayQt, PostsLeftByATrayThatWentDoNothing) {
  i18n::Set("en");
  auto s = WithNodes(5);
  settings::Settings set = settings::Defaults();
  set.TraySpeed = true;
  Tick t;
  t.Down = 2048;
  t.Up = 1024;
  for (int i = 0; i < 3; ++i) {
    auto tray = std::make_unique<Tray>(std::make_shared<Actions>(), [] {});
    tray->refresh(s);
    tray->tick(t, set);
  }
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // And a tray that stays still takes its own.
  Tray tray(std::make_shared<Actions>(), [] {});
  tray.refresh(s);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto filled = [&] { return tray.menu() && !tray.menu()->actions().isEmpty(); };
  while (!filled() && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(filled());
}

// Two refreshes on two threads: the older one, held after making its model, posts after the
// newer one. The menu keeps the newer facts, and a refresh equal to them leaves it so.
TEST(TrayQt, AnOlderRefreshPostedLateDoesNotWin) {
  i18n::Set("en");
  Tray tray(std::make_shared<Actions>(), [] {});
  auto until = [](const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (cond()) return true;
    }
    return false;
  };
  auto mode = [&](const std::string& word) {
    const MenuItem* it = Find(tray.lastMenu(), word);
    return it && it->checked;
  };
  app::Snapshot rule = WithNodes(6), global = WithNodes(6);
  global.Mode = "global";
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, release = false;
  std::atomic<int> made{0};
  tray.modelMade = [&] {
    if (made++ != 0) return;  // only the first refresh waits
    std::unique_lock lock(mu);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  std::thread older([&] { tray.refresh(rule); });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return held; });
  }
  tray.refresh(global);  // the newer facts, posted first
  ASSERT_TRUE(until([&] { return mode("Global"); }));
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  older.join();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(mode("Global"));
  EXPECT_FALSE(mode("Rule"));
  tray.refresh(global);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(mode("Global"));
}

// With takeover off the node menu is live only while traffic flows through the port (programs
// set to it, LAN devices): a tick with traffic turns it on, a quiet tick off again, and ticks
// that leave the flag as it is build nothing.
TEST(TrayQt, TrafficWithTakeoverOffMakesTheNodeMenuLive) {
  i18n::Set("en");
  Tray tray(std::make_shared<Actions>(), [] {});
  auto until = [](const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (cond()) return true;
    }
    return false;
  };
  auto node = [&]() -> QAction* {
    for (QAction* a : tray.menu()->actions())
      if (a->menu() && a->text().startsWith("Node")) return a;
    return nullptr;
  };
  auto s = WithNodes(4);
  s.Takeover.On = false;
  settings::Settings st;
  tray.refresh(s);
  ASSERT_TRUE(until([&] { return node() != nullptr; }));
  EXPECT_FALSE(node()->isEnabled());
  EXPECT_EQ(tray.builds(), 1u);

  struct Step {
    const char* name;
    Tick t;
    bool live;
    size_t builds;
  };
  Tick quiet, down, up, conns;
  down.Down = 20000;
  up.Up = 12;
  conns.Active = 1;
  std::vector<Step> steps = {
      {"a quiet tick", quiet, false, 1},
      {"download", down, true, 2},
      {"still flowing", up, true, 2},
      {"a connection alone", conns, true, 2},
      {"quiet again", quiet, false, 3},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.name);
    tray.tick(c.t, st);
    ASSERT_TRUE(until([&] { return node() && node()->isEnabled() == c.live; }));
    EXPECT_EQ(tray.builds(), c.builds);
  }
  // A refresh after traffic keeps the flag the last tick gave it.
  tray.tick(down, st);
  ASSERT_TRUE(until([&] { return node() && node()->isEnabled(); }));
  s.Version = "v2";
  s.Nodes[0].Delay = 90;
  s.Nodes[0].History = {90};
  tray.refresh(s);
  auto n0 = [&] {
    auto m = tray.lastMenu();
    const MenuItem* n = Find(m, "Node");
    const MenuItem* e = n ? Find(n->sub, "n0\t") : nullptr;
    return e ? e->label : std::string();
  };
  ASSERT_TRUE(until([&] { return n0() == "n0\t90 ms"; }));
  EXPECT_TRUE(node()->isEnabled());
  // Takeover on: live whatever the traffic.
  tray.tick(quiet, st);
  ASSERT_TRUE(until([&] { return node() && !node()->isEnabled(); }));
  s.Takeover.On = true;
  tray.refresh(s);
  ASSERT_TRUE(until([&] { return node() && node()->isEnabled(); }));
  size_t built = tray.builds();
  tray.tick(quiet, st);
  tray.tick(down, st);
  QCoreApplication::processEvents();
  EXPECT_TRUE(node()->isEnabled());
  EXPECT_EQ(tray.builds(), built);
}

// A click flips a mark at once; when the action then fails, the menu is built again from a
// fresh snapshot and the mark goes back.
TEST(TrayQt, AFailedActionPutsItsMarkBack) {
  i18n::Set("en");
  auto actions = std::make_shared<Actions>();
  std::atomic<int> calls{0};
  actions->setSystemProxy = [&](bool) -> Status {
    calls++;
    return Fail("the desktop refused");
  };
  actions->setMode = [&](const std::string&) -> Status { return Fail("the core refused"); };
  Tray tray(actions, [] {});
  auto s = WithNodes(4);
  tray.snapshot = [s] { return s; };
  tray.refresh(s);
  auto find = [&](const QString& label) -> QAction* {
    for (QAction* a : tray.menu()->actions())
      if (a->text().startsWith(label)) return a;
    return nullptr;
  };
  auto until = [](const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (cond()) return true;
    }
    return false;
  };
  ASSERT_TRUE(until([&] { return find("System proxy") != nullptr; }));
  QAction* sys = find("System proxy");
  ASSERT_TRUE(sys->isChecked());
  sys->trigger();
  EXPECT_FALSE(sys->isChecked());
  ASSERT_TRUE(until([&] { return calls == 1 && find("System proxy")->isChecked(); }));
  // A radio: "Global mode" clicked, the mode change fails, "Rule mode" is checked again.
  find("Global mode")->trigger();
  EXPECT_TRUE(find("Global mode")->isChecked());
  ASSERT_TRUE(until([&] { return find("Rule mode")->isChecked() && !find("Global mode")->isChecked(); }));
}

}  // namespace
}  // namespace zorel::ui::tray

/*
 * Checks the tray at two levels: the menu, title and icon as plain values returned by functions,
 * and a live Tray whose QMenu is refreshed from snapshots. WithNodes supplies the snapshots for
 * both, and Find looks up items by the start of their label. The last test depends on order: it
 * refreshes, pumps events, and only then reads the actions.
 */
#include "ui/tray/tray.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

#include "i18n/i18n.h"

namespace zorel::ui::tray {
namespace {

// Nodes repeat in threes: tested, failed (a history of 0) and untested (no history). Delays fall
// as the index rises, so n0 has 500 ms and n39 has 461 ms. The default route names n3, which is in
// the list only when n is at least 4.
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
  for (int i = 0; i < n; ++i) {
    app::NodeView v;
    v.Name = v.Display = "n" + std::to_string(i);
    if (i % 3 == 0) {  // tested
      v.History = {int64_t(500 - i)};
      v.Delay = 500 - i;
    } else if (i % 3 == 1) {  // failed
      v.History = {0};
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

// Compares only the start of the label, and the first hit wins. Submenus are not searched, and the
// pointer is valid only as long as m is.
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
  // Stops the test here if the menu is too short, before items are read by index.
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
  // Of 40 nodes, 14 are tested (0, 3, … 39), 13 failed and 13 are untested, so the 15 places take
  // every tested node and one untested.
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
  // With no provider left the entry stays in the menu but is disabled.
  s.Providers.clear();
  auto m2 = trayMenu(s, d);
  ASSERT_NE(Find(m2, "Provider"), nullptr);
  EXPECT_TRUE(Find(m2, "Provider")->disabled);
}

TEST(TrayTitle, RatesArePaddedWithFigureSpaces) {
  EXPECT_EQ(trayTitle(false, 20000, 12), "");
  // Both rates take four characters, as "1.0K" does, so the title keeps its width while the
  // numbers change.
  EXPECT_EQ(trayTitle(true, 20000, 12), "↓\u200720K ↑\u200712B");
  EXPECT_EQ(padRate(1000), "1.0K");
}

TEST(TrayIcon, SolidWhenTakenOverFadedWhenNot) {
  auto on = trayIconRGBA(true, false);
  auto off = trayIconRGBA(false, false);
  ASSERT_EQ(on.size(), 36u * 36 * 4);
  int maxOn = 0, maxOff = 0;
  // Pixels are four bytes with alpha last, so starting at 3 and stepping by 4 reads alpha alone.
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
  // Lets queued events run before the menu is read; several rounds, because handling one event can
  // post another.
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
  // A QPointer turns null when its action is deleted, which lets the check after the second
  // refresh detect a rebuilt menu without touching a dangling pointer.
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
  // Triggers the action found before the refresh, as a click on an already open menu would.
  quit->trigger();
  EXPECT_EQ(quits, 1);

  // Another shape (more nodes in the list) builds the menu anew, and clicks still work.
  tray.refresh(WithNodes(40));
  settle();
  // Looked up again, because the earlier pointer may belong to the menu that was replaced.
  ASSERT_NE(find("Quit Zorel"), nullptr);
  find("Quit Zorel")->trigger();
  EXPECT_EQ(quits, 2);
}

}  // namespace
}  // namespace zorel::ui::tray

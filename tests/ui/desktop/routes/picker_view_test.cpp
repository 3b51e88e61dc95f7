#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>

#include <malloc.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/detail_scroll.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/desktop/routes/picker.h"
#include "ui/desktop/routes/picker_view.h"
#include "ui/support/render.h"
#include "ui/window/ago_clock.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

app::NodeView placed(const std::string& name, const std::string& display, const std::string& country,
                     const std::string& provider, int64_t delay) {
  app::NodeView n;
  n.Name = name;
  n.Display = display;
  n.Provider = provider;
  n.Type = "vmess";
  if (!country.empty()) n.Where.edit().Place = app::Place{.Country = country, .City = "", .Flag = ""};
  n.Where.edit().Source = "probe";
  n.Tested = delay != 0;
  n.Delay = delay > 0 ? delay : 0;
  n.History = {delay, 180, 320, 600};
  return n;
}

// A window showing one user group "G" over nodes from two providers, with long, CJK and
// right-to-left names.
std::shared_ptr<UI> sceneUI(std::string* id, const RenderOptions& o) {
  i18n::Set(o.lang);
  settings::Settings s;
  *id = s.Routing.AddGroup(s.Rules, "G");
  app::Snapshot snap;
  for (const auto& r : routes::Build(s.Routing, s.Rules)) {
    app::RouteView v;
    v.ID = r.ID;
    v.Name = routes::Title(r);
    v.Node = "jp1";
    v.Main = {.Name = "gstatic.com", .URL = "https://www.gstatic.com/generate_204"};
    v.Targets = {v.Main, {.Name = "github.com", .URL = "https://github.com/"}};
    v.Sites = {{.Name = "github.com", .URL = "https://github.com/", .Delay = 420, .Tested = true}};
    snap.Routes.push_back(v);
  }
  snap.Providers = {{.ID = "p1", .Name = "Alpha", .Enabled = true}, {.ID = "p2", .Name = "Beta 云", .Enabled = true}};
  snap.Nodes = {placed("jp1", "Tokyo 01", "JP", "p1", 80),
                placed("jp2", "東京 超长的节点名称用来测试省略号是否正常显示 02", "JP", "p2", 240),
                placed("us1", "Dallas", "US", "p1", 0),
                placed("ar", "القاهرة عقدة", "EG", "p2", -1),
                placed("x", "<b>x</b>", "", "p1", 510)};
  snap.Nodes[0].Download = app::DownloadTest{.Mbps = 88.4, .At = std::chrono::system_clock::now()};
  snap.Settings = s;
  auto ui = FixtureUI(snap, o);
  UI::registerPage("routes", [](UI& u, const theme::Pal& p, QWidget* parent) { return RoutesPage(u, p, parent); });
  ui->page.Set("routes");
  openGroup(*ui, *id);
  return ui;
}

// The node picker of group id filling root at size, as the page named where shows it; shown
// and settled.
void showPicker(QWidget& root, UI& ui, const theme::Pal& p, const std::string& id, QSize size,
                const char* where = "routes") {
  root.resize(size);
  NodePicker(ui, p, id, nullptr, &root, where)->resize(size);
  root.show();
  testing::Settle();
}

// Closes the picker and drops the group's draft.
void closePicker(UI& ui, const std::string& id) {
  RoutesOf(ui).picking.Set("");
  discardDraft(ui, id);
}

QAbstractButton* button(QWidget* host, const std::string& name) {
  return host->findChild<QAbstractButton*>(QString::fromStdString(name));
}

// The strategy tab lent to other views: the host names the group and the view; a fixed group
// shows its strategy choice and node picker, "direct" its note, a host without a group nothing.
TEST(RoutesPickerView, StrategyTabLentThroughItsPart) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  draftPolicy(*ui, id, [](routes::Policy& p) { p.Mode = "fixed"; });
  auto build = UI::partBuilder("groupPolicyTabOn");
  ASSERT_TRUE(build);
  struct {
    std::string route;
    bool tab, picker, scroll;
  } cases[] = {{id, true, true, false}, {"direct", true, false, true}, {"", false, false, false}};
  for (const auto& c : cases) {
    QWidget host;
    host.resize(900, 700);
    host.setProperty("route", QString::fromStdString(c.route));
    host.setProperty("place", "home");
    QWidget* tab = build(*ui, theme::PaperLight(), &host);
    ASSERT_NE(tab, nullptr) << c.route;
    tab->resize(900, 700);
    host.show();
    testing::Settle();
    EXPECT_EQ(host.findChild<QWidget*>(QString::fromStdString("strategy:" + c.route)) != nullptr, c.tab) << c.route;
    EXPECT_EQ(host.findChild<QWidget*>(QString::fromStdString("pol:" + c.route)) != nullptr, c.scroll) << c.route;
    EXPECT_EQ(host.findChild<QWidget*>(QString::fromStdString("picker:" + c.route)) != nullptr, c.picker) << c.route;
    if (c.picker) {
      EXPECT_NE(host.findChild<QWidget*>("node:jp1"), nullptr);
    }
  }
  // Away from the routes page the picker's dialogs open over its window all the same.
  ui->page.Set("home");
  QWidget host;
  host.resize(900, 700);
  host.setProperty("route", QString::fromStdString(id));
  host.setProperty("place", "home");
  QWidget* tab = build(*ui, theme::PaperLight(), &host);
  tab->resize(900, 700);
  host.show();
  testing::Settle();
  EXPECT_EQ(host.findChild<QWidget*>("targets-dialog"), nullptr);
  openTargets(*ui, id);
  testing::Settle();
  auto* dialog = host.findChild<QWidget*>("targets-dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisibleTo(&host));
  RoutesOf(*ui).targetsOpen.Set(false);
  openBandwidth(*ui, id, {"jp1"});
  testing::Settle();
  EXPECT_NE(host.findChild<QWidget*>("bw-start"), nullptr);
  RoutesOf(*ui).bwOpen.Set(false);
  testing::Settle();
}

// The strategy tab's body: on a node of its own, the picker carries the lead block (the kind
// choice) at its head and the title folds with its node list; going direct, the lead block with its note sits in a scroll view the
// detail's title follows; back from the rules tab the body is new and the title follows its
// scroll. The draft bar spans the tab and draws one hair line along its top.
// The tab body is built anew when the group's refusing flag changes, and only then: another
// snapshot keeps it.
TEST(RoutesPickerView, TheStrategyBodyIsBuiltAnewWhenTheGroupRefuses) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  auto strategyNow = [&] { return host->findChild<QWidget*>(QString::fromStdString("strategy:" + id)); };
  QPointer<QWidget> first = strategyNow();
  ASSERT_NE(first, nullptr);
  app::Snapshot s = *ui->snap.Peek();
  for (auto& r : s.Routes)
    if (r.ID == id) r.Share = 0.5;
  ui->setSnapshot(s);
  testing::Settle();
  EXPECT_EQ(strategyNow(), first.data()) << "a snapshot that leaves the flag alone keeps the body";
  for (auto& r : s.Routes)
    if (r.ID == id) r.Reject = true;
  ui->setSnapshot(s);
  testing::Settle();
  ASSERT_NE(strategyNow(), nullptr);
  EXPECT_TRUE(first.isNull() || strategyNow() != first.data());
}

TEST(RoutesPickerView, StrategyBodyLeadScrollAndDraftBar) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  auto* picker = host->findChild<QWidget*>(QString::fromStdString("picker:" + id));
  ASSERT_NE(picker, nullptr);
  auto* lead = picker->findChild<QWidget*>("lead");
  ASSERT_NE(lead, nullptr) << "the picker shows the lead block";
  EXPECT_NE(lead->findChild<QWidget*>("policy"), nullptr);
  EXPECT_EQ(host->findChild<QWidget*>(QString::fromStdString("pol:" + id)), nullptr);
  testing::Settle();
  // The node list's own scroll is the one the detail's title folds with; back from the rules
  // tab the strategy tab is built anew, and the title follows the new list's scroll.
  auto* nodes = picker->findChild<QAbstractScrollArea*>("nodes");
  ASSERT_NE(nodes, nullptr);
  ASSERT_TRUE(testing::WaitUntil([&] { return RoutesOf(*ui).dsc.Peek() != nullptr; }));
  std::shared_ptr<ScrollState> listState = RoutesOf(*ui).dsc.Peek();
  EXPECT_EQ(listState->ymax.Peek(), nodes->verticalScrollBar()->maximum());
  ui->home.dtab.Set("rules");
  testing::Settle();
  ASSERT_TRUE(testing::WaitUntil([&] { return RoutesOf(*ui).dsc.Peek() && RoutesOf(*ui).dsc.Peek() != listState; }));
  std::shared_ptr<ScrollState> rulesState = RoutesOf(*ui).dsc.Peek();
  ui->home.dtab.Set("");
  testing::Settle();
  {
    auto* again = host->findChild<QWidget*>(QString::fromStdString("picker:" + id));
    ASSERT_NE(again, nullptr);
    auto* nodesAgain = again->findChild<QAbstractScrollArea*>("nodes");
    ASSERT_NE(nodesAgain, nullptr);
    ASSERT_TRUE(testing::WaitUntil([&] {
      auto d = RoutesOf(*ui).dsc.Peek();
      return d && d != rulesState && d != listState;
    }));
    EXPECT_EQ(RoutesOf(*ui).dsc.Peek()->ymax.Peek(), nodesAgain->verticalScrollBar()->maximum());
  }

  setPolicyType(*ui, id, "direct");
  testing::Settle();
  auto* scroll = host->findChild<QAbstractScrollArea*>(QString::fromStdString("pol:" + id));
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(host->findChild<QWidget*>(QString::fromStdString("picker:" + id)), nullptr);
  ASSERT_NE(scroll->findChild<QWidget*>("lead"), nullptr);
  EXPECT_TRUE(testing::Shows(scroll, "This group's traffic uses this machine's network, with no node. Its node strategy is "
                                     "kept, and is as it was once you switch back to a node."));
  ASSERT_TRUE(testing::WaitUntil([&] { return RoutesOf(*ui).dsc.Peek() != nullptr; }));
  std::shared_ptr<ScrollState> polState = RoutesOf(*ui).dsc.Peek();
  scroll->verticalScrollBar()->setRange(0, 100);
  scroll->verticalScrollBar()->setValue(30);
  EXPECT_EQ(polState->y.Peek(), 30);
  ui->home.dtab.Set("rules");
  testing::Settle();
  ASSERT_TRUE(testing::WaitUntil([&] { return RoutesOf(*ui).dsc.Peek() && RoutesOf(*ui).dsc.Peek() != polState; }));
  ui->home.dtab.Set("");
  testing::Settle();
  {
    // Back from the rules tab the tab is new, at the top, and the title follows its scroll.
    auto* scrollAgain = host->findChild<QAbstractScrollArea*>(QString::fromStdString("pol:" + id));
    ASSERT_NE(scrollAgain, nullptr);
    EXPECT_EQ(scrollAgain->verticalScrollBar()->value(), 0);
    ASSERT_TRUE(testing::WaitUntil([&] { return RoutesOf(*ui).dsc.Peek() && RoutesOf(*ui).dsc.Peek() != polState; }));
    std::shared_ptr<ScrollState> again = RoutesOf(*ui).dsc.Peek();
    scrollAgain->verticalScrollBar()->setRange(0, 100);
    scrollAgain->verticalScrollBar()->setValue(20);
    EXPECT_EQ(again->y.Peek(), 20) << "the title follows the new scroll";
  }

  setPolicyType(*ui, id, "auto");
  draftPolicy(*ui, id, [](routes::Policy& p) { p.Regions = {"JP"}; });
  testing::Settle();
  QImage img = host->grab().toImage();
  auto* bar = host->findChild<controls::Box*>(QString::fromStdString("draft:" + id));
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->look.border) << "no frame around the bar";
  {
    // The bar spans the tab body and stands on its foot; the lead block pads itself 16/24/8/24.
    auto* body = host->findChild<QWidget*>("tab-body");
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->isAncestorOf(bar));
    EXPECT_EQ(bar->mapTo(body, QPoint()).x(), 0);
    EXPECT_EQ(bar->width(), body->width());
    EXPECT_EQ(bar->mapTo(body, QPoint(0, bar->height())).y(), body->height());
    auto* lead = body->findChild<QWidget*>("lead");
    ASSERT_NE(lead, nullptr);
    auto* policy = lead->findChild<QWidget*>("policy");
    ASSERT_NE(policy, nullptr);
    QPoint at = policy->mapTo(body, QPoint());
    EXPECT_EQ(at.x(), 24);
    EXPECT_EQ(policy->width(), body->width() - 48);
  }
  auto* line = bar->findChild<controls::Box*>("draft-line");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->geometry(), QRect(0, 0, bar->width(), 1));
  auto pixel = [&](QPoint in) { return img.pixelColor(bar->mapTo(host.get(), in) * img.devicePixelRatio()); };
  QColor fill = pixel(QPoint(bar->width() / 2, 5));
  EXPECT_NE(pixel(QPoint(bar->width() / 2, 0)), fill) << "the line along the top";
  EXPECT_EQ(pixel(QPoint(bar->width() / 2, bar->height() - 1)), fill) << "no line along the bottom";
  EXPECT_EQ(pixel(QPoint(0, bar->height() / 2)), fill) << "nor along the side";
}

// The kind choice is the kit's segmented track: one segment per kind, keyed by the kind id, all
// sharing the row evenly however long their captions; the picked one reads in ink and is the
// checked radio. A locked exit closes "direct" and "follow" with the lock's tooltip, and the
// picked segment stays open.
TEST(RoutesPickerView, KindSegmentsShareTheRowAndTheLockClosesTheWaysOut) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  auto* seg = host->findChild<QWidget*>("policy");
  ASSERT_NE(seg, nullptr);
  auto segment = [&](const std::string& k) { return seg->findChild<QAbstractButton*>(QString::fromStdString(k)); };
  std::vector<PolicyKind> kinds = strategy::policyTypes(id);
  ASSERT_EQ(kinds.size(), 5u);
  int total = 0;
  for (const auto& k : kinds) {
    auto* b = segment(k.id);
    ASSERT_NE(b, nullptr) << k.id;
    EXPECT_NEAR(b->width(), segment(kinds[0].id)->width(), 1) << k.id << ": the segments share the row";
    EXPECT_EQ(b->accessibleName().toStdString(), k.label);
    EXPECT_EQ(b->isChecked(), k.id == "auto") << k.id;
    total += b->width();
  }
  EXPECT_GE(total, seg->width() - 4 - 5) << "the segments fill the track";
  auto word = [&](const std::string& k) { return segment(k)->findChild<controls::Text*>(); };
  theme::Pal p = theme::PaperLight();
  EXPECT_EQ(word("auto")->color(), p.ink);
  EXPECT_EQ(word("fixed")->color(), p.ink2);
  for (const auto& k : kinds) {
    EXPECT_GE(word(k.id)->width(), segment(k.id)->width() - 8) << k.id << ": the caption has its segment's room";
    EXPECT_FALSE(word(k.id)->elided()) << k.id;
  }
  // Narrower than its captions, the track cuts them rather than pushing out of its row.
  seg->resize(150, seg->height());
  testing::Settle();
  EXPECT_LE(segment("direct")->width(), 40);
  EXPECT_TRUE(word("follow")->elided());

  // The first lock asks first; confirmed, it is in the plan.
  ui->setLocked(id, true);
  ui->setLocked(id, true);
  testing::Settle();
  ASSERT_TRUE(ui->shownSettings().Routing.Locked(id));
  seg = host->findChild<QWidget*>("policy");
  ASSERT_NE(seg, nullptr);
  for (const auto& k : kinds) {
    bool closed = k.id == "direct" || k.id == "follow";
    EXPECT_EQ(segment(k.id)->isEnabled(), !closed) << k.id;
    EXPECT_EQ(segment(k.id)->toolTip().toStdString(), closed ? "The exit is locked; turn the lock off first" : "") << k.id;
  }
}

// Away from the routes page the picker's dialog layer follows the window's look: after a
// light/dark switch rebuilt the picker, "Test sites…" (open across the switch or opened after
// it) draws in the new colours, and the window keeps one layer.
TEST(RoutesPickerView, TheDialogLayerAwayFromTheRoutesPageFollowsTheLook) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  ui->page.Set("home");
  auto build = UI::partBuilder("groupPolicyTabOn");
  ASSERT_TRUE(build);
  QWidget host;
  host.resize(900, 700);
  host.setProperty("route", QString::fromStdString(id));
  host.setProperty("place", "home");
  auto showTab = [&](const theme::Pal& p) {
    QWidget* tab = build(*ui, p, &host);
    tab->resize(900, 700);
    tab->show();
    host.show();
    testing::Settle();
    return tab;
  };
  // The fill of the open test-sites dialog's card.
  auto cardFill = [&]() -> std::optional<theme::Color> {
    auto* scrim = host.findChild<QWidget*>("targets-dialog");
    if (!scrim || !scrim->isVisibleTo(&host)) return std::nullopt;
    auto* card = scrim->findChild<controls::Box*>(QString(), Qt::FindDirectChildrenOnly);
    if (!card || !card->look.fill) return std::nullopt;
    return card->look.fill();
  };
  auto layers = [&] { return host.findChildren<QWidget*>("picker-dialog-layer", Qt::FindDirectChildrenOnly).size(); };
  const theme::Pal light = theme::PaperLight(), dark = theme::PaperDark();
  ASSERT_NE(light.sheet, dark.sheet);
  QWidget* tab = showTab(light);
  openTargets(*ui, id);
  testing::Settle();
  EXPECT_EQ(cardFill(), light.sheet);
  // The switch rebuilds the window's content, the picker with it, while the dialog is open.
  delete tab;
  ui->dark.Set(true);
  tab = showTab(dark);
  EXPECT_EQ(cardFill(), dark.sheet) << "the dialog open across the switch";
  EXPECT_EQ(layers(), 1u);
  RoutesOf(*ui).targetsOpen.Set(false);
  testing::Settle();
  EXPECT_EQ(cardFill(), std::nullopt);
  // And back: opened after the switch.
  delete tab;
  ui->dark.Set(false);
  tab = showTab(light);
  openTargets(*ui, id);
  testing::Settle();
  EXPECT_EQ(cardFill(), light.sheet);
  EXPECT_EQ(layers(), 1u);
  // A picker shown again in the same look keeps the layer.
  QPointer<QWidget> layer = host.findChild<QWidget*>("picker-dialog-layer", Qt::FindDirectChildrenOnly);
  tab->hide();
  tab->show();
  testing::Settle();
  EXPECT_FALSE(layer.isNull());
  RoutesOf(*ui).targetsOpen.Set(false);
  testing::Settle();
}

// The backup order moves by dragging a row's grip onto another order row (a draft), and only
// there: other rows neither start a drag nor take a drop.
TEST(RoutesPickerView, BackupOrderRowsMoveByDrag) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  draftPolicy(*ui, id, [](routes::Policy& p) {
    p.Mode = "order";
    p.Order = {"jp1", "us1", "ar"};
  });
  std::unique_ptr<QWidget> host;
  testing::Keep(RenderWindow(ui, o, &host), "routes-picker-order-grips");
  auto* list = host->findChild<controls::VirtualList*>("nodes");
  ASSERT_NE(list, nullptr);
  auto keyOf = [&](const std::string& node) {
    for (const auto& k : list->keys())
      if (QWidget* row = list->rowWidget(k); row && row->objectName() == QString::fromStdString("node:" + node)) return k;
    return std::string();
  };
  ASSERT_FALSE(keyOf("jp1").empty());
  EXPECT_NE(host->findChild<QWidget*>("grip:jp1"), nullptr);
  EXPECT_EQ(host->findChild<QWidget*>("grip:jp2"), nullptr);  // not in the order
  // A row of the order is a group to a screen reader (a click does nothing there); its arrows
  // stay buttons. A row outside the order stays a button.
  auto roleOf = [&](const std::string& node) {
    QWidget* row = host->findChild<QWidget*>(QString::fromStdString("node:" + node));
    QAccessibleInterface* a = row ? QAccessible::queryAccessibleInterface(row) : nullptr;
    return a ? a->role() : QAccessible::NoRole;
  };
  EXPECT_EQ(roleOf("jp1"), QAccessible::Grouping);
  EXPECT_EQ(roleOf("jp2"), QAccessible::Button);
  {
    QWidget* row = host->findChild<QWidget*>("node:jp1");
    ASSERT_NE(row, nullptr);
    bool arrows = false;
    for (auto* b : row->findChildren<QAbstractButton*>())
      if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b); a && a->role() == QAccessible::Button) arrows = true;
    EXPECT_TRUE(arrows) << "the order's arrows stay buttons";
  }
  struct {
    std::string node, onto;
    std::vector<std::string> want;
  } cases[] = {
      {"jp1", "ar", {"us1", "ar", "jp1"}},   // dragged down: after the target
      {"jp1", "us1", {"jp1", "us1", "ar"}},  // dragged up: before it
      {"us1", "jp2", {"jp1", "us1", "ar"}},  // onto a row outside the order: nothing
      {"jp2", "us1", {"jp1", "us1", "ar"}},  // a row outside the order: nothing
  };
  for (const auto& c : cases) {
    std::string from = keyOf(c.node), onto = keyOf(c.onto);
    ASSERT_FALSE(from.empty() || onto.empty()) << c.node << " " << c.onto;
    list->onMove(from, size_t(list->indexOf(onto)));
    testing::Settle();
    EXPECT_EQ(shownPolicy(*ui, id).Order, c.want) << c.node << " onto " << c.onto;
  }
  EXPECT_TRUE(drafted(*ui, id));
  // A ticked node of an excluding list is struck through and has no mark.
  draftPolicy(*ui, id, [](routes::Policy& p) {
    p.Mode = "auto";
    p.Nodes = {"us1"};
    p.ExceptNodes = true;
  });
  RoutesOf(*ui).picking.Set(id);
  testing::Keep(RenderWindow(ui, o, &host), "routes-picker-excluding");
  QWidget* us1 = host->findChild<QWidget*>("node:us1");
  ASSERT_NE(us1, nullptr);
  bool struck = false;
  for (auto* t : us1->findChildren<controls::Text*>()) struck = struck || t->font().strikeOut();
  EXPECT_TRUE(struck);
  EXPECT_FALSE(testing::Shows(us1, "✕"));
}

// The toggle chip keeps its width for the width text's digits, tells whether it is checked
// and strikes its text through when asked.
TEST(RoutesPickerView, ToggleChipWidthCheckAndStrike) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  int clicks = 0;
  auto* narrow = ChipStruck(&host, p, "a", "1", "88", false, false, [&] { clicks++; });
  auto* wide = ChipStruck(&host, p, "b", "99", "88", true, true, [&] { clicks++; });
  EXPECT_EQ(narrow->minimumWidth(), wide->minimumWidth());
  EXPECT_FALSE(narrow->isChecked());
  EXPECT_TRUE(wide->isChecked());
  EXPECT_FALSE(narrow->findChild<controls::Text*>("chip-text")->font().strikeOut());
  EXPECT_TRUE(wide->findChild<controls::Text*>("chip-text")->font().strikeOut());
  wide->click();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(wide->isChecked());  // the check follows the state, not the click
  EXPECT_FALSE(Chip(&host, p, "c", "x", "x", true, [] {})->findChild<controls::Text*>("chip-text")->font().strikeOut());
}

TEST(RoutesPickerView, ScopeChipsSearchAndColumns) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  draftPolicy(*ui, id, [](routes::Policy& p) {
    p.Mode = "auto";
    p.Regions = {"JP"};
    p.Providers = {"p2"};
    p.ExceptProviders = true;
  });
  std::unique_ptr<QWidget> host;
  testing::Keep(RenderWindow(ui, o, &host), "routes-picker-auto-chips");
  // The set conditions show as chips; "By" and "Nodes" are not set.
  EXPECT_NE(host->findChild<QWidget*>("chip:regions-menu"), nullptr);
  EXPECT_NE(host->findChild<QWidget*>("chip:providers-menu"), nullptr);
  EXPECT_EQ(host->findChild<QWidget*>("chip:by-menu"), nullptr);
  // The providers chip names the one left out (p2), not the one kept.
  QWidget* from = host->findChild<QWidget*>("chip:providers-menu");
  ASSERT_NE(from, nullptr);
  EXPECT_TRUE(testing::Shows(from, "All but Beta 云")) << testing::Texts(from).join(" | ").toStdString();
  EXPECT_FALSE(testing::Shows(from, "Alpha"));
  // The divider between the pill and "×" is decoration, left out for assistive technology;
  // the "×" fill under the pointer keeps inside the chip's rounded right-hand corners.
  auto* div = from->findChild<QWidget*>("chip-div");
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(controls::A11yOf(div), controls::A11y::Hidden);
  {
    auto* x = button(host.get(), "x:providers-menu");
    ASSERT_NE(x, nullptr);
    QPoint top(x->geometry().center().x(), x->geometry().top() + 2);
    QPoint corner = x->geometry().topRight();
    QImage before = RenderWidget(from, from->width(), from->height());
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(x, &enter);
    testing::Settle();
    QImage after = RenderWidget(from, from->width(), from->height());
    EXPECT_NE(after.pixelColor(top), before.pixelColor(top)) << "the hover fill shows";
    EXPECT_EQ(after.pixelColor(corner), before.pixelColor(corner)) << "but not in the rounded corner";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(x, &leave);
  }
  // The "×" of Where lifts it in the draft only.
  button(host.get(), "x:regions-menu")->click();
  testing::Settle();
  EXPECT_TRUE(shownPolicy(*ui, id).Regions.empty());
  EXPECT_EQ(drafts::savedPolicy(ui->shownSettings(), id).Regions, std::vector<std::string>{});
  EXPECT_TRUE(drafted(*ui, id));
  // The search narrows the list by shown name; Escape in a filled field clears it.
  auto* q = host->findChild<QLineEdit*>("q");
  ASSERT_NE(q, nullptr);
  ui->home.query.Set("dallas");
  testing::Settle();
  EXPECT_EQ(q->text(), "dallas");
  EXPECT_NE(host->findChild<QWidget*>("node:us1"), nullptr);
  EXPECT_EQ(host->findChild<QWidget*>("node:jp1"), nullptr);
  // Sorting by name from the column head.
  ui->home.query.Set("");
  testing::Settle();
  auto* byName = button(host.get(), "sortname");
  ASSERT_NE(byName, nullptr);
  byName->click();
  testing::Settle();
  EXPECT_EQ(RoutesOf(*ui).sortBy.Peek(), "name");
  // A fixed group shows the region chip instead, following the list's filter.
  discardDraft(*ui, id);
  setPolicyType(*ui, id, "fixed");
  ui->home.region.Set("JP");
  testing::Settle();
  testing::Keep(RenderWindow(ui, o, &host), "routes-picker-fixed-region");
  EXPECT_NE(host->findChild<QWidget*>("chip:region"), nullptr);
  EXPECT_EQ(host->findChild<QWidget*>("node:us1"), nullptr);
  EXPECT_NE(host->findChild<QWidget*>("node:jp1"), nullptr);
  // Opening another group clears the search and the region filter.
  openGroup(*ui, "default");
  EXPECT_EQ(ui->home.region.Peek(), "");
}

controls::PopMenu* openMenu() {
  controls::PopMenu* menu = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* m = dynamic_cast<controls::PopMenu*>(w); m && m->isVisible()) menu = m;
  return menu;
}

// A chip bar outlives the snapshot it was built from when newer ones change nothing it shows;
// its menus then list the nodes of the newest snapshot. Freed memory is overwritten here, so a
// menu that kept the old snapshot reads garbage.
TEST(RoutesPickerView, ScopeMenusOpenOnTheNewestSnapshot) {
  mallopt(M_PERTURB, 0xa5);
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  draftPolicy(*ui, id, [](routes::Policy& p) {
    p.Mode = "auto";
    p.Regions = {"JP"};
    p.Providers = {"p1"};
  });
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  QWidget* chip = host->findChild<QWidget*>("chip:regions-menu");
  ASSERT_NE(chip, nullptr);
  // Two newer snapshots with as many regions: the Dallas node now stands in Germany, and a
  // few thousand more nodes make the old snapshot's memory worth reusing.
  for (int i = 0; i < 2; i++) {
    app::Snapshot s = *ui->snap.Peek();
    s.Nodes[2].Where.edit().Place->Country = "DE";
    for (int k = 0; k < 2000; k++)
      s.Nodes.push_back(placed("n" + std::to_string(i) + "-" + std::to_string(k), "more", "JP", "p2", 90));
    ui->setSnapshot(s);
    testing::Settle();
  }
  ASSERT_EQ(host->findChild<QWidget*>("chip:regions-menu"), chip) << "the bar was rebuilt; the case no longer holds";
  auto* pill = chip->findChild<QAbstractButton*>("regions-menu");
  ASSERT_NE(pill, nullptr);
  pill->click();
  testing::Settle();
  controls::PopMenu* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(menu->findChild<QWidget*>("r:DE"), nullptr);
  EXPECT_EQ(menu->findChild<QWidget*>("r:US"), nullptr);
  menu->close();
  testing::Settle();
  // "＋ Filter" fills every field's menu at once from the same newest snapshot.
  button(host.get(), "fadd")->click();
  testing::Settle();
  menu = openMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(menu->findChild<QWidget*>("providers-menu"), nullptr);
  menu->close();
  testing::Settle();
  mallopt(M_PERTURB, 0);
}

// The chip bar is not rebuilt for what its chips do not show; what they show follows at once:
// the Where menu splits the regions by the common regions stored when it opens, and the From
// chip names its source as the newest snapshot has it.
TEST(RoutesPickerView, ScopeChipsFollowCommonRegionsAndSourceNames) {
  i18n::Set("en");
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  draftPolicy(*ui, id, [](routes::Policy& p) {
    p.Mode = "auto";
    p.Regions = {"JP"};
    p.Providers = {"p1"};
  });
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  QWidget* chip = host->findChild<QWidget*>("chip:regions-menu");
  ASSERT_NE(chip, nullptr);
  auto menuOrder = [&] {
    chip->findChild<QAbstractButton*>("regions-menu")->click();
    testing::Settle();
    controls::PopMenu* menu = openMenu();
    EXPECT_NE(menu, nullptr);
    if (!menu) return false;
    QWidget* us = menu->findChild<QWidget*>("r:US");
    QWidget* eg = menu->findChild<QWidget*>("r:EG");
    EXPECT_TRUE(us && eg);
    bool usFirst = us && eg && us->mapTo(menu, QPoint()).y() < eg->mapTo(menu, QPoint()).y();
    menu->close();
    testing::Settle();
    return usFirst;
  };
  // No common regions stored: the busiest come first, EG (by code) before US.
  EXPECT_FALSE(menuOrder());
  ui->changeRouting([](settings::Settings& s) { s.CommonRegions = {"US"}; });
  testing::Settle();
  ASSERT_EQ(host->findChild<QWidget*>("chip:regions-menu"), chip) << "the bar was rebuilt; the case no longer holds";
  EXPECT_TRUE(menuOrder()) << "US is the one common region now";
  // A renamed source, then a deleted one.
  QWidget* from = host->findChild<QWidget*>("chip:providers-menu");
  ASSERT_NE(from, nullptr);
  EXPECT_TRUE(testing::Shows(from, "Alpha"));
  app::Snapshot s = *ui->snap.Peek();
  s.Providers[0].Name = "Gamma";
  ui->setSnapshot(s);
  testing::Settle();
  from = host->findChild<QWidget*>("chip:providers-menu");
  ASSERT_NE(from, nullptr);
  EXPECT_TRUE(testing::Shows(from, "Gamma")) << testing::Texts(from).join(" | ").toStdString();
  s.Providers.erase(s.Providers.begin());
  ui->setSnapshot(s);
  testing::Settle();
  from = host->findChild<QWidget*>("chip:providers-menu");
  ASSERT_NE(from, nullptr);
  EXPECT_TRUE(testing::Shows(from, "Removed source")) << testing::Texts(from).join(" | ").toStdString();
}

// The head's rules and looks: the filter bar's field look under the pointer and in focus, its
// wrapping, "Done" underlined, "＋ Filter"'s word, the rules under the head row, along the
// common-regions row's top and under the sites strip, the decorations left out for screen
// readers, and an empty list without column heads.
TEST(RoutesPickerView, HeadRulesLooksAndAnEmptyList) {
  i18n::Set("en");
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  draftPolicy(*ui, id, [](routes::Policy& p) {
    p.Mode = "auto";
    p.Regions = {"JP", "US", "EG"};
    p.Providers = {"p1"};
    p.Nodes = {"jp1"};
    p.DownloadEvery = 6;
  });
  RoutesOf(*ui).picking.Set(id);
  RoutesOf(*ui).regionsEdit.Set(true);
  std::unique_ptr<QWidget> host;
  testing::Keep(RenderWindow(ui, o, &host), "routes-picker-head");
  auto* bar = dynamic_cast<controls::Box*>(host->findChild<QWidget*>("nfbar"));
  ASSERT_NE(bar, nullptr);
  // Rest, hover and focus each draw their own border.
  theme::Color rest = bar->look.border();
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(bar, &enter);
  theme::Color hover = bar->look.border();
  auto* q = bar->findChild<QLineEdit*>("q");
  ASSERT_NE(q, nullptr);
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(q, &in);
  theme::Color focus = bar->look.border();
  EXPECT_FALSE(rest == hover);
  EXPECT_FALSE(hover == focus);
  EXPECT_FALSE(bar->look.shadow() == theme::kClear) << "the focus ring";
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(q, &out);
  EXPECT_TRUE(bar->look.shadow() == theme::kClear);
  // Four chips and "Done" leave the search no room at 420 px: it goes to a line of its own
  // and takes that line's width.
  QWidget* qbox = bar->findChild<QWidget*>("q-box");
  QWidget* chips = bar->findChild<QWidget*>("chip:regions-menu");
  ASSERT_TRUE(qbox && chips);
  int h = bar->layout()->heightForWidth(420);
  bar->layout()->setGeometry(QRect(0, 0, 420, h));
  EXPECT_GT(qbox->y(), chips->mapTo(bar, QPoint()).y() + 10);
  EXPECT_GT(qbox->width(), 200);
  // "Done" is underlined.
  QWidget* done = bar->findChild<QWidget*>("done");
  ASSERT_NE(done, nullptr);
  auto* word = done->findChild<controls::Text*>();
  ASSERT_NE(word, nullptr);
  EXPECT_TRUE(word->font().underline());
  // "＋ Filter" ends the bar in a smaller, semi-bold word than a plain quiet button's.
  QWidget* add = bar->findChild<QWidget*>("fadd");
  ASSERT_NE(add, nullptr);
  auto* addWord = add->findChild<controls::Text*>();
  ASSERT_NE(addWord, nullptr);
  EXPECT_EQ(addWord->text(), "＋ Filter");
  EXPECT_EQ(addWord->font().pixelSize(), 12);
  EXPECT_EQ(addWord->font().weight(), QFont::DemiBold);
  // The rules: under the head row, along the common row's top, under the sites strip.
  QWidget* head = host->findChild<QWidget*>("head-row");
  ASSERT_NE(head, nullptr);
  EXPECT_NE(head->findChild<QWidget*>("head-rule", Qt::FindDirectChildrenOnly), nullptr);
  QWidget* common = host->findChild<QWidget*>("common");
  ASSERT_NE(common, nullptr);
  QWidget* top = common->findChild<QWidget*>("common-rule");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->y(), 0);
  EXPECT_EQ(top->height(), 1);
  EXPECT_EQ(dynamic_cast<controls::Box*>(common)->look.border, nullptr) << "no frame around the row";
  QWidget* sites = host->findChild<QWidget*>("sites");
  ASSERT_NE(sites, nullptr);
  EXPECT_NE(sites->findChild<QWidget*>("sites-rule", Qt::FindDirectChildrenOnly), nullptr);
  // Decorations are hidden from assistive technology.
  QWidget* glyph = bar->findChild<QWidget*>("search-glyph");
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(controls::A11yOf(glyph), controls::A11y::Hidden);
  RoutesOf(*ui).picking.Set("");
  testing::Settle();
  QWidget* dots = host->findChild<QWidget*>("nodes")->findChild<QWidget*>("dots");
  ASSERT_NE(dots, nullptr);
  EXPECT_EQ(controls::A11yOf(dots), controls::A11y::Hidden);
  // No node matches: the note stands alone, without column heads.
  ui->home.query.Set("no such node");
  testing::Settle();
  auto* list = host->findChild<controls::VirtualList*>("nodes");
  ASSERT_NE(list, nullptr);
  list->layoutNow();
  EXPECT_NE(list->findChild<QWidget*>("empty"), nullptr);
  EXPECT_EQ(list->findChild<QWidget*>("cols"), nullptr);
  // The head row, then the note alone.
  EXPECT_EQ(list->count(), 2u);
  EXPECT_EQ(list->keys()[0], std::string("\0head", 5));
}

// What a node row shows of the group's state, and that the rows in view ask for both their
// delay and their direct ping.
TEST(RoutesPickerView, NodeRowsMarksGoneWordsAndMeasurement) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  // The mark cell's content: the check, the current node's dot ("●"), or nothing.
  auto markOf = [](QWidget* host, const std::string& node) {
    auto* row = host->findChild<QWidget*>(QString::fromStdString("node:" + node));
    if (!row) return QString("(no row)");
    auto* cell = row->findChild<QWidget*>("mark-cell");
    if (!cell) return QString("(no mark cell)");
    if (auto* m = cell->findChild<controls::Text*>("mark")) return m->text();
    return cell->findChild<QWidget*>("current-dot") ? QString("●") : QString();
  };
  auto bar = [](QWidget* host, const std::string& node) {
    auto* row = host->findChild<QWidget*>(QString::fromStdString("node:" + node));
    return row && row->findChild<QWidget*>("current-bar") != nullptr;
  };
  struct {
    std::string name;
    std::function<void(routes::Policy&)> pol;
    bool picking, testing;
    std::string node, mark;
    bool bar;
  } cases[] = {
      {"the fixed node is checked", [](routes::Policy& p) { p.Mode = "fixed"; p.Fixed = "jp1"; }, false, false, "jp1", "✓", true},
      {"an automatic group's current node has a dot", [](routes::Policy& p) { p.Mode = "auto"; }, false, false, "jp1", "●", true},
      {"another node has no mark", [](routes::Policy& p) { p.Mode = "auto"; }, false, false, "us1", "", false},
      {"a ticked node of a naming list is checked",
       [](routes::Policy& p) {
         p.Mode = "auto";
         p.Nodes = {"us1"};
       },
       true, true, "us1", "✓", false},
      {"a ticked node of an excluding list has no mark",
       [](routes::Policy& p) {
         p.Mode = "auto";
         p.Nodes = {"us1"};
         p.ExceptNodes = true;
       },
       true, false, "us1", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    discardDraft(*ui, id);
    ui->changeRouting([&](settings::Settings& s) {
      s.Routing.ChangePolicy(id, [&](routes::Policy& p) {
        p = routes::Policy{};
        c.pol(p);
      });
    });
    RoutesOf(*ui).picking.Set(c.picking ? id : std::string());
    app::Snapshot s = *ui->snap.Peek();
    s.Pending.clear();
    if (c.testing) s.Pending.push_back("test:" + id);
    ui->setSnapshot(s);
    std::unique_ptr<QWidget> host;
    RenderWindow(ui, o, &host);
    EXPECT_EQ(markOf(host.get(), c.node), QString::fromStdString(c.mark));
    EXPECT_EQ(bar(host.get(), c.node), c.bar);
    auto* row = host->findChild<QWidget*>(QString::fromStdString("node:" + c.node));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QWidget*>("stability-wait") != nullptr, c.testing);
  }
  // A vanished pick while ticking an excluding list reads "Node no longer exists"; in a naming
  // list it will be skipped.
  for (bool except : {true, false}) {
    discardDraft(*ui, id);
    draftPolicy(*ui, id, [except](routes::Policy& p) {
      p.Mode = "auto";
      p.Nodes = {"gone1"};
      p.ExceptNodes = except;
    });
    RoutesOf(*ui).picking.Set(id);
    std::unique_ptr<QWidget> host;
    RenderWindow(ui, o, &host);
    EXPECT_TRUE(testing::Shows(host.get(), except ? "Node no longer exists" : "This node is gone and will be skipped")) << except;
  }
  closePicker(*ui, id);
  // The rows in view register their direct ping beside their delay test.
  QWidget root;
  root.resize(900, 800);
  ui->watch(&root, "window");
  QWidget* picker = NodePicker(*ui, theme::PaperLight(), id, nullptr, &root, "routes");
  picker->resize(900, 800);
  root.show();
  testing::Settle();
  ASSERT_TRUE(testing::WaitUntil([&] { return ui->seen.count("window") > 0; }));
  const auto& v = ui->seen["window"];
  EXPECT_NE(std::find(v.pings.begin(), v.pings.end(), "jp1"), v.pings.end());
  EXPECT_NE(std::find_if(v.tests.begin(), v.tests.end(), [](const speed::Target& t) { return t.Node == "jp1"; }), v.tests.end());
}

// The test-sites strip measures its sites through the group's node only when the snapshot
// lists that node, and starts doing so when a later snapshot brings the node in, with nothing
// else about the strip changed.
TEST(RoutesPickerView, SiteStripMeasuresOnceTheNodeAppears) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  app::Snapshot s = *ui->snap.Peek();
  for (auto& r : s.Routes)
    if (r.ID == id) r.Node = "late";
  ui->setSnapshot(s);
  QWidget root;
  root.resize(900, 800);
  ui->watch(&root, "window");
  QWidget* picker = NodePicker(*ui, theme::PaperLight(), id, nullptr, &root, "routes");
  picker->resize(900, 800);
  root.show();
  testing::Settle();
  auto throughLate = [&] {
    const auto& seen = ui->seen["window"];
    return std::find_if(seen.tests.begin(), seen.tests.end(), [](const speed::Target& t) {
             return t.Node == "late" && t.URL == "https://github.com/";
           }) != seen.tests.end();
  };
  ASSERT_NE(root.findChild<QWidget*>("sites"), nullptr);
  EXPECT_FALSE(throughLate()) << "no measurement through a node the snapshot lacks";
  s.Nodes.push_back(placed("late", "Late 01", "JP", "p1", 90));
  ui->setSnapshot(s);
  testing::Settle();
  EXPECT_TRUE(testing::WaitUntil(throughLate));
}

// A node row's cells line up under their column heads: the place number first, then the name,
// ping, delay and download, the mark cell after them, and for a backup order the actions box
// last ("＋" for a node to add, arrows and remove for one in the order). Every row has its
// rule along its bottom edge. A gone row shows its ping and delay as a dash in the mute colour,
// and nothing is measured for it.
TEST(RoutesPickerView, NodeRowCellsLineUpAndAGoneRowShowsDashes) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  theme::Pal p = theme::PaperLight();
  auto rightOf = [](QWidget* w, QWidget* root) { return w->mapTo(root, QPoint(w->width(), 0)).x(); };
  auto leftOf = [](QWidget* w, QWidget* root) { return w->mapTo(root, QPoint(0, 0)).x(); };
  struct Case {
    std::string name;
    std::function<void(routes::Policy&)> pol;
    bool picking;
  } cases[] = {
      {"an automatic group", [](routes::Policy& p) { p.Mode = "auto"; }, false},
      {"a backup order",
       [](routes::Policy& p) {
         p.Mode = "order";
         p.Order = {"jp1", "us1"};
       },
       false},
      {"ticking with a vanished pick",
       [](routes::Policy& p) {
         p.Mode = "auto";
         p.Nodes = {"gone1"};
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    discardDraft(*ui, id);
    draftPolicy(*ui, id, [&](routes::Policy& p) {
      p = routes::Policy{};
      c.pol(p);
    });
    RoutesOf(*ui).picking.Set(c.picking ? id : std::string());
    QWidget root;
    root.resize(900, 800);
    ui->watch(&root, "window");
    NodePicker(*ui, p, id, nullptr, &root, "routes")->resize(900, 800);
    root.show();
    testing::Settle();
    QWidget* cols = root.findChild<QWidget*>("cols");
    ASSERT_NE(cols, nullptr);
    QWidget* jp1 = root.findChild<QWidget*>("node:jp1");
    ASSERT_NE(jp1, nullptr);
    // The number columns end where their heads end; the mark cell comes after the download.
    for (const char* key : {"ping", "delay", "down"}) {
      QWidget* head = cols->findChild<QWidget*>(QString("sort") + (std::string(key) == "delay" ? "" : key));
      QWidget* cell = jp1->findChild<QWidget*>(key);
      ASSERT_NE(head, nullptr) << key;
      ASSERT_NE(cell, nullptr) << key;
      EXPECT_EQ(rightOf(cell, &root), rightOf(head, &root)) << key;
    }
    QWidget* mark = jp1->findChild<QWidget*>("mark-cell");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->width(), 14);
    EXPECT_GT(leftOf(mark, &root), rightOf(jp1->findChild<QWidget*>("down"), &root));
    // The current node of a group that is not fixed has the dot, except while ticking.
    EXPECT_EQ(mark->findChild<QWidget*>("current-dot") != nullptr, !c.picking);
    QWidget* rule = jp1->findChild<QWidget*>("rule", Qt::FindDirectChildrenOnly);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->geometry(), QRect(0, jp1->height() - 1, jp1->width(), 1));
    if (c.name == "a backup order") {
      auto* place = jp1->findChild<controls::Text*>("place");
      ASSERT_NE(place, nullptr);
      EXPECT_EQ(place->text(), "1");
      EXPECT_LT(rightOf(place, &root), leftOf(jp1->findChild<QWidget*>("more"), &root));
      QWidget* acts = jp1->findChild<QWidget*>("order-acts");
      ASSERT_NE(acts, nullptr);
      EXPECT_EQ(acts->width(), 98);
      EXPECT_GT(leftOf(acts, &root), rightOf(mark, &root));
      EXPECT_EQ(acts->findChild<QWidget*>("jp1:up"), nullptr) << "the first has no up arrow";
      EXPECT_NE(acts->findChild<QWidget*>("jp1:down"), nullptr);
      EXPECT_NE(acts->findChild<QWidget*>("jp1:remove"), nullptr);
      // A node to add: no place, "＋" in the actions box, and no mark.
      QWidget* jp2 = root.findChild<QWidget*>("node:jp2");
      ASSERT_NE(jp2, nullptr);
      EXPECT_EQ(jp2->findChild<controls::Text*>("place")->text(), "");
      auto* add = jp2->findChild<QWidget*>("order-acts")->findChild<controls::Text*>("add");
      ASSERT_NE(add, nullptr);
      EXPECT_EQ(add->text(), "＋");
      EXPECT_EQ(jp2->findChild<QWidget*>("mark-cell")->findChildren<QWidget*>().size(), 0);
      testing::Keep(RenderWidget(&root, 900, 420), "routes-picker-order-cells");
    } else {
      EXPECT_EQ(jp1->findChild<QWidget*>("place"), nullptr);
      EXPECT_EQ(jp1->findChild<QWidget*>("order-acts"), nullptr);
    }
    if (c.picking) {
      QWidget* gone = root.findChild<QWidget*>("node:gone1");
      ASSERT_NE(gone, nullptr);
      for (const char* key : {"ping", "delay", "down"}) {
        auto* t = gone->findChild<controls::Text*>(key);
        ASSERT_NE(t, nullptr) << key;
        EXPECT_EQ(t->text(), "\u2014") << key;
        EXPECT_EQ(t->color(), p.mute) << key;
        EXPECT_EQ(rightOf(t, &root), rightOf(jp1->findChild<QWidget*>(key), &root)) << key;
      }
      EXPECT_EQ(gone->findChild<QWidget*>("stability-wait"), nullptr);
      testing::Keep(RenderWidget(&root, 900, 420), "routes-picker-gone-row");
      ASSERT_TRUE(testing::WaitUntil([&] { return !ui->seen["window"].pings.empty(); }));
      const auto& seen = ui->seen["window"];
      EXPECT_EQ(std::find(seen.pings.begin(), seen.pings.end(), "gone1"), seen.pings.end());
      EXPECT_EQ(std::find_if(seen.tests.begin(), seen.tests.end(), [](const speed::Target& t) { return t.Node == "gone1"; }),
                seen.tests.end());
    }
  }
  closePicker(*ui, id);
}

// The column heads follow what they stand over without the picker being built again: a switch
// to a backup order and back brings in and takes away its blanks, so the number heads stay over
// their cells; a new address of the main target under the same name reaches the via-node tip.
TEST(RoutesPickerView, ColumnHeadsFollowTheStrategyAndTheMainTarget) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  theme::Pal p = theme::PaperLight();
  auto rightOf = [](QWidget* w, QWidget* root) { return w->mapTo(root, QPoint(w->width(), 0)).x(); };
  draftPolicy(*ui, id, [](routes::Policy& pol) { pol.Mode = "auto"; });
  QWidget root;
  showPicker(root, *ui, p, id, QSize(900, 800));
  struct {
    std::string name;
    std::function<void(routes::Policy&)> pol;
  } cases[] = {
      {"to a backup order",
       [](routes::Policy& pol) {
         pol.Mode = "order";
         pol.Order = {"jp1", "us1"};
       }},
      {"back to automatic", [](routes::Policy& pol) { pol = routes::Policy{.Mode = "auto"}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    draftPolicy(*ui, id, c.pol);
    testing::Settle();
    QWidget* cols = root.findChild<QWidget*>("cols");
    QWidget* jp1 = root.findChild<QWidget*>("node:jp1");
    ASSERT_TRUE(cols && jp1);
    for (const char* key : {"ping", "delay", "down"}) {
      QWidget* head = cols->findChild<QWidget*>(QString("sort") + (std::string(key) == "delay" ? "" : key));
      QWidget* cell = jp1->findChild<QWidget*>(key);
      ASSERT_TRUE(head && cell) << key;
      EXPECT_EQ(rightOf(cell, &root), rightOf(head, &root)) << key;
    }
  }
  app::Snapshot s = *ui->snap.Peek();
  for (auto& r : s.Routes)
    if (r.ID == id) r.Main.URL = "https://www.gstatic.com/another_204";
  ui->setSnapshot(s);
  testing::Settle();
  QWidget* via = root.findChild<QWidget*>("cols")->findChild<QWidget*>("sort");
  ASSERT_NE(via, nullptr);
  EXPECT_TRUE(via->toolTip().contains("https://www.gstatic.com/another_204")) << via->toolTip().toStdString();
  closePicker(*ui, id);
}

// A node's row keeps its widget while nodes come and go above it; the column row keys as the
// list's own row, and outside the phone its text heads keep their whole labels at a narrow width.
TEST(RoutesPickerView, RowsKeepTheirWidgetsAndTheHeadsTheirWidth) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  theme::Pal p = theme::PaperLight();
  draftPolicy(*ui, id, [](routes::Policy& pol) {
    pol.Mode = "fixed";
    pol.Fixed = "jp1";
  });
  QWidget root;
  showPicker(root, *ui, p, id, QSize(360, 800));
  QPointer<QWidget> us1 = root.findChild<QWidget*>("node:us1");
  ASSERT_TRUE(us1);
  for (const char* change : {"added above", "removed above"}) {
    SCOPED_TRACE(change);
    app::Snapshot s = *ui->snap.Peek();
    if (std::string(change) == "added above") {
      app::NodeView n = s.Nodes[0];
      n.Name = "new1";
      n.Display = "Osaka 01";
      s.Nodes.insert(s.Nodes.begin(), n);
    } else {
      s.Nodes.erase(s.Nodes.begin());
    }
    ui->setSnapshot(s);
    testing::Settle();
    EXPECT_EQ(root.findChild<QWidget*>("node:us1"), us1.data());
  }
  auto* list = root.findChild<controls::VirtualList*>("nodes");
  ASSERT_NE(list, nullptr);
  ASSERT_FALSE(list->keys().empty());
  ASSERT_GE(list->keys().size(), 2u);
  EXPECT_EQ(list->keys()[0], std::string("\0head", 5));
  EXPECT_EQ(list->keys()[1], std::string("\0cols", 5));
  QWidget* cols = root.findChild<QWidget*>("cols");
  ASSERT_NE(cols, nullptr);
  for (const char* key : {"sortname", "sortsource"}) {
    QWidget* h = cols->findChild<QWidget*>(key);
    ASSERT_NE(h, nullptr) << key;
    EXPECT_GE(h->width(), h->sizeHint().width()) << key;
  }
  closePicker(*ui, id);
}

// The common-regions editor is kept while a snapshot changes nothing it shows (a click on one of
// its chips is not lost to a rebuild), and made again when a count it shows changes.
TEST(RoutesPickerView, CommonRegionsEditorFollowsItsInputsOnly) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  ui->changeRouting([id](settings::Settings& s) { s.Routing.ChangePolicy(id, [](routes::Policy& p) { p.Mode = "auto"; }); });
  RoutesOf(*ui).regionsEdit.Set(true);
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  QPointer<QWidget> chip = host->findChild<QWidget*>("common")->findChild<QAbstractButton*>("JP");
  ASSERT_FALSE(chip.isNull());
  app::Snapshot s = *ui->snap.Peek();
  s.Nodes[0].Delay = 95;
  ui->setSnapshot(s);
  testing::Settle();
  EXPECT_FALSE(chip.isNull());
  EXPECT_EQ(host->findChild<QWidget*>("common")->findChild<QAbstractButton*>("JP"), chip.data());
  s.Nodes.push_back(placed("jp3", "Osaka", "JP", "p1", 70));
  ui->setSnapshot(s);
  testing::Settle();
  auto* now = host->findChild<QWidget*>("common")->findChild<QAbstractButton*>("JP");
  ASSERT_NE(now, nullptr);
  EXPECT_TRUE(testing::Shows(now, "JP 3"));
}

// With a controller the notes and the common-regions counts are worked out off the window's
// loop: a new snapshot changes neither view before the loop has run (the answer is posted), and
// after a burst of snapshots both show the newest one.
TEST(RoutesPickerView, NotesAndCommonCountsAreWorkedOffTheLoop) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  ui->changeRouting([id](settings::Settings& s) {
    s.Routing.ChangePolicy(id, [](routes::Policy& p) {
      p.Mode = "auto";
      p.Regions = {"JP"};
    });
  });
  ui->home.query.Set("a");  // "Dallas" and the Arabic name lie outside the range; Tokyo 01 has no "a"
  ui->app = std::make_shared<Actions>();
  QWidget host;
  auto* notes = PickNotesView(*ui, theme::PaperLight(), id, &host);
  auto* common = CommonRegionsView(*ui, theme::PaperLight(), id, &host);
  kit::Flush();
  // The first answer is there at once.
  EXPECT_TRUE(testing::Shows(notes, "Dallas is out of range: its region")) << testing::Texts(notes).join(" | ").toStdString();
  EXPECT_TRUE(testing::Shows(common, "JP 2"));
  app::Snapshot s = *ui->snap.Peek();
  s.Nodes.push_back(placed("us2", "Austin", "US", "p1", 90));
  ui->setSnapshot(s);
  kit::Flush();
  EXPECT_TRUE(testing::Shows(notes, "Dallas is out of range: its region"));
  ASSERT_TRUE(testing::WaitUntil([&] { return testing::Shows(notes, "2 of the nodes found are out of range: 2 by region"); }))
      << testing::Texts(notes).join(" | ").toStdString();
  // A burst: only the newest snapshot's answers stay.
  for (int i = 3; i <= 6; ++i) {
    s.Nodes.push_back(placed("jp" + std::to_string(i), "Kobe " + std::to_string(i), "JP", "p1", 60));
    s.Nodes.push_back(placed("us" + std::to_string(i), "Atlanta " + std::to_string(i), "US", "p1", 60));
    ui->setSnapshot(s);
    kit::Flush();
  }
  EXPECT_TRUE(testing::Shows(common, "JP 2"));
  ASSERT_TRUE(testing::WaitUntil([&] { return testing::Shows(common, "JP 6"); }));
  ASSERT_TRUE(testing::WaitUntil([&] { return testing::Shows(notes, "6 of the nodes found are out of range"); }))
      << testing::Texts(notes).join(" | ").toStdString();
  testing::Settle();
  EXPECT_TRUE(testing::Shows(common, "JP 6"));
  // In the picker a snapshot that changes only a delay keeps the notes as they are: nothing
  // there is worked out again on the window's loop.
  QWidget root;
  showPicker(root, *ui, theme::PaperLight(), id, QSize(900, 700));
  QPointer<QWidget> shown = root.findChild<QWidget*>("notes");
  ASSERT_FALSE(shown.isNull());
  s.Nodes[0].Delay = 99;
  ui->setSnapshot(s);
  testing::Settle();
  EXPECT_EQ(root.findChild<QWidget*>("notes"), shown.data());
  ui->closeWork();
  ui->joinWork();
}

// The note of a group that picks by download says how long ago its round was tested, and that
// ages with the window's 30-second clock. The note is worked out on a worker from inputs read
// on the GUI thread, the clock among them: the worker reads no signal.
TEST(RoutesPickerView, TheDownloadNoteAgesWithTheClock) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  using controls::Clock;
  Clock::time_point at = Clock::now();
  Clock::time_point now = at + std::chrono::minutes(5);
  controls::SetNow([&now] { return now; });
  ui->changeRouting([id](settings::Settings& s) {
    s.Routing.ChangePolicy(id, [](routes::Policy& p) {
      p.Mode = "auto";
      p.DownloadEvery = 6;
    });
  });
  app::Snapshot s = *ui->snap.Peek();
  for (auto& r : s.Routes)
    if (r.ID == id) r.Download = app::DownloadPickView{.Node = "jp1", .Mbps = 80, .At = at, .Next = at + std::chrono::hours(6)};
  ui->setSnapshot(s);
  ui->app = std::make_shared<Actions>();
  QWidget host;
  auto* notes = PickNotesView(*ui, theme::PaperLight(), id, &host);
  kit::Flush();
  EXPECT_TRUE(testing::Shows(notes, "Tested 5 min ago: Tokyo 01 downloaded fastest (80 Mbps)"))
      << testing::Texts(notes).join(" | ").toStdString();
  for (int minutes : {12, 75}) {
    now = at + std::chrono::minutes(minutes);
    AgoClock().Set(AgoClock().Peek() + 1);
    std::string want = minutes < 60 ? "Tested " + std::to_string(minutes) + " min ago: " : "Tested 1 h ago: ";
    EXPECT_TRUE(testing::WaitUntil([&] { return testing::Shows(notes, QString::fromStdString(want)); }))
        << want << " / " << testing::Texts(notes).join(" | ").toStdString();
  }
  ui->closeWork();
  ui->joinWork();
  controls::SetNow(nullptr);
}

// The head's test button: while the group's delay test or download round runs it is one busy,
// shimmering word ("Downloading…" over "Testing…"), its accessible name too, and opens no menu;
// idle it reads "Test" and its menu offers "Test round now" to a group picking by download,
// "Downloads" to any other.
TEST(RoutesPickerView, TheTestButtonsWordShimmerAndMenu) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  struct Case {
    bool testing, downloading, by;
    std::string word, item;
  } cases[] = {
      {true, false, false, "Testing…", ""},
      {false, true, false, "Downloading…", ""},
      {true, true, true, "Downloading…", ""},
      {false, false, true, "Test", "test-round"},
      {false, false, false, "Test", "test-down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word + (c.testing ? " testing" : "") + (c.downloading ? " downloading" : "") + (c.by ? " by" : ""));
    discardDraft(*ui, id);
    ui->changeRouting([&](settings::Settings& s) {
      s.Routing.ChangePolicy(id, [&](routes::Policy& p) {
        p = routes::Policy{};
        p.Mode = "auto";
        p.DownloadEvery = c.by ? 6 : 0;
      });
    });
    app::Snapshot s = *ui->snap.Peek();
    s.Pending.clear();
    if (c.testing) s.Pending.push_back("test:" + id);
    if (c.downloading) s.Pending.push_back("bandwidth:" + id);
    ui->setSnapshot(s);
    QWidget root;
    showPicker(root, *ui, theme::PaperLight(), id, QSize(900, 600));
    auto* b = button(&root, "test");
    ASSERT_NE(b, nullptr);
    auto* word = b->findChild<controls::Text*>();
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->text().toStdString(), c.word);
    EXPECT_EQ(b->accessibleName().toStdString(), c.word);
    EXPECT_EQ(b->height(), 32);
    bool busy = c.testing || c.downloading;
    EXPECT_EQ(word->findChild<QWidget*>("shimmer") != nullptr, busy) << "the busy word shimmers";
    EXPECT_EQ(b->isEnabled(), !busy);
    if (busy) testing::Keep(testing::Grab(b, b->width(), b->height()), "routes-picker-test-busy");
    b->click();
    testing::Settle();
    controls::PopMenu* menu = openMenu();
    EXPECT_EQ(menu != nullptr, !busy);
    if (!menu) continue;
    EXPECT_NE(menu->findChild<QWidget*>("test-all"), nullptr);
    EXPECT_NE(menu->findChild<QWidget*>(QString::fromStdString(c.item)), nullptr);
    EXPECT_EQ(menu->findChild<QWidget*>(c.item == "test-round" ? "test-down" : "test-round"), nullptr);
    menu->close();
    testing::Settle();
  }
  discardDraft(*ui, id);
}

// Every node row leads with its flag badge, so the names stand in one line: a node without a
// place, and a gone name, show the dashed unknown mark where the others show their flags.
TEST(RoutesPickerView, RowsWithoutAPlaceKeepTheirBadgeAndTheNamesLineUp) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  discardDraft(*ui, id);
  draftPolicy(*ui, id, [](routes::Policy& p) {
    p = routes::Policy{};
    p.Mode = "auto";
    p.Nodes = {"gone1"};
  });
  RoutesOf(*ui).picking.Set(id);
  QWidget root;
  showPicker(root, *ui, theme::PaperLight(), id, QSize(900, 800));
  auto nameLeft = [&](const std::string& node) {
    auto* row = root.findChild<QWidget*>(QString::fromStdString("node:" + node));
    if (!row) return -1;
    auto* name = row->findChild<QWidget*>("node-name");
    return name ? name->mapTo(&root, QPoint()).x() : -2;
  };
  for (const char* node : {"jp1", "x", "gone1"}) {
    auto* row = root.findChild<QWidget*>(QString("node:") + node);
    ASSERT_NE(row, nullptr) << node;
    QWidget* badge = row->findChild<QWidget*>("flag");
    ASSERT_NE(badge, nullptr) << node;
    EXPECT_EQ(badge->size(), QSize(12, 12)) << node;
    EXPECT_EQ(nameLeft(node), nameLeft("jp1")) << node;
  }
  testing::Keep(testing::Grab(&root, 900, 300), "routes-picker-placeless-rows");
  closePicker(*ui, id);
}

// The head (the kind choice, the filter bar with the search, the notes) is the node list's
// first row: it scrolls away with the nodes, and, kept built out of view, the search field
// keeps its text and the keyboard.
TEST(RoutesPickerView, TheHeadIsTheListsFirstRowAndScrollsAwayKept) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  app::Snapshot s = *ui->snap.Peek();
  for (int i = 0; i < 80; i++) {
    app::NodeView n;
    n.Name = "extra" + std::to_string(i);
    n.Display = "Extra " + std::to_string(i);
    s.Nodes.push_back(n);
  }
  ui->setSnapshot(s);
  theme::Pal p = theme::PaperLight();
  QWidget root;
  showPicker(root, *ui, p, id, QSize(900, 400));
  auto* list = root.findChild<controls::VirtualList*>("nodes");
  ASSERT_NE(list, nullptr);
  list->layoutNow();
  ASSERT_FALSE(list->keys().empty());
  EXPECT_EQ(list->keys()[0], std::string("\0head", 5));
  auto* bar = list->findChild<QWidget*>("nfbar");
  ASSERT_NE(bar, nullptr) << "the filter bar is inside the list";
  auto* q = qobject_cast<QLineEdit*>(bar->findChild<QWidget*>("q"));
  ASSERT_NE(q, nullptr);
  ui->home.query.Set("Extra");
  testing::Settle();
  q->setFocus();
  testing::Settle();
  list->layoutNow();
  ASSERT_EQ(q->text(), "Extra");
  int before = bar->mapTo(list->viewport(), QPoint()).y();
  ASSERT_GT(list->verticalScrollBar()->maximum(), 0);
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  list->layoutNow();
  testing::Settle();
  auto* still = list->findChild<QWidget*>("nfbar");
  EXPECT_EQ(still, bar) << "kept built out of view";
  EXPECT_LT(bar->mapTo(list->viewport(), QPoint()).y(), before) << "scrolled away with the nodes";
  EXPECT_EQ(q->text(), "Extra");
  EXPECT_EQ(QApplication::focusWidget() == q || root.focusWidget() == q, true);
}

// The filter bar's border turns mute under the pointer and stays so while the pointer crosses
// its search field and comes back onto the bar; it goes back to the hairline only when the
// pointer leaves the bar.
TEST(RoutesPickerView, TheFilterBarKeepsItsHoverAcrossTheSearchField) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  theme::Pal p = theme::PaperLight();
  QWidget root;
  showPicker(root, *ui, p, id, QSize(900, 600));
  auto* bar = root.findChild<controls::Box*>("nfbar");
  ASSERT_NE(bar, nullptr);
  auto* q = bar->findChild<QWidget*>("q");
  ASSERT_NE(q, nullptr);
  auto send = [](QWidget* w, QEvent::Type t) {
    QEvent e(t);
    QApplication::sendEvent(w, &e);
    testing::Settle();
  };
  // The search field has the keyboard: the accent line, whatever the pointer.
  q->setFocus();
  testing::Settle();
  EXPECT_EQ(bar->look.border(), p.accentLine);
  q->clearFocus();
  testing::Settle();
  EXPECT_EQ(bar->look.border(), p.hair);
  send(bar, QEvent::Enter);
  EXPECT_EQ(bar->look.border(), p.mute);
  send(q, QEvent::Enter);
  send(q, QEvent::Leave);  // back onto the bar's padding
  EXPECT_EQ(bar->look.border(), p.mute);
  send(bar, QEvent::Leave);
  EXPECT_EQ(bar->look.border(), p.hair);
}

// The console look shows a failed delay as a tag; the phone layout moves the ping, the download
// and the stability to a third line and names the delay column "Via node".
TEST(RoutesPickerView, NodeRowsConsoleTagAndPhoneLine) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  ui->changeRouting([id](settings::Settings& s) { s.Routing.ChangePolicy(id, [](routes::Policy& p) { p.Mode = "auto"; }); });
  auto rowOf = [](QWidget* host, const std::string& node) {
    return host->findChild<QWidget*>(QString::fromStdString("node:" + node));
  };
  for (bool console : {false, true}) {
    SCOPED_TRACE(console);
    theme::Pal p = theme::PaperLight();
    p.console = console;
    QWidget root;
    showPicker(root, *ui, p, id, QSize(900, 800));
    QWidget* failed = rowOf(&root, "ar");
    ASSERT_NE(failed, nullptr);
    auto* cell = failed->findChild<QWidget*>("delay");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(dynamic_cast<controls::Text*>(cell) == nullptr, console);
    EXPECT_TRUE(testing::Shows(cell, "Timeout"))
        << testing::Texts(cell).join(" | ").toStdString();
    if (console) testing::Keep(RenderWidget(&root, 900, 420), "routes-picker-console-rows");
    // A working delay stays plain text either way.
    EXPECT_NE(dynamic_cast<controls::Text*>(rowOf(&root, "jp1")->findChild<QWidget*>("delay")), nullptr);
  }
  for (bool phone : {false, true}) {
    SCOPED_TRACE(phone);
    ui->shell = phone ? "phone" : "";
    QWidget root;
    showPicker(root, *ui, theme::PaperLight(), id, QSize(420, 800), "home");
    QWidget* row = rowOf(&root, "jp1");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(testing::Shows(row, "Direct ping"), phone);
    EXPECT_TRUE(testing::Shows(row, "80 ms"));
    EXPECT_EQ(testing::Shows(&root, "Via node"), phone);
    EXPECT_EQ(row->height(), phone ? 60 : 44);
    if (phone) testing::Keep(RenderWidget(&root, 420, 420), "routes-picker-phone-rows");
  }
  ui->shell.clear();
  // While the group switches node, the current node's name shimmers.
  for (bool switching : {false, true}) {
    app::Snapshot s = *ui->snap.Peek();
    s.Pending.clear();
    if (switching) s.Pending.push_back("node:" + id);
    ui->setSnapshot(s);
    QWidget root;
    showPicker(root, *ui, theme::PaperLight(), id, QSize(900, 600));
    QWidget* row = rowOf(&root, "jp1");
    ASSERT_NE(row, nullptr);
    bool shimmers = false;
    for (auto* w : row->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text() == "Tokyo 01" && t->property("shimmer").toBool())
        shimmers = true;
    EXPECT_EQ(shimmers, switching);
  }
}

// The routes scene once per language and theme: `look` gets the scene, its group's id, the
// render options and the render's name suffix ("zh-dark").
template <class Look>
void EachLook(std::initializer_list<const char*> langs, Look look) {
  for (const std::string lang : langs)
    for (bool dark : {false, true}) {
      SCOPED_TRACE(lang + (dark ? " dark" : " light"));
      std::string id;
      RenderOptions o;
      o.lang = lang;
      o.dark = dark;
      auto ui = sceneUI(&id, o);
      look(ui, id, o, lang + (dark ? "-dark" : "-light"));
    }
  i18n::Set("en");
}

// The routes page with the picker open over long Chinese and Japanese node, source and group
// names, light and dark.
TEST(RoutesPickerView, RendersLongCJKNames) {
  EachLook({"zh", "ja"}, [](auto& ui, const std::string& id, const RenderOptions& o, const std::string& look) {
    ui->changeRouting([id](settings::Settings& s) {
      s.Routing.ChangePolicy(id, [](routes::Policy& p) {
        p.Mode = "auto";
        p.Regions = {"JP"};
      });
    });
    ui->snap.Update([&](app::Snapshot& s) {
      for (auto& r : s.Routes)
        if (r.ID == id) r.Name = "海外流媒体与游戏加速的超长路由组名称・動画配信とゲーム";
      s.Nodes.push_back(placed("jp9", "大阪 ゲーム専用 高速回線 プレミアム 超長いノード名テスト 09", "JP", "p2", 140));
    });
    std::unique_ptr<QWidget> host;
    testing::Keep(RenderWindow(ui, o, &host), "routes-cjk-picker-" + look);
    EXPECT_NE(host->findChild<QWidget*>("node:jp9"), nullptr);
    EXPECT_NE(host->findChild<QWidget*>("notes"), nullptr);
  });
}

// A group no node serves still shows its other test sites, each untested ("—"), with long and
// CJK site names, light and dark.
TEST(RoutesPickerView, RendersTheSitesOfAGroupWithNoNode) {
  EachLook({"en", "zh"}, [](auto& ui, const std::string& id, const RenderOptions& o, const std::string& look) {
    ui->snap.Update([&](app::Snapshot& s) {
      for (auto& r : s.Routes)
        if (r.ID == id) {
          r.Node.clear();
          r.Sites = {{.Name = "哔哩哔哩国际版视频站点超长名称测试", .URL = "https://www.bilibili.tv/"},
                     {.Name = "a-very-long-site-name-for-the-streaming-test.example.com", .URL = "https://long.example/"},
                     {.Name = "github.com", .URL = "https://github.com/"}};
        }
    });
    std::unique_ptr<QWidget> host;
    testing::Keep(RenderWindow(ui, o, &host), "routes-picker-sites-no-node-" + look);
    QWidget* strip = host->findChild<QWidget*>("sites");
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(testing::Shows(strip, QString::fromStdString(std::string(i18n::T("经当前节点", "Through this node")))));
    for (const char* url : {"https://www.bilibili.tv/", "https://long.example/", "https://github.com/"}) {
      QWidget* one = strip->findChild<QWidget*>(url);
      ASSERT_NE(one, nullptr) << url;
      EXPECT_TRUE(testing::Shows(one, "—")) << url;
    }
  });
}

TEST(RoutesPickerView, RendersEditorsAndDialogs) {
  for (bool dark : {false, true})
    for (std::string lang : {"en", "zh"}) {
      std::string id;
      RenderOptions o;
      o.dark = dark;
      o.lang = lang;
      auto ui = sceneUI(&id, o);
      ui->dark.Set(dark);
      std::string tag = std::string(dark ? "dark" : "light") + "-" + lang;
      // Picking by download is saved at once (never a draft); the note tells the rounds.
      ui->changeRouting([id](settings::Settings& s) {
        s.Routing.ChangePolicy(id, [](routes::Policy& p) {
          p.Mode = "auto";
          p.DownloadEvery = 12;
        });
      });
      RoutesOf(*ui).regionsEdit.Set(true);
      std::unique_ptr<QWidget> host;
      testing::Keep(RenderWindow(ui, o, &host), "routes-picker-common-" + tag);
      EXPECT_NE(host->findChild<QWidget*>("common"), nullptr);
      EXPECT_NE(host->findChild<QWidget*>("chip:by-menu"), nullptr);
      EXPECT_TRUE(testing::Shows(host.get(), QString::fromStdString(std::string(i18n::T("下载速度 · ", "Download · ")) +
                                                                    std::string(i18n::T("每 12 小时", "Every 12 h")))));
      RoutesOf(*ui).regionsEdit.Set(false);
      openTargets(*ui, id);
      RoutesOf(*ui).targetsErr.Set(std::string(i18n::T("这个地址经当前节点没有响应，不能设为主目标",
                                                       "This address didn't answer through the current node, so it can't "
                                                       "be the main target")));
      testing::Keep(RenderWindow(ui, o, &host), "routes-targets-" + tag);
      EXPECT_NE(host->findChild<QWidget*>("targets-dialog"), nullptr);
      RoutesOf(*ui).targetsOpen.Set(false);
      openBandwidth(*ui, id, {"jp1", "jp2", "ar"});
      testing::Keep(RenderWindow(ui, o, &host), "routes-bandwidth-" + tag);
      EXPECT_NE(button(host.get(), "bw-start"), nullptr);
      openBandwidth(*ui, id, {});
      testing::Keep(RenderWindow(ui, o, &host), "routes-bandwidth-none-" + tag);
      EXPECT_NE(button(host.get(), "bw-close"), nullptr);
      EXPECT_EQ(button(host.get(), "bw-start"), nullptr);
      RoutesOf(*ui).bwOpen.Set(false);
    }
}

// A controller stand-in whose answers wait until released.
struct SlowActions {
  std::shared_ptr<Actions> a = std::make_shared<Actions>();
  std::mutex mu;
  std::vector<std::vector<routes::Target>> saved;
  std::vector<std::string> bandwidth, refused;
  std::set<std::string> running, busy;  // busy: rounds the controller runs on its own
  std::atomic<bool> release{false};
  std::string refuse;
  SlowActions() {
    a->setRouteTargets = [this](const std::string&, std::optional<std::vector<routes::Target>> list) -> Status {
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard l(mu);
      saved.push_back(list.value_or(std::vector<routes::Target>{}));
      if (!refuse.empty()) return Fail(refuse);
      return Ok();
    };
    a->planBandwidth = [](const std::string&, const std::vector<std::string>& shown) {
      speed::bandwidthPlan p;
      p.Nodes = shown;
      p.Cap = 1000;
      p.MaxBytes = 1000 * int64_t(shown.size());
      p.URL = "http://127.0.0.1:9/down";
      return p;
    };
    // One measurement of a group at a time, as the controller's busy key holds it: a second
    // one while the first runs is refused.
    a->testBandwidth = [this](const Context&, const std::string& id, const speed::bandwidthPlan&) -> Status {
      {
        std::lock_guard l(mu);
        if (running.count(id) || busy.count(id)) {
          refused.push_back(id);
          return Fail(std::string("A bandwidth test of this group is already running"));
        }
        running.insert(id);
      }
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard l(mu);
      running.erase(id);
      bandwidth.push_back(id);
      return Ok();
    };
  }
};

// The address field keeps the keyboard across an added site: the rows and the field are built
// again when the snapshot brings the longer list.
TEST(RoutesPickerView, TargetsFieldKeepsFocusAfterAdd) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  auto a = std::make_shared<Actions>();
  a->setRouteTargets = [](const std::string&, std::optional<std::vector<routes::Target>>) -> Status { return Ok(); };
  ui->app = a;
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  host->show();
  QApplication::setActiveWindow(host.get());
  openTargets(*ui, id);
  testing::Settle();
  auto field = [&] { return host->findChild<QLineEdit*>("target-new"); };
  ASSERT_NE(field(), nullptr);
  ASSERT_TRUE(testing::WaitUntil([&] { return field()->hasFocus(); }));
  RoutesOf(*ui).targetsNew.Set("example.net");
  addTarget(*ui, id);
  ASSERT_TRUE(testing::WaitUntil([&] { return !kit::Untracked([&] { return ui->pending("targets:" + id); }); }));
  app::Snapshot s = *ui->snap.Peek();
  for (auto& r : s.Routes)
    if (r.ID == id) r.Targets.push_back({.Name = "example.net", .URL = "https://example.net"});
  QPointer<QLineEdit> old = field();
  ui->setSnapshot(s);
  testing::Settle();
  EXPECT_TRUE(old.isNull()) << "the rows were built again";
  ASSERT_NE(field(), nullptr);
  EXPECT_TRUE(testing::WaitUntil([&] { return field()->hasFocus(); }));
  RoutesOf(*ui).targetsOpen.Set(false);
  ui->closeWork();
  ui->joinWork();
}

TEST(RoutesPickerView, TargetsAndBandwidthCallOncePerClick) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  SlowActions fake;
  ui->app = fake.a;
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  RoutesUI& r = RoutesOf(*ui);
  openTargets(*ui, id);
  testing::Settle();
  // A link that is not http or https: the error, the text kept, nothing saved.
  r.targetsNew.Set("ftp://files.example");
  addTarget(*ui, id);
  EXPECT_NE(r.targetsErr.Peek().find("http or https"), std::string::npos) << r.targetsErr.Peek();
  EXPECT_EQ(r.targetsNew.Peek(), "ftp://files.example");
  // A bare host becomes an https site named without "www."; a second Add while the first
  // save runs makes no call.
  r.targetsNew.Set("  www.example.org ");
  addTarget(*ui, id);
  EXPECT_EQ(r.targetsNew.Peek(), "");
  r.targetsNew.Set("another.example");
  addTarget(*ui, id);
  EXPECT_TRUE(kit::Untracked([&] { return ui->pending("targets:" + id); }));
  fake.refuse = "Test site https://example.org is there twice";
  fake.release = true;
  ASSERT_TRUE(testing::WaitUntil([&] { return !kit::Untracked([&] { return ui->pending("targets:" + id); }); }));
  testing::Settle();
  {
    std::lock_guard l(fake.mu);
    ASSERT_EQ(fake.saved.size(), 1u);
    ASSERT_EQ(fake.saved[0].size(), 3u);
    EXPECT_EQ(fake.saved[0][2], (routes::Target{"example.org", "https://www.example.org"}));
  }
  EXPECT_EQ(r.targetsErr.Peek(), fake.refuse);
  // "Make main" on the second site swaps it with the first.
  fake.refuse.clear();
  testing::Settle();
  auto* mk = button(host.get(), "main:https://github.com/");
  ASSERT_NE(mk, nullptr);
  mk->click();
  ASSERT_TRUE(testing::WaitUntil([&] {
    std::lock_guard l(fake.mu);
    return fake.saved.size() == 2;
  }));
  {
    std::lock_guard l(fake.mu);
    EXPECT_EQ(fake.saved[1].front().URL, "https://github.com/");
    EXPECT_EQ(fake.saved[1].back().Name, "gstatic.com");
  }
  ASSERT_TRUE(testing::WaitUntil([&] { return !kit::Untracked([&] { return ui->pending("targets:" + id); }); }));
  r.targetsOpen.Set(false);
  // The bandwidth dialog: the plan comes from the controller; of two Starts one test runs, and
  // the second is the controller's to refuse.
  fake.release = false;
  openBandwidth(*ui, id, {"jp1", "jp2"});
  ASSERT_TRUE(testing::WaitUntil([&] { return r.bwOpen.Peek(); }));
  EXPECT_EQ(r.bwPlan.Nodes, (std::vector<std::string>{"jp1", "jp2"}));
  startBandwidth(*ui, id);
  EXPECT_FALSE(r.bwOpen.Peek());
  ASSERT_TRUE(testing::WaitUntil([&] {
    std::lock_guard l(fake.mu);
    return fake.running.count(id) > 0;
  }));
  r.bwOpen.Set(true);
  startBandwidth(*ui, id);
  ASSERT_TRUE(testing::WaitUntil([&] {
    std::lock_guard l(fake.mu);
    return fake.refused.size() == 1;
  }));
  fake.release = true;
  ASSERT_TRUE(testing::WaitUntil([&] {
    std::lock_guard l(fake.mu);
    return fake.bandwidth.size() == 1;
  }));
  ui->closeWork();
  ui->joinWork();
}

// A Start while the group's round is pending (one the controller began on its own) is handed
// to the controller all the same: its refusal reaches the user as a toast, the dialog closed.
TEST(RoutesPickerView, AStartWhileTheGroupsRoundRunsShowsTheRefusal) {
  std::string id;
  RenderOptions o;
  auto ui = sceneUI(&id, o);
  SlowActions fake;
  fake.release = true;
  fake.busy.insert(id);
  ui->app = fake.a;
  app::Snapshot s = *ui->snap.Peek();
  s.Pending.push_back("bandwidth:" + id);
  ui->setSnapshot(s);
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  ui->setWindow(host.get());
  std::vector<std::string> seen;
  kit::Watch(host.get(), [&] {
    for (const auto& t : ui->toasts.Get()) seen.push_back(t);
  });
  RoutesUI& r = RoutesOf(*ui);
  openBandwidth(*ui, id, {"jp1", "jp2"});
  ASSERT_TRUE(testing::WaitUntil([&] { return r.bwOpen.Peek(); }));
  startBandwidth(*ui, id);
  EXPECT_FALSE(r.bwOpen.Peek());
  ASSERT_TRUE(testing::WaitUntil([&] {
    std::lock_guard l(fake.mu);
    return fake.refused.size() == 1;
  }));
  const std::string said = "A bandwidth test of this group is already running";
  EXPECT_TRUE(testing::WaitUntil([&] {
    if (std::find(seen.begin(), seen.end(), said) != seen.end()) return true;
    for (auto* t : host->findChildren<QWidget*>("toast"))
      if (testing::Shows(t, QString::fromStdString(said))) return true;
    return false;
  }));
  ui->closeWork();
  ui->joinWork();
}

}  // namespace
}  // namespace zorel::ui

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include <cstdlib>

#include "ui/base/controls/list.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/kit/qt.h"
#include "ui/base/controls/accessible.h"
#include "ui/desktop/routes/expanded.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/rules.h"
#include "ui/desktop/routes/rules_parts.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/phone/kit/sheet.h"
#include "ui/phone/routes/scene.h"
#include "ui/phone/routes/routes_phone.h"
#include "ui/phone/shell/shell.h"
#include "ui/support/render.h"

namespace zorel::ui {
namespace {

using theme::Pal;
using namespace phonetest;

Pal palFor(const RenderOptions& o) { return theme::WindowPal(*theme::Palette(o.dark), nullptr, false); }

// The detail of group id in host at size, shown and settled; edgeToEdge drops the margins of
// host's layout so the detail meets host's edges.
void showDetail(QWidget& host, UI& ui, const Pal& p, const std::string& id, QSize size, bool edgeToEdge) {
  host.resize(size);
  auto* l = new QVBoxLayout(&host);
  if (edgeToEdge) l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(routesPhoneDetail(ui, p, &host, id));
  host.show();
  testing::Settle();
}

QAbstractButton* button(QWidget* host, const std::string& name) {
  return host->findChild<QAbstractButton*>(QString::fromStdString(name));
}

// The ids of the list's group rows from top to bottom, as laid out.
std::vector<std::string> shownOrder(QWidget* host) {
  std::vector<std::pair<int, std::string>> at;
  for (auto* w : host->findChildren<QWidget*>()) {
    QString n = w->objectName();
    if (!n.startsWith("route:") || !w->isVisible()) continue;
    at.push_back({w->mapTo(host, QPoint(0, 0)).y(), n.mid(6).toStdString()});
  }
  std::sort(at.begin(), at.end());
  std::vector<std::string> out;
  for (auto& [y, id] : at) out.push_back(id);
  return out;
}

std::vector<std::string> matchIDs(UI& ui) {
  std::vector<std::string> out;
  for (const auto& g : MatchOrderOf(ui).groups)
    if (g.ID != "default") out.push_back(g.ID);
  out.push_back("default");
  return out;
}

struct Host {
  std::unique_ptr<QWidget> w;
  QWidget* body = nullptr;
};

Host listHost(UI& ui, const Pal& p) {
  Host h;
  h.w = std::make_unique<QWidget>();
  h.w->resize(390, 844);
  auto* l = new QVBoxLayout(h.w.get());
  l->setContentsMargins(0, 0, 0, 0);
  h.body = routesPhoneList(ui, p, h.w.get());
  l->addWidget(h.body);
  h.w->show();
  testing::Settle();
  return h;
}

// The list follows match order with "default" at the foot; in reorder mode every group but
// "default" gets ↑ and ↓, the first ↑ and the last ↓ disabled, and a move then its way back
// restores the order, each saved on its own.
TEST(PhoneRoutesList, OrderAndReorder) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = palFor(o);
  Host h = listHost(*ui, p);
  std::vector<std::string> start = matchIDs(*ui);
  EXPECT_EQ(shownOrder(h.w.get()), start);
  // The first group has no divider above it; the second has one.
  auto* first = h.w->findChild<QWidget*>(QString::fromStdString("group-item:" + start[0]));
  auto* second = h.w->findChild<QWidget*>(QString::fromStdString("group-item:" + start[1]));
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->findChild<QWidget*>("rule")->isVisible());
  EXPECT_TRUE(second->findChild<QWidget*>("rule")->isVisible());
  EXPECT_NE(button(h.w.get(), "exit:" + sc.ai), nullptr);
  EXPECT_TRUE(testing::Shows(h.w.get(), "Reorder"));

  button(h.w.get(), "sort")->click();
  testing::Settle();
  EXPECT_TRUE(testing::Shows(h.w.get(), "Done"));
  EXPECT_EQ(button(h.w.get(), "new-group"), nullptr);
  EXPECT_EQ(button(h.w.get(), "exit:" + sc.ai), nullptr);
  EXPECT_EQ(button(h.w.get(), "up:default"), nullptr);
  EXPECT_NE(button(h.w.get(), "exit:default"), nullptr);
  ASSERT_NE(button(h.w.get(), "up:" + start[0]), nullptr);
  EXPECT_FALSE(button(h.w.get(), "up:" + start[0])->isEnabled());
  EXPECT_TRUE(button(h.w.get(), "down:" + start[0])->isEnabled());
  std::string last = start[start.size() - 2];
  EXPECT_FALSE(button(h.w.get(), "down:" + last)->isEnabled());

  button(h.w.get(), "down:" + start[0])->click();
  testing::Settle();
  std::vector<std::string> moved = start;
  std::swap(moved[0], moved[1]);
  EXPECT_EQ(shownOrder(h.w.get()), moved);
  EXPECT_EQ(matchIDs(*ui), moved);
  button(h.w.get(), "up:" + start[0])->click();
  testing::Settle();
  EXPECT_EQ(shownOrder(h.w.get()), start);
  EXPECT_FALSE(button(h.w.get(), "up:" + start[0])->isEnabled());

  button(h.w.get(), "sort")->click();
  testing::Settle();
  EXPECT_NE(button(h.w.get(), "exit:" + sc.ai), nullptr);

  // A new group shows at once and its page opens.
  button(h.w.get(), "new-group")->click();
  testing::Settle();
  std::string made = ui->home.sub.Peek();
  ASSERT_FALSE(made.empty());
  std::vector<std::string> now = shownOrder(h.w.get());
  EXPECT_EQ(now.size(), start.size() + 1);
  EXPECT_NE(std::find(now.begin(), now.end(), made), now.end());
  EXPECT_EQ(routeRowFace(*ui, palFor(o), made, false).name, "New group");
  EXPECT_EQ(ui->phone.router->pathPeek(), routesPhonePath(made));
}

// Under an imported configuration there is no dock and the note says whose groups route.
TEST(PhoneRoutesList, ImportedHasNoDock) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  ui->snap.Update([](app::Snapshot& s) { s.Imported = Json{{"provider", "p1"}, {"groups", Json::array()}}; });
  Host h = listHost(*ui, palFor(o));
  EXPECT_EQ(button(h.w.get(), "sort"), nullptr);
  EXPECT_TRUE(testing::Shows(h.w.get(), "This config's own route groups are in use, tried top down."));
}

// The controller's overlay of the shown settings, routing something or nothing.
void GiveDevOverlay(UI& ui, bool routes) {
  auto a = std::make_shared<Actions>();
  a->devOverlay = [routes](const settings::Settings&) {
    devnet::Overlay ov;
    if (routes) ov.Rules.push_back({"DOMAIN-SUFFIX,corp.example", "DIRECT"});
    return ov;
  };
  ui.app = a;
}

// The developer-networks row: none while the overlay routes nothing, the fixed line without
// Tailscale, Tailscale's state when it is installed; hidden in reorder mode and under an
// imported configuration.
TEST(PhoneRoutesList, DeveloperNetworksRow) {
  struct Case {
    Json dev;
    bool routes;  // the overlay routes something
    bool shown;
    std::string line;
  };
  const Case cases[] = {
      {Json::object(), false, false, ""},
      {Json{{"env", {{"tailscale", {{"installed", true}}}}}}, false, false, ""},
      {Json::object(), true, true, "Tailscale, VPNs, dev setups · always first, fixed"},
      {Json{{"env", {{"tailscale", {{"installed", true}, {"iface", "tailscale0"}, {"peers", Json::array({1, 2})}}}}}}, true,
       true, "Tailscale Connected · 2 devices · always first"},
  };
  for (const auto& c : cases) {
    Scene sc;
    RenderOptions o;
    auto ui = sceneUI(&sc, o);
    GiveDevOverlay(*ui, c.routes);
    ui->snap.Update([&](app::Snapshot& s) { s.Dev = c.dev; });
    DevShown d = devShown(*ui);
    EXPECT_EQ(!d.empty, c.shown) << c.dev.dump();
    EXPECT_EQ(d.line, c.line) << c.dev.dump();
    EXPECT_EQ(d.ahead, 0) << "nobody is ahead before the order analysis answers";
    Host h = listHost(*ui, palFor(o));
    auto* row = button(h.w.get(), "devnets:");
    EXPECT_EQ(row != nullptr, c.shown) << c.dev.dump();
    if (!row) continue;
    EXPECT_TRUE(testing::Shows(row, QString::fromStdString(c.line)));
    EXPECT_TRUE(testing::Shows(row, "Developer networks"));
    button(h.w.get(), "sort")->click();
    testing::Settle();
    EXPECT_EQ(button(h.w.get(), "devnets:"), nullptr) << "hidden while reordering";
    button(h.w.get(), "sort")->click();
    testing::Settle();
    EXPECT_NE(button(h.w.get(), "devnets:"), nullptr);
    ui->snap.Update([](app::Snapshot& s) { s.Imported = Json{{"provider", "p1"}, {"groups", Json::array()}}; });
    testing::Settle();
    EXPECT_EQ(button(h.w.get(), "devnets:"), nullptr) << "hidden under an imported configuration";
  }
}

// With a controller the row follows the overlay the shown settings compile to, not the count
// the controller's last build left in the snapshot: a developer-network change still waiting in
// the overlay shows or hides the row at once.
TEST(PhoneRoutesList, DeveloperNetworksRowFollowsTheShownOverlay) {
  const struct {
    int snapRules;
    bool overlayRules;
  } cases[] = {{0, true}, {4, false}, {4, true}};
  for (const auto& c : cases) {
    Scene sc;
    RenderOptions o;
    auto ui = sceneUI(&sc, o);
    auto a = std::make_shared<Actions>();
    a->devOverlay = [&c](const settings::Settings&) {
      devnet::Overlay ov;
      if (c.overlayRules) ov.Rules.push_back({"DOMAIN-SUFFIX,corp.example", "DIRECT"});
      return ov;
    };
    ui->app = a;
    ui->snap.Update([&](app::Snapshot& s) { s.Dev = Json{{"rules", c.snapRules}}; });
    EXPECT_EQ(!devShown(*ui).empty, c.overlayRules) << c.snapRules;
    Host h = listHost(*ui, palFor(o));
    EXPECT_EQ(button(h.w.get(), "devnets:") != nullptr, c.overlayRules) << c.snapRules;
    ui->app = nullptr;
  }
}

// While the group list's entry slide runs, the developer-networks row's "›" comes in from one
// side and its lines from the other, and the rest line above "default" slides with them.
TEST(PhoneRoutesList, TheDeveloperRowAndTheRestLineSlideWithTheList) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  GiveDevOverlay(*ui, true);
  RoutesOf(*ui).listIn = std::make_shared<kit::Signal<double>>(0.0);
  Host h = listHost(*ui, palFor(o));
  auto* row = button(h.w.get(), "devnets:");
  ASSERT_NE(row, nullptr);
  std::vector<double> offsets;
  for (QWidget* w : row->findChildren<QWidget*>())
    if (auto pose = SlidePose(w)) offsets.push_back(pose->second);
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::vector<double>{-18, 18})) << "the line from the left, the chevron from the right";
  QWidget* rest = h.w->findChild<QWidget*>("rest");
  ASSERT_NE(rest, nullptr);
  auto pose = SlidePose(rest);
  ASSERT_TRUE(pose.has_value());
  EXPECT_DOUBLE_EQ(pose->second, -18);
  RoutesOf(*ui).listIn->Set(1);
  testing::Settle();
  EXPECT_FALSE(SlidePose(rest).has_value());
}

// The note under the top wraps at line height 1.4; once the order analysis finds the user's
// rules inside the developer networks, their row says how many go before it.
TEST(PhoneRoutesList, NoteLineHeightAndRulesAheadOfDeveloperNetworks) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  GiveDevOverlay(*ui, true);
  Host h = listHost(*ui, palFor(o));
  auto* note = h.w->findChild<controls::Text*>("routes-note");
  ASSERT_NE(note, nullptr);
  QFont f = note->font();
  double px = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96.0 / 72.0;
  int step = static_cast<int>(std::lround(px * 1.4));
  ASSERT_GE(step, QFontMetrics(f).height());
  int lines = note->heightForWidth(200) / step;
  EXPECT_GT(lines, 1);
  EXPECT_EQ(note->heightForWidth(200), lines * step);

  const struct {
    size_t ahead;
    const char* line;  // empty: no such line
  } cases[] = {{0, ""}, {1, "1 of your rules are inside them and go before it"},
               {3, "3 of your rules are inside them and go before it"}};
  for (const auto& c : cases) {
    auto order = std::make_shared<rulesview::RouteOrder>();
    order->ahead.resize(c.ahead);
    RulesOf(*ui).order.Set(order);
    testing::Settle();
    EXPECT_EQ(devShown(*ui).ahead, static_cast<int>(c.ahead));
    auto* row = button(h.w.get(), "devnets:");
    ASSERT_NE(row, nullptr);
    if (*c.line) EXPECT_TRUE(testing::Shows(row, c.line)) << c.ahead;
    else EXPECT_FALSE(testing::Shows(row, "go before it")) << c.ahead;
  }
}

struct SheetHost {
  std::unique_ptr<QWidget> w;
  QWidget* sheet = nullptr;
};

SheetHost sheetHost(UI& ui, const Pal& p) {
  SheetHost h;
  h.w = std::make_unique<QWidget>();
  h.w->resize(390, 844);
  h.sheet = phoneRouteNodeSheet(ui, p, h.w.get());
  h.w->show();
  testing::Settle();
  return h;
}

controls::VirtualList* nodeList(QWidget* host) { return host->findChild<controls::VirtualList*>("quick-nodes"); }

// The sheet opens on a group, lists its choices with a search (eight choices), filters as
// text is typed, and a tap closes it and fixes the node; the row shows it at once.
TEST(PhoneQuickSheet, OpensSearchesAndPicks) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = palFor(o);
  SheetHost h = sheetHost(*ui, p);
  EXPECT_FALSE(h.sheet->isVisible());
  phoneOpenNodePick(*ui, sc.ai);
  testing::Settle();
  ASSERT_TRUE(h.sheet->isVisible());
  EXPECT_TRUE(testing::Shows(h.w.get(), "Change AI 助手 · 很长很长的路由组名字用来测试省略号's node"));
  auto* list = nodeList(h.w.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 8u);
  auto* q = h.w->findChild<QLineEdit*>("quick-q");
  ASSERT_NE(q, nullptr);
  // The magnifier before the search is drawing only: a screen reader passes over it.
  auto* glyph = q->parentWidget()->findChild<QWidget*>("search-glyph");
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(controls::A11yOf(glyph), controls::A11y::Hidden);
  q->setText("frank");
  Q_EMIT q->textEdited(q->text());
  testing::Settle();
  EXPECT_EQ(list->count(), 1u);
  // Escape with text empties the search and keeps the sheet open.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(q, &esc);
  testing::Settle();
  EXPECT_EQ(q->text(), "");
  EXPECT_TRUE(h.sheet->isVisible());
  EXPECT_EQ(list->count(), 8u);
  std::string want = ui->snap.Peek()->Nodes[5].Name;
  auto* row = button(h.w.get(), "n:" + want);
  ASSERT_NE(row, nullptr);
  row->click();
  testing::Settle();
  EXPECT_FALSE(ui->phone.nodePickOpen.Peek());
  EXPECT_FALSE(h.sheet->isVisible());
  EXPECT_EQ(routeRowFace(*ui, p, sc.ai, false).exitWord, "香港 06 · 家宽");
  // A target that stops resolving closes the sheet.
  phoneOpenNodePick(*ui, "direct");
  testing::Settle();
  EXPECT_FALSE(ui->phone.nodePickOpen.Peek());
}

// With 20,000 nodes the sheet builds the rows of one screen, not one per node.
TEST(PhoneQuickSheet, BuildsOnlyTheRowsInView) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  ui->snap.Update([](app::Snapshot& s) {
    app::NodeView proto = s.Nodes[1];
    s.Nodes.reserve(20000);
    for (int i = static_cast<int>(s.Nodes.size()); i < 20000; ++i) {
      app::NodeView n = proto;
      n.Name = "node-" + std::to_string(i);
      n.Display = "Node " + std::to_string(i);
      n.Delay = 50 + i % 700;
      s.Nodes.push_back(std::move(n));
    }
  });
  SheetHost h = sheetHost(*ui, palFor(o));
  phoneOpenNodePick(*ui, sc.ai);
  testing::Settle();
  auto* list = nodeList(h.w.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 20001u);
  EXPECT_LE(list->builtRows(), 30u);
  EXPECT_GE(list->builtRows(), 5u);
}

// Tearing the sheet down with its rows built (the shell's root view going away when the window
// widens, or at exit) frees the sheet's state only after every row has gone. The teardown
// runs in a fresh copy of this program whose allocator scribbles over freed memory at once
// (no per-thread cache), so a row that still reached the freed state on its way out crashes it.
TEST(PhoneQuickSheet, TearsDownWithRowsBuilt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165", 1);
  EXPECT_EXIT(
      {
        Scene sc;
        RenderOptions o;
        auto ui = sceneUI(&sc, o);
        SheetHost h = sheetHost(*ui, palFor(o));
        phoneOpenNodePick(*ui, sc.ai);
        testing::Settle();
        if (nodeList(h.w.get())->builtRows() == 0) std::_Exit(2);
        delete h.sheet;
        if (h.w->findChild<QWidget*>("quick-node-overlay")) std::_Exit(3);
        testing::Settle();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv("GLIBC_TUNABLES");
}

// The header link reaches 8 px into the header's padding (its 44-px target does not make the
// header taller), and the search box's border follows the pointer and the focus.
TEST(PhoneQuickSheet, HeaderLinkAndSearchLook) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = palFor(o);
  SheetHost h = sheetHost(*ui, p);
  phoneOpenNodePick(*ui, sc.ai);
  testing::Settle();
  auto* link = button(h.w.get(), "quick-detail");
  ASSERT_NE(link, nullptr);
  QWidget* head = link->parentWidget();
  EXPECT_GE(link->height(), 44);
  EXPECT_EQ(link->geometry().right(), head->width() - 1 - 16 + 8) << "8 px into the right padding";
  EXPECT_LE(head->height(), link->height() + 12 - 16) << "4 above and 8 below, less the link's reach";
  EXPECT_TRUE(link->isVisible());

  auto* field = h.w->findChild<controls::Box*>("quick-search");
  auto* q = h.w->findChild<QLineEdit*>("quick-q");
  ASSERT_TRUE(field && q);
  EXPECT_EQ(field->look.border(), p.hair);
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(field, &enter);
  testing::Settle();
  EXPECT_EQ(field->look.border(), p.mute);
  QFocusEvent in(QEvent::FocusIn);
  QCoreApplication::sendEvent(q, &in);
  testing::Settle();
  EXPECT_EQ(field->look.border(), p.accentLine);
  // With the focus a soft glow lies 3 px round the whole box, the top included, and under it.
  QWidget* ring = nullptr;
  for (auto* w : h.w->findChildren<QWidget*>("field-ring"))
    if (w->isVisible()) ring = w;
  ASSERT_NE(ring, nullptr);
  QRect box(field->mapTo(ring->parentWidget(), QPoint(0, 0)), field->size());
  EXPECT_EQ(ring->geometry(), box.adjusted(-3, -3, 3, 3));
  EXPECT_GE(ring->geometry().top(), 0) << "inside the sheet's content";
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(q, &out);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(field, &leave);
  testing::Settle();
  EXPECT_EQ(field->look.border(), p.hair);
  EXPECT_FALSE(ring->isVisible()) << "no glow without the focus";
}

// The services header on the phone: "Move here…" with its chevron, dimmed to half when no
// other group offers a service; the three buttons stay whole and inside the row on a 320-px
// window, where they wrap, and fill one line on a wide one.
TEST(PhoneRoutesPage, ServicesHeadButtons) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = palFor(o);
  for (int width : {320, 390, 700}) {
    QWidget host;
    host.resize(width, 400);
    auto* l = new QVBoxLayout(&host);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(servicesHeadPhone(*ui, p, sc.ai, &host));
    l->addStretch(1);
    host.show();
    testing::Settle();
    auto* row = host.findChild<QWidget*>("services-buttons");
    ASSERT_NE(row, nullptr);
    std::vector<QAbstractButton*> bs = {button(&host, "pull"), button(&host, "ruleset"), button(&host, "new-svc")};
    for (auto* b : bs) ASSERT_NE(b, nullptr);
    int lines = 0, lastY = -1, used = 0;
    for (auto* b : bs) {
      QRect g = b->geometry();
      EXPECT_GE(g.left(), 0) << width;
      EXPECT_LE(g.right(), row->width() - 1) << width;
      EXPECT_GE(g.width(), b->sizeHint().width()) << width << ": " << b->objectName().toStdString() << " is whole";
      EXPECT_EQ(g.height(), 44);
      if (g.y() != lastY) ++lines, lastY = g.y();
      if (lines == 1) used += g.width();
    }
    if (width == 700) {
      EXPECT_EQ(lines, 1);
      EXPECT_EQ(used + 16, row->width()) << "the buttons share the line";
    }
    if (width == 320) {
      EXPECT_GT(lines, 1);
    }
    auto* pull = bs[0];
    bool none = servicesHeadMemo(*BuiltRoutes(*ui), sc.ai).pulls.empty();
    EXPECT_EQ(pull->isEnabled(), !none);
    auto* dim = dynamic_cast<QGraphicsOpacityEffect*>(pull->graphicsEffect());
    if (none) {
      ASSERT_NE(dim, nullptr);
      EXPECT_DOUBLE_EQ(dim->opacity(), 0.5);
    } else {
      EXPECT_EQ(dim, nullptr);
    }
    // The chevron is the one child "Move here…" has beside its label.
    EXPECT_GT(pull->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
              bs[1]->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size());
  }
}

// ---- renders ----

struct Look {
  bool dark;
  std::string lang;
};
const Look kLooks[] = {{false, "en"}, {true, "zh"}, {false, "zh"}, {true, "en"}};

std::string lookName(const Look& l) { return std::string(l.dark ? "dark" : "light") + "_" + l.lang; }

TEST(PhoneRoutesRender, ListGroupPageAndSheet) {
  for (const auto& look : kLooks) {
    Scene sc;
    RenderOptions o;
    o.width = 390;
    o.height = 844;
    o.dark = look.dark;
    o.lang = look.lang;
    auto ui = sceneUI(&sc, o);
    ui->winW.Set(390);
    ui->winH.Set(844);
    Pal p = palFor(o);
    setRoute(*ui, sc.rtl, [](app::RouteView& r) { r.Locked = true; });
    {
      Host h = listHost(*ui, p);
      QImage img = testing::Grab(h.w.get(), 390, 844);
      testing::Keep(img, "phone_routes_list_" + lookName(look));
      // The locked group's padlock says what the lock does.
      auto* mark = h.w->findChild<QWidget*>("lock-mark");
      ASSERT_NE(mark, nullptr);
      EXPECT_FALSE(mark->accessibleName().isEmpty());
      EXPECT_EQ(mark->toolTip(), mark->accessibleName());
      EXPECT_EQ(mark->size(), QSize(12, 12));
      EXPECT_TRUE(testing::Shows(h.w.get(), QString::fromStdString(routesPhoneTitle(*ui, sc.rtl))));
      EXPECT_TRUE(testing::CutShort(h.w.get()).isEmpty()) << testing::CutShort(h.w.get()).join(", ").toStdString();
    }
    {
      openGroup(*ui, sc.ai);
      QWidget host;
      showDetail(host, *ui, p, sc.ai, QSize(390, 844), true);
      testing::Keep(testing::Grab(&host, 390, 844), "phone_routes_group_" + lookName(look));
      EXPECT_NE(host.findChild<QWidget*>("detail"), nullptr);
    }
    {
      SheetHost h = sheetHost(*ui, p);
      phoneOpenNodePick(*ui, sc.ai);
      testing::Settle();
      auto* q = h.w->findChild<QLineEdit*>("quick-q");
      ASSERT_NE(q, nullptr);
      q->setText(look.lang == "zh" ? "0" : "o");
      Q_EMIT q->textEdited(q->text());
      testing::Settle();
      testing::Keep(testing::Grab(h.w.get(), 390, 844), "phone_routes_sheet_" + lookName(look));
    }
  }
}

// On a narrow window the detail renames in a sheet: a Rename button for the user's own
// groups, none for the fixed ones; the services header takes its phone form.
TEST(PhoneRoutesPage, NarrowDetailForms) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  ui->winW.Set(390);
  ui->winH.Set(844);
  for (const auto& [id, rename] : std::vector<std::pair<std::string, bool>>{{sc.ai, true}, {"default", false}, {"direct", false}}) {
    openGroup(*ui, id);
    QWidget host;
    showDetail(host, *ui, palFor(o), id, QSize(390, 844), false);
    EXPECT_EQ(button(&host, "rename") != nullptr, rename) << id;
    EXPECT_EQ(host.findChild<QLineEdit*>("name"), nullptr) << id;
    // The Back bar names the group: the title row has no swatch and no title of its own, and
    // wraps what it holds.
    QWidget* title = host.findChild<QWidget*>("title");
    ASSERT_NE(title, nullptr) << id;
    EXPECT_NE(dynamic_cast<controls::WrapRow*>(title->layout()), nullptr) << id;
    EXPECT_EQ(title->findChild<QWidget*>("group-title"), nullptr) << id;
    for (auto* w : title->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      EXPECT_NE(w->size(), QSize(12, 12)) << id << ": no swatch";
  }
}

// On the phone's group page the delete confirmations open as dialogs over the window, no wider
// than the narrow window leaves room for; Escape closes each as Cancel would.
TEST(PhoneRoutesPage, DeleteConfirmationsAreDialogsOverTheWindow) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  ui->page.Set("settings");
  ui->winW.Set(390);
  ui->winH.Set(844);
  openGroup(*ui, sc.ai);
  QWidget host;
  showDetail(host, *ui, palFor(o), sc.ai, QSize(390, 844), false);
  struct Case {
    std::string key;
    std::function<void()> open;
    std::function<bool()> opened;
  } cases[] = {
      {"del-dialog",
       [&] {
         RoutesOf(*ui).delOf.Set(sc.ai);
         RoutesOf(*ui).delOpen.Set(true);
       },
       [&] { return RoutesOf(*ui).delOpen.Peek() || !RoutesOf(*ui).delOf.Peek().empty(); }},
      {"item-del",
       [&] {
         ItemDel d;
         d.rule = {"domain", "mine.example", sc.ai, "", false};
         d.text = "mine.example";
         d.in = "Added by me";
         rulesparts::askDelete(*ui, d);
       },
       [&] { return RulesOf(*ui).itemOpen.Peek(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    c.open();
    testing::Settle();
    auto* layer = host.findChild<QWidget*>("picker-dialog-layer", Qt::FindDirectChildrenOnly);
    ASSERT_NE(layer, nullptr) << "the dialog layer sits on the window";
    auto* scrim = layer->findChild<QWidget*>(QString::fromStdString(c.key));
    ASSERT_NE(scrim, nullptr);
    EXPECT_TRUE(scrim->isVisible());
    EXPECT_EQ(scrim->geometry(), host.rect()) << "it covers the window";
    QWidget* card = nullptr;
    for (auto* w : scrim->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (controls::A11yOf(w) == controls::A11y::Dialog) card = w;
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), ui->dialogW(400) + 40);
    EXPECT_LE(card->width(), 390 - 40) << "it fits the narrow window with room around it";
    EXPECT_GE(card->x(), 0);
    EXPECT_TRUE(ui->runEscape());
    testing::Settle();
    EXPECT_FALSE(c.opened());
    EXPECT_EQ(layer->findChild<QWidget*>(QString::fromStdString(c.key)), nullptr);
  }
}

// A group id that names no group shows the gone note.
TEST(PhoneRoutesPage, GoneGroup) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  QWidget host;
  showDetail(host, *ui, palFor(o), "no-such", QSize(390, 600), false);
  EXPECT_TRUE(testing::Shows(&host, "This route group is gone."));
}

// The group page of the phone shell keeps the delays it lists fresh: while it shows, the
// window asks the controller to measure the group's nodes; after Back it no longer does.
TEST(PhoneRoutesPage, TheShownGroupPageHasItsNodesMeasured) {
  Scene sc;
  i18n::Set("en");
  app::Snapshot snap = sceneSnap(&sc);
  std::vector<std::vector<std::string>> told;
  auto a = std::make_shared<Actions>();
  a->setViewing = [&told](const std::string&, std::vector<speed::Target> t, std::vector<std::string>) {
    std::vector<std::string> nodes;
    for (auto& x : t) nodes.push_back(x.Node);
    told.push_back(nodes);
  };
  auto ui = UI::newUI(a);
  ui->setSnapshot(snap);
  ui->winW.Set(390);
  ui->winH.Set(844);
  ui->phone.splashDone.Set(true);
  auto host = std::make_unique<QWidget>();
  ui->watch(host.get(), "window");
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  host->resize(390, 844);
  auto* l = new QVBoxLayout(host.get());
  l->setContentsMargins(0, 0, 0, 0);
  Pal p = theme::PaperLight();
  QWidget* view = nullptr;
  kit::Build(host.get(), [&] { view = phoneView(*ui, p, host.get()); });
  l->addWidget(view);
  host->show();
  testing::Settle();
  auto measured = [&](const std::string& node) {
    return !told.empty() && std::find(told.back().begin(), told.back().end(), node) != told.back().end();
  };
  // A node no group uses: only a list of the group's nodes shows it.
  const std::string node = snap.Nodes.back().Name;
  for (const auto& r : snap.Routes) ASSERT_NE(r.Node, node);
  ASSERT_FALSE(measured(node));
  for (const char* at : {"/settings/routes/", "/home/group/"}) {
    if (std::string(at) == "/home/group/") {
      // The home board registers this page; without it here, the same body stands in.
      phonePage("/home/group/{id}", [](UI& ui, const Pal& p, std::shared_ptr<kit::Route> r, QWidget* parent) {
        return routesPhoneDetail(ui, p, parent, QUrl::fromPercentEncoding(QByteArray::fromStdString(r->param("id"))).toStdString());
      });
    }
    phonePush(*ui, at + QUrl::toPercentEncoding(QString::fromStdString(sc.ai)).toStdString());
    testing::Settle();
    ASSERT_NE(host->findChild<QWidget*>(QString::fromStdString("strategy:" + sc.ai)), nullptr) << at;
    EXPECT_TRUE(measured(node)) << at << ": the group page's nodes are measured";
    phoneBack(*ui);
    testing::Settle();
    testing::Settle();
    EXPECT_FALSE(measured(node)) << at << ": no longer after Back";
  }
  host.reset();
  testing::Settle();
}

// The rename sheet frames its body: the swatch row, the error line and "Done" stand 16 px in
// from the sheet's sides, 8 px apart; a window of another size fits the sheet again.
TEST(PhoneRoutesPage, RenameSheetFrameAndRefit) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  ui->winW.Set(390);
  ui->winH.Set(844);
  openGroup(*ui, sc.ai);
  QWidget host;
  showDetail(host, *ui, palFor(o), sc.ai, QSize(390, 844), true);
  auto* rename = button(&host, "rename");
  ASSERT_NE(rename, nullptr);
  rename->click();
  testing::Settle();
  phonekit::Sheet* sheet = nullptr;
  for (auto* w : host.findChildren<QWidget*>())
    if (auto* s = dynamic_cast<phonekit::Sheet*>(w); s && s->showing()) sheet = s;
  ASSERT_NE(sheet, nullptr);
  QWidget* panel = sheet->panel();
  auto* err = panel->findChild<QWidget*>("rename-error");
  auto* done = panel->findChild<QWidget*>("rename-done");
  auto* editor = panel->findChild<QLineEdit*>("name");
  ASSERT_NE(err, nullptr);
  ASSERT_NE(done, nullptr);
  ASSERT_NE(editor, nullptr);
  auto at = [panel](QWidget* w) { return QRect(w->mapTo(panel, QPoint(0, 0)), w->size()); };
  QWidget* row = editor->parentWidget();
  while (row && row->parentWidget() != sheet->bodyBox()) row = row->parentWidget();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(at(row).left(), 16);
  EXPECT_EQ(at(row).width(), panel->width() - 32);
  EXPECT_GE(at(row).height(), 44);
  EXPECT_EQ(at(done).right(), panel->width() - 17);
  EXPECT_FALSE(err->isVisible()) << "no reason, no line";
  EXPECT_EQ(at(done).top() - at(row).bottom() - 1, 8) << "8 px between the rows";
  // The swatch: 8 px into its row.
  QWidget* swatch = nullptr;
  for (auto* w : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->size() == QSize(12, 12)) swatch = w;
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(at(swatch).left(), 24);
  // A refused name: its reason under the row, 16 px in, 8 px below it.
  RoutesOf(*ui).nameOf.Set(sc.ai);
  RoutesOf(*ui).nameErr.Set("That name is taken");
  testing::Settle();
  ASSERT_TRUE(err->isVisible());
  EXPECT_EQ(at(err).left(), 16);
  EXPECT_EQ(at(err).top() - at(row).bottom() - 1, 8);
  RoutesOf(*ui).nameErr.Set("");
  testing::Settle();
  float tall = sheet->detent();
  host.resize(390, 560);
  testing::Settle();
  EXPECT_GT(sheet->detent(), tall) << "the same content takes a larger share of a shorter window";
  EXPECT_EQ(panel->height(), static_cast<int>(std::lround(sheet->detent() * 560)));
  RoutesOf(*ui).focusName = false;
}

}  // namespace
}  // namespace zorel::ui

#include "ui/desktop/home/map.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <QPointer>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QScrollBar>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/hero_state.h"
#include "ui/desktop/home/page.h"
#include "ui/desktop/routes/model.h"
#include "ui/support/render.h"
#include "ui/base/theme/palette.h"
#include "ui/window/render.h"

namespace zorel::ui::home {
namespace map_view_test {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;

struct StillOn {
  explicit StillOn(bool on = true) { kit::SetStill(on); }
  ~StillOn() { kit::SetStill(false); }
};

app::NodeView Node(const std::string& display, int64_t delay, std::optional<app::Place> place) {
  app::NodeView n;
  n.Name = display + "\u200b‹p1";
  n.Display = display;
  n.Provider = "p1";
  n.Delay = delay;
  n.Tested = true;
  n.Where.edit().Place = place;
  n.Where.edit().Source = place ? "probe" : "locating";
  return n;
}

// You in Shanghai; two exits in Tokyo, one being located, the default group's in Frankfurt.
app::Snapshot Snap(const std::vector<std::string>& ids = {"g1", "g2", "g3", "default"}) {
  app::Snapshot s;
  s.Mode = "rule";
  s.Takeover.On = true;
  s.You = app::Located{};
  s.You->Place = app::Place{"CN", "上海", "🇨🇳", 31.23, 121.47};
  app::Place tokyo{"JP", "东京", "🇯🇵", 35.68, 139.69}, fra{"DE", "法兰克福", "🇩🇪", 50.11, 8.68};
  s.Nodes = {Node("东京 01 · 很长很长的节点名字 Premium IPLC", 84, tokyo), Node("Tokyo 02 <b>x</b>", 120, tokyo),
             Node("טל אביב 03", 0, std::nullopt), Node("Frankfurt Hetzner 02", 230, fra)};
  std::vector<std::string> names = {"AI 助手", "Streaming", "עבודה", "Default"};
  for (size_t i = 0; i < ids.size() && i < 4; ++i) {
    app::RouteView r;
    r.ID = ids[i];
    r.Name = names[i];
    r.Node = s.Nodes[i].Name;
    r.Share = 0.25;
    s.Routes.push_back(r);
  }
  s.Exit = app::Exit{s.Nodes[3].Name, s.Nodes[3].Where};
  return s;
}

struct View {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QWidget* w = nullptr;
};

View Build(const app::Snapshot& s, bool dark, const std::string& lang, const std::string& view, int w, int h,
           const std::string& marker = "", bool pickBlock = false, bool settle = true,
           std::function<void(theme::Pal&)> tune = nullptr) {
  i18n::Set(lang);
  RenderOptions o;
  o.dark = dark;
  o.lang = lang;
  o.width = w;
  o.height = h;
  View v;
  v.ui = FixtureUI(s, o);
  theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
  p.marker = marker;
  if (pickBlock) p.pick = "block";
  if (tune) tune(p);
  v.host = std::make_unique<QWidget>();
  v.host->setAttribute(Qt::WA_DontShowOnScreen, true);
  v.host->setFixedSize(w, h);
  v.host->setAutoFillBackground(true);
  QPalette qp;
  qp.setColor(QPalette::Window, controls::Q(view == "expanded" ? p.sheet : p.paper));
  v.host->setPalette(qp);
  kit::Build(v.host.get(), [&] { v.w = MapCell(*v.ui, p, v.host.get(), view, static_cast<float>(w), static_cast<float>(h)); });
  v.w->setGeometry(0, 0, w, h);
  v.host->show();
  if (settle) Settle();
  return v;
}

TEST(MapView, NormalCellDrawsLandArcsMarksAndOverlays) {
  StillOn still;
  for (bool dark : {false, true}) {
    for (const std::string lang : {"en", "zh"}) {
      View v = Build(Snap(), dark, lang, "normal", 661, 275);
      std::string name = std::string("map-normal-") + (dark ? "dark-" : "light-") + lang;
      QImage img = RenderWidget(v.host.get(), 661, 275);
      Keep(img, name);
      for (const char* layer : {"map-land", "map-arcs", "map-motion"})
        EXPECT_NE(v.w->findChild<QWidget*>(layer), nullptr) << layer;
      EXPECT_NE(v.w->findChild<QWidget*>("map-stats"), nullptr) << name;
      auto* legend = v.w->findChild<QWidget*>("map-legend");
      ASSERT_NE(legend, nullptr);
      EXPECT_TRUE(legend->isVisibleTo(v.host.get())) << name;
      EXPECT_TRUE(Shows(legend, "AI 助手")) << name;
      EXPECT_GT(heroOf(*v.ui).legendW.Peek(), 0) << name;
    }
  }
}

// The map's fit follows the legend's width whenever the legend lays itself out again, as when a
// name in it is laid out anew, not only when the legend is shown.
TEST(MapView, TheLegendsWidthFollowsItsRelayout) {
  StillOn still;
  View v = Build(Snap(), false, "en", "normal", 661, 275);
  auto* legend = v.w->findChild<QWidget*>("map-legend-column");
  ASSERT_NE(legend, nullptr);
  float before = heroOf(*v.ui).legendW.Peek();
  ASSERT_GT(before, 0);
  controls::Text* name = nullptr;
  for (auto* w : v.w->findChild<QWidget*>("legend-g1")->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<controls::Text*>(w)) name = t;
  ASSERT_NE(name, nullptr);
  name->setText("A much longer name for the group than it had");
  Settle();
  float after = heroOf(*v.ui).legendW.Peek();
  EXPECT_GT(after, before + 40);
  EXPECT_EQ(after, legend->sizeHint().width());
  // The legend's place follows too: the longer row is shown whole.
  auto* host = v.w->findChild<QWidget*>("map-legend");
  ASSERT_NE(host, nullptr);
  EXPECT_GE(host->width(), legend->sizeHint().width());
}

// The legend keeps to the room above it: in a short cell its rows scroll (and it takes the
// wheel), in a tall one it lets the pointer through. Its room follows the statistics row's
// height as that row is measured.
TEST(MapView, TheLegendScrollsInAShortCell) {
  StillOn still;
  struct Case {
    int h;
    bool scrolls;
  };
  // Ten groups: more rows than a cell of the least normal height has room for.
  app::Snapshot snap = Snap();
  for (int i = 4; i < 10; ++i) {
    app::RouteView r = snap.Routes[static_cast<size_t>(i % 2)];
    r.ID = "extra" + std::to_string(i);
    r.Name = "Extra " + std::to_string(i);
    snap.Routes.insert(snap.Routes.end() - 1, r);
  }
  for (const Case& c : std::vector<Case>{{170, true}, {600, false}}) {
    View v = Build(snap, false, "en", "normal", 661, c.h);
    auto* host = v.host->findChild<QScrollArea*>("map-legend");
    auto* stats = v.host->findChild<QWidget*>("map-stats");
    ASSERT_NE(host, nullptr) << c.h;
    ASSERT_NE(stats, nullptr) << c.h;
    auto room = [&] { return std::max(c.h - 14 - stats->height() - 16 - 8, 0); };
    EXPECT_LE(host->height(), room()) << c.h;
    EXPECT_EQ(host->geometry().bottom() + 1, c.h - 14) << c.h;
    EXPECT_EQ(host->verticalScrollBar()->maximum() > 0, c.scrolls) << c.h;
    EXPECT_EQ(host->testAttribute(Qt::WA_TransparentForMouseEvents), !c.scrolls) << c.h;
    if (!c.scrolls) continue;
    Keep(RenderWidget(v.host.get(), 661, c.h), "map-legend-short");
    // Scrolled to its end, the last row shows whole inside the view.
    host->verticalScrollBar()->setValue(host->verticalScrollBar()->maximum());
    Settle();
    auto* last = v.host->findChild<QWidget*>("legend-default");
    ASSERT_NE(last, nullptr);
    QRect r(last->mapTo(host->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(host->viewport()->rect().contains(r)) << r.y() << " in " << host->viewport()->height();
    // A statistics row that grows leaves the legend less room.
    int before = host->height();
    stats->setFixedHeight(stats->height() + 6);
    Settle();
    EXPECT_EQ(host->height(), std::min(before, room()));
    EXPECT_LE(host->height(), room());
  }
}

TEST(MapView, MarkersAndTakeoverOff) {
  StillOn still;
  for (const std::string marker : {"", "box", "cross"}) {
    View v = Build(Snap(), false, "en", "normal", 661, 275, marker);
    Keep(RenderWidget(v.host.get(), 661, 275), "map-marker-" + (marker.empty() ? std::string("ring") : marker));
  }
  app::Snapshot off = Snap();
  off.Takeover.On = false;
  View v = Build(off, false, "en", "normal", 661, 275);
  Keep(RenderWidget(v.host.get(), 661, 275), "map-takeover-off");
  EXPECT_FALSE(v.w->findChild<QWidget*>("map-legend")->isVisibleTo(v.host.get()));
  EXPECT_EQ(heroOf(*v.ui).legendW.Peek(), 0);
  EXPECT_EQ(MapFrameRate(v.w), 0);
}

// A head's mark keeps the skin's accent colours when the window is not the active one: the
// exit marks are the map's own look, not an accent control that goes neutral. In the TV layout
// the arcs layer paints nothing.
TEST(MapView, HeadMarksKeepTheAccentInAnInactiveWindow) {
  StillOn still;
  const theme::Color tell{0x1f, 0xbf, 0x9f, 255};
  auto count = [&](const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        QColor c = img.pixelColor(x, y);
        if (std::abs(c.red() - tell.r) <= 2 && std::abs(c.green() - tell.g) <= 2 && std::abs(c.blue() - tell.b) <= 2) ++n;
      }
    return n;
  };
  for (const std::string marker : {"cross", "box"}) {
    for (bool active : {true, false}) {
      View v = Build(Snap(), false, "en", "normal", 661, 275, marker, false, true, [&](theme::Pal& p) {
        p.accent = tell;
        p.accentLine = tell;
        p.active = [active] { return active; };
      });
      EXPECT_GT(count(RenderWidget(v.host.get(), 661, 275)), 20) << marker << (active ? " active" : " inactive");
      // The TV layout paints no arcs or marks.
      v.ui->shell = "tv";
      EXPECT_EQ(count(RenderWidget(v.host.get(), 661, 275)), 0) << marker << " tv";
    }
  }
}

// A label is measured in its own face list: two lists that begin with the same missing face
// fall back to different fonts and so get their own sizes, each from its own font.
TEST(MapView, LabelSizesFollowTheWholeFaceList) {
  const std::string text = "Tokyo · Frankfurt 00";
  auto font = [](const QStringList& faces) {
    QFont f;
    f.setFamilies(faces);
    f.setPixelSize(13);
    f.setWeight(QFont::Bold);
    return f;
  };
  QFont serif = font({"Zorel No Such Face", "DejaVu Serif"});
  QFont mono = font({"Zorel No Such Face", "DejaVu Sans Mono"});
  for (const QFont& f : {serif, mono}) {
    auto [w, h] = MapLabelSize(f, text, false);
    QFontMetricsF fm(f);
    EXPECT_FLOAT_EQ(w, static_cast<float>(fm.horizontalAdvance(QString::fromStdString(text)))) << f.families().join(",").toStdString();
    EXPECT_FLOAT_EQ(h, static_cast<float>(fm.height()));
    auto [pw, ph] = MapLabelSize(f, text, true);
    EXPECT_FLOAT_EQ(pw, w + 6);
    EXPECT_FLOAT_EQ(ph, h + 6);
  }
  EXPECT_NE(MapLabelSize(serif, text, false).first, MapLabelSize(mono, text, false).first);
}

TEST(MapView, CompactCellHasNoOverlays) {
  StillOn still;
  View v = Build(Snap(), true, "zh", "compact", 299, 169);
  Keep(RenderWidget(v.host.get(), 299, 169), "map-compact-dark");
  EXPECT_EQ(v.w->findChild<QWidget*>("map-stats"), nullptr);
  EXPECT_EQ(v.w->findChild<QWidget*>("map-legend"), nullptr);
}

TEST(MapView, ExpandedCellShowsRouteCardsAndDragsAndFolds) {
  StillOn still;
  for (bool dark : {false, true}) {
    View v = Build(Snap(), dark, "en", "expanded", 1062, 690);
    Keep(RenderWidget(v.host.get(), 1062, 690), std::string("map-expanded-") + (dark ? "dark" : "light"));
    auto* cards = v.w->findChild<QWidget*>("map-routes");
    ASSERT_NE(cards, nullptr);
    EXPECT_TRUE(Shows(cards, "Frankfurt Hetzner 02"));
    EXPECT_TRUE(Shows(cards, "Tokyo 02 <b>x</b>"));
  }
  View v = Build(Snap(), false, "en", "expanded", 1062, 690);
  v.ui->home.x.Set("map");
  QWidget* map = v.w->findChild<QWidget*>("map");
  ASSERT_NE(map, nullptr);
  auto send = [&](QEvent::Type t, QPointF at, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(t, at, map->mapToGlobal(at), b, bs, Qt::NoModifier);
    QApplication::sendEvent(map, &e);
  };
  // A press moved 4 px pans and does not fold.
  send(QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, {304, 300}, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {304, 300}, Qt::LeftButton, Qt::NoButton);
  Settle();
  EXPECT_NE(heroOf(*v.ui).mapView.Peek().dlon, 0);
  EXPECT_EQ(v.ui->home.x.Peek(), "map");
  // A secondary press does nothing; a click folds the cell.
  send(QEvent::MouseButtonPress, {300, 300}, Qt::RightButton, Qt::RightButton);
  send(QEvent::MouseButtonRelease, {300, 300}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(v.ui->home.x.Peek(), "map");
  send(QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, {303, 300}, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {303, 300}, Qt::LeftButton, Qt::NoButton);
  Settle();
  EXPECT_EQ(v.ui->home.x.Peek(), "");
  // The wheel zooms about the pointer.
  QWheelEvent wheel({400, 300}, map->mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(map, &wheel);
  EXPECT_GT(heroOf(*v.ui).mapView.Peek().zoom, 1);
}

// A touchpad's two-finger scroll moves the map the way a drag of the same offset does, as the
// window's lists move under the same gesture; the column below the last route card is the map's.
TEST(MapView, TouchpadScrollPansWithTheFingersAndTheCardColumnEndsWithItsCards) {
  StillOn still;
  View v = Build(Snap(), false, "en", "expanded", 1062, 690);
  v.ui->home.x.Set("map");
  QWidget* map = v.w->findChild<QWidget*>("map");
  ASSERT_NE(map, nullptr);
  HeroUI& h = heroOf(*v.ui);
  auto mouse = [&](QEvent::Type t, QPointF at, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(t, at, map->mapToGlobal(at), b, bs, Qt::NoModifier);
    QApplication::sendEvent(map, &e);
  };
  mouse(QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, {330, 340}, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {330, 340}, Qt::LeftButton, Qt::NoButton);
  MapView dragged = h.mapView.Peek();
  ASSERT_LT(dragged.dlon, 0);  // dragged right: land further west
  ASSERT_GT(dragged.dlat, 0);  // dragged down: land further north
  h.mapView.Set(MapView{});
  Settle();
  QWheelEvent wheel({300, 300}, map->mapToGlobal(QPointF(300, 300)), QPoint(30, 40), QPoint(0, 0), Qt::NoButton,
                    Qt::NoModifier, Qt::ScrollUpdate, false);
  QApplication::sendEvent(map, &wheel);
  MapView scrolled = h.mapView.Peek();
  EXPECT_NEAR(scrolled.dlon, dragged.dlon, 1e-6);
  EXPECT_NEAR(scrolled.dlat, dragged.dlat, 1e-6);
  EXPECT_EQ(scrolled.zoom, 0);
  // With Ctrl held the same gesture zooms instead, the way a wheel turned forward does.
  QWheelEvent pinchy({300, 300}, map->mapToGlobal(QPointF(300, 300)), QPoint(0, 40), QPoint(0, 0), Qt::NoButton,
                     Qt::ControlModifier, Qt::ScrollUpdate, false);
  QApplication::sendEvent(map, &pinchy);
  EXPECT_GT(h.mapView.Peek().zoom, 1);

  auto* cards = v.w->findChild<QWidget*>("map-routes");
  ASSERT_NE(cards, nullptr);
  QWidget* last = cards->findChild<QWidget*>("default");
  ASSERT_NE(last, nullptr);
  int bottom = last->mapTo(v.w, QPoint(0, last->height())).y();
  EXPECT_LE(cards->geometry().bottom(), bottom + 1);
  EXPECT_LT(cards->height(), 690 / 2);
  QPoint below(cards->geometry().center().x(), bottom + 40);
  EXPECT_EQ(v.w->childAt(below), map);
}

// A press whose grab goes elsewhere (a popup, the window turning inactive) ends as a cancel:
// the closed hand goes, the press is dropped, and its late release folds nothing.
TEST(MapView, ALostGrabCancelsThePress) {
  StillOn still;
  View v = Build(Snap(), false, "en", "expanded", 1062, 690);
  v.ui->home.x.Set("map");
  QWidget* map = v.w->findChild<QWidget*>("map");
  ASSERT_NE(map, nullptr);
  HeroUI& h = heroOf(*v.ui);
  auto mouse = [&](QEvent::Type t, QPointF at, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(t, at, map->mapToGlobal(at), b, bs, Qt::NoModifier);
    QApplication::sendEvent(map, &e);
  };
  for (QEvent::Type lost : {QEvent::WindowDeactivate, QEvent::Leave, QEvent::UngrabMouse}) {
    for (int move : {0, 20}) {
      mouse(QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
      if (move) mouse(QEvent::MouseMove, {300.0 + move, 300}, Qt::NoButton, Qt::LeftButton);
      ASSERT_NE(h.mapPress, nullptr);
      EXPECT_EQ(map->cursor().shape(), move ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
      QEvent e(lost);
      QApplication::sendEvent(map, &e);
      EXPECT_EQ(h.mapPress, nullptr) << lost;
      EXPECT_EQ(map->cursor().shape(), Qt::OpenHandCursor) << lost;
      mouse(QEvent::MouseButtonRelease, {300, 300}, Qt::LeftButton, Qt::NoButton);
      Settle();
      EXPECT_EQ(v.ui->home.x.Peek(), "map") << lost << " " << move;
    }
  }
}

// The motion layer's timer stops when the cell is hidden (a page over the home board) instead
// of ticking on unseen.
TEST(MapView, TheMotionTimerStopsWhileTheCellIsHidden) {
  StillOn moving(false);
  View v = Build(Snap(), false, "en", "normal", 661, 275);
  QWidget* motion = v.w->findChild<QWidget*>("map-motion");
  ASSERT_NE(motion, nullptr);
  ASSERT_GT(MapFrameRate(v.w), 0);
  auto* timer = motion->findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  v.w->hide();
  EXPECT_FALSE(timer->isActive());
  v.w->show();
  EXPECT_GT(MapFrameRate(v.w), 0);
  EXPECT_TRUE(timer->isActive());
}

// To a screen reader the map is one named picture: its painted layers (land, arcs, motion) are
// decoration and not listed as children of no role; the overlays stay where they are.
TEST(MapView, TheMapIsOnePictureToAScreenReader) {
  StillOn still;
  for (const char* view : {"normal", "expanded"}) {
    SCOPED_TRACE(view);
    View v = Build(Snap(), false, "en", view, 1062, 690);
    QWidget* map = v.w->findChild<QWidget*>("map");
    ASSERT_NE(map, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(map);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Graphic);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Exit map");
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_EQ(a->child(0), nullptr);
    // The cell still lists what it overlays: the statistics, and the route cards when expanded.
    QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(v.w);
    ASSERT_NE(cell, nullptr);
    bool listsMap = false;
    for (int i = 0; i < cell->childCount(); ++i)
      if (QAccessibleInterface* c = cell->child(i); c && c->object() == map) listsMap = true;
    EXPECT_TRUE(listsMap);
  }
}

TEST(MapView, ARouteCardOpensItsOwnGroup) {
  StillOn still;
  for (const char* id : {"g2", "default"}) {
    View v = Build(Snap(), false, "en", "expanded", 1062, 690);
    v.ui->shell = "main";
    auto* card = v.w->findChild<QAbstractButton*>(id);
    ASSERT_NE(card, nullptr) << id;
    card->click();
    Settle();
    EXPECT_EQ(v.ui->page.Peek(), "routes") << id;
    EXPECT_EQ(RoutesOf(*v.ui).group.Peek(), id);
  }
}

TEST(MapView, SaysWhereItLooks) {
  i18n::Set("en");
  Projection f;
  f.lon0 = 100;
  f.lon1 = 180;
  f.lat0 = 0;
  f.lat1 = 60;
  f.span = 1;
  struct Case {
    MapView v;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, "Centre 30.0°N, 140.0°E · zoom 1.0×"},
      {{2, 0, 0}, "Centre 30.0°N, 140.0°E · zoom 2.0×"},
      // Past the antimeridian the centre reads west; south of the equator, south.
      {{2.5, 60, -50}, "Centre 20.0°S, 160.0°W · zoom 2.5×"},
      {{1, 40, -30}, "Centre 0.0°N, 180.0°E · zoom 1.0×"},
      {{1, -300, 0}, "Centre 30.0°N, 160.0°W · zoom 1.0×"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mapViewSay(f, c.v), c.want) << c.v.zoom << " " << c.v.dlon << " " << c.v.dlat;
  i18n::Set("zh");
  EXPECT_EQ(mapViewSay(f, {}), "中心 30.0°N，140.0°E · 缩放 1.0×");
  i18n::Set("en");
  // The opened map carries it as its description, following a drag and the wheel.
  StillOn still;
  View v = Build(Snap(), false, "en", "expanded", 1062, 690);
  v.ui->home.x.Set("map");
  QWidget* map = v.w->findChild<QWidget*>("map");
  ASSERT_NE(map, nullptr);
  QString before = map->accessibleDescription();
  EXPECT_TRUE(before.startsWith("Centre ")) << before.toStdString();
  EXPECT_TRUE(before.endsWith("zoom 1.0×")) << before.toStdString();
  auto send = [&](QEvent::Type t, QPointF at, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(t, at, map->mapToGlobal(at), b, bs, Qt::NoModifier);
    QApplication::sendEvent(map, &e);
  };
  send(QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, {340, 300}, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseMove, {400, 300}, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {400, 300}, Qt::LeftButton, Qt::NoButton);
  Settle();
  QString dragged = map->accessibleDescription();
  EXPECT_NE(dragged, before);
  EXPECT_TRUE(dragged.endsWith("zoom 1.0×")) << dragged.toStdString();
  QWheelEvent wheel({400, 300}, map->mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(map, &wheel);
  Settle();
  EXPECT_FALSE(map->accessibleDescription().endsWith("zoom 1.0×")) << map->accessibleDescription().toStdString();
}

TEST(MapView, TheBoardOpensAndFoldsTheMap) {
  StillOn still;
  i18n::Set("en");
  RenderOptions o;
  o.width = 1062;
  o.height = 690;
  auto ui = FixtureUI(Snap(), o);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  RegisterMap();
  std::unique_ptr<QWidget> page(HomePage(*ui, p, nullptr));
  page->setAttribute(Qt::WA_DontShowOnScreen, true);
  page->resize(1062, 690);
  page->show();
  Settle();
  auto* cell = page->findChild<QWidget*>("cell-map");
  ASSERT_NE(cell, nullptr);
  EXPECT_NE(cell->findChild<QWidget*>("map-legend"), nullptr);
  ui->home.open("map", "");
  Settle();
  EXPECT_NE(cell->findChild<QWidget*>("map-routes"), nullptr);
  Keep(RenderWidget(page.get(), 1062, 690), "map-board-expanded");
  ui->home.fold();
  Settle();
  EXPECT_EQ(cell->findChild<QWidget*>("map-routes"), nullptr);
}

TEST(MapView, RouteCardsFadeInOneAfterAnother) {
  StillOn moving(false);
  View v = Build(Snap(), false, "en", "expanded", 1062, 690);
  auto* cards = v.w->findChild<QWidget*>("map-routes");
  ASSERT_NE(cards, nullptr);
  auto opacity = [&](const char* id) {
    auto* c = cards->findChild<QWidget*>(id);
    auto* fx = c ? qobject_cast<QGraphicsOpacityEffect*>(c->graphicsEffect()) : nullptr;
    return fx ? fx->opacity() : -1.0;
  };
  auto dx = [&](const char* id) {
    auto* c = cards->findChild<QWidget*>(id);
    return c ? c->x() : -1;
  };
  // The cards start 18 px to the right, transparent, and slide into place.
  EXPECT_EQ(dx("g1"), 18);
  EXPECT_EQ(opacity("g1"), 0);
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return opacity("g1") >= 1 && opacity("default") >= 1; }));
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return dx("g1") == 0 && dx("default") == 0; }));

  // In global mode only the default group carries traffic: the other cards dim, moving there
  // as they came in (after their delay, over 360 ms) rather than at once.
  app::Snapshot global = Snap();
  global.Mode = "global";
  v.ui->setSnapshot(global);
  Settle();
  EXPECT_DOUBLE_EQ(opacity("g1"), 1) << "no jump";
  auto* g1 = cards->findChild<QWidget*>("g1");
  auto fading = [&] {
    for (auto* a : g1->findChildren<QVariantAnimation*>())
      if (a->state() == QAbstractAnimation::Running && a->endValue().toDouble() == 0.4 && a->duration() == 360) return true;
    return false;
  };
  EXPECT_TRUE(ui::testing::WaitUntil(fading)) << "the dimming runs as an animation";
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return opacity("g1") == 0.4; }));
  EXPECT_DOUBLE_EQ(opacity("default"), 1);
  // Back to rule mode: it brightens the same way, and a change while one is pending wins.
  v.ui->setSnapshot(Snap());
  Settle();
  v.ui->setSnapshot(global);
  Settle();
  v.ui->setSnapshot(Snap());
  Settle();
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return opacity("g1") >= 1; }));
  EXPECT_FALSE(ui::testing::WaitUntil([&] { return opacity("g1") < 1; }, std::chrono::milliseconds(700)))
      << "the replaced dimming never runs";

  // The list fades in as a whole over 140 ms from nothing, and stands without an effect once in.
  View fresh = Build(Snap(), false, "en", "expanded", 1062, 690, "", false, false);
  QWidget* list = fresh.w->findChild<QWidget*>("map-routes");
  ASSERT_NE(list, nullptr);
  auto* listFx = qobject_cast<QGraphicsOpacityEffect*>(list->graphicsEffect());
  ASSERT_NE(listFx, nullptr);
  EXPECT_DOUBLE_EQ(listFx->opacity(), 0);
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return list->graphicsEffect() == nullptr; }));
}

// A card follows its group: a new exit node brings its name, flag, place and delay; a rename
// of the group shows in the place line; the card itself stays.
TEST(MapView, RouteCardsFollowTheirExit) {
  StillOn still;
  View v = Build(Snap(), false, "en", "expanded", 1062, 690);
  auto* cards = v.w->findChild<QWidget*>("map-routes");
  ASSERT_NE(cards, nullptr);
  QPointer<QWidget> card = cards->findChild<QWidget*>("g1");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(Shows(card, "84 ms"));
  // The group moves to the Frankfurt node and is renamed; the node's delay changes.
  app::Snapshot next = Snap();
  next.Routes[0].Node = next.Nodes[3].Name;
  next.Routes[0].Name = "AI helpers";
  next.Nodes[3].Delay = 610;
  v.ui->setSnapshot(next);
  Settle();
  ASSERT_TRUE(card) << "the card was made again";
  EXPECT_TRUE(Shows(card, "Frankfurt Hetzner 02"));
  EXPECT_FALSE(Shows(card, "84 ms"));
  EXPECT_TRUE(Shows(card, "610 ms"));
  auto* where = card->findChild<QWidget*>("card-where");
  ASSERT_NE(where, nullptr);
  EXPECT_TRUE(Shows(where, "AI helpers"));
  EXPECT_EQ(card->toolTip().toStdString().find("Frankfurt Hetzner 02") != std::string::npos, true);
  // A click opens the routes page on its own group.
  qobject_cast<QAbstractButton*>(card.data())->click();
  Settle();
  EXPECT_EQ(v.ui->page.Peek(), "routes");
}

// Each route card registers itself, its title and its delay for the arcs painter; a rebuilt
// content registers its new title and delay, and a card that goes leaves the registry.
TEST(MapView, RouteCardsRegisterTheirTitleAndDelay) {
  StillOn still;
  View v = Build(Snap(), false, "en", "expanded", 1062, 690);
  auto* list = v.w->findChild<QWidget*>("map-routes");
  ASSERT_NE(list, nullptr);
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& [id, els] : MapCards(v.w)) out.push_back(id);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"default", "g1", "g2", "g3"}));
  struct Case {
    const char* id;
    const char* title;
    const char* delay;
  };
  for (const Case& c : {Case{"g1", "东京 01 · 很长很长的节点名字 Premium IPLC", "84 ms"}, Case{"g2", "Tokyo 02 <b>x</b>", "120 ms"},
                        Case{"default", "Frankfurt Hetzner 02", "230 ms"}}) {
    SCOPED_TRACE(c.id);
    MapCardEls els = MapCards(v.w)[c.id];
    ASSERT_TRUE(els.card && els.name && els.delay);
    EXPECT_EQ(els.card, list->findChild<QWidget*>(c.id));
    EXPECT_TRUE(els.card->isAncestorOf(els.name));
    EXPECT_TRUE(els.card->isAncestorOf(els.delay));
    EXPECT_EQ(els.name->objectName(), "card-name");
    EXPECT_EQ(els.delay->objectName(), "card-delay");
    EXPECT_EQ(static_cast<controls::Text*>(els.name.data())->text().toStdString(), c.title);
    EXPECT_TRUE(Shows(els.delay, c.delay));
  }
  // A new delay rebuilds the card's content: the registry holds the new title and delay.
  QPointer<QWidget> oldDelay = MapCards(v.w)["g1"].delay;
  app::Snapshot next = Snap();
  next.Nodes[0].Delay = 610;
  v.ui->setSnapshot(next);
  Settle();
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return !oldDelay; })) << "the old delay went with the old content";
  MapCardEls g1 = MapCards(v.w)["g1"];
  ASSERT_TRUE(g1.card && g1.name && g1.delay);
  EXPECT_TRUE(g1.card->isAncestorOf(g1.delay));
  EXPECT_TRUE(Shows(g1.delay, "610 ms"));
  // A group that goes takes its card out of the registry.
  v.ui->setSnapshot(Snap({"g1", "g3", "default"}));
  Settle();
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return ids() == std::vector<std::string>{"default", "g1", "g3"}; }));
}

TEST(MapView, LegendRowsDimWhenTheirGroupStops) {
  StillOn moving(false);
  View v = Build(Snap(), false, "en", "normal", 661, 275);
  auto opacity = [&](const char* id) {
    auto* r = v.w->findChild<QWidget*>(QString("legend-") + id);
    auto* fx = r ? qobject_cast<QGraphicsOpacityEffect*>(r->graphicsEffect()) : nullptr;
    return fx ? fx->opacity() : -1.0;
  };
  EXPECT_DOUBLE_EQ(opacity("g1"), 1);
  app::Snapshot global = Snap();
  global.Mode = "global";
  v.ui->setSnapshot(global);
  Settle();
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return std::abs(opacity("g1") - 0.35) < 1e-6; }));
  EXPECT_DOUBLE_EQ(opacity("default"), 1);
  v.ui->setSnapshot(Snap());
  Settle();
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return opacity("g1") >= 1; }));
}

// The arcs layer keeps its last frame; it must still follow what it shows.
TEST(MapView, ArcsFollowTheTakeoverAndTheExitsAfterAKeptFrame) {
  StillOn still;
  View v = Build(Snap(), false, "en", "normal", 661, 275);
  QWidget* arcs = v.w->findChild<QWidget*>("map-arcs");
  ASSERT_NE(arcs, nullptr);
  auto draw = [&] {
    QImage img(arcs->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    arcs->render(&img);
    return img;
  };
  QImage first = draw();
  EXPECT_EQ(draw(), first);  // nothing changed: the same frame

  app::Snapshot off = Snap();
  off.Takeover.On = false;
  v.ui->setSnapshot(off);
  Settle();
  QImage faint = draw();
  EXPECT_NE(faint, first);  // the arcs fade to faint and You gets its still ring

  app::Snapshot moved = off;
  moved.Nodes[3].Where.edit().Place = app::Place{"US", "New York", "🇺🇸", 40.71, -74.0};
  v.ui->setSnapshot(moved);
  Settle();
  EXPECT_NE(draw(), faint);  // the default group's exit left Frankfurt
  EXPECT_EQ(draw(), draw());
}

// The desktop's reduced motion, with the skin's motion on: the arcs fading as the takeover goes
// off show their end at the next paint, as under the skin's still setting.
TEST(MapView, TheDesktopsReducedMotionShowsEveryChangeAtTheNextPaint) {
  auto afterTakeoverOff = [](bool setting, bool desktop) {
    kit::SetStill(setting);
    kit::SetLessMotion(desktop);
    View v = Build(Snap(), false, "en", "normal", 661, 275);
    app::Snapshot off = Snap();
    off.Takeover.On = false;
    v.ui->setSnapshot(off);
    Settle();
    QWidget* arcs = v.w->findChild<QWidget*>("map-arcs");
    QImage img(arcs ? arcs->size() : QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (arcs) arcs->render(&img);
    kit::SetStill(false);
    kit::SetLessMotion(false);
    return img;
  };
  QImage still = afterTakeoverOff(true, false);
  EXPECT_EQ(afterTakeoverOff(false, true), still);
}

// On the phone's normal cell the speed badge sits in the corner that hides least of the map,
// shows the download rate and keeps the labels away.
TEST(MapView, PhoneSpeedBadge) {
  StillOn still;
  for (bool dark : {false, true}) {
    View v = Build(Snap(), dark, "en", "normal", 390, 200);
    Keep(RenderWidget(v.host.get(), 390, 200), std::string("map-phone-speed-") + (dark ? "dark" : "light"));
    auto* badge = v.w->findChild<QWidget*>("map-speed");
    ASSERT_NE(badge, nullptr);
    // The badge lets the map's drags through.
    EXPECT_TRUE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
    std::vector<QPoint> corners = {{12, 8}, {282, 8}, {12, 172}, {282, 172}};
    EXPECT_NE(std::find(corners.begin(), corners.end(), badge->pos()), corners.end())
        << badge->pos().x() << "," << badge->pos().y();
    Tick t;
    t.Down = 2'500'000;
    v.ui->setTick(t);
    Settle();
    EXPECT_TRUE(Shows(badge, QString::fromStdString("↓ " + controls::fmtBytes(2'500'000) + "/s"))) << controls::fmtBytes(2'500'000);
    // A longer rate widens the badge: the rate is never cut short.
    t.Down = 5;
    v.ui->setTick(t);
    Settle();
    int narrow = badge->width();
    t.Down = 123'456'789;
    v.ui->setTick(t);
    Settle();
    EXPECT_GT(badge->width(), narrow);
    for (auto* x : badge->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(x)) { EXPECT_GE(t->width(), t->sizeHint().width()); }
  }
  // Not on the desktop.
  View d = Build(Snap(), false, "en", "normal", 661, 275);
  EXPECT_EQ(d.w->findChild<QWidget*>("map-speed"), nullptr);
}

TEST(MapView, OddGroupIdsAndComets) {
  StillOn moving(false);
  View v = Build(Snap({"0", "1", "you", "default"}), false, "en", "normal", 661, 275);
  Keep(RenderWidget(v.host.get(), 661, 275), "map-odd-ids");
  // Taken over with fully drawn arcs, the motion layer asks for 60 frames a second.
  EXPECT_EQ(MapFrameRate(v.w), 60);
}

// The motion layer's frame rate by what moves and where the cell is: comets at 60 a second on
// the desktop and 30 on the phone, the You pulse alone at 20 unless the cell is compact, none
// with the takeover off. The skin's still setting is about skins, not the map: it changes none.
TEST(MapView, TheMotionFrameRateFollowsWhatMovesAndWhere) {
  StillOn still;
  app::Snapshot noArcs = Snap();
  noArcs.Routes.clear();
  noArcs.Exit.reset();
  app::Snapshot off = Snap();
  off.Takeover.On = false;
  struct Case {
    const char* name;
    app::Snapshot snap;
    int w, h, want;
  };
  for (const Case& c : std::vector<Case>{{"comets", Snap(), 661, 275, 60},
                                         {"comets on the phone", Snap(), 390, 200, 30},
                                         {"comets in a compact cell", Snap(), 661, 160, 60},
                                         {"pulse alone", noArcs, 661, 275, 20},
                                         {"pulse alone on the phone", noArcs, 390, 200, 20},
                                         {"pulse alone in a compact cell", noArcs, 661, 160, 0},
                                         {"takeover off", off, 661, 275, 0}}) {
    View v = Build(c.snap, false, "en", "normal", c.w, c.h);
    EXPECT_EQ(MapFrameRate(v.w), c.want) << c.name;
  }
}

}  // namespace
}  // namespace map_view_test
}  // namespace zorel::ui::home

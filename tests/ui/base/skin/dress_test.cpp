// The skin's dress in the live window: the christmas skin's adornments over the title bar's
// tab track, the state pill and pills, the machine skin's bracket pick mark on the chosen tab
// and segment, and the accent glow around lit controls on skins that glow; skins without them
// add nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QToolTip>

#include <cmath>
#include <functional>
#include <tuple>
#include <QVBoxLayout>

#include "settings/settings.h"
#include "skin/pack.h"
#include "ui/base/controls/dress.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/reactive.h"
#include "ui/base/skin/skins.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui {
namespace {

std::shared_ptr<theme::Pal> PalOf(const std::string& id, bool dark) {
  skin::LoadSkins();
  for (const auto& s : theme::Skins())
    if (s.id == id) return dark && s.dark ? s.dark : s.light ? s.light : s.dark;
  return nullptr;
}

QWidget* Named(QWidget* root, const char* name) { return root->findChild<QWidget*>(name); }

// Building a window applies its skin to the whole application (its palette and the tooltips'),
// and that stays after the window is gone. Each case puts back the palettes it found, so a
// later case in the same process draws on the ground it would have alone.
class SkinDress : public ::testing::Test {
 protected:
  void TearDown() override {
    QApplication::setPalette(app_);
    QToolTip::setPalette(tip_);
  }

 private:
  QPalette app_ = QApplication::palette();
  QPalette tip_ = QToolTip::palette();
};

TEST_F(SkinDress, TheChristmasSkinAdornsTheTitleBarAndPills) {
  struct {
    const char* skin;
    bool adorned;
  } cases[] = {{"christmas", true}, {"paper", false}, {"machine", false}};
  for (const auto& c : cases) {
    app::Snapshot snap;
    RenderOptions o;
    o.skin = c.skin;
    o.dark = true;
    auto ui = FixtureUI(snap, o);
    std::unique_ptr<QWidget> host;
    QImage img = RenderWindow(ui, o, &host);
    testing::Keep(img, std::string("dress-window-") + c.skin);
    for (const char* target : {"adorn-tab-track", "adorn-status-pill"}) {
      QWidget* a = Named(host.get(), target);
      EXPECT_EQ(a != nullptr, c.adorned) << c.skin << " " << target;
      if (a) { EXPECT_TRUE(a->isVisible()) << target; }
    }
    // The adornment covers its control and reaches the pack's room above it.
    if (c.adorned) {
      QWidget* track = Named(host.get(), "tabs");
      QWidget* a = Named(host.get(), "adorn-tab-track");
      ASSERT_TRUE(track && a);
      EXPECT_EQ(a->geometry().bottom(), track->geometry().bottom());
      EXPECT_EQ(a->geometry().top(), track->geometry().top() - 8);
    }
    // Pills: plain ones get the round-button adornment, primary ones the ribbon besides.
    auto pal = PalOf(c.skin, true);
    ASSERT_TRUE(pal) << c.skin;
    QWidget box;
    auto* l = new QVBoxLayout(&box);
    l->addWidget(controls::PillBtn(&box, *pal, "Send", false));
    l->addWidget(controls::PillBtn(&box, *pal, "Accept", true));
    // Every button in the control frame is a pill: the plain and busy ones too.
    l->addWidget(controls::MakeButton(&box, *pal, "Cancel", 0, 32));
    l->addWidget(controls::MakeButton(&box, *pal, "Save", 1, 32));
    l->addWidget(controls::BusyButton(&box, *pal, "Update", "Updating…", 0, [] { return false; }, 28, false));
    EXPECT_EQ(int(box.findChildren<QWidget*>("adorn-round-button").size()), c.adorned ? 5 : 0) << c.skin;
    EXPECT_EQ(int(box.findChildren<QWidget*>("adorn-primary-button").size()), c.adorned ? 2 : 0) << c.skin;
  }
}

TEST_F(SkinDress, AnAdornmentFollowsItsControlAndEndsWithIt) {
  auto pal = PalOf("christmas", true);
  ASSERT_TRUE(pal);
  QWidget a, b;
  auto* pill = controls::PillBtn(&a, *pal, "Send", false);
  ASSERT_EQ(a.findChildren<QWidget*>("adorn-round-button").size(), 1);
  pill->setParent(&b);
  EXPECT_EQ(a.findChildren<QWidget*>("adorn-round-button").size(), 0);
  EXPECT_EQ(b.findChildren<QWidget*>("adorn-round-button").size(), 1);
  delete pill;
  testing::Settle();
  EXPECT_EQ(b.findChildren<QWidget*>("adorn-round-button").size(), 0);
}

// An adornment stands the pack's room above its control in whole pixels, and draws round the
// control where the control is: a pack whose room has a fraction, or is below zero, draws as
// the whole room it is laid out with.
TEST_F(SkinDress, AnAdornmentDrawsRoundItsControlWhateverTheRoomsFraction) {
  auto base = PalOf("christmas", true);
  ASSERT_TRUE(base && base->pack);
  // A pack is not copied (it holds its own lock): the built-in one takes each room for the
  // case and gets its own back.
  auto* pack = const_cast<::zorel::skin::Pack*>(base->pack.get());
  const float was = pack->Room;
  auto drawn = [&](float room) {
    pack->Room = room;
    const theme::Pal& pal = *base;
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.resize(220, 90);
    auto* pill = controls::PillBtn(&host, pal, "Send", false);
    pill->setGeometry(20, 30, 160, 32);
    host.show();
    testing::Settle();
    QWidget* a = Named(&host, "adorn-round-button");
    EXPECT_TRUE(a);
    if (a) { EXPECT_EQ(a->geometry().top(), 30 - static_cast<int>(std::ceil(std::max(0.f, room)))); }
    return host.grab().toImage();
  };
  struct Case {
    float room, whole;
  } cases[] = {{2.5f, 3}, {2.01f, 3}, {-2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    EXPECT_EQ(drawn(c.room), drawn(c.whole));
  }
  pack->Room = was;
}

// The colour of the bracket's corner at the top left of w, in its window's image.
QRgb CornerOf(QWidget* host, const QImage& img, QWidget* w) {
  QPoint at = w->mapTo(host, QPoint(1, 1));
  return img.pixel(at);
}

TEST_F(SkinDress, TheMachineSkinMarksTheChosenTabAndSegmentWithBrackets) {
  for (const char* skinId : {"machine", "paper"}) {
    app::Snapshot snap;
    RenderOptions o;
    o.skin = skinId;
    o.dark = true;
    auto ui = FixtureUI(snap, o);
    std::unique_ptr<QWidget> host;
    QImage img = RenderWindow(ui, o, &host);
    testing::Keep(img, std::string("dress-pick-") + skinId);
    auto pal = PalOf(skinId, true);
    ASSERT_TRUE(pal);
    QColor line(pal->accLine().r, pal->accLine().g, pal->accLine().b);
    QWidget* chosen = Named(Named(host.get(), "tabs"), "home");
    QWidget* other = Named(Named(host.get(), "tabs"), "activity");
    ASSERT_TRUE(chosen && other);
    bool bracket = std::string(skinId) == "machine";
    EXPECT_EQ(QColor(CornerOf(host.get(), img, chosen)) == line, bracket) << skinId;
    EXPECT_NE(QColor(CornerOf(host.get(), img, other)), line) << skinId;

    kit::Signal<std::string> mode{"rule"};
    QWidget box;
    auto* seg = controls::Segmented(&box, *pal, &mode, {{"rule", "Rule"}, {"global", "Global"}});
    seg->move(10, 10);
    QImage shot = RenderWidget(&box, 300, 60);
    auto segs = seg->findChildren<controls::Button*>();
    ASSERT_EQ(segs.size(), 2);
    EXPECT_EQ(QColor(CornerOf(&box, shot, segs[0])) == line, bracket) << skinId;
    EXPECT_NE(QColor(CornerOf(&box, shot, segs[1])), line) << skinId;
    mode.Set("global");
    testing::Settle();
    shot = RenderWidget(&box, 300, 60);
    EXPECT_NE(QColor(CornerOf(&box, shot, segs[0])), line) << skinId;
    EXPECT_EQ(QColor(CornerOf(&box, shot, segs[1])) == line, bracket) << skinId;
  }
}

// How far the colour at p of img moved from the background toward the accent: the glow's
// share of the accent's channels, 0 for the bare background.
double TowardAccent(const QImage& img, QPoint p, QColor bg, QColor accent) {
  QColor c = img.pixelColor(p);
  double moved = 0, room = 0;
  for (auto [got, from, to] : {std::tuple{c.red(), bg.red(), accent.red()}, std::tuple{c.green(), bg.green(), accent.green()},
                               std::tuple{c.blue(), bg.blue(), accent.blue()}}) {
    moved += double(got - from) * (to - from);
    room += double(to - from) * (to - from);
  }
  return room > 0 ? moved / room : 0;
}

// A primary button on a skin that glows casts the accent glow past its own edge, in light and
// dark palettes; a skin without glow, a console skin and the unavailable look leave the ground
// around it bare. The glow goes where the button goes.
TEST_F(SkinDress, LitControlsGlowPastTheirEdgeOnSkinsThatGlow) {
  struct Case {
    const char* name;
    const char* skin;
    bool dark;
    bool glowBy;  // a glow given by hand to a palette of a skin that has none
    bool glows;
  };
  for (const Case& c : std::vector<Case>{
           {"neon (dark, glows)", "neon", true, false, true},
           {"aurora (dark, glows)", "aurora", true, false, true},
           {"paper light with a glow", "paper", false, true, true},
           {"paper light", "paper", false, false, false},
           {"paper dark", "paper", true, false, false},
           {"mrrobot (console)", "mrrobot", true, false, false},
       }) {
    SCOPED_TRACE(c.name);
    auto base = PalOf(c.skin, c.dark);
    ASSERT_TRUE(base);
    theme::Pal pal = *base;
    pal.setAccent(c.dark ? "#7B6DFF" : "#FF6A3D");
    if (c.glowBy) pal.glow = theme::Color{255, 106, 61, 140};
    QWidget box;
    box.setAutoFillBackground(true);
    QPalette qp;
    qp.setColor(QPalette::Window, QColor(pal.paper.r, pal.paper.g, pal.paper.b));
    box.setPalette(qp);
    auto* b = controls::MakeButton(&box, pal, "Connect", 1, 32);
    b->move(60, 30);
    QImage shot = RenderWidget(&box, 240, 100);
    testing::Keep(shot, std::string("dress-lit-") + c.skin + (c.dark ? "-dark" : "-light") + (c.glowBy ? "-glow" : ""));
    QColor bg(pal.paper.r, pal.paper.g, pal.paper.b), accent(pal.accent.r, pal.accent.g, pal.accent.b);
    QRect g = b->geometry();
    QPoint left(g.left() - 4, g.center().y()), above(g.center().x(), g.top() - 4), far(g.left() - 30, g.center().y());
    EXPECT_EQ(b->outsideLayer() != nullptr, c.glows);
    if (c.glows) {
      EXPECT_GT(TowardAccent(shot, left, bg, accent), 0.08);
      EXPECT_GT(TowardAccent(shot, above, bg, accent), 0.08);
      EXPECT_TRUE(b->outsideLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
    } else {
      EXPECT_EQ(shot.pixelColor(left), bg);
      EXPECT_EQ(shot.pixelColor(above), bg);
    }
    EXPECT_EQ(shot.pixelColor(far), bg) << "the glow reaches 14 px at most";
    if (!c.glows) continue;
    // Moved, the glow moves with the button; hidden, it hides.
    b->move(140, 30);
    shot = RenderWidget(&box, 240, 100);
    EXPECT_EQ(shot.pixelColor(left), bg);
    EXPECT_GT(TowardAccent(shot, QPoint(b->geometry().left() - 4, b->geometry().center().y()), bg, accent), 0.08);
    b->hide();
    shot = RenderWidget(&box, 240, 100);
    EXPECT_EQ(shot.pixelColor(QPoint(b->geometry().left() - 4, b->geometry().center().y())), bg);
    // A button made in a window already showing casts none until it is shown itself.
    {
      QWidget showing;
      showing.setAttribute(Qt::WA_DontShowOnScreen, true);
      showing.resize(100, 60);
      showing.show();
      auto* late = controls::MakeButton(&showing, pal, "Later", 1, 32);
      testing::Settle();
      ASSERT_TRUE(late->outsideLayer());
      EXPECT_FALSE(late->outsideLayer()->isVisible());
      late->show();
      EXPECT_TRUE(late->outsideLayer()->isVisible());
      late->hide();
      EXPECT_FALSE(late->outsideLayer()->isVisible());
    }
    // The unavailable look has no glow.
    b->show();
    controls::CtlOff(b, pal);
    shot = RenderWidget(&box, 240, 100);
    EXPECT_EQ(shot.pixelColor(QPoint(b->geometry().left() - 4, b->geometry().center().y())), bg);
  }
}

// In the window, the chosen tab of the title bar glows on a skin that glows, in the accent of
// the settings; it follows a change of accent, of the chosen tab and of skin.
TEST_F(SkinDress, TheChosenTabGlowsInTheAccent) {
  app::Snapshot snap;
  RenderOptions o;
  o.skin = "neon";
  o.dark = true;
  o.accent = "#14B8A6";
  auto ui = FixtureUI(snap, o);
  std::unique_ptr<QWidget> host;
  QImage img = RenderWindow(ui, o, &host);
  // The ground just beside a tab, in the track's padding (the gap on its right, or its left).
  auto beside = [&](const char* tab, bool right) {
    QWidget* t = Named(Named(host.get(), "tabs"), tab);
    EXPECT_TRUE(t) << tab;
    if (!t) return QColor();
    return img.pixelColor(t->mapTo(host.get(), QPoint(right ? t->width() + 1 : -2, t->height() / 2)));
  };
  auto render = [&] {
    testing::Settle();
    img = RenderWidget(host.get(), o.width, o.height);
  };
  auto change = [&](std::function<void(settings::Settings&)> f) {
    settings::Settings s = ui->shownSettings();
    f(s);
    ui->over.Set(std::make_shared<const settings::Settings>(s));
    render();
  };
  auto toward = [](QColor c, QColor from, const char* accent) {
    QImage one(1, 1, QImage::Format_ARGB32);
    one.setPixelColor(0, 0, c);
    return TowardAccent(one, QPoint(0, 0), from, QColor(accent));
  };
  testing::Keep(img, "dress-lit-tab-neon-teal");
  QColor tealLit = beside("home", false), activityBare = beside("activity", true);
  change([](settings::Settings& s) { s.Accent = "#FF5FA2"; });
  testing::Keep(img, "dress-lit-tab-neon-pink");
  QColor pinkLit = beside("home", false);
  EXPECT_EQ(beside("activity", true), activityBare) << "only the chosen tab glows";
  ui->page.Set("activity");
  render();
  QColor homeBare = beside("home", false), activityLit = beside("activity", true);
  EXPECT_GT(toward(tealLit, homeBare, "#14B8A6"), 0.05) << tealLit.name().toStdString();
  EXPECT_GT(tealLit.green(), tealLit.red()) << "teal: " << tealLit.name().toStdString();
  EXPECT_GT(toward(pinkLit, homeBare, "#FF5FA2"), 0.05) << pinkLit.name().toStdString();
  EXPECT_GT(pinkLit.red(), pinkLit.green()) << "pink now, not the teal of before: " << pinkLit.name().toStdString();
  EXPECT_GT(toward(activityLit, activityBare, "#FF5FA2"), 0.05) << "the glow moved with the choice";
  change([](settings::Settings& s) { s.Skin = "paper"; });
  auto* tab = static_cast<controls::Button*>(Named(Named(host.get(), "tabs"), "activity"));
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->outsideLayer(), nullptr) << "a skin without glow has flat tabs";
}

}  // namespace
}  // namespace zorel::ui

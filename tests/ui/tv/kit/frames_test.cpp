#include <gtest/gtest.h>

#include <chrono>

#include <QGraphicsEffect>
#include <QLineEdit>
#include <QPushButton>

#include "support.h"

namespace zorel::ui {
namespace {

using namespace tvtest;

// A TV page with a sheet or a dialog mounted while `open` holds, the way the shell mounts
// its overlays, and the window's own Back bound beneath them.
struct Scene {
  std::shared_ptr<UI> ui;
  Win win;
  kit::Signal<bool> open{false};
  int closes = 0;
  bool dialog = false;
  std::function<void(QWidget*, QVBoxLayout*)> body;

  explicit Scene(bool asDialog) : ui(MakeUI()), win(ui), dialog(asDialog) {
    UI* u = ui.get();
    // The window's Back, as the window binds it in the TV shell.
    ui->escAway(win.w.get(), [u] {
      if (tvHooks().takesBack(*u)) tvHooks().back(*u);
    });
    auto* under = new QPushButton("under", win.w.get());
    under->setObjectName("under");
    win.col->addWidget(under);
    Pal p = TvPal(false);
    kit::Build(win.w.get(), [&] {
      win.col->addWidget(kit::Rebuild<bool>(
          win.w.get(), [this] { return open.Get(); },
          [this, p](QWidget* parent) -> QWidget* {
            if (!kit::Untracked([&] { return open.Peek(); })) return nullptr;
            auto close = [this] {
              ++closes;
              open.Set(false);
            };
            auto fill = [this, p](QWidget* panel, QVBoxLayout* col) {
              if (body) return body(panel, col);
              auto* b = new QPushButton("inside", panel);
              b->setObjectName("inside");
              col->addWidget(b);
            };
            if (dialog) return tvDialog(*ui, parent, "tv-recv", close, p, fill);
            return tvSheet(*ui, parent, "tv-pick", close, 580, p, fill);
          }));
    });
    win.col->addStretch(1);
    // Back would go home from here.
    ui->page.Set("activity");
    win.show();
    under->setFocus();
  }
  QWidget* find(const char* key) { return win.w->findChild<QWidget*>(key); }
};

TEST(TvFrames, EscapeClosesTheLayerOnceAndNeverRunsTheBackBeneath) {
  for (bool dialog : {false, true}) {
    SCOPED_TRACE(dialog ? "dialog" : "sheet");
    Scene s(dialog);
    s.open.Set(true);
    Settle();
    const char* key = dialog ? "tv-recv" : "tv-pick";
    ASSERT_NE(s.find(key), nullptr);
    QWidget* scrim = s.find(dialog ? "tv-recv-scrim" : "tv-pick-scrim");
    ASSERT_NE(scrim, nullptr);
    EXPECT_EQ(scrim->geometry(), s.win.w->rect());
    // The focus went into the layer.
    EXPECT_TRUE(WaitUntil([] { return Focused() == "inside"; }));
    // A held key: the first press closes, the repeats do nothing, and the page stays.
    Press(Qt::Key_Escape);
    EXPECT_EQ(s.closes, 1);
    EXPECT_EQ(s.find(key), nullptr);
    EXPECT_EQ(s.ui->page.Peek(), "activity");
    for (int i = 0; i < 3; ++i) {
      QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : s.win.w.get();
      QKeyEvent rep(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(to, &rep);
    }
    Settle();
    EXPECT_EQ(s.closes, 1);
    EXPECT_EQ(s.ui->page.Peek(), "activity");
    // Without a layer, a fresh press is the window's Back.
    s.find("under")->setFocus();
    Press(Qt::Key_Escape);
    EXPECT_EQ(s.ui->page.Peek(), "home");
  }
}

TEST(TvFrames, EscapeWithTheFocusOutsideTheLayerStillClosesOnlyTheLayer) {
  Scene s(false);
  s.open.Set(true);
  Settle();
  // Nothing inside has the focus yet: the key reaches the window.
  s.win.w->setFocus();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(s.win.w.get(), &esc);
  Settle();
  EXPECT_EQ(s.closes, 1);
  EXPECT_EQ(s.ui->page.Peek(), "activity");
}

TEST(TvFrames, EscapeInATextFieldOfTheSheetClosesAtOnce) {
  Scene s(false);
  s.body = [](QWidget* panel, QVBoxLayout* col) {
    auto* e = new QLineEdit("value", panel);
    e->setObjectName("field");
    col->addWidget(e);
    kit::FocusWhenShown(e);
  };
  s.open.Set(true);
  ASSERT_TRUE(WaitUntil([] { return Focused() == "field"; }));
  Press(Qt::Key_Escape);
  EXPECT_EQ(s.closes, 1);
  EXPECT_EQ(s.ui->page.Peek(), "activity");
}

TEST(TvFrames, ArrowsStayInTheSheet) {
  Scene s(false);
  s.body = [](QWidget* panel, QVBoxLayout* col) {
    for (const char* k : {"n1", "n2"}) {
      auto* b = new QPushButton(k, panel);
      b->setObjectName(k);
      col->addWidget(b);
    }
  };
  s.open.Set(true);
  ASSERT_TRUE(WaitUntil([] { return Focused() == "n1"; }));
  Press(Qt::Key_Down);
  EXPECT_EQ(Focused(), "n2");
  Press(Qt::Key_Left);  // the page lies that way, beneath the scrim
  EXPECT_EQ(Focused(), "n2");
  Press(Qt::Key_Up);
  EXPECT_EQ(Focused(), "n1");
}

TEST(TvFrames, SheetPaddingFollowsLargeTextAndItsWidthDoesNot) {
  for (bool large : {false, true}) {
    tvScale = tvScaleFor(large);
    Scene s(false);
    QWidget* inside = nullptr;
    s.body = [&inside](QWidget* panel, QVBoxLayout* col) {
      inside = new QPushButton("inside", panel);
      col->addWidget(inside);
    };
    s.open.Set(true);
    Settle();
    QWidget* panel = s.find("tv-pick");
    ASSERT_NE(panel, nullptr);
    // It slides in from the right and comes to rest against the edge.
    EXPECT_TRUE(WaitUntil([&] { return panel->x() == 700; }));
    EXPECT_EQ(panel->width(), 580);
    EXPECT_EQ(panel->geometry().right(), s.win.w->rect().right());
    EXPECT_EQ(panel->height(), 720);
    EXPECT_EQ(inside->geometry().top(), large ? 30 : 26);
    EXPECT_EQ(inside->geometry().left(), 36);
  }
  tvScale = tvScaleFor(false);
}

// The dialog's box comes in from a little smaller (0.96) and transparent, and stands at its
// full size; the sheet's panel comes in at its full size.
TEST(TvFrames, TheDialogBoxGrowsInTheSheetSlidesIn) {
  for (bool dialog : {true, false}) {
    SCOPED_TRACE(dialog ? "dialog" : "sheet");
    Scene s(dialog);
    s.open.Set(true);
    QWidget* box = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (box = s.find(dialog ? "tv-recv" : "tv-pick")) != nullptr; }));
    QGraphicsEffect* fx = box->graphicsEffect();
    ASSERT_NE(fx, nullptr) << "the enter look is on while it comes in";
    double scale = fx->property("scale").toDouble();
    if (dialog) {
      EXPECT_GE(scale, 0.96);
      EXPECT_LT(scale, 1.0);
    } else {
      EXPECT_EQ(scale, 1.0);
    }
    EXPECT_LT(fx->property("opacity").toDouble(), 1.0);
    // At rest the box is drawn as itself.
    EXPECT_TRUE(WaitUntil([&] { return box->graphicsEffect() == nullptr; }));
  }
}

// Closed, the sheet's panel leaves on the 500-ms spring (its picture stays on while it moves
// off), longer than the scrim's 160-ms fade, which is all a dialog's box leaves with.
TEST(TvFrames, TheSheetLeavesOnItsSpringTheDialogWithTheScrim) {
  using Clock = std::chrono::steady_clock;
  for (bool dialog : {false, true}) {
    SCOPED_TRACE(dialog ? "dialog" : "sheet");
    Scene s(dialog);
    s.open.Set(true);
    Settle();
    ASSERT_TRUE(WaitUntil([&] { return s.find(dialog ? "tv-recv" : "tv-pick") != nullptr; }));
    auto closed = Clock::now();
    s.open.Set(false);
    Settle();
    ASSERT_NE(s.find("tv-layer-ghost"), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return s.find("tv-layer-ghost") == nullptr; }));
    auto lasted = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count();
    // Never shorter than its motion; a busy machine can only make it longer.
    EXPECT_GE(lasted, dialog ? 160 : 500);
  }
}

TEST(TvFrames, DialogButtonsPrimaryInAccentOthersInCard) {
  Pal p = TvPal(false);
  QWidget host;
  int clicks = 0;
  auto* yes = tvDialogButton(&host, p, "tv-yes", "Merge", true, [&] { ++clicks; });
  auto* no = tvDialogButton(&host, p, "tv-no", "Decline", false, nullptr);
  EXPECT_EQ(yes->rest.fill(), p.accent);
  EXPECT_EQ(no->rest.fill(), p.card);
  auto* yl = yes->findChild<controls::Text*>("tv-dialog-button-label");
  auto* nl = no->findChild<controls::Text*>("tv-dialog-button-label");
  ASSERT_TRUE(yl && nl);
  EXPECT_EQ(yl->color(), p.onAccent);
  EXPECT_EQ(nl->color(), p.ink);
  EXPECT_EQ(yes->height(), 48);
  EXPECT_EQ(yes->accessibleName(), "Merge");
  yes->click();
  no->click();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(yes->focusRing);
}

TEST(TvRows, RowsRegisterAndPadByTheScale) {
  for (bool large : {false, true}) {
    tvScale = tvScaleFor(large);
    auto ui = MakeUI();
    QWidget host;
    auto* row = tvRow(*ui, &host, "tv-prov:a", TvPal(false), "Provider A");
    EXPECT_EQ(tvs(*ui).els["tv-prov:a"].data(), row);
    EXPECT_EQ(row->accessibleName(), "Provider A");
    QMargins m = row->layout()->contentsMargins();
    int below = large ? 10 : 6;
    EXPECT_EQ(m.top(), large ? 10 : 13);
    EXPECT_EQ(m.bottom(), (large ? 10 : 13) + below);
    EXPECT_EQ(row->property("tvInsetBottom").toInt(), below);
    EXPECT_EQ(row->minimumHeight(), 64 + below);
    auto* line = tvLine(&host, TvPal(false));
    EXPECT_EQ(line->minimumHeight(), 46);
    EXPECT_EQ(line->focusPolicy(), Qt::NoFocus);
  }
  tvScale = tvScaleFor(false);
}

TEST(TvAgo, WordsAtTheirBounds) {
  using namespace std::chrono;
  auto now = system_clock::now();
  struct Case {
    milliseconds ago;
    const char* en;
  };
  const Case cases[] = {
      {-seconds(30), "just now"},
      {milliseconds(59900), "just now"},
      {seconds(60), "1 min ago"},
      {minutes(59) + seconds(59), "59 min ago"},
      {hours(1), "1 h ago"},
      {hours(23) + minutes(59), "23 h ago"},
      {hours(24), "1 days ago"},
      {hours(47) + minutes(59), "1 days ago"},
      {hours(48), "2 days ago"},
  };
  i18n::Set("en");
  for (const Case& c : cases) EXPECT_EQ(tvAgo(now - c.ago, now), c.en) << c.ago.count();
  i18n::Set("zh");
  EXPECT_EQ(tvAgo(now - minutes(5), now), "5 分钟前");
  EXPECT_EQ(tvAgo(now, now), "刚刚");
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui

// The section look: grid rows (hairline by the first flag, fixed columns, clicks with and
// without an action), the section heading's one-line summary and the small toolbar button's
// primary and warning colours.
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QApplication>
#include <QMouseEvent>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/takeover/grid.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::takeover {
namespace {

using theme::Color;
using ui::testing::Keep;
using ui::testing::Settle;

// Returned by value, so the builders below can capture their own copy.
theme::Pal GridPal(bool dark = false) { return theme::WindowPal(*theme::Palette(dark), nullptr, false); }

// A host of the given width holding what build makes, laid out.
struct GridHost {
  // The host owns the layout and, through it, the widgets added. It has to be declared before the
  // layout, whose initialiser already uses it.
  std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
  QVBoxLayout* l = new QVBoxLayout(host.get());
  // Without margins a row gets the full width passed to show(), which the pixel and geometry
  // checks rely on.
  GridHost() { l->setContentsMargins(0, 0, 0, 0); }
  // Call this once, after the widgets are added: the stretch must come last so that it takes the
  // spare height of the 400 px and the widgets keep their own.
  void show(int w) {
    l->addStretch(1);
    host->resize(w, 400);
    host->show();
    Settle();
  }
};

// A press and release at pt; whether the widget took the press.
bool ClickAt(QWidget* w, QPoint pt) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(pt), QPointF(w->mapToGlobal(pt)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // A Qt event starts out accepted. The flag is cleared first, otherwise a handler that never
  // touches it would look as if it had taken the press.
  press.setAccepted(false);
  QApplication::sendEvent(w, &press);
  // On release the left button is the cause but is no longer held, hence NoButton for the buttons
  // still down. Both events are needed for a click; only the press's flag is returned.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pt), QPointF(w->mapToGlobal(pt)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  Settle();
  return press.isAccepted();
}

Content TextIn(const theme::Pal& p, const std::string& s) {
  // Palette and text are captured by copy, so the builder can run after this function has
  // returned.
  return [p, s](QWidget* h, QBoxLayout* l) { l->addWidget(controls::MakeText(h, p, s, {12, 600}, controls::Fixed(p.good))); };
}

Content ButtonsIn(const theme::Pal& p, int n) {
  return [p, n](QWidget* h, QBoxLayout* l) {
    // Only the first button is primary, and n = 0 adds none.
    for (int i = 0; i < n; ++i) l->addWidget(TbIn(h, p, "Connect", i == 0));
  };
}

TEST(GridRow, TopHairlineFollowsTheFirstFlag) {
  theme::Pal p = GridPal();
  kit::Signal<bool> firstSig{true};
  struct Case {
    const char* name;
    // A Live value is either fixed or a function that is read again when its signal changes. The
    // third row is the only one of the second kind.
    Live<bool> first;
    bool ruleAtStart;
  };
  std::vector<Case> cases = {
      {"fixed first", Live<bool>(true), false},
      {"fixed not first", Live<bool>(false), true},
      {"function", Live<bool>([&firstSig] { return firstSig.Get(); }), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The signal starts at true for each case, which is why the function row expects no hairline
    // at first.
    firstSig.Set(true);
    Settle();
    GridHost h;
    auto* row = GridRow(h.host.get(), p, c.first, "Terminal", "bash", TextIn(p, "Via Zorel"), ButtonsIn(p, 1));
    h.l->addWidget(row);
    h.show(560);
    // The property says what the row means to draw, the grabbed pixels what it did draw. Both are
    // checked, since either could be right alone.
    EXPECT_EQ(row->property("topRule").toBool(), c.ruleAtStart);
    QImage img = row->grab().toImage();
    // The hairline is translucent: the top pixel row differs from the one under it only with it.
    EXPECT_EQ(img.pixel(200, 0) != img.pixel(200, 4), c.ruleAtStart) << "the top pixel row";
    // Only a row fed by a function can change later. Moving the signal to false and back must add
    // and remove the hairline on the same widget.
    if (!c.first.fixed()) {
      firstSig.Set(false);
      Settle();
      EXPECT_EQ(h.host->findChild<QWidget*>("row"), row) << "the row is kept, not rebuilt";
      EXPECT_TRUE(row->property("topRule").toBool());
      img = row->grab().toImage();
      EXPECT_NE(img.pixel(200, 0), img.pixel(200, 4));
      firstSig.Set(true);
      Settle();
      EXPECT_FALSE(row->property("topRule").toBool());
    }
  }
}

TEST(GridRow, ColumnsKeepTheirWidthsAndTheSubtitleGivesWay) {
  theme::Pal p = GridPal();
  // One unbroken word of 400 letters, too long for either width, so the subtitle has to be cut.
  const std::string longSub(400, 'x');
  struct Case {
    const char* name;
    std::string sub;
    int width;
    bool subShown, subCut;
  };
  std::vector<Case> cases = {
      {"no subtitle", "", 560, false, false},
      {"short subtitle", "bash", 560, true, false},
      {"long subtitle", longSub, 560, true, true},
      {"long subtitle, narrow", longSub, 380, true, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridHost h;
    auto* row = GridRow(h.host.get(), p, true, "Git HTTPS", c.sub, TextIn(p, "Via Zorel"), ButtonsIn(p, 2));
    h.l->addWidget(row);
    h.show(c.width);
    auto* sub = row->findChild<controls::Text*>("row-sub");
    // An empty subtitle creates no text widget at all, so findChild() returning null is the
    // expected result for that row.
    EXPECT_EQ(sub != nullptr, c.subShown);
    if (sub) {
      EXPECT_EQ(sub->elided(), c.subCut);
    }
    EXPECT_EQ(row->findChild<QWidget*>("row-status")->width(), 76);
    // Status and actions together take at least 76 + 206 = 282 px. In the 380 px case that leaves
    // under 100 px for the title and subtitle, and it is the subtitle that gives way.
    EXPECT_GE(row->findChild<QWidget*>("row-actions")->width(), 206);
    auto* title = row->findChild<controls::Text*>("row-title");
    EXPECT_FALSE(title->elided()) << "the title is never cut";
    // QRect::right() is x + width - 1, so in a row 560 px wide the last pixel of the actions may
    // lie at 546 at most.
    EXPECT_LE(row->findChild<QWidget*>("row-actions")->geometry().right(), row->width() - 14);
  }
}

TEST(GridRow, ClicksRunTheActionOrAreSwallowed) {
  theme::Pal p = GridPal();
  for (bool withClick : {false, true}) {
    SCOPED_TRACE(withClick ? "with action" : "without action");
    int clicks = 0;
    GridHost h;
    std::function<void()> click;
    // Without an action the function stays empty. The row must cope with that: it keeps the arrow
    // cursor and calls nothing.
    if (withClick) click = [&clicks] { ++clicks; };
    // The actions builder is null here, while the extra builder adds the detail found as
    // "row-below".
    auto* row = GridRow(h.host.get(), p, true, "Docker pulls", "Colima · dockerd", TextIn(p, "Unknown"), nullptr,
                        [p](QWidget* host, QBoxLayout* l) {
                          l->addWidget(controls::MakeText(host, p, "detail", {11.5, 400}, controls::Fixed(p.mute)));
                        },
                        click);
    h.l->addWidget(row);
    h.show(560);
    EXPECT_EQ(row->cursor().shape(), withClick ? Qt::PointingHandCursor : Qt::ArrowCursor);
    EXPECT_TRUE(row->findChild<QWidget*>("row-below"));
    // The press is accepted even when there is no action, so it is not passed on to whatever lies
    // behind the row.
    EXPECT_TRUE(ClickAt(row, QPoint(30, 14))) << "the press stops at the row";
    EXPECT_EQ(clicks, withClick ? 1 : 0);
    EXPECT_EQ(controls::RoleOf(row), QAccessible::Grouping) << "not announced as a button";
  }
}

TEST(SecHead, LongSummaryIsOneCutLineAndTheControlsKeepTheirWidth) {
  theme::Pal p = GridPal();
  kit::Signal<std::string> summary{std::string("All developer tools are on the proxy")};
  kit::Signal<bool> warn{false};
  int clicks = 0;
  GridHost h;
  // Summary and colour are functions over signals, so the later Set() calls must reach the heading
  // already built.
  auto* head = SecHead(
      h.host.get(), p, "Developer tools", Live<std::string>([&] { return summary.Get(); }), [&] { ++clicks; },
      [p](QWidget* host, QBoxLayout* l) {
        l->addWidget(SecLink(host, p, "Detect again"));
        l->addWidget(SecLink(host, p, "Undo all 3"));
      },
      Live<Color>([&] { return warn.Get() ? p.warn : p.ink2; }));
  h.l->addWidget(head);
  h.show(520);
  auto* s = head->findChild<controls::Text*>("sec-summary");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->elided());
  EXPECT_EQ(s->color(), p.ink2);
  summary.Set(std::string(300, 'w') + " developer tools aren't on the proxy");
  warn.Set(true);
  Settle();
  // The new text changes the size hints. Activating the layout applies them at once, so that the
  // checks below see the final geometry.
  h.host->layout()->activate();
  Settle();
  EXPECT_TRUE(s->elided());
  EXPECT_EQ(s->color(), p.warn);
  // A height equal to the size hint rules out wrapping: the long summary is cut, not broken over
  // lines.
  EXPECT_EQ(s->height(), s->sizeHint().height()) << "one line";
  auto* right = head->findChild<QWidget*>("sec-right");
  EXPECT_GE(right->width(), right->sizeHint().width()) << "the controls are never squeezed";
  for (auto* link : right->findChildren<controls::Button*>("sec-link")) {
    auto* t = link->findChild<controls::Text*>();
    EXPECT_FALSE(t->elided()) << t->text().toStdString();
  }
  // The click lands 4 px from the left edge at half height, clear of the links on the right, and
  // must run the heading's own action exactly once.
  EXPECT_TRUE(ClickAt(head, QPoint(4, head->height() / 2)));
  EXPECT_EQ(clicks, 1);
  Keep(head->grab().toImage(), "grid_sechead_long");
}

TEST(TbIn, PrimaryAndWarningColours) {
  for (bool dark : {false, true}) {
    theme::Pal p = GridPal(dark);
    kit::Signal<bool> armed{false};
    struct Case {
      const char* name;
      bool primary;
      bool warn;
      Color fill, hover, press, text;
    };
    // The warning look has no palette entries for hover and press. They are the warning colour
    // mixed with 8% and 15% black.
    Color wHover = theme::Mix(p.warn, theme::kBlack, 0.08), wPress = theme::Mix(p.warn, theme::kBlack, 0.15);
    // The last two rows expect the same colours: the warning outranks primary, so no accent may
    // remain.
    std::vector<Case> cases = {
        {"plain", false, false, p.card, p.card, p.hair2, p.ink},
        {"primary", true, false, p.acc(), theme::Mix(p.accent, p.onAccent, 0.1), theme::Mix(p.accent, p.onAccent, 0.2), p.onAcc()},
        {"warning", false, true, p.warn, wHover, wPress, theme::kWhite},
        {"primary and warning", true, true, p.warn, wHover, wPress, theme::kWhite},
    };
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
      GridHost h;
      auto* b = TbIn(h.host.get(), p, "Connect", c.primary, c.warn);
      h.l->addWidget(b);
      h.show(200);
      EXPECT_EQ(b->height(), 28);
      EXPECT_EQ(b->accessibleName(), "Connect");
      EXPECT_EQ(b->rest.fill(), c.fill);
      EXPECT_EQ(b->hover.fill(), c.hover);
      EXPECT_EQ(b->press.fill(), c.press);
      // Under the warning the border follows the fill in all three states, so a border in another
      // colour would show as an outline.
      if (c.warn) {
        EXPECT_EQ(b->rest.border(), p.warn);
        EXPECT_EQ(b->hover.border(), wHover);
        EXPECT_EQ(b->press.border(), wPress);
        // The shadow function may be unset. Where there is one, its colour must be fully
        // transparent.
        if (b->rest.shadow) {
          EXPECT_EQ(b->rest.shadow().a, 0) << "no accent glow under the warning";
        }
      }
      EXPECT_EQ(b->findChild<controls::Text*>()->color(), c.text);
    }
    // Armed later: the same button turns to the warning look and back.
    GridHost h;
    kit::Signal<std::string> label{std::string("Connect")};
    // The button is primary from the start and its warning state is a function, so arming it must
    // change this very button.
    auto* b = TbIn(h.host.get(), p, Live<std::string>([&] { return label.Get(); }), true,
                   Live<bool>([&] { return armed.Get(); }));
    h.l->addWidget(b);
    h.show(300);
    EXPECT_EQ(b->rest.fill(), p.acc());
    armed.Set(true);
    label.Set("Press again; Colima will restart");
    Settle();
    EXPECT_EQ(b->rest.fill(), p.warn);
    EXPECT_EQ(b->findChild<controls::Text*>()->color(), theme::kWhite);
    EXPECT_EQ(b->accessibleName(), "Press again; Colima will restart");
    EXPECT_TRUE(b->property("warn").toBool());
    // The width is polled because it need not have reached the new size hint when Settle()
    // returns.
    EXPECT_TRUE(ui::testing::WaitUntil([b] { return b->width() == b->sizeHint().width(); })) << "the button grows with its label";
    EXPECT_FALSE(b->findChild<controls::Text*>()->elided());
    if (!dark) Keep(b->grab().toImage(), "grid_tbin_armed");
  }
}

TEST(RowsCard, HoldsItsRowsInOrder) {
  theme::Pal p = GridPal();
  GridHost h;
  // The three rows differ on purpose: only row 0 is the first, row 1 has no subtitle, and they
  // hold 0, 1 and 2 buttons.
  auto* card = RowsCard(h.host.get(), p, [p](QWidget* host, QBoxLayout* l) {
    for (int i = 0; i < 3; ++i)
      l->addWidget(GridRow(host, p, i == 0, "Row " + std::to_string(i), i == 1 ? "" : "Colima · dockerd 一二三",
                           TextIn(p, "Via Zorel"), ButtonsIn(p, i)));
  });
  h.l->addWidget(card);
  h.show(560);
  EXPECT_EQ(card->look.radius, p.r(11));
  EXPECT_EQ(card->look.fill(), p.card);
  EXPECT_EQ(card->look.border(), p.hair);
  auto rows = card->findChildren<controls::Button*>("row");
  ASSERT_EQ(rows.size(), 3);
  EXPECT_LT(rows[0]->y(), rows[1]->y());
  EXPECT_FALSE(rows[0]->property("topRule").toBool());
  EXPECT_TRUE(rows[2]->property("topRule").toBool());
  // The rows stand in the card's inside, clipped to its rounded shape 1 px within the border:
  // a corner pixel is cut, the middle and the edges' middles are not.
  auto* clip = card->findChild<QWidget*>("rows-clip");
  ASSERT_NE(clip, nullptr);
  // The clip area is the card's rectangle less 1 px on each side, so the rows do not paint over
  // the border.
  EXPECT_EQ(clip->geometry(), card->rect().adjusted(1, 1, -1, -1));
  EXPECT_TRUE(clip->isAncestorOf(rows[0]));
  QRegion m = clip->mask();
  // A widget without a mask returns an empty region, which contains no point. The two corner
  // checks below would then pass for the wrong reason.
  ASSERT_FALSE(m.isEmpty());
  EXPECT_FALSE(m.contains(QPoint(0, 0)));
  EXPECT_FALSE(m.contains(QPoint(clip->width() - 1, clip->height() - 1)));
  EXPECT_TRUE(m.contains(clip->rect().center()));
  EXPECT_TRUE(m.contains(QPoint(0, clip->height() / 2)));
  Keep(card->grab().toImage(), "grid_rows_card");
}

}  // namespace
}  // namespace zorel::ui::takeover

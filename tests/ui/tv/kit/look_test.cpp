#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <QAccessible>
#include <QPushButton>

#include "support.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/motion.h"

namespace zorel::ui {
namespace {

using namespace tvtest;
using theme::Contrast;

TEST(TvScale, StandardAndLargeValuesAndTheOptionScaleFromThem) {
  TvScale s = tvScaleFor(false), l = tvScaleFor(true);
  const std::vector<float> standard{s.small, s.body, s.word, s.title, s.big, s.hero, s.gap, s.extra, s.rowPad, s.modePad};
  const std::vector<float> large{l.small, l.body, l.word, l.title, l.big, l.hero, l.gap, l.extra, l.rowPad, l.modePad};
  EXPECT_EQ(standard, (std::vector<float>{14, 16, 20, 26, 28, 30, 10, 0, 12.5f, 1.3f}));
  EXPECT_EQ(large, (std::vector<float>{15, 18, 22, 30, 32, 34, 14, 4, 10, 0}));
  auto opt = [](const OptScale& o) { return std::vector<float>{o.label, o.desc, o.control, o.heading, o.minRow, o.pad, o.gap}; };
  EXPECT_EQ(opt(tvOptScaleFrom(s)), (std::vector<float>{17, 14, 16, 14, 72, 14.5f, 24}));
  EXPECT_EQ(opt(tvOptScaleFrom(l)), (std::vector<float>{19, 15, 17, 15, 72, 12, 24}));
}

// Without the TV flag (a fresh process, since nothing turns the flag off) the desktop sees
// only the text-size words, the default scale and its own palette.
TEST(TvFlag, WithoutTheFlagTheDesktopKeepsItsOwnWordsScaleAndPalette) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto desktop = [] {
        bool ok = !tvNative();
        ok = ok && textSizes() == std::vector<std::string>{"100%", "125%"};
        auto ui = MakeUI();
        tvThemePass(*ui, true);
        ok = ok && tvScale.body == 16 && tvOptScale.label == 17;  // the start-up values stay
        Pal p = *theme::Palette(false);
        Pal t = tvLook(p);
        ok = ok && t.mute == p.mute && t.faint == p.faint;
        ok = ok && !tvEmpty(*ui) && tvSendBtn(*ui, p, nullptr) == nullptr;
        std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(desktop(), ::testing::ExitedWithCode(0), "");
}

TEST(TvFlag, WithTheFlagTheWordsAndTheLargeScaleAreTheTvOnes) {
  tvSetNative();
  i18n::Set("en");
  EXPECT_EQ(textSizes(), (std::vector<std::string>{"Standard", "Large"}));
  i18n::Set("zh");
  EXPECT_EQ(textSizes(), (std::vector<std::string>{"标准", "大字"}));
  i18n::Set("en");
  auto ui = MakeUI();
  tvThemePass(*ui, true);
  EXPECT_EQ(tvScale.body, 18);
  EXPECT_EQ(tvOptScale.label, 19);
  tvThemePass(*ui, false);
  EXPECT_EQ(tvScale.body, 16);
}

TEST(TvLook, MakesMutedAndFaintTextReadableAndFaintNeverOutshinesMuted) {
  // Every built-in skin, light and dark.
  int seen = 0;
  for (const auto& skin : theme::Skins()) {
    for (const auto& pal : {skin.light, skin.dark}) {
      if (!pal) continue;
      ++seen;
      SCOPED_TRACE(skin.id + (pal->dark ? " dark" : " light"));
      Pal t = tvLookAlways(*pal);
      theme::Color lift = tvLifted(*pal);
      for (theme::Color back : {pal->paper, pal->card, lift}) {
        if (t.mute != pal->ink) {
          EXPECT_GE(Contrast(t.mute, back), 4.5);
        }
        EXPECT_LE(Contrast(t.faint, back), Contrast(t.mute, back) + 1e-9);
      }
      EXPECT_TRUE(t.faint == t.mute || Contrast(t.faint, lift) >= 4.5 || t.faint == pal->ink);
      EXPECT_EQ(t.ink, pal->ink);
      EXPECT_EQ(t.paper, pal->paper);
    }
  }
  EXPECT_GT(seen, 1);

  // A light palette whose mute already reads well keeps it.
  Pal light = *theme::Palette(false);
  light.paper = light.card = theme::kWhite;
  light.ink = theme::kBlack;
  light.mute = theme::Color{0x55, 0x55, 0x55, 255};
  EXPECT_EQ(tvLookAlways(light).mute, light.mute);

  // An ink too weak to reach the targets on a dark paper: both become the ink.
  Pal dim = *theme::Palette(true);
  dim.paper = dim.card = theme::Color{0x20, 0x20, 0x20, 255};
  dim.ink = theme::Color{0x3a, 0x3a, 0x3a, 255};
  dim.mute = dim.faint = theme::Color{0x25, 0x25, 0x25, 255};
  Pal d = tvLookAlways(dim);
  EXPECT_EQ(d.faint, dim.ink);
  EXPECT_EQ(d.mute, dim.ink);

  // The lift: white on light, the card a tenth toward the ink on dark; its shade.
  Pal dk = *theme::Palette(true);
  EXPECT_EQ(tvLifted(light), theme::kWhite);
  EXPECT_EQ(tvLifted(dk), theme::Mix(dk.card, dk.ink, 0.1));
  EXPECT_EQ(tvLiftShade(dk), (theme::Color{0, 0, 0, 115}));
  EXPECT_EQ(tvLiftShade(light).a, 41);
}

TEST(TvWords, AChosenWordIgnoresOkAnotherIsChosenAndTheRowWraps) {
  auto ui = MakeUI();
  Win win(ui);
  kit::Signal<int> chosen{0};
  std::vector<int> sets;
  QWidget* row = nullptr;
  kit::Build(win.w.get(), [&] {
    row = tvWords(*ui, win.w.get(), TvPal(false), "tv-text", "Text size", {"tv-text:standard", "tv-text:large"},
                  {"Standard", "Large"}, [&] { return chosen.Get(); },
                  [&](int i) {
                    sets.push_back(i);
                    chosen.Set(i);
                  });
  });
  win.col->addWidget(row);
  win.col->addStretch(1);
  win.show();
  auto* standard = qobject_cast<QAbstractButton*>(win.w->findChild<QWidget*>("tv-text:standard"));
  auto* large = qobject_cast<QAbstractButton*>(win.w->findChild<QWidget*>("tv-text:large"));
  ASSERT_TRUE(standard && large);
  EXPECT_EQ(tvs(*ui).els["tv-text:large"].data(), large);
  EXPECT_EQ(controls::RoleOf(standard), QAccessible::RadioButton);
  EXPECT_EQ(standard->accessibleName(), "Standard");
  standard->click();
  EXPECT_TRUE(sets.empty());
  large->click();
  Settle();
  EXPECT_EQ(sets, std::vector<int>{1});
  // The chosen word is the one checked, as assistive technology reads the row.
  auto checked = [](QWidget* w) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    return i && i->state().checked;
  };
  EXPECT_TRUE(checked(large));
  EXPECT_FALSE(checked(standard));
  // Arrows stay in the row and wrap.
  large->setFocus();
  Settle();
  Press(Qt::Key_Right);
  EXPECT_EQ(Focused(), "tv-text:standard");
  Press(Qt::Key_Left);
  EXPECT_EQ(Focused(), "tv-text:large");
}

// The title column is 110 wide whatever the title and the text size: a short title keeps it,
// a longer one is cut with "…" instead of widening the row's column.
TEST(TvWords, TheTitleColumnIs110Wide) {
  for (bool large : {false, true}) {
    for (const char* title : {"Size", "Light and dark", "A title far longer than its column"}) {
      SCOPED_TRACE(::testing::Message() << title << (large ? ", large text" : ""));
      auto ui = MakeUI();
      Win win(ui);
      Pal p = TvPal(false);
      p.largeText = large;
      QWidget* row = nullptr;
      kit::Build(win.w.get(), [&] {
        row = tvWords(*ui, win.w.get(), p, "tv-looks", title, {"tv-look:light", "tv-look:dark"}, {"Light", "Dark"},
                      [] { return 0; }, [](int) {});
      });
      win.col->addWidget(row);
      win.col->addStretch(1);
      win.show();
      controls::Text* t = nullptr;
      for (auto* w : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (auto* c = dynamic_cast<controls::Text*>(w); c && c->text() == QString::fromUtf8(title)) t = c;
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->width(), 110);
      EXPECT_EQ(t->x(), 2) << "2 px in from the row's left";
    }
  }
}

// On a bracket skin the chosen word wears the pick marks and the others none; the marks
// follow the choice. Other skins add no mark.
TEST(TvWords, BracketSkinsMarkTheChosenWordOnly) {
  // Painted pixels of a button's pick mark (0 where it has none or it is off).
  auto marked = [](QWidget* b) {
    auto* mark = b->findChild<QWidget*>("pick-mark");
    if (!mark) return 0;
    QImage img = mark->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++) n += qAlpha(img.pixel(x, y)) > 0;
    return n;
  };
  for (const char* pick : {"bracket", "block", ""}) {
    SCOPED_TRACE(pick);
    auto ui = MakeUI();
    Win win(ui);
    Pal p = TvPal(false);
    p.pick = pick;
    kit::Signal<int> chosen{0};
    QWidget* row = nullptr;
    kit::Build(win.w.get(), [&] {
      row = tvWords(*ui, win.w.get(), p, "tv-text", "Text size", {"tv-text:standard", "tv-text:large"},
                    {"Standard", "Large"}, [&] { return chosen.Get(); }, [&](int i) { chosen.Set(i); });
    });
    win.col->addWidget(row);
    win.col->addStretch(1);
    win.show();
    auto* standard = win.w->findChild<QAbstractButton*>("tv-text:standard");
    auto* large = win.w->findChild<QAbstractButton*>("tv-text:large");
    ASSERT_TRUE(standard && large);
    if (std::string(pick) != "bracket") {
      EXPECT_EQ(standard->findChild<QWidget*>("pick-mark"), nullptr);
      continue;
    }
    EXPECT_GT(marked(standard), 0);
    EXPECT_EQ(marked(large), 0);
    large->click();
    Settle();
    EXPECT_EQ(marked(standard), 0);
    EXPECT_GT(marked(large), 0);
  }
}

TEST(TvFocusRoom, LiftsTheFocusedCardAndDropsTheRing) {
  auto ui = MakeUI();
  Win win(ui);
  Pal p = TvPal(false);
  auto* a = tvCard(win.w.get(), "tv-a", p, "A");
  auto* b = tvCard(win.w.get(), "tv-b", p, "B");
  win.col->addWidget(a);
  win.col->addWidget(b);
  // The seam the shared controls ask for the look through.
  auto* shared = new controls::Button(win.w.get());
  shared->setObjectName("shared");
  shared->setFixedSize(100, 40);
  win.col->addWidget(shared);
  tvHooks().focusRoom(shared, p);
  win.show();
  EXPECT_FALSE(a->focusRing);
  EXPECT_FALSE(shared->focusRing);
  a->setFocus();
  Settle();
  EXPECT_TRUE(tvLiftedNow(a));
  EXPECT_FALSE(tvLiftedNow(b));
  auto* shade = win.w->findChild<QWidget*>("tv-lift-shade");
  ASSERT_NE(shade, nullptr);
  EXPECT_TRUE(shade->isVisible());
  EXPECT_TRUE(shade->geometry().contains(a->geometry()));
  Press(Qt::Key_Down);
  EXPECT_EQ(Focused(), "tv-b");
  EXPECT_FALSE(tvLiftedNow(a));
  EXPECT_TRUE(tvLiftedNow(b));
  Press(Qt::Key_Down);
  EXPECT_TRUE(tvLiftedNow(shared));
}

// With the TV flag the title bar's settings button and the standard button of the TV rows
// take the same look.
TEST(TvFocusRoom, TheTitleBarsSettingsButtonAndTheStandardButtonTakeIt) {
  tvSetNative();
  auto ui = MakeUI();
  Win win(ui);
  Pal p = TvPal(false);
  QWidget* gear = SettingsButton(*ui, p, win.w.get());
  controls::Button* std = nullptr;
  {
    TvRowScope scope;
    std = controls::Btn(win.w.get(), p, "Search");
  }
  win.col->addWidget(gear);
  win.col->addWidget(std);
  win.show();
  for (QWidget* w : {gear, static_cast<QWidget*>(std)}) {
    SCOPED_TRACE(w->accessibleName().toStdString());
    w->setFocus();
    Settle();
    EXPECT_TRUE(tvLiftedNow(w));
  }
}

TEST(TvShimmer, BandStopsAndRunsOnlyWhileBusy) {
  using Stops = std::vector<std::pair<double, int>>;
  struct Case {
    double v;
    Stops stops;
  };
  const Case cases[] = {
      {0.1, {{0, 89}, {0, 89}, {0.1, 255}, {0.35, 89}, {1, 89}}},
      {0.9, {{0, 89}, {0.65, 89}, {0.9, 255}, {1, 89}, {1, 89}}},
      {0.5, {{0, 89}, {0.25, 89}, {0.5, 255}, {0.75, 89}, {1, 89}}},
  };
  for (const Case& c : cases) {
    Stops got = tvShimmerStops(c.v);
    ASSERT_EQ(got.size(), c.stops.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.stops[i].first, 1e-9) << c.v << " stop " << i;
      EXPECT_EQ(got[i].second, c.stops[i].second);
    }
  }
  auto ui = MakeUI();
  Win win(ui);
  kit::Signal<bool> busy{false};
  auto* row = tvRow(*ui, win.w.get(), "tv-prov:x", TvPal(false), "x");
  win.col->addWidget(row);
  kit::Build(row, [&] { tvShimmer(row, [&] { return busy.Get(); }); });
  win.show();
  EXPECT_FALSE(tvShimmering(row));
  busy.Set(true);
  Settle();
  EXPECT_TRUE(tvShimmering(row));
  busy.Set(false);
  Settle();
  EXPECT_FALSE(tvShimmering(row));
}

// The shimmer fades the element itself: an opacity mask whose alpha follows the band, no veil
// painted over it in a colour guessed from behind. It goes when the work ends.
TEST(TvShimmer, MasksTheElementsOwnOpacity) {
  auto ui = MakeUI();
  Win win(ui);
  kit::Signal<bool> busy{false};
  auto* row = tvRow(*ui, win.w.get(), "tv-prov:m", TvPal(false), "m");
  win.col->addWidget(row);
  kit::Build(row, [&] { tvShimmer(row, [&] { return busy.Get(); }); });
  win.show();
  // The band marks work, not the skin's motion: under the still flag it sweeps all the same,
  // from the left edge, every 1.1 s.
  kit::SetStill(true);
  busy.Set(true);
  Settle();
  kit::SetStill(false);
  QObject* run = row->findChild<QObject*>("tv-shimmer");
  ASSERT_NE(run, nullptr);
  auto* sweep = run->findChild<QVariantAnimation*>();
  ASSERT_NE(sweep, nullptr);
  EXPECT_EQ(sweep->state(), QAbstractAnimation::Running);
  EXPECT_EQ(sweep->duration(), 1100);
  EXPECT_EQ(sweep->loopCount(), -1);
  sweep->pause();
  sweep->setCurrentTime(550);  // halfway: the band at the middle
  auto* fx = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(row->findChild<QWidget*>("tv-shimmer-veil"), nullptr);
  const QGradient* g = fx->opacityMask().gradient();
  ASSERT_NE(g, nullptr);
  QGradientStops stops = g->stops();
  auto want = tvShimmerStops(0.5);
  ASSERT_EQ(stops.size(), static_cast<qsizetype>(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(stops[i].first, want[i].first, 1e-9) << i;
    EXPECT_EQ(stops[i].second.alpha(), want[i].second) << i;
  }
  busy.Set(false);
  Settle();
  EXPECT_EQ(row->graphicsEffect(), nullptr);
}

TEST(TvSection, HeadingRoomFollowsTheScale) {
  for (bool large : {false, true}) {
    tvScale = tvScaleFor(large);
    QWidget host;
    auto* t = tvSection(&host, TvPal(false), "Look");
    EXPECT_EQ(t->contentsMargins().top(), large ? 26 : 22);
    EXPECT_EQ(t->contentsMargins().bottom(), large ? 10 : 6);
    EXPECT_EQ(t->font().pixelSize(), large ? 15 : 14);
  }
  tvScale = tvScaleFor(false);
}

}  // namespace
}  // namespace zorel::ui

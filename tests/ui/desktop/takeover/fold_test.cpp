// The "Developer setup" fold control drawn from snapshots: problems first and in the warning
// colour, what is shared otherwise, nothing while unfolded; a click flips the fold.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/home/page.h"
#include "ui/desktop/takeover/fold.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::takeover {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;

TEST(DevFold, SummaryAndClick) {
  app::Snapshot s;
  s.Takeover.Lan = true;
  devtools::Tool off;
  off.ID = "npm";
  off.State = "off";
  for (bool problems : {true, false}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(std::string(problems ? "problems" : "shared") + (dark ? " dark" : " light"));
      app::Snapshot snap = s;
      if (problems) snap.Tools = {off};
      RenderOptions o;
      o.dark = dark;
      i18n::Set("en");
      auto ui = FixtureUI(snap, o);
      theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
      auto host = std::make_unique<controls::Box>();
      host->look.fill = controls::Fixed(p.paper);
      host->follow();
      host->column(0, {24, 10, 24, 10})->addWidget(DevFoldRow(*ui, host.get(), p));
      Settle();
      Keep(RenderWidget(host.get(), 460, 44), std::string("takeover-fold-") + (problems ? "problems" : "shared") + (dark ? "-dark" : "-light"));
      auto* summary = host->findChild<controls::Text*>("dev-summary");
      ASSERT_NE(summary, nullptr);
      EXPECT_EQ(summary->text().toStdString(), problems ? "1 dev tool not on the proxy" : "LAN · Developer networks");
      EXPECT_EQ(summary->color(), problems ? p.warn : p.mute);
      host->findChild<QAbstractButton*>("dev-fold")->click();
      Settle();
      EXPECT_TRUE(ui->home.devOpen.Peek());
      EXPECT_EQ(summary->text().toStdString(), "");
      host->findChild<QAbstractButton*>("dev-fold")->click();
      Settle();
      EXPECT_FALSE(ui->home.devOpen.Peek());
    }
  }
  i18n::Set("zh");
}

// The summary stays beside the word while it fits there whole; where it doesn't it takes the
// line under the head, whole, and a press there folds and unfolds like the control.
TEST(DevFold, TheSummaryTakesALineOfItsOwnWhereItHasNoRoomBeside) {
  struct Case {
    const char* lang;
    int tools, width;
    bool below;
  } cases[] = {
      // 400: the board's takeover cell in a window of the default size.
      {"en", 4, 748, false}, {"en", 4, 400, true}, {"ja", 4, 748, false},
      {"ja", 4, 400, true},  {"zh", 4, 400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.tools) + " tools at " + std::to_string(c.width));
    i18n::Set(c.lang);
    app::Snapshot s;
    for (int i = 0; i < c.tools; ++i) {
      devtools::Tool t;
      t.ID = "tool" + std::to_string(i);
      s.Tools.push_back(t);
    }
    RenderOptions o;
    o.lang = c.lang;
    auto ui = FixtureUI(s, o);
    theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
    auto host = std::make_unique<controls::Box>();
    host->look.fill = controls::Fixed(p.paper);
    host->follow();
    auto* l = host->column(0, {24, 10, 24, 10});
    l->addWidget(DevFoldHead(*ui, host.get(), p, home::CellKicker(host.get(), p, "takeover", "Modes and takeover")));
    l->addStretch(1);
    Settle();
    RenderWidget(host.get(), c.width, 70);
    Settle();
    QImage img = RenderWidget(host.get(), c.width, 70);
    auto* beside = host->findChild<controls::Text*>("dev-summary");
    auto* under = host->findChild<controls::Text*>("dev-summary-line");
    ASSERT_NE(beside, nullptr);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(beside->isVisibleTo(host.get()), !c.below);
    EXPECT_EQ(under->isVisibleTo(host.get()), c.below);
    controls::Text* shown = c.below ? under : beside;
    EXPECT_FALSE(shown->elided()) << shown->text().toStdString() << " at " << shown->width();
    if (c.below) {
      host->findChild<QAbstractButton*>("dev-summary-below")->click();
      Settle();
      EXPECT_TRUE(ui->home.devOpen.Peek());
      // Unfolded, the summary is empty and the line goes.
      RenderWidget(host.get(), c.width, 70);
      Settle();
      EXPECT_FALSE(under->isVisibleTo(host.get()));
      Keep(img, std::string("takeover-fold-below-") + c.lang);
    }
  }
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover

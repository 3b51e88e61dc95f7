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

// The summary stands in the head, between the title and the word, on the head's one line:
// where the row is narrow it is cut short with "…" and its tooltip holds it whole; the word
// "Developer setup" and the title keep their widths.
TEST(DevFold, TheSummaryStaysInTheHeadCutShortWhereNarrow) {
  struct Case {
    const char* lang;
    int width;
    bool cut;
  } cases[] = {
      // 400: the board's takeover cell in a window of the default size.
      {"en", 748, false}, {"en", 400, true}, {"ja", 748, false}, {"ja", 400, true}, {"zh", 400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " at " + std::to_string(c.width));
    i18n::Set(c.lang);
    app::Snapshot s;
    for (int i = 0; i < 4; ++i) {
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
    QWidget* title = home::CellKicker(host.get(), p, "takeover", "Modes and takeover");
    title->setMinimumWidth(title->sizeHint().width());
    l->addWidget(DevFoldHead(*ui, host.get(), p, title));
    l->addStretch(1);
    Settle();
    QImage img = RenderWidget(host.get(), c.width, 70);
    Keep(img, std::string("takeover-fold-head-") + c.lang + "-" + std::to_string(c.width));
    auto* summary = host->findChild<controls::Text*>("dev-summary");
    auto* word = host->findChild<controls::Text*>("dev-word");
    ASSERT_NE(summary, nullptr);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(host->findChild<QWidget*>("dev-summary-below"), nullptr);
    EXPECT_TRUE(summary->isVisibleTo(host.get()));
    EXPECT_FALSE(summary->text().isEmpty());
    EXPECT_EQ(summary->elided(), c.cut) << summary->text().toStdString() << " at " << summary->width();
    EXPECT_FALSE(word->elided());
    EXPECT_EQ(summary->toolTip().contains(summary->text()), true);
    // One line: the summary's middle is level with the word's.
    int mid = summary->mapTo(host.get(), summary->rect().center()).y();
    int wordMid = word->mapTo(host.get(), word->rect().center()).y();
    EXPECT_LE(std::abs(mid - wordMid), 2);
  }
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover

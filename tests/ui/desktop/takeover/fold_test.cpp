// The "Developer setup" fold control drawn from snapshots: problems first and in the warning
// colour, what is shared otherwise, nothing while unfolded; a click flips the fold.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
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

}  // namespace
}  // namespace zorel::ui::takeover

// The phone shell drawn in the whole window: phone sizes, light and dark, both languages, and
// the 600-px line where the desktop comes back.
#include <gtest/gtest.h>

#include <QFile>
#include <QWidget>

#include "ui/phone/shell/shell.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui {
namespace {

using ui::testing::Keep;
using ui::testing::Shows;

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and can't be
// used in a function that returns one; a file that fails to open is named in the failure and
// parsing still goes on.
app::Snapshot Fixture(const char* name) {
  QFile f(QString(ZOREL_FIXTURES) + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

// Members are destroyed in reverse order, so the widgets in host go before this reference to the
// UI they were built on.
struct Drawn {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QImage img;
};

// The splash is marked done and the page chosen before the window is rendered, so the first image
// already shows that page.
Drawn Draw(RenderOptions o, const std::string& page = "home", const char* fixture = "ok.json") {
  Drawn d;
  d.ui = FixtureUI(Fixture(fixture), o);
  d.ui->phone.splashDone.Set(true);
  d.ui->page.Set(page);
  d.img = RenderWindow(d.ui, o, &d.host);
  return d;
}

TEST(PhoneRender, TheShellAtPhoneSizesInBothLooksAndLanguages) {
  for (auto [w, h] : {std::pair{390, 844}, {320, 640}}) {
    for (bool dark : {false, true}) {
      for (const char* lang : {"en", "zh"}) {
        RenderOptions o;
        o.width = w;
        o.height = h;
        o.dark = dark;
        o.lang = lang;
        Drawn d = Draw(o);
        // Eight images in all, such as "phone-shell-390-light-en".
        std::string name = "phone-shell-" + std::to_string(w) + "-" + (dark ? "dark" : "light") + "-" + lang;
        Keep(d.img, name);
        SCOPED_TRACE(name);
        ASSERT_EQ(d.ui->shell, "phone");
        QWidget* bar = d.host->findChild<QWidget*>("tabbar");
        ASSERT_NE(bar, nullptr);
        bool en = std::string(lang) == "en";
        for (const char* t : en ? std::vector<const char*>{"Control", "Activity", "Provider", "Settings"}
                                : std::vector<const char*>{"主控", "活动", "提供商", "设置"})
          EXPECT_TRUE(Shows(bar, t)) << t;
        // The bar sits at the bottom of the window, the full width.
        EXPECT_EQ(bar->mapTo(d.host.get(), QPoint(0, 0)).y() + bar->height(), h);
        EXPECT_EQ(bar->width(), w);
        // findChild matches the whole object name, so "phone-titlebar" can't stand in for the
        // desktop's "titlebar".
        EXPECT_EQ(d.host->findChild<QWidget*>("titlebar"), nullptr);
        EXPECT_NE(d.host->findChild<QWidget*>("phone-titlebar"), nullptr);
      }
    }
  }
}

TEST(PhoneRender, ASubPageAndAnotherTab) {
  RenderOptions o;
  o.width = 390;
  o.height = 844;
  Drawn d = Draw(o, "activity");
  Keep(d.img, "phone-shell-activity");
  EXPECT_TRUE(d.host->findChild<QWidget*>("tab-activity")->isVisible());
  // Page first, then push, with no event turn between them: a page change closes open sub-pages
  // unless it lands on the page of the last push.
  d.ui->page.Set("providers");
  phonePush(*d.ui, "/providers/p1");
  // d.img dates from before the push, so the host is drawn again.
  QImage sub = RenderWidget(d.host.get(), 390, 844);
  Keep(sub, "phone-shell-subpage");
  QWidget* bar = d.host->findChild<QWidget*>("subbar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->height(), 60);
  EXPECT_TRUE(Shows(bar, "Provider p1"));
  EXPECT_EQ(d.host->findChild<QWidget*>("tabbar")->isVisible(), false);
}

TEST(PhoneRender, Width599IsThePhoneAnd600TheDesktop) {
  RenderOptions o;
  o.height = 760;
  o.width = 599;
  Drawn narrow = Draw(o);
  Keep(narrow.img, "phone-shell-599");
  EXPECT_EQ(narrow.ui->shell, "phone");
  EXPECT_NE(narrow.host->findChild<QWidget*>("phone-view"), nullptr);
  // Only the width changes, so one pixel decides the shell.
  o.width = 600;
  Drawn wide = Draw(o);
  Keep(wide.img, "phone-shell-600");
  EXPECT_EQ(wide.ui->shell, "main");
  EXPECT_EQ(wide.host->findChild<QWidget*>("phone-view"), nullptr);
  EXPECT_NE(wide.host->findChild<QWidget*>("titlebar"), nullptr);
}

// A skin with a bottom-edge decoration: the pages keep room for it, and its layer over the
// pages stops above the tab bar while the bar shows.
TEST(PhoneRender, TheSkinsDecorationOverThePages) {
  RenderOptions o;
  o.width = 500;
  o.height = 844;
  o.skin = "christmas";
  Drawn d = Draw(o);
  Keep(d.img, "phone-shell-christmas");
  QWidget* deco = d.host->findChild<QWidget*>("phone-deco");
  ASSERT_NE(deco, nullptr);
  QWidget* shell = d.host->findChild<QWidget*>("phone");
  // 81 is the tab bar's height with no bottom inset.
  EXPECT_EQ(deco->height(), shell->height() - 81);
  QWidget* home = d.host->findChild<QWidget*>("tab-home");
  ASSERT_NE(home, nullptr);
  // The room grows with the width, from 6 at 0 to 52 at 1000; at 500 it is 29.
  EXPECT_EQ(home->layout()->contentsMargins().bottom(), 29);
  // 121 is the first inset that hides the bar; at 120 it still shows, 201 high.
  d.ui->phone.safeBottom.Set(121);
  RenderWidget(d.host.get(), 500, 844);
  EXPECT_EQ(deco->height(), shell->height());
}

TEST(PhoneRender, TheRailBesideTheDesktopPages) {
  // The flag is shared by all UIs, so it is cleared right after drawing, before a failed ASSERT
  // could leave it set for later tests. Without it, a width of 900 would give the "main" shell.
  phoneFlags().tablet = true;
  RenderOptions o;
  o.width = 900;
  o.height = 640;
  Drawn d = Draw(o);
  phoneFlags().tablet = false;
  Keep(d.img, "phone-rail-900");
  EXPECT_EQ(d.ui->shell, "rail");
  QWidget* rail = d.host->findChild<QWidget*>("rail");
  ASSERT_NE(rail, nullptr);
  EXPECT_EQ(rail->mapTo(d.host.get(), QPoint(0, 0)).x(), 0);
  EXPECT_NE(d.host->findChild<QWidget*>("titlebar"), nullptr);
}

}  // namespace
}  // namespace zorel::ui

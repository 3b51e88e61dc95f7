// The hero's sheets over a phone-sized window: the state sheet, the hero's group pick and the
// add-rule sheet with its paused note.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QVBoxLayout>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/hero/hero.h"
#include "ui/phone/kit/sheet.h"
#include "ui/support/render.h"
#include "support.h"

namespace zorel::ui {
namespace {

using phonetest::Base;
using phonetest::Route;
using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::Texts;

// Holds the process-wide still flag for a scope. The destructor writes false and not the earlier
// value, so two of these must not nest. A test declares it first, which makes it outlive the
// window and its widgets.
struct StillOn {
  StillOn() { kit::SetStill(true); }
  ~StillOn() { kit::SetStill(false); }
};

// A window of a phone's size with the sheets mounted in it.
struct Win {
  // The UI is declared before the window because members are destroyed in reverse order: the
  // widgets, built with a reference to the UI, go first.
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> top;
  QWidget* sheet = nullptr;
  // Builds the whole scene: UIOf sets the language before any widget takes its texts, the window
  // gets its 390 by 700 size, and the mount then runs on a child of it. The sheet is mounted
  // closed; a test opens it by setting its flag on the UI.
  Win(const app::Snapshot& s, bool dark, const std::string& lang,
      const std::function<QWidget*(UI&, const theme::Pal&, QWidget*)>& mount) {
    ui = phonetest::UIOf(s, lang);
    theme::Pal p = dark ? phonetest::Dark() : phonetest::Light();
    top = std::make_unique<QWidget>();
    top->setAttribute(Qt::WA_DontShowOnScreen, true);
    top->setAutoFillBackground(true);
    QPalette qp;
    qp.setColor(QPalette::Window, controls::Q(p.paper));
    top->setPalette(qp);
    top->resize(390, 700);
    auto* host = new QWidget(top.get());
    // The palette is a local of this constructor, so a mount that needs it later has to keep its
    // own copy.
    kit::Build(host, [&] { sheet = mount(*ui, p, host); });
    top->show();
    Settle();
  }
  // Finds a row of a pick list by the id behind the "pick:" prefix, anywhere under the window. It
  // gives null when there is no such row, which the tests use to check that a row is absent.
  QAbstractButton* pick(const std::string& id) {
    return top->findChild<QAbstractButton*>(QString::fromStdString("pick:" + id));
  }
  void draw(const std::string& name) { Keep(RenderWidget(top.get(), 390, 700), name); }
};

TEST(PhoneStateSheetOverTheWindow, ListsTheItemsAsPlainText) {
  StillOn still;
  for (bool dark : {false, true})
    for (const std::string lang : {"en", "zh"}) {
      app::Snapshot s = Base();
      s.State = "degraded";
      // The tags are part of the text on purpose. A label that read it as rich text would drop
      // them, and the search for the literal string below would fail. The Hebrew and Chinese parts
      // also put both writing directions on one line.
      s.FirstIssue = app::Issue{"error", "<b>טל אביב 03</b> 很长很长的节点名字 is down", "", "", "", ""};
      s.More = {app::Issue{"warn", "Subscription “我的机场” failed to update", "", "", "", ""}};
      Win w(s, dark, lang, [](UI& ui, const theme::Pal& p, QWidget* host) { return phoneStateSheet(ui, p, host); });
      w.ui->stateOpen.Set(true);
      Settle();
      w.draw(std::string("phone-state-sheet-open-") + (dark ? "dark-" : "light-") + lang);
      EXPECT_TRUE(Shows(w.top.get(), lang == "en" ? "Status" : "状态")) << Texts(w.top.get()).join(" | ").toStdString();
      EXPECT_TRUE(Shows(w.top.get(), "<b>טל אביב 03</b> 很长很长的节点名字 is down"));
    }
}

// The state sheet and the paused note fit their body as it is laid out, from the first
// opening on: the resting height is the one the shown body's height gives.
TEST(PhoneSheetsOverTheWindow, FitTheirBodyFromTheFirstOpening) {
  StillOn still;
  struct Case {
    const char* name;
    std::function<void(app::Snapshot&)> dress;
    bool paused;  // the add-rule sheet's note, else the state sheet
  };
  // The cases range from no issue at all, through three items of which one has a detail text, to a
  // note that has to wrap over many lines.
  const std::vector<Case> cases = {
      {"calm", [](app::Snapshot& s) { s.State = "ok"; }, false},
      {"three items",
       [](app::Snapshot& s) {
         s.State = "degraded";
         s.FirstIssue = app::Issue{"error", "Tokyo 01 is down", "", "It stopped answering an hour ago.", "", ""};
         s.More = {app::Issue{"warn", "Subscription “我的机场” failed to update", "", "", "", ""},
                   app::Issue{"warn", "DNS is not taken over", "", "", "", ""}};
       },
       false},
      {"a paused note longer than eight lines",
       [](app::Snapshot& s) {
         std::string name;
         for (int i = 0; i < 60; ++i) name += "Work config ";
         // Sixty times the 12 characters of "Work config " make a name of 720 characters, far more
         // than one line of a 390 px window holds.
         s.Imported = Json{{"name", name}};
       }, true},
  };
  for (const auto& c : cases) {
    app::Snapshot s = Base();
    c.dress(s);
    Win w(s, false, "en", [&](UI& ui, const theme::Pal& p, QWidget* host) {
      return c.paused ? phoneAddRuleSheet(ui, p, host) : phoneStateSheet(ui, p, host);
    });
    (c.paused ? w.ui->phone.addRule : w.ui->stateOpen).Set(true);
    Settle();
    phonekit::Sheet* sheet = nullptr;
    // The window can hold sheets that are not open, so the search keeps the one that is showing.
    // With none, the pointer stays null and the assertion below ends the test.
    for (auto* q : w.top->findChildren<QWidget*>())
      if (auto* sh = dynamic_cast<phonekit::Sheet*>(q); sh && sh->showing()) sheet = sh;
    ASSERT_NE(sheet, nullptr) << c.name;
    ASSERT_NE(sheet->bodyBox(), nullptr) << c.name;
    // What the shown body asks at the window's width (a scroll bar may narrow it later).
    QLayout* bl = sheet->bodyBox()->layout();
    // Wrapped text has no height of its own until a width is given, so the layout is asked for its
    // height at 390. A body without such a layout is measured as it stands.
    int body = bl->hasHeightForWidth() ? bl->totalHeightForWidth(390) : sheet->bodyBox()->height();
    ASSERT_GT(body, 0) << c.name;
    std::string title = c.paused ? "Your rules are paused" : "Status";
    // The detent is a fraction of the window's height. Both sides are multiplied by 700, so the
    // allowed difference is one pixel: 0.500 against 0.501 is 0.7 px and passes, 0.502 is 1.4 px
    // and fails.
    float want = phoneSheetDetent(phonetest::Light(), title, "", 390, 700, 0, 0, 0, 0, static_cast<float>(body));
    EXPECT_NEAR(sheet->detent() * 700, want * 700, 1.0) << c.name;
    if (c.paused) {
      auto* note = w.top->findChild<controls::Text*>("add-rule-note");
      ASSERT_NE(note, nullptr);
      EXPECT_FALSE(note->elided()) << "the whole note shows";
      // Eight lines of 15 * 1.45 = 21.75 px make 174 px. A taller note has more than eight lines,
      // so no eight-line limit cut it.
      EXPECT_GT(note->height(), 8 * 15 * 1.45);
    }
  }
}

TEST(PhoneHeroSheetOverTheWindow, PickingStoresTheHeroRoute) {
  StillOn still;
  app::Snapshot s = Base();
  Win w(s, false, "en", [](UI& ui, const theme::Pal& p, QWidget* host) { return phoneHeroSheet(ui, p, host); });
  w.ui->phone.heroPick.Set(true);
  Settle();
  w.draw("phone-hero-sheet-light-en");
  ASSERT_NE(w.pick("g1"), nullptr);
  // The default group is the selected one before the tap, so the "g1" found in the settings
  // afterwards comes from the click.
  EXPECT_TRUE(w.pick("default")->property("selected").toBool());
  EXPECT_TRUE(Shows(w.pick("g1"), "Frankfurt 02")) << "the group's exit trails its name";
  w.pick("g1")->click();
  Settle();
  // One tap does three things: it closes the sheet, writes the route to the settings the UI shows,
  // and changes the answer of phoneHeroRoute, which the hero goes by.
  EXPECT_FALSE(w.ui->phone.heroPick.Peek());
  EXPECT_EQ(w.ui->shownSettings().HeroRoute, "g1");
  EXPECT_EQ(phoneHeroRoute(*w.ui), "g1");
}

TEST(PhoneAddRuleSheetOverTheWindow, GroupListAndPausedNote) {
  StillOn still;
  app::Snapshot s = Base();
  // Base() lists "g1" first, so index 0 is the group whose row must read "3 rules" further down.
  s.Routes[0].Rules = 3;
  s.Imported = Json{{"name", "Work"}};
  Win w(s, false, "en", [](UI& ui, const theme::Pal& p, QWidget* host) { return phoneAddRuleSheet(ui, p, host); });
  w.ui->phone.addRule.Set(true);
  Settle();
  w.draw("phone-add-rule-paused-sheet-light-en");
  EXPECT_TRUE(Shows(w.top.get(), "Your rules are paused"));
  EXPECT_EQ(w.pick("g1"), nullptr);
  // The import ends while the sheet is open: it turns into the group list.
  s.Imported.reset();
  w.ui->setSnapshot(s);
  Settle();
  // The flag is set again so that the group list is open for the checks below, whatever the new
  // snapshot did to it.
  w.ui->phone.addRule.Set(true);
  Settle();
  w.draw("phone-add-rule-sheet-light-en");
  ASSERT_NE(w.pick("g1"), nullptr);
  EXPECT_EQ(w.pick("default"), nullptr) << "other traffic is never offered";
  EXPECT_TRUE(Shows(w.pick("g1"), "3 rules"));
  EXPECT_FALSE(w.pick("g1")->property("selected").toBool());
  // The detail tab starts on "nodes" so that the pick has something to change: it must move the
  // tab to "rules" and remember "nodes" in tabBefore.
  w.ui->home.dtab.Set("nodes");
  w.pick("g1")->click();
  Settle();
  EXPECT_FALSE(w.ui->phone.addRule.Peek());
  EXPECT_EQ(w.ui->home.x.Peek(), "routes");
  EXPECT_EQ(w.ui->home.sub.Peek(), "g1");
  EXPECT_EQ(w.ui->home.dtab.Peek(), "rules");
  EXPECT_EQ(w.ui->phone.tabBefore, "nodes");
}

}  // namespace
}  // namespace zorel::ui

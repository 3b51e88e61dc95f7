// The hero's sheets over a phone-sized window: the state sheet, the hero's group pick and the
// add-rule sheet with its paused note.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QVBoxLayout>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/hero/hero.h"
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

struct StillOn {
  StillOn() { kit::SetStill(true); }
  ~StillOn() { kit::SetStill(false); }
};

// A window of a phone's size with the sheets mounted in it.
struct Win {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> top;
  QWidget* sheet = nullptr;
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
    kit::Build(host, [&] { sheet = mount(*ui, p, host); });
    top->show();
    Settle();
  }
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

TEST(PhoneHeroSheetOverTheWindow, PickingStoresTheHeroRoute) {
  StillOn still;
  app::Snapshot s = Base();
  Win w(s, false, "en", [](UI& ui, const theme::Pal& p, QWidget* host) { return phoneHeroSheet(ui, p, host); });
  w.ui->phone.heroPick.Set(true);
  Settle();
  w.draw("phone-hero-sheet-light-en");
  ASSERT_NE(w.pick("g1"), nullptr);
  EXPECT_TRUE(w.pick("default")->property("selected").toBool());
  EXPECT_TRUE(Shows(w.pick("g1"), "Frankfurt 02")) << "the group's exit trails its name";
  w.pick("g1")->click();
  Settle();
  EXPECT_FALSE(w.ui->phone.heroPick.Peek());
  EXPECT_EQ(w.ui->shownSettings().HeroRoute, "g1");
  EXPECT_EQ(phoneHeroRoute(*w.ui), "g1");
}

TEST(PhoneAddRuleSheetOverTheWindow, GroupListAndPausedNote) {
  StillOn still;
  app::Snapshot s = Base();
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
  w.ui->phone.addRule.Set(true);
  Settle();
  w.draw("phone-add-rule-sheet-light-en");
  ASSERT_NE(w.pick("g1"), nullptr);
  EXPECT_EQ(w.pick("default"), nullptr) << "other traffic is never offered";
  EXPECT_TRUE(Shows(w.pick("g1"), "3 rules"));
  EXPECT_FALSE(w.pick("g1")->property("selected").toBool());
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

// The agent change approval through the real change gate: Enter refuses, Allow with the box
// ticked lets the connection's later changes through, and a request that ends leaves its
// question on screen with an answer that changes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLayout>

#include <future>

#include "i18n/i18n.h"
#include "mcp/engine.h"
#include "mcp/gate.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/settings/approval.h"
#include "ui/support/render.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {
namespace {

struct AskHost : mcp::GateHost {
  std::string mcpPolicy() override { return "ask"; }
  void relocateAfterChange() override {}
};

QWidget* Dialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "approval" && w->isVisible()) return w;
  return nullptr;
}

struct Fixture {
  std::shared_ptr<UI> ui = UI::newUI(nullptr);
  AskHost host;
  mcp::Gate gate{host};
  mcp::Session sess;
  Fixture() {
    i18n::Set("en");
    gate.setAskHook(ApprovalHook(ui));
    sess.SetClient("tester");
  }
  std::future<Status> ask(Context ctx = Context::Background()) {
    return std::async(std::launch::async, [this, ctx] {
      return gate.approve(ctx, &sess, "切换模式", "switch the mode", "global");
    });
  }
};

bool Ready(std::future<Status>& f) {
  return testing::WaitUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
}

TEST(Approval, EnterRightAwayRefuses) {
  Fixture fx;
  auto f = fx.ask();
  ASSERT_TRUE(testing::WaitUntil([] { return Dialog() != nullptr; }));
  QWidget* d = Dialog();
  EXPECT_TRUE(testing::Shows(d, "tester wants to change zorel: switch the mode"));
  EXPECT_TRUE(d->windowTitle().isEmpty()) << d->windowTitle().toStdString();
  testing::Keep(testing::Grab(d, 420, d->layout()->totalHeightForWidth(420)), "settings-approval");
  QWidget* focus = d->focusWidget();
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->objectName(), "approval-deny");  // Deny holds the focus
  for (int key : {Qt::Key_Return}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(focus, &press);
  }
  ASSERT_TRUE(Ready(f));
  Status st = f.get();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("The user denied this change."), std::string::npos);
  EXPECT_TRUE(testing::WaitUntil([] { return Dialog() == nullptr; }));
}

TEST(Approval, AllowWithTheBoxLetsTheConnectionThrough) {
  Fixture fx;
  auto f = fx.ask();
  ASSERT_TRUE(testing::WaitUntil([] { return Dialog() != nullptr; }));
  QWidget* d = Dialog();
  d->findChild<QCheckBox*>("approval-remember")->setChecked(true);
  d->findChild<QAbstractButton*>("approval-allow")->click();
  ASSERT_TRUE(Ready(f));
  EXPECT_TRUE(f.get());
  // Later changes of the connection pass without a question.
  auto again = fx.ask();
  ASSERT_TRUE(Ready(again));
  EXPECT_TRUE(again.get());
  EXPECT_EQ(Dialog(), nullptr);
}

TEST(Approval, ARequestThatEndsLeavesItsQuestionAndDropsItsAnswer) {
  Fixture fx;
  Context ctx = Context::WithCancel(Context::Background());
  auto f = fx.ask(ctx);
  ASSERT_TRUE(testing::WaitUntil([] { return Dialog() != nullptr; }));
  ctx.Cancel();
  ASSERT_TRUE(Ready(f));
  EXPECT_FALSE(f.get()) << "the change is refused";
  // The dialog stays; Allow with the box ticked afterwards lets nothing through.
  testing::Settle();
  QWidget* d = Dialog();
  ASSERT_NE(d, nullptr) << "the question stays on screen";
  d->findChild<QCheckBox*>("approval-remember")->setChecked(true);
  d->findChild<QAbstractButton*>("approval-allow")->click();
  EXPECT_TRUE(testing::WaitUntil([] { return Dialog() == nullptr; }));
  auto again = fx.ask();
  ASSERT_TRUE(testing::WaitUntil([] { return Dialog() != nullptr; })) << "the connection is asked again";
  Dialog()->findChild<QAbstractButton*>("approval-deny")->click();
  ASSERT_TRUE(Ready(again));
  EXPECT_FALSE(again.get());
}

TEST(Approval, AgentTextsAreShownPlainAndShort) {
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"a\nb\x07" "c", 10, "a b c"},
      {"<b>bold</b>", 20, "<b>bold</b>"},  // kept as written; the label draws it as text
      {"abcdef", 3, "abc…"},
      {"名前の長い", 2, "名前…"},
      // Marks that reorder what shows are dropped, and don't count towards the length.
      {"allow \u202Eetadpu\u202C now", 40, "allow etadpu now"},
      {"a\u2066b\u2067c\u2068d\u2069e", 5, "abcde"},
      {"x\u202A\u202B\u202Dy\u200E\u200F\u061Cz", 3, "xyz"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanAgentText(c.in, c.max), c.out) << c.in;

  i18n::Set("en");
  auto ui = UI::newUI(nullptr);
  std::string rtl = "\u0639\u0645\u064A\u0644 \u0627\u0644\u0630\u0643\u0627\u0621 \u0627\u0644\u0627\u0635\u0637\u0646\u0627\u0639\u064A <i>x</i>";
  bool answered = false;
  QWidget* d = ApprovalDialog(*ui, rtl, "switch the mode", "", [&](bool, bool) { answered = true; });
  d->setAttribute(Qt::WA_DontShowOnScreen, true);
  d->show();
  testing::Settle();
  EXPECT_TRUE(testing::Shows(d, QString::fromStdString(rtl + " wants to change zorel: switch the mode")));
  testing::Keep(testing::Grab(d, 420, d->layout()->totalHeightForWidth(420)), "settings-approval-rtl");
  d->close();  // closing refuses
  EXPECT_TRUE(answered);
}

// A settings change names each key on a line of its own: every line is shown, whole, however
// many there are and however long, so nothing the user approves is hidden.
TEST(Approval, TheDetailIsShownWholeLineByLine) {
  i18n::Set("en");
  auto ui = UI::newUI(nullptr);
  std::string longLine = "bypass: " + std::string(400, 'x') + ".example";
  std::vector<std::string> lines = {"mode: rule → global", "logLevel: info → debug", "mixedPort: 7890 → 7891",
                                    "allowLan: false → true", "ipv6: false → true", longLine};
  std::string detail;
  for (const auto& l : lines) detail += (detail.empty() ? "" : "\n") + l;
  QWidget* d = ApprovalDialog(*ui, "agent", "change settings", detail, [](bool, bool) {});
  d->setAttribute(Qt::WA_DontShowOnScreen, true);
  d->resize(420, d->layout()->totalHeightForWidth(420));
  d->show();
  testing::Settle();
  QWidget* box = d->findChild<QWidget*>("approval-detail");
  ASSERT_NE(box, nullptr);
  auto shown = box->findChildren<controls::Text*>();
  ASSERT_EQ(shown.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(shown[static_cast<qsizetype>(i)]->text().toStdString(), lines[i]);
    EXPECT_FALSE(shown[static_cast<qsizetype>(i)]->elided()) << lines[i];
  }
  EXPECT_TRUE(testing::CutShort(d).isEmpty()) << testing::CutShort(d).join("; ").toStdString();
  d->close();
}

}  // namespace
}  // namespace zorel::ui::setwin

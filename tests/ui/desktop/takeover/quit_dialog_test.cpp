// The quit warning, mounted on quitOpen: the tools at risk with what fails for each, the undo
// pill counting only the tools that can be undone on the way out, and what each button does.
#include "ui/desktop/takeover/quit_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

#include <atomic>
#include <mutex>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/view.h"

namespace zorel::ui::takeover {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;

// Sets just the four fields the dialog tests depend on. `restart` defaults to false, so a tool
// counts as undoable on the way out unless a test passes true.
devtools::Tool ToolOf(const std::string& id, const std::string& guard, const std::string& applied, bool restart = false) {
  devtools::Tool t;
  t.ID = id;
  t.Guard = guard;
  t.Applied = applied;
  t.Restart = restart;
  return t;
}

std::string TextsOf(QWidget* w) {
  std::string all;
  for (auto* c : w->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<controls::Text*>(c)) all += t->text().toStdString() + "\n";
  return all;
}

struct Quitting {
  std::shared_ptr<UI> ui;
  QWidget win;
  std::mutex mu;
  std::vector<std::string> undone;
  std::atomic<int> quits{0};
  std::string fail;  // a tool whose undo fails
  explicit Quitting(std::vector<devtools::Tool> tools) {
    i18n::Set("en");
    RegisterQuitDialog();
    auto a = std::make_shared<Actions>();
    a->changeTool = [this](const std::string& id, const std::string& kind) -> Status {
      std::lock_guard lock(mu);
      // The call is recorded before the failure check, so a failing undo still shows up: with
      // `fail` set to "shell", the list reads "shell:undo" and nothing after it.
      undone.push_back(id + ":" + kind);
      if (id == fail) return Fail("no such file");
      return Ok();
    };
    a->quit = [this] { ++quits; };
    ui = UI::newUI(a);
    app::Snapshot s;
    s.Settings = settings::Defaults();
    s.Tools = std::move(tools);
    ui->setSnapshot(s);
    ui->setWindow(&win);
    Settle();
  }
  // Members are destroyed in reverse order, `win` before `ui`, so the UI has to let go of the
  // window pointer here, while the window still exists.
  ~Quitting() { ui->setWindow(nullptr); }
  QPointer<QWidget> shown;
  QWidget* open() {
    ui->quitOpen.Set(true);
    Settle();
    // A test may open the dialog twice. The QPointer turns null if the earlier widget is already
    // gone, so this delete either removes the old dialog or does nothing.
    delete shown.data();
    std::string which = OpenDialog(*ui);
    EXPECT_EQ(which, "quit");
    shown = DialogFor(*ui, theme::PaperLight(), &win, which);
    return shown.data();
  }
};

TEST(QuitDialog, UndoesWhatItCanThenQuits) {
  Quitting q({ToolOf("shell", "need", "proxy"), ToolOf("dockerd", "need", "proxy", true), ToolOf("containers", "need", "proxy")});
  QWidget* d = q.open();
  ASSERT_NE(d, nullptr);
  std::string texts = TextsOf(d);
  EXPECT_NE(texts.find("After quitting, 3 tools won't connect"), std::string::npos) << texts;
  EXPECT_NE(texts.find("docker pull will fail. Undoing restarts Colima, so it isn't done on the way out"), std::string::npos)
      << texts;
  auto* undo = d->findChild<QAbstractButton*>("undo-quit");
  ASSERT_NE(undo, nullptr);
  // Three tools are at risk, but dockerd needs a restart and drops out of the count, leaving 2.
  // The same two appear in `undone` below, in list order.
  EXPECT_EQ(undo->accessibleName().toStdString(), "Undo 2 and quit");
  undo->click();
  // The dialog closes within the click itself, while the quit follows only after the undos, hence
  // the wait on the next line.
  EXPECT_FALSE(q.ui->quitOpen.Peek());
  ASSERT_TRUE(WaitUntil([&] { return q.quits.load() == 1; }));
  std::lock_guard lock(q.mu);
  EXPECT_EQ(q.undone, (std::vector<std::string>{"shell:undo", "containers:undo"}));
}

TEST(QuitDialog, AFailedUndoStopsTheRestToastsAndStillQuits) {
  Quitting q({ToolOf("shell", "need", "proxy"), ToolOf("containers", "need", "proxy")});
  q.fail = "shell";
  q.open()->findChild<QAbstractButton*>("undo-quit")->click();
  ASSERT_TRUE(WaitUntil([&] { return q.quits.load() == 1; }));
  // The toast is waited for separately from the quit, so the test doesn't depend on which of the
  // two comes first.
  ASSERT_TRUE(WaitUntil([&] { return !q.ui->toasts.Peek().empty(); }));
  std::lock_guard lock(q.mu);
  EXPECT_EQ(q.undone, (std::vector<std::string>{"shell:undo"}));
}

TEST(QuitDialog, QuitAnywayAndCancel) {
  // Every tool at risk needs a restart: no undo pill.
  Quitting q({ToolOf("dockerd", "need", "proxy", true)});
  QWidget* d = q.open();
  EXPECT_EQ(d->findChild<QAbstractButton*>("undo-quit"), nullptr);
  d->findChild<QAbstractButton*>("cancel")->click();
  Settle();
  EXPECT_FALSE(q.ui->quitOpen.Peek());
  EXPECT_EQ(q.quits.load(), 0);
  q.open()->findChild<QAbstractButton*>("quit")->click();
  EXPECT_FALSE(q.ui->quitOpen.Peek());
  // No wait is needed here: without undos to run first, the quit action is called inside the
  // click.
  EXPECT_EQ(q.quits.load(), 1);
}

}  // namespace
}  // namespace zorel::ui::takeover

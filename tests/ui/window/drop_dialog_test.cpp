// The import dialog of a dropped configuration backup, driven through its buttons with a
// controller stand-in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "backup/bundle.h"
#include "i18n/i18n.h"
#include "ui/support/render.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;

struct Import {
  std::string file, password;
};

struct DropWindow {
  QWidget win;
  std::shared_ptr<UI> ui;
  theme::Pal pal = theme::PaperLight();
  std::mutex mu;
  std::vector<Import> calls;
  Status answer = Ok();
  QPointer<QWidget> last;

  DropWindow() {
    auto a = std::make_shared<Actions>();
    a->importConfig = [this](const std::string& file, const std::string& password) {
      std::lock_guard lock(mu);
      calls.push_back({file, password});
      return answer;
    };
    ui = UI::newUI(a);
    i18n::Set("en");
    app::Snapshot s;
    s.Settings = settings::Defaults();
    ui->setSnapshot(s);
    ui->setWindow(&win);
  }
  ~DropWindow() { ui->setWindow(nullptr); }
  // The dialog that shows now, built into the window.
  QWidget* dialog() {
    Settle();
    delete last.data();
    last = DialogFor(*ui, pal, &win, OpenDialog(*ui));
    return last.data();
  }
  void drop(const std::string& path) {
    ui->drop.path.Set(path);
    ui->drop.pass.Set("");
    ui->drop.open.Set(true);
  }
  void importWith(const std::string& password) {
    QWidget* d = dialog();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->objectName(), "drop-import");
    auto* pass = d->findChild<QLineEdit*>("drop-pass");
    ASSERT_NE(pass, nullptr);
    pass->setText(QString::fromStdString(password));
    auto* go = d->findChild<QAbstractButton*>("drop-import-go");
    ASSERT_NE(go, nullptr);
    go->click();
  }
  size_t count() {
    std::lock_guard lock(mu);
    return calls.size();
  }
  bool toasted(const std::string& text) {
    Settle();
    for (const auto& t : ui->toasts.Peek())
      if (t == text) return true;
    return false;
  }
};

// Import closes the dialog at once, empties the password and imports the file with it; a
// success says nothing more (the snapshot shows the new configuration).
TEST(DropDialog, ImportClosesAtOnceAndImportsTheFile) {
  DropWindow w;
  w.drop("/home/me/backup.zorel");
  w.importWith("hunter2");
  EXPECT_FALSE(w.ui->drop.open.Peek());
  EXPECT_EQ(w.ui->drop.pass.Peek(), "");
  ASSERT_TRUE(WaitUntil([&] { return w.count() == 1u; }));
  EXPECT_EQ(w.calls[0].file, "/home/me/backup.zorel");
  EXPECT_EQ(w.calls[0].password, "hunter2");
  ASSERT_TRUE(WaitUntil([&] { return w.ui->inflight.Peek().empty(); }));
  Settle();
  EXPECT_TRUE(w.ui->toasts.Peek().empty());
}

// A failure, a password one included, is the controller's own text as a toast; the dialog is
// already closed and stays so.
TEST(DropDialog, AFailureIsItsOwnTextAndTheDialogStaysClosed) {
  struct Case {
    const char* name;
    Error (*make)();
  } cases[] = {
      {"needs a password", backup::errNeedPassword},
      {"wrong password", backup::errWrongPassword},
      {"not a bundle", backup::errNotBundle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropWindow w;
    w.answer = Fail(c.make());
    std::string text = w.answer.error().message();
    w.drop("/home/me/sealed.zorel");
    w.importWith("wrong");
    ASSERT_TRUE(WaitUntil([&] { return w.toasted(text); })) << (w.ui->toasts.Peek().empty() ? "" : w.ui->toasts.Peek().back());
    Settle();
    EXPECT_FALSE(w.ui->drop.open.Peek());
    EXPECT_EQ(w.ui->drop.pass.Peek(), "");
  }
}

}  // namespace
}  // namespace zorel::ui

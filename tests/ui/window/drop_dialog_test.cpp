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

// An import asked for while another one runs (from a nearby offer, the command line or an
// agent) does not start: the dialog stays with its password and says why; once the other is
// done, the same click imports.
TEST(DropDialog, AnImportRefusedWhileAnotherRunsKeepsTheDialog) {
  DropWindow w;
  app::Snapshot busy = *w.ui->snap.Peek();
  busy.Pending = {"import"};
  w.ui->setSnapshot(busy);
  w.drop("/home/me/backup.zorel");
  w.importWith("hunter2");
  Settle();
  EXPECT_TRUE(w.toasted("This is already under way; wait for it to finish"));
  EXPECT_TRUE(w.ui->drop.open.Peek());
  EXPECT_EQ(w.ui->drop.pass.Peek(), "hunter2");
  EXPECT_EQ(w.count(), 0u);

  app::Snapshot idle = busy;
  idle.Pending.clear();
  w.ui->setSnapshot(idle);
  w.importWith("hunter2");
  ASSERT_TRUE(WaitUntil([&] { return w.toasted("Imported; this machine's ports, LAN and takeover settings are as they were"); }));
  EXPECT_FALSE(w.ui->drop.open.Peek());
  EXPECT_EQ(w.ui->drop.pass.Peek(), "");
  ASSERT_EQ(w.count(), 1u);
  EXPECT_EQ(w.calls[0].file, "/home/me/backup.zorel");
  EXPECT_EQ(w.calls[0].password, "hunter2");
}

// A failure reads in the language shown now, not the one it was made in. A missing or wrong
// password brings the dialog back for the same file with an empty field; any other failure
// leaves it closed.
TEST(DropDialog, AFailureIsSaidInTheShownLanguageAndAPasswordOneAsksAgain) {
  struct Case {
    const char* name;
    Error (*make)();
    std::string text;
    bool asksAgain;
  } cases[] = {
      {"needs a password", backup::errNeedPassword, "This file has a password; enter it", true},
      {"wrong password", backup::errWrongPassword, "Wrong password, or the file is damaged", true},
      {"not a bundle", backup::errNotBundle, "This is not a configuration exported by Zorel", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropWindow w;
    i18n::Set("zh");
    w.answer = Fail(c.make());  // made while Chinese was shown
    i18n::Set("en");
    w.drop("/home/me/sealed.zorel");
    w.importWith(c.asksAgain && std::string(c.name) == "wrong password" ? "wrong" : "");
    ASSERT_TRUE(WaitUntil([&] { return w.toasted(c.text); })) << (w.ui->toasts.Peek().empty() ? "" : w.ui->toasts.Peek().back());
    Settle();
    EXPECT_EQ(w.ui->drop.open.Peek(), c.asksAgain);
    EXPECT_EQ(w.ui->drop.pass.Peek(), "");
    if (!c.asksAgain) continue;
    EXPECT_EQ(w.ui->drop.path.Peek(), "/home/me/sealed.zorel");
    QWidget* d = w.dialog();
    ASSERT_NE(d, nullptr);
    auto* pass = d->findChild<QLineEdit*>("drop-pass");
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->text(), "");
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui

// The import dialog of a dropped configuration backup, driven through its buttons with a
// controller stand-in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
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
#include "ui/window/helpers.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using ui::testing::Settle;
using ui::testing::Shows;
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

// A second backup dropped while the dialog is open takes the dialog over in the real window:
// its name shows, the password typed for the first is gone, and Import imports the file shown
// with the password typed for it.
TEST(DropDialog, ABackupDroppedWhileItIsOpenIsTheOneShownAndImported) {
  QFile f(QString(ZOREL_FIXTURES) + "/ok.json");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  RenderOptions o;
  auto ui = FixtureUI(SnapshotFromJson(Json::parse(f.readAll().toStdString())), o);
  ui->setup.on.Set(false);
  std::mutex mu;
  std::vector<Import> calls;
  auto a = std::make_shared<Actions>();
  a->importConfig = [&](const std::string& file, const std::string& password) {
    std::lock_guard lock(mu);
    calls.push_back({file, password});
    return Ok();
  };
  ui->app = a;
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  auto shown = [&]() -> QWidget* {
    Settle();
    for (auto* d : host->findChildren<QWidget*>("drop-import"))
      if (d->isVisible()) return d;
    return nullptr;
  };
  auto field = [&]() -> QLineEdit* {
    QWidget* d = shown();
    return d ? d->findChild<QLineEdit*>("drop-pass") : nullptr;
  };
  dropFiles(*ui, {"/home/me/first.zorel"});
  ASSERT_NE(field(), nullptr);
  EXPECT_TRUE(Shows(shown(), "first.zorel"));
  field()->setText("hunter2");
  dropFiles(*ui, {"/home/me/second.zorel"});
  ASSERT_NE(field(), nullptr);
  EXPECT_TRUE(Shows(shown(), "second.zorel"));
  EXPECT_FALSE(Shows(shown(), "first.zorel"));
  EXPECT_EQ(field()->text().toStdString(), "");
  // The same file dropped again starts afresh too.
  field()->setText("typo");
  dropFiles(*ui, {"/home/me/second.zorel"});
  ASSERT_NE(field(), nullptr);
  EXPECT_EQ(field()->text().toStdString(), "");
  field()->setText("s3cret");
  auto* go = shown()->findChild<QAbstractButton*>("drop-import-go");
  ASSERT_NE(go, nullptr);
  go->click();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return calls.size() == 1;
  }));
  ASSERT_TRUE(WaitUntil([&] { return ui->inflight.Peek().empty(); }));
  Settle();
  std::lock_guard lock(mu);
  EXPECT_EQ(calls[0].file, "/home/me/second.zorel");
  EXPECT_EQ(calls[0].password, "s3cret");
}

}  // namespace
}  // namespace zorel::ui

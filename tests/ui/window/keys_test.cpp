// The main window's keyboard: the shortcut table, what an open dialog holds back, and which
// Escape leaves a text field first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "i18n/i18n.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace keys_test {

using ui::testing::Settle;

app::Snapshot KeysFixture() {
  QFile f(QString(ZOREL_FIXTURES) + "/ok.json");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

// A real main window at a size, its root built, shown off screen and active.
struct Win {
  std::shared_ptr<UI> ui;
  std::unique_ptr<MainWindow> win;
  int settings = 0;  // times the settings were asked for
  Win(int w, int h) {
    ui = FixtureUI(KeysFixture(), {});
    ui->setup.on.Set(false);
    auto a = std::make_shared<Actions>();
    a->openSettings = [this] { ++settings; };
    ui->app = a;
    win = std::make_unique<MainWindow>(ui);
    win->setAttribute(Qt::WA_DontShowOnScreen, true);
    // Below the desktop window's own minimum when a test asks for a phone's width.
    win->setMinimumSize(0, 0);
    BuildRoot(*ui, win.get());
    ui->setWindow(win.get());
    win->resize(w, h);
    win->show();
    QApplication::setActiveWindow(win.get());
    Settle();
  }
  // A key as the keyboard sends it: to the focused widget, else the window; shortcuts first.
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : win.get();
    QTest::keyClick(to, static_cast<Qt::Key>(key), mods);
    Settle();
  }
};

TEST(WindowKeys, AnOpenDialogHoldsTheShortcutsAndItsEscapeClosesItFromItsField) {
  i18n::Set("en");
  Win w(1060, 760);
  ASSERT_EQ(w.ui->shell, "main");
  w.ui->page.Set("home");
  Settle();
  // With nothing open the table works.
  w.press(Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(w.ui->page.Peek(), "activity");
  w.press(Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(w.ui->page.Peek(), "home");

  // The import dialog of a dropped backup: its password field has the focus.
  w.ui->drop.path.Set("/tmp/backup.zorel");
  w.ui->drop.open.Set(true);
  Settle();
  auto* pass = w.win->findChild<QLineEdit*>("drop-pass");
  ASSERT_TRUE(pass && pass->isVisible());
  pass->setFocus();
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), pass);
  QGuiApplication::clipboard()->setText("https://sub.example.com/api?token=abc");
  for (int key : {Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_Comma}) w.press(key, Qt::ControlModifier);
  EXPECT_EQ(w.ui->page.Peek(), "home");
  EXPECT_EQ(w.settings, 0);
  EXPECT_TRUE(w.ui->drop.open.Peek());
  // Ctrl+V pastes into the dialog's field, not into the providers' add field.
  w.press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(pass->text().toStdString(), "https://sub.example.com/api?token=abc");
  EXPECT_EQ(w.ui->page.Peek(), "home");
  EXPECT_EQ(w.ui->prov.input.Peek(), "");
  // One Escape closes the dialog though its field has the focus; the window stays.
  w.press(Qt::Key_Escape);
  EXPECT_FALSE(w.ui->drop.open.Peek());
  EXPECT_TRUE(w.win->isVisible());
  // Closed, it holds nothing.
  w.press(Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(w.ui->page.Peek(), "providers");
  w.press(Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(w.settings, 1);
}

TEST(WindowKeys, OnlyTheWindowsOwnEscapeLeavesATextFieldFirst) {
  i18n::Set("en");
  Win w(1060, 760);
  ASSERT_EQ(w.ui->shell, "main");
  auto* field = new QLineEdit(w.win->findChild<QWidget*>("main"));
  field->show();
  auto focusField = [&] {
    field->setFocus();
    Settle();
    ASSERT_EQ(QApplication::focusWidget(), field);
  };
  // A screen with something open: its Escape acts at once from the field.
  focusField();
  bool open = true;
  int closed = 0;
  QWidget screen(w.win->findChild<QWidget*>("main"));
  screen.show();
  w.ui->escAway(
      &screen, [&] { open = false, ++closed; }, [&] { return open; });
  w.press(Qt::Key_Escape);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(QApplication::focusWidget(), field);
  EXPECT_TRUE(w.win->isVisible());
  // No screen claims it: the window's Escape first leaves the field, then hides the window.
  w.press(Qt::Key_Escape);
  EXPECT_NE(QApplication::focusWidget(), field);
  EXPECT_TRUE(w.win->isVisible());
  w.press(Qt::Key_Escape);
  EXPECT_FALSE(w.win->isVisible());
  EXPECT_EQ(closed, 1);
}

// Outside the main shell Ctrl+4 opens the home board's routes cell afresh, as any other way to
// the routes does: the row the narrow window had open goes.
TEST(WindowKeys, CtrlFourOutsideTheMainShellOpensTheRoutesCellAfresh) {
  Win w(390, 760);
  ASSERT_EQ(w.ui->shell, "phone");
  w.ui->page.Set("activity");
  w.ui->phone.row.Set("a-row");
  w.ui->phone.groupDirect.Set(true);
  Settle();
  w.press(Qt::Key_4, Qt::ControlModifier);
  EXPECT_EQ(w.ui->page.Peek(), "home");
  EXPECT_EQ(w.ui->home.x.Peek(), "routes");
  EXPECT_EQ(w.ui->phone.row.Peek(), "");
  EXPECT_FALSE(w.ui->phone.groupDirect.Peek());
}

}  // namespace keys_test
}  // namespace zorel::ui

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "ui/base/theme/palette.h"
#include "ui/support/render.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

// A toast carries its words for a screen reader and can take the focus; while it has the keyboard focus its time stands still,
// and once the focus leaves it goes after its four seconds.
TEST(Toasts, AnnouncedAndHeldByTheFocus) {
  auto ui = UI::newUI(nullptr);
  QWidget host;
  host.resize(800, 600);
  QWidget* layer = Toaster(*ui, theme::PaperLight(), &host);
  layer->setGeometry(0, 0, 800, 600);
  host.show();
  ui->toasts.Set({"Saved the settings"});
  testing::Settle();
  QPointer<QWidget> box = host.findChild<QWidget*>("toast");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->accessibleName().toStdString(), "Saved the settings");
  EXPECT_TRUE(box->focusPolicy() & Qt::TabFocus);
  host.activateWindow();
  box->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(testing::WaitUntil([&] { return QApplication::focusWidget() == box; }));
  // Well past its lifetime, the focused toast is still there.
  EXPECT_FALSE(testing::WaitUntil([&] { return box.isNull(); }, std::chrono::milliseconds(5000)));
  box->clearFocus();
  host.setFocus();
  EXPECT_TRUE(testing::WaitUntil([&] { return box.isNull(); }, std::chrono::seconds(15)));
}

}  // namespace
}  // namespace zorel::ui

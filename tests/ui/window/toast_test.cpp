#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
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

// A click on a toast is the toast's; beside it the layer lets the click through to the control
// under it, and with no toast left nothing of the layer is in the way.
TEST(Toasts, TakeTheirOwnClicksAndLetTheRestThrough) {
  auto ui = UI::newUI(nullptr);
  QWidget host;
  host.resize(800, 600);
  auto* under = new QPushButton("under", &host);
  under->setGeometry(0, 0, 800, 600);
  int clicks = 0;
  QObject::connect(under, &QPushButton::clicked, [&] { ++clicks; });
  QWidget* layer = Toaster(*ui, theme::PaperLight(), &host);
  layer->setGeometry(0, 0, 800, 600);
  host.show();
  ASSERT_TRUE(testing::WaitUntil([&] { return host.windowHandle() != nullptr; }));
  QWindow* win = host.windowHandle();
  auto click = [&](QPoint at) {
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(t, QPointF(at), win->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(win, &e);
    }
    testing::Settle();
  };
  click({100, 100});
  ASSERT_EQ(clicks, 1) << "a layer without toasts takes nothing";

  ui->toasts.Set({"Saved the settings"});
  testing::Settle();
  QPointer<QWidget> box = host.findChild<QWidget*>("toast");
  ASSERT_NE(box, nullptr);
  QPoint onToast = box->mapTo(&host, box->rect().center());
  QWidget* hit = host.childAt(onToast);
  EXPECT_TRUE(hit == box || box->isAncestorOf(hit));
  click(onToast);
  EXPECT_EQ(clicks, 1) << "the click on the toast reached the control under it";
  click({100, 100});
  EXPECT_EQ(clicks, 2) << "beside the toast the click goes through";
  click({onToast.x(), box->mapTo(&host, QPoint(0, 0)).y() - 3});
  EXPECT_EQ(clicks, 3) << "just above the toast the click goes through";

  ASSERT_TRUE(testing::WaitUntil([&] { return box.isNull(); }, std::chrono::seconds(15)));
  click(onToast);
  EXPECT_EQ(clicks, 4) << "where a toast was, the click goes through again";
}

}  // namespace
}  // namespace zorel::ui

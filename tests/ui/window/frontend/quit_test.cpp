// The end of a desktop session: the quit runs on the GUI thread after its loop has ended, and
// the windows go at once, not in steps posted to a loop that no longer runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "app/app.h"
#include "app/services.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "ui/desktop/settings/window.h"
#include "ui/support/render.h"
#include "ui/window/frontend/entry.h"
#include "ui/window/view.h"
#include "session.h"

namespace zorel::ui {
namespace {

TEST(SessionEnd, TheWindowsAreHiddenBeforeTheQuitReturnsWithNoLoopRunning) {
  frontend_session::EnglishData d;
  WindowFrontend wf = NewWindowFrontend(d.data(), false);
  std::unique_ptr<app::App> a;
  ASSERT_NO_FATAL_FAILURE(frontend_session::StartApp(d, wf, a));
  QPointer<MainWindow> win = frontend_session::OpenWindow(wf);
  ASSERT_TRUE(win);
  setwin::OpenSettings(*win->ui());
  ui::testing::Settle();
  QPointer<QWidget> settings = setwin::SettingsWindow(*win->ui());
  ASSERT_TRUE(settings && settings->isVisible());
  ASSERT_TRUE(win->isVisible());

  // As the window's main does once its loop returned: nothing processes events from here on.
  ASSERT_TRUE(wf.finish());
  EXPECT_TRUE(a->beforeQuit(true));
  EXPECT_FALSE(win->isVisible()) << "the main window stays up through the shutdown";
  EXPECT_FALSE(settings && settings->isVisible()) << "the settings window stays up through the shutdown";
  EXPECT_TRUE(a->isQuitting());

  // The windows go before the controller, as the process would take them.
  delete settings.data();
  win->setQuitting(true);
  win->close();
  ui::testing::Settle();
}

}  // namespace
}  // namespace zorel::ui

// The real window under a controller: what the controller asks of the settings window (a line
// the tailnet node kept, a node forgotten) reaches it as a redraw on the window's loop.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/app.h"
#include "app/services.h"
#include "app/tailnet.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "ui/desktop/settings/model.h"
#include "ui/support/render.h"
#include "ui/window/frontend/entry.h"
#include "ui/window/view.h"
#include "session.h"

namespace zorel::ui {
namespace {

TEST(WindowFrontend, TheControllersRedrawReachesTheSettingsWindow) {
  frontend_session::EnglishData d;
  WindowFrontend wf = NewWindowFrontend(d.data(), false);
  std::unique_ptr<app::App> a;
  ASSERT_NO_FATAL_FAILURE(frontend_session::StartApp(d, wf, a));
  MainWindow* win = frontend_session::OpenWindow(wf);
  ASSERT_NE(win, nullptr);
  testing::Settle();
  // The controller is not started: no snapshot comes meanwhile, so only the node's ask counts.
  int was = setwin::StateOf(*win->ui()).outside.Peek();
  ASSERT_NE(a->services().dev, nullptr);
  app::TailnetNode* node = a->services().dev->tailnet();
  ASSERT_NE(node, nullptr);
  node->forget("");
  EXPECT_TRUE(testing::WaitUntil([&] { return setwin::StateOf(*win->ui()).outside.Peek() == was + 1; }));

  win->setQuitting(true);
  win->close();
  wf.finish();
  a->shutdown();
}

}  // namespace
}  // namespace zorel::ui

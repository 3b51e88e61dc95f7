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

namespace zorel::ui {
namespace {

TEST(WindowFrontend, TheControllersRedrawReachesTheSettingsWindow) {
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  zorel::testing::ScopedEnv lang{"ZOREL_LANG", std::nullopt};
  i18n::Set("en");
  zorel::testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  WindowFrontend wf = NewWindowFrontend(tmp / "data", false);
  auto built = app::App::newApp(
      app::AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res", .frontend = wf.frontend});
  ASSERT_TRUE(built) << built.error().message();
  std::unique_ptr<app::App> a = std::move(*built);
  wf.setApp(a.get());
  QWidgetList before = QApplication::topLevelWidgets();
  wf.frontend->openWindow();
  MainWindow* win = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = dynamic_cast<MainWindow*>(w); m && !before.contains(w)) win = m;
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

#pragma once
// The real window under a controller, as this folder's tests start it: a data folder of the
// test's own read in English, no core to run, an app under the window frontend and the main
// window the frontend opened.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <optional>

#include "app/app.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "ui/window/frontend/entry.h"
#include "ui/window/view.h"

namespace zorel::ui::frontend_session {

// A data folder whose settings pick English, the language taken from them (not the test's
// environment) and a core path that holds nothing.
struct EnglishData {
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  zorel::testing::ScopedEnv lang{"ZOREL_LANG", std::nullopt};

  EnglishData() {
    i18n::Set("en");
    zorel::testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  }
  std::filesystem::path data() const { return tmp / "data"; }
};

// Builds the app over d's folders with deps' other parts, under wf, and hands it to wf.
inline void StartApp(const EnglishData& d, WindowFrontend& wf, std::unique_ptr<app::App>& a, app::AppDeps deps = {}) {
  deps.dataDir = d.data();
  deps.resourcesDir = d.tmp / "res";
  deps.frontend = wf.frontend;
  auto built = app::App::newApp(std::move(deps));
  ASSERT_TRUE(built) << built.error().message();
  a = std::move(*built);
  wf.setApp(a.get());
}

// The main window that is not among before (an earlier test's stays, closed).
inline MainWindow* NewWindow(const QWidgetList& before) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = dynamic_cast<MainWindow*>(w); m && !before.contains(w)) return m;
  return nullptr;
}

// Has the frontend open its window: the main window it made, or null.
inline MainWindow* OpenWindow(WindowFrontend& wf) {
  QWidgetList before = QApplication::topLevelWidgets();
  wf.frontend->openWindow();
  return NewWindow(before);
}

}  // namespace zorel::ui::frontend_session

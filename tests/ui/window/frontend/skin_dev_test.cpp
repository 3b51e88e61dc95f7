// The real window under a controller with a developer's skin folder (ZOREL_SKIN_DEV): the
// gallery's store counts that pack among the app's own, so a download of the same id cannot
// replace it and the store does not remove it.
#include <gtest/gtest.h>

#include <memory>

#include "app/app.h"
#include "base/context.h"
#include "skin/registry.h"
#include "skingallery/index.h"
#include "skingallery/store.h"
#include "testing/testing.h"
#include "ui/window/frontend/entry.h"
#include "ui/window/view.h"
#include "session.h"

namespace zorel::ui {
namespace {

TEST(SkinDevFolder, TheGalleryStoreCountsADevelopersPackAsBuiltIn) {
  // ctest runs each test in a process of its own, where the store is not made yet.
  if (skingallery::skinStoreFor(nullptr)) {
    if (zorel::testing::OnCI()) FAIL() << "an earlier test of this process made the store";
    GTEST_SKIP() << "an earlier test of this process made the store";
  }
  frontend_session::EnglishData d;
  // The paper skin under an id of its own, in a folder of that name.
  std::string json = zorel::testing::ReadFileOrDie(std::string(ZOREL_SOURCE_DIR) + "/skins/paper/skin.json");
  size_t at = json.find("\"id\": \"paper\"");
  ASSERT_NE(at, std::string::npos);
  json.replace(at, std::string("\"id\": \"paper\"").size(), "\"id\": \"devskin\"");
  std::string dir = d.tmp / "devskin";
  zorel::testing::WriteFile(dir + "/skin.json", json);
  zorel::testing::ScopedEnv dev{"ZOREL_SKIN_DEV", dir};
  zorel::testing::ScopedEnv index{"ZOREL_SKIN_INDEX", std::nullopt};
  zorel::testing::ScopedEnv key{"ZOREL_SKIN_KEY", std::nullopt};

  WindowFrontend wf = NewWindowFrontend(d.data(), false);
  std::unique_ptr<app::App> a;
  ASSERT_NO_FATAL_FAILURE(frontend_session::StartApp(d, wf, a));
  MainWindow* win = frontend_session::OpenWindow(wf);
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(zorel::skin::Get("devskin")) << "the developer's folder is loaded as the window opens";

  auto store = skingallery::skinStoreFor(nullptr);
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->IsBuiltin("paper"));
  EXPECT_TRUE(store->IsBuiltin("devskin"));
  // A gallery entry of that id at the same version is no newer than the folder's pack: it is
  // refused before anything is downloaded.
  skingallery::Entry same;
  same.ID = "devskin";
  same.Version = "1.0.0";
  auto st = store->Install(Context::Background(), same);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(skingallery::kNotNewer)) << st.error().message();
  // Nor does the store remove the folder's pack, which it never downloaded.
  auto rm = store->Remove("devskin");
  ASSERT_FALSE(rm);
  EXPECT_TRUE(rm.error().Is(skingallery::kBuiltin)) << rm.error().message();
  EXPECT_TRUE(zorel::skin::Get("devskin"));

  win->setQuitting(true);
  win->close();
  wf.finish();
  a->shutdown();
}

}  // namespace
}  // namespace zorel::ui

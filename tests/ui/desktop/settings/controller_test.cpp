// The settings window's write path against a real controller: a refused port comes back as
// the window's toast and nothing is saved.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QVBoxLayout>

#include "app/app.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "ui/window/frontend/actions.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/window.h"
#include "ui/support/render.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui::setwin {
namespace {

TEST(SettingsController, APortHeldByAnotherProgramIsRefusedWithItsToast) {
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  i18n::Set("en");
  zorel::testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  auto a = app::App::newApp(app::AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(a) << a.error().message();
  std::unique_ptr<app::App> app = std::move(*a);
  std::string before = zorel::testing::ReadFileOrDie(tmp / "data/settings.json");

  auto ui = UI::newUI(ActionsOf(app.get(), [] {}, [] {}));
  ui->setSnapshot(app->snapshot());
  StateOf(*ui).section.Set("inbound");
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* l = new QVBoxLayout(&host);
  kit::Build(&host, [&] { l->addWidget(SettingsPane(*ui, LookPal(*ui, &host), &host)); });
  host.resize(760, 660);
  host.show();
  testing::Settle();

  zorel::testing::RefusingPort held;
  auto* f = host.findChild<QLineEdit*>("field-port");
  ASSERT_TRUE(f);
  f->setText(QString::number(held.port()));
  Q_EMIT f->editingFinished();
  std::string want = "Port " + std::to_string(held.port()) + " is taken by another program";
  ASSERT_TRUE(testing::WaitUntil([&] { return testing::Shows(&host, QString::fromStdString(want)); },
                                 std::chrono::seconds(20)));
  ASSERT_TRUE(testing::WaitUntil([&] { return !ui->over.Peek(); }));
  EXPECT_NE(ui->shownSettings().MixedPort, held.port());
  EXPECT_EQ(zorel::testing::ReadFileOrDie(tmp / "data/settings.json"), before);
  ui->closeWork();
  app->shutdown();
}

}  // namespace
}  // namespace zorel::ui::setwin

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
#include "ui/desktop/settings/changelog.h"
#include "ui/desktop/settings/places.h"
#include "ui/desktop/settings/window.h"
#include "ui/support/render.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui::setwin {
namespace {

// Drives the real path end to end: the app is built over a throwaway data folder, the inbound pane
// is built from its snapshot, and an edit of the port field goes through ActionsOf to the app.
// KAVO_CORE names a path inside that folder which the test doesn't create.
TEST(SettingsController, APortHeldByAnotherProgramIsRefusedWithItsToast) {
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  i18n::Set("en");
  zorel::testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  auto a = app::App::newApp(app::AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(a) << a.error().message();
  std::unique_ptr<app::App> app = std::move(*a);
  // Read after the app has started, so anything start-up itself writes to the file is already in
  // the text compared at the end.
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

  // held keeps the port occupied until the test returns, so it has to be made before the edit and
  // live past the checks.
  zorel::testing::RefusingPort held;
  auto* f = host.findChild<QLineEdit*>("field-port");
  ASSERT_TRUE(f);
  f->setText(QString::number(held.port()));
  // QLineEdit::setText doesn't emit editingFinished, which normally comes with Enter or loss of
  // focus, so the test emits it by hand.
  Q_EMIT f->editingFinished();
  std::string want = "Port " + std::to_string(held.port()) + " is taken by another program";
  ASSERT_TRUE(testing::WaitUntil([&] { return testing::Shows(&host, QString::fromStdString(want)); },
                                 std::chrono::seconds(20)));
  ASSERT_TRUE(testing::WaitUntil([&] { return !ui->over.Peek(); }));
  EXPECT_NE(ui->shownSettings().MixedPort, held.port());
  EXPECT_EQ(zorel::testing::ReadFileOrDie(tmp / "data/settings.json"), before);
  // The UI's actions are made from a bare pointer to the app, so the UI's work ends first and the
  // app shuts down after it.
  ui->closeWork();
  app->shutdown();
}


// Both windows open where they were last time, after the program started again: the place
// is in the data folder, under each window's own key.
TEST(SettingsController, TheWindowsOpenWhereTheyWereInTheRunBefore) {
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  i18n::Set("en");
  zorel::testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  auto a = app::App::newApp(app::AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(a) << a.error().message();
  std::unique_ptr<app::App> app = std::move(*a);
  // The two rectangles differ, and the settings one, 700 by 480, is above the 680 by 440 minimum
  // checked below, so the minimum can't alter it on restore.
  const QRect settingsAt(20, 30, 700, 480), clogAt(60, 40, 500, 420);
  {
    auto ui = UI::newUI(ActionsOf(app.get(), [] {}, [] {}));
    ui->setSnapshot(app->snapshot());
    OpenSettings(*ui);
    QWidget* w = SettingsWindow(*ui);
    ASSERT_TRUE(w);
    w->setGeometry(settingsAt);
    testing::Settle();
    w->close();
    // close() alone isn't taken as the end: the window must be gone from SettingsWindow before the
    // next step.
    ASSERT_TRUE(testing::WaitUntil([&] { return SettingsWindow(*ui) == nullptr; }));
    ShowChangelog(*ui, "", false);
    QWidget* c = ChangelogWindow(*ui);
    ASSERT_TRUE(c);
    c->setGeometry(clogAt);
    testing::Settle();
    c->close();
    ASSERT_TRUE(testing::WaitUntil([&] { return ChangelogWindow(*ui) == nullptr; }));
    ui->closeWork();
  }
  // The first UI's block has ended by now, so both places are read from the file and not from a
  // live window.
  EXPECT_EQ(ReadWindowPlace(tmp / "data/windows.json", "settings"), settingsAt);
  EXPECT_EQ(ReadWindowPlace(tmp / "data/windows.json", "changelog"), clogAt);
  // The next run: a new window root over the same data folder.
  auto ui = UI::newUI(ActionsOf(app.get(), [] {}, [] {}));
  ui->setSnapshot(app->snapshot());
  OpenSettings(*ui);
  QWidget* w = SettingsWindow(*ui);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->geometry(), settingsAt);
  EXPECT_EQ(w->minimumSize(), QSize(680, 440));
  ShowChangelog(*ui, "", false);
  QWidget* c = ChangelogWindow(*ui);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->geometry(), clogAt);
  w->close();
  c->close();
  testing::Settle();
  ui->closeWork();
  app->shutdown();
}

}  // namespace
}  // namespace zorel::ui::setwin

// The Backup & restore section's WebDAV rows on a controller that drives the stand-in core,
// against a WebDAV server of the test's own on loopback (rclone).
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <algorithm>
#include <filesystem>

#include "app/app.h"
#include "app/backup.h"
#include "app/webdav.h"
#include "base/format.h"
#include "core/manager.h"
#include "testing/dav.h"
#include "testing/testing.h"
#include "ui/window/frontend/actions.h"
#include "fixture.h"

namespace zorel::ui::setwin {
namespace {

using testing::Settle;
using testing::Shows;
using testing::WaitUntil;

// Returns the sorted names in dir that app::isStampName accepts. The backup check below counts
// these and looks for latest.zorel separately.
std::vector<std::string> Stamped(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overload gives an end iterator instead of throwing, so a missing folder yields
  // an empty list and shows up as a failed count.
  for (auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (app::isStampName(n)) out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SettingsWebdav, SaveBackUpPruneAndRestoreThroughTheButtons) {
  i18n::Set("en");
  zorel::testing::TempDir tmp, root;
  zorel::testing::ScopedEnv core("KAVO_CORE", zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin"));
  // No socket exists at this path, so a connection to the session bus fails and the test stays off
  // the desktop's real one.
  zorel::testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorel-test-bus");
  zorel::testing::RcloneDav dav(root.path(), "zorel", "dav pass");
  // Without a running WebDAV server nothing below can be tested: on CI that is a failure, on other
  // machines a skip.
  if (!dav.error().empty()) {
    if (zorel::testing::OnCI()) FAIL() << dav.error();
    GTEST_SKIP() << dav.error();
  }
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  std::string data = tmp / "data";
  // The app reads this file at start, so the free port found above has to be in it before newApp
  // runs.
  zorel::testing::WriteFile(data + "/settings.json", Sprintf(R"({"language":"en","mixedPort":%d,"logLevel":"info"})", *port));
  auto made = app::App::newApp(app::AppDeps{.dataDir = data, .resourcesDir = data + "/res"});
  ASSERT_TRUE(made) << made.error().message();
  std::unique_ptr<app::App> a = std::move(*made);
  zorel::testing::WriteFile(tmp / "nodes.yaml", "proxies:\n  - {name: n1, type: socks5, server: 127.0.0.1, port: 1}\n");
  ASSERT_TRUE(a->providers().AddFile(Context::Background(), tmp / "nodes.yaml"));
  ASSERT_TRUE(a->applyConfig());

  auto ui = fx::MakeUI(ActionsOf(a.get(), [] {}, [] {}));
  StateOf(*ui).section.Set("backup");
  auto host = fx::Pane(*ui);
  auto field = [&](const char* key) {
    auto* f = host->findChild<QLineEdit*>(QString(key));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
    // return a pointer.
    EXPECT_TRUE(f) << key;
    return f;
  };
  auto click = [&](const char* key) {
    auto* b = host->findChild<QAbstractButton*>(key);
    // ASSERT leaves only this lambda; the test body carries on and then fails at the wait that
    // follows the click.
    ASSERT_TRUE(b) << key;
    b->click();
  };
  fx::Type(field("webdav-url"), QString::fromStdString(dav.URL()));
  fx::Type(field("webdav-user"), "zorel");
  fx::Type(field("webdav-pass"), "dav pass");
  fx::Type(field("webdav-dir"), "backups/zorel");
  fx::Type(field("webdav-keep"), "2");
  click("webdav-save");
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Saved WebDAV settings"); }, std::chrono::seconds(20)));
  Settle();
  EXPECT_TRUE(field("webdav-pass")->text().isEmpty());  // the typed password is let go
  EXPECT_EQ(app::webdavConfig(*a).KeepBackups, 2);

  // Three backups of three configurations leave the newest two stamped copies and latest.zorel.
  std::string folder = root / "backups/zorel";
  // Each pass changes the level first so that the three backups differ. The last one, "error", is
  // what the restore further down must bring back.
  for (const char* level : {"debug", "warning", "error"}) {
    ASSERT_TRUE(a->updateSettingsAnd([&](settings::Settings& s) { s.LogLevel = level; }));
    click("webdav-backup");
    // Waiting for the pending mark to clear makes the backups run one after another, each with its
    // own level.
    ASSERT_TRUE(WaitUntil([&] { return !ui->pending("backup:webdav-backup"); }, std::chrono::seconds(20)));
    Settle();
  }
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Backed up to WebDAV (zorel-"); }));
  EXPECT_EQ(Stamped(folder).size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(folder + "/latest.zorel"));

  // A restore that overwrites brings back the backed-up level and leaves an undo point; the
  // undo button shows with the next snapshot.
  ASSERT_TRUE(a->updateSettingsAnd([&](settings::Settings& s) { s.LogLevel = "silent"; }));
  click("webdav-restore");
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Configuration restored from WebDAV"); }, std::chrono::seconds(20)));
  // The level was "silent" just before the click, so "error" can only have come from the last
  // backup.
  EXPECT_EQ(a->settings().Get().LogLevel, "error");
  ASSERT_TRUE(app::canUndoImport(a->dataDir()));
  // The test hands the app's new snapshot to the UI itself; the undo button is looked up only
  // after that.
  ui->setSnapshot(a->snapshot());
  Settle();
  auto* undo = host->findChild<QAbstractButton*>("config-undo");
  ASSERT_TRUE(undo);
  EXPECT_TRUE(undo->isVisible());
  undo->click();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Undid the last import"); }, std::chrono::seconds(20)));
  // Undo goes back to the state right before the restore, "silent", not to a level from the backup
  // loop.
  EXPECT_EQ(a->settings().Get().LogLevel, "silent");
  // Teardown runs from user to used: the pane was built on the UI, and the UI's actions hold a raw
  // pointer to the app, so the app shuts down last.
  host.reset();
  ui.reset();
  a->shutdown();
}

}  // namespace
}  // namespace zorel::ui::setwin

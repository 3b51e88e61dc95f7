// WebDAV sync of a controller that drives the stand-in core, against rclone's WebDAV server on
// loopback: backups with their stamped copies and pruning, restore on a fresh data folder, the
// passwords in the secret store (gnome-keyring on a bus of the test's own) or, without one, in
// a private file.
#include <gtest/gtest.h>

#include <limits>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/backup.h"
#include "app/webdav.h"
#include "backup/bundle.h"
#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "base/strings.h"
#include "core/manager.h"
#include "i18n/i18n.h"
#include "testing/dav.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using testing::OnCI;

#define NEED_READY(what)                                \
  do {                                                  \
    if (!(what).error().empty()) {                      \
      if (OnCI()) FAIL() << (what).error();             \
      GTEST_SKIP() << (what).error();                   \
    }                                                   \
  } while (0)

std::unique_ptr<App> NewApp(const std::string& dir) {
  auto port = core::FreePort();
  EXPECT_TRUE(port);
  testing::WriteFile(dir + "/settings.json", Sprintf(R"({"language":"en","mixedPort":%d,"logLevel":"info"})", *port));
  auto a = App::newApp(AppDeps{.dataDir = dir, .resourcesDir = dir + "/res"});
  EXPECT_TRUE(a) << a.error().message();
  return a ? std::move(*a) : nullptr;
}

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class WebdavSync : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    davClient().timeout = std::chrono::seconds(20);
    app_ = NewApp(tmp_ / "data");
    ASSERT_TRUE(app_);
    testing::WriteFile(tmp_ / "nodes.yaml", "proxies:\n  - {name: n1, type: socks5, server: 127.0.0.1, port: 1}\n");
    auto p = app_->providers().AddFile(Context::Background(), tmp_ / "nodes.yaml");
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_TRUE(app_->applyConfig());
  }
  void TearDown() override {
    for (auto* a : {&app_, &other_})
      if (*a) (*a)->shutdown();
  }
  void SetLogLevel(App& a, const std::string& level) {
    ASSERT_TRUE(a.updateSettingsAnd([&](settings::Settings& s) { s.LogLevel = level; }));
  }

  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  // No secret store unless a test starts one: a bus address nobody listens on.
  testing::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorel-test-bus"};
  testing::ScopedEnv display_{"DISPLAY", std::nullopt};
  std::unique_ptr<App> app_, other_;
};

TEST_F(WebdavSync, KeepsTheNewestBackupsAndRestoresThemOnAFreshDataFolder) {
  testing::TempDir root;
  testing::RcloneDav dav(root.path(), "zorel", "dav pass");
  NEED_READY(dav);
  std::string folder = root / "backups/zorel";
  // Names that are not ours, or only look like it, are never touched by pruning.
  testing::WriteFile(folder + "/notes.txt", "mine");
  testing::WriteFile(folder + "/zorel-20200101-000000.000000.zorel", "old style");

  WebdavConfig c{.URL = dav.URL(), .User = "zorel", .Password = "dav pass", .Dir = "backups/zorel", .KeepBackups = 3};
  auto saved = saveWebDAV(*app_, c);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_NE(*saved, "");  // no secret store here: the user is told where the passwords went
  EXPECT_EQ(app_->settings().Get().WebDAVKeepBackups, 3);

  auto first = webdavBackup(*app_);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->starts_with("Backed up to WebDAV (zorel-")) << *first;
  auto same = webdavBackup(*app_);
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(*same, "Nothing changed: the server already holds this configuration");

  for (const char* level : {"debug", "warning", "error", "silent"}) {
    SetLogLevel(*app_, level);
    auto r = webdavBackup(*app_);
    ASSERT_TRUE(r) << r.error().message();
  }
  auto files = Files(folder);
  std::vector<std::string> stamped;
  for (auto& f : files)
    if (isStampName(f)) stamped.push_back(f);
  EXPECT_EQ(stamped.size(), 3u) << testing::ReadFileOrDie(folder + "/notes.txt");
  EXPECT_TRUE(PathExists(folder + "/notes.txt"));
  EXPECT_TRUE(PathExists(folder + "/zorel-20200101-000000.000000.zorel"));
  EXPECT_TRUE(PathExists(folder + "/latest.zorel"));
  EXPECT_FALSE(PathExists(folder + "/latest.zorel.part"));
  // The newest copy is the latest one.
  EXPECT_EQ(testing::ReadFileOrDie(folder + "/" + stamped.back()), testing::ReadFileOrDie(folder + "/latest.zorel"));

  // A fresh data folder with the same connection gets the configuration back.
  other_ = NewApp(tmp_ / "fresh");
  ASSERT_TRUE(other_);
  ASSERT_TRUE(saveWebDAV(*other_, c));
  auto restored = webdavRestoreMode(*other_, "overwrite");
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(*restored, "Configuration restored from WebDAV (undo the import under Backup and restore)");
  EXPECT_EQ(other_->settings().Get().LogLevel, "silent");
  ASSERT_EQ(other_->providers().List().size(), 1u);
  EXPECT_EQ(other_->providers().List()[0].ID, app_->providers().List()[0].ID);
  EXPECT_TRUE(canUndoImport(other_->dataDir()));
}

TEST_F(WebdavSync, PasswordsStayOutOfTheFilesAndOffTheWire) {
  testing::TempDir root;
  testing::RcloneDav dav(root.path(), "zorel", "dav pass");
  NEED_READY(dav);
  std::string data = app_->dataDir();
  WebdavConfig c{.URL = dav.URL(), .User = "zorel", .Password = "dav pass", .Dir = "z"};
  ASSERT_TRUE(saveWebDAV(*app_, c));
  auto record = testing::ReadFileOrDie(data + "/webdav.json");
  EXPECT_EQ(record.find("dav pass"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((data + "/secrets.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::ReadFileOrDie(data + "/settings.json").find("dav pass"), std::string::npos);
  EXPECT_EQ(webdavConfig(*app_).Password, "dav pass");

  // An empty password field keeps the stored one for the same server and user only.
  c.Password = "";
  c.Dir = "elsewhere";
  ASSERT_TRUE(saveWebDAV(*app_, c));
  EXPECT_EQ(webdavConfig(*app_).Password, "dav pass");
  c.User = "someone";
  auto moved = saveWebDAV(*app_, c);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "Server or user changed: enter the password again");
  EXPECT_EQ(webdavConfig(*app_).User, "zorel");

  // Clearing the address turns WebDAV off without the password, whoever is named; the stored
  // password is still there when the same server and user come back.
  c.URL = "  ";
  auto off = saveWebDAV(*app_, c);
  ASSERT_TRUE(off) << off.error().message();
  EXPECT_EQ(webdavConfig(*app_).URL, "  ");
  auto unset = webdavBackup(*app_);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().message(), "WebDAV is not set up yet");
  c.URL = dav.URL();
  c.User = "zorel";
  ASSERT_TRUE(saveWebDAV(*app_, c));
  EXPECT_EQ(webdavConfig(*app_).Password, "dav pass");

  // A record written by an earlier version with the passwords inside is still read, and the
  // next save takes them out of it.
  testing::WriteFile(data + "/webdav.json",
                     R"({"url":")" + dav.URL() + R"(","user":"zorel","password":"old pass","dir":"z","backupPassword":"seal"})");
  auto old = webdavConfig(*app_);
  EXPECT_EQ(old.Password, "old pass");
  EXPECT_EQ(old.BackupPassword, "seal");
  ASSERT_TRUE(saveWebDAV(*app_, old));
  record = testing::ReadFileOrDie(data + "/webdav.json");
  EXPECT_EQ(record.find("old pass"), std::string::npos);
  EXPECT_EQ(record.find("seal"), std::string::npos);
  EXPECT_EQ(webdavConfig(*app_).BackupPassword, "seal");
}

// A save that fails part way leaves the record and the stored passwords as they were, so the
// next backup never sends the new password to the old server. The failure is a limit on the
// size of files written: the private passwords file fits under it, the record does not, nor
// does the passwords file with a long backup password.
TEST_F(WebdavSync, ASaveThatFailsPartWayLeavesTheOldServerWithItsPassword) {
  std::string data = app_->dataDir();
  WebdavConfig old{.URL = "https://old.example.com/dav/", .User = "me", .Password = "old pass", .BackupPassword = "old seal"};
  ASSERT_TRUE(saveWebDAV(*app_, old));
  std::string record = testing::ReadFileOrDie(data + "/webdav.json");
  struct Case {
    const char* name;
    WebdavConfig next;
  };
  Case cases[] = {
      {"the record can't be written",
       {.URL = "https://new.example.com/dav/", .User = "me", .Password = "new pass", .BackupPassword = "old seal"}},
      {"the backup password can't be stored after the password was",
       {.URL = "https://new.example.com/dav/", .User = "me", .Password = "new pass", .BackupPassword = std::string(200, 's')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> saved = std::string();
    {
      rlimit before{};
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
      auto sig = std::signal(SIGXFSZ, SIG_IGN);
      rlimit small = before;
      small.rlim_cur = 120;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
      saved = saveWebDAV(*app_, c.next);
      ::setrlimit(RLIMIT_FSIZE, &before);
      std::signal(SIGXFSZ, sig);
    }
    EXPECT_FALSE(saved);
    auto now = webdavConfig(*app_);
    EXPECT_EQ(now.URL, old.URL);
    EXPECT_EQ(now.Password, "old pass");
    EXPECT_EQ(now.BackupPassword, "old seal");
    EXPECT_EQ(testing::ReadFileOrDie(data + "/webdav.json"), record);
  }
  // Without the limit the same save goes through, both passwords with the new server.
  ASSERT_TRUE(saveWebDAV(*app_, cases[1].next));
  auto now = webdavConfig(*app_);
  EXPECT_EQ(now.URL, "https://new.example.com/dav/");
  EXPECT_EQ(now.Password, "new pass");
  EXPECT_EQ(now.BackupPassword, std::string(200, 's'));
}

// Earlier passwords that can't be read can't be put back: the save stops before it changes
// anything, rather than wipe them on a later failure.
TEST_F(WebdavSync, ASaveStopsWhenTheEarlierPasswordsCantBeRead) {
  std::string data = app_->dataDir();
  WebdavConfig old{.URL = "https://old.example.com/dav/", .User = "me", .Password = "old pass"};
  ASSERT_TRUE(saveWebDAV(*app_, old));
  std::string record = testing::ReadFileOrDie(data + "/webdav.json");
  std::string secrets = data + "/secrets.json";
  std::string kept = data + "/secrets.json.kept";
  ASSERT_EQ(::rename(secrets.c_str(), kept.c_str()), 0);
  ASSERT_EQ(::mkdir(secrets.c_str(), 0700), 0);  // unreadable as a file
  auto saved = saveWebDAV(*app_, {.URL = "https://new.example.com/dav/", .User = "me", .Password = "new pass"});
  EXPECT_FALSE(saved);
  EXPECT_EQ(testing::ReadFileOrDie(data + "/webdav.json"), record);
  ASSERT_EQ(::rmdir(secrets.c_str()), 0);
  ASSERT_EQ(::rename(kept.c_str(), secrets.c_str()), 0);
  EXPECT_EQ(webdavConfig(*app_).Password, "old pass");
}

TEST_F(WebdavSync, TheSecretStoreHoldsThePasswordsWhenThereIsOne) {
  testing::Keyring keyring(tmp_ / "home");
  NEED_READY(keyring);
  testing::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", keyring.busAddress()};
  std::string data = app_->dataDir();
  WebdavConfig c{.URL = "https://dav.example.com/", .User = "me", .Password = "in the keyring", .BackupPassword = "seal"};
  auto saved = saveWebDAV(*app_, c);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(*saved, "");  // nothing to tell: the secret store took them
  EXPECT_FALSE(PathExists(data + "/secrets.json"));
  EXPECT_EQ(testing::ReadFileOrDie(data + "/webdav.json").find("in the keyring"), std::string::npos);
  auto back = webdavConfig(*app_);
  EXPECT_EQ(back.Password, "in the keyring");
  EXPECT_EQ(back.BackupPassword, "seal");
  auto look = Output({.argv = {"secret-tool", "lookup", "application", "zorel", "folder", data, "name", "webdav-password"},
                      .timeout = std::chrono::seconds(10)});
  ASSERT_TRUE(look) << look.error().message();
  EXPECT_EQ(*look, "in the keyring");
  // Removing the backup password removes its entry.
  c.Password = "";
  c.BackupPassword = "";
  ASSERT_TRUE(saveWebDAV(*app_, c));
  EXPECT_EQ(webdavConfig(*app_).BackupPassword, "");
  EXPECT_EQ(webdavConfig(*app_).Password, "in the keyring");
}

// A WebDAV server on loopback that refuses MOVE and answers every other request with an
// empty success, keeping the order of what it was asked (cpp-httplib refuses WebDAV's
// methods itself, hence the plain socket).
class NoMoveDav {
 public:
  NoMoveDav() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~NoMoveDav() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/dav/"; }
  std::vector<std::string> asked() {
    std::lock_guard l(mu_);
    return asked_;
  }

 private:
  void serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string in;
      char buf[65536];
      size_t head = std::string::npos;
      while ((head = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t k = ::read(c, buf, sizeof buf);
        if (k <= 0) break;
        in.append(buf, static_cast<size_t>(k));
      }
      if (head == std::string::npos) {
        ::close(c);
        continue;
      }
      std::string method = in.substr(0, in.find(' '));
      size_t p0 = in.find(' ') + 1;
      std::string path = in.substr(p0, in.find(' ', p0) - p0);
      std::string lower = AsciiLower(in.substr(0, head));
      size_t len = 0;
      if (auto at = lower.find("content-length: "); at != std::string::npos) len = std::stoul(lower.substr(at + 16));
      while (in.size() < head + 4 + len) {
        ssize_t k = ::read(c, buf, sizeof buf);
        if (k <= 0) break;
        in.append(buf, static_cast<size_t>(k));
      }
      {
        std::lock_guard l(mu_);
        asked_.push_back(method + " " + path.substr(path.rfind('/') + 1));
      }
      int status = method == "MOVE" ? 403 : method == "GET" ? 404 : method == "PROPFIND" ? 207 : 201;
      std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(c, out.data(), out.size());
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> asked_;
};

// A server that refuses MOVE still gets "latest.zorel" (uploaded under its own name) and
// has its old copies pruned: the backups succeed and never pile up.
TEST_F(WebdavSync, AServerThatRefusesMoveStillGetsTheLatestCopyAndIsPruned) {
  NoMoveDav dav;
  WebdavConfig c{.URL = dav.URL(), .Dir = "z", .KeepBackups = 3};
  ASSERT_TRUE(saveWebDAV(*app_, c));
  auto r = webdavBackup(*app_);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->starts_with("Backed up to WebDAV (zorel-")) << *r;
  auto asked = dav.asked();
  auto at = [&](const std::string& what) { return std::find(asked.begin(), asked.end(), what) - asked.begin(); };
  auto moved = at("MOVE latest.zorel.part");
  ASSERT_LT(moved, static_cast<long>(asked.size())) << Join(asked, ", ");
  EXPECT_GT(at("PUT latest.zorel"), moved) << Join(asked, ", ");
  EXPECT_LT(at("PUT latest.zorel"), static_cast<long>(asked.size())) << Join(asked, ", ");
  EXPECT_EQ(asked.back().substr(0, 8), "PROPFIND") << Join(asked, ", ");
}

TEST_F(WebdavSync, ABackupPasswordLeavesNoPlainLatestCopy) {
  testing::TempDir root;
  testing::RcloneDav dav(root.path());
  NEED_READY(dav);
  WebdavConfig c{.URL = dav.URL(), .Dir = "z"};
  ASSERT_TRUE(saveWebDAV(*app_, c));
  auto empty = webdavRestoreMode(*app_, "overwrite");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "Download failed (HTTP 404)");

  ASSERT_TRUE(webdavBackup(*app_));
  EXPECT_TRUE(testing::ReadFileOrDie(root / "z/latest.zorel").starts_with("PK"));
  c.BackupPassword = "seal it";
  ASSERT_TRUE(saveWebDAV(*app_, c));
  // Nothing else changed, yet the plain copy is replaced by a sealed one.
  auto r = webdavBackup(*app_);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->starts_with("Backed up")) << *r;
  EXPECT_TRUE(testing::ReadFileOrDie(root / "z/latest.zorel").starts_with(backup::kMagic));
  auto again = webdavBackup(*app_);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "Nothing changed: the server already holds this configuration");

  // Restoring with another backup password is a password failure, and changes nothing.
  c.BackupPassword = "wrong";
  ASSERT_TRUE(saveWebDAV(*app_, c));
  auto wrong = webdavRestoreMode(*app_, "compatible");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(backup::IsPassword(wrong.error())) << wrong.error().message();
  EXPECT_FALSE(canUndoImport(app_->dataDir()));
  c.BackupPassword = "seal it";
  ASSERT_TRUE(saveWebDAV(*app_, c));
  auto merged = webdavRestoreMode(*app_, "compatible");
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(*merged, "Configuration restored from WebDAV (merge: only the Providers this machine lacked were added)");
}

TEST_F(WebdavSync, TheLoopBacksUpOnItsInterval) {
  testing::TempDir root;
  testing::RcloneDav dav(root.path());
  NEED_READY(dav);
  ASSERT_TRUE(saveWebDAV(*app_, {.URL = dav.URL(), .Dir = "auto", .AutoMinutes = 1}));
  Context ctx = Context::WithCancel(Context::Background());
  std::thread loop([&] { webdavLoop(*app_, ctx, std::chrono::milliseconds(20), std::chrono::milliseconds(200)); });
  bool done = testing::Eventually([&] { return PathExists(root / "auto/latest.zorel"); }, std::chrono::seconds(30));
  ctx.Cancel();
  loop.join();
  EXPECT_TRUE(done);
}

// An interval longer than the settings offer, written into webdav.json by hand, is waited for
// as written; one too large for a duration waits as long as the longest one instead of
// wrapping around into a backup at every look. The loop looks every 20 ms with a "minute" of
// 10 µs: 720 hours of such minutes pass within the first half second.
TEST_F(WebdavSync, ALongIntervalInTheFileIsWaitedForAsWritten) {
  for (int64_t minutes : {int64_t{1'000'000'000}, std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE(minutes);
    testing::TempDir root;
    testing::RcloneDav dav(root.path());
    NEED_READY(dav);
    ASSERT_TRUE(saveWebDAV(*app_, {.URL = dav.URL(), .Dir = "auto", .AutoMinutes = minutes}));
    Context ctx = Context::WithCancel(Context::Background());
    std::thread loop([&] { webdavLoop(*app_, ctx, std::chrono::milliseconds(20), std::chrono::microseconds(10)); });
    bool uploaded = testing::Eventually([&] { return PathExists(root / "auto/latest.zorel"); }, std::chrono::seconds(3));
    ctx.Cancel();
    loop.join();
    EXPECT_FALSE(uploaded);
  }
}

// WebDAV requests go the way the controller's own downloads go: through the proxy picked for
// the address, and directly when that proxy can't be reached, except under the exit lock.
// (The server of the tests is on loopback, which no proxy is picked for: the client's own
// tests send through a proxy that refuses.)
TEST_F(WebdavSync, RequestsGoDirectlyWhenTheProxyCantBeReachedUnlessTheExitIsLocked) {
  testing::RefusingPort deadProxy;
  testing::ScopedEnv proxy{"HTTPS_PROXY", deadProxy.URL("")};
  testing::ScopedEnv noProxy{"NO_PROXY", std::nullopt};
  webdav::Client c = davClientOf(*app_);
  ASSERT_TRUE(c.routeFor);
  using Route = webdav::Client::Route;
  EXPECT_EQ(c.routeFor("https://dav.example.com/zorel/latest.zorel"), (Route{deadProxy.URL(""), true}));
  EXPECT_EQ(c.routeFor("http://127.0.0.1:8080/zorel/latest.zorel"), Route{});
  ASSERT_TRUE(app_->settings().Update([](settings::Settings& s) {
    if (auto* g = s.Routing.group("ai")) g->Locked = true;
  }));
  EXPECT_EQ(c.routeFor("https://dav.example.com/zorel/latest.zorel"), (Route{deadProxy.URL(""), false}));
}

// webdav.json goes through a private temporary file of its own name beside it.
TEST_F(WebdavSync, TheRecordIsWrittenThroughItsOwnTemporaryFile) {
  std::string data = app_->dataDir();
  std::vector<std::string> seen;
  mode_t mode = 0;
  SetWriteHook([&](std::string_view stage, const std::string& path) -> Status {
    if (stage != "before" || !path.ends_with("/webdav.json")) return {};
    for (const auto& f : Files(data))
      if (f.ends_with(".tmp")) {
        seen.push_back(f);
        struct stat st {};
        if (::stat((data + "/" + f).c_str(), &st) == 0) mode = st.st_mode & 0777;
      }
    return {};
  });
  WebdavConfig c{.URL = "https://dav.example.com/", .User = "me", .Password = "pw", .Dir = "z"};
  auto saved = saveWebDAV(*app_, c);
  SetWriteHook(nullptr);
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_EQ(seen.size(), 1u) << Join(seen, " ");
  EXPECT_TRUE(seen[0].starts_with("webdav-") && seen[0].ends_with(".json.tmp") && seen[0].size() > 16) << seen[0];
  EXPECT_EQ(mode, 0600u);
  for (const auto& f : Files(data)) EXPECT_FALSE(f.ends_with(".tmp")) << f << " was left behind";
}

// Pruning keeps the newest stamped copies by name and touches nothing else.
TEST(WebdavPrune, KeepsTheNewestStampedCopiesOnly) {
  testing::TempDir root;
  testing::RcloneDav dav(root.path(), "zorel", "dav pass");
  NEED_READY(dav);
  const std::vector<std::string> stamps = {
      "zorel-20260101-000000.000000001.zorel", "zorel-20260102-000000.000000001.zorel",
      "zorel-20260103-000000.000000001.zorel", "zorel-20260104-000000.000000001.zorel",
      "zorel-20260105-000000.000000001.zorel"};
  const std::vector<std::string> others = {"latest.zorel", "notes.txt", "zorel-20200101-000000.000000.zorel",
                                           "zorel-20200101-000000.000000001.zip"};
  struct Case {
    int keep;
    size_t kept;
  } cases[] = {{3, 3}, {0, 5}, {5, 5}, {1, 1}};
  // A folder of its own for each case, all made before the server is first asked (it caches
  // its listings).
  for (const Case& k : cases)
    for (const auto& names : {stamps, others})
      for (const auto& f : names) testing::WriteFile(root / ("b" + std::to_string(k.keep) + "/" + f), f);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keep);
    std::string dir = "b" + std::to_string(k.keep), folder = root / dir;
    webdav::Client client;
    client.timeout = std::chrono::seconds(20);
    pruneRemote(client, WebdavConfig{.URL = dav.URL(), .User = "zorel", .Password = "dav pass", .Dir = dir,
                                     .KeepBackups = k.keep});
    std::vector<std::string> left;
    for (const auto& f : stamps)
      if (PathExists(folder + "/" + f)) left.push_back(f);
    EXPECT_EQ(left, std::vector<std::string>(stamps.end() - static_cast<long>(k.kept), stamps.end()));
    for (const auto& f : others) EXPECT_TRUE(PathExists(folder + "/" + f)) << f;
  }
}

TEST(WebdavNames, StampsAreUTCAndExact) {
  using namespace std::chrono;
  SysTime t = sys_days{year{2026} / 12 / 15} + hours{23} + minutes{4} + seconds{5} + nanoseconds{7};
  testing::ScopedEnv tz{"TZ", "Asia/Shanghai"};
  EXPECT_EQ(stampName(t), "zorel-20261215-230405.000000007.zorel");
  EXPECT_TRUE(isStampName(stampName(t)));
  for (const char* bad : {"zorel-20261215-230405.000007.zorel", "zorel-20261315-230405.000000007.zorel",
                          "zorel-20260230-230405.000000007.zorel", "zorel-20261215-240405.000000007.zorel",
                          "latest.zorel", "zorel-2026121x-230405.000000007.zorel", "zorel-20261215-230405.000000007.zip"})
    EXPECT_FALSE(isStampName(bad)) << bad;
  EXPECT_EQ(credPair(" https://a/ ", "me"), credPair("https://a/", "me"));
  EXPECT_NE(credPair("https://a/", "me"), credPair("https://a/", "you"));
  EXPECT_EQ(credPair("https://a/", "me").size(), 64u);
}

}  // namespace
}  // namespace zorel::app

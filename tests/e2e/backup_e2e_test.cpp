// The configuration carried between two instances: `zorel config export` on one data folder,
// `zorel config import` on another, and `--undo`, all against running daemons.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "backup/bundle.h"
#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "testing/daemon.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
using testing::Daemon;

std::string Zorel() { return testing::BuiltProgram("src/zorel"); }

Json SettingsOf(const std::string& data) {
  auto text = ReadFile(data + "/settings.json");
  if (!text) return Json::object();
  return ParseJson(*text).value_or(Json::object());
}

std::vector<std::string> ProviderNames(const std::string& data) {
  std::vector<std::string> out;
  auto text = ReadFile(data + "/providers/index.json");
  if (!text) return out;
  auto j = ParseJson(*text);
  if (!j || !j->is_array()) return out;
  for (const auto& p : *j) out.push_back(GetString(p, "name"));
  return out;
}

// `zorel args...` against a daemon, with extra environment entries.
RunResult Zrun(const Daemon& d, std::vector<std::string> args, std::vector<std::string> env = {}) {
  std::vector<std::string> argv = {Zorel()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> all = d.Env();
  all.insert(all.end(), env.begin(), env.end());
  auto r = RunCommand({.argv = argv, .timeout = 60s, .env = all});
  return r ? *r : RunResult{.exitCode = -1, .err = r.error().message()};
}

TEST(Backup, ExportSealedImportElsewhereAndUndo) {
  testing::TempDir tmp;
  testing::LocalServer web([](httplib::Server& s) {
    s.Get("/links.txt", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("trojan://p@192.0.2.1:443#JP\nvless://u@192.0.2.3:443#HK\n", "text/plain");
    });
  });
  std::string a = tmp / "a", b = tmp / "b";
  int portA = testing::FreePort(), portB = testing::FreePort();
  testing::WriteFile(a + "/settings.json",
                     "{\"language\": \"en\", \"mixedPort\": " + std::to_string(portA) + ", \"logLevel\": \"debug\", \"mcpPolicy\": \"deny\"}");
  testing::WriteFile(b + "/settings.json", "{\"language\": \"en\", \"mixedPort\": " + std::to_string(portB) + "}");
  std::string bundle = tmp / "out.zorel";
  const std::string pw = "ZOREL_BACKUP_PASSWORD=s3cret pass";
  {
    Daemon da(a);
    ASSERT_TRUE(da.WaitLog("zorel: config applied")) << da.Tail();
    auto add = da.Cmd({"providers", "add", web.URL("/links.txt")});
    ASSERT_EQ(add.exitCode, 0) << add.out << add.err;
    // A relative path is made absolute by the client.
    auto ex = RunCommand({.argv = {Zorel(), "config", "export", "out.zorel"}, .timeout = 60s, .dir = tmp.path(),
                          .env = [&] {
                            auto e = da.Env();
                            e.push_back(pw);
                            return e;
                          }()});
    ASSERT_TRUE(ex);
    ASSERT_EQ(ex->exitCode, 0) << ex->out << ex->err;
    EXPECT_NE(ex->out.find("Exported to " + bundle), std::string::npos) << ex->out;
    EXPECT_EQ(ex->err.find("not encrypted"), std::string::npos) << ex->err;
    da.Signal(SIGTERM);
    EXPECT_EQ(da.Wait(40s), 0) << da.Tail();
  }
  auto sealed = ReadFile(bundle);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->substr(0, 8), "NXQWPWG7");
  EXPECT_EQ(sealed->find("192.0.2.1"), std::string::npos);  // nothing readable in a sealed file

  Daemon db(b);
  ASSERT_TRUE(db.WaitLog("zorel: config applied")) << db.Tail();
  // Without the password there is no prompt (no terminal): the bundle's own message.
  auto noPw = Zrun(db, {"config", "import", bundle});
  EXPECT_EQ(noPw.exitCode, 1);
  EXPECT_NE(noPw.err.find("This is not a terminal"), std::string::npos) << noPw.err;
  auto wrong = Zrun(db, {"config", "import", bundle}, {"ZOREL_BACKUP_PASSWORD=nope"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("Wrong password, or the file is damaged"), std::string::npos) << wrong.err;
  EXPECT_TRUE(ProviderNames(b).empty());
  EXPECT_FALSE(PathExists(b + "/before-import.zorel"));

  auto im = Zrun(db, {"config", "import", bundle}, {pw});
  ASSERT_EQ(im.exitCode, 0) << im.out << im.err << db.Tail();
  EXPECT_EQ(ProviderNames(b).size(), 1u);
  Json s = SettingsOf(b);
  EXPECT_EQ(GetString(s, "logLevel"), "debug");     // portable: carried over
  EXPECT_EQ(GetInt(s, "mixedPort"), portB);         // this machine's own: kept
  EXPECT_NE(GetString(s, "mcpPolicy"), "deny");     // the agents' policy is this machine's too
  EXPECT_TRUE(PathExists(b + "/before-import.zorel"));
  EXPECT_FALSE(PathExists(b + "/before-import.zorel.new"));

  auto undo = Zrun(db, {"config", "import", "--undo"});
  ASSERT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  EXPECT_NE(undo.out.find("Undid the last import"), std::string::npos) << undo.out;
  EXPECT_TRUE(ProviderNames(b).empty());
  EXPECT_NE(GetString(SettingsOf(b), "logLevel"), "debug");
  EXPECT_EQ(GetInt(SettingsOf(b), "mixedPort"), portB);
  // Undoing the undo brings the import back.
  auto redo = Zrun(db, {"config", "import", "--undo"});
  ASSERT_EQ(redo.exitCode, 0) << redo.out << redo.err;
  EXPECT_EQ(ProviderNames(b).size(), 1u);

  // An agent's command line may not export or import.
  auto agent = Zrun(db, {"config", "export", tmp / "x.zorel"}, {"ZOREL_AGENT=claude-code"});
  EXPECT_EQ(agent.exitCode, 1);
  EXPECT_NE(agent.err.find("Only the user can export or import the configuration"), std::string::npos) << agent.err;
  EXPECT_FALSE(PathExists(tmp / "x.zorel"));

  db.Signal(SIGTERM);
  EXPECT_EQ(db.Wait(40s), 0) << db.Tail();
}

TEST(Backup, DamagedBundleChangesNothing) {
  testing::TempDir tmp;
  std::string b = tmp / "b";
  testing::WriteFile(b + "/settings.json", "{\"language\": \"en\", \"mixedPort\": " + std::to_string(testing::FreePort()) + "}");
  // A bundle whose provider list names a provider without its file.
  testing::WriteFile(tmp / "bad.zorel", "not a zip at all");
  Daemon db(b);
  ASSERT_TRUE(db.WaitLog("zorel: config applied")) << db.Tail();
  auto before = ReadFile(b + "/settings.json").value_or("");
  auto r = Zrun(db, {"config", "import", tmp / "bad.zorel"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("This is not a configuration exported by Zorel"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(b + "/settings.json").value_or(""), before);
  EXPECT_FALSE(PathExists(b + "/before-import.zorel"));
  auto undo = Zrun(db, {"config", "import", "--undo"});
  EXPECT_EQ(undo.exitCode, 1);
  EXPECT_NE(undo.err.find("There is no import to undo"), std::string::npos) << undo.err;
  db.Signal(SIGTERM);
  EXPECT_EQ(db.Wait(40s), 0) << db.Tail();
}

// A daemon killed after an import was committed and before it was finished: the next start
// completes it, says so in the log and in `zorel status`, and `--undo` then puts back what the
// import replaced (not the configuration of the import before it).
TEST(Backup, AStartCompletesACommittedImportAndUndoPutsBackWhatItReplaced) {
  testing::TempDir tmp;
  std::string b = tmp / "b";
  testing::WriteFile(b + "/settings.json", "{\"language\": \"en\", \"mixedPort\": " + std::to_string(testing::FreePort()) +
                                               ", \"logLevel\": \"info\"}");
  testing::WriteFile(tmp / "nodes.yaml", "proxies:\n  - {name: n1, type: socks5, server: 127.0.0.1, port: 1}\n");
  {
    Daemon db(b);
    ASSERT_TRUE(db.WaitLog("zorel: config applied")) << db.Tail();
    auto add = Zrun(db, {"providers", "add", tmp / "nodes.yaml"});
    ASSERT_EQ(add.exitCode, 0) << add.out << add.err;
    // What an import writes first: the undo point of the configuration it replaces.
    auto ex = Zrun(db, {"config", "export", b + "/before-import.zorel.new"});
    ASSERT_EQ(ex.exitCode, 0) << ex.err;
    db.Signal(SIGTERM);
    EXPECT_EQ(db.Wait(40s), 0) << db.Tail();
  }
  auto before = ProviderNames(b);
  ASSERT_EQ(before.size(), 1u);
  // Then the commit: the whole new configuration, settings in full; the kill comes before
  // any store was switched.
  Json settings = SettingsOf(b);
  settings["logLevel"] = "debug";
  backup::Bundle next;
  next.Settings = DumpJson(settings, 2);
  next.Providers = R"([{"id": "cafe01", "name": "Imported", "kind": "link", "enabled": true, "autoUpdate": 0}])";
  next.ProviderFiles["cafe01"] = "trojan://p@192.0.2.1:443#JP\n";
  next.RuleSets = "{}";
  ASSERT_TRUE(backup::WriteFile(b + "/import-commit.zorel", "", next));

  Daemon db(b);
  ASSERT_TRUE(db.WaitLog("import: the last import was interrupted after it was committed; it was completed at this start"))
      << db.Tail();
  ASSERT_TRUE(db.WaitLog("zorel: config applied")) << db.Tail();
  EXPECT_EQ(ProviderNames(b), std::vector<std::string>{"Imported"});
  EXPECT_EQ(GetString(SettingsOf(b), "logLevel"), "debug");
  EXPECT_TRUE(PathExists(b + "/before-import.zorel"));
  EXPECT_FALSE(PathExists(b + "/before-import.zorel.new"));
  EXPECT_FALSE(PathExists(b + "/import-commit.zorel"));
  auto status = Zrun(db, {"status", "--json"});
  EXPECT_NE(status.out.find("The last import was interrupted; it was completed at this start"), std::string::npos)
      << status.out << status.err;

  auto undo = Zrun(db, {"config", "import", "--undo"});
  ASSERT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  EXPECT_EQ(ProviderNames(b), before);
  EXPECT_EQ(GetString(SettingsOf(b), "logLevel"), "info");
  db.Signal(SIGTERM);
  EXPECT_EQ(db.Wait(40s), 0) << db.Tail();
}

// `config export` to something that is not a regular file (a device, a FIFO) is refused with
// a clear message, and the target is left exactly as it was.
TEST(Backup, ExportRefusesTargetsThatAreNotFiles) {
  testing::TempDir tmp;
  std::string b = tmp / "b";
  testing::WriteFile(b + "/settings.json", "{\"language\": \"en\", \"mixedPort\": " + std::to_string(testing::FreePort()) + "}");
  std::vector<std::string> targets = {tmp / "pipe"};
  ASSERT_EQ(::mkfifo(targets[0].c_str(), 0640), 0);
  if (::mknod((tmp / "null").c_str(), S_IFCHR | 0620, makedev(1, 3)) == 0) targets.push_back(tmp / "null");
  Daemon db(b);
  ASSERT_TRUE(db.WaitLog("zorel: config applied")) << db.Tail();
  for (const auto& target : targets) {
    struct stat before{};
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);
    auto r = Zrun(db, {"config", "export", target});
    EXPECT_EQ(r.exitCode, 1) << target;
    EXPECT_NE(r.err.find(target + " is not a regular file"), std::string::npos) << r.err;
    struct stat after{};
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << target;
    EXPECT_EQ(after.st_ino, before.st_ino) << target;
    EXPECT_EQ(after.st_rdev, before.st_rdev) << target;
  }
  // A regular file still works.
  auto ok = Zrun(db, {"config", "export", tmp / "fine.zorel"});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_TRUE(PathExists(tmp / "fine.zorel"));
  db.Signal(SIGTERM);
  EXPECT_EQ(db.Wait(40s), 0) << db.Tail();
}

}  // namespace
}  // namespace zorel

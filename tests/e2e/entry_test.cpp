// The real executable, started the way a user starts it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/process.h"
#include "testing/testing.h"

namespace zorel {
namespace {

std::string Zorel() { return testing::BuiltProgram("src/zorel"); }

TEST(Entry, TunCoreExits70WithoutTouchingTheDataDir) {
  testing::TempDir tmp;
  std::string dir = tmp / "never";
  for (std::vector<std::string> extra : {std::vector<std::string>{}, {"--data-dir", dir, "x"}}) {
    std::vector<std::string> argv = {Zorel(), "tun-core"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto r = RunCommand({.argv = argv, .env = {"ZOREL_DATA_DIR=" + dir}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitCode, 70);
    EXPECT_EQ(r->out + r->err, "");
    EXPECT_FALSE(PathExists(dir));
  }
}

TEST(Entry, DataDirFromEnvironmentReachesTheCommandLine) {
  testing::TempDir tmp;
  std::string dir = tmp / "x/y";
  auto r = RunCommand({.argv = {Zorel(), "status"}, .env = {"ZOREL_DATA_DIR=" + dir, "ZOREL_LANG=en"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1);
  EXPECT_EQ(r->err, "zorel: Zorel isn't running: start it with `zorel daemon`, or open the app.\n");
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Entry, CommandLineDataDirWinsAndLanguageFollowsSettings) {
  testing::TempDir tmp;
  testing::WriteFile(tmp / "mine/settings.json", R"({"language":"zh-Hant"})");
  auto r = RunCommand({.argv = {Zorel(), "status", "--data-dir", tmp / "mine"},
                .env = {"ZOREL_DATA_DIR=" + (tmp / "other"), "LANG=en_US.UTF-8"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1);
  EXPECT_EQ(r->err, "zorel: Zorel 沒在執行：用 `zorel daemon` 啟動，或打開應用程式。\n");
}

TEST(Entry, BadDataDirFails) {
  testing::TempDir tmp;
  testing::WriteFile(tmp / "file", "x");
  auto r = RunCommand({.argv = {Zorel(), "status"}, .env = {"ZOREL_DATA_DIR=" + (tmp / "file/sub")}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1);
  EXPECT_TRUE(r->err.starts_with("zorel: mkdir ")) << r->err;
}

TEST(Entry, HelpAndVersion) {
  testing::TempDir tmp;
  auto help = RunCommand({.argv = {Zorel(), "--help"}, .env = {"ZOREL_DATA_DIR=" + tmp.path(), "ZOREL_LANG=en"}});
  ASSERT_TRUE(help);
  EXPECT_EQ(help->exitCode, 0);
  EXPECT_NE(help->out.find("zorel <command>"), std::string::npos);
  auto v = RunCommand({.argv = {Zorel(), "version"}, .env = {"ZOREL_DATA_DIR=" + tmp.path()}});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->exitCode, 0);
  EXPECT_TRUE(v->out.starts_with("zorel ")) << v->out;
}

}  // namespace
}  // namespace zorel

// The real executable, started the way a user starts it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/process.h"
#include "testing/testing.h"

namespace zorel {
namespace {

std::string ZorelInEntry() { return testing::BuiltProgram("src/zorel"); }

// Two runs: the bare command, and one that also names the folder on the command line with a stray
// argument. Both have ZOREL_DATA_DIR set to a folder that doesn't exist.
TEST(Entry, TunCoreExits70WithoutTouchingTheDataDir) {
  testing::TempDir tmp;
  std::string dir = tmp / "never";
  // The first element spells out its type because the list's element type is deduced from it; a
  // bare braced list, like the second, gives nothing to deduce from.
  for (std::vector<std::string> extra : {std::vector<std::string>{}, {"--data-dir", dir, "x"}}) {
    std::vector<std::string> argv = {ZorelInEntry(), "tun-core"};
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
  auto r = RunCommand({.argv = {ZorelInEntry(), "status"}, .env = {"ZOREL_DATA_DIR=" + dir, "ZOREL_LANG=en"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1);
  EXPECT_EQ(r->err, "zorel: Zorel isn't running: start it with `zorel daemon`, or open the app.\n");
  // made as an ordinary folder (0755 less the file-mode mask), as are its parents
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask with 0777 drops the file-type bits that stat also reports. The program inherits this
  // process's mask: under 022 the folder must be 0755, under 077 it must be 0700.
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);
}

TEST(Entry, CommandLineDataDirWinsAndLanguageFollowsSettings) {
  testing::TempDir tmp;
  testing::WriteFile(tmp / "mine/settings.json", R"({"language":"zh-Hant"})");
  // Only "mine" holds a settings file, so the Chinese message shows both that the option beat the
  // environment's folder and that the file's language beat LANG.
  auto r = RunCommand({.argv = {ZorelInEntry(), "status", "--data-dir", tmp / "mine"},
                .env = {"ZOREL_DATA_DIR=" + (tmp / "other"), "LANG=en_US.UTF-8"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1);
  EXPECT_EQ(r->err, "zorel: Zorel 沒在執行：用 `zorel daemon` 啟動，或打開應用程式。\n");
}

// Every command's help line is in the chosen language: no description of the English help
// appears in the Japanese or the Traditional Chinese one.
TEST(Entry, HelpIsCompleteInEveryLanguage) {
  testing::TempDir tmp;
  // EXPECT is used here because ASSERT returns void and can't stand in a lambda that returns a
  // string. A failed run gives empty text.
  auto help = [&](const std::string& lang) {
    auto r = RunCommand({.argv = {ZorelInEntry(), "--help"}, .env = {"ZOREL_DATA_DIR=" + (tmp / "d"), "ZOREL_LANG=" + lang}});
    EXPECT_TRUE(r && r->exitCode == 0) << lang;
    return r ? r->out : std::string();
  };
  std::string en = help("en");
  std::vector<std::string> described;
  for (size_t i = 0; i < en.size();) {
    size_t e = en.find('\n', i);
    if (e == std::string::npos) e = en.size();
    std::string line = en.substr(i, e - i);
    i = e + 1;
    // "  status      Show the state: …": the text after the run of blanks is the description.
    size_t gap = line.find("  ", 2);
    // In "  status      Show", the search from position 2 finds the blanks at 8 and the text at
    // 14. Lines with no second run of blanks, such as headings, are passed over.
    if (!line.starts_with("  ") || gap == std::string::npos) continue;
    size_t text = line.find_first_not_of(' ', gap);
    if (text != std::string::npos) described.push_back(line.substr(text));
  }
  // Without this, a change in the help's layout could leave the list empty, and the loop below
  // would pass having compared nothing.
  ASSERT_GT(described.size(), 10u) << en;
  for (const std::string lang : {"ja", "zh-Hant"}) {
    std::string out = help(lang);
    for (const auto& d : described) EXPECT_EQ(out.find(d), std::string::npos) << lang << ": " << d;
  }
  EXPECT_NE(help("ja").find("状態を表示"), std::string::npos);
  EXPECT_NE(help("zh-Hant").find("查看狀態"), std::string::npos);
}

// With no handover pending, the guard ends at once and quietly.
TEST(Entry, HandoverGuardWithNothingToGuardEnds) {
  testing::TempDir tmp;
  // The option stands before the command here, and after it in the settings test above. The time
  // limit bounds a guard that would keep waiting.
  auto r = RunCommand({.argv = {ZorelInEntry(), "--data-dir", tmp / "d", "handover-guard"}, .timeout = std::chrono::seconds(20)});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 0) << r->err;
  EXPECT_EQ(r->out + r->err, "");
}

TEST(Entry, BadDataDirFails) {
  testing::TempDir tmp;
  // A plain file stands where a folder is needed, so mkdir beneath it fails even for root, which a
  // folder without write permission would not ensure.
  testing::WriteFile(tmp / "file", "x");
  auto r = RunCommand({.argv = {ZorelInEntry(), "status"}, .env = {"ZOREL_DATA_DIR=" + (tmp / "file/sub")}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1);
  EXPECT_TRUE(r->err.starts_with("zorel: mkdir ")) << r->err;
}

TEST(Entry, HelpAndVersion) {
  testing::TempDir tmp;
  auto help = RunCommand({.argv = {ZorelInEntry(), "--help"}, .env = {"ZOREL_DATA_DIR=" + tmp.path(), "ZOREL_LANG=en"}});
  ASSERT_TRUE(help);
  EXPECT_EQ(help->exitCode, 0);
  EXPECT_NE(help->out.find("zorel <command>"), std::string::npos);
  auto v = RunCommand({.argv = {ZorelInEntry(), "version"}, .env = {"ZOREL_DATA_DIR=" + tmp.path()}});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->exitCode, 0);
  EXPECT_TRUE(v->out.starts_with("zorel ")) << v->out;
}

}  // namespace
}  // namespace zorel

/*
 * Checks the autostart entry in two steps: first the text AutostartEntry builds from given paths,
 * then the file that SetOpenAtLogin writes and removes and OpenAtLogin judges. The second test
 * points XDG_CONFIG_HOME into a temporary folder, so the account's real login entry stays
 * untouched.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/login.h"
#include "testing/testing.h"

namespace zorel {
namespace {

// In the path, $1 becomes \$1 for Exec and \\$1 in the file; the C++ literal below doubles each
// backslash once more, hence four.
TEST(Login, TheEntryStartsThisExecutableWithTheLoginMarkAndQuotesWhatItMust) {
  auto e = platform::AutostartEntry("/opt/Zorel $1/zo\"rel", "/home/a b/100%");
  ASSERT_TRUE(e) << e.error().message();
  // Quoted, "$" and '"' escaped for the Exec line, then backslashes doubled and "%" doubled
  // for the desktop file's string.
  EXPECT_NE(e->find("Exec=env ZOREL_AT_LOGIN=1 \"ZOREL_DATA_DIR=/home/a b/100%%\" \"/opt/Zorel \\\\$1/zo\\\\\"rel\"\n"),
            std::string::npos)
      << *e;
  EXPECT_NE(e->find("[Desktop Entry]\n"), std::string::npos);
  auto plain = platform::AutostartEntry("/usr/bin/zorel", "");
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("Exec=env ZOREL_AT_LOGIN=1 \"/usr/bin/zorel\"\n"), std::string::npos) << *plain;
  // A line break can't stand inside one Exec line, so no entry is built.
  EXPECT_FALSE(platform::AutostartEntry("/usr/bin/zo\nrel", ""));
}

TEST(Login, TurningOnAndOffWritesAndRemovesTheEntry) {
  testing::TempDir tmp;
  testing::ScopedEnv cfg("XDG_CONFIG_HOME", tmp / "cfg");
  EXPECT_EQ(platform::AutostartPath(), tmp / "cfg/autostart/zorel.desktop");
  EXPECT_FALSE(platform::OpenAtLogin());
  ASSERT_TRUE(platform::SetOpenAtLogin(true, ""));
  EXPECT_TRUE(platform::OpenAtLogin());
  auto text = ReadFile(platform::AutostartPath());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("ZOREL_AT_LOGIN=1"), std::string::npos);
  // A desktop that hid the entry turned it off.
  testing::WriteFile(platform::AutostartPath(), *text + "Hidden=true\n");
  // The file still exists here, so OpenAtLogin has to read its content and not just look for it.
  EXPECT_FALSE(platform::OpenAtLogin());
  ASSERT_TRUE(platform::SetOpenAtLogin(false, ""));
  EXPECT_FALSE(PathExists(platform::AutostartPath()));
  EXPECT_TRUE(platform::SetOpenAtLogin(false, "")) << "removing a missing entry is no error";
}

}  // namespace
}  // namespace zorel

/*
 * Checks the desktop entry that registers the program for zorel links: its place under
 * XDG_DATA_HOME, the quoting of the program's path, and when registering writes the file again.
 */
#include "platform/linkscheme.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "testing/testing.h"

namespace zorel::platform {
namespace {

TEST(LinkScheme, DesktopEntryOpensTheSchemeWithThisProgram) {
  testing::TempDir tmp;
  testing::ScopedEnv data("XDG_DATA_HOME", tmp / "share");
  testing::ScopedEnv config("XDG_CONFIG_HOME", tmp / "config");
  testing::ScopedEnv home("HOME", tmp.path());
  std::string exe = "/opt/Zorel Apps/my \"zorel\" $HOME 100%";
  auto r = registerLinkScheme(exe);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(*r);
  std::string entry = testing::ReadFileOrDie(tmp / "share/applications/zorel.desktop");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/zorel;\n"), std::string::npos) << entry;
  // Two layers of escaping meet here: quoting for Exec turns $ into \$, then the file's string
  // rules double the backslash, giving \\$. The percent sign is doubled so that it isn't read as a
  // field code like the closing %u.
  EXPECT_NE(entry.find(R"(Exec="/opt/Zorel Apps/my \\"zorel\\" \\$HOME 100%%" %u)"), std::string::npos) << entry;
  // The same program again changes nothing; another one rewrites the entry.
  EXPECT_FALSE(*registerLinkScheme(exe));
  EXPECT_TRUE(*registerLinkScheme("/usr/bin/zorel"));
  // A line break in the path would end Exec and start another key.
  EXPECT_FALSE(registerLinkScheme("/tmp/evil\nExec=/bin/sh"));
  EXPECT_EQ(ApplicationsDir(), tmp / "share/applications");
}

}  // namespace
}  // namespace zorel::platform

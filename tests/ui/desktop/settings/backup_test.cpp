/*
 * Checks the helpers behind the backup settings: how the two typed WebDAV numbers are read, what
 * is said after an export or a failed import, and how an export is named. No window is built;
 * plain values go in and the returned text or numbers are compared. The language is state shared
 * by these tests, so each one that compares words sets it first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ctime>

#include "backup/bundle.h"
#include "i18n/i18n.h"
#include "ui/desktop/settings/backup.h"

namespace zorel::ui::setwin {
namespace {

TEST(BackupSection, WebdavNumbersAsTyped) {
  i18n::Set("en");
  struct Case {
    std::string autoText, keepText;
    bool ok;
    int64_t minutes;
    // A blank field gives nullopt, which stays apart from a typed 0.
    std::optional<int> keep;
  } cases[] = {
      {"", "", true, 0, std::nullopt},   {"0", "0", true, 0, 0},        {"720", " 3 ", true, 43200, 3},
      {"721", "", false, 0, std::nullopt}, {"-1", "", false, 0, std::nullopt}, {"1.5", "", false, 0, std::nullopt},
      {"abc", "", false, 0, std::nullopt}, {"1", "-1", false, 0, std::nullopt}, {" 2 ", "", true, 120, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = WebdavNumbersOf(c.autoText, c.keepText);
    EXPECT_EQ(r.has_value(), c.ok) << c.autoText << "/" << c.keepText;
    // The field is typed in hours and held in minutes, so "720" gives 720 × 60 = 43200.
    if (r) {
      EXPECT_EQ(r->autoMinutes, c.minutes);
      EXPECT_EQ(r->keep, c.keep);
    }
  }
  EXPECT_EQ(WebdavNumbersOf("721", "").error().message(), "The auto-backup interval must be 0–720 hours");
  EXPECT_EQ(WebdavNumbersOf("", "-1").error().message(), "Backups to keep must be 0 or more");
  // Any count of 0 or more is taken, however large; one past an int's range keeps every copy
  // all the same, so it is held as the largest int.
  struct Keep {
    const char* text;
    std::optional<int> want;
  };
  for (const Keep& c : {Keep{"1000000", 1000000}, Keep{"1000001", 1000001}, Keep{"2147483647", INT_MAX},
                        Keep{"99999999999999", INT_MAX}, Keep{"123456789012345678901234567890", INT_MAX}, Keep{"-0", 0},
                        Keep{"007", 7}}) {
    auto r = WebdavNumbersOf("", c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->keep, c.want) << c.text;
  }
  // Too far below zero is refused, not clamped as the large counts are. Spaces around a number are
  // fine, as in " 3 " above, but not inside it.
  for (const char* keep : {"-99999999999999", "-3", "-", "3a", "+3", "1 000"})
    EXPECT_EQ(WebdavNumbersOf("", keep).error().message(), "Backups to keep must be 0 or more") << keep;
}

TEST(BackupSection, ExportAndImportWords) {
  i18n::Set("en");
  // A password of three spaces still counts as one, so the words say encrypted.
  EXPECT_EQ(ExportedText("/home/me/a b.zorel", "   "), "Exported to a b.zorel (encrypted)");
  EXPECT_EQ(ExportedText("/home/me/x.zorel", ""), "Exported to x.zorel (not encrypted)");
  EXPECT_EQ(ImportErrText(backup::errNeedPassword()),
            "This file has a password: fill in “Configuration file password” above, then import again");
  EXPECT_EQ(ImportErrText(Error("wrong password")), "wrong password");
  // A failure made in one language shows in the one in force now.
  i18n::Set("zh");
  Error made = backup::errNotBundle().Wrap("import");
  i18n::Set("en");
  EXPECT_EQ(ImportErrText(made), "import: This is not a configuration exported by Zorel");
  EXPECT_EQ(BundleFilter(), "Zorel configuration (*.zorel)");
  i18n::Set("zh");
  EXPECT_EQ(BundleFilter(), "Zorel 配置 (*.zorel)");
  i18n::Set("en");
}

TEST(BackupSection, TheExportIsNamedAfterTheLocalDay) {
  // Local noon on a day keeps the same date in every time zone's local reading of itself.
  std::tm noon{};
  // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 11;
  noon.tm_mday = 5;
  noon.tm_hour = 12;
  // A negative value lets mktime work out whether daylight time applies.
  noon.tm_isdst = -1;
  auto at = std::chrono::system_clock::from_time_t(std::mktime(&noon));
  EXPECT_EQ(ExportName(at), "zorel-2026-12-05.zorel");
  // Half a minute past midnight catches a name taken from the UTC day: east of Greenwich that is
  // still December 4.
  noon.tm_hour = 0;
  noon.tm_min = 0;
  noon.tm_sec = 30;
  EXPECT_EQ(ExportName(std::chrono::system_clock::from_time_t(std::mktime(&noon))), "zorel-2026-12-05.zorel");
}

}  // namespace
}  // namespace zorel::ui::setwin

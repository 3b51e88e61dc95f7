#include <gtest/gtest.h>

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
    std::optional<int> keep;
  } cases[] = {
      {"", "", true, 0, std::nullopt},   {"0", "0", true, 0, 0},        {"720", " 3 ", true, 43200, 3},
      {"721", "", false, 0, std::nullopt}, {"-1", "", false, 0, std::nullopt}, {"1.5", "", false, 0, std::nullopt},
      {"abc", "", false, 0, std::nullopt}, {"1", "-1", false, 0, std::nullopt}, {" 2 ", "", true, 120, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = WebdavNumbersOf(c.autoText, c.keepText);
    EXPECT_EQ(r.has_value(), c.ok) << c.autoText << "/" << c.keepText;
    if (r) {
      EXPECT_EQ(r->autoMinutes, c.minutes);
      EXPECT_EQ(r->keep, c.keep);
    }
  }
  EXPECT_EQ(WebdavNumbersOf("721", "").error().message(), "The auto-backup interval must be 0–720 hours");
  EXPECT_EQ(WebdavNumbersOf("", "-1").error().message(), "Backups to keep must be 0 or more");
  // Over the bound, however long: the message names the bound, not "0 or more".
  EXPECT_TRUE(WebdavNumbersOf("", "1000000"));
  for (const char* keep : {"1000001", "99999999999999"})
    EXPECT_EQ(WebdavNumbersOf("", keep).error().message(), "Backups to keep can be at most 1000000") << keep;
  EXPECT_EQ(WebdavNumbersOf("", "-99999999999999").error().message(), "Backups to keep must be 0 or more");
}

TEST(BackupSection, ExportAndImportWords) {
  i18n::Set("en");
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
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 11;
  noon.tm_mday = 5;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  auto at = std::chrono::system_clock::from_time_t(std::mktime(&noon));
  EXPECT_EQ(ExportName(at), "zorel-2026-12-05.zorel");
  noon.tm_hour = 0;
  noon.tm_min = 0;
  noon.tm_sec = 30;
  EXPECT_EQ(ExportName(std::chrono::system_clock::from_time_t(std::mktime(&noon))), "zorel-2026-12-05.zorel");
}

}  // namespace
}  // namespace zorel::ui::setwin

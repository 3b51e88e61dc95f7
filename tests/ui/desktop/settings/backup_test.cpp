#include <gtest/gtest.h>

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
}

TEST(BackupSection, ExportAndImportWords) {
  i18n::Set("en");
  EXPECT_EQ(ExportedText("/home/me/a b.zorel", "   "), "Exported to a b.zorel (encrypted)");
  EXPECT_EQ(ExportedText("/home/me/x.zorel", ""), "Exported to x.zorel (not encrypted)");
  EXPECT_EQ(ImportErrText(backup::errNeedPassword()),
            "This file has a password: fill in “Configuration file password” above, then import again");
  EXPECT_EQ(ImportErrText(Error("wrong password")), "wrong password");
}

}  // namespace
}  // namespace zorel::ui::setwin

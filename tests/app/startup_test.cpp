// The process-wide start-up values.
#include <gtest/gtest.h>

#include "app/startup.h"

namespace zorel::app {
namespace {

// Matching ignores ASCII letter case, and an empty name is never taken for the program itself.
TEST(StartupValues, TheProgramKnowsItsOwnApplicationName) {
  ASSERT_FALSE(ownAppName().empty());
  EXPECT_TRUE(isOwnApp(ownAppName()));
  std::string upper = ownAppName();
  // toupper is undefined for negative values, and char may be signed, so each byte goes through
  // unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(isOwnApp(upper));
  EXPECT_FALSE(isOwnApp("firefox"));
  EXPECT_FALSE(isOwnApp(""));
}

TEST(StartupValues, TheWordingSwapIsForPhonesOnly) {
  // Left at its default, the second argument returns every wording untouched, whatever the
  // language.
  for (const char* t : {"这台电脑没有连上局域网", "這台電腦", "このパソコン", "This computer", "Computer name"})
    EXPECT_EQ(phoneWording(t), t);
  EXPECT_EQ(phoneWording("这台电脑 / 這台電腦 / このパソコン", true), "这台手机 / 這台手機 / このスマホ");
  EXPECT_EQ(phoneWording("Computer: this computer", true), "Phone: this phone");
}

// The brackets, a leading v and the date are optional; a missing date gives an empty string, and
// text after the date is dropped.
TEST(StartupValues, ReadsTheChangelogsVersionHeadings) {
  struct Case {
    const char* line;
    std::optional<std::pair<std::string, std::string>> want;
  } cases[] = {
      {"## [1.2.3] - 2026-12-01", std::pair{"1.2.3", "2026-12-01"}},
      {"## v1.2.3", std::pair{"1.2.3", ""}},
      {"## 1.3.0-beta.2 - 2027-01-05 extra", std::pair{"1.3.0-beta.2", "2027-01-05"}},
      {"## Unreleased", std::nullopt},
      {"### [1.2.3]", std::nullopt},
      {"- 1.2.3", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = changelogHeading(c.line);
    // Stops the test on a mismatch, so want is never read while empty below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->version, c.want->first) << c.line;
    EXPECT_EQ(got->date, c.want->second) << c.line;
  }
}

}  // namespace
}  // namespace zorel::app

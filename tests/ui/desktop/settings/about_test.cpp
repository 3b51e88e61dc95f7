/*
 * Puts each error text on a fresh snapshot in the error state and checks that the second row of
 * AboutRows shows only what precedes the first \r or \n.
 */
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/settings/about.h"

namespace zorel::ui::setwin {
namespace {

// The core state row shows the error's first line, whichever line break ends it.
TEST(SettingsAbout, CoreErrorShowsItsFirstLineWhateverBreakEndsIt) {
  i18n::Set("en");
  struct Case {
    std::string error, state;
  } cases[] = {
      {"bind: address in use", "Error · bind: address in use"},
      {"bind: address in use\nsecond line", "Error · bind: address in use"},
      {"bind: address in use\r\nsecond line", "Error · bind: address in use"},
      {"bind: address in use\r", "Error · bind: address in use"},
      {"bind: address in use\rsecond line", "Error · bind: address in use"},
  };
  for (const auto& k : cases) {
    app::Snapshot s;
    s.Core.State = "error";
    s.Core.Error = k.error;
    auto rows = AboutRows(s);
    // Stops the test here if the list is too short, since rows[1] is read next.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1].first, "Core state");
    EXPECT_EQ(rows[1].second, k.state) << k.error;
  }
}

}  // namespace
}  // namespace zorel::ui::setwin

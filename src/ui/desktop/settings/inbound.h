// The Inbound section's logic and rows: whole numbers as typed, the LAN logins (shown with
// their passwords masked, a password typed in a masked field and never read back from the
// settings), and the LAN and system-proxy lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "settings/settings.h"
#include "ui/desktop/settings/window.h"

namespace zorel::ui::setwin {

// A whole number as typed: trimmed of spaces, decimal, an optional sign, within 64 bits.
std::optional<int64_t> ParseWhole(std::string_view text);
// The toast of a number field whose text is not a whole number.
std::string WholeToast(const std::string& title);

// The first login of the settings that splits at its first ":" into a user and a password,
// both not empty.
struct LanLogin {
  std::string user, password;
  bool found = false;
};
LanLogin LanLoginOf(const settings::Settings& s);

// The logins as the Authentication row lists them: the user and a masked password.
std::vector<std::string> AuthShown(const std::vector<std::string>& entries);
// The logins with the user's password set (the user's entry replaced, else one added). The
// user is trimmed; a user that is empty or holds a colon or a control character, and a
// password that is empty or holds a control character, are refused with a message that
// never holds the password.
Result<std::vector<std::string>> AuthWith(const std::vector<std::string>& entries, const std::string& user,
                                          const std::string& password);

// The LAN rows after the switch (the description follows the LAN address) and the bypass list.
Row LanRow(UI& ui);
std::vector<Row> LanRows(UI& ui);
Row BypassRow(UI& ui);

}  // namespace zorel::ui::setwin

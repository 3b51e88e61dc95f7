// The Backup & restore section's rules without widgets.
#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"

namespace zorel::ui::setwin {

struct WebdavNumbers {
  int64_t autoMinutes = 0;
  std::optional<int> keep;  // none: the default retention
};
// The auto-backup hours (0–720, empty 0) and the copies to keep (0 or more, empty none) as typed.
Result<WebdavNumbers> WebdavNumbersOf(const std::string& autoText, const std::string& keepText);
// The toast of an export to path.
std::string ExportedText(const std::string& path, const std::string& password);
// The toast of a failed import: a file that needs a password points at the password field.
std::string ImportErrText(const Error& e);
// The file name the export dialog suggests: "zorel-" and the local date (year-month-day).
std::string ExportName(std::chrono::system_clock::time_point now);
// The one filter of both file dialogs: "Zorel configuration (*.zorel)".
QString BundleFilter();

}  // namespace zorel::ui::setwin

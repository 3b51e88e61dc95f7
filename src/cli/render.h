// The command line's look: display widths, byte counts and the words for recurring values.
// The terminal UI uses the same functions.
#pragma once

#include "base/utf8.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "cli/cli.h"

namespace zorel::cli {

// A member of a JSON object by a key in any letter case, or null.
const Json& Member(const Json& j, std::string_view key);

// Width in terminal columns: wide East Asian characters and emoji count two, combining
// marks, U+200D and U+FE0F none.
int dispWidth(std::string_view s);
// The text followed by blanks up to the width; never cut.
std::string pad(std::string_view s, int width);
// "999 B", "0.98 KB", "1.50 KB", "10.0 KB", "977 KB", "1.00 MB".
std::string fmtBytes(int64_t n);

struct Painted {
  std::string text;
  std::string color;
};

// A node's delay; refused: the site turned the node away; errKind: the node's error kind.
Painted delayCell(std::optional<int64_t> delayMs, bool refused, std::string_view errKind);
struct StateMark {
  std::string mark;
  std::string text;
  std::string color;
};
// The overall light from a state word and the issue's short text.
StateMark stateCell(std::string_view state, std::string_view issueShort);
std::string onOff(bool on);
// A takeover part's status.
Painted entryCell(std::string_view status, std::string_view detail);
std::string modeName(std::string_view mode);
std::string modeAbout(std::string_view mode);
// "15:04:05" and "2006-01-02 15:04" in local time; date gives "—" for the zero time.
std::string clock(SysTime t);
std::string date(SysTime t);

// Raw mode for a terminal; the function puts the old modes back.
Result<std::function<void()>> termRaw(int fd);
bool termSized(int fd);
// Columns and rows; 80 by 24 when unknown.
std::pair<int, int> termSize(int fd);

// JSON with its object keys sorted and "<", ">", "&" written as \u003c, \u003e, \u0026.
std::string sortedJSON(const Json& j, int indent);
// JSON text with DEL and the C1 controls (U+007F–U+009F) written as \u escapes.
std::string jsonForTerminal(std::string_view json);

}  // namespace zorel::cli

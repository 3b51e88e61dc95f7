// The narrow window's filter sheet, as data: what a caller hands the sheet (its dimensions,
// options, the picks in force, a count and an apply), and the plain rules the sheet follows
// over them (defaults, summaries, the section opened first, the resting height, the options a
// search leaves, what a tap does). The sheet's widgets (filter_sheet.h) only draw these.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::ui {

struct phoneFilterOpt {
  std::string ID, Label;
  int Count = -1;  // negative: no number shown
  bool operator==(const phoneFilterOpt&) const = default;
};

struct phoneFilterDim {
  std::string ID, Title;
  std::vector<phoneFilterOpt> Opts;
  bool Single = false;   // exactly one option (radio); else any number
  std::string Default;   // single choice: the option in force when the pick has no value
  bool Exclude = false;  // offers "Only these" / "All but these"
};

struct phoneFilterPick {
  std::vector<std::string> Values;
  bool Exclude = false;  // "All but these"
  bool operator==(const phoneFilterPick&) const = default;
};
// Dimension ID to its pick; a missing entry is the zero pick.
using phoneFilterPicks = std::map<std::string, phoneFilterPick>;

struct phoneFilterSpec {
  std::string Title;
  std::vector<phoneFilterDim> Dims;
  phoneFilterPicks Cur;
  std::string Expand;  // the section shown open first; empty: the sheet chooses
  // How many items the picks would keep (negative: no number); may be unset.
  std::function<int(const phoneFilterPicks&)> Count;
  std::string Unit;  // after the count in the Apply label, with its own leading space
  std::function<void(const phoneFilterPicks&)> Apply;
};

// A copy whose value lists are its own (picks are values here, so this is a plain copy; the
// name keeps the sheet's hand-overs explicit).
phoneFilterPicks clone(const phoneFilterPicks& p);
// The pick of id in picks (the zero pick when absent).
phoneFilterPick pickOf(const phoneFilterPicks& picks, const std::string& id);
// Whether the dimension stands at its default under the pick.
bool phoneFilterAtDefault(const phoneFilterDim& d, const phoneFilterPick& pick);
bool phoneFilterAllDefault(const phoneFilterSpec& s, const phoneFilterPicks& picks);
// The section open when the sheet opens: Expand, else the first dimension off its default
// under Cur, else the first dimension, else none.
std::string phoneFilterExpandAt(const phoneFilterSpec& s);
// The one-line summary of a dimension's pick ("All", a label, "3 chosen", "Leaving out 2").
std::string phoneFilterSummary(const phoneFilterPick& pick, const phoneFilterDim& d);
// Whether the option is chosen under the pick.
bool phoneFilterChosen(const phoneFilterDim& d, const phoneFilterPick& pick, const std::string& id);
// The pick after a tap on the option: single choice takes it alone, several choice adds or
// takes it out; the mode stays.
phoneFilterPick phoneFilterTap(const phoneFilterDim& d, const phoneFilterPick& pick, const std::string& id);
// The options listed while searching q (more than 12 options only): those whose label holds
// the trimmed lower-cased q, and every chosen one.
constexpr size_t kPhoneFilterSearchFrom = 13;
std::vector<phoneFilterOpt> phoneFilterVisible(const phoneFilterDim& d, const phoneFilterPick& pick, const std::string& q);
// The content the sheet needs (px) with the section expanded open: 12, a 52-px head per
// dimension (and a rule between), the open section's rows, the foot and the bottom inset.
float phoneFilterNeed(const std::string& expanded, float bottom, const phoneFilterSpec& s);
// The resting height as a fraction of the window height H: need / H, at most
// (H - top - 56) / H held within 0.4 and 1; 0.6 while H is not known.
float phoneFilterHeight(const std::string& expanded, float H, float top, float bottom, const phoneFilterSpec& s);
// "Apply", or "Apply (12 lines)" with a count of 0 or more.
std::string phoneFilterApplyLabel(int count, const std::string& unit);
// The pattern with %d as the count and %s as the unit; a placeholder the pattern lacks is
// simply not filled.
std::string phoneFilterFillApply(std::string_view pattern, int count, const std::string& unit);

}  // namespace zorel::ui

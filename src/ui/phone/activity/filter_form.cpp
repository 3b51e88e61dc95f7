/*
 * Works out what the filter sheet shows and how it changes, as functions over plain values with no
 * widgets. A pick goes in and a new pick, a text or a size comes out; the arguments are never
 * altered, so a caller stores the result itself. Two ideas run through the rules: an absent pick
 * equals an empty one, and an empty single choice stands for the dimension's default. The default
 * test built on them decides which section opens first, and that section in turn decides the
 * sheet's height.
 */
#include "ui/phone/kit/phonekit.h"
#include "ui/phone/activity/filter_form.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "base/utf8.h"
#include "i18n/i18n.h"

namespace zorel::ui {

namespace {


// An id that is no longer among the options comes back as its own label, so a summary isn't left
// blank.
std::string LabelOf(const phoneFilterDim& d, const std::string& id) {
  for (const auto& o : d.Opts)
    if (o.ID == id) return o.Label;
  return id;
}

// The text (zh, en) in the current language with its printf directives filled from the
// arguments; the compiler checks both texts against them (the catalogue's rows keep the
// directives of their Chinese text).
[[gnu::format(printf, 1, 3), gnu::format(printf, 2, 3)]] std::string Count(const char* zh, const char* en, ...);
std::string Count(const char* zh, const char* en, ...) {
  std::string f(i18n::T(zh, en));
  va_list args;
  va_start(args, en);
  // A text longer than 127 bytes is cut here, as vsnprintf writes no more than the buffer holds
  // and ends it with a zero.
  char buf[128];
  std::vsnprintf(buf, sizeof buf, f.c_str(), args);
  va_end(args);
  return buf;
}

}  // namespace

phoneFilterPicks clone(const phoneFilterPicks& p) { return p; }

phoneFilterPick pickOf(const phoneFilterPicks& picks, const std::string& id) {
  auto it = picks.find(id);
  return it == picks.end() ? phoneFilterPick{} : it->second;
}

bool phoneFilterAtDefault(const phoneFilterDim& d, const phoneFilterPick& pick) {
  // Without values the mode doesn't matter: leaving out nothing keeps everything, so an Exclude
  // pick with no values is at its default too.
  if (pick.Values.empty()) return true;
  return d.Single && pick.Values.front() == d.Default;
}

bool phoneFilterAllDefault(const phoneFilterSpec& s, const phoneFilterPicks& picks) {
  for (const auto& d : s.Dims)
    if (!phoneFilterAtDefault(d, pickOf(picks, d.ID))) return false;
  return true;
}

std::string phoneFilterExpandAt(const phoneFilterSpec& s) {
  if (!s.Expand.empty()) return s.Expand;
  for (const auto& d : s.Dims)
    if (!phoneFilterAtDefault(d, pickOf(s.Cur, d.ID))) return d.ID;
  return s.Dims.empty() ? std::string() : s.Dims.front().ID;
}

std::string phoneFilterSummary(const phoneFilterPick& pick, const phoneFilterDim& d) {
  if (d.Single) return LabelOf(d, pick.Values.empty() ? d.Default : pick.Values.front());
  if (pick.Values.empty()) return Tr("全部", "All");
  if (pick.Exclude) return Count("排除 %d", "Leaving out %d", static_cast<int>(pick.Values.size()));
  if (pick.Values.size() == 1) return LabelOf(d, pick.Values.front());
  return Count("已选 %d", "%d chosen", static_cast<int>(pick.Values.size()));
}

bool phoneFilterChosen(const phoneFilterDim& d, const phoneFilterPick& pick, const std::string& id) {
  if (d.Single) return (pick.Values.empty() ? d.Default : pick.Values.front()) == id;
  return std::find(pick.Values.begin(), pick.Values.end(), id) != pick.Values.end();
}

phoneFilterPick phoneFilterTap(const phoneFilterDim& d, const phoneFilterPick& pick, const std::string& id) {
  phoneFilterPick out = pick;
  // A second tap on the chosen radio option leaves it chosen. In a multiple choice, tapping "b"
  // with {a, b} picked gives {a}, and tapping it again gives {a, b}.
  if (d.Single) {
    out.Values = {id};
    return out;
  }
  auto it = std::find(out.Values.begin(), out.Values.end(), id);
  if (it == out.Values.end()) out.Values.push_back(id);
  else out.Values.erase(it);
  return out;
}

std::vector<phoneFilterOpt> phoneFilterVisible(const phoneFilterDim& d, const phoneFilterPick& pick, const std::string& q) {
  std::string want = LowerCase(TrimSpace(q));
  if (d.Opts.size() < kPhoneFilterSearchFrom || want.empty()) return d.Opts;
  std::vector<phoneFilterOpt> out;
  for (const auto& o : d.Opts) {
    // Chosen options stay listed whatever the search, so they can still be taken out.
    bool chosen = std::find(pick.Values.begin(), pick.Values.end(), o.ID) != pick.Values.end();
    if (chosen || LowerCase(o.Label).find(want) != std::string::npos) out.push_back(o);
  }
  return out;
}

float phoneFilterNeed(const std::string& expanded, float bottom, const phoneFilterSpec& s) {
  float need = 12;
  for (size_t i = 0; i < s.Dims.size(); ++i) {
    const auto& d = s.Dims[i];
    // Two dimensions, the first open with three plain options, need 12 + 52 + 10 + 132 + 53 + 63 +
    // 64 = 386 px before the bottom inset.
    need += 52 + (i > 0 ? 1 : 0);
    if (d.ID == expanded) {
      need += 10 + 44.f * static_cast<float>(d.Opts.size());
      if (d.Exclude) need += 44;
      if (d.Opts.size() >= kPhoneFilterSearchFrom) need += 48;
    }
  }
  return need + 63 + 64 + bottom;
}

float phoneFilterHeight(const std::string& expanded, float H, float top, float bottom, const phoneFilterSpec& s) {
  if (H <= 0) return 0.6f;
  // With H = 800 and top = 0 the limit is 744 / 800 = 0.93, and a need of 386 rests at about 0.48.
  // In a tiny window the limit stays at 0.4.
  float limit = std::clamp((H - top - 56) / H, 0.4f, 1.f);
  return std::min(limit, phoneFilterNeed(expanded, bottom, s) / H);
}

std::string phoneFilterApplyLabel(int count, const std::string& unit) {
  if (count < 0) return Tr("确定", "Apply");
  return phoneFilterFillApply(Tr("确定（%d%s）", "Apply (%d%s)"), count, unit);
}

std::string phoneFilterFillApply(std::string_view pattern, int count, const std::string& unit) {
  std::string f(pattern);
  if (auto at = f.find("%d"); at != std::string::npos) f.replace(at, 2, std::to_string(count));
  if (auto at = f.find("%s"); at != std::string::npos) f.replace(at, 2, unit);
  return f;
}

}  // namespace zorel::ui

/*
 * Turns the chosen names, the last listing and the search text into the panel's rows, and each
 * user action into a new list of chosen names. The functions keep no state: the list that a click,
 * Enter or a folder scan gives back has to come in again as the input's apps before the rows show
 * it. Names are matched ignoring case throughout, except for typed text, which is matched exactly.
 */
#include "ui/desktop/routes/apps_model.h"

#include <QString>

#include <algorithm>

#include "base/format.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/text.h"
#include "routes/user_rule.h"

namespace zorel::ui::rulesview {

using i18n::T;

namespace {

// Lower-cases through QString because the names are UTF-8, where folding byte by byte would miss
// letters beyond ASCII.
std::string low(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

bool sameName(const std::string& a, const std::string& b) { return a == b || low(a) == low(b); }

}  // namespace

bool appPicked(const std::vector<std::string>& apps, const std::string& name) {
  return std::any_of(apps.begin(), apps.end(), [&](const std::string& a) { return sameName(a, name); });
}

std::string appOptionText(const app::AppChoice& c) {
  std::string text = c.Label.empty() ? c.Name : c.Label + " · " + c.Name;
  if (c.Conns > 0) text = Sprintf(T("%s，%d 个连接", "%s, %d connections"), text, c.Conns);
  return text;
}

std::string appNote(const app::AppChoice& c, const std::vector<routes::Route>& built, const std::string& svc,
                    const std::function<std::string(const std::string&)>& groupTitle) {
  // The name is made into a rule and looked up by that rule's text, so a name that gives no rule
  // simply has no note.
  auto rule = routes::ParseRule("app", c.Name, "");
  if (!rule) return "";
  auto found = routes::FindRule(built, rule->Mihomo());
  if (!found) return "";
  if (found->ID == svc) return std::string(T("已添加", "Added"));
  std::string title = groupTitle ? groupTitle(found->Group) : std::string();
  // A rule held by another service still reads "Added" when its group has no title or no
  // groupTitle was passed.
  if (title.empty()) return std::string(T("已添加", "Added"));
  return Sprintf(T("已在「%s」", "In %s"), title);
}

std::vector<AppRow> appRows(const AppListInput& in, const std::function<std::string(const std::string&)>& groupTitle) {
  // Static, so the reference below binds to a lasting empty list when built is null, and no routes
  // are copied.
  static const std::vector<routes::Route> none;
  const auto& built = in.built ? *in.built : none;
  std::string query(routes::trimSpace(in.query));
  std::vector<AppRow> rows;
  auto option = [&](const app::AppChoice& c) {
    AppRow r;
    r.kind = AppRow::Option;
    r.key = "app:" + low(c.Name);
    r.text = appOptionText(c);
    r.choice = c;
    r.picked = appPicked(in.apps, c.Name);
    r.note = appNote(c, built, in.svc, groupTitle);
    return r;
  };
  // Chosen names no listed program has, so typed and folder names can be unticked.
  for (const auto& a : in.apps) {
    bool listed = std::any_of(in.listed.begin(), in.listed.end(), [&](const app::AppChoice& c) { return sameName(c.Name, a); });
    if (listed) continue;
    // Built as an option first to get the same key, note and tick; with 0 connections the text is
    // the bare name.
    AppRow r = option(app::AppChoice{"", a, "", 0});
    r.kind = AppRow::Chosen;
    rows.push_back(r);
  }
  // Whole names are compared, so "fire" still gets this row while "firefox" is listed.
  if (!query.empty() && !appPicked(in.apps, query) &&
      std::none_of(in.listed.begin(), in.listed.end(), [&](const app::AppChoice& c) { return sameName(c.Name, query); })) {
    AppRow r;
    r.kind = AppRow::UseTyped;
    r.key = "use-typed";
    r.text = Sprintf(T("使用「%s」", "Use “%s”"), query);
    r.choice.Name = query;
    rows.push_back(r);
  }
  auto shown = app::pickable(in.listed, query);
  // Only the first listing shows this row; during a later one the previous options stay. Chosen
  // and typed rows are already in place above it.
  if (!in.listedYet && in.listing) {
    rows.push_back({AppRow::Listing, "listing", std::string(T("正在列出运行中的应用…", "Listing the running apps…")), {}, false, ""});
    return rows;
  }
  if (shown.empty() && !query.empty() && !in.listed.empty()) {
    rows.push_back({AppRow::NoMatch, "no-match",
                    Sprintf(T("没有名字含「%s」的应用在运行，可以照样添加。",
                              "No running app has “%s” in its name; it can be added all the same."),
                            query),
                    {},
                    false,
                    ""});
    return rows;
  }
  // Splits at the first program without connections, so this relies on pickable putting those with
  // connections first: counts 5, 2, 0, 0 split at position 2. An empty side gets no head.
  auto split = std::find_if(shown.begin(), shown.end(), [](const app::AppChoice& c) { return c.Conns == 0; });
  if (split != shown.begin()) {
    rows.push_back({AppRow::Head, "head:conns", std::string(T("有连接的应用", "Apps with connections")), {}, false, ""});
    for (auto it = shown.begin(); it != split; ++it) rows.push_back(option(*it));
  }
  if (split != shown.end()) {
    rows.push_back({AppRow::Head, "head:running", std::string(T("正在运行的应用", "Running apps")), {}, false, ""});
    for (auto it = split; it != shown.end(); ++it) rows.push_back(option(*it));
  }
  return rows;
}

// With "firefox" and "curl" chosen, a click on "Firefox" leaves "curl"; another click gives
// "curl", "Firefox".
std::vector<std::string> clickApp(const std::vector<std::string>& apps, const std::string& name) {
  bool was = appPicked(apps, name);
  std::vector<std::string> out;
  for (const auto& a : apps)
    if (!sameName(a, name)) out.push_back(a);
  if (!was) out.push_back(name);
  return out;
}

std::vector<std::string> typedApp(const std::vector<std::string>& apps, const std::string& text) {
  std::string t(routes::trimSpace(text));
  if (t.empty()) return apps;
  std::vector<std::string> out = apps;
  // Exact match: typing "curl" while "Curl" is chosen appends a second spelling instead of
  // removing the first.
  auto it = std::find(out.begin(), out.end(), t);
  if (it != out.end()) out.erase(it);
  else out.push_back(t);
  return out;
}

std::vector<std::string> withFound(const std::vector<std::string>& apps, const std::vector<std::string>& found) {
  std::vector<std::string> out = apps;
  // Checked against the growing list, so a name found twice is added once.
  for (const auto& n : found)
    if (!appPicked(out, n)) out.push_back(n);
  return out;
}

std::string appLetter(const app::AppChoice& c) {
  QString s = QString::fromStdString(c.Label.empty() ? c.Name : c.Label);
  // Only a bare name loses the suffix, 4 characters long; a name of just ".app" becomes empty,
  // which the next check catches before the first character is read.
  if (c.Label.empty() && s.endsWith(".app")) s.chop(4);
  if (s.isEmpty()) return "";
  // One character, a surrogate pair whole.
  int n = s.at(0).isHighSurrogate() && s.size() > 1 ? 2 : 1;
  return s.left(n).toUpper().toStdString();
}

// A listed match comes back in the listing's spelling, with its label and count; otherwise the
// name keeps the spelling passed in.
app::AppChoice appTagChoice(const std::vector<app::AppChoice>& listed, const std::string& name) {
  for (const auto& c : listed)
    if (sameName(c.Name, name)) return c;
  return app::AppChoice{"", name, "", 0};
}

}  // namespace zorel::ui::rulesview

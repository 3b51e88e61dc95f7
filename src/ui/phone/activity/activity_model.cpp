/*
 * Turns the activity screen's shared state into what a narrow page needs: sources, chips, labels,
 * a filter form and the items its sheets show. Control runs in a circle: a tab picks a source,
 * actPhoneFilterSpec reads the current view and conditions into a form, and the form's Apply
 * writes the picks back to the same signals that the chips and the filter count read. Reads with
 * Get are tracked, so callers update when a signal changes, while Peek and Untracked take a value
 * once. Views are stored as positions, so the word lists and the status and level tables must keep
 * the same order.
 */
#include "ui/phone/kit/phonekit.h"
#include "ui/phone/activity/activity_model.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "i18n/i18n.h"
#include "ui/base/controls/format.h"

namespace zorel::ui {

using namespace activity;

namespace {


// The text (zh, en) in the current language with its printf directives filled from the
// arguments; the compiler checks both texts against them (the catalogue's rows keep the
// directives of their Chinese text).
[[gnu::format(printf, 1, 3), gnu::format(printf, 2, 3)]] std::string ModelFmt(const char* zh, const char* en, ...);
// The text is chosen at run time, so the compiler can check only the two literals, not the string
// that is formatted. Output is cut at 159 characters, which is ample for short labels with a
// count.
std::string ModelFmt(const char* zh, const char* en, ...) {
  std::string f(i18n::T(zh, en));
  va_list args;
  va_start(args, en);
  char buf[160];
  std::vsnprintf(buf, sizeof buf, f.c_str(), args);
  va_end(args);
  return buf;
}

// Reads the view's position back from its option ID. A missing pick, an empty value, trailing
// characters ("2x") and a number too large for int all give 0, the default view.
int ViewIndex(const phoneFilterPicks& picks) {
  auto it = picks.find("_view");
  if (it == picks.end() || it->second.Values.empty()) return 0;
  const std::string& v = it->second.Values.front();
  if (v.empty()) return 0;
  try {
    size_t used = 0;
    int n = std::stoi(v, &used);
    return used == v.size() ? n : 0;
  } catch (...) {
    return 0;
  }
}

// The first picked value of a single-choice dimension, or an empty string when nothing is picked.
std::string First(const phoneFilterPicks& picks, const std::string& id) {
  auto it = picks.find(id);
  return it == picks.end() || it->second.Values.empty() ? std::string() : it->second.Values.front();
}

// Positions match kLevels and the value of st.level: 0 is "All", 4 is "Error".
std::vector<std::string> LevelWords() {
  return {Tr("全部", "All"), Tr("调试", "Debug"), Tr("信息", "Info"), Tr("警告", "Warning"), Tr("错误", "Error")};
}

// The activity screen's connection filter reads the mobile build switch through its hook.
const bool kActMobileHook = [] {
  // The constant exists only so that this assignment runs during static initialization. The flag
  // itself is read on each call of the hook, so a later change to it is still seen.
  activity::mobileBuild() = [] { return phoneFlags().mobile; };
  return true;
}();

}  // namespace

std::string actPhoneTab(const std::string& tab) {
  if (tab == "logs" || tab == "devices") return tab;
  return "conns";
}

// Adds the rule field to this source object alone. That relies on ActConnSrc handing out a new
// source per call; on a shared one the field would pile up.
std::shared_ptr<ActSrc> actPhoneConnSrc(UI& ui, const theme::Pal& p) {
  auto s = ActConnSrc(ui, p);
  s->fields.push_back({"rule", "规则", "Rule", {"rule", "规则"}});
  return s;
}

std::shared_ptr<ActSrc> actPhoneSrc(UI& ui, const theme::Pal& p, const std::string& tab) {
  if (tab == "logs") return ActLogSrc(ui, p);
  if (tab == "devices") return ActDevSrc(ui, p);
  return actPhoneConnSrc(ui, p);
}

// ---- words ----

std::vector<std::string> actStatusWords() {
  // Positions match kStatus and st.status. Unlike the other two views, position 0 is "Active" and
  // "All" comes last, at 4, so an unfiltered list counts as a changed view here.
  return {Tr("活跃", "Active"), Tr("已关闭", "Closed"), Tr("失败", "Failed"), Tr("已拦截", "Blocked"), Tr("全部", "All")};
}

// Offline is derived, not passed: total 5 and online 2 give "All 5", "Online 2", "Offline 3".
std::vector<std::string> actDevCountLabels(int total, int online) {
  return {ModelFmt("全部 %d", "All %d", total), ModelFmt("在线 %d", "Online %d", online),
          ModelFmt("离线 %d", "Offline %d", total - online)};
}

// Passing 0, 0 is also how the chips and the form ask for the plain words.
std::vector<std::string> actDevViewLabels(int total, int online) {
  if (total != 0 || online != 0) return actDevCountLabels(total, online);
  return {Tr("全部", "All"), Tr("在线", "Online"), Tr("离线", "Offline")};
}

std::string actSortTitle(const std::string& key) {
  std::string k = key.empty() ? "rate" : key;
  for (const auto& [id, title] : ActSortCols())
    if (id == k) return title;
  return key;
}

std::string actSortLabel(const std::string& key, bool asc) { return actSortTitle(key) + (asc ? " ↑" : " ↓"); }

std::string actPhoneFieldTitle(const Field& f) {
  if (f.id == "node") return Tr("出口", "Exit");
  return f.label();
}

// ---- what narrows a tab ----

bool actSortChanged(ActivityState& st) {
  // An empty key and "rate" mean the same sort. With another key the direction no longer matters
  // to the result, so it isn't read.
  const std::string& s = st.sort.Get();
  if (!s.empty() && s != "rate") return true;
  return st.asc.Get();
}

int actPhoneFilterCount(UI& ui, const ActSrc& src) {
  ActivityState& st = Act(ui);
  int n = 0;
  // Conditions on fields this source lacks are skipped, as they get no chip either. The break
  // counts a condition once even if two fields share its id.
  for (const auto& c : src.conds->Get())
    for (const auto& f : src.fields)
      if (f.id == c.Field) {
        ++n;
        break;
      }
  if (src.key == "log-") n += st.level.Get() != 0;
  else if (src.key == "dev-") n += st.devSt.Get() != 0;
  else {
    // Each comparison adds 0 or 1. Two conditions, a status other than 0 and a sort by another
    // column make 4.
    n += st.status.Get() != 0;
    n += actSortChanged(st);
  }
  return n;
}

// A value without a matching option is shown raw, so a condition stays readable when its value has
// left the options. Values A, B, C, D give "A、B +2"; no values give an empty text.
std::string actCondValue(const ActSrc& src, const Cond& c) {
  std::vector<Opt> o = src.opts(c.Field);
  auto label = [&](const std::string& v) {
    for (const auto& x : o)
      if (x.v == v) return x.label;
    return v;
  };
  std::string out;
  for (size_t i = 0; i < c.Values.size() && i < 2; ++i) out += (i ? "、" : "") + label(c.Values[i]);
  if (c.Values.size() > 2) out += " +" + std::to_string(c.Values.size() - 2);
  return out;
}

std::vector<ActChip> actPhoneInForce(UI& ui, std::shared_ptr<ActSrc> src) {
  // The chips' callbacks keep this bare pointer, so the activity state must outlive them. The
  // source is held by shared pointer instead.
  ActivityState* st = &Act(ui);
  std::vector<ActChip> out;
  auto openAt = [st](const std::string& field) {
    return [st, field] {
      // The field goes first: the form takes popField with Peek when it is built, so setting it
      // after opening could leave the wrong dimension expanded.
      st->popField.Set(field);
      st->pop.Set(true);
    };
  };
  if (src->key == "dev-") {
    int v = st->devSt.Get();
    if (v != 0)
      out.push_back({"view", Tr("状态", "Status"), actDevViewLabels(0, 0)[std::clamp(v, 0, 2)], openAt("_view"),
                     [st] { st->devSt.Set(0); }});
  } else if (src->key == "log-") {
    int v = st->level.Get();
    if (v != 0)
      out.push_back({"view", Tr("级别", "Level"), LevelWords()[std::clamp(v, 0, 4)], openAt("_view"),
                     [st] { st->level.Set(0); }});
  } else {
    int v = st->status.Get();
    if (v != 0)
      out.push_back({"view", Tr("状态", "Status"), actStatusWords()[std::clamp(v, 0, 4)], openAt("_view"),
                     [st] { st->status.Set(0); }});
    if (actSortChanged(*st))
      out.push_back({"sort", Tr("排序", "Sort"), actSortLabel(st->sort.Get(), st->asc.Get()), openAt("_sort"), [st] {
                       // Both parts are reset, because either one alone keeps actSortChanged true
                       // and the chip in place.
                       st->sort.Set("");
                       st->asc.Set(false);
                     }});
  }
  for (const auto& c : src->conds->Get()) {
    // A condition on a field the source doesn't have gets no chip, in line with
    // actPhoneFilterCount.
    bool has = false;
    for (const auto& f : src->fields) has = has || f.id == c.Field;
    if (!has) continue;
    Field f = fieldOf(src->fields, c.Field);
    std::string head = actPhoneFieldTitle(f) + " " + (c.Neg ? Tr("不是", "is not") : Tr("是", "is"));
    std::string field = c.Field;
    // The conditions are read at the click, not when the chip was built, so edits made in between
    // are kept.
    out.push_back({"cond:" + field, head, actCondValue(*src, c), openAt(field), [src, field] {
                     src->conds->Set(activity::setCond(src->conds->Peek(), field, {}, false));
                   }});
  }
  return out;
}

// ---- the filter sheet's form ----

std::vector<Field> actSpecFields(const ActSrc& src) {
  // For connections the id list sets the order of the form, not the source. Fields left out here
  // keep their conditions, since actPicksConds carries those over.
  if (src.key == "log-" || src.key == "dev-") return src.fields;
  std::vector<Field> out;
  for (const char* id : {"node", "route", "rule", "app", "src", "net", "host"})
    for (const auto& f : src.fields)
      if (f.id == id) out.push_back(f);
  return out;
}

// A listed field with no picked values yields no condition, which is how clearing it in the form
// removes the filter. With only node listed, picks node=A over current conditions node=B and
// host=C give node=A, host=C.
Conds actPicksConds(const ActSrc& src, const std::vector<Field>& fields, const phoneFilterPicks& picks) {
  Conds out;
  for (const auto& f : fields) {
    phoneFilterPick p = pickOf(picks, f.id);
    if (p.Values.empty()) continue;
    out.push_back(Cond{f.id, p.Exclude, p.Values});
  }
  Conds now = kit::Untracked([&] { return src.conds->Peek(); });
  for (const auto& c : now) {
    bool listed = false;
    for (const auto& f : fields) listed = listed || f.id == c.Field;
    if (!listed) out.push_back(c);
  }
  return out;
}

phoneFilterSpec actPhoneFilterSpec(UI& ui, std::shared_ptr<ActSrc> src) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  // Building the form subscribes to nothing, so live traffic doesn't rebuild it under the user.
  // Only Count, when run later, follows the lists.
  return kit::Untracked([&] {
    phoneFilterSpec s;
    s.Title = src->label;
    s.Expand = st->popField.Peek();
    // The view, with its counts under the filter in force.
    phoneFilterDim view;
    view.ID = "_view";
    view.Single = true;
    view.Default = "0";
    int current = 0;
    if (src->key == "dev-") {
      view.Title = Tr("状态", "Status");
      std::vector<Device> all = devicesOf(u->snap.Peek()->Devices);
      // View 0 keeps both online and offline devices, so the three counts don't depend on the view
      // now chosen. Five kept devices with two online give 5, 2 and 3.
      std::vector<Device> kept = filterDevices(all, 0, st->devQ.Peek(), st->devConds.Peek());
      int on = 0;
      for (const auto& d : kept) on += d.Online;
      int n[3] = {static_cast<int>(kept.size()), on, static_cast<int>(kept.size()) - on};
      auto words = actDevViewLabels(0, 0);
      for (int i = 0; i < 3; ++i) view.Opts.push_back({std::to_string(i), words[i], n[i]});
      current = st->devSt.Peek();
    } else if (src->key == "log-") {
      view.Title = Tr("级别", "Level");
      auto counts = levelCounts(*st->logs.Peek(), st->logQ.Peek(), st->logConds.Peek());
      auto words = LevelWords();
      // The option ID is the position as text, which ViewIndex parses back.
      for (int i = 0; i < 5; ++i) view.Opts.push_back({std::to_string(i), words[i], counts[kLevels[i]]});
      current = st->level.Peek();
    } else {
      view.Title = Tr("状态", "Status");
      auto counts = activity::counts(*st->conns.Peek(), st->q.Peek(), st->conds.Peek(), ActCtx(*u));
      auto words = actStatusWords();
      for (int i = 0; i < 5; ++i) view.Opts.push_back({std::to_string(i), words[i], counts[kStatus[i]]});
      current = st->status.Peek();
    }
    s.Cur["_view"] = {{std::to_string(current)}, false};
    s.Dims.push_back(view);
    // A dimension per field, busiest value first.
    std::vector<Field> fields = actSpecFields(*src);
    for (const auto& f : fields) {
      phoneFilterDim d;
      d.ID = f.id;
      d.Title = actPhoneFieldTitle(f);
      d.Exclude = true;
      // Options are sorted by the same count that is shown beside them.
      std::vector<Opt> o = busiestFirst(src->opts(f.id), [&](const std::string& v) { return src->count(f.id, v); });
      for (const auto& x : o) d.Opts.push_back({x.v, x.label, src->count(f.id, x.v)});
      // A field without a condition gets no entry in Cur, so it starts with nothing picked.
      if (auto c = src->cond(f.id)) s.Cur[f.id] = {c->Values, c->Neg};
      s.Dims.push_back(std::move(d));
    }
    // Connections are the source with the empty key; only they can be sorted. A sort has no number
    // of matches, so its options carry -1 where the others carry a count.
    if (src->key.empty()) {
      phoneFilterDim sort;
      sort.ID = "_sort";
      sort.Title = Tr("排序", "Sort");
      sort.Single = true;
      sort.Default = "rate";
      for (const auto& [key, title] : ActSortCols()) sort.Opts.push_back({key, title, -1});
      s.Dims.push_back(sort);
      phoneFilterDim dir;
      dir.ID = "_dir";
      dir.Title = Tr("顺序", "Order");
      dir.Single = true;
      dir.Default = "desc";
      dir.Opts = {{"desc", Tr("降序 ↓（大的、Z 在前）", "Descending ↓"), -1}, {"asc", Tr("升序 ↑（小的、A 在前）", "Ascending ↑"), -1}};
      s.Dims.push_back(dir);
      // Sort and direction are entered only when they differ from an empty key and descending;
      // otherwise the dimension's Default stands.
      if (!st->sort.Peek().empty()) s.Cur["_sort"] = {{st->sort.Peek()}, false};
      if (st->asc.Peek()) s.Cur["_dir"] = {{"asc"}, false};
    }
    if (src->key == "log-") s.Unit = Tr(" 行", " lines");
    else if (src->key == "dev-") s.Unit = Tr(" 台", "");
    else s.Unit = Tr(" 个", "");
    // Previews how many rows the picks would leave, without writing any state. Get on the lists
    // lets the number follow new data, while the query and context are read untracked. Sort picks
    // are ignored, since order doesn't change a count.
    s.Count = [u, st, src, fields](const phoneFilterPicks& picks) {
      Conds conds = actPicksConds(*src, fields, picks);
      std::string q = kit::Untracked([&] { return src->q->Peek(); });
      int v = ViewIndex(picks);
      if (src->key == "dev-")
        return static_cast<int>(filterDevices(devicesOf(u->snap.Get()->Devices), v, q, conds).size());
      if (src->key == "log-") return static_cast<int>(filterLogs(*st->logs.Get(), std::clamp(v, 0, 4), q, conds).size());
      auto conns = st->conns.Get();
      Ctx x = kit::Untracked([&] { return ActCtx(*u); });
      return static_cast<int>(filterIdx(*conns, q, conds, statusWord(std::clamp(v, 0, 4)), false, "", x).size());
    };
    s.Apply = [st, src, fields](const phoneFilterPicks& picks) {
      int v = ViewIndex(picks);
      Conds conds = actPicksConds(*src, fields, picks);
      if (src->key == "dev-") st->devSt.Set(v);
      else if (src->key == "log-") st->level.Set(v);
      else {
        st->status.Set(v);
        std::string sort = First(picks, "_sort");
        // The default sort is stored as an empty key, so "rate" is folded into it.
        if (sort.empty() || sort == "rate") sort.clear();
        st->sort.Set(sort);
        st->asc.Set(First(picks, "_dir") == "asc");
      }
      src->conds->Set(conds);
      // Clears the requested field so that the next form doesn't open expanded at this one.
      st->popField.Set("");
    };
    return s;
  });
}

// ---- the sheets' items and words ----

std::optional<Conn> actShownConn(UI& ui) {
  // The id is looked up in the current list on each run, so the result becomes empty once the
  // connection is no longer in it.
  ActivityState& st = Act(ui);
  const std::string& id = st.open.Get();
  if (id.empty()) return std::nullopt;
  if (actPhoneTab(ui.act.tab.Get()) != "conns") return std::nullopt;
  for (const auto& c : *st.conns.Get())
    if (c.c.ID == id) return c;
  return std::nullopt;
}

std::optional<LogLine> actShownLog(UI& ui) {
  ActivityState& st = Act(ui);
  // 0 means that no line is open. Lines are found by sequence number, not by position, so a
  // shifting list doesn't change which one is shown.
  uint64_t seq = st.logOpen.Get();
  if (seq == 0) return std::nullopt;
  if (ui.act.tab.Get() != "logs") return std::nullopt;
  for (const auto& l : *st.logs.Get())
    if (l.Seq == seq) return l;
  return std::nullopt;
}

// Only closed and active connections show a duration. A status that is none of the three named
// ones is worded as active, with download and upload rates added together.
std::string actPhoneStatusWord(SysTime now, const Conn& c) {
  const std::string& s = c.c.Status;
  if (s.empty()) return "";
  std::string dur = fmtDur(duration(now, c));
  if (s == "closed") return Tr("已关闭", "Closed") + " · " + dur;
  if (s == "failed") return Tr("失败", "Failed");
  if (s == "blocked") return Tr("已拦截", "Blocked");
  return Tr("活跃", "Active") + " · " + controls::fmtRate(c.c.DownRate + c.c.UpRate) + " · " + dur;
}

std::pair<std::string, std::string> actLogParts(const std::string& text) {
  std::string kind = logKind(text);
  if (kind == "other") return {kind, text};
  // The message is what follows the first "]", trimmed: "[DNS]  x " gives "x", and a line with
  // only blanks after the bracket gives an empty message. Without a bracket, npos + 1 wraps to 0
  // and the whole text is used.
  size_t at = text.find(']');
  std::string rest = text.substr(at + 1);
  size_t a = rest.find_first_not_of(" \t\r\n");
  size_t b = rest.find_last_not_of(" \t\r\n");
  return {kind, a == std::string::npos ? std::string() : rest.substr(a, b - a + 1)};
}

std::string actClock(SysTime t, bool date) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // The reentrant form fills the local tm, so calls on different threads don't share a buffer.
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, date ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", &tm);
  return buf;
}

// Values follow the order of ActRowColors: dot, host, figure, second line. An unknown or empty
// status keeps the active dot but takes quieter text colours.
ActRowColors actRowColors(const theme::Pal& p, const std::string& status) {
  if (status == "active") return {p.good, p.ink, p.ink2, p.ink2};
  if (status == "closed") return {p.faint, p.ink2, p.mute, p.mute};
  if (status == "failed") return {p.signal, p.signal, p.signal, p.mute};
  if (status == "blocked") return {p.warn, p.ink2, p.warn, p.mute};
  return {p.good, p.ink2, p.mute, p.mute};
}

}  // namespace zorel::ui

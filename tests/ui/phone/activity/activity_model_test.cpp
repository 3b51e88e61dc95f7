/*
 * Checks the logic behind the phone activity page without building a widget: which connections a
 * filter keeps, which chips and counts describe it, what the filter sheet offers, and which item a
 * sheet shows. Most tests make a UI, load the sample lists with apply, write signals on its
 * ActivityState, then compare what the actPhone functions return. Tabs are reached through a
 * source object from actPhoneSrc, which the chip and sheet functions take. Language and the mobile
 * flag are global, so a test that changes them must put them back before it ends.
 */
#include <gtest/gtest.h>

#include "ui/phone/activity/activity_model.h"
#include "ui/phone/kit/phonekit.h"
#include "support.h"

namespace zorel::ui {
namespace {

using activity::Cond;
using activity::Conds;
using namespace acttest;

theme::Pal Pal0() { return theme::WindowPal(*theme::Palette(false), nullptr, false); }

// Keeps the chips' order, so comparing the result with a list checks the sequence as well as the
// set.
std::vector<std::string> Keys(const std::vector<ActChip>& c) {
  std::vector<std::string> out;
  for (const auto& x : c) out.push_back(x.key);
  return out;
}

// The pointer goes into s.Dims, so the spec must be a named object that outlives it; a temporary
// would leave it dangling. An unknown ID gives null, which several callers dereference unchecked
// because the ID list was compared first.
const phoneFilterDim* Dim(const phoneFilterSpec& s, const std::string& id) {
  for (const auto& d : s.Dims)
    if (d.ID == id) return &d;
  return nullptr;
}

// On the mobile build a condition on the source is skipped; the other fields still count.
TEST(ActPhoneConds, MobileBuildSkipsSourceConditions) {
  activity::DevNames dev{{"192.168.1.7", "Phone"}};
  Conn c;
  c.c.Source = "192.168.1.7";
  c.c.App = "curl";
  struct Case {
    const char* name;
    Conds conds;
    bool desktop, mobile;
  } cases[] = {
      {"src is local", {{"src", false, {"local"}}}, false, true},
      {"src is not the device", {{"src", true, {"192.168.1.7"}}}, false, true},
      {"src skipped, app still fails", {{"src", false, {"local"}}, {"app", false, {"wget"}}}, false, false},
      {"app alone", {{"app", false, {"curl"}}}, true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Both flag values are set explicitly for each case, because the previous round ends with
    // mobile on.
    phoneFlags().mobile = false;
    EXPECT_EQ(activity::condsMatch(k.conds, dev, c), k.desktop);
    phoneFlags().mobile = true;
    EXPECT_EQ(activity::condsMatch(k.conds, dev, c), k.mobile);
    // The other items' test skips nothing.
    EXPECT_FALSE(activity::condsHold({{"src", false, {"local"}}}, [](const std::string&, const std::string&) { return false; }));
  }
  // The flag is global; left on, it would make later tests skip their source conditions.
  phoneFlags().mobile = false;
}

TEST(ActPhoneChips, CountAndChipsFollowTheSharedState) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  // The three sources are made once, before any case changes the state. The expected counts
  // therefore hold only if a source reads the signals when asked, not when it was built.
  auto conns = actPhoneSrc(*ui, Pal0(), "conns");
  auto logs = actPhoneSrc(*ui, Pal0(), "logs");
  auto devs = actPhoneSrc(*ui, Pal0(), "devices");
  // heads and values run parallel to keys, one entry per chip. For five values the chip names the
  // first two and counts the others: 5 - 2 gives "a、b +3".
  struct Case {
    std::string name;
    std::function<void()> set;
    std::shared_ptr<ActSrc> src;
    int count;
    std::vector<std::string> keys;
    std::vector<std::string> heads, values;
  } cases[] = {
      {"default", [] {}, conns, 0, {}, {}, {}},
      {"rate descending is the default", [&] { st.sort.Set("rate"); }, conns, 0, {}, {}, {}},
      {"ascending alone", [&] { st.asc.Set(true); }, conns, 1, {"sort"}, {"Sort"}, {"Rate ↑"}},
      {"down", [&] { st.sort.Set("down"); }, conns, 1, {"sort"}, {"Sort"}, {"Down ↓"}},
      {"status failed", [&] { st.status.Set(2); }, conns, 1, {"view"}, {"Status"}, {"Failed"}},
      {"a field the source lacks", [&] { st.conds.Set({Cond{"nope", false, {"x"}}}); }, conns, 0, {}, {}, {}},
      {"negated, on node", [&] { st.conds.Set({Cond{"node", true, {"HK 01"}}}); }, conns, 1, {"cond:node"},
       {"Exit is not"}, {"HK 01"}},
      {"five values", [&] { st.conds.Set({Cond{"app", false, {"a", "b", "c", "d", "e"}}}); }, conns, 1, {"cond:app"},
       {"App is"}, {"a、b +3"}},
      {"the rule field on the phone", [&] { st.conds.Set({Cond{"rule", false, {"Match"}}}); }, conns, 1, {"cond:rule"},
       {"Rule is"}, {"Match"}},
      {"all at once, in order", [&] {
         // Status 4 is All, yet it counts as a filter because the default is 0, the active ones.
         // Sort and direction share one chip, so five settings give four chips, and the conditions
         // keep their stored order, host before app.
         st.status.Set(4);
         st.sort.Set("host");
         st.asc.Set(true);
         st.conds.Set({Cond{"host", false, {"x.com"}}, Cond{"app", false, {"curl"}}});
       },
       conns, 4, {"view", "sort", "cond:host", "cond:app"}, {"Status", "Sort", "Host is", "App is"},
       {"All", "Target ↑", "x.com", "curl"}},
      {"log: no sort chip whatever the sort", [&] {
         // The sort signal is shared by the tabs but the log has no sorting, so only the level is
         // counted.
         st.sort.Set("down");
         st.level.Set(3);
       },
       logs, 1, {"view"}, {"Level"}, {"Warning"}},
      {"devices online", [&] { st.devSt.Set(1); }, devs, 1, {"view"}, {"Status"}, {"Online"}},
  };
  // Cases write to the same state, so every signal they touch returns to its default first. An
  // empty sort stands for rate, which is why setting "rate" by name adds no chip.
  for (auto& c : cases) {
    st.sort.Set("");
    st.asc.Set(false);
    st.status.Set(0);
    st.level.Set(0);
    st.devSt.Set(0);
    st.conds.Set({});
    c.set();
    EXPECT_EQ(actPhoneFilterCount(*ui, *c.src), c.count) << c.name;
    auto chips = actPhoneInForce(*ui, c.src);
    EXPECT_EQ(Keys(chips), c.keys) << c.name;
    // Bounded by both lengths, so a wrong number of chips is reported by the key check above and
    // not by reading past an end.
    for (size_t i = 0; i < chips.size() && i < c.heads.size(); ++i) {
      EXPECT_EQ(chips[i].head, c.heads[i]) << c.name;
      EXPECT_EQ(chips[i].value, c.values[i]) << c.name;
    }
  }
  // The query alone is not counted here (the filter button adds it).
  st.q.Set("github");
  st.conds.Set({});
  EXPECT_EQ(actPhoneFilterCount(*ui, *conns), 0);
}

TEST(ActPhoneChips, RemovingAndEditing) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  auto src = actPhoneSrc(*ui, Pal0(), "conns");
  st.status.Set(3);
  st.sort.Set("dur");
  st.asc.Set(true);
  // With status and sort set as well, the chips are 0 view, 1 sort, 2 app, 3 host and 4 net. The
  // list is taken once and these indexes stay valid below, since removing changes the state and
  // not this vector.
  st.conds.Set({Cond{"app", false, {"curl"}}, Cond{"host", true, {"a.com"}}, Cond{"net", false, {"tcp"}}});
  auto chips = actPhoneInForce(*ui, src);
  ASSERT_EQ(chips.size(), 5u);
  chips[3].remove();  // host
  EXPECT_EQ(st.conds.Peek(), (Conds{Cond{"app", false, {"curl"}}, Cond{"net", false, {"tcp"}}}));
  EXPECT_EQ(st.status.Peek(), 3);
  chips[1].remove();  // sort: both sort and direction
  EXPECT_EQ(st.sort.Peek(), "");
  EXPECT_FALSE(st.asc.Peek());
  chips[0].remove();  // view: only the view
  EXPECT_EQ(st.status.Peek(), 0);
  EXPECT_EQ(st.conds.Peek().size(), 2u);
  // The chip was made before the removals, but editing still names its own field and opens the
  // sheet there.
  chips[2].edit();
  EXPECT_EQ(st.popField.Peek(), "app");
  EXPECT_TRUE(st.pop.Peek());
  // The view is back at its default by now; its chip can still open the sheet at the view section.
  chips[0].edit();
  EXPECT_EQ(st.popField.Peek(), "_view");
}

TEST(ActPhoneWords, ViewsSortsAndTitles) {
  i18n::Set("en");
  // The arguments are the total and the number online. With no devices the labels carry no
  // numbers; with 3 and 0, offline is the difference, 3 - 0 = 3.
  EXPECT_EQ(actDevViewLabels(0, 0), (std::vector<std::string>{"All", "Online", "Offline"}));
  EXPECT_EQ(actDevViewLabels(3, 0), (std::vector<std::string>{"All 3", "Online 0", "Offline 3"}));
  EXPECT_EQ(actSortTitle("app"), "Source");
  EXPECT_EQ(actSortTitle(""), "Rate");
  // A key that is no sortable column comes back as its own title.
  EXPECT_EQ(actSortTitle("src"), "src");
  EXPECT_EQ(actSortLabel("dur", true), "Time ↑");
  EXPECT_EQ(actPhoneFieldTitle(activity::fieldOf(activity::connFields(), "node")), "Exit");
  EXPECT_EQ(actPhoneFieldTitle(activity::fieldOf(activity::connFields(), "route")), "Route");
  i18n::Set("zh");
  EXPECT_EQ(actSortTitle("app"), "来源");
  EXPECT_EQ(actPhoneFieldTitle(activity::fieldOf(activity::connFields(), "node")), "出口");
  EXPECT_EQ(actStatusWords()[3], "已拦截");
  i18n::Set("en");
  EXPECT_EQ(actPhoneTab("whatever"), "conns");
}

TEST(ActPhoneFilterSpec, ConnectionsDimensionsAndPicksInForce) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  st.status.Set(4);
  st.sort.Set("down");
  st.asc.Set(true);
  // One value is in the sample and one is not, to show that a chosen value stays visible in the
  // sheet after the poll stops listing it.
  st.conds.Set({Cond{"app", true, {"curl", "not-polled"}}});
  st.popField.Set("_sort");
  auto s = actPhoneFilterSpec(*ui, actPhoneSrc(*ui, Pal0(), "conns"));
  std::vector<std::string> ids, titles;
  for (const auto& d : s.Dims) {
    ids.push_back(d.ID);
    titles.push_back(d.Title);
  }
  // The order matters to the sheet: view first, then the source's fields, then sort and direction.
  // Apply writes conditions back in this same order.
  EXPECT_EQ(ids, (std::vector<std::string>{"_view", "node", "route", "rule", "app", "src", "net", "host", "_sort", "_dir"}));
  EXPECT_EQ(titles[1], "Exit");
  EXPECT_EQ(s.Title, "Filter connections");
  EXPECT_EQ(s.Expand, "_sort");
  EXPECT_EQ(s.Unit, "");
  EXPECT_EQ(pickOf(s.Cur, "_view").Values, std::vector<std::string>{"4"});
  EXPECT_EQ(pickOf(s.Cur, "_sort").Values, std::vector<std::string>{"down"});
  EXPECT_EQ(pickOf(s.Cur, "_dir").Values, std::vector<std::string>{"asc"});
  EXPECT_EQ(pickOf(s.Cur, "app"), (phoneFilterPick{{"curl", "not-polled"}, true}));
  // A value the options lack is an option labelled by itself.
  const phoneFilterDim* app = Dim(s, "app");
  ASSERT_TRUE(app);
  bool extra = false;
  for (const auto& o : app->Opts) extra = extra || (o.ID == "not-polled" && o.Label == "not-polled");
  EXPECT_TRUE(extra);
  EXPECT_TRUE(app->Exclude);
  // Busiest first: options are sorted by count, highest first.
  for (size_t i = 1; i < app->Opts.size(); ++i) EXPECT_GE(app->Opts[i - 1].Count, app->Opts[i].Count);
  // Sort options carry no counts; the view options do, under the filter in force.
  for (const auto& o : Dim(s, "_sort")->Opts) EXPECT_EQ(o.Count, -1);
  EXPECT_EQ(Dim(s, "_sort")->Opts.front().Label, "Source");
  // The view counts are the applied filter's: curl left out, 6 of the 7.
  int all = Dim(s, "_view")->Opts[4].Count;
  EXPECT_EQ(all, 6);
  // The Apply count follows the picks being edited, not the applied filter.
  phoneFilterPicks p = s.Cur;
  // Picks are edited in a copy, as the sheet does with its draft. View 0 without the app pick
  // counts the 4 active connections; adding app is curl leaves 1.
  p["_view"] = {{"0"}, false};
  p.erase("app");
  EXPECT_EQ(s.Count(p), 4);  // the active ones
  p["app"] = {{"curl"}, false};
  EXPECT_EQ(s.Count(p), 1);
  p["_view"] = {{"99"}, false};  // past the end counts as All
  EXPECT_EQ(s.Count(p), 1);
  // Counting a draft leaves the numbers beside the view options alone; they still describe the
  // applied filter.
  EXPECT_EQ(Dim(s, "_view")->Opts[4].Count, all);
}

TEST(ActPhoneFilterSpec, ApplyAndResetWriteTheSharedState) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  auto src = actPhoneSrc(*ui, Pal0(), "conns");
  struct Case {
    std::string name;
    phoneFilterPicks picks;
    int status;
    std::string sort;
    bool asc;
    Conds conds;
  } cases[] = {
      {"reset", {}, 0, "", false, {Cond{"other", false, {"kept"}}}},
      {"rate is stored empty", {{"_sort", {{"rate"}, false}}, {"_dir", {{"desc"}, false}}}, 0, "", false,
       {Cond{"other", false, {"kept"}}}},
      {"another column", {{"_sort", {{"host"}, false}}, {"_dir", {{"asc"}, false}}, {"_view", {{"2"}, false}}}, 2, "host", true,
       {Cond{"other", false, {"kept"}}}},
      {"a view that is no number", {{"_view", {{"x"}, false}}}, 0, "", false, {Cond{"other", false, {"kept"}}}},
      {"all but these, in the sheet's order before the rest",
       {{"host", {{"a.com"}, false}}, {"node", {{"HK 01", "JP"}, true}}, {"app", {{}, true}}},
       0,
       "",
       false,
       {Cond{"node", true, {"HK 01", "JP"}}, Cond{"host", false, {"a.com"}}, Cond{"other", false, {"kept"}}}},
  };
  // Each case starts from settings that are all off their defaults, so a pick left out must
  // actively reset its signal. The app and net conditions belong to the sheet and are replaced.
  // "other" is no field of the source, so it survives and goes last. An exclusion with no values,
  // as for app in the last case, stores no condition.
  for (const auto& c : cases) {
    st.status.Set(3);
    st.sort.Set("dur");
    st.asc.Set(true);
    st.conds.Set({Cond{"app", false, {"curl"}}, Cond{"other", false, {"kept"}}, Cond{"net", false, {"udp"}}});
    st.popField.Set("app");
    auto s = actPhoneFilterSpec(*ui, src);
    s.Apply(c.picks);
    EXPECT_EQ(st.status.Peek(), c.status) << c.name;
    EXPECT_EQ(st.sort.Peek(), c.sort) << c.name;
    EXPECT_EQ(st.asc.Peek(), c.asc) << c.name;
    EXPECT_EQ(st.conds.Peek(), c.conds) << c.name;
    EXPECT_EQ(st.popField.Peek(), "") << c.name;
  }
  // The query is not the sheet's.
  st.q.Set("words");
  actPhoneFilterSpec(*ui, src).Apply({});
  EXPECT_EQ(st.q.Peek(), "words");
}

TEST(ActPhoneFilterSpec, LogAndDevicesTabs) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  auto logs = actPhoneSrc(*ui, Pal0(), "logs");
  auto s = actPhoneFilterSpec(*ui, logs);
  std::vector<std::string> ids;
  for (const auto& d : s.Dims) ids.push_back(d.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"_view", "kind", "app", "route"}));
  EXPECT_EQ(s.Title, "Filter the log");
  EXPECT_EQ(s.Unit, " lines");
  // All is option 0 in the log and devices views, but option 4 for connections.
  EXPECT_EQ(Dim(s, "_view")->Opts[0].Count, 6);  // All: the total
  EXPECT_EQ(Dim(s, "_view")->Opts[4].Count, 2);  // error and fatal
  EXPECT_EQ(phoneFilterApplyLabel(s.Count(s.Cur), s.Unit), "Apply (6 lines)");
  // Warning, and one app left out.
  s.Apply({{"_view", {{"3"}, false}}, {"app", {{"curl"}, true}}});
  EXPECT_EQ(st.level.Peek(), 3);
  // The log keeps its conditions in logConds and the devices theirs in devConds, so filtering one
  // tab leaves the others as they were.
  EXPECT_EQ(st.logConds.Peek(), (Conds{Cond{"app", true, {"curl"}}}));
  EXPECT_EQ(actPhoneFilterCount(*ui, *logs), 2);

  auto devs = actPhoneSrc(*ui, Pal0(), "devices");
  auto d = actPhoneFilterSpec(*ui, devs);
  ids.clear();
  for (const auto& x : d.Dims) ids.push_back(x.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"_view", "via", "route"}));
  // 3 devices in all: 2 online and 1 offline.
  EXPECT_EQ(Dim(d, "_view")->Opts[0].Count, 3);
  EXPECT_EQ(Dim(d, "_view")->Opts[1].Count, 2);
  EXPECT_EQ(Dim(d, "_view")->Opts[2].Count, 1);
  EXPECT_EQ(d.Count({{"_view", {{"2"}, false}}}), 1);
  d.Apply({{"_view", {{"1"}, false}}, {"via", {{"auto"}, false}}});
  EXPECT_EQ(st.devSt.Peek(), 1);
  EXPECT_EQ(st.devConds.Peek(), (Conds{Cond{"via", false, {"auto"}}}));
  // The unit is a counter word that depends on the source, so Chinese uses different ones for
  // devices and connections.
  i18n::Set("zh");
  EXPECT_EQ(actPhoneFilterSpec(*ui, devs).Unit, " 台");
  EXPECT_EQ(actPhoneFilterSpec(*ui, actPhoneSrc(*ui, Pal0(), "conns")).Unit, " 个");
  i18n::Set("en");
}

TEST(ActPhoneSheets, ShownItemsFollowThePolledListsNotTheFilter) {
  auto ui = MakeUI();
  ActivityState& st = Act(*ui);
  st.apply(Sample(), SampleLogs());
  st.open.Set("3");
  ASSERT_TRUE(actShownConn(*ui));
  st.q.Set("nothing matches this");  // the filter hides it; the sheet keeps it
  EXPECT_EQ(actShownConn(*ui)->c.ID, "3");
  ui->act.tab.Set("logs");
  EXPECT_FALSE(actShownConn(*ui));
  ui->act.tab.Set("weird");  // any other tab is the connections tab
  EXPECT_TRUE(actShownConn(*ui));
  // Index 2 holds connection 3. The signal carries a shared pointer to a const list, so a poll is
  // imitated by setting a whole new list, not by editing the old one.
  Conns fewer = Sample();
  fewer.erase(fewer.begin() + 2);
  st.conns.Set(std::make_shared<const Conns>(fewer));
  EXPECT_FALSE(actShownConn(*ui));  // gone from the poll

  // The tab is still "weird", which counts as connections, so the open log line is withheld until
  // the log tab is current.
  st.logOpen.Set(2);
  EXPECT_FALSE(actShownLog(*ui));
  ui->act.tab.Set("logs");
  ASSERT_TRUE(actShownLog(*ui));
  EXPECT_EQ(actShownLog(*ui)->Text, "[UDP] dns fallback slow");
}

TEST(ActPhoneWords, StatusWordLogColoursAndParts) {
  i18n::Set("en");
  // One instant is used for the start time and the call, so the age is exact: 185 s is 3 x 60 + 5,
  // "3m 05s". With UpRate at zero, 2048 bytes a second reads "2.00 KB/s".
  auto now = std::chrono::system_clock::now();
  Conn a = Make("1", "active", "curl", "h", 2048);
  a.c.UpRate = 0;
  a.c.Start = now - std::chrono::seconds(185);
  EXPECT_EQ(actPhoneStatusWord(now, a), "Active · 2.00 KB/s · 3m 05s");
  Conn c = Make("2", "closed", "curl", "h", 0);
  EXPECT_EQ(actPhoneStatusWord(now, c), "Closed · 5s");
  EXPECT_EQ(actPhoneStatusWord(now, Make("3", "failed", "", "", 0)), "Failed");
  // A connection with no status gives an empty text, with no stray separator.
  EXPECT_EQ(actPhoneStatusWord(now, Conn{}), "");
  theme::Pal p = Pal0();
  // An empty or unknown level falls back to the INFO tag and colours, so a new word from the core
  // still gets a readable row.
  struct L {
    std::string word;
    theme::Color tag, text;
    std::string t;
  } levels[] = {{"silent", p.faint, p.mute, "DBG"}, {"fatal", p.signal, p.signal, "ERR"},
                {"warning", p.warn, p.warn, "WARN"}, {"", p.mute, p.ink2, "INFO"}, {"chatty", p.mute, p.ink2, "INFO"}};
  for (const auto& l : levels) {
    auto [tag, text] = actLogColors(p, l.word);
    EXPECT_EQ(tag, l.tag) << l.word;
    EXPECT_EQ(text, l.text) << l.word;
    EXPECT_EQ(activity::logTag(l.word), l.t) << l.word;
  }
  // The bracketed prefix is put in capitals and the message trimmed. One letter is enough for a
  // prefix, eight are too many, and with empty brackets the whole line is kept as the message.
  EXPECT_EQ(actLogParts("[dns]  cache hit "), (std::pair<std::string, std::string>{"DNS", "cache hit"}));
  EXPECT_EQ(actLogParts("[TOOLONGK] x").first, "other");
  EXPECT_EQ(actLogParts("[] x"), (std::pair<std::string, std::string>{"other", "[] x"}));
  EXPECT_EQ(actLogParts("[A] x").first, "A");
}

}  // namespace
}  // namespace zorel::ui

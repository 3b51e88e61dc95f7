/*
 * Checks the functions that turn app state into the words, figures, bars and keys of the TV pages.
 * The tests build a snapshot, tick, provider or order list by hand, pass it to one or two of these
 * functions and compare the plain values that come back, so no page is drawn. Expected texts are
 * exact and depend on the process-wide language, which the tests that compare such texts set first
 * through a scoped guard. Times hang off one fixed moment, and the provider function takes the
 * current time as an argument, so ages do not depend on the real clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "base/time.h"
#include "i18n/i18n.h"
#include "ui/tv/pages/pages.h"

namespace zorel::ui {
namespace {

using namespace std::chrono_literals;

// Sets the global language for a scope. The destructor goes back to "en" rather than to the
// earlier language, so a nested guard always leaves English behind.
struct Lang {
  explicit Lang(const char* l) { i18n::Set(l); }
  ~Lang() { i18n::Set("en"); }
};

// Builds a snapshot in two halves: info lands in UpdateInfo and more in Update. With an empty
// status, more is dropped and Update keeps its default, which stands for no update in progress.
// The can and status arguments are written last, so they win over equal keys in the JSON.
app::Snapshot Updating(bool can, const std::string& status, Json more = Json::object(), Json info = Json::object()) {
  app::Snapshot s;
  s.Version = "1.4.0";
  s.UpdateInfo = info;
  s.UpdateInfo["can"] = can;
  if (!status.empty()) {
    s.Update = more;
    s.Update["status"] = status;
  }
  return s;
}

TEST(TvUpdateRow, StatesWordsAndWhatOkDoes) {
  Lang en("en");
  struct Case {
    const char* name;
    app::Snapshot s;
    TvUpdate want;
  };
  // Wanted values run shown, status, word, key. An empty word or key means OK has nothing to offer
  // or do, as while checking. The failed case has a two-line error to show that only its first
  // line reaches the row.
  const Case cases[] = {
      {"cannot update", Updating(false, ""), {false, "", "Check for updates", "update-check"}},
      {"idle", Updating(true, ""), {true, "", "Check for updates", "update-check"}},
      {"checking", Updating(true, "", {}, {{"checking", true}}), {true, "Checking…", "", ""}},
      {"latest",
       Updating(true, "", {}, {{"latest", true}}),
       {true, "1.4.0 is the latest version", "Check for updates", "update-check"}},
      {"available",
       Updating(true, "available", {{"version", "1.5.0"}}),
       {true, "Version 1.5.0", "Download", "update-start"}},
      {"downloading",
       Updating(true, "downloading", {{"version", "1.5.0"}, {"percent", 42}}),
       {true, "Downloading 42%", "Cancel", "update-cancel"}},
      {"failed",
       Updating(true, "failed", {{"error", "checksum mismatch\nat byte 12"}}),
       {true, "Update failed · checksum mismatch", "Retry", "update-start"}},
      // A status of its own (installed, waiting for a restart): the idle words, and OK does
      // nothing; a check running at the same time shows as checking.
      {"ready",
       Updating(true, "ready", {{"version", "1.5.0"}}, {{"latest", true}}),
       {true, "1.4.0 is the latest version", "Check for updates", ""}},
      {"ready while checking", Updating(true, "ready", {}, {{"checking", true}}), {true, "Checking…", "", ""}},
  };
  for (const auto& c : cases) {
    TvUpdate got = tvUpdateState(c.s);
    EXPECT_EQ(got.shown, c.want.shown) << c.name;
    // For a hidden row only the flag counts; its words and key are not compared.
    if (!c.want.shown) continue;
    EXPECT_EQ(got.status, c.want.status) << c.name;
    EXPECT_EQ(got.word, c.want.word) << c.name;
    EXPECT_EQ(got.key, c.want.key) << c.name;
  }
  // Both guards live to the end of the test and unwind in reverse, so the language ends as
  // English.
  Lang zh("zh");
  EXPECT_EQ(tvUpdateState(Updating(true, "downloading", {{"percent", 7}})).status, "下载 7%");
  EXPECT_EQ(tvUpdateState(Updating(true, "", {}, {{"latest", true}})).status, "已是最新版本 1.4.0");
  EXPECT_EQ(tvUpdateState(Updating(true, "available", {{"version", "2.0"}})).word, "去下载");
}

TEST(TvActivityFigures, RatesCountsAndTheFailedAlarm) {
  Lang en("en");
  app::Tick t;
  // Rates step by 1024: 1536 / 1024 gives "1.50 KB/s", while 12 stays in whole bytes.
  t.Down = 1536;
  t.Up = 12;
  t.Active = 31;
  auto f = tvActFigures(t);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].label, "Down");
  EXPECT_EQ(f[0].value, "1.50 KB/s");
  EXPECT_EQ(f[1].value, "12 B/s");
  EXPECT_EQ(f[2].value, "31");
  EXPECT_EQ(f[3].value, "0");
  EXPECT_FALSE(f[3].alarm);
  // One failure is enough to raise the alarm, and the count shows it too.
  t.Failed = 1;
  EXPECT_TRUE(tvActFigures(t)[3].alarm);
  EXPECT_EQ(tvActFigures(t)[3].value, "1");
}

TEST(TvActivityApps, FirstEightWithBarsAgainstTheBusiest) {
  Lang en("en");
  app::Tick t;
  EXPECT_TRUE(tvAppBars(t).empty());
  // All idle: the peak is 1 and every bar is 2 % wide.
  t.Apps = {{"curl", "", "g1", 0, 0, 1}, {"", "", "g2", 0, 0, 1}};
  auto idle = tvAppBars(t);
  ASSERT_EQ(idle.size(), 2u);
  EXPECT_EQ(idle[0].pct, 2);
  EXPECT_EQ(idle[1].pct, 2);
  EXPECT_EQ(idle[1].name, "Unknown app");
  t.Apps.clear();
  // Rates fall from 1000 to 100 in steps of 100, so app8 and app9 are the two left out. The last
  // bar kept is app7 with 300 of 2000, or 15 %.
  for (int i = 0; i < 10; i++) t.Apps.push_back({"app" + std::to_string(i), "", "g1", 1000 - i * 100, 0, 1});
  t.Apps[0].Up = 1000;  // the peak: 2000
  auto bars = tvAppBars(t);
  ASSERT_EQ(bars.size(), 8u);
  EXPECT_EQ(bars[0].key, "app0");
  EXPECT_EQ(bars[0].pct, 100);
  EXPECT_EQ(bars[1].pct, 45);  // 900 of 2000
  EXPECT_EQ(bars[7].pct, 15);
  EXPECT_EQ(bars[1].rate, "900 B/s");
  // 299 of 10000 is 2.99 %, which must come out as 2; rounding to nearest would give 3.
  t.Apps = {{"big", "", "g1", 10000, 0, 1}, {"tiny", "", "g1", 299, 0, 1}};
  EXPECT_EQ(tvAppBars(t)[1].pct, 2);  // under 3 % of the peak
}

TEST(TvActivityEvents, NewestEightKeyedByTimeAndText) {
  app::Tick t;
  // The odd nanoseconds prove that the key keeps the full fraction of a second.
  SysTime base = std::chrono::system_clock::from_time_t(1766131200) + 123456789ns;  // a fixed moment
  // Events go in newest first, one minute apart, and only the second is marked failed.
  for (int i = 0; i < 12; i++)
    t.Events.push_back({base - std::chrono::minutes(i), "app → host" + std::to_string(i), "g1", "n", i == 1});
  auto lines = tvEventLines(t);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].text, "app → host0");
  EXPECT_EQ(lines[7].text, "app → host7");
  EXPECT_EQ(lines[0].key, FormatRFC3339Nano(base) + "app → host0");
  EXPECT_NE(lines[0].key.find(".123456789"), std::string::npos) << lines[0].key;
  EXPECT_TRUE(lines[1].failed);
  EXPECT_FALSE(lines[0].failed);
  // Only the shape is checked, five characters with a colon in the middle, not the hour itself.
  ASSERT_EQ(lines[0].time.size(), 5u);
  EXPECT_EQ(lines[0].time[2], ':');
  // Events that share their time and text are still one line each, with keys of their own.
  t.Events = {{base, "app → host", "g1", "n", false}, {base, "app → host", "g1", "n", true},
              {base, "app → other", "g1", "n", false}, {base, "app → host", "g1", "n", false}};
  lines = tvEventLines(t);
  ASSERT_EQ(lines.size(), 4u);
  // The set would merge equal keys, so four entries prove them distinct. The first of the three
  // alike keeps the plain time-and-text key; how the later ones differ is left open.
  std::set<std::string> keys;
  for (const auto& l : lines) keys.insert(l.key);
  EXPECT_EQ(keys.size(), 4u);
  EXPECT_EQ(lines[0].key, FormatRFC3339Nano(base) + "app → host");
  EXPECT_EQ(lines[2].key, FormatRFC3339Nano(base) + "app → other");
  EXPECT_TRUE(lines[1].failed);
}

TEST(TvProviderRow, SubLineOkAndLabel) {
  Lang en("en");
  auto now = std::chrono::system_clock::from_time_t(1766131200);
  app::ProviderView p;
  p.Name = "Home";
  p.Nodes = 12;
  // With no update time the line is just the node count.
  EXPECT_EQ(tvProvSub(p, now), (TvProvSub{"12 nodes", false}));
  p.UpdatedAt = FormatRFC3339(now - 30s);
  EXPECT_EQ(tvProvSub(p, now).text, "12 nodes · updated just now");
  // The update was 30 s before now, so 90 s later its age is 120 s, or 2 min.
  EXPECT_EQ(tvProvSub(p, now + 90s).text, "12 nodes · updated 2 min ago");
  // A time that cannot be parsed is left out, as if none were set.
  p.UpdatedAt = "not a time";
  EXPECT_EQ(tvProvSub(p, now).text, "12 nodes");
  // An error replaces the whole line, count included, and sets the flag; the label stays as it is.
  p.Error = "HTTP 403";
  EXPECT_EQ(tvProvSub(p, now), (TvProvSub{"HTTP 403", true}));
  EXPECT_EQ(tvProvLabel(p), "Home · Update");
  p.Kind = "subscription";
  EXPECT_TRUE(tvProvUpdates(p, false));
  EXPECT_FALSE(tvProvUpdates(p, true));
  p.Kind = "file";
  EXPECT_FALSE(tvProvUpdates(p, false));
  EXPECT_EQ(tvProvLabel(p), "Home · Update");
  Lang zh("zh");
  // The error has to go first, or it would still hide the count and age.
  p.Error.clear();
  p.UpdatedAt = FormatRFC3339(now - 3h);
  EXPECT_EQ(tvProvSub(p, now).text, "12 个节点 · 3 小时前更新");
}

TEST(TvSwitches, TunNeedsTakeoverAndTheEntry) {
  app::Snapshot s;
  // Neither flag is enough alone: each is tried without the other, and only both together give
  // true.
  s.Takeover.Tun.Wanted = true;
  EXPECT_FALSE(tvTunOn(s));
  s.Takeover.On = true;
  EXPECT_TRUE(tvTunOn(s));
  s.Takeover.Tun.Wanted = false;
  EXPECT_FALSE(tvTunOn(s));
}

TEST(TvMoves, Neighbours) {
  std::vector<std::string> order{"a", "b", "c"};
  // The pair is the entry before and the entry after. An empty string marks a missing side, and a
  // name not in the list gets two.
  EXPECT_EQ(tvNeighbours(order, "a"), std::make_pair(std::string(), std::string("b")));
  EXPECT_EQ(tvNeighbours(order, "b"), std::make_pair(std::string("a"), std::string("c")));
  EXPECT_EQ(tvNeighbours(order, "c"), std::make_pair(std::string("b"), std::string()));
  EXPECT_EQ(tvNeighbours(order, "x"), std::make_pair(std::string(), std::string()));
}

}  // namespace
}  // namespace zorel::ui

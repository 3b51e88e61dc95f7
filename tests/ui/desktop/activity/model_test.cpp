/*
 * Checks the activity page's data model: merging fetched log lines, matching and sorting
 * connections, keeping rows in place while held, tracing a connection to its rule, exporting logs,
 * and the background polling loop. Builders make rows and lines with fixed times, and many tests
 * then compare just the IDs in order. Filtering exists in two forms, one copying rows and one
 * returning positions, and a test holds both to the same result. The polling tests run pollWith on
 * a second thread against FakeLoop, whose post blocks until the test thread runs the function or
 * ends the loop.
 */
#include "ui/desktop/activity/model.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "i18n/i18n.h"
#include "routes/route.h"
#include "routes/services.h"

namespace zorel::ui::activity {
namespace {

using namespace std::chrono_literals;

// The base is 18250 days after the epoch, so even At(0) differs from SysTime{}, which stands for
// "no time" in the duration and close tests.
SysTime At(int s) { return SysTime{} + std::chrono::hours(24 * 365 * 50) + std::chrono::seconds(s); }

// The rate goes into DownRate alone, and rows made without a start share At(0). Tests about order
// pass distinct starts, since the start breaks ties.
Conn C(std::string id, std::string status = "active", int rate = 0, int start = 0) {
  Conn c;
  c.c.ID = std::move(id);
  c.c.Status = std::move(status);
  c.c.DownRate = rate;
  c.c.Start = At(start);
  c.c.Network = "tcp";
  return c;
}

std::vector<std::string> Ids(const Conns& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.c.ID);
  return out;
}

// Gives the sequence numbers from to from + n - 1, with each text repeating its number, so a
// misplaced or damaged line shows up in the text as well.
Logs Lines(uint64_t from, uint64_t n, const std::string& level = "info") {
  Logs out;
  for (uint64_t i = 0; i < n; ++i) out.push_back(LogLine{from + i, {}, level, "line " + std::to_string(from + i)});
  return out;
}

// Sets English once, before the first test runs. A test that switches the language has to switch
// it back, because nothing resets it between tests.
class ActivityEnv : public ::testing::Environment {
  void SetUp() override { i18n::Set("en"); }
};
// Registering in a static initializer gets it done before the tests start. GoogleTest takes
// ownership of the environment and deletes it, so it must not be deleted here.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ActivityEnv);

TEST(ActivityLogs, MergeKeepsTheNewestTwoThousand) {
  struct Case {
    const char* name;
    // Counts of lines: the held ones are numbered from 1 and the fresh ones follow directly. For
    // 1990 + 20 there are 2010 lines, ten over the limit, so the first one kept is 11; for 100 +
    // 2500 the last 2000 start at 601.
    uint64_t held, fresh;
    size_t size;
    uint64_t first, last;
  } cases[] = {
      {"room for all", 10, 5, 15, 1, 15},
      {"oldest held lines go", 1990, 20, 2000, 11, 2010},
      {"only the last new lines stay", 100, 2500, 2000, 601, 2600},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Logs held = Lines(1, k.held);
    uint64_t last = k.held;
    // last is both input and output: lines numbered up to it are skipped, and it moves on to the
    // newest line taken.
    auto out = mergeLogs(held, Lines(k.held + 1, k.fresh), last);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), k.size);
    EXPECT_EQ(out->front().Seq, k.first);
    EXPECT_EQ(out->back().Seq, k.last);
    EXPECT_EQ(last, k.last);
  }
  // Lines already held are not taken again, and nothing new sets nothing.
  uint64_t last = 10;
  // The fetched lines are 5 to 10, none newer than 10, so the result is empty and last stays put.
  EXPECT_FALSE(mergeLogs(Lines(1, 10), Lines(5, 6), last));
  EXPECT_EQ(last, 10u);
  auto part = mergeLogs(Lines(1, 10), Lines(9, 4), last);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->size(), 12u);
  EXPECT_EQ(last, 12u);
  // The lines taken keep their own texts, in order, whether the fetched list is handed over or
  // only lent.
  Logs lent = Lines(9, 4);
  uint64_t last2 = 10;
  auto copied = mergeLogs(Lines(1, 10), lent, last2);
  ASSERT_TRUE(copied);
  for (const Logs* got : {&*part, &*copied})
    for (size_t i = 0; i < got->size(); ++i) EXPECT_EQ((*got)[i].Text, "line " + std::to_string(i + 1));
  EXPECT_EQ(lent.size(), 4u) << "a lent list is left as it was";
}

TEST(ActivityLogs, LevelsFoldAndErrorsCountOnlyUnseen) {
  // Words are matched without regard to case. Fatal counts as error and silent as debug, while an
  // unknown or empty word falls back to info.
  struct Case {
    const char* word;
    const char* level;
    const char* tag;
  } cases[] = {{"FATAL", "error", "ERR"}, {"Err", "error", "ERR"},   {"error", "error", "ERR"},
               {"silent", "debug", "DBG"}, {"dbg", "debug", "DBG"},  {"warn", "warning", "WARN"},
               {"Warning", "warning", "WARN"}, {"trace", "info", "INFO"}, {"notice", "info", "INFO"},
               {"", "info", "INFO"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.word);
    EXPECT_EQ(level(k.word), k.level);
    EXPECT_EQ(logTag(k.word), k.tag);
  }
  Logs l = {{1, {}, "ERR", ""}, {2, {}, "warning", ""}, {3, {}, "Error", ""}, {4, {}, "info", ""}, {5, {}, "FATAL", ""}};
  // Counts error lines numbered above the last one seen. Errors are at 1, 3 and 5, so having seen
  // 3 leaves one, and a seen number past the end leaves none.
  EXPECT_EQ(newErrors(l, 0), 3);
  EXPECT_EQ(newErrors(l, 3), 1);
  EXPECT_EQ(newErrors(l, 5), 0);
  EXPECT_EQ(newErrors(l, 9), 0);
  // The first argument is a position in the level choices: 0 lets everything through and 4 is for
  // errors, which "fatal" reaches through folding.
  EXPECT_TRUE(levelPasses(0, "debug"));
  EXPECT_TRUE(levelPasses(4, "fatal"));
  EXPECT_FALSE(levelPasses(4, "warning"));
  EXPECT_TRUE(levelPasses(3, "WARN"));
}

TEST(ActivityFormat, ShortTexts) {
  // Part seconds are cut off and not rounded, so 59.9 s stays below a minute. Longer times keep
  // two units: 90000 s is 25 hours, shown as "1d 1h". A negative time shows as zero.
  EXPECT_EQ(fmtDur(59900ms), "59s");
  EXPECT_EQ(fmtDur(61s), "1m 01s");
  EXPECT_EQ(fmtDur(3600s), "1h 00m");
  EXPECT_EQ(fmtDur(90000s), "1d 1h");
  EXPECT_EQ(fmtDur(-5s), "0s");
  // Keeps the part after the last ": ". If nothing follows it, as in "broken: ", the whole text
  // stays, and an empty error gets a general message.
  EXPECT_EQ(shortErr("dial tcp 1.2.3.4:443: i/o timeout"), "i/o timeout");
  EXPECT_EQ(shortErr("broken: "), "broken: ");
  EXPECT_EQ(shortErr(""), "Connection failed");
  Conn c = C("a");
  c.c.IP = "10.0.0.2";
  c.c.Port = 443;
  // No host is set, so the IP stands in for it.
  EXPECT_EQ(target(c), "10.0.0.2:443");
  c.c.IP = "fd00::1";
  EXPECT_EQ(target(c), "fd00::1:443");
  EXPECT_EQ(node(c), "Direct");
  c.c.Rule = "DOMAIN";
  EXPECT_EQ(ruleText(c), "DOMAIN");
  c.c.Payload = "x.com";
  EXPECT_EQ(ruleText(c), "DOMAIN(x.com)");
  // g2 is listed with an empty name and g9 isn't listed; both fall back to the route ID. Just an
  // empty route ID reads as unknown.
  RouteNames routes{{"g1", "Streaming"}, {"g2", ""}};
  c.Route = "g1";
  EXPECT_EQ(routeName(routes, c), "Streaming");
  c.Route = "g9";
  EXPECT_EQ(routeName(routes, c), "g9");
  c.Route = "g2";
  EXPECT_EQ(routeName(routes, c), "g2");
  c.Route = "";
  EXPECT_EQ(routeName(routes, c), "Unknown route");
  // An unfinished connection lasts until now; one without a start has no duration.
  Conn d = C("d", "active", 0, 10);
  // Start is 10 and now is 70, giving 60 s. Once End is set to 20, now no longer matters and the
  // result is 10 s.
  EXPECT_EQ(duration(At(70), d), 60s);
  d.c.End = At(20);
  EXPECT_EQ(duration(At(70), d), 10s);
  d.c.Start = {};
  EXPECT_EQ(duration(At(70), d), Duration::zero());
}

TEST(ActivityFormat, RuleSetsReadByTheirServiceName) {
  routes::Route r;
  routes::Service fromList;
  fromList.ID = "ads";
  fromList.Name = "Ad blocking";
  // The source decides whether the name is used. The payload is "rs-" plus the service ID, so
  // "rs-ads" finds this service and shows its name, while the one below has no source and keeps
  // "rs-cn".
  fromList.Source = "https://lists.example/ads.txt";
  routes::Service builtin;
  builtin.ID = "cn";
  builtin.Name = "China sites";
  r.Services = {fromList, builtin};
  std::vector<routes::Route> list = {r};
  struct Case {
    const char* rule;
    const char* payload;
    const char* want;
  } cases[] = {
      {"RuleSet", "rs-ads", "RuleSet(Ad blocking)"},
      {"RuleSet", "rs-cn", "RuleSet(rs-cn)"},  // no source: the payload stays
      {"RuleSet", "rs-none", "RuleSet(rs-none)"},
      {"MATCH", "", "MATCH"},
  };
  for (const auto& k : cases) {
    monitor::Conn c;
    c.Rule = k.rule;
    c.Payload = k.payload;
    EXPECT_EQ(app::RuleName(list, c), k.want) << k.payload;
  }
}

TEST(ActivityConds, MatchSignAndEdit) {
  DevNames dev{{"192.168.1.7", "Phone"}};
  Conn local = C("l");
  local.c.App = "curl";
  local.c.Source = "127.0.0.1";
  local.c.Network = "TCP";
  Conn phone = C("p");
  // An empty app shows how negation treats a missing value: "is not nope" passes, because the
  // value isn't in the list.
  phone.c.App = "";
  phone.c.Source = "192.168.1.7";
  struct Case {
    const char* name;
    Conds conds;
    const DevNames* dev;
    bool local, phone;
  } cases[] = {
      {"empty passes", {}, &dev, true, true},
      {"is", {{"app", false, {"curl", "wget"}}}, &dev, true, false},
      {"is not", {{"app", false, {"nope"}}}, &dev, false, false},
      {"is not absent", {{"app", true, {"nope"}}}, &dev, true, true},
      {"src local with a device", {{"src", false, {"local"}}}, &dev, true, false},
      {"src device", {{"src", false, {"192.168.1.7"}}}, &dev, false, true},
      {"src local without devices", {{"src", false, {"local"}}}, nullptr, true, true},
      {"net ignores case", {{"net", false, {"tcp"}}}, &dev, true, true},
      {"unknown field", {{"zzz", false, {"x"}}}, &dev, false, false},
  };
  DevNames none;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const DevNames& d = k.dev ? *k.dev : none;
    EXPECT_EQ(condsMatch(k.conds, d, local), k.local);
    EXPECT_EQ(condsMatch(k.conds, d, phone), k.phone);
  }
  Conds ab = {{"app", false, {"a"}}, {"host", true, {"h"}}};
  Conds ba = {{"host", true, {"h"}}, {"app", false, {"a"}}};
  // Order counts for equality and for the signature alike, so the same conditions in another order
  // are a different filter.
  EXPECT_FALSE(condsEqual(ab, ba));
  EXPECT_NE(condsSig(ab), condsSig(ba));
  // \x02 separates values and \x01 ends a condition. The literal is split because in "\x02b" the b
  // would be read as another hex digit of the escape.
  EXPECT_EQ(condsSig({{"app", true, {"a", "b"}}}), std::string("app|true|a\x02" "b\x01"));
  // Toggling adds and removes values; switching to "is not" starts afresh; an emptied
  // condition goes; the place in the list stays.
  Conds c = toggle({}, "app", "a", false);
  c = toggle(c, "host", "h", false);
  c = toggle(c, "app", "b", false);
  EXPECT_EQ(c, (Conds{{"app", false, {"a", "b"}}, {"host", false, {"h"}}}));
  // The sign differs from the stored one, so the old values a and b are dropped and x stands
  // alone; the condition keeps its first place. Repeating the same call then removes x, and the
  // emptied condition with it.
  c = toggle(c, "app", "x", true);
  EXPECT_EQ(c, (Conds{{"app", true, {"x"}}, {"host", false, {"h"}}}));
  c = toggle(c, "app", "x", true);
  EXPECT_EQ(c, (Conds{{"host", false, {"h"}}}));
  EXPECT_TRUE(wordsMatch("github.com curl", "  "));
  // Each word must occur somewhere in the text, in any order and letter case; one missing word
  // fails the whole query, and a blank query passes.
  EXPECT_TRUE(wordsMatch("github.com curl", "GIT Curl"));
  EXPECT_FALSE(wordsMatch("github.com curl", "git wget"));
}

TEST(ActivityConds, DirectNodeFollowsTheLanguage) {
  // The row has no node, so it matches by the translated label for a direct connection. A
  // condition stored as "Direct" therefore stops matching once the language changes.
  Conn c = C("n");
  Conds direct = {{"node", false, {"Direct"}}};
  EXPECT_TRUE(condsMatch(direct, {}, c));
  i18n::Set("zh");
  EXPECT_FALSE(condsMatch(direct, {}, c));
  Ctx x;
  EXPECT_TRUE(match("node:直", x, c));
  EXPECT_FALSE(match("node:dir", x, c));
  // Later tests expect English, so the language must be put back here.
  i18n::Set("en");
  EXPECT_TRUE(match("node:dir", x, c));
}

TEST(ActivityRows, SearchWords) {
  Ctx x;
  x.dev = {{"192.168.1.7", "Kitchen Phone"}};
  x.routes = {{"g1", "Streaming"}};
  Conn a = C("a");
  a.c.App = "curl";
  a.c.Host = "api.Example.com";
  a.c.Source = "127.0.0.1";
  a.Node = "HK 01";
  a.Route = "g1";
  Conn b = C("b");
  // "tcp6" shows that net compares the whole value: "net:tcp" misses this row and "net:tc" misses
  // both, while the other fields accept a part of the text.
  b.c.Network = "tcp6";
  b.c.Host = "github.com";
  b.c.Source = "192.168.1.7";
  b.Route = "g2";
  struct Case {
    // Words with a known key search that field alone, and an empty value as in "host:" passes.
    // dev: works like src:, finding a device by name or address, and route: finds a name or, for
    // the unnamed g2, the ID.
    const char* q;
    bool a, b;
  } cases[] = {
      {"   ", true, true},
      {"HOST:Example.COM", true, false},
      {"net:tcp", true, false},
      {"net:tc", false, false},
      {"host:", true, true},
      {"github node:dir", false, true},
      {"node:hk", true, false},
      {"src:local", true, false},
      {"src:kitchen", false, true},
      {"dev:192.168.1", false, true},
      {"route:stream", true, false},
      {"route:g2", false, true},
      {"foo:bar", false, false},
      {"curl example", true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.q);
    EXPECT_EQ(match(k.q, x, a), k.a);
    EXPECT_EQ(match(k.q, x, b), k.b);
  }
  // "foo" is no field, so the whole of "foo:bar" is searched as plain text. It missed the two rows
  // above but is found in this app name.
  Conn f = C("f");
  f.c.App = "foo:bar-app";
  EXPECT_TRUE(match("foo:bar", x, f));
}

// Letter case is Unicode's, not ASCII's alone: the search finds "É" with "é" and Cyrillic in
// either case, words part at any white space, and text sorts put a word's cases together.
TEST(ActivityRows, CaseBeyondAscii) {
  Ctx x;
  x.now = At(1000);
  x.routes = {{"g1", "Ünterwegs"}};
  Conn a = C("a", "active", 0, 1);
  a.c.App = "Éditeur";
  a.c.Host = "ПРИМЕР.РФ";
  a.Node = "Hà Nội 02";
  a.Route = "g1";
  struct Case {
    const char* q;
    bool hit;
  } cases[] = {
      {"éditeur", true},
      {"app:ÉDIT", true},
      {"host:пример", true},
      {"пример.рф", true},
      {"node:nội", true},
      {"NODE:NỘI", true},
      {"route:ünter", true},
      {"éditeur\u3000пример", true},   // an ideographic space parts two words
      {"éditeur\u00A0zzz", false},     // and a no-break space: the second word fails
      {"editeur", false},               // accents still count
  };
  for (const auto& k : cases) EXPECT_EQ(match(k.q, x, a), k.hit) << k.q;
  // The em space and the ordinary blanks both part words, and the result is in lower case, umlauts
  // included.
  EXPECT_EQ(queryWords("  Ärger\u2003ÖL "), (std::vector<std::string>{"ärger", "öl"}));

  // Sorted by app, "élan" and "Élan" are one word (the later start first), before "Ölkanne".
  Conn e1 = C("e1", "active", 0, 1), e2 = C("e2", "active", 0, 2), o = C("o", "active", 0, 3);
  // The two spellings differ just in case, so they tie as app names and the start time decides: e2
  // started later and comes first.
  e1.c.App = "élan";
  e2.c.App = "Élan";
  o.c.App = "Ölkanne";
  EXPECT_EQ(Ids(filterBy({o, e1, e2}, "", {}, "all", true, "app", x)), (std::vector<std::string>{"e2", "e1", "o"}));
}

TEST(ActivityRows, OrderKeepsEmptyLastAndLaterFirst) {
  Ctx x;
  x.now = At(1000);
  // Starts run from 1 to 4, so r4 comes before r3 when their rules are equal.
  Conn r1 = C("r1", "active", 0, 1), r2 = C("r2", "active", 0, 2), r3 = C("r3", "active", 0, 3), r4 = C("r4", "active", 0, 4);
  r1.c.Rule = "MATCH";
  r2.c.Rule = "";
  r3.c.Rule = "DOMAIN";
  r4.c.Rule = "DOMAIN";
  Conns all = {r1, r2, r3, r4};
  EXPECT_EQ(Ids(filterBy(all, "", {}, "all", true, "rule", x)), (std::vector<std::string>{"r4", "r3", "r1", "r2"}));
  // Reversing the sort swaps MATCH and DOMAIN but leaves two things alone: the row without a rule
  // stays last, and r4 stays ahead of r3. Negating the whole comparison would break both.
  EXPECT_EQ(Ids(filterBy(all, "", {}, "all", false, "rule", x)), (std::vector<std::string>{"r1", "r4", "r3", "r2"}));
  // Equal rates: the later start first in both directions; rate order is the default.
  Conns rates = {C("s1", "active", 5, 1), C("s2", "active", 5, 2), C("s3", "active", 9, 0)};
  // An empty key sorts by rate. In descending order 9 leads, and the two rows at 5 follow with the
  // later start first.
  EXPECT_EQ(Ids(filterBy(rates, "", {}, "all", false, "", x)), (std::vector<std::string>{"s3", "s2", "s1"}));
  EXPECT_EQ(Ids(filterBy(rates, "", {}, "all", true, "rate", x)), (std::vector<std::string>{"s2", "s1", "s3"}));
  // Status words filter; "all" lets everything through.
  Conns mixed = {C("a"), C("c", "closed"), C("f", "failed"), C("b", "blocked"), C("a2")};
  EXPECT_EQ(Ids(filterBy(mixed, "", {}, "failed", false, "", x)), (std::vector<std::string>{"f"}));
  EXPECT_EQ(filterBy(mixed, "", {}, "all", false, "", x).size(), 5u);
  // The same query and conditions apply to each status, and the total is kept under "all".
  auto n = counts(mixed, "", {}, x);
  EXPECT_EQ(n["active"], 2);
  EXPECT_EQ(n["closed"], 1);
  EXPECT_EQ(n["failed"], 1);
  EXPECT_EQ(n["blocked"], 1);
  EXPECT_EQ(n["all"], 5);
  // Positions out of range are clamped to the nearest end of the status list.
  EXPECT_EQ(statusWord(-3), "active");
  EXPECT_EQ(statusWord(9), "all");
  EXPECT_EQ(liveIDs(mixed), (std::vector<std::string>{"a", "a2"}));
}

TEST(ActivityRows, HoldKeepsPlacesAndAppendsNew) {
  // b is missing from the fresh rows and disappears; a and c keep their held order although the
  // fresh list reverses them, and n goes to the end despite having the highest rate.
  Conns held = {C("a", "active", 1), C("b", "active", 2), C("c", "active", 3)};
  Conns fresh = {C("n", "active", 99), C("c", "active", 30), C("a", "active", 10)};
  auto out = holdOrder(held, fresh);
  EXPECT_EQ(Ids(out), (std::vector<std::string>{"a", "c", "n"}));
  EXPECT_EQ(out[0].c.DownRate, 10);  // fresh data in the held place
  EXPECT_TRUE(holdOrder({}, fresh).size() == 3);
  // Two fresh rows with one id: the later one takes the held place, the earlier one follows as new,
  // in both the copying and the positional forms.
  Conns twice = {C("a", "active", 1), C("b", "active", 2), C("a", "active", 3)};
  auto rates = [](const Conns& cs) {
    std::vector<int64_t> r;
    for (const auto& c : cs) r.push_back(c.c.DownRate);
    return r;
  };
  // For the held order a, b, the later fresh a (rate 3) fills the first place, b (2) the second,
  // and the earlier a (1) is appended.
  EXPECT_EQ(rates(holdOrder({C("a"), C("b")}, twice)), (std::vector<int64_t>{3, 2, 1}));
  std::vector<std::string_view> heldAB = {"a", "b"};
  Conns viaPos;
  // The last argument lists positions in twice, in fresh order, and the result is again positions
  // and not rows.
  for (uint32_t i : holdOrderIdx(heldAB, twice, Idx{0, 1, 2})) viaPos.push_back(twice[i]);
  EXPECT_EQ(rates(viaPos), (std::vector<int64_t>{3, 2, 1}));
  // The sort signature leaves out the sort; the query, status and conditions change it.
  EXPECT_NE(sig("a", "active", {}), sig("b", "active", {}));
  EXPECT_NE(sig("a", "active", {}), sig("a", "all", {}));
  EXPECT_NE(sig("a", "active", {}), sig("a", "active", {{"app", false, {"x"}}}));
}

// The table orders positions in the polled list; they must give exactly the rows the copying
// pipeline gives, for every sort and when rows are held.
TEST(ActivityRows, PositionsGiveTheSameRowsAsCopies) {
  Ctx x;
  x.now = At(1000);
  Conns all;
  const char* hosts[] = {"b.com", "", "A.com", "c.org", "a.com"};
  // The formulas are chosen to collide: each rate occurs twice, hosts repeat, some are empty and
  // two differ just in case, and rows 3 and 7 are closed. The starts are all different, so ties
  // still have one right order.
  for (int i = 0; i < 10; ++i) {
    Conn c = C("k" + std::to_string(i), i % 4 == 3 ? "closed" : "active", (i * 7) % 5, i);
    c.c.Host = hosts[i % 5];
    c.c.App = i % 2 ? "curl" : "";
    c.c.Up = (i * 13) % 6;
    all.push_back(c);
  }
  // Eight keys, two directions and two statuses give 32 combinations. No row has a rule, so that
  // key tests an order settled by ties alone.
  for (const char* key : {"", "rate", "host", "app", "up", "dur", "rule", "exit"})
    for (bool asc : {false, true})
      for (const char* status : {"active", "all"}) {
        auto idx = filterIdx(all, "", {}, status, asc, key, x);
        Conns viaIdx;
        for (uint32_t i : idx) viaIdx.push_back(all[i]);
        EXPECT_EQ(Ids(viaIdx), Ids(filterBy(all, "", {}, status, asc, key, x))) << key << " " << asc << " " << status;
      }
  // The odd rows have the app "curl" and the even ones none, so the search and the negated
  // condition each pick five of ten.
  EXPECT_EQ(filterIdx(all, "curl", {}, "all", false, "", x).size(), 5u);
  EXPECT_EQ(filterIdx(all, "", {{"app", true, {"curl"}}}, "all", false, "", x).size(), 5u);
  // Held: the held ids keep their places, new ones follow in fresh order, gone ones drop.
  Idx fresh = filterIdx(all, "", {}, "all", false, "", x);
  std::vector<std::string> heldIds = {"k3", "gone", "k0"};
  // These views point into heldIds, which must outlive them and stay unchanged while they are in
  // use.
  std::vector<std::string_view> held(heldIds.begin(), heldIds.end());
  Idx kept = holdOrderIdx(held, all, fresh);
  Conns viaIdx, fr;
  for (uint32_t i : kept) viaIdx.push_back(all[i]);
  for (uint32_t i : fresh) fr.push_back(all[i]);
  EXPECT_EQ(Ids(viaIdx), Ids(holdOrderIDs(heldIds, fr)));
  EXPECT_EQ(Ids(viaIdx).front(), "k3");
  // "gone" has no row and is dropped, while the eight rows that weren't held are appended, so the
  // size is again ten.
  EXPECT_EQ(kept.size(), all.size());
}

TEST(ActivityDetail, RuleHomeAndChainLine) {
  i18n::Set("en");
  struct ChainCase {
    const char* name;
    std::vector<std::string> chain;
    std::string node, group;
    // The leading element is left out when it equals the group and something follows it. An empty
    // chain falls back to the node, and without a node to "Direct".
    std::vector<std::string> want;
  } chains[] = {
      {"direct, no chain", {}, "", "Direct group", {"Direct"}},
      {"node alone", {}, "HK 1", "Proxy", {"HK 1"}},
      {"the group first is left out", {"Proxy", "Auto HK", "HK 1"}, "HK 1", "Proxy", {"Auto HK", "HK 1"}},
      {"a lone element equal to the group stays", {"Proxy"}, "", "Proxy", {"Proxy"}},
      {"another first element stays", {"Other", "HK 1"}, "HK 1", "Proxy", {"Other", "HK 1"}},
  };
  for (const auto& k : chains) {
    Conn c = C("x");
    c.Chain = k.chain;
    c.Node = k.node;
    EXPECT_EQ(chainTail(c, k.group), k.want) << k.name;
  }

  routes::Route g;
  g.ID = "stream";
  routes::Service svc;
  svc.ID = "netflix";
  // A service with a source is found through its rule set: the connection reports "rs-" plus the
  // ID. The work services below hold their rules directly and are found by comparing type and
  // value.
  svc.Source = "https://example.com/netflix.list";
  g.Services.push_back(svc);
  routes::Route d;
  d.ID = "work";
  routes::Service own;
  own.ID = "work-sites";
  own.Rules.push_back(routes::ruleOf("DOMAIN-SUFFIX,corp.example"));
  d.Services.push_back(own);
  routes::Service paused;
  paused.ID = "paused";
  // Switched off but still searched, since a connection may carry a rule from such a service.
  paused.Off = true;
  paused.Rules.push_back(routes::ruleOf("DOMAIN,off.example"));
  d.Services.push_back(paused);
  // Each service is told which route it belongs to. This has to come before built is filled,
  // because built holds copies and later changes to g or d wouldn't reach them.
  for (auto* r : {&g, &d})
    for (auto& sv : r->Services) sv.Group = r->ID;
  std::vector<routes::Route> built = {g, d};
  routes::UserRule mine;
  mine.Kind = "suffix";
  mine.Value = "corp.example";
  mine.Route = "work";
  struct RuleCase {
    const char* name;
    std::string rule, payload;
    bool imported;
    // In the expected values the first flag is set for the rule the user also wrote by hand, then
    // come the route ID and the service ID, and the last flag says a home was found. A default
    // RuleAt means none was.
    RuleAt want;
  } rules[] = {
      {"a rule set of a service", "RuleSet", "rs-netflix", false, {false, "stream", "netflix", true}},
      {"the user's own rule in its group", "DOMAIN-SUFFIX", "corp.example", false, {true, "work", "work-sites", true}},
      {"a rule nobody holds", "MATCH", "", false, {}},
      {"an unknown rule set", "RuleSet", "rs-other", false, {}},
      {"imported: nothing", "DOMAIN-SUFFIX", "corp.example", true, {}},
      {"the rule set's type in any case", "ruleset", "rs-netflix", false, {false, "stream", "netflix", true}},
      {"a switched-off service still holds its rule", "DOMAIN", "off.example", false, {false, "work", "paused", true}},
  };
  for (const auto& k : rules) {
    Conn c = C("x");
    c.c.Rule = k.rule;
    c.c.Payload = k.payload;
    EXPECT_EQ(ruleAt(c, {mine}, built, k.imported), k.want) << k.name;
  }
}

TEST(ActivityClose, OptimisticCloseTouchesOnlyActiveRows) {
  Conns cs = {C("a", "active", 50), C("f", "failed", 0), C("o", "active", 7)};
  cs[0].c.UpRate = 3;
  // f is asked for but has already failed, so its status and empty end time must survive. o is
  // active but not asked for, so it keeps its rate.
  auto out = closeLocal(cs, {"a", "f"}, At(99));
  EXPECT_EQ(out[0].c.Status, "closed");
  EXPECT_EQ(out[0].c.End, At(99));
  EXPECT_EQ(out[0].c.DownRate + out[0].c.UpRate, 0);
  EXPECT_EQ(out[1].c.Status, "failed");
  EXPECT_EQ(out[1].c.End, SysTime{});
  EXPECT_EQ(out[2].c.Status, "active");
  EXPECT_EQ(out[2].c.DownRate, 7);
}

TEST(ActivityLogs, ExportWritesWholeOwnerOnlyFiles) {
  // "err" is written in short form to show that the export prints the folded tag and not the word
  // as received.
  Logs l = {{1, At(0), "warning", "slow"}, {2, At(1), "err", "[TCP] a --> b"}, {3, At(2), "info", "x"}};
  std::string text = logFileText(l);
  // The tag column is four wide: WARN and INFO take one blank after, ERR two.
  EXPECT_NE(text.find(" WARN slow\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" ERR  [TCP] a --> b\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" INFO x\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  std::string name = exportName(At(0));
  // Just the prefix and the length are compared, so the digits of the time are left open and the
  // result doesn't hang on the machine's time zone.
  EXPECT_EQ(name.rfind("zorel-log-", 0), 0u);
  EXPECT_EQ(name.size(), std::string("zorel-log-2020-01-01-000000.log").size());

  // The process ID keeps test runs side by side from sharing a directory.
  std::string dir = ::testing::TempDir() + "/act-export-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::string path = dir + "/out.log";
  {
    // Old content is put in place first, so the comparison below shows that the export replaces a
    // file and doesn't append to it.
    std::ofstream old(path);
    old << "the user's old file";
  }
  std::filesystem::permissions(path, std::filesystem::perms(0600));
  ASSERT_TRUE(writeExport(path, text));
  std::ifstream in(path);
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, text);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, std::filesystem::perms(0644));
  // A path that can't be written says why and leaves nothing behind.
  auto bad = writeExport(dir + "/missing/sub/out.log", text);
  EXPECT_FALSE(bad);
  EXPECT_FALSE(bad.error().message().empty());
  std::filesystem::remove_all(dir);
}

// A fake window loop: posted functions run when the test pumps them.
struct FakeLoop {
  // Guards the queue and gone. Polling and test threads wait on the same condition variable for
  // different things, so wakeups use notify_all.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> q;
  bool gone = false;
  // Blocks the caller until the function has run, and returns true in that case. It returns false
  // once the loop has ended, either at once or while waiting. It must not be called from the
  // pumping thread, which would wait for itself.
  bool post(std::function<void()> fn) {
    // Shared between this call and the queued function, as post may return when the loop ends
    // while the function still exists elsewhere.
    auto done = std::make_shared<std::pair<bool, bool>>(false, false);  // ran, cancelled
    {
      std::lock_guard l(mu);
      if (gone) return false;
      q.push_back([fn = std::move(fn), done, this] {
        fn();
        done->first = true;
      });
    }
    cv.notify_all();
    std::unique_lock l(mu);
    cv.wait(l, [&] { return done->first || gone; });
    return done->first;
  }
  // Runs posted functions until pred holds.
  void pumpUntil(const std::function<bool()>& pred) {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock l(mu);
        cv.wait(l, [&] { return !q.empty() || pred(); });
        // The wait ends with a queued function or with pred true, so an empty queue here means
        // pred held.
        if (q.empty()) return;
        fn = std::move(q.front());
        q.pop_front();
      }
      // Runs with the lock released, so the function is free to use the loop and other threads can
      // still queue.
      fn();
      cv.notify_all();
      if (pred()) return;
    }
  }
  // Dropped functions never run; each waiting post wakes up, sees gone and returns false.
  void end() {
    std::lock_guard l(mu);
    gone = true;
    q.clear();
    cv.notify_all();
  }
};

TEST(ActivityPoll, CursorContinuesAndStopsWhenNotKept) {
  FakeLoop loop;
  std::vector<uint64_t> asked;
  // fetching counts the calls in progress and most keeps its peak, which must stay at 1: a fetch
  // may not start before the previous one is done.
  std::atomic<int> fetching{0}, most{0};
  uint64_t lastSeq = 7;  // lines up to 7 held before
  int passes = 0;
  std::atomic<bool> ended{false};
  PollIO io;
  io.fetch = [&](uint64_t after) {
    int now = ++fetching;
    most = std::max(most.load(), now);
    asked.push_back(after);
    Logs l = Lines(after + 1, 2);
    --fetching;
    return std::make_pair(Conns{C("x")}, l);
  };
  io.post = [&](std::function<void()> fn) { return loop.post(std::move(fn)); };
  io.cursor = [&] { return lastSeq; };
  io.keep = [&](Conns, Logs l) {
    // The first three passes are kept and the fourth is refused, which must end the polling. Each
    // fetch brings two lines, so the cursor goes 7, 9, 11, 13, and the fourth fetch still happens
    // before its refusal.
    if (++passes > 3) return false;
    lastSeq = l.back().Seq;
    return true;
  };
  // Returns at once, so the passes follow each other without delay.
  io.wait = [] { return true; };
  // pollWith needs its own thread, because post blocks until this thread pumps; called directly,
  // it would wait forever.
  std::thread t([&] {
    pollWith(io);
    {
      // Setting ended under the lock closes a gap: otherwise pumpUntil could test it, miss the
      // change and go to sleep after the notification had passed.
      std::lock_guard l(loop.mu);
      ended = true;
    }
    loop.cv.notify_all();
  });
  loop.pumpUntil([&] { return ended.load(); });
  // Joining before reading asked matters, since the vector has no lock and is filled by the other
  // thread.
  t.join();
  EXPECT_EQ(asked, (std::vector<uint64_t>{7, 9, 11, 13}));
  EXPECT_EQ(most.load(), 1);
}

TEST(ActivityPoll, EndsWhenTheLoopGoesMidWait) {
  FakeLoop loop;
  std::atomic<bool> ended{false}, fetched{false};
  PollIO io;
  io.fetch = [&](uint64_t) {
    fetched = true;
    return std::make_pair(Conns{}, Logs{});
  };
  io.post = [&](std::function<void()> fn) { return loop.post(std::move(fn)); };
  io.cursor = [] { return uint64_t(0); };
  io.keep = [](Conns, Logs) { return true; };
  io.wait = [] { return true; };
  std::thread t([&] {
    pollWith(io);
    ended = true;
  });
  // Never pump: the task waits on its first hand-off until the loop ends.
  {
    // Waits until a function is queued, so that the loop ends during a hand-off and not before the
    // polling has begun.
    std::unique_lock l(loop.mu);
    loop.cv.wait(l, [&] { return !loop.q.empty(); });
  }
  loop.end();
  // Returns only if pollWith stopped by itself after the failed post; a polling loop that ignored
  // the false would hang here.
  t.join();
  EXPECT_TRUE(ended);
  // The first hand-off comes before the first fetch, so a loop that ends there means no fetch was
  // made.
  EXPECT_FALSE(fetched);
}

}  // namespace
}  // namespace zorel::ui::activity

/*
 * Checks the logic behind an activity page's filter bar: suggestions for typed text, edits of the
 * condition list, option lists with their counts, and the filters for connections, log lines and
 * devices. Small builders make the connections and options, and the expected numbers are counts
 * over those fixtures, so changing a fixture row shifts several expectations at once. For
 * connections, indexConns counts the values first, connOptions turns that index into choices, and
 * busiestFirst, opts and narrow then order, extend or cut the choices. Expected labels are
 * English, and i18n::Set changes a language the whole process shares.
 */
#include <gtest/gtest.h>

#include "base/time.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/desktop/activity/filter.h"

namespace zorel::ui::activity {
namespace {

// The loopback source makes a connection count as "local" under the src field; a test that needs
// another device overwrites Source afterwards.
Conn Mk(const std::string& id, const std::string& app, const std::string& host, const std::string& route,
        const std::string& status = "active") {
  Conn c;
  c.c.ID = id;
  c.c.App = app;
  c.c.Host = host;
  c.c.Port = 443;
  c.c.Network = "tcp";
  c.c.Status = status;
  c.c.Source = "127.0.0.1";
  c.Route = route;
  return c;
}

// Index 3 has the label "Cursor" over the value "app3", so a search for "cu" can succeed only
// through the label, and one for "app3" only through the value.
std::vector<Opt> Apps(int n) {
  std::vector<Opt> out;
  for (int i = 0; i < n; ++i) out.push_back(Opt{"app" + std::to_string(i), i == 3 ? "Cursor" : "app" + std::to_string(i)});
  return out;
}

// Flattens a suggestion to kind:field:value so that a failure prints readably. A field suggestion
// has no value and therefore ends in a colon, as in "field:route:".
std::vector<std::string> Keys(const std::vector<Sug>& s) {
  std::vector<std::string> out;
  for (const auto& x : s) out.push_back(x.kind + ":" + x.field + ":" + x.v);
  return out;
}

TEST(ActivityFilter, SuggestionsFromTypedWords) {
  i18n::Set("en");
  // Fields other than app and route offer nothing, which keeps the expected sizes small. The last
  // route's label holds a full-width colon on purpose, for the case that types "cn：hk".
  auto options = [](const std::string& f) -> std::vector<Opt> {
    if (f == "app") return Apps(12);
    if (f == "route") return {Opt{"proxy", "Proxy"}, Opt{"direct", "Direct"}, Opt{"game", "Gaming"}, Opt{"cn", "CN：HK"}};
    return {};
  };
  const auto& F = connFields();
  struct Case {
    const char* name;
    const char* text;
    // The size includes the keyword item that leads a non-empty result: "app:" gives 1 + 9 = 10
    // although twelve apps exist, and "路由:" gives 1 + 4 routes = 5. "foo:bar" leaves the keyword
    // item alone, since foo names no field.
    size_t size;
    std::vector<std::string> first;  // leading suggestions after the keyword item
  } cases[] = {
      {"spaces only", "   ", 0, {}},
      {"app: lists nine", "app:", 10, {"val:app:app0", "val:app:app1"}},
      {"full-width colon and case", "foo APP：cu", 2, {"val:app:app3"}},
      {"route key narrows routes", "route:ro", 2, {"val:route:proxy"}},
      {"unknown key searched whole", "foo:bar", 1, {}},
      {"field by key prefix then values", "ro", 3, {"field:route:", "val:route:proxy"}},
      {"Chinese key", "路由:", 5, {"val:route:proxy", "val:route:direct", "val:route:game"}},
      {"a full-width colon of no field searched as typed", "cn：hk", 2, {"val:route:cn"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto s = suggest(F, options, k.text);
    // This must be an ASSERT: the checks below index into s, and a short list would be read past
    // its end.
    ASSERT_EQ(s.size(), k.size) << ::testing::PrintToString(Keys(s));
    if (s.empty()) continue;
    EXPECT_EQ(s[0].kind, "kw");
    EXPECT_EQ(s[0].key, "kw");
    // The i + 1 steps over the keyword item at index 0.
    for (size_t i = 0; i < k.first.size(); ++i) EXPECT_EQ(Keys(s)[i + 1], k.first[i]);
  }
  // Values without a colon stop at eight.
  auto many = suggest(F, options, "app");
  // Eleven of the twelve apps contain "app", so the eight comes from the limit and not from
  // running out of matches. Typing "app:" raises that limit to nine, as the table above shows.
  int vals = 0;
  for (const auto& x : many) vals += x.kind == "val";
  EXPECT_EQ(vals, 8);
  EXPECT_EQ(many[1].key, "f:app");
  // The key joins field and value with a NUL. It is appended as a char because a plain literal
  // with a NUL inside would be cut there when converted to std::string.
  EXPECT_EQ(suggest(F, options, "app:cur")[1].key, std::string("v:app") + '\0' + "app3");
}

TEST(ActivityFilter, EditsKeepPlaceAndNegation) {
  // popNeg is the "is not" choice waiting for the next new condition. toggleValue uses it when it
  // creates a condition and then resets it to false.
  bool popNeg = true;
  Conds c = toggleValue({}, "app", "a", &popNeg);
  EXPECT_EQ(c, (Conds{{"app", true, {"a"}}}));
  EXPECT_FALSE(popNeg) << "the next new condition starts as is";
  c = toggleValue(c, "host", "h", &popNeg);
  // The app condition already exists, so "b" joins it and its negation stays true, even though
  // popNeg is false by now. Host, created after the reset, came out as a plain "is".
  c = toggleValue(c, "app", "b", &popNeg);
  EXPECT_EQ(c, (Conds{{"app", true, {"a", "b"}}, {"host", false, {"h"}}}));
  c = setNeg(c, "app", false);
  EXPECT_EQ(c[0].Neg, false);
  EXPECT_EQ(setNeg(c, "node", true), c) << "setNeg makes no condition";
  c = toggleValue(c, "app", "a", &popNeg);
  c = toggleValue(c, "app", "b", &popNeg);
  EXPECT_EQ(c, (Conds{{"host", false, {"h"}}})) << "the last value off removes the condition";
  // The last word goes together with the blanks around what remains, so "  route  app:cu " becomes
  // "route" and a single word becomes empty.
  EXPECT_EQ(dropLast("  route  app:cu "), "route");
  EXPECT_EQ(dropLast("one"), "");
  EXPECT_EQ(dropLast(""), "");

  struct ChipCase {
    std::vector<std::string> values;
    std::string text;
    // The number of values the chip leaves out after showing at most two: four values show "A、b"
    // and leave 2.
    int beyond;
  } chips[] = {{{"a"}, "A", 0}, {{"a", "b"}, "A、b", 0}, {{"a", "b", "c"}, "A、b", 1}, {{"a", "b", "c", "d"}, "A、b", 2}};
  for (const auto& k : chips) {
    // Starting at -1 proves that chipValues writes the count even when it is zero.
    int beyond = -1;
    // Just "a" has an option here, so it shows its label "A", while "b" falls back to its own
    // text.
    EXPECT_EQ(chipValues(Cond{"app", false, k.values}, {Opt{"a", "A"}}, &beyond), k.text);
    EXPECT_EQ(beyond, k.beyond);
  }
  i18n::Set("en");
  EXPECT_EQ(placeholder(connFields(), false, false), "Search, or by field src: app: route: node: net: host:");
  EXPECT_EQ(placeholder(connFields(), true, true), "More words, or src: app: …");
  // A status missing from the counts is still listed, with 0, and the order is fixed whatever
  // order the counts come in.
  EXPECT_EQ(statusLabels({{"active", 2}, {"all", 5}}),
            (std::vector<std::string>{"Active 2", "Closed 0", "Failed 0", "Blocked 0", "All 5"}));
}

TEST(ActivityFilter, ConnectionValuesCountedInOnePass) {
  i18n::Set("en");
  // Connection 4 is closed and connection 5 has no app. With the source change below, the active
  // local ones are 1, 3 and 5, which gives the count of 3 for "local".
  Conns all = {Mk("1", "curl", "a.com", "proxy"), Mk("2", "curl", "b.com", "game"), Mk("3", "Zed", "a.com", "game"),
               Mk("4", "apt", "c.com", "game", "closed"), Mk("5", "", "d.com", "game")};
  all[1].c.Source = "192.168.1.7";
  DevNames dev{{"192.168.1.7", "Phone"}};
  auto idx = indexConns(all, dev);
  EXPECT_EQ(idx->count("app", "curl"), 2);
  EXPECT_EQ(idx->count("app", "apt"), 0) << "closed connections are not counted";
  EXPECT_EQ(idx->count("route", "game"), 3);
  EXPECT_EQ(idx->count("net", "TCP"), 4);
  EXPECT_EQ(idx->count("src", "local"), 3);
  EXPECT_EQ(idx->count("src", "192.168.1.7"), 1);
  Json devices = Json::parse(R"([{"ip":"192.168.1.7","name":"Phone"},{"ip":"192.168.1.8"},{"mac":"aa"}])");
  std::vector<RouteRef> routes = {{"proxy", "Proxy"}, {"game", "Gaming"}, {"", "x"}};
  auto labels = [](const std::vector<Opt>& o) {
    std::vector<std::string> out;
    for (const auto& x : o) out.push_back(x.v + "=" + x.label);
    return out;
  };
  // The order ignores letter case, which puts "Zed" last. "apt" is offered although its only
  // connection is closed and counts 0, and the empty app name is left out.
  EXPECT_EQ(labels(connOptions("app", *idx, devices, routes)), (std::vector<std::string>{"apt=apt", "curl=curl", "Zed=Zed"}));
  EXPECT_EQ(labels(connOptions("src", *idx, devices, routes)),
            (std::vector<std::string>{"local=This computer", "192.168.1.7=Phone", "192.168.1.8=Unnamed device"}));
  EXPECT_EQ(labels(connOptions("route", *idx, devices, routes)), (std::vector<std::string>{"proxy=Proxy", "game=Gaming"}));
  // UDP is offered even though no connection here uses it, so the net choices don't depend on the
  // index.
  EXPECT_EQ(labels(connOptions("net", *idx, devices, routes)), (std::vector<std::string>{"TCP=TCP", "UDP=UDP"}));
  // Routes ordered by their active connections, equal counts keeping their order.
  auto base = busiestFirst(connOptions("route", *idx, devices, routes), [&](const std::string& v) { return idx->count("route", v); });
  // "game" has 3 active connections and "proxy" 1, so it moves ahead of the configured order.
  EXPECT_EQ(base[0].v, "game");
  // A chosen value no option has is offered under its own text, once.
  Conds conds = {{"app", false, {"gone", "curl"}}};
  auto o = opts([&](const std::string& f) { return connOptions(f, *idx, devices, routes); }, conds, "app");
  EXPECT_EQ(o.back().v, "gone");
  // Three apps come from the index and "gone" from the condition. "curl" is chosen too but already
  // has an option, so it isn't added again.
  EXPECT_EQ(o.size(), 4u);
  EXPECT_EQ(narrow(o, " CU ").size(), 1u);
  EXPECT_TRUE(narrow(o, "zzz").empty());
  EXPECT_EQ(narrow(o, "").size(), 4u);
}

// Rules and networks are counted by their shown text, however the core writes them.
TEST(ActivityFilter, RuleAndNetworkValuesCountedByTheirText) {
  Conns all = {Mk("1", "a", "x.com", "p"), Mk("2", "a", "y.com", "p"), Mk("3", "a", "z.com", "p"),
               Mk("4", "a", "w.com", "p", "closed"), Mk("5", "a", "v.com", "p"), Mk("6", "a", "u.com", "p")};
  for (auto& c : all) c.c.Rule = "DOMAIN-SUFFIX";
  // Connections 1, 2 and 4 share this payload; 4 is closed, which leaves the 2 expected for the
  // full rule text.
  all[0].c.Payload = all[1].c.Payload = all[3].c.Payload = "example.com";
  all[2].c.Payload = "example.org";
  all[4].c.Rule = "MATCH";
  all[5].c.Rule = "DOMAIN-SUFFIX(example.com";  // a bare rule whose text is made of two others
  all[5].c.Payload = "";
  // Mixed spellings of the network must fall into one count: the active ones are four tcp and one
  // udp, and a lookup may use either case as well.
  all[1].c.Network = "TCP";
  all[2].c.Network = "Udp";
  auto idx = indexConns(all, {});
  struct Case {
    const char* field;
    const char* value;
    int active;
  } cases[] = {
      {"rule", "DOMAIN-SUFFIX(example.com)", 2},  // the closed one has the value but no count
      {"rule", "DOMAIN-SUFFIX(example.org)", 1},
      {"rule", "MATCH", 1},
      {"rule", "DOMAIN-SUFFIX(example.com", 1},
      {"net", "tcp", 4},
      {"net", "TCP", 4},
      {"net", "udp", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(idx->count(c.field, c.value), c.active) << c.field << " " << c.value;
  // A text shared by several connections is listed once, and the list is sorted.
  EXPECT_EQ(idx->values.at("rule"), (std::vector<std::string>{"DOMAIN-SUFFIX(example.com", "DOMAIN-SUFFIX(example.com)",
                                                              "DOMAIN-SUFFIX(example.org)", "MATCH"}));
}

TEST(ActivityFilter, LogKindsCountsAndRelatedLines) {
  Logs logs = {{1, {}, "info", "[TCP] 127.0.0.1:5000 --> api.github.com:443 match using Proxy"},
               {2, {}, "warning", "[DNS] slow answer for github.com"},
               {3, {}, "error", "[TCP] dial api.github.com:443 failed"},
               {4, {}, "debug", "plain line about curl"},
               {5, {}, "info", "[LONGKIND1] not a kind"},
               {6, {}, "info", "[TCP] 127.0.0.1:5001 --> other.org:80 match using Direct"}};
  struct KindCase {
    const char* text;
    const char* kind;
  } kinds[] = {{"[dns] x", "DNS"}, {"[] x", "other"}, {"[A] x", "A"}, {"[1234567] x", "1234567"},
               {"[12345678] x", "other"}, {"x [TCP]", "other"}, {"", "other"}};
  for (const auto& k : kinds) EXPECT_EQ(logKind(k.text), k.kind) << k.text;
  auto counts = levelCounts(logs, "", {});
  // The empty key holds the total over the levels.
  EXPECT_EQ(counts[""], 6);
  EXPECT_EQ(counts["info"], 3);
  EXPECT_EQ(levelCounts(logs, "github", {})[""], 3);
  EXPECT_EQ(levelLabels(counts), (std::vector<std::string>{"All 6", "Debug 1", "Info 3", "Warning 1", "Error 1"}));
  EXPECT_EQ(levelLabels(levelCounts(logs, "github", {})),
            (std::vector<std::string>{"All 3", "Debug 0", "Info 1", "Warning 1", "Error 1"}));
  {
    // Unusual level words are folded before counting: FATAL and Err make 2 errors, silent is
    // debug, and both the empty word and notice are info.
    Logs odd = {{1, {}, "FATAL", "a"}, {2, {}, "Err", "b"}, {3, {}, "silent", "c"}, {4, {}, "", "d"}, {5, {}, "notice", "e"}};
    EXPECT_EQ(levelLabels(levelCounts(odd, "", {})),
              (std::vector<std::string>{"All 5", "Debug 1", "Info 2", "Warning 0", "Error 2"}));
  }
  EXPECT_EQ(filterLogs(logs, 4, "", {}).size(), 1u);
  EXPECT_EQ(filterLogs(logs, 0, "", {{"kind", false, {"TCP"}}}).size(), 3u);
  EXPECT_EQ(filterLogs(logs, 0, "", {{"kind", true, {"TCP", "other"}}}).size(), 1u);
  EXPECT_EQ(filterLogs(logs, 9, "", {}).size(), 1u) << "a level above the table counts as errors";
  // Log lines have no app field, so a value is counted by the lines whose text mentions it. A
  // value that is never mentioned still reads as 0.
  auto byApp = logCounts(logs, "app", {"curl", "Proxy", "none"});
  EXPECT_EQ(byApp["curl"], 1);
  EXPECT_EQ(byApp["Proxy"], 1);
  EXPECT_EQ(byApp["none"], 0);
  i18n::Set("en");
  auto kindsOpt = logOptions("kind", logs, {}, {});
  ASSERT_EQ(kindsOpt.size(), 3u);
  EXPECT_EQ(kindsOpt[0].v, "DNS");
  EXPECT_EQ(kindsOpt.back().label, "Other");
  // Just the routes named in some line are offered, so Gaming is missing. The option's value is
  // the route's name and not its ID, because the name is what the text contains.
  auto routesOpt = logOptions("route", logs, {}, {{"p", "Proxy"}, {"g", "Gaming"}, {"d", "Direct"}});
  ASSERT_EQ(routesOpt.size(), 2u);
  EXPECT_EQ(routesOpt[0].v, "Proxy");
  Conn c = Mk("1", "curl", "api.github.com", "proxy");
  auto rel = relatedLogs(logs, c, 10);
  ASSERT_EQ(rel.size(), 2u);
  EXPECT_EQ(rel[0].Seq, 1u);
  EXPECT_EQ(rel[1].Seq, 3u);
  EXPECT_EQ(relatedLogs(logs, c, 1)[0].Seq, 3u) << "the newest lines are kept";
  // A line naming the host without a port, in other letter case, is related too; a shorter
  // host inside the line's is not the same host's line.
  Logs more = {{1, {}, "info", "[DNS] resolve API.GitHub.com"}, {2, {}, "info", "[DNS] resolve github.com"}};
  EXPECT_EQ(relatedLogs(more, c, 10).size(), 1u);
  Conn ipOnly = Mk("2", "curl", "", "proxy");
  ipOnly.c.IP = "10.0.0.9";
  EXPECT_EQ(relatedLogs({{1, {}, "error", "dial 10.0.0.9:443 refused"}}, ipOnly, 10).size(), 1u) << "no host: its IP";
  EXPECT_TRUE(relatedLogs(logs, Mk("3", "curl", "", "proxy"), 10).empty()) << "neither host nor IP: nothing";
}

// The exit of a connection: where its node leaves, by the snapshot's node list.
TEST(ActivityFilter, ConnExitNamesThePlaceTypeAndNetwork) {
  i18n::Set("en");
  app::NodeView measured;
  // The full name carries an invisible space and a suffix that Display lacks. The cases below look
  // the node up by either form and expect the same text.
  measured.Name = "HK 01\u200b\u2039p1";
  measured.Display = "HK 01";
  measured.Type = "vmess";
  app::Located at;
  at.IP = "203.0.113.9";
  at.ASN = 64500;
  at.Org = "ExampleNet";
  at.Source = "probe";
  // The location gives IP, ASN and Org but no place, hence "Unknown location" followed by the
  // known details. The second node has no location at all and reads "IP unknown".
  measured.Where = at;
  app::NodeView bare;
  bare.Name = "JP 02";
  bare.Type = "trojan";
  std::vector<app::NodeView> nodes = {measured, bare};
  struct Case {
    const char* node;
    // No node means the local network, and a node absent from the list is shown by its own name.
    std::string want;
  } cases[] = {
      {"", "Local network"},
      {"HK 01", "Unknown location · vmess · 203.0.113.9 · AS64500 ExampleNet"},
      {"HK 01\u200b\u2039p1", "Unknown location · vmess · 203.0.113.9 · AS64500 ExampleNet"},
      {"JP 02", "Unknown location · trojan · IP unknown"},
      {"Not listed", "Not listed"},
  };
  for (const auto& k : cases) {
    Conn c = Mk("1", "curl", "a.example", "proxy");
    c.Node = k.node;
    EXPECT_EQ(connExit(nodes, c), k.want) << k.node;
  }
}

TEST(ActivityFilter, DevicesFilterOptionsAndNow) {
  i18n::Set("en");
  auto now = controls::Now();
  std::string seen = FormatRFC3339Nano(now - std::chrono::minutes(5));
  Json j = Json::parse(R"([
    {"ip":"192.168.1.2","name":"Desk","via":"auto","online":true,"conns":3},
    {"ip":"192.168.1.3","via":"manual","online":true,"conns":0,"route":"game","routeName":"Gaming"},
    {"ip":"192.168.1.4","name":"TV","via":"manual","online":false,"route":"game","bypass":true},
    {"mac":"aa:bb:cc:dd:ee:ff","via":"auto","online":false}
  ])");
  // Added after parsing because it depends on the clock. The test ends well within a minute, so
  // the age still reads 5 minutes.
  j[2]["seen"] = seen;
  auto devs = devicesOf(j);
  ASSERT_EQ(devs.size(), 4u);
  // Without an IP the MAC address serves as the key.
  EXPECT_EQ(devs[3].key(), "aa:bb:cc:dd:ee:ff");
  // Bypass wins over the assigned route: this device has route "game" too.
  EXPECT_EQ(devs[2].routeKey(), "bypass");
  struct Case {
    // 0 is no filter, 1 online and 2 offline; a number outside the table, such as 7, filters
    // nothing.
    int status;
    // Words search the shown text, so "unnamed" finds the two devices that have no name, and they
    // ignore case, so "AA:BB" finds the MAC.
    const char* words;
    Conds conds;
    size_t n;
  } cases[] = {
      {0, "", {}, 4},
      {1, "", {}, 2},
      {2, "", {}, 2},
      {7, "", {}, 4},
      {0, "unnamed", {}, 2},
      {0, "AA:BB", {}, 1},
      {0, "168.1", {}, 3},
      {0, "", {{"via", false, {"auto"}}}, 2},
      {0, "", {{"route", false, {"rules"}}}, 2},
      {0, "", {{"route", true, {"bypass"}}}, 3},
  };
  for (const auto& k : cases)
    EXPECT_EQ(filterDevices(devs, k.status, k.words, k.conds).size(), k.n) << k.status << " " << k.words;
  auto o = devOptions("route", devs, {{"game", "Game group"}});
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o.front().v, "rules");
  // The name the device data carries is preferred to "Game group" from the route list.
  EXPECT_EQ(o[1].label, "Gaming");
  EXPECT_EQ(o.back().v, "bypass");
  EXPECT_EQ(devCount(devs, "via", "auto"), 2);
  // A device with neither route nor bypass counts under "rules"; these are the first and the last.
  EXPECT_EQ(devCount(devs, "route", "rules"), 2);
  EXPECT_EQ(deviceNow(devs[0]), "3 connections");
  EXPECT_EQ(deviceNow(devs[1]), "No connections");
  EXPECT_EQ(deviceNow(devs[2]), "Offline · 5 min ago");
  // With no last-seen time the age is left out.
  EXPECT_EQ(deviceNow(devs[3]), "Offline");
}

}  // namespace
}  // namespace zorel::ui::activity

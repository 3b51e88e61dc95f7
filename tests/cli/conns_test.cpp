// conns and logs: tables, watching and following against a stand-in instance.
#include <gtest/gtest.h>

#include <ctime>

#include "cli/commands.h"
#include "fake_instance.h"
#include "run_helper.h"
#include "testing/testing.h"

namespace zorel::cli {
namespace {

using testing::English;
using testing::FakeInstance;
using testing::Object;
using testing::RunLine;

// Checks how `conns` and `logs` format their output and how they poll. Conn builds connections as
// JSON, which go either straight into connCells or into a fake's reply. The watching and following
// tests use handlers that answer differently from call to call, and two of them cancel the
// command's own context to end a loop that would otherwise go on; Poll is cut to 5 ms to keep them
// quick. UTC has to be declared before a time is formatted: its TZ member is set before the
// constructor body calls tzset, so the expected times don't depend on the machine's zone.
struct UTC {
  zorel::testing::ScopedEnv tz{"TZ", "UTC"};
  UTC() { ::tzset(); }
  ~UTC() { ::tzset(); }
};

// The length of the id becomes the last digit of the start time: "a" starts at 10:00:01, "bb" at
// 10:00:02 and "dddd" at 10:00:04. The time stays well formed for ids of up to nine characters.
Json Conn(std::string id, std::string status, Json extra = Json::object()) {
  Json c = {{"id", id}, {"app", "curl"}, {"host", id + ".example"}, {"port", 443}, {"route", "default"}, {"node", "JP 1"},
            {"down", 2048}, {"up", 100}, {"start", "2026-12-16T10:00:0" + std::to_string(id.size()) + "Z"}, {"status", status}};
  // Entries in extra win over the defaults, as port 0 does over 443, and a key such as rule is
  // added.
  for (auto& [k, v] : extra.items()) c[k] = v;
  return c;
}

TEST(Conns, Cells) {
  UTC utc;
  English en;
  struct Case {
    Json j;
    std::string host, rule, route, node;
  };
  // An empty host falls back to the ip, and port 0 is left off. ruleName goes before rule, a
  // payload is added in brackets as in GEOIP(CN), routeName goes before route, and empty values
  // show as a dash.
  const Case cases[] = {
      {Conn("a", "active", {{"host", ""}, {"ip", "1.2.3.4"}, {"port", 0}}), "1.2.3.4", "—", "default", "JP 1"},
      {Conn("a", "active", {{"rule", "MATCH"}}), "a.example:443", "MATCH", "default", "JP 1"},
      {Conn("a", "active", {{"rule", "GEOIP"}, {"payload", "CN"}, {"routeName", "Default"}}), "a.example:443", "GEOIP(CN)", "Default", "JP 1"},
      {Conn("a", "active", {{"ruleName", "My rule"}, {"rule", "X"}, {"route", ""}, {"node", ""}}), "a.example:443", "My rule", "—", "—"},
  };
  for (const auto& c : cases) {
    auto cells = connCells(conn::From(c.j));
    // Fatal, because the checks below index up to cells[8].
    ASSERT_EQ(cells.size(), 9u);
    EXPECT_EQ(cells[0].text, "10:00:01");
    EXPECT_EQ(cells[2].text, c.host);
    EXPECT_EQ(cells[3].text, c.rule);
    EXPECT_EQ(cells[4].text, c.route);
    EXPECT_EQ(cells[5].text, c.node);
    EXPECT_EQ(cells[6].text, "↓2.00 KB");
    EXPECT_EQ(cells[8].color, "32");
  }
  EXPECT_EQ(connCells(conn::From(Conn("x", "blocked")))[8].color, "33");
  EXPECT_EQ(connCells(conn::From(Conn("x", "closed")))[8].color, "90");
}

TEST(Conns, ListAndTotal) {
  UTC utc;
  English en;
  FakeInstance fake;
  fake.On("list_connections", Object({{"connections", Json::array({Conn("bb", "active"), Conn("a", "failed")})}, {"total", 120}}));
  // The fake doesn't filter, so both rows come back; what matters is that the filter and the limit
  // are passed on to the instance.
  auto r = RunLine({"conns", "--filter", "exa", "-n", "2"}, {.socket = fake.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Time      App   Host            Rule  Route    Node  Down      Up      State\n"
            "10:00:02  curl  bb.example:443  —     default  JP 1  ↓2.00 KB  ↑100 B  active\n"
            "10:00:01  curl  a.example:443   —     default  JP 1  ↓2.00 KB  ↑100 B  failed\n"
            "120 in all; the 2 newest shown.\n");
  EXPECT_EQ(fake.Calls()[0].second, (Json{{"limit", 2}, {"filter", "exa"}}));

  FakeInstance none;
  none.On("list_connections", Object({{"connections", Json::array()}, {"total", 0}}));
  EXPECT_EQ(RunLine({"connections"}, {.socket = none.path()}).out, "No connections.\n");
}

TEST(Conns, Watch) {
  UTC utc;
  English en;
  FakeInstance fake;
  auto ctx = Context::WithCancel(Context::Background());
  // The first pass prints a and c, oldest first, and leaves out bb, which was closed when first
  // seen. In the second, c has changed and dddd is new, while a and bb print nothing. In the
  // third, a and c are gone from the list, which prints nothing either.
  std::vector<Json> passes = {
      Json::array({Conn("c", "active"), Conn("bb", "closed"), Conn("a", "active")}),  // newest first
      Json::array({Conn("dddd", "active"), Conn("c", "closed"), Conn("bb", "closed"), Conn("a", "active")}),
      Json::array({Conn("dddd", "active")}),
  };
  size_t pass = 0;
  std::vector<Json> args;
  fake.On("list_connections", [&](const Json& a) {
    args.push_back(a);
    // The min keeps repeating the last pass if the command polls again after the cancel.
    Json list = passes[std::min(pass, passes.size() - 1)];
    // The third request cancels the context before its reply is returned, and the command must
    // still end with code 0.
    if (++pass == passes.size()) ctx.Cancel();
    return Object({{"connections", list}, {"total", list.size()}});
  });
  auto r = RunLine({"conns", "-w", "--json"}, {.socket = fake.path(), .tweak = [&](Env& e) {
                                                  e.Context = ctx;
                                                  e.Poll = std::chrono::milliseconds(5);
                                                }});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> ids;
  size_t start = 0;
  // Takes one JSON object per line; value() throws on a line that doesn't parse, so pretty-printed
  // output would fail here.
  for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
    auto j = ParseJson(r.out.substr(start, nl - start)).value();
    ids.push_back(j["id"].get<std::string>() + "/" + j["status"].get<std::string>());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"a/active", "c/active", "c/closed", "dddd/active"}));
  EXPECT_EQ(args[0]["limit"], 500);
}

TEST(Logs, OnceAndFollow) {
  UTC utc;
  English en;
  Json l1 = {{"seq", 1}, {"time", "2026-12-16T10:00:01Z"}, {"level", "info"}, {"text", "started"}};
  // The text holds a raw escape character. The plain output must show it as ^[ so that a log line
  // can't control the terminal; the rest, [2J, stays as it is.
  Json l2 = {{"seq", 2}, {"time", "2026-12-16T10:00:02Z"}, {"level", "warning"}, {"text", "slow\x1b[2J"}};
  Json l3 = {{"seq", 3}, {"time", "2026-12-16T10:00:03Z"}, {"level", "error"}, {"text", "failed"}};
  FakeInstance fake;
  auto ctx = Context::WithCancel(Context::Background());
  std::vector<Json> seen;
  fake.On("tail_logs", [&](const Json& a) {
    seen.push_back(a);
    int64_t after = a["after"];
    // A request from 0 gets the first two lines and last = 2. The follow then asks after 2, gets
    // the third line and is cancelled; one more request, after 3, would get an empty list, so no
    // line is sent twice.
    if (after == 0) return Object({{"logs", Json::array({l1, l2})}, {"last", 2}});
    ctx.Cancel();
    return Object({{"logs", after < 3 ? Json::array({l3}) : Json::array()}, {"last", 3}});
  });
  auto once = RunLine({"logs", "-n", "2", "--level", "info"}, {.socket = fake.path()});
  // The level is padded to the seven letters of "warning", which keeps the texts in one column.
  EXPECT_EQ(once.out, "10:00:01 info    started\n10:00:02 warning slow^[[2J\n");
  EXPECT_EQ(seen[0], (Json{{"after", 0}, {"limit", 2}, {"level", "info"}}));

  auto js = RunLine({"logs", "--json"}, {.socket = fake.path()});
  EXPECT_EQ(ParseJson(js.out).value(), (Json{{"logs", Json::array({l1, l2})}}));

  auto f = RunLine({"logs", "-f", "--json"}, {.socket = fake.path(), .tweak = [&](Env& e) {
                                                 e.Context = ctx;
                                                 e.Poll = std::chrono::milliseconds(5);
                                               }});
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.out, DumpJson(l1, -1) + "\n" + DumpJson(l2, -1) + "\n" + DumpJson(l3, -1) + "\n");
  // seen holds the requests of all three runs, so the last is the follow's second poll: after
  // comes from last in the reply before it, and no level is sent because none was given.
  EXPECT_EQ(seen.back(), (Json{{"after", 2}, {"limit", 0}}));
}

TEST(Logs, FollowEndsWithTheInstance) {
  English en;
  FakeInstance fake;
  int calls = 0;
  fake.On("tail_logs", [&](const Json&) {
    // The first poll is answered, so following has begun. The second must be reported as a closed
    // connection with code 1, not polled again.
    if (++calls > 1) return testing::Reply{Json(), "", false, true};
    return Object({{"logs", Json::array()}, {"last", 0}});
  });
  auto r = RunLine({"logs", "-f"}, {.socket = fake.path(), .tweak = [](Env& e) { e.Poll = std::chrono::milliseconds(5); }});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "zorel: Zorel closed the connection (it may be quitting).\n");
}

}  // namespace
}  // namespace zorel::cli

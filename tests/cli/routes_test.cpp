// routes, route use|lock|unlock and nodes against a stand-in instance.
#include <gtest/gtest.h>

#include "fake_instance.h"
#include "run_helper.h"

namespace zorel::cli {
namespace {

using testing::English;
using testing::FakeInstance;
using testing::Object;
using testing::RunLine;
using testing::Text;

TEST(Routes, TableAndImported) {
  English en;
  // The two routes cover opposite cases: "auto" adds "(Auto)" after the node label, while "direct"
  // shows Direct without any label. A rule count of 0 is left blank in the table, and 3 is
  // printed.
  Json answer = Json::parse(R"({
    "routes": [
      {"id": "default", "name": "Default", "summary": "everything else", "auto": true, "nodeLabel": "JP 1", "userRules": 0},
      {"id": "ai", "name": "AI", "summary": "AI services", "direct": true, "userRules": 3}
    ],
    "nodes": [{"name": "jp1"}],
    "imported": {"provider": "My Sub", "groups": [{"name": "Proxy", "kind": "select", "now": "JP 1", "selectable": true},
                                                  {"name": "Auto", "kind": "url-test", "now": "US 2"}],
                 "unusedSettings": ["dns", "tun"]}
  })");
  FakeInstance fake;
  fake.On("list_routes", Object(answer));
  auto r = RunLine({"routes"}, {.socket = fake.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID       Route    Node         My rules  About\n"
            "default  Default  JP 1 (Auto)            everything else\n"
            "ai       AI       Direct       3         AI services\n"
            "\n"
            "Using My Sub's own groups:\n"
            "Group  Kind      Now\n"
            "Proxy  select    JP 1  selectable\n"
            "Auto   url-test  US 2\n"
            "Not used from this config: dns, tun. DNS, TUN and local ports follow Zorel's own settings.\n");
  auto j = RunLine({"routes", "--json"}, {.socket = fake.path()});
  // JSON output is the answer minus its top-level "nodes". Comparing parsed values leaves spacing
  // and key order out of the check.
  Json want = answer;
  want.erase("nodes");
  EXPECT_EQ(ParseJson(j.out).value(), want);
}

TEST(Routes, UseAndLock) {
  English en;
  FakeInstance fake;
  fake.On("select_node", Text("ai now uses auto."));
  // The same reply serves lock and unlock, yet the two printed lines differ, so that wording comes
  // from the command and not from the reply.
  fake.On("lock_route", Text("ai locked."));
  EXPECT_EQ(RunLine({"route", "use", "ai", "auto"}, {.socket = fake.path()}).out, "✓ ai now uses auto\n");
  EXPECT_EQ(RunLine({"route", "lock", "ai"}, {.socket = fake.path()}).out, "✓ ai's exit is locked\n");
  EXPECT_EQ(RunLine({"route", "unlock", "ai"}, {.socket = fake.path()}).out, "✓ ai's exit is unlocked\n");
  auto calls = fake.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].second, (Json{{"route", "ai"}, {"node", "auto"}}));
  // Unlocking is the lock_route call with "locked" false, which is why no separate unlock reply is
  // registered. Index 2 is the third command, as calls are kept in order.
  EXPECT_EQ(calls[2].second, (Json{{"route", "ai"}, {"locked", false}}));
}

TEST(Nodes, Table) {
  English en;
  // Each node covers one case: "a" has every field; "b" is the current node, and its provider p2
  // has no entry in "providers", so the id is shown; "c" has delay 0 with a DNS error; "d" was
  // never measured and shows a dash.
  Json answer = Json::parse(R"({
    "route": "default", "current": "b", "error": "test of 1 node failed",
    "nodes": [
      {"name": "a", "label": "A", "provider": "p1", "type": "vmess", "delayMs": 150, "where": "Tokyo"},
      {"name": "b", "label": "B", "provider": "p2", "type": "ss", "delayMs": 350},
      {"name": "c", "label": "C", "provider": "p1", "type": "ss", "delayMs": 0, "error": "dns"},
      {"name": "d", "label": "D", "provider": "p1", "type": "ss"}
    ],
    "providers": {"p1": "One"},
    "namesUnresolved": ["p1"]
  })");
  FakeInstance fake;
  fake.On("list_nodes", Object(answer));
  auto r = RunLine({"nodes", "--test"}, {.socket = fake.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "   Node  Delay              Kind   Provider  Location\n"
            "   A     150 ms             vmess  One       Tokyo\n"
            "●  B     350 ms             ss     p2\n"
            "   C     name not resolved  ss     One\n"
            "   D     —                  ss     One\n");
  // Both warnings go to stderr, so the table on stdout stays usable in a pipe. The provider is
  // named One here too, not p1.
  EXPECT_EQ(r.err,
            "! test of 1 node failed\n"
            "! Most of One's node names did not resolve, so they may need its own DNS: give them its server in Settings › DNS › Policy for node names\n");
  // Without -r the request names the default route, and "test" is sent as true or false in either
  // case.
  EXPECT_EQ(fake.Calls()[0].second, (Json{{"route", "default"}, {"test", true}}));

  auto j = RunLine({"nodes", "-r", "ai", "--json"}, {.socket = fake.path()});
  // The error and the unresolved names are already in the JSON, so no warnings are printed beside
  // it.
  EXPECT_EQ(j.err, "");
  EXPECT_EQ(ParseJson(j.out).value(), answer);
  EXPECT_EQ(fake.Calls()[1].second, (Json{{"route", "ai"}, {"test", false}}));

  FakeInstance empty;
  // An empty list prints a hint on what to do next instead of a lone header row, and nothing else.
  empty.On("list_nodes", Object({{"route", "default"}, {"nodes", Json::array()}}));
  EXPECT_EQ(RunLine({"nodes"}, {.socket = empty.path()}).out,
            "No nodes yet. Add a Provider with `zorel providers add <subscription URL>`.\n");
}

}  // namespace
}  // namespace zorel::cli

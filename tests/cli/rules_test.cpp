// rules list|add|remove|test against a stand-in instance.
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

TEST(Rules, List) {
  English en;
  FakeInstance none;
  // The rule sets are empty objects because only their number, 2, reaches the output.
  none.On("list_rules", Object({{"rules", Json::array()}, {"ruleSets", Json::array({Json::object(), Json::object()})}}));
  EXPECT_EQ(RunLine({"rules"}, {.socket = none.path()}).out,
            "No rules of your own yet. Add one with `zorel rules add <target> <route>`.\nAlso 2 imported rule sets, after your rules.\n");
  FakeInstance some;
  some.On("list_rules", Object({{"rules", Json::array({Json{{"kind", "suffix"}, {"value", "openai.com"}, {"route", "ai"}, {"matches", "openai.com and its subdomains"}}})},
                                {"ruleSets", Json::array()}}));
  // "rule ls" is another spelling of "rules". With no imported sets the closing line about them is
  // left out.
  EXPECT_EQ(RunLine({"rule", "ls"}, {.socket = some.path()}).out,
            "Kind    Target      Route  Matches\nsuffix  openai.com  ai     openai.com and its subdomains\n");
}

TEST(Rules, AddRemove) {
  English en;
  // Here args is what follows "rules add", and sent is the exact argument object the instance must
  // receive, so an extra or missing field fails the row.
  struct Case {
    std::vector<std::string> args;
    testing::Reply reply;
    Json sent;
    std::string out;
  };
  Json rule = {{"kind", "ip"}, {"value", "10.0.0.0/8"}, {"route", "direct"}};
  // The first two rows differ in their options: "kind" and "resolve" are sent only when given on
  // the command line. Closed connections are mentioned only above zero, so 0 leaves the sentence
  // short and 3 adds a clause.
  const Case cases[] = {
      {{"10.0.0.0/8", "direct"}, Object({{"rule", rule}, {"closedConnections", 0}}), {{"target", "10.0.0.0/8"}, {"route", "direct"}},
       "✓ 10.0.0.0/8 now goes to direct\n"},
      {{"10.0.0.0/8", "direct", "--resolve", "--kind", "ip"}, Object({{"rule", rule}, {"closedConnections", 3}}),
       {{"target", "10.0.0.0/8"}, {"route", "direct"}, {"kind", "ip"}, {"resolve", true}},
       "✓ 10.0.0.0/8 now goes to direct; closed 3 old connections\n"},
      {{"10.0.0.0/8", "direct"}, Text("That rule is there already."), {{"target", "10.0.0.0/8"}, {"route", "direct"}},
       "✓ That rule is there already\n"},
      // The stored rule's route, as the answer gives it.
      {{"example.org", "Other"}, Object({{"rule", {{"kind", "suffix"}, {"value", "example.org"}, {"route", "default"}}}, {"closedConnections", 0}}),
       {{"target", "example.org"}, {"route", "Other"}}, "✓ example.org now goes to default\n"},
  };
  for (const auto& c : cases) {
    // A new instance for each row keeps Calls()[0] the call of that row and its reply the only one
    // registered.
    FakeInstance fake;
    fake.On("add_rule", c.reply);
    std::vector<std::string> args = {"rules", "add"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunLine(args, {.socket = fake.path()});
    // A rule that exists already is answered with plain text and still counts as success.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(fake.Calls()[0].second, c.sent);
  }
  FakeInstance fake;
  fake.On("remove_rule", Object({{"removed", rule}}));
  EXPECT_EQ(RunLine({"rules", "rm", "10.0.0.0/8"}, {.socket = fake.path()}).out, "✓ Removed the rule for 10.0.0.0/8\n");
}

TEST(Rules, Test) {
  English en;
  FakeInstance sure;
  // The printed host is github.com, not the URL that was typed. With "userRule" false the matching
  // rule is labelled as built-in.
  sure.On("explain", Object({{"host", "github.com"}, {"sure", true}, {"userRule", false}, {"route", "dev"}, {"rule", "DOMAIN-SUFFIX,github.com"}}));
  EXPECT_EQ(RunLine({"rules", "test", "https://github.com/x"}, {.socket = sure.path()}).out,
            "github.com → dev\n  built-in rule: DOMAIN-SUFFIX,github.com\n");
  FakeInstance unsure;
  // This answer has no host, so the target is shown as typed.
  unsure.On("explain", Object({{"sure", false}}));
  // Setting tty turns on colour, so the expected text carries the yellow and grey escapes.
  auto r = RunLine({"rules", "test", "1.2.3.4"}, {.socket = unsure.path(), .tty = true});
  EXPECT_EQ(r.out,
            "1.2.3.4 → \x1b[33mnot sure\x1b[0m\n  \x1b[90mNo rule matches for sure: GeoSite/GeoIP data decides, else the default route. "
            "See what happens with `zorel conns --filter <host>`.\x1b[0m\n");
}

}  // namespace
}  // namespace zorel::cli

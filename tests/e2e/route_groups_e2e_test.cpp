// Route groups reshaped from the command line against a running daemon on the stand-in core:
// created, renamed, reordered, given a strategy, deleted and restored; refused edits leave the
// settings and the core's configuration as they were.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "testing/daemon.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;

// Output that isn't valid JSON becomes an empty object, so value() gives its default and the
// expectation fails with the output printed, instead of an empty optional being dereferenced.
Json JsonOfInRouteGroupsE2e(const RunResult& r) { return ParseJson(r.out).value_or(Json::object()); }

// The ids of the route groups in the order the command shows them. The list may stand under
// "groups" or be the whole answer; anything else gives an empty vector, so callers check for that
// before front() or back().
std::vector<std::string> Order(testing::Daemon& d) {
  std::vector<std::string> ids;
  auto r = d.Cmd({"route", "show", "--json"});
  Json j = JsonOfInRouteGroupsE2e(r);
  const Json& groups = j.contains("groups") ? j["groups"] : j;
  if (groups.is_array())
    for (const auto& g : groups) ids.push_back(g.value("id", ""));
  return ids;
}

TEST(RouteGroupsE2E, ReshapeFromTheCommandLine) {
  testing::TempDir tmp;
  std::string data = tmp / "data";
  int port = testing::FreePort();
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", port}, {"paused", true}, {"systemProxy", false}, {"tun", false},
                                   {"language", "en"}}));
  testing::Daemon d(data);
  ASSERT_TRUE(d.Ready()) << d.Tail();

  auto made = d.Cmd({"route", "new", "Work", "--json"});
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err << d.Tail();
  // The id is given at creation and stays through the rename and the move, which is why the later
  // checks look for "g1" and not for "Work" or "Office".
  EXPECT_EQ(JsonOfInRouteGroupsE2e(made).value("created", ""), "g1") << made.out;
  ASSERT_EQ(d.Cmd({"route", "rename", "Work", "Office"}).exitCode, 0) << d.Tail();
  // Positions count from one: --at 1 puts the group at the front.
  auto moved = d.Cmd({"route", "move", "Office", "--at", "1"});
  ASSERT_EQ(moved.exitCode, 0) << moved.out << moved.err;
  auto order = Order(d);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "g1");
  EXPECT_EQ(order.back(), "default");

  // Both files are kept after the last accepted edit and before the first refused one, so any byte
  // a refusal writes shows in the comparison.
  std::string config = testing::ReadFileOrDie(data + "/core/config.yaml");
  std::string settings = testing::ReadFileOrDie(data + "/settings.json");
  // Refusals change nothing.
  auto fixed = d.Cmd({"route", "strategy", "Office", "fixed"});
  EXPECT_NE(fixed.exitCode, 0);
  EXPECT_NE((fixed.out + fixed.err).find("A fixed node needs a node"), std::string::npos) << fixed.out << fixed.err;
  auto direct = d.Cmd({"route", "remove", "direct"});
  EXPECT_NE(direct.exitCode, 0);
  EXPECT_NE((direct.out + direct.err).find("can't be deleted"), std::string::npos) << direct.out << direct.err;
  // This comparison has to stay ahead of the next command: making "office" succeeds and changes
  // the settings.
  EXPECT_EQ(testing::ReadFileOrDie(data + "/settings.json"), settings);
  EXPECT_EQ(testing::ReadFileOrDie(data + "/core/config.yaml"), config);
  auto taken = d.Cmd({"route", "new", "office"});
  EXPECT_EQ(taken.exitCode, 0) << "names differ in case";
  // The second group is addressed by its id, g2. Its new name would match the first group's
  // exactly, case included, so this one is refused.
  auto dup = d.Cmd({"route", "rename", "g2", "Office"});
  EXPECT_NE(dup.exitCode, 0);
  EXPECT_NE((dup.out + dup.err).find("There's already a route group by that name"), std::string::npos);
  ASSERT_EQ(d.Cmd({"route", "remove", "g2"}).exitCode, 0);
  // The search is for the lower-case name in quotes, so the "Office" that remains doesn't match.
  EXPECT_EQ(testing::ReadFileOrDie(data + "/settings.json").find("\"office\""), std::string::npos);

  // A built-in group deleted and brought back, with its place.
  ASSERT_EQ(d.Cmd({"route", "remove", "media"}).exitCode, 0) << d.Tail();
  // Without an id, restore lists the deleted groups, each id in parentheses, and brings none back:
  // the next command still has to restore media.
  auto list = d.Cmd({"route", "restore"});
  EXPECT_NE(list.out.find("(media)"), std::string::npos) << list.out;
  ASSERT_EQ(d.Cmd({"route", "restore", "media"}).exitCode, 0) << d.Tail();
  order = Order(d);
  // An id that is missing gives the size of the list. With "default" at the end, a lost "media"
  // therefore can't pass for the place right after "ai".
  auto at = [&](const std::string& id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  EXPECT_EQ(at("media"), at("ai") + 1);
  auto again = d.Cmd({"route", "restore", "media"});
  EXPECT_NE(again.exitCode, 0);
  EXPECT_NE((again.out + again.err).find("isn't deleted"), std::string::npos);

  // The groups reach the core's configuration.
  config = testing::ReadFileOrDie(data + "/core/config.yaml");
  EXPECT_NE(config.find("g1"), std::string::npos);  // a group of the user's is named by its id there
}

}  // namespace
}  // namespace zorel

// Route groups: views, strategy words and the edit commands against a stand-in instance.
#include <gtest/gtest.h>

#include "cli/commands.h"
#include "fake_instance.h"
#include "run_helper.h"

namespace zorel::cli {
namespace {

using testing::English;
using testing::FakeInstance;
using testing::Object;
using testing::RunLine;

// Runs the route and routing commands against a FakeInstance and checks the printed text and, for
// edits, the arguments that reached the tool. Group() builds the group JSON used in the answers,
// and StrategyLine() cuts one table cell out of `route show`, so wording can be tested without the
// rest of the table. In Group() a null strategy leaves the key out, and extra is applied last, so
// {"usesNodes", false} replaces the default true. The answers are fixed in advance: what a command
// prints reflects them, not what was sent. The list parser listArg is called directly.
Json Group(std::string id, std::string name, int pos, Json strategy, Json extra = Json::object()) {
  Json g = {{"id", id}, {"name", name}, {"position", pos}, {"builtin", true}, {"usesNodes", true}, {"nodeLabel", "JP 1"}};
  if (!strategy.is_null()) g["strategy"] = strategy;
  g["sites"] = Json::array({Json{{"name", "OpenAI"}, {"url", "https://api.openai.com"}}, Json{{"name", "Claude"}, {"url", "https://claude.ai"}}});
  for (auto& [k, v] : extra.items()) g[k] = v;
  return g;
}

// Answers with a single group, so the table has a header, one row and a closing line, then trims
// the row from both ends. For example "1  ai  AI  Fastest  OpenAI" loses everything up to the name
// "AI", then the main site, and leaves "Fastest".
std::string StrategyLine(const Json& g) {
  FakeInstance fake;
  fake.On("list_route_groups", Object({{"groups", Json::array({g})}}));
  auto r = RunLine({"route", "show"}, {.socket = fake.path()});
  // the fourth column of the only row
  std::string row = r.out.substr(r.out.find('\n') + 1);
  // Drops the closing sentence below the table; the line above has already dropped the header.
  row = row.substr(0, row.find('\n'));
  // The search is case-sensitive, which is why it passes over the id "ai" and stops at the name
  // "AI". A test group whose id equals its name would be cut too early.
  size_t at = row.find(g["name"].get<std::string>()) + g["name"].get<std::string>().size();
  row = row.substr(at);
  // Skips the column gap. The strategy cell must hold some text, since substr throws when no other
  // character is found.
  row = row.substr(row.find_first_not_of(' '));
  // The two leading spaces are the gap between columns, so they tie the match to the main site
  // column. Groups with empty "sites" have no such text and keep the whole rest of the row.
  size_t main = row.find("  OpenAI");
  row = main == std::string::npos ? row : row.substr(0, main);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Checks how a strategy is put into words, one part per saved setting, joined by " · ".
TEST(Groups, StrategyLines) {
  English en;
  // "exceptNodes" turns the node list into an exclusion, and nodes are given as a count: three
  // entries become "exclude 3 nodes".
  Json autoDl = {{"mode", "auto"}, {"regions", {"JP", "US"}}, {"nodes", {"a", "b", "c"}}, {"exceptNodes", true}, {"by", "download"}, {"downloadEvery", 12}};
  // Node b has an empty label, so its id is shown instead: "A → b".
  Json order = {{"mode", "order"}, {"order", {"a", "b"}}, {"labels", {{"a", "A"}, {"b", ""}}}};
  struct Case {
    Json g;
    std::string want;
  };
  // Some rows test which setting wins. With both "follow" and "direct" set, following is shown,
  // and the saved strategy appears in brackets as kept. Without a strategy the result depends on
  // the other flags: a dash for a group that uses nodes, "Direct" for one that doesn't, and
  // "Reject" when that flag is set too.
  const Case cases[] = {
      {Group("ai", "AI", 1, autoDl), "Fastest · JP, US · exclude 3 nodes · by download speed, every 12 h"},
      {Group("ai", "AI", 1, order), "Backup order: A → b"},
      {Group("ai", "AI", 1, {{"mode", "fixed"}, {"fixed", "x"}}), "Fixed node: x"},
      {Group("ai", "AI", 1, {{"mode", "auto"}, {"providers", {"p1", "p2"}}, {"exceptProviders", true}, {"providerNames", {{"p1", "One"}}}}),
       "Fastest · not One, p2"},
      {Group("ai", "AI", 1, {{"mode", "auto"}}, {{"follow", true}, {"direct", true}}), "Same as Other (kept: Fastest)"},
      {Group("ai", "AI", 1, {{"mode", "auto"}}, {{"direct", true}}), "Direct (kept: Fastest)"},
      {Group("ai", "AI", 1, nullptr), "—"},
      {Group("direct", "Direct", 9, nullptr, {{"usesNodes", false}, {"sites", Json::array()}}), "Direct"},
      {Group("reject", "Reject", 10, nullptr, {{"usesNodes", false}, {"reject", true}, {"sites", Json::array()}}), "Reject"},
  };
  for (const auto& c : cases) EXPECT_EQ(StrategyLine(c.g), c.want) << c.g.dump();
}

// listArg takes two notations: words separated by commas, or a JSON list when the text begins with
// a bracket.
TEST(Groups, ListArg) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
    // Needed beside want, because an empty list is a valid result for " ALL " and would otherwise
    // look the same as a failure.
    bool ok;
  };
  // The comma form trims and drops blank entries, so "JP, ,US," gives two words. The JSON form
  // keeps its strings as written, even " a " and an empty one. "[1,2]" is valid JSON but fails
  // because its items are not strings.
  const Case cases[] = {
      {" ALL ", {}, true},
      {"", {}, true},
      {"JP, ,US,", {"JP", "US"}, true},
      {R"([" a ",""])", {" a ", ""}, true},
      {"[1,2]", {}, false},
      {"[nope", {}, false},
  };
  English en;
  for (const auto& c : cases) {
    auto r = listArg(c.in);
    EXPECT_EQ(r.has_value(), c.ok) << c.in;
    if (r) EXPECT_EQ(*r, c.want) << c.in;
    else EXPECT_EQ(r.error().message(), "Not a JSON list: " + c.in.substr(c.in.find_first_not_of(' ')));
  }
}

// Covers the whole table and the sentence that replaces it when routing comes from a provider.
TEST(Groups, ShowAll) {
  English en;
  FakeInstance fake;
  fake.On("list_route_groups", Object({{"groups", Json::array({Group("ai", "AI", 1, {{"mode", "auto"}}),
                                                               Group("reject", "Reject", 2, nullptr, {{"usesNodes", false}, {"reject", true}, {"sites", Json::array()}})})}}));
  // The second row ends right after "Reject": an empty last cell leaves no trailing spaces.
  EXPECT_EQ(RunLine({"route", "show"}, {.socket = fake.path()}).out,
            "#  ID      Group   Strategy  Main site\n"
            "1  ai      AI      Fastest   OpenAI\n"
            "2  reject  Reject  Reject\n"
            "Tried from the top: the first group with a rule that knows a connection decides where it goes.\n");
  FakeInstance imported;
  // The answer names a routing source and has no groups. The command asks for "ai", which is not
  // in the list, and still gets the explanation instead of an error.
  imported.On("list_route_groups", Object({{"groups", Json::array()}, {"routing", {{"source", "p1"}, {"name", "My Sub"}}}}));
  EXPECT_EQ(RunLine({"route", "show", "ai"}, {.socket = imported.path()}).out,
            "Using My Sub's own route groups; Zorel's are kept. See them with `zorel routes`; go back with `zorel routing zorel`.\n");
}

// The details page of one group, with as many optional parts filled in as the layout has lines
// for.
TEST(Groups, ShowOne) {
  English en;
  // The mode is auto, but a backup order and a fixed node are saved too, so they appear on lines
  // of their own and not in the strategy line.
  Json g = Group("ai", "AI", 2, {{"mode", "auto"}, {"order", {"a"}}, {"fixed", "f"}, {"regions", {"JP"}}},
                 {{"locked", true}, {"broken", "timeout"}, {"services", {"OpenAI", "Claude (off)"}},
                  {"rules", Json::array({Json{{"kind", "suffix"}, {"value", "x.ai"}, {"matches", "x.ai and below"}}})}});
  FakeInstance fake;
  fake.On("list_route_groups", Object({{"groups", Json::array({g})}}));
  // The "Now" line joins the node label with the two states. The reason "timeout" is not printed,
  // just that the node can't connect.
  EXPECT_EQ(RunLine({"route", "show", "ai"}, {.socket = fake.path()}).out,
            "AI  ai · #2 · built in\n"
            "  Strategy      Fastest · JP\n"
            "  Backup order  a\n"
            "  Fixed node    f\n"
            "  Now           JP 1 · exit locked · can't connect now\n"
            "  Test sites    OpenAI  https://api.openai.com  (main)\n"
            "                Claude  https://claude.ai\n"
            "  Services      OpenAI · Claude (off)\n"
            "  Your rules    suffix x.ai  x.ai and below\n");
}

// Each row ties a command line to the tool it must call, the exact arguments it must send and the
// report it prints.
TEST(Groups, Edits) {
  English en;
  struct Case {
    std::vector<std::string> args;
    std::string tool;
    testing::Reply reply;
    // Compared as a whole, so an argument that is sent without being asked for fails the case as
    // surely as a missing one.
    Json sent;
    std::string out;
  };
  // Shared answer for many rows. It explains why `order ai n1` and `follow media on` both report
  // "AI: Backup order: a": the text is built from this group, not from the request.
  Json one = Json::array({Group("ai", "AI", 1, {{"mode", "order"}, {"order", {"a"}}})});
  // Points to watch in the rows: numbers such as --every 12 go out as JSON numbers, "all" and an
  // empty --regions= both become empty lists, and options that were not given are left out.
  // `restore` and `sites` without further words read list_route_groups and change nothing.
  // Deleting with --drop-rules reports the counts from the answer, 2 and 1.
  const Case cases[] = {
      {{"new", "Work", "--before", "ai"}, "create_route_group", Object({{"created", "work"}, {"groups", one}}),
       {{"name", "Work"}, {"before", "ai"}},
       "✓ Created route group Work (id work). Send traffic to it with `zorel rules add <target> work`.\n"},
      {{"rename", "media", "Video"}, "rename_route_group", Object({{"changed", false}, {"groups", one}}),
       {{"route", "media"}, {"name", "Video"}}, "Already so; nothing changed\n"},
      {{"remove", "work", "--drop-rules"}, "delete_route_group", Object({{"movedTo", "default"}, {"droppedRules", 2}, {"droppedServices", 1}}),
       {{"route", "work"}, {"drop_rules", true}}, "✓ Deleted work with my 2 rules and 1 services in it; its built-in services went to default\n"},
      {{"rm", "work", "--to", "media"}, "delete_route_group", Object({{"movedTo", "media"}}), {{"route", "work"}, {"to", "media"}},
       "✓ Deleted work; its services and rules went to media\n"},
      {{"restore"}, "list_route_groups", Object({{"groups", one}, {"restorable", Json::array({Json{{"id", "dev"}, {"name", "Dev"}}})}}),
       Json::object(), "✓ Can be restored: Dev (dev). Use `zorel route restore <route>`.\n"},
      {{"restore"}, "list_route_groups", Object({{"groups", Json::array()}}), Json::object(), "✓ No built-in route group to restore\n"},
      {{"move", "dev", "--at", "1"}, "move_route_group", Object({{"groups", one}}), {{"route", "dev"}, {"position", 1}}, "✓ Order: AI\n"},
      {{"strategy", "ai", "--every", "12"}, "set_route_strategy", Object({{"groups", one}}), {{"route", "ai"}, {"downloadEvery", 12}},
       "✓ AI: Backup order: a\n"},
      {{"order", "ai", "n1"}, "set_route_strategy", Object({{"groups", one}}), {{"route", "ai"}, {"mode", "order"}, {"order", {"n1"}}},
       "✓ AI: Backup order: a\n"},
      {{"scope", "ai", "--nodes", "all", "--regions="}, "set_route_strategy", Object({{"groups", one}}),
       {{"route", "ai"}, {"regions", Json::array()}, {"nodes", Json::array()}}, "✓ AI: Backup order: a\n"},
      {{"follow", "media", "on"}, "set_route_strategy", Object({{"groups", one}}), {{"route", "media"}, {"follow", true}}, "✓ AI: Backup order: a\n"},
      {{"sites", "ai", "--reset"}, "set_route_sites", Object({{"groups", Json::array({Group("ai", "AI", 1, {{"mode", "auto"}})})}}),
       {{"route", "ai"}, {"reset", true}}, "✓ AI's test sites: OpenAI, Claude (the first is the main one)\n"},
      {{"sites", "ai"}, "list_route_groups", Object({{"groups", Json::array({Group("ai", "AI", 1, {{"mode", "auto"}})})}}), {{"route", "ai"}},
       "Site    URL\nOpenAI  https://api.openai.com  main\nClaude  https://claude.ai\nThese are the default test sites.\n"},
  };
  for (const auto& c : cases) {
    FakeInstance fake;
    // Just the expected tool is registered, so a command that calls another one gets an error
    // answer and fails the exit code check.
    fake.On(c.tool, c.reply);
    std::vector<std::string> args = {"route"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunLine(args, {.socket = fake.path()});
    EXPECT_EQ(r.code, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    // ASSERT ends the test here if the count is off, which protects the index on the next line. It
    // also rules out a second tool call, such as reading the groups again after an edit.
    ASSERT_EQ(fake.Calls().size(), 1u) << c.args[0];
    EXPECT_EQ(fake.Calls()[0].second, c.sent) << c.args[0];
  }
}

// An answer that is not an object fails the command instead of reporting success with blank
// fields; the common edit report (rename) reads it leniently.
TEST(Groups, AnswerNotAnObject) {
  English en;
  struct Case {
    std::vector<std::string> args;
    std::string tool;
  };
  // These rows hold the full command line, because both `route` and `routing` are covered.
  const Case cases[] = {
      {{"route", "new", "Work"}, "create_route_group"},
      {{"route", "remove", "work"}, "delete_route_group"},
      {{"route", "restore", "dev"}, "restore_route_group"},
      {{"route", "restore"}, "list_route_groups"},
      {{"route", "show"}, "list_route_groups"},
      {{"route", "move", "dev", "--at", "1"}, "move_route_group"},
      {{"route", "strategy", "ai", "auto"}, "set_route_strategy"},
      {{"route", "sites", "ai"}, "list_route_groups"},
      {{"route", "sites", "ai", "--reset"}, "set_route_sites"},
      {{"routing", "p1"}, "set_routing_source"},
      {{"routing"}, "list_routes"},
  };
  for (const auto& c : cases) {
    FakeInstance fake;
    // Text() gives a successful result with a plain sentence and no structured content, so the
    // call itself works and the failure comes from reading the answer.
    fake.On(c.tool, testing::Text("done"));
    auto r = RunLine(c.args, {.socket = fake.path()});
    EXPECT_EQ(r.code, 1) << c.args[1];
    EXPECT_EQ(r.out, "") << c.args[1];
    EXPECT_EQ(r.err, "zorel: Zorel's answer isn't a JSON object\n") << c.args[1];
  }
  FakeInstance fake;
  // "done" holds no name, so the "Video" in the expected report can come from the command line
  // alone.
  fake.On("rename_route_group", testing::Text("done"));
  auto r = RunLine({"route", "rename", "media", "Video"}, {.socket = fake.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Renamed to Video\n");
}

// All of these must be refused before anything is sent, with exit code 2 and a hint that names the
// subcommand.
TEST(Groups, UsageErrors) {
  English en;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Several rows fix which error comes first. "--at 0" next to --before complains about the
  // number, not about the clash, and a bad --nodes list is reported ahead of --except with --only.
  // "--except=false" counts as not given, so it leaves nothing to do. Fixed words such as auto and
  // on must be in lower case.
  const Case cases[] = {
      {{"strategy", "ai"}, "Give a strategy, or --node, --by or --every"},
      {{"strategy", "ai", ""}, "Give a strategy, or --node, --by or --every"},
      {{"strategy", "ai", "Auto"}, "The strategy is one of auto, order, fixed, not Auto"},
      {{"move", "dev"}, "Say where with --before, --after or --at"},
      {{"move", "dev", "--before", "ai", "--at", "0"}, "--at counts from 1"},
      {{"scope", "ai"}, "Give --regions, --providers, --nodes, --except, --only, --except-nodes or --only-nodes"},
      {{"scope", "ai", "--except=false"}, "Give --regions, --providers, --nodes, --except, --only, --except-nodes or --only-nodes"},
      {{"scope", "ai", "--except", "--only"}, "Use only one of --except and --only"},
      {{"scope", "ai", "--nodes", "[1]", "--except", "--only"}, "Not a JSON list: [1]"},
      {{"direct", "dev", "ON"}, "It is on or off, not ON"},
      {{"sites", "ai", "x.com", "--reset"}, "--reset takes no URLs"},
  };
  // No tools are registered; the instance is there to record whether a command reaches it.
  FakeInstance fake;
  for (const auto& c : cases) {
    std::vector<std::string> args = {"route"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunLine(args, {.socket = fake.path()});
    EXPECT_EQ(r.code, 2) << c.err;
    // c.args[0] goes into the expected hint, so a new row must begin with the subcommand name as
    // the hint prints it.
    EXPECT_TRUE(r.err.starts_with("zorel: " + c.err + "\nSee `zorel route " + c.args[0] + " --help` for usage.\n")) << r.err;
  }
  // The instance records a request before answering it, so an empty list here shows that no tool
  // call arrived, whatever its result would have been.
  EXPECT_TRUE(fake.Calls().empty());
}

// `routing` without a name reports the present source; with a name it switches. Each state has its
// own instance, because On() keeps one answer per tool.
TEST(Groups, Routing) {
  English en;
  FakeInstance own;
  // No "imported" member means Zorel's own routing. With --json the command fills in source and
  // name as "zorel" itself, since this answer holds neither.
  own.On("list_routes", Object({{"routes", Json::array()}}));
  EXPECT_EQ(RunLine({"routing"}, {.socket = own.path()}).out, "Using Zorel's own route groups and rules\n");
  EXPECT_EQ(RunLine({"routing", "--json"}, {.socket = own.path()}).out, "{\n  \"routing\": {\n    \"source\": \"zorel\",\n    \"name\": \"zorel\"\n  }\n}\n");
  FakeInstance imp;
  imp.On("list_routes", Object({{"routes", Json::array()}, {"imported", {{"provider", "My Sub"}}}}));
  EXPECT_EQ(RunLine({"routing"}, {.socket = imp.path()}).out, "Using the route groups and rules of My Sub's config\n");
  FakeInstance set;
  // The report follows "changed" in the answer: false gives the "nothing changed" sentence, even
  // though the name was typed in capitals.
  set.On("set_routing_source", Object({{"changed", false}, {"routing", {{"source", "zorel"}, {"name", "zorel"}}}}));
  EXPECT_EQ(RunLine({"routing", "ZOREL"}, {.socket = set.path()}).out, "Already so; nothing changed\n");
  FakeInstance sw;
  sw.On("set_routing_source", Object({{"changed", true}, {"routing", {{"source", "p1"}, {"name", "My Sub"}}}}));
  EXPECT_EQ(RunLine({"routing", "p1"}, {.socket = sw.path()}).out, "✓ Now using My Sub's routing\n");
}

}  // namespace
}  // namespace zorel::cli

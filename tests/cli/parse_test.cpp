// Parsing the command line against the command tree, usage errors and help.
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "cli/entry.h"
#include "run_helper.h"

namespace zorel::cli {
namespace {

using testing::English;
using testing::RunLine;

// Tests the command line from three sides: Parse() runs the parser alone and shows what it
// understood, RunLine runs whole command lines for errors and help, and helpers such as suggest,
// distance, isFlag, DataDir and WantsGUI are called directly. Most tests walk a table of cases. No
// instance is started here, so rows for RunLine have to end in a usage error or in help. Several
// rows depend on the real command tree, so renaming a command or reordering its fixed choices
// changes expected texts.
struct Parsed {
  Status st;
  std::string path;
  std::vector<std::string> args;
  // Keyed by the long option name without dashes, with the value as text: -n=20 under logs becomes
  // "lines" with "20", and a switch becomes "true".
  std::map<std::string, std::string> flags;
};

// The tree and the context end with this call, so the results are copied out, the path as plain
// text.
Parsed Parse(std::vector<std::string> words) {
  auto root = tree();
  Ctx c;
  // parse fills c, so it has to run before the path, arguments and flags are read from it.
  Parsed p{parse(*root, words, c), "", {}, {}};
  p.path = pathName(c.path);
  p.args = c.args;
  p.flags = c.flags;
  return p;
}

// A usage error means exit code 2, nothing on standard output, and two lines on standard error:
// the problem, then a hint for the deepest command that was recognized.
TEST(Parse, UsageErrors) {
  English en;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // "--follow" before `logs` is unknown, because at that point no command has brought in its own
  // options. "-n -5" takes -5 as the value and then refuses it. After "--" even --data-dir is an
  // ordinary word, hence too many arguments. "fsh" is one edit from both zsh and fish, and the
  // earlier choice wins. `gateway on extra` points to the help of `gateway`, since "on" is an
  // argument there and not a command.
  const Case cases[] = {
      {{"stauts"}, "zorel: Unknown command stauts. Did you mean status?\nSee `zorel --help` for usage.\n"},
      {{"stat"}, "zorel: Unknown command stat. Did you mean status?\nSee `zorel --help` for usage.\n"},
      {{"of"}, "zorel: Unknown command of. Did you mean on?\nSee `zorel --help` for usage.\n"},
      {{"xyzzy"}, "zorel: Unknown command xyzzy\nSee `zorel --help` for usage.\n"},
      {{"--jsn", "status"}, "zorel: Unknown option --jsn. Did you mean --json?\nSee `zorel --help` for usage.\n"},
      {{"--follow", "logs"}, "zorel: Unknown option --follow\nSee `zorel --help` for usage.\n"},
      {{"logs", "-n"}, "zorel: Option -n needs a value\nSee `zorel logs --help` for usage.\n"},
      {{"logs", "-n", "-5"}, "zorel: Option -n takes a number, not -5\nSee `zorel logs --help` for usage.\n"},
      {{"logs", "--lines=x1"}, "zorel: Option --lines takes a number, not x1\nSee `zorel logs --help` for usage.\n"},
      {{"logs", "--level", "warn"}, "zorel: Option --level is one of debug, info, warning, error, not warn\nSee `zorel logs --help` for usage.\n"},
      {{"route", "use", "ai"}, "zorel: Missing arguments: zorel route use <route> <node|auto>\nSee `zorel route use --help` for usage.\n"},
      {{"status", "extra"}, "zorel: Too many arguments: extra\nSee `zorel status --help` for usage.\n"},
      {{"status", "--", "--data-dir", "/x"}, "zorel: Too many arguments: --data-dir /x\nSee `zorel status --help` for usage.\n"},
      {{"completion", "fsh"}, "zorel: zorel completion takes bash, zsh, fish, powershell, not fsh. Did you mean zsh?\nSee `zorel completion --help` for usage.\n"},
      {{"completion", "fis"}, "zorel: zorel completion takes bash, zsh, fish, powershell, not fis. Did you mean fish?\nSee `zorel completion --help` for usage.\n"},
      {{"mode", "fast"}, "zorel: zorel mode takes rule, global, direct, not fast\nSee `zorel mode --help` for usage.\n"},
      {{"tun"}, "zorel: Missing arguments: zorel tun <on|off>\nSee `zorel tun --help` for usage.\n"},
      {{"tun", "on", "off"}, "zorel: Too many arguments: off\nSee `zorel tun --help` for usage.\n"},
      {{"handover-guard", "x"}, "zorel: Unknown command handover-guard\nSee `zorel --help` for usage.\n"},
      {{"--data-dir"}, "zorel: Unknown option --data-dir\nSee `zorel --help` for usage.\n"},
      {{"settings", "set", "mode", "global"}, "zorel: mode has a command of its own: zorel mode <rule|global|direct>\nSee `zorel settings set --help` for usage.\n"},
      {{"route", "move", "dev", "--at", "0"}, "zorel: --at counts from 1\nSee `zorel route move --help` for usage.\n"},
      {{"route", "move", "dev", "--at", "2", "--before", "ai"}, "zorel: Use only one of --before, --after and --at\nSee `zorel route move --help` for usage.\n"},
      {{"gateway", "on", "extra"}, "zorel: Too many arguments: extra\nSee `zorel gateway --help` for usage.\n"},
  };
  for (const auto& c : cases) {
    auto r = RunLine(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Checks what parsing yields for valid lines: aliases are resolved to the command's own name, and
// options to their long form.
TEST(Parse, OptionsAndArguments) {
  struct Case {
    std::vector<std::string> words;
    std::string path;
    std::vector<std::string> args;
    std::map<std::string, std::string> flags;
  };
  // The same -n means "lines" for logs and "limit" for conns. Words that read as numbers, such as
  // -5 and -inf, stay arguments. `providers` alone falls to its default, list, but "list" after
  // another argument of `rules add` is just a word. daemon and mcp keep their words untouched,
  // including "--", whereas `settings set` drops the "--" and keeps "-v".
  const Case cases[] = {
      {{"logs", "-n=20"}, "zorel logs", {}, {{"lines", "20"}}},
      {{"logs", "--lines", "20", "-f"}, "zorel logs", {}, {{"lines", "20"}, {"follow", "true"}}},
      {{"conns", "-n", "5"}, "zorel conns", {}, {{"limit", "5"}}},
      {{"--json", "status"}, "zorel status", {}, {{"json", "true"}}},
      {{"status", "--json=false"}, "zorel status", {}, {{"json", "false"}}},
      {{"provider", "ls"}, "zorel providers list", {}, {}},
      {{"providers"}, "zorel providers list", {}, {}},
      {{"rule", "rm", "x.com"}, "zorel rules remove", {"x.com"}, {}},
      {{"connections"}, "zorel conns", {}, {}},
      {{"ui"}, "zorel tui", {}, {}},
      {{"route", "targets", "ai"}, "zorel route sites", {"ai"}, {}},
      {{"gateway", "device", "192.168.1.50", "media"}, "zorel gateway", {"device", "192.168.1.50", "media"}, {}},
      {{"rules", "add", "-5", "direct"}, "zorel rules add", {"-5", "direct"}, {}},
      {{"rules", "add", "-inf", "-0x1p3"}, "zorel rules add", {"-inf", "-0x1p3"}, {}},
      {{"rules", "add", "a", "list"}, "zorel rules add", {"a", "list"}, {}},
      {{"daemon", "--x", "-y", "--", "z"}, "zorel daemon", {"--x", "-y", "--", "z"}, {}},
      {{"mcp", "--token-x"}, "zorel mcp", {"--token-x"}, {}},
      {{"settings", "set", "k", "--", "-v"}, "zorel settings set", {"k", "-v"}, {}},
      {{"route", "use", "default", "-"}, "zorel route use", {"default", "-"}, {}},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.words);
    // The error message is asked for just when parsing failed; a successful status has none to
    // give.
    EXPECT_TRUE(p.st) << c.words[0] << ": " << (p.st ? "" : p.st.error().message());
    EXPECT_EQ(p.path, c.path);
    EXPECT_EQ(p.args, c.args) << c.path;
    EXPECT_EQ(p.flags, c.flags) << c.path;
  }
}

// Help that was asked for goes to standard output with exit code 0, unlike the help hint of a
// usage error.
TEST(Parse, HelpRequests) {
  English en;
  auto routeHelp = RunLine({"route", "--help"});
  EXPECT_EQ(routeHelp.code, 0);
  EXPECT_TRUE(routeHelp.out.starts_with("Work on one route, or make, order and set up route groups\n\nUsage:\n  zorel route <command> [options]\n"))
      << routeHelp.out;
  // All three spellings must print the same text as `route --help`. The bare `route` is among them
  // because this group has no default command to run.
  for (std::vector<std::string> args : {std::vector<std::string>{"help", "route"}, {"route", "-h"}, {"route"}}) {
    auto r = RunLine(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, routeHelp.out);
  }
  // The help of a group with a default names the group, not the default.
  auto prov = RunLine({"providers", "--help"});
  EXPECT_TRUE(prov.out.starts_with("Manage Providers (subscriptions, links, files)\n")) << prov.out;
  // Raw commands show their help only for --help and -h.
  auto daemon = RunLine({"daemon", "-h"});
  EXPECT_EQ(daemon.code, 0);
  EXPECT_TRUE(daemon.out.starts_with("Run Zorel without a window")) << daemon.out;
  // Groups without a default, like `route`: naming them alone lists their commands and is not an
  // error.
  for (const char* group : {"config", "dns"}) {
    auto r = RunLine({group});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Commands:"), std::string::npos);
  }
}

// Fixes the layout of a help page down to the spaces.
TEST(Parse, HelpLayout) {
  English en;
  auto r = RunLine({"logs", "--help"});
  // Options without a short form are indented so that their names line up with the others. The
  // longest entry, --level with its choices, sets where the descriptions start, so a longer option
  // moves the whole column.
  EXPECT_EQ(r.out,
            "Show the core's logs\n\nUsage:\n  zorel logs [options]\n\nOptions:\n"
            "  -f, --follow                          Keep printing new lines\n"
            "  -n, --lines N                         Start with this many recent lines (default 50)\n"
            "      --level debug|info|warning|error  Only this level and worse\n"
            "      --json                            Print JSON, for scripts\n"
            "      --no-color                        Don't use colors\n"
            "  -h, --help                            Show help\n\n"
            "Examples:\n  zorel logs\n  zorel logs -f\n  zorel logs -f --level warning --json\n");
  auto root = RunLine({});
  EXPECT_NE(root.out.find("  zorel <command> [options]\n"), std::string::npos);
  // --data-dir is listed in the general help but must be absent from a command's own page, as the
  // last check shows with `status`.
  EXPECT_NE(root.out.find("--data-dir <value>"), std::string::npos);
  EXPECT_TRUE(root.out.ends_with("\nWithout a command the app opens. See `zorel <command> --help` for a command.\n"));
  EXPECT_EQ(RunLine({"status", "--help"}).out.find("--data-dir"), std::string::npos);
}

// Every command reachable in the tree has a description, and its help prints.
TEST(Parse, EveryCommandHasHelp) {
  English en;
  auto root = tree();
  // An exact count of the top-level commands: adding or removing one needs a new number here. As
  // an ASSERT it stops the test before the walk.
  ASSERT_EQ(root->Sub.size(), 27u);
  // A std::function and not a plain lambda, because the body calls itself by name. words is the
  // path without "zorel"; it is empty for the root, whose help is therefore not run here.
  std::function<void(std::vector<std::string>, const Command&)> walk = [&](std::vector<std::string> words, const Command& c) {
    EXPECT_FALSE(c.Short.en.empty()) << c.Name;
    EXPECT_FALSE(c.Short.zh.empty()) << c.Name;
    if (words.size() > 0) {
      auto args = words;
      args.push_back("--help");
      auto r = RunLine(args);
      EXPECT_EQ(r.code, 0) << c.Name;
      // String() yields the text in the language in use, so this compares with what the command
      // prints under the same setting.
      EXPECT_TRUE(r.out.starts_with(c.Short.String() + "\n")) << c.Name;
    }
    for (const auto& s : c.Sub) {
      // Works on a copy, so that one command's name does not end up in the path of the next.
      auto w = words;
      w.push_back(s->Name);
      walk(w, *s);
    }
  };
  walk({}, *root);
}

// suggest returns the best candidate or an empty string, by a shared beginning or by edit
// distance.
TEST(Parse, Suggest) {
  struct Case {
    std::string word;
    std::vector<std::string> cands;
    std::string want;
  };
  // "stauts" is one swap of neighbours away from "status". In the "fsh" row zsh and fish are
  // equally close and the first in the list wins, so the order of candidates is part of the
  // result.
  const Case cases[] = {
      {"stauts", {"status", "stop"}, "status"},
      {"stat", {"status", "stop"}, "status"},
      {"s", {"status"}, ""},           // one byte: the prefix rule needs two
      {"xx", {"on"}, ""},              // two edits for a two-byte candidate is too far
      {"o", {"on", "off"}, "on"},      // one edit
      {"LOGS", {"logs"}, "logs"},      // case does not count
      {"fsh", {"bash", "zsh", "fish"}, "zsh"},
      {"abcdef", {"status"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(suggest(c.word, c.cands), c.want) << c.word;
  EXPECT_EQ(distance("ca", "ac"), 1);
  // Distance counts characters, not bytes: each of these takes three bytes in UTF-8, yet swapping
  // them is one edit.
  EXPECT_EQ(distance("中文", "文中"), 1);
  EXPECT_EQ(distance("", "abc"), 3);
  EXPECT_EQ(distance("ca", "abc"), 3);  // optimal string alignment: no substring edited twice
}

// A word with a leading dash is a flag unless it reads as a number. A hexadecimal number needs a
// "p" exponent to count, so -0x1A is a flag and -0x1p-2 is not; -nan is a flag while -inf is a
// number. A lone "-" is an argument, "--" is not.
TEST(Parse, IsFlag) {
  for (const char* w : {"-x", "--level", "-n", "--", "-nan", "-0x1A"}) EXPECT_TRUE(isFlag(w)) << w;
  for (const char* w : {"-", "-5", "-0.5", "-1e3", "-inf", "-Infinity", "x", "-0x1p-2"}) EXPECT_FALSE(isFlag(w)) << w;
}

// DataDir takes the data folder option out of the words before the command is parsed and returns
// the rest with the folder; WantsGUI decides from the words whether the window opens.
TEST(Entry, DataDirAndWindow) {
  struct Case {
    std::vector<std::string> in, rest;
    std::string dir;
  };
  // Both spellings are removed, and the last one given wins: "/b" over "/a". Without a value the
  // word stays in place for the parser to report, and after "--" nothing is taken. An empty value
  // gives the same folder text as no option at all.
  const Case cases[] = {
      {{"--data-dir", "/x"}, {}, "/x"},
      {{"status", "--data-dir=/a", "--data-dir", "/b"}, {"status"}, "/b"},
      {{"--data-dir="}, {}, ""},
      {{"status", "--data-dir"}, {"status", "--data-dir"}, ""},
      {{"status", "--", "--data-dir", "/x"}, {"status", "--", "--data-dir", "/x"}, ""},
  };
  for (const auto& c : cases) {
    auto [rest, dir] = DataDir(c.in);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(dir, c.dir);
  }
  EXPECT_TRUE(WantsGUI({}));
  EXPECT_TRUE(WantsGUI({"zorel://add?x"}));
  EXPECT_TRUE(WantsGUI({"-psn_0_1"}));
  EXPECT_FALSE(WantsGUI({"-psn"}));
  EXPECT_FALSE(WantsGUI({"status", "a://b"}));
}

}  // namespace
}  // namespace zorel::cli

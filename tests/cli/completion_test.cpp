// The completion table and the scripts made from it.
#include <gtest/gtest.h>

#include "cli/commands.h"
#include "run_helper.h"

namespace zorel::cli {
namespace {

using testing::RunLine;

// Checks the word lists that completions() derives from the command tree, then the shell scripts
// that the completion command prints. The table maps a command path to the words that may follow:
// the empty key is the top level, and deeper keys put a blank before each part, as in " route
// show". The scripts embed the same paths, so a change to the key format shows up in both tests.
TEST(Completion, Table) {
  auto t = completions(*tree());
  EXPECT_EQ(t.begin()->first, "");
  const auto& top = t.at("");
  EXPECT_EQ(top.front(), "status");
  // The shared flags come after the commands, so the tail of the top level is its last command and
  // then those three.
  EXPECT_EQ(std::vector<std::string>(top.end() - 4, top.end()),
            (std::vector<std::string>{"version", "--json", "--no-color", "--help"}));
  EXPECT_EQ(t.at(" completion"), (std::vector<std::string>{"bash", "zsh", "fish", "powershell", "--json", "--no-color", "--help"}));
  // No words at all, not even the shared flags, for these two.
  EXPECT_TRUE(t.at(" skin").empty());
  EXPECT_TRUE(t.at(" daemon").empty());
  // A command's own flags stand ahead of the shared ones.
  EXPECT_EQ(t.at(" logs"), (std::vector<std::string>{"--follow", "--lines", "--level", "--json", "--no-color", "--help"}));
  EXPECT_TRUE(t.contains(" route show"));
  EXPECT_FALSE(t.contains(" provider"));  // aliases are never offered
  for (const auto& [path, words] : t)
    for (const auto& w : words) EXPECT_NE(w, "-h") << path;
}

TEST(Completion, Scripts) {
  struct Case {
    std::string shell, first, entry;
  };
  // first must open the script and entry may stand anywhere in it. zsh depends on the former: its
  // completion system looks for #compdef on the first line.
  const Case cases[] = {
      {"bash", "# bash completion for zorel", "    \"\") words=\"status health on off"},
      {"zsh", "#compdef zorel\n", "    \" completion\") next=(bash zsh fish powershell --json --no-color --help) ;;\n"},
      {"fish", "# fish completion for zorel", "complete -c zorel -n 'test (__zorel_path) = \" dns\"' -a \"flush --json --no-color --help\"\n"},
      {"powershell", "# PowerShell completion for zorel", "  ' skin' = ''\n"},
  };
  for (const auto& c : cases) {
    auto r = RunLine({"completion", c.shell});  // no instance is needed
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.starts_with(c.first)) << c.shell;
    EXPECT_NE(r.out.find(c.entry), std::string::npos) << c.shell << "\n" << r.out.substr(0, 600);
    EXPECT_TRUE(r.out.ends_with("\n"));
  }
  // fish leaves out a command with no words, where the PowerShell script keeps it as an empty
  // entry. Both quote styles are searched, so a change of quoting can't hide such an entry.
  EXPECT_EQ(RunLine({"completion", "fish"}).out.find("' skin'"), std::string::npos);
  EXPECT_EQ(RunLine({"completion", "fish"}).out.find("\" skin\""), std::string::npos);
}

}  // namespace
}  // namespace zorel::cli

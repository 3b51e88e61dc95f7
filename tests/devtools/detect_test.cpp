// The reading side of the developer tools: the shell and netcat names, the missing tool groups,
// the buttons a tool's state offers, and which git file a change goes to.
#include "base/files.h"
#include "devtools/fixture.h"

namespace zorel::devtools {
namespace detect_test {

Tool Rec(std::string id, std::string state, std::string source, std::string applied = {}) {
  Tool t;
  t.ID = std::move(id);
  t.State = std::move(state);
  t.Source = std::move(source);
  t.Applied = std::move(applied);
  return t;
}

TEST(Detection, NamesAndActions) {
  struct ShellCase {
    const char* path;
    const char* want;
  };
  for (const auto& c : std::vector<ShellCase>{{"/bin/zsh", "zsh"},
                                              {"/usr/bin/bash", "bash"},
                                              {"/bin/dash", "bash"},
                                              {"/bin/sh", "bash"},
                                              {"", "bash"},
                                              {"/usr/bin/fish", ""},
                                              {"/bin/tcsh", ""},
                                              {"zsh", "zsh"}}) {
    EXPECT_EQ(shellOf("linux", c.path), c.want) << c.path;
  }

  struct NetcatCase {
    const char* help;
    const char* want;
  };
  for (const auto& c : std::vector<NetcatCase>{{"Ncat 7.94 ( https://nmap.org/ncat )", "ncat"},
                                               {"OpenBSD netcat (Debian patchlevel 1.226)", "openbsd"},
                                               {"\t-X proto\tProxy protocol: \"4\", \"5\" (SOCKS) or \"connect\"", "openbsd"},
                                               {"usage: nc [-46] [--proxy_protocol]", "openbsd"},
                                               {"GNU netcat 0.7.1, a rewrite of the famous networking tool.", ""},
                                               {"", ""}}) {
    EXPECT_EQ(netcatKind(c.help), c.want) << c.help;
  }

  struct AbsentCase {
    std::vector<std::string> ids;
    std::vector<std::string> want;
  };
  for (const auto& c : std::vector<AbsentCase>{
           {{}, {}},
           {{"git-ssh"}, {}},
           {{"shell", "git-ssh"}, {"Colima", "Git", "Go · pip · Homebrew"}},
           {{"dockerd", "containers", "shell", "git-ssh"}, {"Git", "Go · pip · Homebrew"}},
           {{"shell", "langs", "git-https", "git-ssh"}, {"Colima"}},
           {{"dockerd", "containers", "shell", "langs", "git-https", "git-ssh"}, {}}}) {
    std::vector<Tool> list;
    for (const auto& id : c.ids) list.push_back(Rec(id, "off", "none"));
    EXPECT_EQ(Absent(list), c.want) << ::testing::PrintToString(c.ids);
  }

  struct ActionCase {
    Tool t;
    const char* proxy;
    const char* direct;
  };
  for (const auto& c : std::vector<ActionCase>{
           {Rec("shell", "off", "none"), "apply", ""},
           {Rec("shell", "on", "zorel", "proxy"), "", "undo"},
           {Rec("shell", "stale", "zorel", "proxy"), "update", "undo"},
           {Rec("shell", "other", "own"), "", ""},
           {Rec("shell", "on", "own"), "", ""},
           {Rec("shell", "unknown", "none"), "", ""},
           {Rec("langs", "off", "follow"), "", ""},
           {Rec("langs", "stale", "follow"), "", ""},
           {Rec("git-https", "off", "none"), "", ""},
           {Rec("git-https", "on", "follow"), "", "direct"},
           {Rec("git-https", "off", "follow"), "", ""},
           {Rec("git-https", "on", "own"), "", ""},
           {Rec("git-https", "off", "zorel", "direct"), "undo", ""},
           {Rec("dockerd", "stale", "zorel", "proxy"), "update", "undo"},
           {Rec("containers", "off", "none"), "apply", ""}}) {
    SCOPED_TRACE(c.t.ID + " " + c.t.State + " " + c.t.Source + " " + c.t.Applied);
    EXPECT_EQ(c.t.ProxyAction(), c.proxy);
    EXPECT_EQ(c.t.DirectAction(), c.direct);
  }
}

class GitFile : public Home {};

// git reads ~/.gitconfig even where its XDG file exists: making git direct writes there and
// leaves the XDG file alone, wherever XDG_CONFIG_HOME points.
TEST_F(GitFile, DirectGoesToTheHomeFileBesideAnXdgFile) {
  for (bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "XDG_CONFIG_HOME set" : "XDG_CONFIG_HOME unset");
    std::string xdg = moved ? "xdg/git/config" : ".config/git/config";
    if (moved) env_["XDG_CONFIG_HOME"] = home_ / "xdg";
    put(xdg, "[user]\n\tname = Me\n");
    Options o = opts(7890);
    auto c = Plan("git-https", "direct", o);
    ASSERT_TRUE(c) << c.error().message();
    ASSERT_TRUE(Commit(*c, o));
    EXPECT_NE(get(".gitconfig").find("proxy = \"\""), std::string::npos);
    EXPECT_EQ(get(xdg), "[user]\n\tname = Me\n");
    EXPECT_EQ(readGitHTTPS(Context::Background(), o, Tool{}).File, "~/.gitconfig");
    ASSERT_FALSE(Undo("git-https", o).err);
    EXPECT_EQ(get(".gitconfig"), "") << "undo leaves the file it made, empty";
    env_.erase("XDG_CONFIG_HOME");
  }
}

}  // namespace detect_test
}  // namespace zorel::devtools

#include <arpa/inet.h>
#include <netinet/in.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "devtools/fixture.h"
#include "testing/netns.h"

namespace zorel::devtools {
namespace {

class Plans : public Home {
 protected:
  void apply(const std::string& id, Options o) {
    auto c = Plan(id, "apply", o);
    ASSERT_TRUE(c) << c.error().message();
    auto s = Commit(*c, o);
    ASSERT_TRUE(s) << s.error().message();
  }
};

TEST_F(Plans, ShellApplyTwiceUpdateAndUndo) {
  Options o = opts(7890);
  put(".bashrc", "alias ll='ls -l'\nexport EDITOR=vi\n");
  std::string before = get(".bashrc");
  apply("shell", o);
  std::string once = get(".bashrc");
  EXPECT_NE(once.find("  export http_proxy=http://127.0.0.1:7890"), std::string::npos);
  // The port is tested with the shell's own connection, no program.
  EXPECT_NE(once.find("if (exec 3<>/dev/tcp/127.0.0.1/7890) 2>/dev/null; then\n"), std::string::npos);
  EXPECT_EQ(once.find(" nc "), std::string::npos);
  // Again: nothing to do.
  auto again = Plan("shell", "apply", o);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Files.empty());

  // User lines after the block: the block moves to the end.
  put(".bashrc", once + "export LATE=1\n");
  auto moved = Plan("shell", "apply", o);
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->Files.size(), 1u);
  EXPECT_TRUE(moved->Files[0].After.ends_with("# <<< zorel\n"));
  EXPECT_NE(moved->Files[0].After.find("export LATE=1\n# >>>"), std::string::npos);
  put(".bashrc", once);

  // The mixed port moved: stale, and the update's diff shows the one changed line.
  Options o2 = opts(7891);
  auto st = readShell(Context::Background(), o2);
  EXPECT_EQ(st.State, "stale");
  EXPECT_EQ(st.Port, 7890);
  EXPECT_EQ(st.ProxyAction(), "update");
  auto upd = Plan("shell", "update", o2);
  ASSERT_TRUE(upd);
  ASSERT_EQ(upd->Files.size(), 1u);
  EXPECT_EQ(upd->Kind, "apply");
  auto d = Diff(upd->Files[0], 2);
  ASSERT_GE(d.size(), 4u);
  EXPECT_EQ(d[0].Op, 8230);  // two lines above the block are left out
  int minus = 0, plus = 0;
  for (const auto& l : d) {
    minus += l.Op == '-';
    plus += l.Op == '+';
  }
  EXPECT_EQ(minus, 2);  // the port test and the exports
  EXPECT_EQ(plus, 2);

  // Undo takes Zorel's lines out, which leaves the file as it was before.
  auto u = Undo("shell", o2);
  ASSERT_FALSE(u.err) << u.err->message();
  EXPECT_TRUE(u.changed);
  EXPECT_EQ(get(".bashrc"), before);
  auto none = Undo("shell", o2);
  EXPECT_FALSE(none.err);
  EXPECT_FALSE(none.changed) << "nothing of Zorel's was left to take out";
}

// The written block sourced by the real shell: the variables only while the port answers.
TEST_F(Plans, ShellBlockExportsOnlyWhileThePortAnswers) {
  struct Shell {
    std::string name, file;
    std::vector<std::string> argv;  // runs the script given last, without the user's start files
  };
  std::vector<Shell> shells = {{"bash", ".bashrc", {"bash", "--norc", "--noprofile", "-c"}},
                               {"zsh", ".zshenv", {"zsh", "-f", "-c"}}};
  bool skipped = false;
  for (const auto& sh : shells) {
    if (LookPath(sh.argv[0]).empty()) {
      // CI installs both shells: there a missing one is a failure, not a skip.
      if (testing::OnCI()) ADD_FAILURE() << sh.name << " is not installed";
      skipped = true;
      continue;
    }
    // A port of our own: bound (so nobody else takes it) but not listening answers "refused".
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    struct Close {
      int fd;
      ~Close() { ::close(fd); }
    } closeIt{sock};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len), 0);
    int port = ntohs(a.sin_port);

    Options o = opts(port);
    o.Shell = sh.name;
    put(sh.file, "export EDITOR=vi\n");
    std::string before = get(sh.file);
    apply("shell", o);
    EXPECT_EQ(readShell(Context::Background(), o).Port, port) << sh.name;  // read back from the block
    auto proxyOf = [&] {
      RunOptions r;
      r.argv = sh.argv;
      r.argv.push_back(". \"$1\"; printf '%s|%s' \"$https_proxy\" \"$EDITOR\"");
      r.argv.push_back(sh.name);
      r.argv.push_back(at(sh.file));
      r.clearEnv = true;
      r.env = {"PATH=/usr/bin:/bin", "HOME=" + home_.path()};
      r.timeout = std::chrono::seconds(60);
      auto got = RunCommand(r);
      EXPECT_TRUE(got && got->Ok()) << sh.name << ": " << (got ? got->err : got.error().message());
      return got ? got->out : std::string();
    };
    EXPECT_EQ(proxyOf(), "|vi") << sh.name << ": nothing listens: no proxy\n" << get(sh.file);
    ASSERT_EQ(::listen(sock, 8), 0);
    EXPECT_EQ(proxyOf(), Sprintf("http://127.0.0.1:%d|vi", port)) << sh.name << ": the port answers\n" << get(sh.file);
    // Undo takes the block out again.
    ASSERT_FALSE(Undo("shell", o).err);
    EXPECT_EQ(get(sh.file), before) << sh.name;
  }
  if (skipped) GTEST_SKIP() << "a shell is not installed here: only the others were tried";
}

// Undo only removes Zorel's lines: a file it created stays, empty, and a final line feed added
// before the block stays too.
TEST_F(Plans, UndoOnlyTakesZorelsLinesOut) {
  Options o = opts();
  // No file at all: apply creates it (0644, folder 0700); undo leaves it, empty, with its mode.
  auto c = Plan("shell", "apply", o);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->Files.size(), 1u);
  EXPECT_EQ(c->Files[0].Before, "");
  ASSERT_TRUE(Commit(*c, o));
  EXPECT_EQ(modeOf(at(".bashrc")), 0644);
  ::chmod(at(".bashrc").c_str(), 0640);
  auto u = Undo("shell", o);
  ASSERT_FALSE(u.err);
  EXPECT_TRUE(u.changed);
  ASSERT_TRUE(PathExists(at(".bashrc")));
  EXPECT_EQ(get(".bashrc"), "");
  EXPECT_EQ(modeOf(at(".bashrc")), 0640) << "an undone file keeps its own mode";

  // A file without a final line feed gains one before the block, and keeps it after undo.
  put(".bashrc", "export A=1");
  apply("shell", o);
  EXPECT_NE(get(".bashrc").find("export A=1\n# >>>"), std::string::npos);
  ASSERT_FALSE(Undo("shell", o).err);
  EXPECT_EQ(get(".bashrc"), "export A=1\n");

  // Edited by the user since: only Zorel's lines go (the user's edit stays).
  apply("shell", o);
  put(".bashrc", get(".bashrc") + "export B=2\n");
  ASSERT_FALSE(Undo("shell", o).err);
  EXPECT_EQ(get(".bashrc"), "export A=1\nexport B=2\n");
}

TEST_F(Plans, CommitRefusesAFileChangedAfterThePreview) {
  Options o = opts();
  put(".bashrc", "x\n");
  auto c = Plan("shell", "apply", o);
  ASSERT_TRUE(c);
  put(".bashrc", "x\ny\n");
  auto s = Commit(*c, o);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "~/.bashrc: The file changed after the preview; look again");
  EXPECT_TRUE(s.error().Is("stale-preview"));
  EXPECT_EQ(get(".bashrc"), "x\ny\n");

  // A file missing at the preview that appeared since, even empty, is a change too.
  std::remove(at(".bashrc").c_str());
  c = Plan("shell", "apply", o);
  ASSERT_TRUE(c);
  put(".bashrc", "");
  EXPECT_FALSE(Commit(*c, o));
}

// A file the user may not give its owner back to (a root-owned ~/.bashrc, a group the user is
// not in) is left as it was, and the failure the window shows says whose it is. The change runs
// as nobody in a child process: only root can lay out a home with someone else's files in it.
TEST_F(Plans, AFileOfAnotherOwnerIsLeftAndTheFailureSaysWhose) {
  if (::geteuid() != 0) {
    if (::zorel::testing::OnCI()) FAIL() << "needs root to give the test's files to root and run the change as nobody";
    GTEST_SKIP() << "needs root to give the test's files to root and run the change as nobody";
  }
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  Options o = opts(7890);
  struct Case {
    std::string file;
    uid_t uid;
    gid_t gid;
    std::function<Status()> change;
    std::string want;
  } cases[] = {
      {".bashrc", 0, 0,
       [&] {
         auto c = Plan("shell", "apply", o);
         return c ? Commit(*c, o) : Status(std::unexpected(c.error()));
       },
       "~/.bashrc belongs to root, so Zorel can't replace it and keep its owner"},
      {".bashrc", kNobody, 0,
       [&] {
         auto c = Plan("shell", "apply", o);
         return c ? Commit(*c, o) : Status(std::unexpected(c.error()));
       },
       "~/.bashrc belongs to the group root, which you aren't in, so Zorel can't replace it and keep its group"},
      {".npmrc", 0, 0, [&] {
         for (const auto& r : o.sources())
           if (r.id == "npm") return SetMirror("npm", r.mirrors.front(), o);
         return Status(Fail("no npm row"));
       },
       "~/.npmrc belongs to root, so Zorel can't replace it and keep its owner"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.file + " of " + std::to_string(k.uid) + ":" + std::to_string(k.gid));
    const std::string before = "export EDITOR=vi\n";
    put(k.file, before);
    for (const auto& dir : {home_.path(), data_.path()}) ASSERT_EQ(::chown(dir.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chown(at(k.file).c_str(), k.uid, k.gid), 0);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(out[0]);
      std::string said;
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0) {
        said = "!could not become nobody";
      } else if (::access(home_.path().c_str(), W_OK | X_OK) != 0) {
        said = "!nobody can't reach the test's folders (TMPDIR)";
      } else {
        auto st = k.change();
        said = st ? "written" : st.error().message();
      }
      (void)!::write(out[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (said.starts_with("!")) {
      if (::zorel::testing::OnCI()) FAIL() << said.substr(1);
      GTEST_SKIP() << said.substr(1);
    }
    EXPECT_EQ(said, k.want);

    // Nothing changed hands, nothing was left beside it.
    struct stat st {};
    ASSERT_EQ(::stat(at(k.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, k.uid);
    EXPECT_EQ(st.st_gid, k.gid);
    EXPECT_EQ(get(k.file), before);
    for (const auto& e : std::filesystem::directory_iterator(home_.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".zorel-")) << e.path();
    std::remove(at(k.file).c_str());
  }
}

TEST_F(Plans, KindsAndTools) {
  Options o = opts();
  struct Case {
    std::string id, kind, err;
  } cases[] = {
      {"shell", "direct", "devtools: shell cannot be made direct"},
      {"langs", "apply", "devtools: langs has no proxy setting of its own"},
      {"nope", "undo", "devtools: unknown tool nope"},
      {"shell", "sideways", "devtools: unknown change \"sideways\""},
  };
  for (const auto& k : cases) {
    auto c = Plan(k.id, k.kind, o);
    ASSERT_FALSE(c) << k.id;
    EXPECT_EQ(c.error().message(), k.err);
  }
  Options fish = o;
  fish.Shell = "";
  env_["SHELL"] = "/usr/bin/fish";
  auto c = Plan("shell", "apply", fish);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "Zorel only connects the terminals of zsh and bash");
  Options nonc = o;
  nonc.Netcat = "none";
  c = Plan("git-ssh", "apply", nonc);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "This needs a netcat that speaks SOCKS: install netcat-openbsd or ncat");
  // zsh tests the port with the netcat too; bash opens the connection itself and needs none.
  nonc.Shell = "zsh";
  c = Plan("shell", "apply", nonc);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "This needs a netcat that speaks SOCKS: install netcat-openbsd or ncat");
  nonc.Shell = "bash";
  EXPECT_TRUE(Plan("shell", "apply", nonc));
}

// The port test of each shell, and the bypass lists that reach the shell as plain text.
TEST_F(Plans, ShellBlockPortTestAndBypassList) {
  struct Case {
    std::string shell, netcat, test;
  } cases[] = {
      {"bash", "openbsd", "(exec 3<>/dev/tcp/127.0.0.1/7890)"},
      {"bash", "none", "(exec 3<>/dev/tcp/127.0.0.1/7890)"},
      {"zsh", "openbsd", "nc -z 127.0.0.1 7890"},
      {"zsh", "ncat", "ncat -z 127.0.0.1 7890"},
  };
  for (const auto& k : cases) {
    Options o = opts(7890);
    o.Shell = k.shell;
    o.Netcat = k.netcat;
    auto b = o.shellBlock();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0], "if " + k.test + " 2>/dev/null; then") << k.shell << " " << k.netcat;
  }
  // An entry the shell would read as more than text is left out whole, a line break included.
  Options o = opts(7890);
  o.NoProxy = {"a.example", "bad\nentry", "q\"x", "$HOME", "back`tick`", "b\\s", "cr\r", "b.example"};
  auto b = o.shellBlock();
  ASSERT_EQ(b.size(), 3u);
  std::string list = "localhost,127.0.0.0/8,127.0.0.1,::1,a.example,b.example";
  EXPECT_EQ(b[1], "  export http_proxy=http://127.0.0.1:7890 https_proxy=http://127.0.0.1:7890 "
                  "HTTP_PROXY=http://127.0.0.1:7890 HTTPS_PROXY=http://127.0.0.1:7890 no_proxy=\"" +
                      list + "\" NO_PROXY=\"" + list + "\"");
}

TEST_F(Plans, SshBlockGoesFirstAndGitDirectLast) {
  Options o = opts(7890);
  put(".ssh/config", "Host box\n  User me\n");
  apply("git-ssh", o);
  std::string cfg = get(".ssh/config");
  EXPECT_TRUE(cfg.starts_with("# >>>"));
  EXPECT_NE(cfg.find("Match host github.com exec \"nc -z 127.0.0.1 7890\"\n  ProxyCommand nc -X 5 -x 127.0.0.1:7890 %h %p\nMatch all\n# <<< zorel\nHost box"),
            std::string::npos);

  put(".gitconfig", "[user]\n\tname = Me\n");
  auto c = Plan("git-https", "direct", o);
  ASSERT_TRUE(c);
  ASSERT_TRUE(Commit(*c, o));
  EXPECT_NE(get(".gitconfig").find("[http \"https://github.com\"]\n  proxy = \"\"\n"), std::string::npos);
  auto t = readGitHTTPS(Context::Background(), o, Tool{});
  EXPECT_EQ(t.Applied, "direct");
  EXPECT_EQ(t.ProxyAction(), "undo");

  auto all = UndoAll(o);
  EXPECT_FALSE(all.err);
  EXPECT_EQ(all.undone, (std::vector<std::string>{"git-https", "git-ssh"}));
  EXPECT_EQ(get(".ssh/config"), "Host box\n  User me\n");
  EXPECT_EQ(get(".gitconfig"), "[user]\n\tname = Me\n");
}

TEST_F(Plans, UndoAllGoesOnAfterAFailure) {
  Options o = opts();
  apply("shell", o);
  put(".ssh/config", "x\n");
  ::chmod(at(".ssh/config").c_str(), 0);
  if (::geteuid() == 0) {
    // root reads anything: make the path unreadable another way.
    std::remove(at(".ssh/config").c_str());
    ::mkdir(at(".ssh/config").c_str(), 0700);
  }
  auto all = UndoAll(o);
  ASSERT_TRUE(all.err);
  EXPECT_TRUE(all.err->message().starts_with("git-ssh: ")) << all.err->message();
  EXPECT_EQ(all.undone, std::vector<std::string>{"shell"});
  EXPECT_EQ(get(".bashrc"), "");
}

TEST(Diffs, Hunks) {
  EXPECT_TRUE(diffTexts("a\nb\n", "a\nb\n", 2).empty());
  std::string x, y;
  for (int i = 0; i < 20; ++i) {
    x += "l" + std::to_string(i) + "\n";
    y += (i == 10 ? std::string("changed") : "l" + std::to_string(i)) + "\n";
  }
  auto d = diffTexts(x, y, 2);
  std::vector<int> ops;
  for (const auto& l : d) ops.push_back(l.Op);
  EXPECT_EQ(ops, (std::vector<int>{8230, ' ', ' ', '-', '+', ' ', ' ', 8230}));
  EXPECT_EQ(d[3].Text, "l10");
  EXPECT_EQ(d[4].Text, "changed");

  auto first = diffTexts("a\nb\nc\nd\ne\n", "z\nb\nc\nd\ne\n", 2);
  EXPECT_EQ(first[0].Op, '-');

  // Large unrelated texts: removed then added, no table.
  std::string big1, big2;
  for (int i = 0; i < 3000; ++i) big1 += "a" + std::to_string(i) + "\n";
  for (int i = 0; i < 2000; ++i) big2 += "b" + std::to_string(i) + "\n";
  auto big = diffTexts(big1, big2, 0);
  ASSERT_EQ(big.size(), 5000u);
  EXPECT_EQ(big[2999].Op, '-');
  EXPECT_EQ(big[3000].Op, '+');
}

TEST(Diffs, CredentialsAreMasked) {
  auto d = diffTexts("{\n\t\"auths\": {\"r\": {\"auth\": \"c2VjcmV0\"}}\n}\n",
                     "{\n\t\"auths\": {\"r\": {\"auth\": \"c2VjcmV0\"}},\n\t\"proxies\": {}\n}\n", 2);
  for (const auto& l : d) EXPECT_EQ(l.Text.find("c2VjcmV0"), std::string::npos) << l.Text;
  EXPECT_EQ(maskSecrets("//registry.example/:_authToken=abc123"), "//registry.example/:_authToken=••••");
  EXPECT_EQ(maskSecrets("index-url = https://me:pw@pypi.example/simple"), "index-url = https://me:••••@pypi.example/simple");
  EXPECT_EQ(maskSecrets("registry=https://registry.example/"), "registry=https://registry.example/");
}

}  // namespace
}  // namespace zorel::devtools

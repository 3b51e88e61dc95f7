/*
 * Exercises Gateway through an in-memory System, then the Linux implementation on temporary files
 * and real child processes, and last the reading of ufw settings. Enable records the forwarding
 * state it finds in a file, turns forwarding on and takes a keep-awake hold; Disable uses that
 * record to put the old state back, drops the hold and removes the file. The fake's flags play the
 * kernel switch, the authorization and the inhibitor, so a test can change them between calls.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "gateway/system.h"
#include "testing/testing.h"

namespace zorel::gateway {
namespace {

struct FakeSystem : System {
  bool fwd = false;
  bool ready = true;
  // Counts writes to the switch, so a test can tell "left alone" from "set to the value it already
  // had".
  int sets = 0;
  bool holding = false;
  bool inhibitorRuns = true;
  bool AnswersDNS(const std::string&) override { return true; }
  Result<bool> Forwarding() override { return fwd; }
  Result<std::pair<Release, std::function<bool()>>> KeepAwake() override {
    holding = true;
    return std::pair{Release([this] { holding = false; }), std::function<bool()>([this] { return inhibitorRuns; })};
  }
  Network GetNetwork() override { return {}; }
  Status Prepare(const std::string&, const std::vector<Step>&) override { return Ok(); }
  bool Ready() override { return ready; }
  Status SetForwarding(bool on) override {
    sets++;
    fwd = on;
    return Ok();
  }
};

// Members are built in this order: path needs dir, and gw needs both sys and path, so gw must stay
// last.
struct GatewayFixture : ::testing::Test {
  testing::TempDir dir;
  std::shared_ptr<FakeSystem> sys = std::make_shared<FakeSystem>();
  std::string path = dir / "gateway-before.json";
  Gateway gw{sys, path};
};

TEST_F(GatewayFixture, ForwardingOffBeforeIsPutBack) {
  ASSERT_TRUE(gw.Enable());
  EXPECT_TRUE(sys->fwd);
  EXPECT_TRUE(gw.Awake());
  auto before = gw.saved();
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->Forwarding);
  std::string first = testing::ReadFileOrDie(path);
  EXPECT_EQ(first.find('\n'), std::string::npos) << "compact, no trailing newline";
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Forwarding is now on because of the first Enable. Recording it again would save true as the
  // earlier state, and Disable would then leave forwarding on.
  ASSERT_TRUE(gw.Enable());
  EXPECT_EQ(testing::ReadFileOrDie(path), first) << "a second enable keeps the first record";
  ASSERT_TRUE(gw.Disable());
  EXPECT_FALSE(sys->fwd);
  EXPECT_FALSE(sys->holding);
  EXPECT_FALSE(gw.Awake());
  EXPECT_FALSE(PathExists(path));
}

TEST_F(GatewayFixture, ForwardingOnBeforeStaysOn) {
  sys->fwd = true;
  ASSERT_TRUE(gw.Enable());
  EXPECT_EQ(sys->sets, 0);
  EXPECT_TRUE(gw.saved()->Forwarding);
  ASSERT_TRUE(gw.Disable());
  EXPECT_TRUE(sys->fwd);
  EXPECT_EQ(sys->sets, 0);
  EXPECT_FALSE(PathExists(path));
}

TEST_F(GatewayFixture, NotReadyAndBrokenRecord) {
  sys->ready = false;
  auto st = gw.Enable();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Gateway mode needs a one-time authorization first");
  // The record stays, so a later Disable still knows the state before.
  EXPECT_TRUE(gw.saved());
  sys->fwd = true;  // turned on behind our back; restoring needs the rule
  st = gw.Disable();
  ASSERT_FALSE(st);
  EXPECT_TRUE(PathExists(path)) << "the record stays when the restore failed";
  sys->ready = true;
  ASSERT_TRUE(gw.Disable());
  EXPECT_FALSE(sys->fwd);

  testing::WriteFile(path, "{not json");
  ASSERT_TRUE(gw.Disable());
  EXPECT_TRUE(PathExists(path)) << "an unreadable record is left alone";
  ASSERT_TRUE(gw.Enable());
  EXPECT_TRUE(gw.saved()) << "and overwritten by the next enable";
}

TEST_F(GatewayFixture, AwakeOnlyWhileTheInhibitorRuns) {
  ASSERT_TRUE(gw.Enable());
  EXPECT_TRUE(gw.Awake());
  // Only the liveness check changes; holding stays true. Awake must therefore ask the check again
  // rather than remember that a hold was taken.
  sys->inhibitorRuns = false;
  EXPECT_FALSE(gw.Awake());
  sys->inhibitorRuns = true;
  ASSERT_TRUE(gw.Enable());
  EXPECT_TRUE(gw.Awake()) << "the next enable takes a new hold";
}

TEST(Linux, SwitchReadyAndRule) {
  testing::TempDir dir;
  Linux l;
  l.forwardPath = dir / "ip_forward";
  l.ruleDir = dir / "sudoers.d";
  testing::WriteFile(l.forwardPath, "0\n");
  EXPECT_EQ(l.Forwarding(), false);
  for (const char* on : {"1", "2\n"}) {
    testing::WriteFile(l.forwardPath, on);
    EXPECT_EQ(l.Forwarding(), true) << on;
  }
  // Runs only as root. The loop left "2\n" in the file, so reading "0\n" back proves that
  // SetForwarding wrote it.
  if (::geteuid() == 0) {
    l.uid = 0;
    ASSERT_TRUE(l.SetForwarding(false));
    EXPECT_EQ(testing::ReadFileOrDie(l.forwardPath), "0\n");
    EXPECT_TRUE(l.Ready());
  }
  // A rule path that is a link to a root-owned file does not count.
  l.uid = 4242;
  ::mkdir(l.ruleDir.c_str(), 0755);
  testing::WriteFile(dir / "target", "x");
  ASSERT_EQ(::symlink((dir / "target").c_str(), l.rulePath().c_str()), 0);
  EXPECT_FALSE(l.Ready());

  // In sudoers, # followed by digits is a user id, so the last line is a rule and not a comment.
  // The arguments are spelled out, which limits the grant to the values 0 and 1.
  EXPECT_EQ(ruleText(1000, "/usr/sbin/sysctl"),
            "# Written by zorel for its gateway mode: lets this user turn IPv4\n"
            "# forwarding on and off without a password. Delete the file to undo it.\n"
            "#1000 ALL = (root) NOPASSWD: /usr/sbin/sysctl -w net.ipv4.ip_forward=0, /usr/sbin/sysctl -w "
            "net.ipv4.ip_forward=1\n");
}

TEST(Linux, ForwardWriteErrors) {
  // The errno picks the message: EROFS and EPERM get specific advice, while another code such as
  // EIO keeps the original text behind a general prefix.
  EXPECT_NE(forwardWriteError(Error("x", EROFS)).message().find("/proc/sys is read-only"), std::string::npos);
  EXPECT_NE(forwardWriteError(Error("x", EPERM)).message().find("--sysctl net.ipv4.ip_forward=1"), std::string::npos);
  EXPECT_EQ(forwardWriteError(Error("boom", EIO)).message(), "Couldn't change IP forwarding: boom");
}

// The steps root runs: the rule is written from fixed text under a fresh hidden name, checked,
// then renamed; a rule that fails the check never reaches its place, and an attacker's link at
// the hidden name is replaced, not followed.
TEST(Linux, PrepareStepsWriteCheckMove) {
  testing::TempDir dir;
  Linux l;
  l.uid = 1000;
  l.ruleDir = dir / "sudoers.d";
  ::mkdir(l.ruleDir.c_str(), 0755);
  auto steps = l.prepareSteps();
  std::string sc;
  for (const auto& s : steps) {
    std::string t;
    // Even pieces are shell text and odd pieces are values put in single quotes: {"cat ", "a b"}
    // becomes cat 'a b'. Steps are joined with &&, so the first failure stops the rest.
    for (size_t i = 0; i < s.size(); i++) t += i % 2 == 0 ? s[i] : "'" + s[i] + "'";
    sc += (sc.empty() ? "" : " && ") + t;
  }
  EXPECT_LT(sc.find("visudo -cqf"), sc.find(" -f -T -- "));
  if (::geteuid() != 0 || LookPath("visudo").empty()) {
    if (testing::OnCI()) FAIL() << "needs root and visudo (sudo, scripts/install-deps.sh)";
    GTEST_SKIP() << "needs root and visudo";
  }
  std::string hidden = l.ruleDir + "/.zorel-gateway-1000.new";
  testing::WriteFile(dir / "victim", "keep");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), hidden.c_str()), 0);
  auto r = RunCommand({.argv = {"/bin/sh", "-c", sc}, .timeout = 10s});
  ASSERT_TRUE(r && r->Ok()) << (r ? r->err : r.error().message());
  EXPECT_EQ(testing::ReadFileOrDie(dir / "victim"), "keep");
  EXPECT_EQ(testing::ReadFileOrDie(l.rulePath()), ruleText(1000, rootBin("sysctl")));
  struct stat st{};
  // lstat looks at the entry itself. A symbolic link left at the rule's place would show its own
  // mode instead of the file's 0440.
  ASSERT_EQ(::lstat(l.rulePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0440u);
}

// The keep-awake child's watcher: whenever its release may still signal the child (before the
// watcher marks it ended), the child is not yet reaped, so its pid can't have gone to another
// process. Ended by the release and ended on its own.
TEST(Linux, WatchedChildIsSignalledOnlyWhileItIsOurs) {
  for (bool byRelease : {true, false}) {
    SCOPED_TRACE(byRelease ? "released" : "ended on its own");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
    std::atomic<int> seen{0};  // 1: unreaped when its end was seen, 2: already reaped
    auto [release, alive] = watchChild(pid, [pid, &seen] {
      siginfo_t info{};
      // WNOWAIT peeks without reaping, so the watcher can still collect the child afterwards.
      // WNOHANG returns at once, leaving si_pid at 0 if the child hasn't ended; for a child
      // already reaped, waitid fails.
      bool ours = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == pid;
      seen = ours ? 1 : 2;
    });
    EXPECT_TRUE(alive());
    if (byRelease) {
      release();
    } else {
      ::kill(pid, SIGTERM);
      // The child ends at its own pace here, so the result is polled, whereas after release alive
      // must be false at once.
      EXPECT_TRUE(zorel::testing::Eventually([&] { return !alive(); }, std::chrono::seconds(30)));
    }
    EXPECT_FALSE(alive());
    EXPECT_EQ(seen.load(), 1);
    // The watcher reaps it right after: nothing is left of it.
    EXPECT_TRUE(zorel::testing::Eventually([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, std::chrono::seconds(30)));
  }
}

TEST(Firewall, UfwConf) {
  EXPECT_TRUE(ufwEnabled("# comment\nENABLED=\"Yes\"\n"));
  EXPECT_TRUE(ufwEnabled("ENABLED='yes'"));
  EXPECT_FALSE(ufwEnabled("ENABLED=no\nENABLED=yes\n")) << "the first line decides";
  // Quotes and letter case around the value don't matter, but the key must touch the equals sign.
  EXPECT_FALSE(ufwEnabled("ENABLED =yes\n"));
  EXPECT_FALSE(ufwEnabled(""));
}

}  // namespace
}  // namespace zorel::gateway

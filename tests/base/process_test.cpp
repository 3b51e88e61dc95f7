/*
 * Runs real programs through RunCommand, which reports how a program ended, and Output, which
 * gives only its stdout or an error. The tests cover streams, arguments, input, timeouts and
 * cancelling, and need a Unix system with sh and /proc. The last test swaps the process-wide
 * runner and must put it back.
 */
#include "base/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "base/files.h"
#include "testing/testing.h"

namespace zorel {
namespace {

TEST(Run, CapturesOutputAndStatus) {
  auto r = RunCommand({.argv = {"sh", "-c", "echo out; echo err >&2; exit 3"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->exitCode, 3);
  EXPECT_EQ(r->Describe(), "exit status 3");
  // RunCommand treats a non-zero exit as a result; Output makes it an error, with stderr, less its
  // newline, as the detail.
  auto o = Output({.argv = {"sh", "-c", "echo bad >&2; exit 1"}});
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().message(), "exit status 1: bad");
  // Joined, the two streams keep the order they were written in.
  auto j = RunCommand({.argv = {"sh", "-c", "echo 1; echo 2 >&2; echo 3; echo 4 >&2"}, .joinErr = true});
  ASSERT_TRUE(j);
  EXPECT_EQ(j->out, "1\n2\n3\n4\n");
  EXPECT_EQ(j->err, "");
}

TEST(Run, ArgumentsAreNeverShellWords) {
  // printf repeats its format until the arguments run out, so each argument shows up as one piece
  // ending in "|".
  auto r = Output({.argv = {"printf", "%s|", "a b", "$(echo no)", ";ls"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "a b|$(echo no)|;ls|");
}

TEST(Run, InputEnvAndDir) {
  testing::TempDir dir;
  auto r = Output({.argv = {"sh", "-c", "cat; echo \"$ZX\"; pwd"}, .input = "in\n", .dir = dir.path(), .env = {"ZX=42"}});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "in\n42\n" + dir.path() + "\n");
  // 1 MiB is more than a pipe holds by default on Linux, so the input can't be written in one go
  // before the child reads.
  auto big = Output({.argv = {"wc", "-c"}, .input = std::string(1 << 20, 'x')});
  ASSERT_TRUE(big);
  EXPECT_EQ(std::stoi(*big), 1 << 20);
}

TEST(Run, TimeoutKillsTheWholeGroup) {
  testing::TempDir dir;
  std::string pidFile = dir / "child.pid";
  auto start = std::chrono::steady_clock::now();
  // The shell saves the pid of its background sleep and then waits, so both processes are still
  // running when the 300 ms are up.
  auto r = RunCommand({.argv = {"sh", "-c", "sleep 30 & echo $! > " + pidFile + "; wait"}, .timeout = 300ms});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timedOut);
  EXPECT_FALSE(r->Ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // the grandchild went with it
  pid_t child = std::stoi(*ReadFile(pidFile));
  // gone, or a zombie waiting for whoever reaps orphans here
  auto alive = [&] {
    auto stat = ReadFile("/proc/" + std::to_string(child) + "/stat");
    if (!stat) return false;
    // The name in parentheses may itself contain ")", so the last one is searched for. In "1234
    // (sleep) S 1" it is at 11, and the state letter is at 13.
    auto close = stat->rfind(')');
    return close != std::string::npos && stat->substr(close + 2, 1) != "Z";
  };
  // Polls for about a second at most, as a killed process may take a moment to go.
  for (int i = 0; i < 50 && alive(); i++) ::usleep(20000);
  EXPECT_FALSE(alive());
}

TEST(Run, ContextCancelStopsIt) {
  Context ctx = Context::WithCancel(Context::Background());
  std::thread t([&] {
    std::this_thread::sleep_for(100ms);
    ctx.Cancel();
  });
  auto r = RunCommand({.argv = {"sleep", "30"}, .timeout = Duration(0), .ctx = &ctx});
  // Joined before the assertion, because returning with a joinable std::thread would end the whole
  // program.
  t.join();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timedOut);
}

TEST(Run, MissingProgramAndReplacement) {
  auto r = RunCommand({.argv = {"zorel-no-such-program"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().NotExist());
  SetRunner([](const RunOptions& o) -> Result<RunResult> {
    RunResult res;
    res.exitCode = 0;
    res.out = "fake " + o.argv[0];
    return res;
  });
  EXPECT_EQ(*Output({.argv = {"gsettings"}}), "fake gsettings");
  // Brings back the real runner; with the fake still set, the next line would get a success.
  SetRunner(nullptr);
  EXPECT_FALSE(RunCommand({.argv = {"zorel-no-such-program"}}));
}

}  // namespace
}  // namespace zorel

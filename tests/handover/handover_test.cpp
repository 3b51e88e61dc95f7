// handover.json and its claim files: what counts as a pending handover, who wins a claim, and
// the guard's watch.
#include "handover/handover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/files.h"
#include "testing/testing.h"

namespace zorel::handover {
namespace {

using namespace std::chrono_literals;

Handover Sample() { return {4242, "/opt/zorel/mihomo", "2026-12-01T09:41:00.123456789+08:00", randomID()}; }

TEST(Handover, RandomIDsAreBase32AndDiffer) {
  std::string a = randomID(), b = randomID();
  EXPECT_EQ(a.size(), 26u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos) << a;
}

TEST(Handover, WrittenCompactAndPrivateThenReadBack) {
  testing::TempDir tmp;
  Handover h = Sample();
  ASSERT_TRUE(writeHandover(tmp.path(), h));
  std::string text = testing::ReadFileOrDie(tmp / "handover.json");
  EXPECT_EQ(text, R"({"pid":4242,"bin":"/opt/zorel/mihomo","at":"2026-12-01T09:41:00.123456789+08:00","id":")" + h.ID + R"("})");
  struct stat st{};
  ASSERT_EQ(::stat((tmp / "handover.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = pendingHandover(tmp.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->PID, 4242);
  EXPECT_EQ(back->ID, h.ID);
}

// Files that are not a handover of this user are treated as absent.
TEST(Handover, InvalidForeignOrOpenFilesAreNotPending) {
  testing::TempDir tmp;
  std::string id = randomID();
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
  } cases[] = {
      {"pid 1", R"({"pid":1,"bin":"/x","at":"","id":")" + id + "\"}", 0600},
      {"pid 0", R"({"pid":0,"bin":"/x","at":"","id":")" + id + "\"}", 0600},
      {"pid text", R"({"pid":"77","bin":"/x","at":"","id":")" + id + "\"}", 0600},
      {"relative bin", R"({"pid":77,"bin":"x","at":"","id":")" + id + "\"}", 0600},
      {"bad id", R"({"pid":77,"bin":"/x","at":"","id":"../../etc"})", 0600},
      {"not json", "{\"pid\":77,", 0600},
      {"readable by others", R"({"pid":77,"bin":"/x","at":"","id":")" + id + "\"}", 0644},
  };
  for (const auto& c : cases) {
    std::string path = tmp / "handover.json";
    testing::WriteFile(path, c.text);
    ::chmod(path.c_str(), c.mode);
    EXPECT_FALSE(pendingHandover(tmp.path())) << c.name;
    EXPECT_FALSE(claimHandover(tmp.path())) << c.name;
  }
  // A link to a good file elsewhere is not followed.
  testing::TempDir other;
  Handover h = Sample();
  ASSERT_TRUE(writeHandover(other.path(), h));
  ::unlink((tmp / "handover.json").c_str());
  ASSERT_EQ(::symlink((other / "handover.json").c_str(), (tmp / "handover.json").c_str()), 0);
  EXPECT_FALSE(pendingHandover(tmp.path()));
}

// One claimer wins; the file goes; an existing claim file means no pending handover; the next
// handover drops the old claims.
TEST(Handover, ExactlyOneClaimWins) {
  testing::TempDir tmp;
  Handover h = Sample();
  ASSERT_TRUE(writeHandover(tmp.path(), h));
  std::atomic<int> wins{0};
  std::vector<std::thread> claimers;
  for (int i = 0; i < 8; i++)
    claimers.emplace_back([&] {
      if (claimHandover(tmp.path())) wins++;
    });
  for (auto& t : claimers) t.join();
  EXPECT_EQ(wins.load(), 1);
  EXPECT_FALSE(PathExists(tmp / "handover.json"));
  std::string claim = tmp / ("handover-" + h.ID + ".claimed");
  struct stat st{};
  ASSERT_EQ(::stat(claim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(writeHandover(tmp.path(), h));  // the same id again: already claimed
  EXPECT_FALSE(pendingHandover(tmp.path()));
  dropClaims(tmp.path());
  EXPECT_FALSE(PathExists(claim));
  EXPECT_TRUE(pendingHandover(tmp.path()));
}

// The guard stops watching at once when nothing is pending or the core named is not the live
// one of the data folder.
TEST(Handover, GuardEndsWhenNothingIsLeftToGuard) {
  testing::TempDir tmp;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(guardWatch(tmp.path(), 20s, 10ms));
  ASSERT_TRUE(writeHandover(tmp.path(), Sample()));  // pid 4242 is no core here
  EXPECT_FALSE(guardWatch(tmp.path(), 20s, 10ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(Handover, TheQuestionsTexts) {
  auto t = stopLeftCoreText();
  EXPECT_NE(t.message.find("\n\n"), std::string::npos);
  EXPECT_FALSE(t.yes.empty());
  EXPECT_FALSE(t.no.empty());
}

TEST(Handover, AGuardThatCannotStartIsAnError) {
  auto bad = handover::startGuard("/nonexistent/zorel", "/tmp");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("the guard could not be started"), std::string::npos) << bad.error().message();
  EXPECT_TRUE(handover::startGuard("/bin/true", "/tmp"));
}

}  // namespace
}  // namespace zorel::handover

#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "testing/testing.h"

namespace zorel {
namespace {

mode_t ModeOf(const std::string& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(Files, AtomicWriteReplacesWholeWithPrivateMode) {
  testing::TempDir dir;
  std::string p = dir / "settings.json";
  ASSERT_TRUE(WriteFileAtomic(p, "one"));
  ASSERT_TRUE(WriteFileAtomic(p, "two, longer"));
  EXPECT_EQ(*ReadFile(p), "two, longer");
  EXPECT_EQ(ModeOf(p), 0600u);
  EXPECT_FALSE(PathExists(p + ".tmp"));
  ASSERT_TRUE(WriteFileAtomic(dir / "pub", "x", {.mode = 0644}));
  EXPECT_EQ(ModeOf(dir / "pub"), 0644u);
}

TEST(Files, ConcurrentUniqueWritersNeverTear) {
  testing::TempDir dir;
  std::string p = dir / "index.json";
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; i++) {
    ts.emplace_back([&, i] {
      std::string body(4096, static_cast<char>('a' + i));
      for (int k = 0; k < 20; k++) ASSERT_TRUE(WriteFileAtomic(p, body, {.uniqueTemp = true}));
    });
  }
  for (auto& t : ts) t.join();
  std::string got = *ReadFile(p);
  ASSERT_EQ(got.size(), 4096u);
  EXPECT_EQ(got, std::string(4096, got[0]));
}

// The old file must survive a write that fails for real: a full file system.
TEST(Files, FailedWriteKeepsOldFile) {
  testing::TempDir dir;
  std::string mnt = dir / "small";
  ASSERT_TRUE(MakeDirs(mnt));
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
    if (::zorel::testing::OnCI()) FAIL() << "cannot mount a tmpfs here";
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  std::string p = mnt + "/settings.json";
  ASSERT_TRUE(WriteFileAtomic(p, "precious"));
  auto st = WriteFileAtomic(p, std::string(1 << 20, 'x'));
  EXPECT_FALSE(st);
  EXPECT_EQ(*ReadFile(p), "precious");
  EXPECT_FALSE(PathExists(p + ".tmp"));
  ::umount2(mnt.c_str(), MNT_DETACH);
}

TEST(Files, FailedWriteOnReadOnlyMount) {
  testing::TempDir dir;
  std::string mnt = dir / "ro";
  ASSERT_TRUE(MakeDirs(mnt));
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
    if (::zorel::testing::OnCI()) FAIL() << "cannot mount a tmpfs here";
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  std::string p = mnt + "/settings.json";
  ASSERT_TRUE(WriteFileAtomic(p, "precious"));
  ASSERT_EQ(::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  auto st = WriteFileAtomic(p, "new");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("settings.json"), std::string::npos);
  EXPECT_EQ(*ReadFile(p), "precious");
  ::umount2(mnt.c_str(), MNT_DETACH);
}

TEST(Files, ReadAndDirs) {
  testing::TempDir dir;
  auto missing = ReadFile(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().NotExist());
  std::string deep = dir / "a/b/c";
  ASSERT_TRUE(MakeDirs(deep, 0700));
  EXPECT_EQ(ModeOf(deep), 0700u);
  EXPECT_EQ(ModeOf(dir / "a"), 0700u);
  ASSERT_TRUE(MakeDirs(deep));  // existing is fine
  testing::WriteFile(dir / "file", "x");
  EXPECT_FALSE(MakeDirs(dir / "file/sub"));
  EXPECT_EQ(JoinPath("/a/", "/b", "c"), "/a/b/c");
  EXPECT_EQ(DirName("/a/b/c.json"), "/a/b");
  EXPECT_EQ(BaseName("/a/b/c.json"), "c.json");
  EXPECT_EQ(DirName("c.json"), ".");
}

}  // namespace
}  // namespace zorel

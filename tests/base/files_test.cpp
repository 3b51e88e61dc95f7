#include "base/files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include <thread>
#include <vector>

#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel {
namespace {

mode_t ModeOf(const std::string& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The temporary files a writer left in a folder (links planted by a test are not counted).
std::vector<std::string> LeftTemps(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      struct stat st{};
      if (IsLeftTemp(e->d_name) && ::lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        out.push_back(e->d_name);
    }
    ::closedir(d);
  }
  return out;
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

// A file whose format names its temporary goes through exactly that name: a leftover from a
// crash is written over, a link planted there is refused, and only the rename names the file.
TEST(Files, WriteThroughANamedTemporary) {
  testing::TempDir dir;
  std::string p = dir / "devices.json", tmp = p + ".tmp";
  testing::WriteFile(tmp, "left by a crash, and longer than what comes");
  ASSERT_TRUE(WriteFileVia(p, tmp, "new", 0600));
  EXPECT_EQ(*ReadFile(p), "new");
  EXPECT_EQ(ModeOf(p), 0600u);
  EXPECT_FALSE(PathExists(tmp));

  std::string aside = dir / "aside";
  testing::WriteFile(aside, "untouched");
  ASSERT_EQ(::symlink(aside.c_str(), tmp.c_str()), 0);
  auto st = WriteFileVia(p, tmp, "newer", 0600);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(kKindTempWrite)) << st.error().message();
  EXPECT_EQ(*ReadFile(aside), "untouched");
  EXPECT_EQ(*ReadFile(p), "new");
  ::unlink(tmp.c_str());

  // A folder in the way of the rename fails the rename, not the temporary.
  std::string blocked = dir / "blocked";
  ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
  testing::WriteFile(blocked + "/x", "x");
  auto rn = WriteFileVia(blocked, blocked + ".tmp", "data", 0600);
  ASSERT_FALSE(rn);
  EXPECT_FALSE(rn.error().Is(kKindTempWrite)) << rn.error().message();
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

// The old file must survive a write that fails for real: a full file system (a small tmpfs,
// mounted in a mount namespace of the test's own).
TEST(Files, FailedWriteKeepsOldFile) {
  testing::TempDir dir;
  std::string mnt = dir / "small";
  ASSERT_TRUE(MakeDirs(mnt));
  auto r = testing::InMountns([&] {
    ASSERT_EQ(::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    std::string p = mnt + "/settings.json";
    ASSERT_TRUE(WriteFileAtomic(p, "precious"));
    auto st = WriteFileAtomic(p, std::string(1 << 20, 'x'));
    EXPECT_FALSE(st);
    EXPECT_EQ(*ReadFile(p), "precious");
    EXPECT_FALSE(PathExists(p + ".tmp"));
    EXPECT_TRUE(LeftTemps(mnt).empty());
  });
  ZOREL_MOUNTNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
}

TEST(Files, FailedWriteOnReadOnlyMount) {
  testing::TempDir dir;
  std::string mnt = dir / "ro";
  ASSERT_TRUE(MakeDirs(mnt));
  auto r = testing::InMountns([&] {
    ASSERT_EQ(::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    std::string p = mnt + "/settings.json";
    ASSERT_TRUE(WriteFileAtomic(p, "precious"));
    ASSERT_EQ(::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    auto st = WriteFileAtomic(p, "new");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find("settings.json"), std::string::npos);
    EXPECT_EQ(*ReadFile(p), "precious");
  });
  ZOREL_MOUNTNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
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

// Another local user who may write to the folder plants links where the writer will open
// its temporary file (the old fixed name, or the name the last write used) and at the target
// itself. None of them redirects the write: the victim's file stays as it was, and the target
// ends up a regular file holding the new data.
TEST(Files, PlantedLinksDoNotRedirectWrites) {
  testing::TempDir dir;
  std::string victim = dir / "victim";
  testing::WriteFile(victim, "victim's own");
  mode_t victimMode = ModeOf(victim);
  struct Case {
    const char* name;
    std::function<void(const std::string& target, const std::string& lastTemp)> plant;
  };
  std::vector<Case> cases = {
      {"fixed temp name", [&](const std::string& t, const std::string&) { ::symlink(victim.c_str(), (t + ".tmp").c_str()); }},
      {"last temp name", [&](const std::string&, const std::string& last) { ::symlink(victim.c_str(), last.c_str()); }},
      {"the target", [&](const std::string& t, const std::string&) { ::symlink(victim.c_str(), t.c_str()); }},
      {"dangling link at the last temp name",
       [&](const std::string&, const std::string& last) { ::symlink((dir / "nowhere").c_str(), last.c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string target = dir / (std::string("settings-") + std::to_string(&c - cases.data()) + ".json");
    ASSERT_TRUE(WriteFileAtomic(target, "first"));
    // The name a writer that reuses names would pick next.
    auto last = WriteTempBeside(target, "probe");
    ASSERT_TRUE(last);
    ::unlink(last->c_str());
    if (std::string(c.name) != "the target") {
      ASSERT_TRUE(WriteFileAtomic(target, "keep"));
    }
    c.plant(target, *last);
    ASSERT_TRUE(WriteFileAtomic(target, "new data"));
    EXPECT_EQ(*ReadFile(victim), "victim's own");
    EXPECT_EQ(ModeOf(victim), victimMode);
    struct stat st{};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(*ReadFile(target), "new data");
    EXPECT_TRUE(LeftTemps(dir.path()).empty());
  }
}

// Temporary names are fresh each time: nothing can be planted in advance.
TEST(Files, TemporaryNamesAreUnpredictable) {
  testing::TempDir dir;
  std::string target = dir / "index.json";
  std::set<std::string> seen;
  for (int i = 0; i < 50; i++) {
    auto t = WriteTempBeside(target, "x");
    ASSERT_TRUE(t);
    EXPECT_EQ(DirName(*t), dir.path());
    EXPECT_TRUE(IsLeftTemp(BaseName(*t))) << *t;
    EXPECT_NE(*t, target + ".tmp");
    EXPECT_TRUE(seen.insert(*t).second) << *t;
    ::unlink(t->c_str());
  }
  for (const char* name : {"index.json", "index.json.tmp", "a.tmp", "x.0123456789ab", "x.0123456789aZ.tmp", "x.012345678.tmp"})
    EXPECT_FALSE(IsLeftTemp(name)) << name;
  EXPECT_TRUE(IsLeftTemp("index.json.0123456789ab.tmp"));
}

// A path the user named for output: what exists and is not a regular file is refused and
// left exactly as it was; a regular file or a link to one is written.
TEST(Files, OutputTargetsThatAreNotRegularFilesAreRefused) {
  testing::TempDir dir;
  std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0640), 0);
  ASSERT_TRUE(MakeDirs(dir / "folder"));
  std::vector<std::string> targets = {fifo, dir / "folder"};
  // A character device of the test's own (the machine's /dev/null is not put at risk).
  std::string dev = dir / "null";
  if (::mknod(dev.c_str(), S_IFCHR | 0620, makedev(1, 3)) == 0) {
    targets.push_back(dev);
    std::string linkToDev = dir / "null-link";
    ASSERT_EQ(::symlink(dev.c_str(), linkToDev.c_str()), 0);
    targets.push_back(linkToDev);
  }
  for (const std::string& p : targets) {
    SCOPED_TRACE(p);
    struct stat before{};
    ASSERT_EQ(::lstat(p.c_str(), &before), 0);
    auto st = WriteOutputFile(p, "data");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(kKindNotRegular));
    EXPECT_NE(st.error().message().find(p), std::string::npos) << st.error().message();
    struct stat after{};
    ASSERT_EQ(::lstat(p.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  }
  // A missing file is created; a regular one replaced; a link to one writes the file and
  // stays a link.
  std::string fresh = dir / "fresh.png";
  ASSERT_TRUE(WriteOutputFile(fresh, "one"));
  EXPECT_EQ(*ReadFile(fresh), "one");
  EXPECT_EQ(ModeOf(fresh), 0644u);
  ASSERT_TRUE(WriteOutputFile(fresh, "two"));
  EXPECT_EQ(*ReadFile(fresh), "two");
  std::string link = dir / "link.png";
  ASSERT_EQ(::symlink(fresh.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WriteOutputFile(link, "three"));
  struct stat lst{};
  ASSERT_EQ(::lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(*ReadFile(fresh), "three");
  EXPECT_TRUE(LeftTemps(dir.path()).empty());
}

TEST(Files, PrivateDirs) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    mode_t mode;
    bool narrowed;
    mode_t after;
  };
  for (const Case& c : {Case{"group and others may write", 0777, true, 0700}, Case{"group may write", 0770, true, 0700},
                        Case{"others may write", 0703, true, 0700}, Case{"only read by others", 0755, false, 0755},
                        Case{"private", 0700, false, 0700}}) {
    SCOPED_TRACE(c.name);
    std::string d = dir / c.name;
    ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(d.c_str(), c.mode), 0);
    auto r = MakePrivateDir(d);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.narrowed);
    EXPECT_EQ(ModeOf(d), c.after);
  }
  auto made = MakePrivateDir(dir / "new/deeper");
  ASSERT_TRUE(made);
  EXPECT_FALSE(*made);
  EXPECT_EQ(ModeOf(dir / "new/deeper"), 0700u);
  testing::WriteFile(dir / "file", "x");
  EXPECT_FALSE(MakePrivateDir(dir / "file"));
  // Another user's folder is refused, and not changed.
  std::string theirs = dir / "theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
  ::chmod(theirs.c_str(), 0777);
  if (::chown(theirs.c_str(), ::geteuid() + 4242, ::getegid()) == 0) {
    auto r = MakePrivateDir(theirs);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(theirs), std::string::npos);
    EXPECT_EQ(ModeOf(theirs), 0777u);
  }
}

}  // namespace
}  // namespace zorel

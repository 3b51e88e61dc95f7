#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "base/files.h"
#include "cli/entry.h"
#include "platform/datadir.h"
#include "platform/memory.h"
#include "platform/module_file.h"
#include "testing/testing.h"

namespace zorel {
namespace {

constexpr uint64_t MiB = 1 << 20;

TEST(Memory, LimitFor) {
  struct {
    uint64_t live, want;
  } cases[] = {
      {0, 96 * MiB},  {10 * MiB, 96 * MiB},  {48 * MiB, 96 * MiB},       {49 * MiB, 112 * MiB},
      {60 * MiB, 128 * MiB}, {64 * MiB, 128 * MiB}, {64 * MiB + 1, 144 * MiB}, {1024 * MiB, 2048 * MiB},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::limitFor(c.live), c.want) << c.live;
}

// Once a large block was freed, a later one of a smaller but still large size is mapped on
// its own again (and so handed back when freed), not carved from the heap for good.
TEST(Memory, LargeBlocksStayMappedAfterALargerOneWasFreed) {
  platform::limitMemory();
  void* big = std::malloc(8 * MiB);
  ASSERT_NE(big, nullptr);
  static_cast<char*>(big)[0] = 1;
  std::free(big);
  size_t before = mallinfo2().hblks;
  void* next = std::malloc(2 * MiB);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(mallinfo2().hblks, before + 1);
  std::free(next);
}

// The heaps glibc keeps, as malloc_info lists them.
int HeapCount() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  malloc_info(0, out);
  std::fclose(out);
  int n = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; at++) n++;
  std::free(text);
  return n;
}

// Threads that start after the rule took effect allocate from the heaps there are: none of
// them gets a heap of its own that would stay large after its work.
TEST(Memory, ThreadsShareTheHeaps) {
  platform::limitMemory();
  int before = HeapCount();
  ASSERT_GE(before, 1);
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++)
    threads.emplace_back([&] {
      std::vector<std::unique_ptr<char[]>> blocks;
      for (int k = 0; k < 1000; k++) blocks.emplace_back(new char[200]);
      ready++;
      while (ready.load() < kThreads) std::this_thread::yield();  // all hold memory at once
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(HeapCount(), before);
}

// A 64-bit ELF image whose only content is a GNU build ID note (and padding).
std::string ImageWithID(const std::string& id, size_t pad = 4096) {
  Elf64_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS64;
  eh.e_phoff = sizeof eh;
  eh.e_phentsize = sizeof(Elf64_Phdr);
  eh.e_phnum = 1;
  Elf64_Nhdr nh{4, static_cast<Elf64_Word>(id.size()), NT_GNU_BUILD_ID};
  Elf64_Phdr ph{};
  ph.p_type = PT_NOTE;
  ph.p_offset = sizeof eh + sizeof ph;
  size_t padded = (id.size() + 3) / 4 * 4;
  ph.p_filesz = sizeof nh + 4 + padded;
  std::string out(reinterpret_cast<const char*>(&eh), sizeof eh);
  out.append(reinterpret_cast<const char*>(&ph), sizeof ph);
  out.append(reinterpret_cast<const char*>(&nh), sizeof nh);
  out.append("GNU\0", 4);
  out += id;
  out.append(padded - id.size(), '\0');
  out.append(pad, 'x');
  return out;
}

std::string ReadFd(int fd) {
  std::string out;
  char buf[8192];
  ssize_t n;
  while ((n = pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()))) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(ModuleFile, BuildID) {
  EXPECT_EQ(platform::ElfBuildID(ImageWithID("\x01\xab\x10\xff")), "01ab10ff");
  EXPECT_EQ(platform::ElfBuildID("not an image at all, only text"), "");
  std::string cut = ImageWithID("\x01\xab\x10\xff", 0);
  EXPECT_EQ(platform::ElfBuildID(cut.substr(0, cut.size() - 2)), "") << "a note cut short";
  auto self = testing::ReadFileOrDie("/proc/self/exe");
  EXPECT_EQ(platform::ElfBuildID(self).size(), 40u) << "this test program's own build ID";
}

// The library is written once and then taken from the cache as it is; whatever is there that
// is not a whole, private copy of this build is replaced or refused, never loaded.
TEST(ModuleFile, WrittenOnceAndTakenAgain) {
  testing::TempDir tmp;
  std::string dir = tmp / "cache/zorel", image = ImageWithID("\x12\x34"), path = dir + "/lib-1234.so";
  auto open = [&] { return platform::OpenModuleFile(dir, "lib", image); };
  auto inode = [](const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };

  auto first = open();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(ReadFd(*first), image);
  close(*first);
  platform::WaitModuleFiles();
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0500u);
  ino_t written = inode(path);

  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(inode(path), written) << "a whole copy is taken as it is";
  close(*again);

  struct Case {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"a copy cut short", [&] { unlink(path.c_str()); testing::WriteFile(path, image.substr(0, 100)); chmod(path.c_str(), 0400); }},
      {"a copy others may change", [&] { chmod(path.c_str(), 0666); }},
      {"a link to another file", [&] {
         unlink(path.c_str());
         testing::WriteFile(tmp / "other.so", image);
         ASSERT_EQ(symlink((tmp / "other.so").c_str(), path.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    c.plant();
    auto fd = open();
    ASSERT_TRUE(fd) << c.name << ": " << fd.error().message();
    EXPECT_EQ(ReadFd(*fd), image) << c.name;
    close(*fd);
    platform::WaitModuleFiles();
    struct stat ls{};
    ASSERT_EQ(::lstat(path.c_str(), &ls), 0);
    EXPECT_TRUE(S_ISREG(ls.st_mode)) << c.name;
    EXPECT_EQ(ls.st_mode & 0777, 0500u) << c.name;
  }
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "other.so"), image) << "a link's target is left alone";

  // Another build's copy goes once this one is written. Another start's write of this build
  // (a temporary file named as every write names its own) is left to finish; one a start that
  // died left an hour ago goes.
  testing::WriteFile(dir + "/lib-9999.so", "old");
  std::string underWay = dir + "/lib-5678.so.0123456789ab.tmp", left = dir + "/lib-5678.so.ba9876543210.tmp";
  testing::WriteFile(underWay, "under way");
  testing::WriteFile(left, "left behind");
  timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, left.c_str(), hourAgo, 0), 0);
  auto next = platform::OpenModuleFile(dir, "lib", ImageWithID("\x56\x78"));
  ASSERT_TRUE(next);
  close(*next);
  platform::WaitModuleFiles();
  EXPECT_FALSE(PathExists(dir + "/lib-9999.so"));
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(PathExists(underWay)) << "another start's write under way";
  EXPECT_FALSE(PathExists(left)) << "a write that was never finished";
  EXPECT_TRUE(PathExists(dir + "/lib-5678.so"));

  // A folder others may write to is not trusted with code.
  chmod(dir.c_str(), 0770);
  auto shared = open();
  EXPECT_FALSE(shared);
  chmod(dir.c_str(), 0700);
  EXPECT_FALSE(platform::OpenModuleFile(dir, "lib", "no image")) << "a library without a build ID";
}

// Writing the library means flushing tens of megabytes, which on a busy disk waits for all the
// disk has queued. The start that writes it loads it at once from the written file; only the
// file's name in the cache waits for the disk.
TEST(ModuleFile, AStartDoesNotWaitForTheDisk) {
  testing::TempDir tmp;
  std::string dir = tmp / "cache/zorel", image = ImageWithID("\x12\x34", 1 << 20), path = dir + "/lib-1234.so";
  // The disk, held until the start is done: a rename into the cache waits for it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> waitedOut{false};
  SetWriteHook([&, released](std::string_view stage, const std::string& p) -> Status {
    if (stage == "before" && p == path && released.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
      waitedOut = true;
    return Ok();
  });
  auto fd = platform::OpenModuleFile(dir, "lib", image);
  bool returnedFirst = !waitedOut.load();
  release.set_value();
  ASSERT_TRUE(fd) << fd.error().message();
  EXPECT_TRUE(returnedFirst) << "the start waited for the disk";
  EXPECT_EQ(ReadFd(*fd), image);
  close(*fd);
  platform::WaitModuleFiles();
  SetWriteHook(nullptr);
  EXPECT_EQ(testing::ReadFileOrDie(path), image) << "in place once on disk";
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string(), "lib-1234.so") << "nothing else is left in the cache";
}

// Starts of one build at the same moment each write the library; each loads a whole copy and
// one is left in place, with no temporary file behind. (One start's clean-up used to remove
// another's write under way, whose rename then failed.)
TEST(ModuleFile, StartsSideBySideEachLoadAWholeCopy) {
  testing::TempDir tmp;
  std::string image = ImageWithID("\x12\x34", 4 << 20);
  for (int round = 0; round < 4; round++) {
    std::string dir = tmp / ("cache" + std::to_string(round));
    constexpr int kStarts = 8;
    std::vector<std::string> got(kStarts);
    std::vector<std::thread> starts;
    std::atomic<int> ready{0};
    for (int i = 0; i < kStarts; i++)
      starts.emplace_back([&, i] {
        ready++;
        while (ready.load() < kStarts) std::this_thread::yield();
        auto fd = platform::OpenModuleFile(dir, "lib", image);
        if (!fd) {
          got[i] = "failed: " + fd.error().message();
          return;
        }
        got[i] = ReadFd(*fd);
        close(*fd);
      });
    for (auto& t : starts) t.join();
    platform::WaitModuleFiles();
    for (int i = 0; i < kStarts; i++)
      EXPECT_TRUE(got[i] == image) << "round " << round << ", start " << i << ": " << got[i].substr(0, 200);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"lib-1234.so"}) << "round " << round;
  }
}

// The desktop and the TV program keep their window modules side by side in one cache folder:
// a new build of either never removes the other's.
TEST(ModuleFile, TheDesktopAndTheTvModuleKeepEachOthersFiles) {
  testing::TempDir tmp;
  std::string dir = tmp / "cache/zorel";
  auto put = [&](const char* name, const char* id) {
    auto fd = platform::OpenModuleFile(dir, name, ImageWithID(id));
    ASSERT_TRUE(fd) << name << ": " << fd.error().message();
    close(*fd);
    platform::WaitModuleFiles();
  };
  put("zorel-window", "\x11");
  put("zorel-tv-window", "\x22");
  put("zorel-window", "\x33");
  put("zorel-tv-window", "\x44");
  EXPECT_TRUE(PathExists(dir + "/zorel-window-33.so"));
  EXPECT_TRUE(PathExists(dir + "/zorel-tv-window-44.so"));
  EXPECT_FALSE(PathExists(dir + "/zorel-window-11.so"));
  EXPECT_FALSE(PathExists(dir + "/zorel-tv-window-22.so"));
}

TEST(Entry, WantsGUI) {
  using V = std::vector<std::string>;
  struct {
    V args;
    bool want;
  } cases[] = {
      {{}, true},
      {{"zorel://add?url=x"}, true},
      {{"zorel:skin/ocean"}, true},
      {{"ZOREL:skin/ocean"}, true},
      {{"zorel:"}, false},
      {{"zorelx:skin/a"}, false},
      {{"-psn_0_123"}, true},
      {{"-psn"}, false},
      {{"status"}, false},
      {{"status", "zorel://x"}, false},
      {{"--data-dir", "/x"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::WantsGUI(c.args), c.want);
}

TEST(Entry, DataDirOption) {
  using V = std::vector<std::string>;
  struct {
    V in;
    V rest;
    std::string dir;
  } cases[] = {
      {{"--data-dir", "/x"}, {}, "/x"},
      {{"status", "--data-dir=/y"}, {"status"}, "/y"},
      {{"--data-dir=/a", "--data-dir", "/b", "status"}, {"status"}, "/b"},
      {{"status", "--data-dir"}, {"status", "--data-dir"}, ""},
      {{"status", "--", "--data-dir", "/x"}, {"status", "--", "--data-dir", "/x"}, ""},
      {{"--data-dir="}, {}, ""},
  };
  for (const auto& c : cases) {
    auto [rest, dir] = cli::DataDir(c.in);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(dir, c.dir);
  }
}

TEST(DataDir, DefaultAndGiven) {
  testing::TempDir tmp;
  {
    testing::ScopedEnv x("XDG_CONFIG_HOME", tmp / "cfg");
    EXPECT_EQ(platform::DefaultDataDir(), tmp / "cfg/Zorel");
  }
  std::string dir = tmp / "a/b";
  mode_t mask = ::umask(022);
  ASSERT_TRUE(platform::useDataDir(dir));
  ::umask(mask);
  EXPECT_TRUE(platform::DataDirGiven());
  EXPECT_EQ(*platform::DataDir(), dir);
  // the folder and the parents it needed are made as ordinary folders
  for (const std::string& made : {tmp / "a", dir}) {
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << made;
  }
  testing::WriteFile(tmp / "file", "x");
  EXPECT_FALSE(platform::useDataDir(tmp / "file/sub"));
  EXPECT_EQ(*platform::DataDir(), dir);  // a failed call changes nothing
}

// A data folder that is already there and that group or others may write is made private at
// start, whichever way it was chosen; one that belongs to another user is refused.
TEST(DataDir, ExistingOpenFolderIsMadePrivate) {
  testing::TempDir tmp;
  std::string dir = tmp / "shared";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0775), 0);
  ASSERT_TRUE(platform::useDataDir(dir));
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Widened again while running: the next look at the folder narrows it again.
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  ASSERT_TRUE(platform::DataDir());
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string theirs = tmp / "theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
  if (::chown(theirs.c_str(), ::geteuid() + 4242, ::getegid()) == 0) {
    auto r = platform::useDataDir(theirs);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(theirs), std::string::npos);
    EXPECT_EQ(*platform::DataDir(), dir);
  }
}

}  // namespace
}  // namespace zorel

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
#include <memory>
#include <thread>
#include <vector>

#include "cli/entry.h"
#include "platform/datadir.h"
#include "platform/memory.h"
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

// A megabyte of constants in the test program's read-only segment, as start-up code is in
// the program's.
constexpr size_t kTableSize = 1 << 18;
constexpr std::array<uint32_t, kTableSize> kTable = [] {
  std::array<uint32_t, kTableSize> a{};
  for (size_t i = 0; i < 512; i++)
    for (size_t j = 0; j < kTableSize / 512; j++) a[i * (kTableSize / 512) + j] = static_cast<uint32_t>((i * 512 + j) * 2654435761u);
  return a;
}();

uint64_t SumTable() {
  uint64_t sum = 0;
  const volatile uint32_t* t = kTable.data();
  for (size_t i = 0; i < kTableSize; i += 1024 / sizeof(uint32_t)) sum += t[i];
  return sum;
}

// How many pages of [p, p + size) are mapped into the process now.
size_t MappedPages(const void* p, size_t size) {
  long page = sysconf(_SC_PAGESIZE);
  int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) / page, to = (reinterpret_cast<uintptr_t>(p) + size) / page;
  size_t n = 0;
  for (uintptr_t at = from; at < to; at++) {
    uint64_t e = 0;
    if (pread(fd, &e, sizeof e, static_cast<off_t>(at * sizeof e)) == sizeof e && (e >> 63)) n++;
  }
  close(fd);
  return n;
}

// The program's constants go once released and come back whole on their next use; a page
// with a private change (a debugger's breakpoint is one) keeps it.
TEST(Memory, IdleCodeIsLetGoAndComesBackWhole) {
  long page = sysconf(_SC_PAGESIZE);
  size_t pages = sizeof kTable / static_cast<size_t>(page);
  uint64_t sum = SumTable();
  ASSERT_GE(MappedPages(kTable.data(), sizeof kTable), pages - 2);
  EXPECT_GE(platform::releaseIdleCode(), sizeof kTable - 2 * page);
  // A use of the constants next to the table maps a few of its pages along (the kernel maps
  // up to 64 KiB around each page it brings in).
  EXPECT_LE(MappedPages(kTable.data(), sizeof kTable), pages / 8);
  EXPECT_EQ(SumTable(), sum);

  // A page changed in place (made writable for the moment, as a debugger does).
  auto* at = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(kTable.data()) + 16 * page) / page * page);
  ASSERT_EQ(mprotect(at, page, PROT_READ | PROT_WRITE), 0);
  uint32_t was = *at;
  *at = was + 1;
  ASSERT_EQ(mprotect(at, page, PROT_READ), 0);
  platform::releaseIdleCode();
  EXPECT_EQ(MappedPages(at, page), 1u);
  EXPECT_EQ(*at, was + 1);
  ASSERT_EQ(mprotect(at, page, PROT_READ | PROT_WRITE), 0);
  *at = was;
  ASSERT_EQ(mprotect(at, page, PROT_READ), 0);
  EXPECT_EQ(SumTable(), sum);
}

TEST(Entry, WantsGUI) {
  using V = std::vector<std::string>;
  struct {
    V args;
    bool want;
  } cases[] = {
      {{}, true},
      {{"zorel://add?url=x"}, true},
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
  ASSERT_TRUE(platform::useDataDir(dir));
  EXPECT_TRUE(platform::DataDirGiven());
  EXPECT_EQ(*platform::DataDir(), dir);
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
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

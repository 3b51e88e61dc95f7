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

}  // namespace
}  // namespace zorel

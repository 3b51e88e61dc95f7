#include "platform/memory.h"

#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace zorel::platform {
namespace {

std::atomic<uint64_t> g_limit{0};
std::atomic<int> g_target{0};

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool TunableSet(const char* key) {
  const char* v = std::getenv("GLIBC_TUNABLES");
  return v && std::strstr(v, key) != nullptr;
}

struct Follower {
  std::mutex mu;
  std::condition_variable cv;
  bool armed = false;
  std::jthread thread;

  void Cycle() {
    struct mallinfo2 mi = mallinfo2();
    uint64_t live = mi.uordblks + mi.hblkhd;
    uint64_t held = mi.fordblks;
    uint64_t limit = g_limit.load();
    int target = g_target.load();
    bool trim = false;
    if (limit > 0 && live + held > limit) trim = true;
    if (target > 0 && held > live * static_cast<uint64_t>(target) / 100) trim = true;
    if (trim) malloc_trim(0);
    releaseIdleCode();
    if (limit > 0) {
      uint64_t next = limitFor(live);
      if (next != limit) g_limit.store(next);
    }
  }

  void Arm() {
    std::lock_guard lock(mu);
    if (armed) return;
    armed = true;
    thread = std::jthread([this](std::stop_token stop) {
      std::unique_lock lock(mu);
      while (!stop.stop_requested()) {
        cv.wait_for(lock, std::chrono::seconds(30));
        if (stop.stop_requested()) break;
        lock.unlock();
        Cycle();
        lock.lock();
      }
    });
  }

  ~Follower() {
    if (!thread.joinable()) return;
    {
      // Under the lock, so a thread between its check and its wait can't miss the wake-up
      // and hold the process's exit for a whole period.
      std::lock_guard lock(mu);
      thread.request_stop();
    }
    cv.notify_all();
  }
};

Follower& TheFollower() {
  static Follower f;
  return f;
}

}  // namespace

uint64_t limitFor(uint64_t liveBytes) {
  uint64_t twice = liveBytes * 2;
  uint64_t rounded = (twice + kMemoryStep - 1) / kMemoryStep * kMemoryStep;
  return rounded < kMemoryFloor ? kMemoryFloor : rounded;
}

void followLive(uint64_t limit) {
  g_limit.store(limit);
  TheFollower().Arm();
}

void limitMemory() {
  // One heap for every thread. glibc gives threads heaps of their own (up to eight per core);
  // a thread that once built something large (a decoded answer, a whole snapshot for a
  // client) leaves its heap that size, and malloc_trim cannot shrink such a heap from its
  // top. A daemon of tens of thousands of nodes kept 40 MB of free memory that way. This
  // program's threads are few and mostly asleep, so sharing one heap costs nothing that shows.
  if (!EnvSet("MALLOC_ARENA_MAX") && !TunableSet("glibc.malloc.arena_max")) mallopt(M_ARENA_MAX, 1);
  // Large buffers (a core's answer of tens of megabytes, the index its reader builds) come
  // from the system and go back the moment they are freed. Left to itself, glibc raises this
  // threshold to the largest block freed so far, and every later buffer of that size then
  // stays in the heap after use.
  if (!EnvSet("MALLOC_MMAP_THRESHOLD_") && !TunableSet("glibc.malloc.mmap_threshold"))
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlock));
  if (!EnvSet("MALLOC_TRIM_THRESHOLD_") && !TunableSet("glibc.malloc.trim_threshold")) {
    followLive(kMemoryFloor);
  }
  if (!EnvSet("MALLOC_TOP_PAD_") && !TunableSet("glibc.malloc.top_pad")) {
    g_target.store(kCollectionTarget);
    TheFollower().Arm();
  }
}

uint64_t memoryLimit() { return g_limit.load(); }

void trimProcessMemory() { malloc_trim(0); }

namespace {

// Drops the mapped file pages of [from, to) and keeps those with a private copy: /proc/self/
// pagemap tells each page's state (bit 63: present, bit 61: a page of the file, not a copy).
uint64_t DropFilePages(int pagemap, uintptr_t from, uintptr_t to, uintptr_t page) {
  constexpr uint64_t kPresent = 1ull << 63, kFilePage = 1ull << 61;
  uint64_t dropped = 0;
  uintptr_t runStart = 0;  // the start of a run of file pages to drop, 0 when none
  auto flush = [&](uintptr_t end) {
    if (runStart && end > runStart) ::madvise(reinterpret_cast<void*>(runStart), end - runStart, MADV_DONTNEED);
    runStart = 0;
  };
  uint64_t entries[512];
  for (uintptr_t at = from; at < to;) {
    size_t n = std::min<size_t>(512, (to - at) / page);
    off_t off = static_cast<off_t>(at / page * sizeof(uint64_t));
    ssize_t got = ::pread(pagemap, entries, n * sizeof(uint64_t), off);
    if (got <= 0) break;
    n = static_cast<size_t>(got) / sizeof(uint64_t);
    for (size_t i = 0; i < n; i++, at += page) {
      uint64_t e = entries[i];
      if (!(e & kPresent)) {
        flush(at);
      } else if (e & kFilePage) {
        if (!runStart) runStart = at;
        dropped += page;
      } else {
        flush(at);  // a private copy: kept
      }
    }
  }
  flush(to);
  return dropped;
}

}  // namespace

uint64_t releaseIdleCode() {
  int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return 0;
  struct Walk {
    int pagemap;
    uintptr_t page;
    uintptr_t vdso;
    uint64_t dropped = 0;
  } walk{pagemap, static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)), static_cast<uintptr_t>(getauxval(AT_SYSINFO_EHDR))};
  // Under the loader's lock: no library comes or goes while its pages are dropped.
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) -> int {
        auto* w = static_cast<Walk*>(data);
        // The kernel's own page of code is not a file's.
        if (info->dlpi_addr == w->vdso) return 0;
        for (int i = 0; i < info->dlpi_phnum; i++) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          // Writable segments hold data (and the relocated tables): never dropped.
          if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
          uintptr_t start = info->dlpi_addr + ph.p_vaddr, end = start + ph.p_filesz;
          // Whole pages only: a page shared with a neighbouring segment is that one's too.
          uintptr_t from = (start + w->page - 1) / w->page * w->page, to = end / w->page * w->page;
          if (to > from) w->dropped += DropFilePages(w->pagemap, from, to, w->page);
        }
        return 0;
      },
      &walk);
  ::close(pagemap);
  return walk.dropped;
}

}  // namespace zorel::platform

#include "platform/memory.h"

#include <malloc.h>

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

namespace {
std::atomic<uint64_t> g_trims{0};
}  // namespace

void trimProcessMemory() {
  malloc_trim(0);
  g_trims.fetch_add(1, std::memory_order_relaxed);
}

uint64_t memoryTrims() { return g_trims.load(std::memory_order_relaxed); }

}  // namespace zorel::platform

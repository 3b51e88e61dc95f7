#include "base/region.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace zorel::region {

// The blocks are cut from one reservation, each aligned to its size, so that the block of a
// pointer is found with a mask. Each block counts its live pieces and goes back to the system
// as soon as the last of them is freed and its region has moved on from it: a piece that lives
// longer than the rest of its region keeps its own block, never the whole region.
struct BlockHead {
  Arena* owner;
  std::atomic<uint32_t> live;  // pieces alive, plus one while the region still fills the block
  uint32_t index;
  size_t used;                 // bytes handed out of it
};

class Arena {
 public:
  // One count for the open handle and one for each block still held.
  std::atomic<size_t> refs{1};
  char* cur = nullptr;
  char* end = nullptr;
  BlockHead* block = nullptr;  // the block being filled

  void* Alloc(size_t n);
  void Seal();   // stops filling the current block
  void Unref();  // drops one count; the last one ends the region
};

namespace {

constexpr uint32_t kNone = UINT32_MAX;
constexpr size_t kBlocks = kReserve / kBlock;
constexpr size_t kAlign = 16;

std::atomic<uintptr_t> g_base{0};
std::atomic<size_t> g_regions{0}, g_blocks{0}, g_bytes{0};
thread_local Arena* t_current = nullptr;

struct Pool {
  std::mutex mu;
  bool tried = false;
  uint32_t fresh = 0;  // blocks never handed out start here
  uint32_t freed[kBlocks] = {};
  uint32_t nfreed = 0;
  bool ready[kBlocks] = {};  // made writable once

  char* At(uint32_t i) { return reinterpret_cast<char*>(g_base.load(std::memory_order_relaxed) + i * kBlock); }

  // A block for a region, or kNone when there is none to be had.
  uint32_t Take() {
    std::lock_guard lock(mu);
    if (!tried) {
      tried = true;
      void* p = mmap(nullptr, kReserve + kBlock, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p != MAP_FAILED) {
        uintptr_t a = (reinterpret_cast<uintptr_t>(p) + kBlock - 1) & ~(uintptr_t{kBlock} - 1);
        g_base.store(a, std::memory_order_release);
      }
    }
    if (g_base.load(std::memory_order_relaxed) == 0) return kNone;
    uint32_t i;
    if (nfreed > 0) {
      i = freed[--nfreed];
    } else if (fresh < kBlocks) {
      i = fresh++;
    } else {
      return kNone;
    }
    if (!ready[i]) {
      if (mprotect(At(i), kBlock, PROT_READ | PROT_WRITE) != 0) {
        freed[nfreed++] = i;
        return kNone;
      }
      ready[i] = true;
    }
    g_blocks.fetch_add(1, std::memory_order_relaxed);
    return i;
  }

  void Give(uint32_t i) {
    // The pages go back to the system now; the block is kept writable for its next region.
    madvise(At(i), kBlock, MADV_DONTNEED);
    std::lock_guard lock(mu);
    freed[nfreed++] = i;
    g_blocks.fetch_sub(1, std::memory_order_relaxed);
  }
};

Pool& ThePool() {
  // Never destroyed: pieces may be freed by static destructors after main.
  static Pool* p = new (std::malloc(sizeof(Pool))) Pool();
  return *p;
}

bool InRegion(const void* p) {
  uintptr_t base = g_base.load(std::memory_order_relaxed);
  return base != 0 && reinterpret_cast<uintptr_t>(p) - base < kReserve;
}

BlockHead* HeadOf(const void* p) {
  return reinterpret_cast<BlockHead*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kBlock} - 1));
}

void GiveBlock(BlockHead* h) {
  Arena* a = h->owner;
  g_bytes.fetch_sub(h->used, std::memory_order_relaxed);
  ThePool().Give(h->index);
  a->Unref();
}

void FreePiece(void* p) {
  BlockHead* h = HeadOf(p);
  if (h->live.fetch_sub(1, std::memory_order_acq_rel) == 1) GiveBlock(h);
}

void* HeapAlloc(size_t n) {
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = std::malloc(n)) return p;
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

void* Alloc(size_t n) {
  if (Arena* a = t_current)
    if (void* p = a->Alloc(n)) return p;
  return HeapAlloc(n);
}

void Free(void* p) noexcept {
  if (!p) return;
  if (InRegion(p)) FreePiece(p);
  else std::free(p);
}

}  // namespace

void* Arena::Alloc(size_t n) {
  if (n > kMaxPiece) return nullptr;
  n = (n + kAlign - 1) & ~(kAlign - 1);
  if (n == 0) n = kAlign;
  if (static_cast<size_t>(end - cur) < n) {
    uint32_t b = ThePool().Take();
    if (b == kNone) return nullptr;
    Seal();
    char* start = ThePool().At(b);
    auto* h = new (start) BlockHead{this, {1}, b, 0};
    refs.fetch_add(1, std::memory_order_relaxed);
    block = h;
    cur = start + ((sizeof(BlockHead) + kAlign - 1) & ~(kAlign - 1));
    end = start + kBlock;
  }
  void* p = cur;
  cur += n;
  block->used += n;
  block->live.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(n, std::memory_order_relaxed);
  return p;
}

void Arena::Seal() {
  BlockHead* h = block;
  if (!h) return;
  block = nullptr;
  cur = end = nullptr;
  if (h->live.fetch_sub(1, std::memory_order_acq_rel) == 1) GiveBlock(h);
}

void Arena::Unref() {
  if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  this->~Arena();
  std::free(this);
  g_regions.fetch_sub(1, std::memory_order_relaxed);
}

Handle::Handle() {
  void* mem = std::malloc(sizeof(Arena));
  if (!mem) return;
  arena_ = new (mem) Arena();
  g_regions.fetch_add(1, std::memory_order_relaxed);
}

Handle::~Handle() {
  if (!arena_) return;
  arena_->Seal();
  arena_->Unref();
}

Handle& Handle::operator=(Handle&& o) noexcept {
  if (this != &o) {
    Handle gone(std::move(*this));
    arena_ = o.arena_;
    o.arena_ = nullptr;
  }
  return *this;
}

Use::Use(const Handle& h) : prev_(t_current) {
  if (h.arena_) t_current = h.arena_;
}

Use::~Use() { t_current = prev_; }

Off::Off() : prev_(t_current) { t_current = nullptr; }
Off::~Off() { t_current = prev_; }

Stats stats() {
  return Stats{g_regions.load(std::memory_order_relaxed), g_blocks.load(std::memory_order_relaxed),
               g_bytes.load(std::memory_order_relaxed)};
}

bool contains(const void* p) { return InRegion(p); }

}  // namespace zorel::region

// Every allocation passes here so that the ones made inside a Use land in its region and the
// region's pieces are told apart when freed. Over-aligned allocations keep the library's own
// operators: they never come from a region.
void* operator new(std::size_t n) { return zorel::region::Alloc(n); }
void* operator new[](std::size_t n) { return zorel::region::Alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return zorel::region::Alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return zorel::region::Alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { zorel::region::Free(p); }
void operator delete[](void* p) noexcept { zorel::region::Free(p); }
void operator delete(void* p, std::size_t) noexcept { zorel::region::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { zorel::region::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { zorel::region::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { zorel::region::Free(p); }

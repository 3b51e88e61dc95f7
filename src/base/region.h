// Memory for state that is built in one go and dropped in one go, such as what one read of
// the core's answers decodes to: tens of thousands of small records that live together and
// die together. Put in the common heap, they sit between the short-lived blocks of the read
// that made them, and when the next read replaces them they leave holes all over the heap:
// pages that stay resident for the few live bytes each still holds. In a region they are
// packed side by side, and the region's pages go back to the system as soon as its last
// record is gone.
//
// A region is filled by the thread that opens a `Use` of it: everything that thread
// allocates with new while the `Use` lives is taken from the region (blocks over kMaxPiece
// and over-aligned ones excepted). Freeing such memory only counts it; each block of the
// region goes back to the system once the region has moved on from it and every piece in it
// was freed. Whatever keeps one piece alive keeps its block: fill regions only with state
// that is replaced whole, and make what outlives it under `Off`.
//
// When regions cannot be had (the address space could not be reserved, or it is used up)
// allocations simply go to the common heap.
#pragma once

#include <cstddef>

namespace zorel::region {

inline constexpr size_t kBlock = size_t{1} << 20;        // the unit a region grows by
inline constexpr size_t kMaxPiece = kBlock / 8;          // larger allocations go to the heap
inline constexpr size_t kReserve = size_t{1} << 30;      // address space set aside, not memory

class Arena;

// An open region. Moving it hands the region over; dropping it closes the region, which
// goes back to the system once nothing allocated in it is alive.
class Handle {
 public:
  Handle();
  ~Handle();
  Handle(Handle&& o) noexcept : arena_(o.arena_) { o.arena_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

 private:
  friend class Use;
  Arena* arena_ = nullptr;
};

// While it lives, this thread's allocations go to the region. Uses nest; a Use must end
// before its handle is dropped, on the thread that made it.
class Use {
 public:
  explicit Use(const Handle& h);
  ~Use();
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  Arena* prev_;
};

// While it lives, this thread allocates from the heap again: for scratch space that a fill
// grows and drops, which would only take room in the region.
class Off {
 public:
  Off();
  ~Off();
  Off(const Off&) = delete;
  Off& operator=(const Off&) = delete;

 private:
  Arena* prev_;
};

struct Stats {
  size_t regions = 0;  // open or still holding live pieces
  size_t blocks = 0;   // blocks they hold
  size_t bytes = 0;    // what those blocks handed out, freed pieces included
};
Stats stats();

// Whether p lies in a region (for tests and checks).
bool contains(const void* p);

}  // namespace zorel::region

// Keeping a long-running process small. The allocator is glibc's malloc, which has no
// collector; the rule maps onto it like this:
//  - "the soft limit" is a ceiling on the heap's footprint (in-use plus free-but-held
//    memory): when the footprint passes it, free memory is handed back with malloc_trim;
//  - "a collection cycle" is one run of the follower, a background check every 30 seconds
//    that reads the live heap (mallinfo2) and moves the limit to limitFor(live);
//  - "the collection target" (50): free memory held beyond half the live heap is also
//    handed back at each cycle.
// All threads share one heap, so that free memory is found and handed back wherever it lies
// (MALLOC_ARENA_MAX or glibc.malloc.arena_max win).
// Blocks of kLargeBlock and more are mapped on their own and returned to the system when
// freed (MALLOC_MMAP_THRESHOLD_ or glibc.malloc.mmap_threshold win here too).
// The allocator's own variables win: MALLOC_TRIM_THRESHOLD_ (or glibc.malloc.trim_threshold
// in GLIBC_TUNABLES) stands for the limit, MALLOC_TOP_PAD_ (or glibc.malloc.top_pad) for the
// target; when one is set, that part of the rule is left to glibc.
#pragma once

#include <cstdint>

namespace zorel::platform {

inline constexpr uint64_t kMemoryFloor = 96ull << 20;
inline constexpr uint64_t kMemoryStep = 16ull << 20;
inline constexpr int kCollectionTarget = 50;
inline constexpr uint64_t kLargeBlock = 128ull << 10;

// Twice the live heap rounded up to a multiple of 16 MiB, never under 96 MiB.
uint64_t limitFor(uint64_t liveBytes);

// Applies the rule once at start and arms the follower.
void limitMemory();
// Arms (or re-arms) the follower with the limit now in force.
void followLive(uint64_t limit);
// The limit in force (0 when the rule was left to the allocator).
uint64_t memoryLimit();
// Returns all free memory to the system at once.
void trimProcessMemory();
// How many times trimProcessMemory has run in this process.
uint64_t memoryTrims();

}  // namespace zorel::platform

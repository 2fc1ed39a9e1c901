// Counts the bytes a benchmark's operation allocates, and the peak of its resident memory.
// Include in exactly one file of a benchmark program: it replaces the C allocator's entry
// points of the program (everything, Qt and the standard library included, allocates
// through them) with counting forwarders to glibc's own.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ResidentMemory.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace AllocationCounter {
// One counter per thread slot, each on its own cache line: a single shared counter was one
// cache line that every allocation of every thread wrote, so while a plan was generated on all
// cores, the count itself took most of the allocator's time and slowed the main thread that
// the benchmarks measure. Threads beyond the slots share them (the adds stay atomic).
struct alignas(64) Slot {
    std::atomic<std::uint64_t> bytes{0};
};
inline constexpr unsigned slotCount = 64;
inline Slot threadCounters[slotCount];
inline std::atomic<unsigned> nextSlot{0};

inline void add(std::size_t n)
{
    static thread_local unsigned slot = nextSlot.fetch_add(1, std::memory_order_relaxed) % slotCount;
    threadCounters[slot].bytes.fetch_add(n, std::memory_order_relaxed);
}

inline std::uint64_t allocated()
{
    std::uint64_t total = 0;
    for (const Slot& s : threadCounters)
        total += s.bytes.load(std::memory_order_relaxed);
    return total;
}

// The resident size figures, read by the benchmarks' one status reader.
using ResidentMemory::peakResidentBytes;
using ResidentMemory::residentBytes;
using ResidentMemory::resetPeakResident;
} // namespace AllocationCounter

extern "C" {
void* malloc(size_t n)
{
    AllocationCounter::add(n);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    AllocationCounter::add(n * size);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    AllocationCounter::add(n);
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n)
{
    AllocationCounter::add(n);
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n)
{
    *out = memalign(alignment, n);
    return *out || n == 0 ? 0 : 12 /* ENOMEM */;
}
void free(void* p) { __libc_free(p); }
}

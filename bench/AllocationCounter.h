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
inline std::atomic<std::uint64_t> allocatedBytes{0};

inline std::uint64_t allocated() { return allocatedBytes.load(std::memory_order_relaxed); }

// The resident size figures, read by the benchmarks' one status reader.
using ResidentMemory::peakResidentBytes;
using ResidentMemory::residentBytes;
using ResidentMemory::resetPeakResident;
} // namespace AllocationCounter

extern "C" {
void* malloc(size_t n)
{
    AllocationCounter::allocatedBytes.fetch_add(n, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    AllocationCounter::allocatedBytes.fetch_add(n * size, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    AllocationCounter::allocatedBytes.fetch_add(n, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n)
{
    AllocationCounter::allocatedBytes.fetch_add(n, std::memory_order_relaxed);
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

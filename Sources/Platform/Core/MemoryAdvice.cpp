#include "Platform/Core/MemoryAdvice.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace MemoryAdvice {

void adviseHugePages(const QByteArray& buffer) { adviseHugePages(buffer.constData(), buffer.capacity()); }

void adviseHugePages(const void* data, qsizetype capacityBytes)
{
    constexpr quintptr hugePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<quintptr>(data);
    const quintptr end = begin + quintptr(capacityBytes);
    const quintptr first = (begin + hugePage - 1) & ~(hugePage - 1);
    const quintptr last = end & ~(hugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // failure is harmless
}

void releaseFreeHeap()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace MemoryAdvice

#include "Platform/Core/MemoryAdvice.h"

#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include <pthread.h>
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

namespace {

// While work runs: no arena gives its top back (the largest the heap allows).
constexpr int trimThresholdWhileWorking = 64 << 20;
// During a release: any top above the heap's usual default goes back.
constexpr int trimThresholdWhenIdle = 128 << 10;
// Blocks below this come from the arenas (the largest the heap allows).
constexpr int mapThreshold = 32 << 20;
// The heap looks at its top when a block at least this large is freed (the heap's own constant).
constexpr std::size_t largeFree = 64 << 10;

// The worker threads' arena owners. A child made by fork() has none of the parent's threads,
// and this lock may be caught mid-use: the child starts with a registry of its own.
struct Registry {
    std::mutex mutex;
    std::condition_variable trimmed;
    std::vector<ArenaOwner*> owners;
    int asked = 0; // owners asked in this round that have not trimmed yet
};

Registry*& registrySlot()
{
    static Registry* registry = [] {
        ::pthread_atfork(nullptr, nullptr, [] { registrySlot() = new Registry; });
        return new Registry;
    }();
    return registry;
}

Registry& registry() { return *registrySlot(); }

thread_local ArenaOwner* ownArena = nullptr;

// One release at a time: each lowers the threshold and puts it back.
std::mutex releases;

} // namespace

void holdHeapThresholds()
{
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, mapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, trimThresholdWhileWorking);
#endif
}

// The heap gives a thread arena's free top back only from within a free of a large block in
// that arena, and only when the top is above the trim threshold (glibc's heap_trim), and
// malloc_trim madvises the free blocks of the other arenas but never their tops. Left to
// glibc, the threshold rises to twice the largest mapped block freed so far, megabytes per
// worker arena kept for ever. So the threshold is lowered for the few milliseconds of the
// release, and each asked worker frees a large block of its own arena; threads at work are
// not asked (the pools release only when none of them works).
void releaseFreeHeap()
{
#if defined(__GLIBC__)
    const std::lock_guard release(releases);
    ::mallopt(M_TRIM_THRESHOLD, trimThresholdWhenIdle);
    if (ownArena)
        ownArena->trimOwnArena();
    {
        Registry& r = registry();
        std::unique_lock lock(r.mutex);
        for (ArenaOwner* owner : r.owners) {
            if (owner != ownArena && owner->ask())
                ++r.asked;
        }
        // An asked thread trims as soon as it wakes; one that took work meanwhile trims when it
        // next waits, and is not waited for longer than this.
        r.trimmed.wait_for(lock, std::chrono::milliseconds(500), [&] { return r.asked == 0; });
    }
    ::malloc_trim(0);
    ::mallopt(M_TRIM_THRESHOLD, trimThresholdWhileWorking);
#endif
}

ArenaOwner::ArenaOwner(std::mutex& lock, std::condition_variable& wake) : m_lock(lock), m_wake(wake)
{
    Registry& r = registry();
    const std::lock_guard guard(r.mutex);
    r.owners.push_back(this);
    ownArena = this;
}

ArenaOwner::~ArenaOwner()
{
    Registry& r = registry();
    const std::lock_guard guard(r.mutex);
    std::erase(r.owners, this);
    if (ownArena == this)
        ownArena = nullptr;
    if (m_asked && --r.asked == 0)
        r.trimmed.notify_all();
}

void ArenaOwner::working()
{
    m_waiting = false;
    m_worked = true;
}

void ArenaOwner::waiting() { m_waiting = true; }

bool ArenaOwner::ask()
{
    const std::lock_guard guard(m_lock);
    if (!m_waiting || !m_worked || m_asked)
        return false;
    m_asked = true;
    m_wake.notify_all();
    return true;
}

void ArenaOwner::handOver()
{
    // The successor tells releaseFreeHeap; this owner's end does not.
    m_asked = false;
}

void ArenaOwner::tookOver()
{
    void* volatile block = std::malloc(largeFree);
    std::free(block);
    Registry& r = registry();
    const std::lock_guard guard(r.mutex);
    if (--r.asked == 0)
        r.trimmed.notify_all();
}

void ArenaOwner::trimOwnArena()
{
    // Only the owning thread writes m_worked, so it reads it without the lock.
    if (m_worked) {
        // Freed at once, it rejoins the free memory it came from, and the heap then looks at
        // this arena's top.
        void* volatile block = std::malloc(largeFree);
        std::free(block);
    }
    Registry& r = registry();
    const std::lock_guard guard(r.mutex);
    const std::lock_guard own(m_lock);
    m_worked = false;
    if (std::exchange(m_asked, false) && --r.asked == 0)
        r.trimmed.notify_all();
}

} // namespace MemoryAdvice

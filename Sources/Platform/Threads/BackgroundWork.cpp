#include "Platform/Threads/BackgroundWork.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

#include <pthread.h>

#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Threads/ParallelWork.h"

namespace BackgroundWork {

Pool::Pool(int maxThreads) : m_maxThreads(std::max(maxThreads, 1)) {}

Pool::~Pool()
{
    waitForDone();
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void Pool::start(std::function<void()> task, HeapUse heap)
{
    std::unique_lock lock(m_mutex);
    if (m_idle <= qsizetype(m_queue.size()) && int(m_threads.size()) < m_maxThreads) {
        // The new thread waits for the lock, then finds the task in the queue.
        std::thread thread = ParallelWork::tryStartThread([this] { run({}, false); });
        if (thread.joinable())
            m_threads.push_back(std::move(thread));
    }
    if (m_threads.empty()) {
        // No thread runs and the system gives none: the caller is the only thread there is.
        lock.unlock();
        task();
        return;
    }
    m_queue.push_back(Task{std::move(task), heap});
    lock.unlock();
    m_wake.notify_one();
}

namespace {

// The pools running a task now: the heap is not trimmed under their work.
std::atomic<int> busyPools{0};

} // namespace

bool Pool::renew(bool asked)
{
    return !m_stopping
        && ParallelWork::startSuccessor(m_threads, [this, asked](std::thread previous) { run(std::move(previous), asked); });
}

void Pool::run(std::thread predecessor, bool asked)
{
    if (predecessor.joinable())
        predecessor.join();
    ParallelWork::becomeBackgroundThread();
    MemoryAdvice::ArenaOwner arena(m_mutex, m_wake);
    if (asked)
        arena.tookOver();
    std::unique_lock lock(m_mutex);
    const auto woken = [&] { return m_stopping || !m_queue.empty() || arena.asked(); };
    for (;;) {
        ++m_idle;
        arena.waiting();
        for (;;) {
            // What the tasks freed stays in the heap: once the pool has been idle a while after
            // its work, the memory goes back to the system, off the window's thread and not
            // while work follows work, here or in another pool (which gives it back itself
            // when it goes idle).
            if (m_heapFreed && !m_wake.wait_for(lock, heapReleaseDelay, woken) && std::exchange(m_heapFreed, false)
                && busyPools.load() == 0) {
                lock.unlock();
                MemoryAdvice::releaseFreeHeap();
                lock.lock();
                // What the heap cached for this thread goes back with it at the next release.
                if (renew(false)) {
                    --m_idle;
                    return;
                }
            }
            m_wake.wait(lock, woken);
            if (!arena.asked())
                break;
            // Another pool's release wants this thread's heap back, before any new work: a new
            // thread takes this one's place, or where none can start, this one trims its arena.
            if (renew(true)) {
                arena.handOver();
                --m_idle;
                return;
            }
            lock.unlock();
            arena.trimOwnArena();
            lock.lock();
        }
        --m_idle;
        if (m_queue.empty())
            return; // the pool is going
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        arena.working();
        if (m_busy++ == 0)
            ++busyPools;
        lock.unlock();
        task.run();
        task.run = nullptr; // lets go of what the task holds before the pool counts it finished
        lock.lock();
        m_largeDone = m_largeDone || task.heap == HeapUse::large;
        if (--m_busy == 0) {
            --busyPools;
            if (m_queue.empty()) {
                m_heapFreed = m_heapFreed || std::exchange(m_largeDone, false);
                m_done.notify_all();
            }
        }
    }
}

bool Pool::waitForDone(int msecs)
{
    std::unique_lock lock(m_mutex);
    const auto finished = [this] { return m_queue.empty() && m_busy == 0; };
    if (msecs < 0) {
        m_done.wait(lock, finished);
        return true;
    }
    return m_done.wait_for(lock, std::chrono::milliseconds(msecs), finished);
}

int Pool::threadCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_threads.size());
}

namespace {

// Lives until the process ends, as its threads do; the application waits for its tasks as
// it goes, while the objects they report to still exist.
Pool& shared()
{
    static Pool* pool = [] {
        auto* created = new Pool(ParallelWork::threadCount());
        qAddPostRoutine([] { shared().waitForDone(); });
        return created;
    }();
    return *pool;
}

// Holds the threads that keepPaintingThreads starts until all of them run. Shared with the
// tasks, since a task whose thread starts late may outlive the call.
struct Gathering {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    bool released = false;

    void arriveAndWait()
    {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
};

} // namespace

void start(std::function<void()> task, HeapUse heap)
{
    shared().start(std::move(task), heap);
}

bool waitForDone(int msecs)
{
    return shared().waitForDone(msecs);
}

void boundThreadStacks()
{
    constexpr std::size_t bound = std::size_t(8) << 20;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) != 0)
        return;
    std::size_t size = 0;
    if (::pthread_attr_getstacksize(&attributes, &size) == 0 && size > bound
        && ::pthread_attr_setstacksize(&attributes, bound) == 0)
        ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
}

PaintingThreads keepPaintingThreads()
{
    // In the Qt this program is built with (6.4), the raster engine's fills and QImage's
    // conversions hand their pieces to the global pool; later versions give them a pool of
    // their own, which would have to be kept the same way.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int wanted = std::max(pool->maxThreadCount(), 1);
    PaintingThreads result;

    // How many threads can run at once: each probe holds its thread until all are tried. Asked
    // of the system directly, since a thread Qt's pool fails to start costs the pool a task.
    // A probe allocates as a pool thread does: a thread's first allocation reserves an
    // allocator arena of its own, tens of megabytes of address space, and the arenas of the
    // probes stay for the pool's threads to take over.
    std::error_code refusal;
    {
        std::mutex mutex;
        std::condition_variable tried;
        bool allTried = false;
        std::vector<std::thread> probes;
        for (int i = 0; i < wanted; ++i) {
            std::thread probe = ParallelWork::tryStartThread(
                [&] {
                    void* volatile allocated = std::malloc(64);
                    std::free(allocated);
                    std::unique_lock lock(mutex);
                    tried.wait(lock, [&] { return allTried; });
                },
                refusal);
            if (!probe.joinable())
                break;
            probes.push_back(std::move(probe));
        }
        {
            const std::lock_guard lock(mutex);
            allTried = true;
        }
        tried.notify_all();
        for (std::thread& probe : probes)
            probe.join();
        result.started = int(probes.size());
    }
    if (result.started == 0) {
        result.refusal = QString::fromStdString(refusal.message());
        return result;
    }

    // The pool starts exactly that many threads, each held until all run (so none is reused
    // for the next task), and keeps them. Were one start to fail meanwhile, its thread still
    // counts towards the pool's size: the pool then works with those that run and, at its
    // size, never starts another.
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(result.started);
    auto gathering = std::make_shared<Gathering>();
    for (int i = 0; i < result.started; ++i)
        pool->start([gathering] { gathering->arriveAndWait(); });
    {
        std::unique_lock lock(gathering->mutex);
        // A thread that started runs at once; only a start that failed is waited for this long.
        gathering->changed.wait_for(lock, std::chrono::seconds(5),
                                    [&] { return gathering->arrived == result.started; });
        result.started = gathering->arrived;
        gathering->released = true;
    }
    gathering->changed.notify_all();
    if (result.started == 0)
        result.refusal = QStringLiteral("no thread of the painting pool started");
    return result;
}

QString noPaintingThreadsMessage(const PaintingThreads& threads)
{
    return QStringLiteral("The program cannot start: the system refuses to start the threads it draws its windows "
                          "with (%1). Allow it more processes or more memory, and start it again.")
        .arg(threads.refusal);
}

} // namespace BackgroundWork

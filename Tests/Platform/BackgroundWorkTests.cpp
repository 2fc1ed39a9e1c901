#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Threads/ParallelWork.h"
#include "Platform/Threads/RefuseThreads.h"
#include "Support/AddressSanitizer.h"
#include "Support/Waiting.h"

namespace background_work_tests {

// A pool that has no thread and can start none runs each task on the caller, before start()
// returns: the work is late, never lost.
TEST(BackgroundWork, WithoutAThreadTheCallerRunsTheTask)
{
    BackgroundWork::Pool pool(4);
    const ParallelWork::RefuseThreads refusal;
    std::vector<std::thread::id> ran;
    for (int i = 0; i < 3; ++i) {
        pool.start([&] { ran.push_back(std::this_thread::get_id()); });
        EXPECT_EQ(ran.size(), std::size_t(i + 1));
    }
    EXPECT_EQ(ran, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    EXPECT_EQ(pool.threadCount(), 0);
    EXPECT_GT(refusal.refused(), 0);
    EXPECT_TRUE(pool.waitForDone(0));
}

// Once a thread runs, a refused one costs only speed: the tasks wait for the threads that
// run, each runs once, and none falls to the caller.
TEST(BackgroundWork, RefusedThreadsLeaveTheTasksToThoseRunning)
{
    for (const int granted : {0, 1}) {
        SCOPED_TRACE(granted);
        BackgroundWork::Pool pool(4);
        std::mutex mutex;
        std::condition_variable changed;
        bool firstRunning = false;
        bool released = false;
        pool.start([&] { // on a thread started before the refusal, busy until released
            std::unique_lock lock(mutex);
            firstRunning = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(TestWaiting::generousMS), [&] { return firstRunning; }));
        }
        std::vector<std::atomic<int>> runs(100);
        std::set<std::thread::id> threads;
        {
            const ParallelWork::RefuseThreads refusal(granted);
            for (std::size_t i = 0; i < runs.size(); ++i)
                pool.start([&, i] {
                    ++runs[i];
                    const std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                });
            {
                const std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
            ASSERT_TRUE(pool.waitForDone(TestWaiting::generousMS));
            EXPECT_GT(refusal.refused(), 0);
        }
        for (std::size_t i = 0; i < runs.size(); ++i)
            ASSERT_EQ(runs[i].load(), 1) << i;
        EXPECT_EQ(pool.threadCount(), 1 + granted);
        EXPECT_LE(threads.size(), std::size_t(1 + granted));
        EXPECT_FALSE(threads.count(std::this_thread::get_id()));
    }
}

// Where the system gives no thread at all, Qt's pool is left as it was (its painting could
// not run) and the reason is the system's own.
TEST(BackgroundWork, WithoutAThreadNoPaintingThreadIsKept)
{
    const int before = QThreadPool::globalInstance()->maxThreadCount();
    BackgroundWork::PaintingThreads threads;
    {
        const ParallelWork::RefuseThreads refusal;
        threads = BackgroundWork::keepPaintingThreads();
    }
    EXPECT_EQ(threads.started, 0);
    EXPECT_EQ(threads.refusal, QStringLiteral("Resource temporarily unavailable"));
    EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), before);
    EXPECT_TRUE(BackgroundWork::noPaintingThreadsMessage(threads).contains(threads.refusal));
}

namespace {

int ownNiceness()
{
    return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
}

// The niceness of every thread that ran one of `pieces` pieces handed to ParallelWork from
// the calling thread; each piece waits a little, so that helpers take part.
std::set<int> nicenessOfPieces(int pieces)
{
    std::mutex mutex;
    std::set<int> seen;
    ParallelWork::forEach(pieces, [&](qsizetype) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int level = ownNiceness();
        const std::lock_guard lock(mutex);
        seen.insert(level);
    });
    return seen;
}

} // namespace

// Generation, saves and autosave run behind the window: a key's repaint, and the pieces the
// main thread hands out, must not queue behind them for the cores.
TEST(BackgroundWork, BackgroundTasksAndTheirPiecesRunBelowTheMainThreadsPriority)
{
    const int main = ownNiceness();
    const int behind = std::min(main + 10, 19);
    BackgroundWork::Pool pool(2);
    std::promise<std::pair<int, std::set<int>>> reported;
    pool.start([&] {
        const int own = ownNiceness();
        reported.set_value({own, nicenessOfPieces(32)});
    });
    const auto [task, pieces] = reported.get_future().get();
    EXPECT_EQ(task, behind);
    EXPECT_EQ(pieces, std::set<int>{behind});
    // The main thread's own pieces, handed out after the background ones, keep its priority.
    EXPECT_EQ(nicenessOfPieces(32), std::set<int>{main});
    EXPECT_EQ(ownNiceness(), main);
    EXPECT_FALSE(ParallelWork::isBackgroundThread());
}

// The resident size of this process, bytes.
double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

// What a pool's tasks freed goes back to the system once the pool has been idle a while. The
// heap keeps blocks freed between blocks still in use resident until it is told otherwise,
// and a design's edits leave such holes after every burst of background work.
TEST(BackgroundWork, AnIdlePoolGivesTheHeapsFreedPagesBack)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
    BackgroundWork::Pool pool(1);
    constexpr int blocks = 16384;
    constexpr size_t blockSize = 4096; // 64 MiB in all, one block in 64 kept
    std::vector<char*> kept;
    pool.start([&] {
        std::vector<char*> all(blocks);
        for (char*& block : all) {
            block = static_cast<char*>(std::malloc(blockSize));
            if (block)
                std::memset(block, 1, blockSize);
        }
        for (int i = 0; i < blocks; ++i) {
            if (i % 64 == 63)
                kept.push_back(all[i]);
            else
                std::free(all[i]);
        }
    });
    ASSERT_TRUE(pool.waitForDone(TestWaiting::generousMS));
    const double afterWork = residentBytes();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestWaiting::generousMS);
    while (residentBytes() > afterWork - 32.0 * 1048576 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(residentBytes(), afterWork - 32.0 * 1048576);
    for (char* block : kept)
        std::free(block);
}

// Work that frees everything it allocated leaves its thread's arena free at the top, which the
// heap gives back only from within that arena's own frees, above a threshold that rises to
// twice the largest mapped block freed so far. Once the pool is idle, it goes back all the same.
TEST(BackgroundWork, AnIdlePoolGivesItsThreadsArenaTopBack)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
    constexpr size_t total = size_t(20) << 20;
    BackgroundWork::Pool pool(1);
    pool.start([&] {
        // A mapped block, freed: the heap's threshold rises above what the work leaves free.
        char* volatile mapped = static_cast<char*>(std::malloc(size_t(12) << 20));
        if (mapped)
            std::memset(mapped, 1, size_t(12) << 20);
        std::free(mapped);
        constexpr size_t sizes[] = {200, 3000, 40000, 300000};
        std::vector<char*> blocks;
        for (size_t allocated = 0, i = 0; allocated < total; ++i) {
            const size_t size = sizes[i % std::size(sizes)];
            char* block = static_cast<char*>(std::malloc(size));
            if (block)
                std::memset(block, 1, size);
            blocks.push_back(block);
            allocated += size;
        }
        for (char* block : blocks)
            std::free(block);
    });
    ASSERT_TRUE(pool.waitForDone(TestWaiting::generousMS));
    const double afterWork = residentBytes();
    const double fallen = afterWork - 0.75 * double(total);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestWaiting::generousMS);
    while (residentBytes() > fallen && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(residentBytes(), fallen);
}

// The bytes the heap's blocks in use take, the blocks it keeps for a thread's own reuse among them.
double heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// Runs one task on each of `threads` threads of `pool` at once: each allocates seven blocks of
// every size up to 1 KiB and frees them, which the heap keeps for that thread's own reuse.
// The bytes so kept, as the heap counts them (blocks and their headers).
double cacheBlocksOnEachThread(BackgroundWork::Pool& pool, int threads)
{
    std::mutex lock;
    std::condition_variable arrived;
    int waiting = 0;
    for (int t = 0; t < threads; ++t)
        pool.start([&, threads] {
            {
                std::unique_lock held(lock);
                if (++waiting == threads)
                    arrived.notify_all();
                arrived.wait(held, [&] { return waiting == threads; });
            }
            std::vector<void*> blocks;
            for (size_t size = 16; size <= 1024; size += 16)
                for (int k = 0; k < 7; ++k)
                    blocks.push_back(std::malloc(size));
            for (void* block : blocks)
                std::free(block);
        });
    // The tasks hold the caller's lock and condition until all have run.
    pool.waitForDone();
    double kept = 0;
    for (size_t size = 16; size <= 1024; size += 16)
        kept += 7.0 * double(size + 16);
    return kept * threads;
}

// Blocks a thread freed, a few of every size, stay with that thread for its own reuse and go
// back only when it ends: a pool thread that lives all day gathers more of them as its work
// meets new sizes. Once the pool is idle, new threads take the place of its threads and
// those blocks go back.
TEST(BackgroundWork, AnIdlePoolsThreadsGiveBackTheBlocksKeptForThem)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
    constexpr int threads = 4;
    // While another pool works, no release runs: the kept blocks are measured first.
    BackgroundWork::Pool other(1);
    std::promise<void> holdOther;
    other.start([held = holdOther.get_future().share()] { held.wait(); });
    BackgroundWork::Pool pool(threads);
    const double before = heapInUse();
    const double expected = cacheBlocksOnEachThread(pool, threads);
    ASSERT_TRUE(pool.waitForDone(TestWaiting::generousMS));
    if (heapInUse() - before < 0.5 * expected)
        GTEST_SKIP() << "this heap keeps no blocks for a thread's own reuse";
    holdOther.set_value();
    ASSERT_TRUE(other.waitForDone(TestWaiting::generousMS));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestWaiting::generousMS);
    while (heapInUse() > before + 0.25 * expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(heapInUse(), before + 0.25 * expected);
    EXPECT_EQ(pool.threadCount(), threads);
}

// Where the system refuses a new thread, a pool thread asked to give its heap back stays and
// trims its arena: the pool keeps its threads, and its work still runs on them.
TEST(BackgroundWork, APoolThreadWithNoSuccessorStaysAtTheRelease)
{
    BackgroundWork::Pool pool(2);
    cacheBlocksOnEachThread(pool, 2);
    ASSERT_TRUE(pool.waitForDone(TestWaiting::generousMS));
    std::set<std::thread::id> ran;
    std::mutex ranLock;
    {
        const ParallelWork::RefuseThreads refusal;
        // The pool rests, gives the heap back and is refused the threads to take its threads' places.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestWaiting::generousMS);
        while (refusal.refused() < 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GE(refusal.refused(), 1);
        for (int i = 0; i < 8; ++i)
            pool.start([&] {
                const std::lock_guard lock(ranLock);
                ran.insert(std::this_thread::get_id());
            });
        ASSERT_TRUE(pool.waitForDone(TestWaiting::generousMS));
    }
    EXPECT_EQ(pool.threadCount(), 2);
    EXPECT_FALSE(ran.contains(std::this_thread::get_id()));
    EXPECT_FALSE(ran.empty());
}

} // namespace background_work_tests

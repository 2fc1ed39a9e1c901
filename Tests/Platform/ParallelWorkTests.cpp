#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include "Platform/Core/Cancellation.h"
#include "Platform/Threads/ParallelWork.h"
#include "Platform/Threads/RefuseThreads.h"
#include "Platform/Core/UserFacingError.h"
#include "Support/Waiting.h"

namespace {

// The process's mapped address space ("VmSize"), 0 when it cannot be read.
std::size_t virtualMemoryBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::size_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

} // namespace

TEST(ParallelWork, EveryIndexRunsExactlyOnce)
{
    for (const qsizetype count : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(5000)}) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        ParallelWork::forEach(count, [&](qsizetype i) { runs[std::size_t(i)].fetch_add(1); });
        for (qsizetype i = 0; i < count; ++i)
            EXPECT_EQ(runs[std::size_t(i)].load(), 1) << count << " " << i;
    }
}

TEST(ParallelWork, WorkersPollTheCallersToken)
{
    for (const bool cancelled : {false, true}) {
        CancellationToken token;
        if (cancelled)
            token.cancel();
        const Cancellation::Scope scope(token);
        std::atomic<int> seen{0};
        ParallelWork::forEach(64, [&](qsizetype) {
            QThread::usleep(200); // long enough for the helpers to take part
            seen += Cancellation::isCancelled() ? 1 : 0;
        });
        EXPECT_EQ(seen.load(), cancelled ? 64 : 0);
    }
}

TEST(ParallelWork, EveryCallRunsAndTheLowestFailureIsRethrown)
{
    std::atomic<int> runs{0};
    try {
        ParallelWork::forEach(200, [&](qsizetype i) {
            ++runs;
            if (i % 50 == 17)
                throw std::runtime_error(std::to_string(i));
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "17");
    }
    EXPECT_EQ(runs.load(), 200);
    for (const int threads : {1, 8}) {
        const ParallelWork::Limit limit(threads);
        EXPECT_THROW(ParallelWork::forEach(3, [](qsizetype i) {
            if (i > 0)
                throw std::logic_error("x");
        }), std::logic_error);
    }
}

// The range form cuts [0, count) every `grain` indices, whatever the threads: on all cores,
// under a limit of one (in order, on the caller) and with every thread refused (the caller
// alone), each index is in exactly one range and the ranges are the same.
TEST(ParallelWork, RangesAreCutByCountAndGrainAlone)
{
    constexpr qsizetype largest = std::numeric_limits<qsizetype>::max();
    struct Case {
        const char* name;
        qsizetype count, grain;
        qsizetype ranges, lastBegin; // the last range ends at count
    };
    const Case cases[] = {
        {"nothing", 0, 8, 0, 0},
        {"fewer than a grain", 5, 8, 1, 0},
        {"exactly a grain", 8, 8, 1, 0},
        {"a multiple of the grain", 4096, 64, 64, 4032},
        {"a remainder", 4100, 64, 65, 4096},
        {"a grain of one", 300, 1, 300, 299},
        {"a grain below one", 300, 0, 300, 299},
        {"a grain too large to add", 1000, largest, 1, 0},
    };
    enum class Threads { all, limitOfOne, refused };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParallelWork::rangeCount(c.count, c.grain), c.ranges);
        std::optional<std::vector<std::pair<qsizetype, qsizetype>>> firstRanges;
        for (const Threads threads : {Threads::all, Threads::limitOfOne, Threads::refused}) {
            SCOPED_TRACE(int(threads));
            std::optional<ParallelWork::Limit> limit;
            std::optional<ParallelWork::RefuseThreads> refusal;
            if (threads == Threads::limitOfOne)
                limit.emplace(1);
            if (threads == Threads::refused)
                refusal.emplace(0);
            std::mutex mutex;
            std::vector<std::pair<qsizetype, qsizetype>> ranges;
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.count));
            bool elsewhere = false;
            const std::thread::id caller = std::this_thread::get_id();
            ParallelWork::forEachRange(c.count, c.grain, [&](qsizetype begin, qsizetype end) {
                QThread::usleep(20); // long enough for the helpers to take part
                for (qsizetype i = begin; i < end; ++i)
                    runs[std::size_t(i)].fetch_add(1);
                const std::lock_guard lock(mutex);
                ranges.emplace_back(begin, end);
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
            });
            for (qsizetype i = 0; i < c.count; ++i)
                ASSERT_EQ(runs[std::size_t(i)].load(), 1) << i;
            ASSERT_EQ(qsizetype(ranges.size()), c.ranges);
            if (threads != Threads::all) {
                EXPECT_TRUE(std::is_sorted(ranges.begin(), ranges.end())) << "not in order";
                EXPECT_FALSE(elsewhere);
            }
            std::sort(ranges.begin(), ranges.end());
            if (!ranges.empty()) {
                EXPECT_EQ(ranges.back(), std::make_pair(c.lastBegin, c.count));
                for (std::size_t k = 0; k + 1 < ranges.size(); ++k)
                    EXPECT_EQ(ranges[k].second - ranges[k].first, std::max<qsizetype>(c.grain, 1)) << k;
            }
            if (firstRanges)
                EXPECT_EQ(ranges, *firstRanges);
            else
                firstRanges = ranges;
        }
    }
}

TEST(ParallelWork, EveryRangeRunsAndTheLowestRangesFailureIsRethrown)
{
    for (const int threads : {1, 0}) {
        SCOPED_TRACE(threads);
        std::optional<ParallelWork::Limit> limit;
        if (threads > 0)
            limit.emplace(threads);
        std::atomic<int> ranges{0};
        try {
            ParallelWork::forEachRange(100, 7, [&](qsizetype begin, qsizetype) {
                ++ranges;
                if (begin == 63 || begin == 21)
                    throw std::runtime_error(std::to_string(begin));
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "21");
        }
        EXPECT_EQ(ranges.load(), 15);
    }
}

// Work that polls for cancellation in its ranges sees the caller's token on every thread:
// cancelled, the call ends in the cancellation, as a single pass would.
TEST(ParallelWork, RangesPollTheCallersToken)
{
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        CancellationToken token;
        if (cancelled)
            token.cancel();
        const Cancellation::Scope scope(token);
        std::atomic<int> ranges{0};
        const auto run = [&] {
            ParallelWork::forEachRange(640, 10, [&](qsizetype, qsizetype) {
                QThread::usleep(200); // long enough for the helpers to take part
                ++ranges;
                Cancellation::checkCancelled();
            });
        };
        if (cancelled)
            EXPECT_THROW(run(), CancellationError);
        else
            EXPECT_NO_THROW(run());
        EXPECT_EQ(ranges.load(), 64);
    }
}

// Calls from inside pooled work (more of them than there are pool threads) still finish:
// each caller does its own work when no helper is free.
TEST(ParallelWork, NestedCallsFinish)
{
    const int outer = ParallelWork::threadCount() * 3;
    std::atomic<int> inner{0};
    ParallelWork::forEach(outer, [&](qsizetype) {
        ParallelWork::forEach(40, [&](qsizetype) {
            QThread::usleep(50);
            ++inner;
        });
    });
    EXPECT_EQ(inner.load(), outer * 40);
}

TEST(ParallelWork, ALimitOfOneRunsInOrderOnTheCallingThread)
{
    const ParallelWork::Limit limit(1);
    std::vector<qsizetype> order;
    const QThread* caller = QThread::currentThread();
    bool elsewhere = false;
    ParallelWork::forEach(100, [&](qsizetype i) {
        order.push_back(i);
        elsewhere = elsewhere || QThread::currentThread() != caller;
    });
    ASSERT_EQ(order.size(), 100u);
    for (qsizetype i = 0; i < 100; ++i)
        EXPECT_EQ(order[std::size_t(i)], i);
    EXPECT_FALSE(elsewhere);
}

// When the system refuses new threads, a call runs on the threads it could have, down to the
// caller alone, and every index still runs exactly once; nested calls too. A thread started
// beside its caller comes back not joinable, for the caller to do the work itself.
TEST(ParallelWork, RefusedThreadsLeaveTheWorkToThoseStarted)
{
    if (ParallelWork::threadCount() < 2)
        GTEST_SKIP() << "one core: no helper threads to refuse";
    for (const int granted : {0, 1, 2}) {
        SCOPED_TRACE(granted);
        const ParallelWork::RefuseThreads refusal(granted);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::vector<std::atomic<int>> runs(2000);
        std::atomic<int> inner{0};
        ParallelWork::forEach(qsizetype(runs.size()), [&](qsizetype i) {
            QThread::usleep(20); // long enough for every granted helper to take part
            {
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            runs[std::size_t(i)].fetch_add(1);
            if (i % 100 == 0)
                ParallelWork::forEach(10, [&](qsizetype) { ++inner; });
        });
        for (std::size_t i = 0; i < runs.size(); ++i)
            ASSERT_EQ(runs[i].load(), 1) << i;
        EXPECT_EQ(inner.load(), 20 * 10);
        EXPECT_LE(threads.size(), std::size_t(granted) + 1);
        EXPECT_TRUE(threads.count(std::this_thread::get_id()));
        EXPECT_GT(refusal.refused(), 0);

        bool ran = false;
        std::thread beside = ParallelWork::tryStartThread([&] { ran = true; });
        if (granted == 0) {
            EXPECT_FALSE(beside.joinable());
        } else if (beside.joinable()) { // a helper may have used the grant up
            beside.join();
            EXPECT_TRUE(ran);
        }
    }
    // Lifted: helpers are started again.
    std::atomic<int> count{0};
    ParallelWork::forEach(64, [&](qsizetype) { ++count; });
    EXPECT_EQ(count.load(), 64);
    std::thread beside = ParallelWork::tryStartThread([] {});
    ASSERT_TRUE(beside.joinable());
    beside.join();
}

// The same with the system itself refusing: in a process whose address space has no room
// left for a thread's stack, the work finishes on the calling thread alone. The child is a
// fresh run of this program, so no thread of an earlier test is about.
TEST(ParallelWorkChild, WithoutRoomForAThreadTheCallerDoesTheWork)
{
    if (qEnvironmentVariableIsEmpty("CORVELLO_NO_ROOM_FOR_THREADS"))
        GTEST_SKIP() << "run by AnAddressSpaceWithoutRoomForAThreadLeavesTheWorkToTheCaller";
    // Room for the small allocations below, none for a thread stack of several megabytes.
    const std::size_t mapped = virtualMemoryBytes();
    ASSERT_GT(mapped, 0u);
    const rlimit limit{rlim_t(mapped + (2 << 20)), rlim_t(mapped + (2 << 20))};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> runs(1000);
    bool elsewhere = false;
    ParallelWork::forEach(qsizetype(runs.size()), [&](qsizetype i) {
        ++runs[std::size_t(i)];
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](int n) { return n == 1; }));
    EXPECT_FALSE(elsewhere);
    EXPECT_FALSE(ParallelWork::tryStartThread([] {}).joinable());
}

TEST(ParallelWork, AnAddressSpaceWithoutRoomForAThreadLeavesTheWorkToTheCaller)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVELLO_NO_ROOM_FOR_THREADS"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ParallelWorkChild.*"), QStringLiteral("--gtest_brief=1")});
    ASSERT_TRUE(child.waitForFinished(TestWaiting::generousMS));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("PASSED")) << output.toStdString();
    EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
}

// A child made by fork() has none of the parent's helper threads, whose lock and queue it
// copies as they stood (here: helpers waiting for work). Its own calls must still finish.
TEST(ParallelWork, AForkedChildFinishesItsWorkWithoutTheParentsHelpers)
{
    std::atomic<int> warmed{0};
    ParallelWork::forEach(64, [&](qsizetype) {
        QThread::usleep(200);
        ++warmed;
    });
    ASSERT_EQ(warmed.load(), 64);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Several calls: the first may only reach helpers that are not there; the next ones
        // then wait on what those never acknowledge.
        std::vector<std::atomic<int>> runs(1000);
        for (int call = 0; call < 20; ++call)
            ParallelWork::forEach(qsizetype(runs.size()), [&](qsizetype i) { ++runs[std::size_t(i)]; });
        const bool all = std::all_of(runs.begin(), runs.end(), [](const std::atomic<int>& n) { return n.load() == 20; });
        ::_exit(all ? 0 : 1);
    }
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && waited.elapsed() < TestWaiting::generousMS / 4)
        QThread::msleep(10);
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child's work never finished";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an index ran other than once a call in the child";
}

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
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

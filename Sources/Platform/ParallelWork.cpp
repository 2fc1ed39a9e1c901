#include "Platform/ParallelWork.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "Platform/Cancellation.h"

namespace ParallelWork {

namespace {

// A pool of its own: the global pool runs long background tasks (generation, export,
// store work) that call in here, and helpers queued behind them would only start once the
// caller had already done everything itself.
QThreadPool& pool()
{
    static QThreadPool* const instance = [] {
        auto* p = new QThreadPool; // lives until the process ends
        p->setMaxThreadCount(threadCount());
        return p;
    }();
    return *instance;
}

// The state of one forEach call, shared with its helpers. A helper reaches `work` only
// after claiming an index below `count`, and the caller waits until every claimed index
// has finished, so the reference to the caller's function never outlives the call.
struct Batch {
    const std::function<void(qsizetype)>* work = nullptr;
    qsizetype count = 0;
    CancellationToken token;
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> finished{0};
    std::mutex mutex;
    std::condition_variable allFinished;
    std::exception_ptr error;
    qsizetype errorIndex = -1;

    void drain()
    {
        for (;;) {
            const qsizetype i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            try {
                (*work)(i);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!error || i < errorIndex) {
                    error = std::current_exception();
                    errorIndex = i;
                }
            }
            if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                const std::lock_guard lock(mutex);
                allFinished.notify_all();
            }
        }
    }
};

thread_local int threadLimit = 0; // 0: the machine's cores

} // namespace

Limit::Limit(int threads) : m_previous(threadLimit)
{
    threadLimit = std::max(threads, 1);
}

Limit::~Limit()
{
    threadLimit = m_previous;
}

int threadCount()
{
    static const int count = std::max(1, QThread::idealThreadCount());
    return count;
}

void forEach(qsizetype count, const std::function<void(qsizetype)>& work, int limit)
{
    if (count <= 0)
        return;
    qsizetype threads = std::min<qsizetype>(count, threadCount());
    if (limit > 0)
        threads = std::min<qsizetype>(threads, limit);
    if (threadLimit > 0)
        threads = std::min<qsizetype>(threads, threadLimit);
    if (threads <= 1) {
        std::exception_ptr error;
        for (qsizetype i = 0; i < count; ++i) {
            try {
                work(i);
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
        if (error)
            std::rethrow_exception(error);
        return;
    }
    auto batch = std::make_shared<Batch>();
    batch->work = &work;
    batch->count = count;
    batch->token = Cancellation::current();
    for (qsizetype h = 1; h < threads; ++h)
        pool().start([batch] {
            const Cancellation::Scope scope(batch->token);
            batch->drain();
        });
    batch->drain();
    {
        std::unique_lock lock(batch->mutex);
        batch->allFinished.wait(lock, [&] { return batch->finished.load(std::memory_order_acquire) == count; });
    }
    if (batch->error)
        std::rethrow_exception(batch->error);
}

} // namespace ParallelWork

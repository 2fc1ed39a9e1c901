#include "Platform/Threads/ParallelWork.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "Platform/Core/Cancellation.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Threads/RefuseThreads.h"

namespace ParallelWork {

namespace {

// The test hook's state: whether starts are being refused, how many are still granted.
std::mutex refusalMutex;
bool refusing = false;
int grantedStarts = 0;
std::atomic<int> refusedStarts{0};

// Whether a thread may be started or handed work now: false while a refusal is in force
// and its grant is used up.
bool startGranted()
{
    const std::lock_guard lock(refusalMutex);
    if (!refusing)
        return true;
    if (grantedStarts > 0) {
        --grantedStarts;
        return true;
    }
    refusedStarts.fetch_add(1, std::memory_order_relaxed);
    return false;
}

thread_local bool backgroundThread = false;

// The helpers of forEachRange (and so of forEach), a pool of their own: the global pool runs
// long background tasks (generation, export, store work) that call in here, and helpers
// queued behind them would only start once the caller had already done everything itself. Unlike QThreadPool, it
// learns when the system refuses a thread, so a refusal neither loses the task nor counts
// a thread that never ran against the pool's size.
class HelperPool {
public:
    explicit HelperPool(bool background) : m_background(background) {}

    // Hands the task to an idle helper or to a new one; false when neither can be had.
    // When every helper is busy and the pool is full, the task waits for the first to come
    // free (the caller, working meanwhile, has usually finished by then).
    bool start(std::function<void()> task)
    {
        if (!startGranted())
            return false;
        std::unique_lock lock(m_mutex);
        if (m_idle > qsizetype(m_queue.size()) || int(m_threads.size()) >= threadCount()) {
            m_queue.push_back(std::move(task));
            lock.unlock();
            m_wake.notify_one();
            return true;
        }
        try {
            m_threads.emplace_back([this, first = std::move(task)]() mutable { run({}, false, std::move(first)); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    // The helper's life: `task` first (none for a successor), then what the queue holds.
    // A successor of an asked helper (`asked`) joins its predecessor and then reports the
    // release the predecessor was asked for.
    void run(std::thread predecessor, bool asked, std::function<void()> task)
    {
        if (predecessor.joinable())
            predecessor.join();
        if (m_background)
            becomeBackgroundThread();
        // The helper allocates from a heap arena of its own, which the idle pools' release of
        // free memory asks it to give back.
        MemoryAdvice::ArenaOwner arena(m_mutex, m_wake);
        if (asked)
            arena.tookOver();
        if (task) {
            const std::lock_guard lock(m_mutex);
            arena.working();
        }
        for (;;) {
            if (task) {
                task();
                task = nullptr; // lets go of the call's state before waiting
            }
            std::unique_lock lock(m_mutex);
            ++m_idle;
            arena.waiting();
            for (;;) {
                m_wake.wait(lock, [&] { return !m_queue.empty() || arena.asked(); });
                if (!arena.asked())
                    break;
                // A new helper takes this one's place, so that what the heap cached for this
                // thread goes back with it; a helper the system refuses leaves this one to
                // give back what it can.
                if (startSuccessor(m_threads, [this](std::thread previous) { run(std::move(previous), true, nullptr); })) {
                    arena.handOver();
                    --m_idle;
                    return;
                }
                lock.unlock();
                arena.trimOwnArena();
                lock.lock();
            }
            --m_idle;
            task = std::move(m_queue.front());
            m_queue.pop_front();
            arena.working();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    qsizetype m_idle = 0;
    // Never joined but by a successor: the pools live as long as the process.
    std::vector<std::thread> m_threads;
    const bool m_background;
};

// Two pools, both living until the process ends, as their threads do: the helpers of the
// main thread (and of other foreground threads) and those of background work, which run at
// its lower priority. A child made by fork() has none of the parent's helpers, and their
// lock and queue may be caught mid-use: the child starts with pools of its own (the
// parent's are left unreleased, as touching them could block).
HelperPool*& poolSlot(bool background)
{
    static HelperPool* foreground = [] {
        ::pthread_atfork(nullptr, nullptr, [] {
            poolSlot(false) = new HelperPool(false);
            poolSlot(true) = new HelperPool(true);
        });
        return new HelperPool(false);
    }();
    static HelperPool* behind = new HelperPool(true);
    return background ? behind : foreground;
}

HelperPool& pool()
{
    return *poolSlot(backgroundThread);
}

// The state of one forEachRange call, shared with its helpers. A helper reaches `work`
// only after claiming a range below `ranges`, and the caller waits until every claimed
// range has finished, so the reference to the caller's function never outlives the call.
struct Batch {
    const std::function<void(qsizetype, qsizetype)>* work = nullptr;
    qsizetype count = 0;
    qsizetype grain = 1;
    qsizetype ranges = 0;
    CancellationToken token;
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> finished{0};
    std::mutex mutex;
    std::condition_variable allFinished;
    std::exception_ptr error;
    qsizetype errorRange = -1;

    void drain()
    {
        for (;;) {
            const qsizetype r = next.fetch_add(1, std::memory_order_relaxed);
            if (r >= ranges)
                return;
            const qsizetype begin = r * grain;
            try {
                (*work)(begin, rangeEnd(begin, grain, count));
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!error || r < errorRange) {
                    error = std::current_exception();
                    errorRange = r;
                }
            }
            if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == ranges) {
                const std::lock_guard lock(mutex);
                allFinished.notify_all();
            }
        }
    }

    // Written so that a grain near the largest size cannot overflow.
    static qsizetype rangeEnd(qsizetype begin, qsizetype grain, qsizetype count)
    {
        return count - begin <= grain ? count : begin + grain;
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

qsizetype rangeCount(qsizetype count, qsizetype grain)
{
    if (count <= 0)
        return 0;
    grain = std::max<qsizetype>(grain, 1);
    return count / grain + (count % grain != 0 ? 1 : 0);
}

void forEachRange(qsizetype count, qsizetype grain, const std::function<void(qsizetype, qsizetype)>& work,
                  int limit)
{
    const qsizetype ranges = rangeCount(count, grain);
    if (ranges == 0)
        return;
    grain = std::max<qsizetype>(grain, 1);
    qsizetype threads = std::min<qsizetype>(ranges, threadCount());
    if (limit > 0)
        threads = std::min<qsizetype>(threads, limit);
    if (threadLimit > 0)
        threads = std::min<qsizetype>(threads, threadLimit);
    if (threads <= 1) {
        std::exception_ptr error;
        for (qsizetype begin = 0; begin < count; begin = Batch::rangeEnd(begin, grain, count)) {
            try {
                work(begin, Batch::rangeEnd(begin, grain, count));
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
    batch->grain = grain;
    batch->ranges = ranges;
    batch->token = Cancellation::current();
    for (qsizetype h = 1; h < threads; ++h) {
        const bool started = pool().start([batch] {
            const Cancellation::Scope scope(batch->token);
            batch->drain();
        });
        if (!started)
            break; // the system gives no more threads now: those started and this one do the rest
    }
    batch->drain();
    if (!backgroundThread) {
        // The window's thread waits for the last ranges by looking, for a little while, not
        // by sleeping: a thread that slept is woken well after the last range ends (a
        // millisecond and more on a virtual machine), and the window's frame waits for it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (batch->finished.load(std::memory_order_acquire) != ranges && std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
            for (int i = 0; i < 32; ++i)
                _mm_pause();
#else
            std::this_thread::yield();
#endif
        }
    }
    {
        std::unique_lock lock(batch->mutex);
        batch->allFinished.wait(lock,
                                [&] { return batch->finished.load(std::memory_order_acquire) == ranges; });
    }
    if (batch->error)
        std::rethrow_exception(batch->error);
}

void forEach(qsizetype count, const std::function<void(qsizetype)>& work, int limit)
{
    // Ranges of one index each.
    forEachRange(count, 1, [&work](qsizetype i, qsizetype) { work(i); }, limit);
}

void becomeBackgroundThread()
{
    if (backgroundThread)
        return;
    backgroundThread = true;
    // On Linux a priority set for a thread's id is that thread's alone; the process id names
    // the main thread. A thread started by a background thread inherits its priority already,
    // so the level is set from the main thread's, not raised again.
    errno = 0;
    const int mainThreads = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    if (errno != 0)
        return;
    const id_t self = id_t(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, self, std::min(mainThreads + 10, 19));
}

bool isBackgroundThread()
{
    return backgroundThread;
}

std::thread tryStartThread(std::function<void()> body, std::error_code& refusal)
{
    if (!startGranted()) {
        refusal = std::make_error_code(std::errc::resource_unavailable_try_again);
        return {};
    }
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& error) {
        refusal = error.code();
        return {};
    }
}

std::thread tryStartThread(std::function<void()> body)
{
    std::error_code ignored;
    return tryStartThread(std::move(body), ignored);
}

bool startSuccessor(std::vector<std::thread>& threads, std::function<void(std::thread predecessor)> body)
{
    const auto self = std::find_if(threads.begin(), threads.end(),
                                   [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
    if (self == threads.end())
        return false;
    // The successor may run before its predecessor's handle is in place: it waits for it.
    auto handle = std::make_shared<std::promise<std::thread>>();
    std::thread successor = tryStartThread([handle, body = std::move(body)] { body(handle->get_future().get()); });
    if (!successor.joinable())
        return false;
    handle->set_value(std::move(*self));
    *self = std::move(successor);
    return true;
}

RefuseThreads::RefuseThreads(int granted) : m_refusedBefore(refusedStarts.load())
{
    const std::lock_guard lock(refusalMutex);
    m_previousActive = refusing;
    m_previousGranted = grantedStarts;
    refusing = true;
    grantedStarts = std::max(granted, 0);
}

RefuseThreads::~RefuseThreads()
{
    const std::lock_guard lock(refusalMutex);
    refusing = m_previousActive;
    grantedStarts = m_previousGranted;
}

int RefuseThreads::refused() const { return refusedStarts.load() - m_refusedBefore; }

} // namespace ParallelWork

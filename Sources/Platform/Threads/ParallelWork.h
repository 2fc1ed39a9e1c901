#pragma once
#include <QtGlobal>

#include <functional>
#include <system_error>
#include <thread>
#include <vector>

// Spreads independent pieces of work over the machine's cores. The calling thread takes
// part, so the work always finishes even when every pool thread is busy (a call made from
// inside pooled work included) or the system refuses new threads (a process limit, an
// exhausted address space): the work then runs on the threads that could be had, down to
// the caller alone. A pool thread that starts late finds nothing left and stops at once.
// Every worker makes the caller's cancellation token current, so the geometry it runs
// polls the same token as the caller.
namespace ParallelWork {

// The most threads one call uses: the machine's cores.
int threadCount();

// Calls work(i) once for every i in [0, count), in no particular order, on up to
// min(count, limit, threadCount()) threads (limit 0: no limit beyond the cores), and
// returns when every call has returned. Calls run concurrently, so work(i) may only write
// what belongs to i. Every call runs even when one throws; afterwards the exception of the
// lowest index that threw is rethrown here.
void forEach(qsizetype count, const std::function<void(qsizetype)>& work, int limit = 0);

// The same for ranges of indices, for work too small to hand out one index at a time:
// calls work(begin, end) once for each range of [0, count) cut every `grain` indices
// ([0, grain), [grain, 2 grain), …, the last one ending at count; a grain below 1 counts
// as 1), on up to min(rangeCount(count, grain), limit, threadCount()) threads. The cut
// depends on count and grain alone, never on the threads: a caller that keeps one result
// per range, at begin / grain, and joins them in order has the same result on any number
// of cores. As with forEach, every range runs, and the exception of the lowest range that
// threw is rethrown.
void forEachRange(qsizetype count, qsizetype grain,
                  const std::function<void(qsizetype begin, qsizetype end)>& work, int limit = 0);

// How many ranges forEachRange(count, grain, …) cuts: the size of a store of one result
// per range.
qsizetype rangeCount(qsizetype count, qsizetype grain);

// Caps the threads of the forEach and forEachRange calls made on this thread while it lives
// (scopes nest). A cap of 1 runs them in index order on the calling thread: the plain
// sequential pass that the parallel one must match.
class Limit {
public:
    explicit Limit(int threads);
    ~Limit();
    Limit(const Limit&) = delete;
    Limit& operator=(const Limit&) = delete;

private:
    int m_previous;
};

// Marks the calling thread as background work (generation, exports, saves, autosave) and
// lowers its scheduling priority to ten steps below the main thread's. The window's own
// work then wins the cores on a busy machine: a key's repaint is not kept waiting while a
// plan is generated on every core. Threads the caller starts afterwards inherit the lower
// priority; the pieces a background thread hands to forEach and forEachRange run on helpers
// of their own at the same priority, apart from the main thread's helpers. Calling it again
// changes nothing.
void becomeBackgroundThread();
// Whether the calling thread was marked by becomeBackgroundThread (helpers count as their caller).
bool isBackgroundThread();

// Starts body() on a thread of its own, for work that lives beside its caller (a pipeline
// stage, a store's worker). Gives a thread that is not joinable when the system refuses a
// new one: the caller then does the work itself.
std::thread tryStartThread(std::function<void()> body);
// The same, and when refused, why: the system's error (EAGAIN when refused by the test hook
// of RefuseThreads.h, as at the system's thread limit).
std::thread tryStartThread(std::function<void()> body, std::error_code& refusal);

// Starts a thread to take the calling thread's place in `threads`, which holds the calling
// thread's own handle: the new thread's handle takes that place, and body(predecessor) runs
// on it with the calling thread's handle. The caller then ends its thread. Called with the
// lock that guards `threads` held; false, changing nothing, when the system refuses a thread
// (the caller then carries on). A pool renews a thread this way to give back what the heap
// keeps for that thread alone: the blocks it cached for the thread's own reuse go back to
// its arena only when the thread ends, so the body joins its predecessor before it allocates
// anything, and its first allocation most likely takes over the arena so freed.
bool startSuccessor(std::vector<std::thread>& threads, std::function<void(std::thread predecessor)> body);

} // namespace ParallelWork

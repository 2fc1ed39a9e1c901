#pragma once
#include <QtGlobal>

#include <functional>
#include <system_error>
#include <thread>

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

// Caps the threads of the forEach calls made on this thread while it lives (scopes nest).
// A cap of 1 runs them in index order on the calling thread: the plain sequential pass
// that the parallel one must match.
class Limit {
public:
    explicit Limit(int threads);
    ~Limit();
    Limit(const Limit&) = delete;
    Limit& operator=(const Limit&) = delete;

private:
    int m_previous;
};

// Starts body() on a thread of its own, for work that lives beside its caller (a pipeline
// stage, a store's worker). Gives a thread that is not joinable when the system refuses a
// new one: the caller then does the work itself.
std::thread tryStartThread(std::function<void()> body);
// The same, and when refused, why: the system's error (EAGAIN's under the test hook below,
// as at the system's thread limit).
std::thread tryStartThread(std::function<void()> body, std::error_code& refusal);

// While one lives, every thread this module would start or hand work to beyond the first
// `granted` is refused, as a system at its thread limit refuses them (idle pool threads are
// not used either): the work runs on the threads it could have. For tests of that case;
// process-wide, so it also reaches the helpers of nested calls.
class RefuseThreads {
public:
    explicit RefuseThreads(int granted = 0);
    ~RefuseThreads();
    RefuseThreads(const RefuseThreads&) = delete;
    RefuseThreads& operator=(const RefuseThreads&) = delete;

    // The threads refused so far while this lived.
    int refused() const;

private:
    bool m_previousActive;
    int m_previousGranted;
    int m_refusedBefore;
};

} // namespace ParallelWork

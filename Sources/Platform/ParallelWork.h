#pragma once
#include <QtGlobal>

#include <functional>

// Spreads independent pieces of work over the machine's cores. The calling thread takes
// part, so the work always finishes even when every pool thread is busy (a call made from
// inside pooled work included); a pool thread that starts late finds nothing left and
// stops at once. Every worker makes the caller's cancellation token current, so the
// geometry it runs polls the same token as the caller.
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

} // namespace ParallelWork

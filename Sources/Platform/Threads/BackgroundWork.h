#pragma once
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Background tasks (generation, tracing, exports, production and AI work, file checks) and
// the threads the program starts at launch, for a system that may refuse new threads (a
// process limit, an address space too small for another stack). Qt's own pool loses a task
// whose thread cannot start, and its painting waits for every piece it hands over: so Qt's
// pool keeps the threads that started at launch and never asks for another, and the program's
// own tasks go to pools that learn of a refusal and hand the task to a thread that runs, or
// to the caller.
namespace BackgroundWork {

// What a task leaves in the heap. Most tasks free large blocks, which go back to the system
// once their pool has rested a while after them. A small task (an analysis that follows an
// edit) frees little: giving the heap back after it would only make the work of the next edit,
// everywhere in the program, take its pages from the system again.
enum class HeapUse : std::uint8_t { large, small };

// Threads of a pool of our own. A task goes to an idle thread, else to a new one, else (every
// thread busy and the pool full, or the system refusing a new thread) to the queue the busy
// ones work through. A pool that has no thread and can start none runs the task on the
// caller, before start() returns. Threads stay once started: one that ended would have to be
// started again, and the system may refuse it then. A thread ends only once another runs in
// its place, when the heap is given back (which takes the thread's cached blocks with it).
// The test hook ParallelWork::RefuseThreads refuses the pool's new threads too.
class Pool {
public:
    explicit Pool(int maxThreads);
    // Waits for the tasks handed over, then ends the threads.
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void start(std::function<void()> task, HeapUse heap = HeapUse::large);
    // Whether every task handed over has finished within msecs (-1: however long it takes).
    bool waitForDone(int msecs = -1);
    // The threads that run.
    int threadCount() const;

private:
    // A thread's life; a successor (see renew) first joins the thread it replaces.
    void run(std::thread predecessor, bool asked);
    // Starts a thread to take the calling one's place, unless the pool is stopping; whether it
    // started. `asked`: the calling thread was asked by a release, which the successor answers.
    // Called with m_mutex held.
    bool renew(bool asked);

    const int m_maxThreads;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    struct Task {
        std::function<void()> run;
        HeapUse heap;
    };
    std::deque<Task> m_queue;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    int m_busy = 0;
    bool m_stopping = false;
    bool m_heapFreed = false;  // the pool went idle after work: the heap has pages to give back
    bool m_largeDone = false;  // a task of large heap use finished since the pool was last idle
    // Longer than the pause between a user's edits while typing keys or dragging, so that
    // work following work keeps its heap; short enough to release between bursts of it.
    static constexpr std::chrono::milliseconds heapReleaseDelay{150};
};

// Runs task on the program's shared pool (as many threads as cores). The application waits
// for its tasks when it ends, as it waits for Qt's pool.
void start(std::function<void()> task, HeapUse heap = HeapUse::large);
// Whether every task of the shared pool has finished within msecs (-1: however long it takes).
bool waitForDone(int msecs = -1);

// Gives every thread started from now on a stack of at most 8 MiB, the usual default. The
// system otherwise gives a thread the main thread's stack limit, which may be a gigabyte or
// more: a few such stacks fill a limited address space, and further threads are refused.
// Called first thing in main(), before any thread starts.
void boundThreadStacks();

// What keepPaintingThreads found.
struct PaintingThreads {
    int started = 0;    // the threads of Qt's pool, started now and kept
    QString refusal;    // why none could start (the system's words); empty when some did
};

// Starts the threads of Qt's global pool, to which Qt's painting and image conversion hand
// pieces of work and wait for them, holds the pool to the threads that started, and keeps
// them: they never expire, so the pool never has to start another, which the system might
// refuse, losing the piece and leaving the painter waiting for ever. Call once at launch,
// before anything is painted. With no thread started, nothing can be painted: the caller
// says so and ends.
PaintingThreads keepPaintingThreads();

// The sentence the program ends with when not even one thread can start.
QString noPaintingThreadsMessage(const PaintingThreads& threads);

} // namespace BackgroundWork

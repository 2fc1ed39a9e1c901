#pragma once

// A hook for tests of a system that refuses threads, kept out of ParallelWork.h so the
// program's own code cannot reach it: only tests include this header (and ParallelWork.cpp,
// which keeps its state).
namespace ParallelWork {

// While one lives, every thread ParallelWork would start or hand work to beyond the first
// `granted` is refused, as a system at its thread limit refuses them (idle pool threads are
// not used either): the work runs on the threads it could have. Process-wide, so it also
// reaches the helpers of nested calls, tryStartThread and the pools of BackgroundWork.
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

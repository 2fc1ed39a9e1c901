#pragma once
#include <QByteArray>

#include <condition_variable>
#include <mutex>

namespace MemoryAdvice {

// Asks for transparent huge pages on a large buffer before it is first written: a buffer
// of a hundred megabytes otherwise takes tens of thousands of page faults. Advisory only.
void adviseHugePages(const QByteArray& buffer);
// The same for any buffer of `capacityBytes` starting at `data`.
void adviseHugePages(const void* data, qsizetype capacityBytes);

// Fixes the heap's thresholds for the program's life, called first thing in main(). Left to
// itself, the heap raises them as the program frees large blocks: after a design's images
// have come and gone, a thread's arena keeps up to twice the largest of them free at its top
// and gives none of it back. Fixed, blocks below 32 MiB come from the arenas (no mapping and
// page faults for each of generation's large buffers) and no arena gives its top back while
// work runs; releaseFreeHeap gives it back once the work is idle.
void holdHeapThresholds();

// Gives the heap's free memory back to the system: the free top of every idle worker arena
// (see ArenaOwner), then the pages of the free blocks between blocks still in use, in every
// arena, and the main arena's top. A thread's allocations come from an arena of its own that
// no other thread's work reuses: after a burst of background work much of the resident memory
// is free space. Takes the heap's locks one arena at a time, a few milliseconds in all, and
// waits for the asked threads to trim: call it off the window's thread, when the work has
// gone quiet.
void releaseFreeHeap();

// A worker thread that waits for its work on `lock` and `wake`, and so the owner of a heap
// arena of its own, which only the thread itself can trim: the heap gives an arena's free
// top back only when that arena frees a large block while its top is above the trim
// threshold (malloc_trim reaches the main arena's top alone). Nor can anything but the
// thread's end give back the small blocks the heap caches for each thread's own reuse (a
// few of every size it freed): a worker that stays for the program's life gathers more of
// them as its work meets new sizes, each holding its page. So an asked worker whose pool can
// start another in its place ends instead (handOver, tookOver). Lives on the thread, around
// its loop. Every member but the constructor, the destructor, trimOwnArena and tookOver is
// called with `lock` held. releaseFreeHeap asks an owner that is idle and has worked since its last
// trim, and wakes it: the thread then calls trimOwnArena (with `lock` released) before it
// takes any work.
class ArenaOwner {
public:
    ArenaOwner(std::mutex& lock, std::condition_variable& wake);
    ~ArenaOwner();
    ArenaOwner(const ArenaOwner&) = delete;
    ArenaOwner& operator=(const ArenaOwner&) = delete;

    // The thread takes work (its arena will have something to give back) or waits for it.
    void working();
    void waiting();
    // Whether releaseFreeHeap asked this thread to trim its arena; part of its wait's condition.
    bool asked() const { return m_asked; }
    // Trims the arena and tells releaseFreeHeap so. Called when asked, with `lock` released.
    void trimOwnArena();
    // Instead of trimming, the asked thread ends: a successor started in its place will tell
    // releaseFreeHeap (see tookOver). Called when asked, with `lock` held.
    void handOver();
    // Called by the successor of an asked thread once that thread has ended, first thing: the
    // blocks the heap cached for the ended thread are back in its arena, which this thread has
    // most likely taken over. Trims that arena's top and tells releaseFreeHeap, which then
    // gives back the pages of those blocks with the rest.
    void tookOver();

private:
    friend void releaseFreeHeap();
    // Asks the thread if it waits and has worked since its last trim; whether it was asked.
    bool ask();

    std::mutex& m_lock;
    std::condition_variable& m_wake;
    bool m_waiting = false;
    bool m_worked = false;
    bool m_asked = false;
};

} // namespace MemoryAdvice

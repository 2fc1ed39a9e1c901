#pragma once
#include <QByteArray>

namespace MemoryAdvice {

// Asks for transparent huge pages on a large buffer before it is first written: a buffer
// of a hundred megabytes otherwise takes tens of thousands of page faults. Advisory only.
void adviseHugePages(const QByteArray& buffer);
// The same for any buffer of `capacityBytes` starting at `data`.
void adviseHugePages(const void* data, qsizetype capacityBytes);

// Gives the pages of the heap's free memory back to the system. The heap keeps what the
// program frees between blocks still in use, and a thread's allocations come from an arena of
// its own that no other thread's work reuses: after a burst of background work much of the
// resident memory is free space. Takes the heap's locks one arena at a time, a few
// milliseconds in all: call it off the window's thread, when the work has gone quiet.
void releaseFreeHeap();

} // namespace MemoryAdvice

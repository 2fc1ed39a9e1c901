#pragma once
#include <QByteArray>

namespace MemoryAdvice {

// Asks for transparent huge pages on a large buffer before it is first written: a buffer
// of a hundred megabytes otherwise takes tens of thousands of page faults. Advisory only.
void adviseHugePages(const QByteArray& buffer);
// The same for any buffer of `capacityBytes` starting at `data`.
void adviseHugePages(const void* data, qsizetype capacityBytes);

} // namespace MemoryAdvice

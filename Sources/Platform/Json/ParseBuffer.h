#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <functional>

// Reading a file that is about to be parsed as JSON. The buffer the file is read into keeps
// the spare bytes the parser reads past the text (kJsonReadPadding), so the text is parsed
// where it lies instead of from a padded copy, and it is sized once from the file's size,
// so a large file is never copied while it grows.
namespace ParseBuffer {

struct ReadResult {
    QByteArray bytes;     // what was read
    int error = 0;        // errno of a failed read; 0 when the end was reached
    bool overCap = false; // the file holds more than the cap: reading stopped one byte past it
};

// Reads `fd` from its position to its end, at most `cap` bytes (the byte after them is
// read to find out that there are more). `expectedSize` is the size the descriptor
// reported; a file that changes size while it is read is still read correctly.
// `afterBlock` runs after each block of `blockBytes` (to poll cancellation, say).
ReadResult readToEnd(int fd, qint64 expectedSize, qint64 cap, qint64 blockBytes = qint64(1) << 20,
                     const std::function<void()>& afterBlock = {});

} // namespace ParseBuffer

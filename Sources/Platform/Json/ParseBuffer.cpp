#include "Platform/Json/ParseBuffer.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

#include "Platform/Json/JsonReader.h"
#include "Platform/Core/MemoryAdvice.h"

namespace ParseBuffer {

ReadResult readToEnd(int fd, qint64 expectedSize, qint64 cap, qint64 blockBytes, const std::function<void()>& afterBlock)
{
    ReadResult result;
    QByteArray& data = result.bytes;
    // The whole file, the byte that finds its end, and the parser's spare bytes.
    data.reserve(qsizetype(std::clamp<qint64>(expectedSize, 0, cap) + 1 + kJsonReadPadding));
    MemoryAdvice::adviseHugePages(data);
    qint64 total = 0;
    for (;;) {
        qint64 request = std::min(blockBytes, cap + 1 - total);
        qint64 room = qint64(data.capacity()) - kJsonReadPadding - total;
        if (room <= 0) {
            // The file grew past its reported size: more room, the spare bytes kept.
            const qint64 grown = std::min(cap + 1, std::max(total + request, 2 * total));
            data.reserve(qsizetype(grown + kJsonReadPadding));
            room = qint64(data.capacity()) - kJsonReadPadding - total;
        }
        // Within the buffer as long as it has room: growing it would copy what was read.
        request = std::min(request, room);
        data.resize(qsizetype(total + request));
        const ssize_t got = ::read(fd, data.data() + total, size_t(request));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            break;
        }
        if (got == 0)
            break;
        total += got;
        if (total > cap) {
            result.overCap = true;
            break;
        }
        if (afterBlock)
            afterBlock();
    }
    data.resize(qsizetype(total)); // keeps the capacity, and with it the spare bytes
    return result;
}

} // namespace ParseBuffer

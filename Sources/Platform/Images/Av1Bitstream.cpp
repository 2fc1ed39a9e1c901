/*
 * Walks a run of AV1 OBUs and collects the frame size from each sequence header. `sequenceSizes`
 * finds where each unit starts and ends, and hands the payload of sequence headers to
 * `sequenceSize`, which skips bit by bit to the size fields. Anything unreadable adds an invalid
 * size to the list instead of being dropped, so the caller can notice it.
 */
#include "Platform/Images/Av1Bitstream.h"

#include <algorithm>

#include "Platform/Images/BitReader.h"

namespace Av1Bitstream {

namespace {

// The largest frame an AV1 sequence header OBU's payload allows.
QSize sequenceSize(const QByteArray& payload)
{
    // Fields have no markers, so each one must be consumed at its exact width even when its value
    // is unused. Reads past the end return zeros and leave `ok` false for good, so one check at
    // the end is enough.
    BitReader r(payload);
    r.bits(3); // profile
    r.bits(1); // still picture
    if (r.bits(1)) { // reduced still-picture header
        r.bits(5);
    } else {
        bool decoderModel = false;
        int bufferDelayBits = 0;
        if (r.bits(1)) { // timing info
            r.bits(64);
            if (r.bits(1)) { // equal picture interval: uvlc
                // The count of leading zeros tells how many bits follow the first one bit: after
                // 001, two more are skipped.
                int zeros = 0;
                while (r.ok() && r.bits(1) == 0 && zeros < 32)
                    ++zeros;
                if (zeros < 32)
                    r.bits(zeros);
            }
            decoderModel = r.bits(1) != 0;
            if (decoderModel) {
                bufferDelayBits = int(r.bits(5)) + 1;
                r.bits(32 + 5 + 5);
            }
        }
        const bool initialDisplayDelay = r.bits(1) != 0;
        const int operatingPoints = int(r.bits(5)) + 1;
        for (int i = 0; i < operatingPoints && r.ok(); ++i) {
            r.bits(12);
            if (r.bits(5) > 7) // level
                r.bits(1);
            // Two buffer delays of `bufferDelayBits` each and one flag.
            if (decoderModel && r.bits(1))
                r.bits(2 * bufferDelayBits + 1);
            if (initialDisplayDelay && r.bits(1))
                r.bits(4);
        }
    }
    // The header first gives the width of each field, then the values less one: a stored 1919
    // means 1920. At most 16 bits are read, so the result is at most 65 536 and fits an int.
    const int widthBits = int(r.bits(4)) + 1, heightBits = int(r.bits(4)) + 1;
    const quint64 width = r.bits(widthBits) + 1, height = r.bits(heightBits) + 1;
    if (!r.ok())
        return {};
    return QSize(int(width), int(height));
}

} // namespace

void sequenceSizes(const QByteArray& obus, QList<QSize>& sizes)
{
    qsizetype at = 0;
    while (at < obus.size()) {
        const quint8 header = quint8(obus[at++]);
        // Bits 3 to 6 hold the type, bit 2 the extension flag, bit 1 the size flag: 0x0A is type 1
        // with a size field and no extension.
        const int type = (header >> 3) & 15;
        if (header & 4) // extension byte
            ++at;
        qint64 size = -1;
        if (header & 2) {
            quint64 value = 0;
            for (int i = 0; i < 8 && at < obus.size(); ++i) {
                const quint8 b = quint8(obus[at++]);
                // Seven bits per byte, lowest group first: 0x96 0x01 gives 22 + 128 = 150. Without
                // a final byte within eight, `size` stays -1 and is refused below.
                value |= quint64(b & 0x7f) << (7 * i);
                if (!(b & 0x80)) {
                    // Capping keeps the cast in range; a capped size still exceeds what is left
                    // after the header, so it is refused too.
                    size = qint64(std::min<quint64>(value, quint64(obus.size())));
                    break;
                }
            }
        } else {
            size = obus.size() - at;
        }
        if (size < 0 || at > obus.size() || size > obus.size() - at) {
            sizes.append(QSize()); // a header that cannot be followed: unreadable
            return;
        }
        if (type == 1)
            sizes.append(sequenceSize(obus.mid(at, size)));
        at += size;
    }
}

} // namespace Av1Bitstream

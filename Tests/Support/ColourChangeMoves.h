// DST files as other programs write them: the move to a new thread block made by the
// colour-change record itself, which the program's own writer never does.
#pragma once
#include <QByteArray>
#include <cstdint>

namespace ColourChangeMoves {

// The bytes with every colour-change record that a stitch record follows given that stitch's
// move, the stitch left where the colour change took the needle: the same number of records,
// so the file reads back as as many commands, each colour change away from the stitch before
// it. The header is kept.
inline QByteArray movedIntoColourChanges(QByteArray bytes)
{
    constexpr qsizetype header = 512;
    for (qsizetype p = header; p + 5 < bytes.size(); p += 3) {
        const auto b2 = std::uint8_t(bytes[p + 2]);
        if ((b2 & 0xF3) == 0xF3)
            break; // the End record
        const auto next = std::uint8_t(bytes[p + 5]);
        // A colour change that moves already stays as it is.
        if ((b2 & 0xC3) != 0xC3 || (b2 & 0x3C) != 0 || bytes[p] != 0 || bytes[p + 1] != 0 || (next & 0xC3) != 0x03)
            continue;
        // Bytes 0 and 1 hold only displacement bits; byte 2 its ±81 bits (0x3C) beside the flags.
        bytes[p] = bytes[p + 3];
        bytes[p + 1] = bytes[p + 4];
        bytes[p + 2] = char((b2 & 0xC3) | (next & 0x3C));
        bytes[p + 3] = 0;
        bytes[p + 4] = 0;
        bytes[p + 5] = char(0x03);
    }
    return bytes;
}

} // namespace ColourChangeMoves

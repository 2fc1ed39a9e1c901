#pragma once
// PNG files written byte by byte, in forms Qt's writer does not make: any colour type and
// depth, a palette with transparent entries, and Adam7 interlacing.
#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QtEndian>

#include <functional>

namespace PngFiles {

inline quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray chunk(const char* type, const QByteArray& payload)
{
    QByteArray length(4, '\0');
    qToBigEndian(quint32(payload.size()), length.data());
    const QByteArray body = QByteArray(type) + payload;
    QByteArray checksum(4, '\0');
    qToBigEndian(crc32(body), checksum.data());
    return length + body + checksum;
}

// A PNG of the given colour type (0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA) and
// depth (8 or 16; 8 for a palette). `samples(x, y, out)` appends the pixel's samples (one per
// channel, each 0 to 255 or 0 to 65535), for a palette its index. `palette` gives the
// palette's colours with their alpha (a tRNS chunk when any is not opaque). Rows are stored
// unfiltered, Adam7-interlaced when `interlaced`.
inline QByteArray write(int width, int height, int colourType, int depth, bool interlaced,
                        const std::function<void(int x, int y, QList<int>& out)>& samples,
                        const QList<QRgb>& palette = {})
{
    auto appendSamples = [&](QByteArray& raw, int x, int y) {
        QList<int> values;
        samples(x, y, values);
        for (const int v : values) {
            if (depth == 16)
                raw.append(char((v >> 8) & 0xff));
            raw.append(char(v & 0xff));
        }
    };
    // Adam7: the passes' first column and row, and their steps.
    struct Pass {
        int x0, y0, dx, dy;
    };
    const QList<Pass> passes = interlaced
        ? QList<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
        : QList<Pass>{{0, 0, 1, 1}};
    QByteArray raw;
    for (const Pass& pass : passes) {
        if (pass.x0 >= width || pass.y0 >= height)
            continue; // an empty pass stores nothing, not even filter bytes
        for (int y = pass.y0; y < height; y += pass.dy) {
            raw.append('\0');
            for (int x = pass.x0; x < width; x += pass.dx)
                appendSamples(raw, x, y);
        }
    }
    QByteArray header(8, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header.append(char(depth)).append(char(colourType)).append('\0').append('\0').append(char(interlaced ? 1 : 0));
    QByteArray extra;
    if (colourType == 3) {
        QByteArray plte, trns;
        bool clear = false;
        for (const QRgb c : palette) {
            plte.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
            trns.append(char(qAlpha(c)));
            clear = clear || qAlpha(c) != 255;
        }
        extra = chunk("PLTE", plte) + (clear ? chunk("tRNS", trns) : QByteArray());
    }
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + extra + chunk("IDAT", qCompress(raw, 6).mid(4))
        + chunk("IEND", {});
}

} // namespace PngFiles

#pragma once
#include <QImage>

#include <cstring>

// Same size, format and pixel bytes. QImage's == also weighs metadata such as the colour space,
// and the padding at the end of a row is not part of the picture.
inline bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    const size_t rowBytes = (size_t(a.width()) * size_t(a.depth()) + 7) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0)
            return false;
    return true;
}

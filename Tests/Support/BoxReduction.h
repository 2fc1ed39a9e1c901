#pragma once
#include <QImage>
#include <QSize>

// The plain reduction: the whole image converted by Qt, then each target pixel the rounded
// mean of the premultiplied bytes of its source area.
inline QImage plainBoxReduction(const QImage& decoded, QSize target)
{
    const QImage full = decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QImage result(target, QImage::Format_RGBA8888_Premultiplied);
    const int w = full.width(), h = full.height();
    for (int ty = 0; ty < target.height(); ++ty)
        for (int tx = 0; tx < target.width(); ++tx) {
            quint64 sums[4] = {0, 0, 0, 0};
            quint64 n = 0;
            for (int y = int(qint64(ty) * h / target.height()); y < int(qint64(ty + 1) * h / target.height()); ++y)
                for (int x = 0; x < w; ++x) {
                    if (int(qint64(x) * target.width() / w) != tx)
                        continue;
                    for (int c = 0; c < 4; ++c)
                        sums[c] += full.constScanLine(y)[x * 4 + c];
                    ++n;
                }
            for (int c = 0; c < 4; ++c)
                result.scanLine(ty)[tx * 4 + c] = uchar(n ? (sums[c] + n / 2) / n : 0);
        }
    return result;
}

#include "Platform/Images/SmoothReduction.h"

#include <QTransform>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "Platform/Threads/ParallelWork.h"

namespace SmoothReduction {

namespace {

// One direction reduced from `from` to `to` pixels, in Qt's 14-bit fixed point: target pixel
// i averages the source pixels start[i] … start[i] + count[i] − 1, the first weighted
// firstWeight[i], each further one `weight`, the last one what is left of 1 << 14.
struct Axis {
    std::vector<int> start;
    std::vector<int> firstWeight;
    std::vector<int> count;
    int weight = 0;
};

Axis reductionAxis(int from, int to)
{
    Axis axis;
    axis.start.resize(std::size_t(to));
    axis.firstWeight.resize(std::size_t(to));
    axis.count.resize(std::size_t(to));
    const qint64 step = (qint64(from) << 16) / to;
    axis.weight = int(((qint64(to) << 14) + from - 1) / from);
    qint64 position = 0;
    for (int i = 0; i < to; ++i) {
        axis.start[std::size_t(i)] = int(std::max<qint64>(0, position >> 16));
        const int first = int(((0x10000 - (position & 0xffff)) * axis.weight) >> 16);
        axis.firstWeight[std::size_t(i)] = first;
        int count = 1;
        for (int left = (1 << 14) - first; left > axis.weight; left -= axis.weight)
            ++count;
        axis.count[std::size_t(i)] = count + 1;
        position += step;
    }
    return axis;
}

// The four bytes of a 32-bit pixel as separate sums.
using Sums = std::array<std::uint32_t, 4>;

inline void addWeighted(Sums& sums, std::uint32_t pixel, std::uint32_t weight)
{
    sums[0] += (pixel & 0xffu) * weight;
    sums[1] += ((pixel >> 8) & 0xffu) * weight;
    sums[2] += ((pixel >> 16) & 0xffu) * weight;
    sums[3] += (pixel >> 24) * weight;
}

// Writes the 32-bit values (as Qt's conversion gives them) of source row `row` into `line`,
// which may be longer than the row: past the end of a row Qt's scaler reads on into the
// next one of its converted copy, and so does this.
void expandRow(const QImage& source, const std::array<std::uint32_t, 256>& values, int row, std::vector<std::uint32_t>& line)
{
    const int width = source.width();
    std::size_t filled = 0;
    while (filled < line.size()) {
        const uchar* bits = source.constScanLine(row++);
        const int n = int(std::min<std::size_t>(std::size_t(width), line.size() - filled));
        std::uint32_t* out = line.data() + filled;
        switch (source.format()) {
        case QImage::Format_Mono:
            for (int x = 0; x < n; ++x)
                out[x] = values[(bits[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case QImage::Format_MonoLSB:
            for (int x = 0; x < n; ++x)
                out[x] = values[(bits[x >> 3] >> (x & 7)) & 1];
            break;
        default:
            for (int x = 0; x < n; ++x)
                out[x] = values[bits[x]];
        }
        filled += std::size_t(n);
    }
}

// The 32-bit value of every index (or grey level) as Qt converts it: Qt's own conversion of
// an image that holds each index once.
std::optional<std::array<std::uint32_t, 256>> convertedValues(const QImage& source, QImage::Format wide)
{
    const QImage::Format format = source.format();
    const int count = format == QImage::Format_Mono || format == QImage::Format_MonoLSB ? 2 : 256;
    QImage indices(count, 1, format);
    if (indices.isNull())
        return std::nullopt;
    if (format != QImage::Format_Grayscale8)
        indices.setColorTable(source.colorTable());
    uchar* bits = indices.scanLine(0);
    if (count == 2)
        bits[0] = format == QImage::Format_Mono ? 0x40 : 0x02; // pixel 0: index 0, pixel 1: index 1
    else
        for (int i = 0; i < 256; ++i)
            bits[i] = uchar(i);
    const QImage converted = indices.convertToFormat(wide);
    if (converted.isNull() || converted.width() != count)
        return std::nullopt;
    std::array<std::uint32_t, 256> values{};
    const auto* line = reinterpret_cast<const std::uint32_t*>(converted.constScanLine(0));
    std::copy(line, line + count, values.begin());
    return values;
}

} // namespace

std::optional<QImage> reduced(const QImage& source, QSize target)
{
    const QImage::Format format = source.format();
    if (format != QImage::Format_Mono && format != QImage::Format_MonoLSB && format != QImage::Format_Indexed8
        && format != QImage::Format_Grayscale8)
        return std::nullopt;
    const int width = source.width();
    const int height = source.height();
    if (target.width() <= 0 || target.height() <= 0 || width <= 0 || height <= 0)
        return std::nullopt;
    // The size QImage::transformed makes from the scale factors, and its choice of route: the
    // area-averaging scaler where the image is reduced by more than half or has a megapixel
    // or more, painting otherwise.
    const QTransform scale = QTransform::fromScale(double(target.width()) / width, double(target.height()) / height);
    const int tw = qRound(qAbs(scale.m11()) * width);
    const int th = qRound(qAbs(scale.m22()) * height);
    if (tw <= 0 || th <= 0 || tw >= width || th >= height)
        return std::nullopt;
    if (!(th * 2 < height || tw * 2 < width || qint64(width) * height >= (1 << 20)))
        return std::nullopt;

    const bool alpha = source.hasAlphaChannel();
    const QImage::Format wide = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const std::optional<std::array<std::uint32_t, 256>> values = convertedValues(source, wide);
    if (!values)
        return std::nullopt;

    const Axis columns = reductionAxis(width, tw);
    const Axis rows = reductionAxis(height, th);
    // Every pixel read must lie within the source (Qt's scaler would read past its end).
    int lastColumn = 0;
    for (int x = 0; x < tw; ++x)
        lastColumn = std::max(lastColumn, columns.start[std::size_t(x)] + columns.count[std::size_t(x)] - 1);
    int lastRow = 0;
    for (int y = 0; y < th; ++y)
        lastRow = std::max(lastRow, rows.start[std::size_t(y)] + rows.count[std::size_t(y)] - 1);
    if (lastRow >= height || (lastColumn >= width && lastRow + 1 >= height) || lastColumn >= 2 * width)
        return std::nullopt;

    QImage result(tw, th, wide);
    if (result.isNull())
        return std::nullopt;
    const std::uint32_t opaque = alpha ? 0u : 0xff000000u;
    uchar* const resultBits = result.bits(); // taken once: QImage::scanLine may not be called from several threads
    const qsizetype resultStride = result.bytesPerLine();
    constexpr int rowsPerRange = 8;
    ParallelWork::forEachRange(th, rowsPerRange, [&](qsizetype first, qsizetype end) {
        std::vector<std::uint32_t> line(std::size_t(lastColumn) + 1);
        std::vector<Sums> total(static_cast<std::size_t>(tw));
        for (int y = int(first); y < int(end); ++y) {
            std::fill(total.begin(), total.end(), Sums{});
            const int rowCount = rows.count[std::size_t(y)];
            const std::uint32_t firstRowWeight = std::uint32_t(rows.firstWeight[std::size_t(y)]);
            std::uint32_t rowLeft = (1u << 14) - firstRowWeight;
            for (int r = 0; r < rowCount; ++r) {
                // Down the column: the first row, the full ones, the rest of 1 << 14 to the last.
                std::uint32_t rowWeight = firstRowWeight;
                if (r > 0 && r + 1 < rowCount) {
                    rowWeight = std::uint32_t(rows.weight);
                    rowLeft -= rowWeight;
                } else if (r > 0) {
                    rowWeight = rowLeft;
                }
                expandRow(source, *values, rows.start[std::size_t(y)] + r, line);
                for (int x = 0; x < tw; ++x) {
                    // Across the row likewise.
                    const std::uint32_t* px = line.data() + columns.start[std::size_t(x)];
                    const int columnCount = columns.count[std::size_t(x)];
                    const std::uint32_t firstWeight = std::uint32_t(columns.firstWeight[std::size_t(x)]);
                    Sums across{};
                    addWeighted(across, px[0], firstWeight);
                    std::uint32_t columnLeft = (1u << 14) - firstWeight;
                    for (int c = 1; c + 1 < columnCount; ++c) {
                        addWeighted(across, px[c], std::uint32_t(columns.weight));
                        columnLeft -= std::uint32_t(columns.weight);
                    }
                    addWeighted(across, px[columnCount - 1], columnLeft);
                    Sums& sum = total[std::size_t(x)];
                    for (std::size_t k = 0; k < 4; ++k)
                        sum[k] += (across[k] >> 4) * rowWeight;
                }
            }
            auto* out = reinterpret_cast<std::uint32_t*>(resultBits + qsizetype(y) * resultStride);
            for (int x = 0; x < tw; ++x) {
                const Sums& sum = total[std::size_t(x)];
                out[x] = ((sum[0] >> 24) | (sum[1] >> 24) << 8 | (sum[2] >> 24) << 16 | (sum[3] >> 24) << 24) | opaque;
            }
        }
    });
    // A grey image stays grey (its averages are greys). A palette or 1-bit image stays in the
    // 32-bit form: Qt converts it back to its source format, which puts the averaged edges into
    // a colour cube with dithering (or into black and white) and so adds colours the artwork
    // does not have.
    if (format == QImage::Format_Grayscale8)
        return result.convertToFormat(format);
    return result;
}

} // namespace SmoothReduction

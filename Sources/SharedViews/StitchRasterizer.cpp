#include "SharedViews/StitchRasterizer.h"

#include "Platform/ParallelWork.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace StitchRasterizer {
namespace {

struct Target {
    uchar* bits;
    qsizetype stride;
    int width;
    int height;
};

struct Pen {
    float radius;      // half width plus half a pixel: the reach of any coverage
    float halfWidth;
    float strength;    // thinner than a pixel: fainter instead of narrower
    quint32 color;     // premultiplied ARGB at full coverage
};

// Two channels at once, in the 0x00ff00ff lanes of a pixel: each v * f / 255, rounded, as
// (x + (x >> 8)) >> 8 with x = v * f + 128. A lane's product stays below 65,536, so lanes
// never carry into each other and the result is the same as channel by channel.
inline quint32 scaleLanes(quint32 lanes, quint32 f)
{
    quint32 x = lanes * f + 0x00800080u;
    x += (x >> 8) & 0x00ff00ffu;
    return (x >> 8) & 0x00ff00ffu;
}

inline quint32 scaleByte(quint32 v, quint32 f) { return scaleLanes(v, f); }

// Source over for a premultiplied colour at coverage c (0…255). Every channel of a
// premultiplied colour is at most its alpha, so colour * c plus pixel * (255 - alpha * c)
// never exceeds 255 in a channel: the lanes add without carries.
inline void blend(quint32* pixel, quint32 color, quint32 c)
{
    if (c >= 255 && qAlpha(color) == 255) {
        *pixel = color;
        return;
    }
    const quint32 d = *pixel;
    const quint32 inv = 255 - scaleByte(qAlpha(color), c);
    const quint32 rb = scaleLanes(color & 0x00ff00ffu, c) + scaleLanes(d & 0x00ff00ffu, inv);
    const quint32 ag = scaleLanes((color >> 8) & 0x00ff00ffu, c) + scaleLanes((d >> 8) & 0x00ff00ffu, inv);
    *pixel = rb | (ag << 8);
}

// One capsule from (ax, ay) to (bx, by), pixel coordinates, clipped to rows y0…y1-1.
void capsule(const Target& t, const Pen& pen, float ax, float ay, float bx, float by, int y0, int y1)
{
    const float R = pen.radius;
    const int rowStart = std::max(y0, int(std::floor(std::min(ay, by) - R)));
    const int rowEnd = std::min(y1, int(std::ceil(std::max(ay, by) + R)));
    if (rowStart >= rowEnd)
        return;
    const float dx = bx - ax;
    const float dy = by - ay;
    const float lengthSquared = dx * dx + dy * dy;
    const float inverseLength = lengthSquared > 1e-12f ? 1.0f / lengthSquared : 0.0f;
    const float R2 = R * R;
    const float inner = pen.halfWidth - 0.5f; // within it a pixel is fully covered
    const float inner2 = inner > 0.0f ? inner * inner : -1.0f;
    for (int row = rowStart; row < rowEnd; ++row) {
        const float yc = float(row) + 0.5f;
        // The segment's parameter range within vertical reach of this row.
        float t0 = 0.0f, t1 = 1.0f;
        if (std::abs(dy) > 1e-6f) {
            float ta = (yc - R - ay) / dy;
            float tb = (yc + R - ay) / dy;
            if (ta > tb)
                std::swap(ta, tb);
            t0 = std::max(0.0f, ta);
            t1 = std::min(1.0f, tb);
            if (t0 > t1)
                continue;
        } else if (std::abs(yc - ay) > R) {
            continue;
        }
        const float xa = ax + t0 * dx;
        const float xb = ax + t1 * dx;
        const int colStart = std::max(0, int(std::floor(std::min(xa, xb) - R)));
        const int colEnd = std::min(t.width, int(std::ceil(std::max(xa, xb) + R)));
        auto* line = reinterpret_cast<quint32*>(t.bits + qsizetype(row) * t.stride);
        for (int col = colStart; col < colEnd; ++col) {
            const float xc = float(col) + 0.5f;
            float u = ((xc - ax) * dx + (yc - ay) * dy) * inverseLength;
            u = std::clamp(u, 0.0f, 1.0f);
            const float ex = xc - (ax + u * dx);
            const float ey = yc - (ay + u * dy);
            const float d2 = ex * ex + ey * ey;
            if (d2 >= R2)
                continue;
            float coverage = d2 <= inner2 ? 1.0f : std::min(1.0f, pen.halfWidth + 0.5f - std::sqrt(d2));
            coverage *= pen.strength;
            blend(line + col, pen.color, quint32(coverage * 255.0f + 0.5f));
        }
    }
}

// A thin line (a few pixels wide) as a stripe: along the major axis, each row (or column)
// gets the pixels under the stripe's cross-section, with coverage from the exact overlap of
// that cross-section with each pixel. No square roots and a handful of pixels per step;
// the ends reach half the width beyond the points, which at this width looks like a round cap.
void stripe(const Target& t, quint32 color, float halfWidth, float ax, float ay, float bx, float by, int y0, int y1)
{
    const float dx = bx - ax;
    const float dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    auto overlap = [](float lo, float hi, float cell) { return std::max(0.0f, std::min(hi, cell + 1.0f) - std::max(lo, cell)); };
    if (std::abs(dy) >= std::abs(dx)) {
        if (length < 1e-6f)
            return;
        const float w = halfWidth * length / std::abs(dy); // horizontal half-width of the stripe
        const float ymin = std::min(ay, by) - halfWidth;
        const float ymax = std::max(ay, by) + halfWidth;
        const int rowStart = std::max(y0, int(std::floor(ymin)));
        const int rowEnd = std::min(y1, int(std::ceil(ymax)));
        const float slope = dx / dy;
        for (int row = rowStart; row < rowEnd; ++row) {
            const float vertical = overlap(ymin, ymax, float(row));
            const float yc = std::clamp(float(row) + 0.5f, std::min(ay, by), std::max(ay, by));
            const float xc = ax + (yc - ay) * slope;
            const float lo = xc - w;
            const float hi = xc + w;
            const int colStart = std::max(0, int(std::floor(lo)));
            const int colEnd = std::min(t.width, int(std::ceil(hi)));
            auto* line = reinterpret_cast<quint32*>(t.bits + qsizetype(row) * t.stride);
            for (int col = colStart; col < colEnd; ++col) {
                const float coverage = std::min(1.0f, overlap(lo, hi, float(col))) * vertical;
                blend(line + col, color, quint32(coverage * 255.0f + 0.5f));
            }
        }
    } else {
        const float h = halfWidth * length / std::abs(dx); // vertical half-width of the stripe
        const float xmin = std::min(ax, bx) - halfWidth;
        const float xmax = std::max(ax, bx) + halfWidth;
        const int colStart = std::max(0, int(std::floor(xmin)));
        const int colEnd = std::min(t.width, int(std::ceil(xmax)));
        const float slope = dy / dx;
        for (int col = colStart; col < colEnd; ++col) {
            const float horizontal = overlap(xmin, xmax, float(col));
            const float xc = std::clamp(float(col) + 0.5f, std::min(ax, bx), std::max(ax, bx));
            const float yc = ay + (xc - ax) * slope;
            const float lo = yc - h;
            const float hi = yc + h;
            const int rowStart = std::max(y0, int(std::floor(lo)));
            const int rowEnd = std::min(y1, int(std::ceil(hi)));
            for (int row = rowStart; row < rowEnd; ++row) {
                const float coverage = std::min(1.0f, overlap(lo, hi, float(row))) * horizontal;
                blend(reinterpret_cast<quint32*>(t.bits + qsizetype(row) * t.stride) + col, color,
                      quint32(coverage * 255.0f + 0.5f));
            }
        }
    }
}

// A stretch of one run's commands and the image rows its segments lie in (the least and
// greatest y of its points and of the point before it, computed exactly as drawBand computes
// them). Runs are cut into stretches so that a band walks only the stitches that can reach
// it: a fill's consecutive stitches stay close together, so most stretches miss most bands.
struct Stretch {
    qsizetype first = 0;
    qsizetype end = 0;
    qsizetype run = 0;
    float top = 0;
    float bottom = -1;
};

constexpr qsizetype stretchLength = 256;

QPointF pointBefore(const QList<StitchPoint>& commands, const Run& run, qsizetype first)
{
    if (first == run.first)
        return run.start;
    const StitchPoint& p = commands.constData()[first - 1];
    return QPointF(p.x, p.y);
}

void measure(Stretch& stretch, const QList<StitchPoint>& commands, const Run& run, float s, float oy)
{
    const StitchPoint* data = commands.constData();
    float top = float(pointBefore(commands, run, stretch.first).y()) * s + oy;
    float bottom = top;
    for (qsizetype i = stretch.first; i < stretch.end; ++i) {
        const float y = float(data[i].y) * s + oy;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    stretch.top = top;
    stretch.bottom = bottom;
}

void drawBand(const Target& t, const QList<StitchPoint>& commands, const QList<Run>& runs,
              const std::vector<Stretch>& stretches, const std::vector<quint32>& colors, double scale, QPointF offset,
              double widthPixels, int y0, int y1)
{
    // Thin lines take the cheap stripe; wide ones (close zoom, few segments) exact capsules.
    const bool thinLines = widthPixels <= 4.0;
    const float half = float((thinLines ? widthPixels : std::max(widthPixels, 1.0)) / 2.0);
    Pen pen{half + 0.5f, half, float(std::min(widthPixels, 1.0)), 0};
    const float s = float(scale);
    const float ox = float(offset.x());
    const float oy = float(offset.y());
    // How far a line's pixels reach beyond its points: a capsule its radius; a stripe half
    // its width along the major axis and up to √2 times that across it (a diagonal line).
    const float reach = thinLines ? half * 1.4143f + 0.5f : pen.radius;
    const float top = float(y0) - reach;
    const float bottom = float(y1) + reach;
    const float left = -reach;
    const float right = float(t.width) + reach;
    const StitchPoint* data = commands.constData();
    for (const Stretch& stretch : stretches) {
        // A stretch wholly above or below the band has every segment culled below.
        if (stretch.bottom < top || stretch.top > bottom)
            continue;
        pen.color = colors[std::size_t(stretch.run)];
        const QPointF before = pointBefore(commands, runs[stretch.run], stretch.first);
        float px = float(before.x()) * s + ox;
        float py = float(before.y()) * s + oy;
        for (qsizetype i = stretch.first; i < stretch.end; ++i) {
            const float x = float(data[i].x) * s + ox;
            const float y = float(data[i].y) * s + oy;
            if (data[i].command == StitchCommand::stitch) {
                // Cull segments that cannot reach this band or the image.
                if (!((py < top && y < top) || (py > bottom && y > bottom) || (px < left && x < left)
                      || (px > right && x > right)))
                {
                    if (thinLines)
                        stripe(t, pen.color, half, px, py, x, y, y0, y1);
                    else
                        capsule(t, pen, px, py, x, y, y0, y1);
                }
            }
            px = x;
            py = y;
        }
    }
}

} // namespace

void strokeStitches(QImage& image, const QList<StitchPoint>& commands, const QList<Run>& runs, double scale,
                    QPointF offset, double widthPixels, int bandCount)
{
    if (image.isNull() || runs.isEmpty() || !std::isfinite(scale) || !std::isfinite(widthPixels))
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const Target target{image.bits(), image.bytesPerLine(), image.width(), image.height()};
    std::vector<Stretch> stretches;
    std::vector<quint32> colors(std::size_t(runs.size()));
    qsizetype work = 0;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        colors[std::size_t(r)] = qPremultiply(run.color.rgba());
        work += std::max<qsizetype>(0, run.end - run.first);
        for (qsizetype first = run.first; first < run.end; first += stretchLength)
            stretches.push_back(Stretch{first, std::min(run.end, first + stretchLength), r});
    }
    const float s = float(scale);
    const float oy = float(offset.y());
    // Bands of rows drawn on all cores, several per thread so that a band crowded with
    // stitches does not hold up the others; each band walks only the stretches that reach it.
    const int threads = work < 20000 ? 1 : ParallelWork::threadCount();
    ParallelWork::forEach(
        qsizetype(stretches.size()),
        [&](qsizetype i) { measure(stretches[std::size_t(i)], commands, runs[stretches[std::size_t(i)].run], s, oy); },
        threads);
    const int bands = bandCount > 0 ? std::min(target.height, bandCount)
                      : threads == 1 ? 1
                                     : std::min(target.height, threads * 6);
    ParallelWork::forEach(
        bands,
        [&](qsizetype b) {
            const int y0 = int(qint64(target.height) * b / bands);
            const int y1 = int(qint64(target.height) * (b + 1) / bands);
            if (y0 < y1)
                drawBand(target, commands, runs, stretches, colors, scale, offset, widthPixels, y0, y1);
        },
        threads);
}

} // namespace StitchRasterizer

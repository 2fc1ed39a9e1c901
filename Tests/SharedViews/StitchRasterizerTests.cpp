#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

#include "SharedViews/StitchRasterizer.h"

namespace {

// A plan of short stitches wandering over the image, as a fill's rows do, with jumps and
// trims between colour runs and some long stitches that cross many row bands.
QList<StitchPoint> wanderingPlan(int count, QList<StitchRasterizer::Run>& runs)
{
    QRandomGenerator random(11);
    QList<StitchPoint> plan;
    double x = 50, y = 40;
    qsizetype runStart = 0;
    int block = 0;
    for (int i = 0; i < count; ++i) {
        StitchCommand command = StitchCommand::stitch;
        if (i % 997 == 996) {
            command = StitchCommand::jump;
            x = random.bounded(100.0);
            y = random.bounded(80.0);
        } else if (i % 4001 == 4000) {
            x = random.bounded(100.0); // one stitch across the whole height
            y = y > 40 ? 1 : 79;
        } else {
            x = std::clamp(x + random.bounded(3.0) - 1.5, -5.0, 105.0);
            y = std::clamp(y + random.bounded(1.0) - 0.5, -5.0, 85.0);
        }
        plan.append(StitchPoint{x, y, command, block});
        if (i % 9000 == 8999 || i == count - 1) {
            runs.append(StitchRasterizer::Run{runStart, plan.size(), QPointF(50, 40), QColor::fromHsv(block * 40 % 360, 200, 200, block % 2 ? 160 : 255),
                                              block % 3 == 1 ? QColor(255, 255, 255, 140) : QColor()});
            runStart = plan.size();
            ++block;
        }
    }
    return plan;
}

QImage stroke(const QList<StitchPoint>& plan, const QList<StitchRasterizer::Run>& runs, double width, int bands)
{
    QImage image(420, 330, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    StitchRasterizer::strokeStitches(image, plan, runs, 4.0, QPointF(5, 7), width, bands, QRect(), 1.0);
    return image;
}

// Drawing splits the image into row bands drawn in parallel and each band skips the
// stretches of commands that cannot reach it: the pixels must not depend on either.
TEST(StitchRasterizer, PixelsDoNotDependOnTheBands)
{
    QList<StitchRasterizer::Run> runs;
    const QList<StitchPoint> plan = wanderingPlan(60000, runs);
    for (double width : {0.6, 1.5, 3.0, 6.0}) {
        SCOPED_TRACE(width);
        const QImage oneBand = stroke(plan, runs, width, 1);
        EXPECT_NE(oneBand, stroke(QList<StitchPoint>(), {}, width, 1)); // something was drawn
        for (int bands : {0, 3, 48, 330})
            EXPECT_EQ(stroke(plan, runs, width, bands), oneBand) << bands << " bands";
    }
}

// The straightforward form of a thin line that the drawing must match pixel for pixel: the
// whole stripe over the whole image, one pixel and one channel at a time, rounding each
// product to the nearest 255th.
void referenceBlend(QRgb& pixel, QRgb color, float coverage)
{
    const int c = int(coverage * 255.0f + 0.5f);
    auto scale = [](int v, int f) { return (v * f + 127) / 255; };
    const int inverse = 255 - scale(qAlpha(color), c);
    pixel = qRgba(scale(qRed(color), c) + scale(qRed(pixel), inverse), scale(qGreen(color), c) + scale(qGreen(pixel), inverse),
                  scale(qBlue(color), c) + scale(qBlue(pixel), inverse), scale(qAlpha(color), c) + scale(qAlpha(pixel), inverse));
}

// Along the major axis (rows for a steep line), each step covers the cross-section
// centre ± half the width stretched by the slope, centred on the line at the step's middle.
void referenceStripe(QImage& image, QRgb color, float halfWidth, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax;
    const float dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    const bool steep = std::abs(dy) >= std::abs(dx);
    if (steep && length < 1e-6f)
        return;
    auto overlap = [](float lo, float hi, float cell) { return std::max(0.0f, std::min(hi, cell + 1.0f) - std::max(lo, cell)); };
    const float a0 = steep ? ay : ax;
    const float a1 = steep ? by : bx;
    const float across = halfWidth * length / std::abs(steep ? dy : dx);
    const float slope = steep ? dx / dy : dy / dx;
    const float from = std::min(a0, a1) - halfWidth;
    const float to = std::max(a0, a1) + halfWidth;
    const int majorSize = steep ? image.height() : image.width();
    const int minorSize = steep ? image.width() : image.height();
    for (int major = std::max(0, int(std::floor(from))); major < std::min(majorSize, int(std::ceil(to))); ++major) {
        const float along = overlap(from, to, float(major));
        const float centre = (steep ? ax : ay) + (std::clamp(float(major) + 0.5f, std::min(a0, a1), std::max(a0, a1)) - a0) * slope;
        const float lo = centre - across;
        const float hi = centre + across;
        for (int minor = std::max(0, int(std::floor(lo))); minor < std::min(minorSize, int(std::ceil(hi))); ++minor) {
            auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(steep ? major : minor)) + (steep ? minor : major);
            referenceBlend(*pixel, color, std::min(1.0f, overlap(lo, hi, float(minor))) * along);
        }
    }
}

QImage referenceStroke(QImage image, const QList<StitchPoint>& plan, const QList<StitchRasterizer::Run>& runs, float scale,
                       QPointF offset, float width, float edge)
{
    const float ox = float(offset.x());
    const float oy = float(offset.y());
    for (const StitchRasterizer::Run& run : runs) {
        float px = float(run.start.x()) * scale + ox;
        float py = float(run.start.y()) * scale + oy;
        for (qsizetype i = run.first; i < run.end; ++i) {
            const float x = float(plan[i].x) * scale + ox;
            const float y = float(plan[i].y) * scale + oy;
            // A run with an edge: each segment on its edge, drawn just before it.
            if (plan[i].command == StitchCommand::stitch && edge > 0 && run.edge.isValid())
                referenceStripe(image, qPremultiply(run.edge.rgba()), width / 2 + edge, px, py, x, y);
            if (plan[i].command == StitchCommand::stitch)
                referenceStripe(image, qPremultiply(run.color.rgba()), width / 2, px, py, x, y);
            px = x;
            py = y;
        }
    }
    return image;
}

// Random stitches of every kind a thin line meets: short fill-like steps in all directions,
// exactly level and upright ones, zero-length ones, long ones across the image and past its
// edges, jumps; runs of opaque and translucent colours.
QList<StitchPoint> randomPlan(QRandomGenerator& random, int count, QSize area, QList<StitchRasterizer::Run>& runs)
{
    QList<StitchPoint> plan;
    double x = area.width() / 2.0, y = area.height() / 2.0;
    qsizetype runStart = 0;
    QPointF start(x, y);
    for (int i = 0; i < count; ++i) {
        StitchCommand command = StitchCommand::stitch;
        const int kind = int(random.bounded(20));
        if (kind < 13) {
            x += random.bounded(6.0) - 3.0;
            y += random.bounded(6.0) - 3.0;
        } else if (kind < 15) {
            (kind == 13 ? x : y) += random.bounded(10.0) - 5.0;
        } else if (kind < 18) {
            if (kind == 17)
                command = StitchCommand::jump;
            x = random.bounded(area.width() + 24.0) - 12.0;
            y = random.bounded(area.height() + 24.0) - 12.0;
        } // else the same point again
        plan.append(StitchPoint{x, y, command, 0});
        if (random.bounded(1500) == 0 || i == count - 1) {
            const int alpha = random.bounded(2) ? 255 : int(random.bounded(20, 255));
            // Some runs are edged, as a thread the colour of the canvas is.
            const QColor edge = random.bounded(3) == 0 ? QColor(20, 20, 20, 110) : QColor();
            runs.append(StitchRasterizer::Run{runStart, plan.size(), start, QColor::fromHsv(int(random.bounded(360)), 200, 220, alpha), edge});
            runStart = plan.size();
            start = QPointF(x, y);
        }
    }
    return plan;
}

// Thin lines are drawn several pixels per instruction where the processor allows, on all
// cores: every path must give the pixels of the plain form, for every width, translucent
// colours, lines leaving the image, and images narrower than one step of four pixels.
TEST(StitchRasterizer, ThinLinesMatchTheStraightforwardForm)
{
    using StitchRasterizer::Path;
    struct Restore {
        ~Restore() { StitchRasterizer::limitPath(Path::avx2); }
    } restore;
    QRandomGenerator random(46);
    for (const QSize size : {QSize(420, 330), QSize(61, 47), QSize(3, 40)}) {
        QList<StitchRasterizer::Run> runs;
        const QList<StitchPoint> plan = randomPlan(random, 24000, size, runs);
        for (double width : {0.3, 0.8, 1.38, 2.5, 4.0}) {
            QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(QColor(250, 248, 240));
            // Edges where the edged line is still thin.
            const double edge = width <= 3.0 ? 0.5 : 0.0;
            const QImage expected = referenceStroke(canvas, plan, runs, 1.25f, QPointF(-7, -5), float(width), float(edge));
            for (const Path path : {Path::plain, Path::sse2, Path::avx2}) {
                if (StitchRasterizer::limitPath(path) != path)
                    continue; // not on this processor
                for (int bands : {0, 7}) {
                    SCOPED_TRACE(QStringLiteral("%1 × %2, width %3, path %4, %5 bands")
                                     .arg(size.width()).arg(size.height()).arg(width).arg(QStringList{"plain", "SSE2", "AVX2"}[int(path)]).arg(bands).toStdString());
                    QImage image = canvas;
                    StitchRasterizer::strokeStitches(image, plan, runs, 1.25, QPointF(-7, -5), width, bands, QRect(), edge);
                    EXPECT_EQ(image, expected);
                }
            }
        }
    }
}

// Drawing clipped to a rectangle draws within it exactly the pixels of a whole drawing and
// nothing outside it, on every path, for thin and wide lines, and for clips narrower than
// one step of four or eight pixels and at the image's edges.
TEST(StitchRasterizer, AClippedDrawingIsTheWholeDrawingWithinTheClip)
{
    using StitchRasterizer::Path;
    struct Restore {
        ~Restore() { StitchRasterizer::limitPath(Path::avx2); }
    } restore;
    QRandomGenerator random(52);
    const QSize size(180, 140);
    QList<StitchRasterizer::Run> runs;
    const QList<StitchPoint> plan = randomPlan(random, 6000, size, runs);
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor(250, 248, 240));
    for (const Path path : {Path::plain, Path::sse2, Path::avx2}) {
        if (StitchRasterizer::limitPath(path) != path)
            continue;
        for (double width : {0.8, 2.5, 7.0}) {
            QImage whole = canvas;
            StitchRasterizer::strokeStitches(whole, plan, runs, 1.0, QPointF(0.5, -0.25), width, 0, QRect(), 1.0);
            for (const QRect clip : {QRect(37, 21, 64, 50), QRect(60, 0, 3, 140), QRect(0, 90, 7, 9), QRect(173, 133, 40, 40),
                                     QRect(11, 60, 169, 1)}) {
                SCOPED_TRACE(QStringLiteral("path %1, width %2, clip %3,%4 %5×%6")
                                 .arg(int(path)).arg(width).arg(clip.x()).arg(clip.y()).arg(clip.width()).arg(clip.height())
                                 .toStdString());
                QImage part = canvas;
                StitchRasterizer::strokeStitches(part, plan, runs, 1.0, QPointF(0.5, -0.25), width, 0, clip, 1.0);
                const QRect inside = clip.intersected(canvas.rect());
                EXPECT_EQ(part.copy(inside), whole.copy(inside));
                QImage outside = part;
                QPainter(&outside).fillRect(inside, Qt::black);
                QImage untouched = canvas;
                QPainter(&untouched).fillRect(inside, Qt::black);
                EXPECT_EQ(outside, untouched);
            }
        }
    }
}

TEST(StitchRasterizer, DrawsStitchesAndLeavesJumpsOut)
{
    const QList<StitchPoint> plan{{10, 10, StitchCommand::stitch, 0},
                                  {40, 10, StitchCommand::stitch, 0},
                                  {40, 60, StitchCommand::jump, 0},
                                  {70, 60, StitchCommand::stitch, 0}};
    const QList<StitchRasterizer::Run> runs{{0, plan.size(), QPointF(10, 10), QColor(Qt::black)}};
    const QImage image = stroke(plan, runs, 2.0, 0);
    auto dark = [&](double x, double y) { return qGray(image.pixel(int(x * 4 + 5), int(y * 4 + 7))) < 64; };
    EXPECT_TRUE(dark(25, 10));  // on the first stitch
    EXPECT_TRUE(dark(55, 60));  // on the stitch after the jump
    EXPECT_FALSE(dark(40, 35)); // along the jump
    EXPECT_FALSE(dark(25, 30)); // nowhere near
}

} // namespace

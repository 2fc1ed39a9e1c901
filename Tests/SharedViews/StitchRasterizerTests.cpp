#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>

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
            runs.append(StitchRasterizer::Run{runStart, plan.size(), QPointF(50, 40), QColor::fromHsv(block * 40 % 360, 200, 200, block % 2 ? 160 : 255)});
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
    StitchRasterizer::strokeStitches(image, plan, runs, 4.0, QPointF(5, 7), width, bands);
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

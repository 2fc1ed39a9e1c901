#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>

#include "Document/StitchDocument.h"
#include "Platform/UI/Theme.h"
#include "SharedViews/CanvasStyle.h"
#include "Support/CaseNames.h"
#include "Support/GeneratedPlan.h"
#include "Workspace/DesignCanvas.h"

// A thread the colour of the canvas (a black patch background on the dark canvas, a white
// thread on the light one) still reads there, in its own colour.
namespace canvas_legibility_tests {

namespace {

struct Case {
    const char* name;
    AppTheme theme;
    const char* thread;
    CanvasMode mode;
    bool edged; // drawn with an edge: too close to the canvas colour to read by itself
};
void PrintTo(const Case& c, std::ostream* os) { CaseNames::print(c.name, os); }

// A 10 × 10 mm fill of the thread: rows 0.4 mm apart, sewn back and forth.
StitchList fill()
{
    QList<StitchPoint> plan;
    for (int row = 0; row <= 25; ++row) {
        const double y = -5 + 0.4 * row;
        const double from = row % 2 ? 5 : -5;
        plan.append({from, y, StitchCommand::stitch, 0});
        plan.append({-from, y, StitchCommand::stitch, 0});
    }
    return StitchList(plan);
}

int difference(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

class CanvasLegibility : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { Theme::apply(AppTheme::light); }
};

TEST_P(CanvasLegibility, AThreadReadsOnTheCanvasInItsOwnColour)
{
    const Case& c = GetParam();
    Theme::apply(c.theme);
    EmbroideryShape square;
    square.name = QStringLiteral("Patch");
    square.polygonContours = {{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}};
    square.colorHex = QString::fromUtf8(c.thread);
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Patch"), {square});
    document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
    GeneratedPlan::arrive(document, fill());
    document.setShowGrid(false);
    document.setShowHoop(false);
    document.setShowRulers(false);
    document.setMode(c.mode);
    DesignCanvas canvas(&document);
    canvas.resize(600, 400);
    canvas.controller()->viewportBounds = Bounds2D{-10, -10, 10, 10};
    const QImage image = canvas.grab().toImage();
    if (const QString folder = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !folder.isEmpty())
        image.save(folder + QStringLiteral("/legibility-%1.png").arg(QString::fromUtf8(c.name)));

    const bool dark = c.theme == AppTheme::dark;
    const QColor background = CanvasStyle::canvasBackground(dark);
    const QColor thread(QString::fromUtf8(c.thread));
    ASSERT_EQ(CanvasStyle::legibilityEdge(thread, dark).isValid(), c.edged);
    const CanvasTransform t = canvas.currentTransform();
    const double scale = t.scale() * image.devicePixelRatio();
    const QRect box = QRectF(t.toView(Point2D{-5, -5}), t.toView(Point2D{5, 5})).toRect();
    ASSERT_GT(box.width(), 100);

    // The design's outline reads all round: just inside or just outside each side, in a few
    // pixels, the thread or its edge stands out from the canvas.
    const int reach = int(std::ceil(0.27 / 2 * scale)) + 4;
    for (int side = 0; side < 4; ++side) {
        for (int k = 1; k < 10; ++k) {
            int strongest = 0;
            for (int d = -1; d <= reach; ++d) {
                // Left and right, where a row turns (between rows the canvas shows through).
                const int along = side < 2 ? box.left() + box.width() * k / 10
                                           : int(std::lround(t.toView(Point2D{0, -5 + 0.4 * (2 * k + 1)}).y()));
                const QPoint p = side == 0   ? QPoint(along, box.top() - d)
                                 : side == 1 ? QPoint(along, box.bottom() + d)
                                 : side == 2 ? QPoint(box.left() - d, along)
                                             : QPoint(box.right() + d, along);
                strongest = std::max(strongest, difference(image.pixelColor(p), background));
            }
            EXPECT_GE(strongest, 24) << "side " << side << " at " << k << "/10";
        }
    }

    // The thread keeps its colour: the middle of a row (artwork: of the shape) is the thread,
    // where the line is wide enough to show it (the stitches view draws a hairline).
    if (c.mode != CanvasMode::stitches) {
        const QPoint middle = t.toView(Point2D{0, -5 + 0.4 * 12}).toPoint();
        EXPECT_LE(difference(image.pixelColor(middle), thread), 2) << image.pixelColor(middle).name().toStdString();
    }

    // A thread that reads by itself is drawn as it always was: nothing beyond its own line.
    if (!c.edged) {
        const int clear = int(std::ceil(0.27 / 2 * scale)) + 2;
        for (int y = box.top() - clear - 6; y < box.top() - clear; ++y)
            for (int x = box.left(); x <= box.right(); x += 7)
                EXPECT_EQ(image.pixelColor(x, y), background) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ThreadsAndThemes, CanvasLegibility,
    ::testing::Values(Case{"BlackOnDark", AppTheme::dark, "#111111", CanvasMode::thread, true},
                      Case{"BlackOnDarkAsStitches", AppTheme::dark, "#111111", CanvasMode::stitches, true},
                      Case{"BlackOnDarkAsArtwork", AppTheme::dark, "#111111", CanvasMode::artwork, true},
                      Case{"NavyOnDark", AppTheme::dark, "#101830", CanvasMode::thread, true},
                      Case{"WhiteOnLight", AppTheme::light, "#FFFFFF", CanvasMode::thread, true},
                      Case{"OffWhiteOnLightAsArtwork", AppTheme::light, "#FAFAF5", CanvasMode::artwork, true},
                      Case{"WhiteOnDark", AppTheme::dark, "#FFFFFF", CanvasMode::thread, false},
                      Case{"BlackOnLight", AppTheme::light, "#111111", CanvasMode::thread, false},
                      Case{"RedOnDark", AppTheme::dark, "#D02020", CanvasMode::thread, false},
                      Case{"RedOnDarkAsArtwork", AppTheme::dark, "#D02020", CanvasMode::artwork, false}),
    CaseNames::byName);

} // namespace

} // namespace canvas_legibility_tests

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <functional>

#include "Document/StitchDocument.h"
#include "Workspace/CanvasController.h"
#include "Workspace/DesignCanvas.h"
#include "SharedViews/CanvasRenderer.h"
#include "SharedViews/CanvasTransform.h"
#include "Platform/Threads/ParallelWork.h"
#include "Support/DocumentNotices.h"
#include "Support/RepeatableNoise.h"
#include "Support/SamePixels.h"
#include "Support/GeneratedPlan.h"

namespace {

EmbroideryShape rectShape(double x, double y, double w, double h, const QString& color = QStringLiteral("#FF0000"))
{
    EmbroideryShape s;
    s.name = QStringLiteral("Box");
    s.polygonContours = {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
    s.colorHex = color;
    return s;
}

// A square ring: outer 40 mm, hole 20 mm, both centred on the origin.
EmbroideryShape ring(const QString& color = QStringLiteral("#0000FF"))
{
    EmbroideryShape s = rectShape(-20, -20, 40, 40, color);
    s.polygonContours.append(Contour{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}});
    s.name = QStringLiteral("Ring");
    return s;
}

struct CanvasFixture : ::testing::Test {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Canvas"), {}};
    CanvasController controller{&document};
    QSizeF view{1000, 600};

    void SetUp() override
    {
        // Regeneration is observed, not run: the canvas only asks for it.
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
    }
    CanvasTransform t() const { return controller.transform(view); }
    QPointF viewPoint(Point2D p) const { return t().toView(p); }
    // A press, optional moves by view offsets, and a release.
    void drag(Point2D from, QList<QPointF> offsets, bool shift = false)
    {
        const CanvasTransform frame = t();
        const QPointF start = frame.toView(from);
        controller.dragChanged(start, QPointF(0, 0), shift, frame);
        for (QPointF o : offsets)
            controller.dragChanged(start + o, o, shift, frame);
        controller.finishDrag(shift);
    }
    void click(Point2D at, bool shift = false) { drag(at, {}, shift); }
};

// ---- Viewport ------------------------------------------------------------------------

TEST(CanvasTransform, FitsTheDefaultBoxAndSmallDesigns)
{
    struct Case { Bounds2D bounds; QSizeF view; double fit; };
    const Case cases[] = {
        {Bounds2D{-50.8, -25.4, 50.8, 25.4}, {1000, 600}, 890.0 / 101.6},
        {Bounds2D{0, 0, 5, 5}, {1000, 600}, 480.0 / 20.0},      // a 5 mm design counts as 20 mm
        {Bounds2D{0, 0, 20, 20}, {1000, 600}, 480.0 / 20.0},
        {Bounds2D{0, 0, 100, 100}, {100, 100}, 0.1},           // a tiny view still draws
    };
    for (const Case& c : cases) {
        const CanvasTransform t(c.bounds, c.view, 1.0, QSizeF());
        EXPECT_NEAR(t.fit(), c.fit, 1e-9);
    }
}

TEST(CanvasTransform, MapsBothWaysWithZoomAndPan)
{
    const CanvasTransform t(Bounds2D{0, 0, 100, 50}, {1000, 600}, 2.0, QSizeF(30, -20));
    EXPECT_DOUBLE_EQ(t.scale(), t.fit() * 2.0);
    const QPointF middle = t.toView(Point2D{50, 25});
    EXPECT_DOUBLE_EQ(middle.x(), 530);
    EXPECT_DOUBLE_EQ(middle.y(), 280);
    const Point2D back = t.toModel(t.toView(Point2D{12.5, -7}));
    EXPECT_NEAR(back.x, 12.5, 1e-12);
    EXPECT_NEAR(back.y, -7, 1e-12);
    // Zoom is held to 10 % … 2000 %; a non-finite factor reads as 100 %.
    EXPECT_DOUBLE_EQ(CanvasTransform(Bounds2D{}, {1000, 600}, 50, QSizeF()).scale(),
                     CanvasTransform(Bounds2D{}, {1000, 600}, 20, QSizeF()).scale());
    EXPECT_DOUBLE_EQ(CanvasTransform::clampedZoom(std::nan("")), 1.0);
}

TEST(CanvasTransform, GridAndRulerSteps)
{
    EXPECT_DOUBLE_EQ(CanvasTransform::gridStep(1, 2), 25);   // 2 → 10 points, then 50
    EXPECT_DOUBLE_EQ(CanvasTransform::gridStep(1, 12), 1);
    EXPECT_DOUBLE_EQ(CanvasTransform::gridStep(0, 200), 0.1); // at least 0.1 mm
    EXPECT_DOUBLE_EQ(CanvasTransform::rulerTickStep(4), 20);  // 40 < 45 ≤ 80
    EXPECT_DOUBLE_EQ(CanvasTransform::rulerTickStep(45), 1);
    EXPECT_DOUBLE_EQ(CanvasTransform::rulerTickStep(0.01), 1000);
}

TEST(CanvasPasses, PlaybackPrefixDraftRectAndPalette)
{
    EXPECT_EQ(CanvasDesignLayer::drawnCount(0.5, 101), 50);
    EXPECT_EQ(CanvasDesignLayer::drawnCount(1.0, 101), 101);
    EXPECT_EQ(CanvasDesignLayer::drawnCount(std::nan(""), 101), 0);
    EXPECT_EQ(CanvasDesignLayer::drawnCount(7.0, 101), 101);

    // Shift squares a rectangle or ellipse, keeping the drag's direction; the marquee stays free.
    EXPECT_EQ(CanvasDraftPass::draftRect({0, 0}, {10, -4}, true, EditorTool::rectangle), QRectF(0, -10, 10, 10));
    EXPECT_EQ(CanvasDraftPass::draftRect({0, 0}, {10, -4}, true, EditorTool::select), QRectF(0, -4, 10, 4));
    EXPECT_EQ(CanvasDraftPass::draftRect({3, 3}, {0, 0}, false, EditorTool::ellipse), QRectF(0, 0, 3, 3));

    EXPECT_EQ(CanvasDesignLayer::paletteColor({}, 4), QColor(0xBF, 0xC1, 0xC9));
    const QStringList palette{QStringLiteral("#FF0000"), QStringLiteral("#00FF00")};
    EXPECT_EQ(CanvasDesignLayer::paletteColor(palette, -3), QColor(255, 0, 0));
    EXPECT_EQ(CanvasDesignLayer::paletteColor(palette, 9), QColor(0, 255, 0));
}

TEST(StitchPathCache, ChunksFollowBlocksAndRebuildOnlyForANewPlan)
{
    QList<StitchPoint> plan;
    for (int i = 0; i < 10000; ++i)
        plan.append(StitchPoint{double(i % 50), double(i / 50), i % 7 == 0 ? StitchCommand::jump : StitchCommand::stitch,
                                i < 6000 ? 0 : 1});
    StitchPathCache cache;
    cache.update(plan);
    ASSERT_FALSE(cache.chunks().isEmpty());
    qsizetype covered = 0;
    for (const StitchPathCache::Chunk& c : cache.chunks()) {
        EXPECT_EQ(c.first, covered);
        EXPECT_LE(c.end - c.first, StitchPathCache::chunkLength);
        for (qsizetype i = c.first; i < c.end; ++i)
            EXPECT_EQ(plan[i].colorIndex, c.block);
        covered = c.end;
    }
    EXPECT_EQ(covered, plan.size());
    const auto* firstChunk = &cache.chunks().first();
    QList<StitchPoint> sameList = plan;
    cache.update(sameList);
    EXPECT_EQ(firstChunk, &cache.chunks().first()); // a shared copy reuses the paths
    EXPECT_EQ(cache.lastStitchBefore(8), 6);        // command 7 is a jump
    EXPECT_EQ(cache.lastStitchBefore(1), std::nullopt); // command 0 is a jump
}

// ---- Drawing: pixel probes -----------------------------------------------------------

namespace {
QImage render(StitchDocument& document, CanvasController& controller, QSize size = QSize(400, 300))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    CanvasRenderer renderer;
    CanvasFrame frame;
    frame.transform = controller.transform(QSizeF(size));
    QPainter painter(&image);
    renderer.paint(painter, document, frame);
    return image;
}

void hideDecorations(StitchDocument& document)
{
    document.setShowGrid(false);
    document.setShowHoop(false);
    document.setShowRulers(false);
}
} // namespace

TEST_F(CanvasFixture, ArtworkLeavesTheEvenOddHoleUnpainted)
{
    hideDecorations(document);
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({ring()}); }, startingContent);
    document.setMode(CanvasMode::artwork);
    controller.updateViewport();
    const QImage image = render(document, controller);
    const CanvasTransform frame = controller.transform(QSizeF(image.size()));
    const QPoint centre = frame.toView(Point2D{0, 0}).toPoint();
    const QPoint band = frame.toView(Point2D{15, 0}).toPoint();
    EXPECT_EQ(image.pixelColor(centre), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(band), QColor(0, 0, 255));
}

TEST_F(CanvasFixture, AHiddenSelectedShapeDrawsNothing)
{
    hideDecorations(document);
    EmbroideryShape hidden = rectShape(-10, -10, 20, 20);
    hidden.visible = false;
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({hidden}); }, startingContent);
    document.setSelectedIDs({hidden.id});
    document.setMode(CanvasMode::artwork);
    document.setTool(EditorTool::nodes);
    controller.viewportBounds = Bounds2D{-30, -30, 30, 30};
    const QImage image = render(document, controller);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

TEST_F(CanvasFixture, StitchesAppearInTheirThreadColours)
{
    hideDecorations(document);
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({rectShape(-8, -2, 4, 4, QStringLiteral("#FF0000")),
                        rectShape(4, -2, 4, 4, QStringLiteral("#00FF00"))}); }, startingContent);
    // Block 0 runs along y = 0 on the left, block 1 on the right; a jump links them.
    QList<StitchPoint> plan{{-8, 0, StitchCommand::jump, 0}, {-4, 0, StitchCommand::stitch, 0},
                            {4, 0, StitchCommand::color, 1}, {4, 0, StitchCommand::jump, 1},
                            {8, 0, StitchCommand::stitch, 1}};
    GeneratedPlan::arrive(document, plan);
    document.setMode(CanvasMode::thread); // 0.27 mm wide: about 2.4 pixels here
    controller.viewportBounds = Bounds2D{-10, -10, 10, 10};
    const QImage image = render(document, controller);
    const CanvasTransform frame = controller.transform(QSizeF(image.size()));
    const QColor left = image.pixelColor(frame.toView(Point2D{-6, 0}).toPoint());
    const QColor right = image.pixelColor(frame.toView(Point2D{6, 0}).toPoint());
    EXPECT_EQ(left, QColor(255, 0, 0));
    EXPECT_EQ(right, QColor(0, 255, 0));
    // The jump between the blocks is not sewn (jumps are hidden by default).
    EXPECT_EQ(image.pixelColor(frame.toView(Point2D{0, 0}).toPoint()), QColor(Qt::white));
}

// ---- Overlay -------------------------------------------------------------------------

TEST_F(CanvasFixture, ZoomStepsAndLabels)
{
    struct Case { int ins; int outs; QString label; };
    const Case cases[] = {{3, 0, QStringLiteral("172%")}, {0, 1, QStringLiteral("83%")},
                          {17, 0, QStringLiteral("2000%")}, {20, 0, QStringLiteral("2000%")},
                          {0, 30, QStringLiteral("10%")}};
    for (const Case& c : cases) {
        document.setZoom(1);
        for (int i = 0; i < c.ins; ++i)
            controller.zoomIn();
        for (int i = 0; i < c.outs; ++i)
            controller.zoomOut();
        EXPECT_EQ(CanvasController::zoomLabel(document.zoom()), c.label);
    }
}

TEST_F(CanvasFixture, StatusEmptyStateAndHints)
{
    EXPECT_TRUE(controller.showsEmptyState());
    document.setTool(EditorTool::pen);
    EXPECT_FALSE(controller.showsEmptyState()); // the pen can place points on a blank page
    document.setTool(EditorTool::select);
    bool importing = true;
    controller.isImporting = [&] { return importing; };
    EXPECT_FALSE(controller.showsEmptyState());

    document.setIsGenerating(true);
    EXPECT_EQ(controller.statusText(), QStringLiteral("Updating stitches"));
    document.setGenerationError(QStringLiteral("Nothing to sew."));
    EXPECT_EQ(controller.status(), CanvasController::Status::error);
    EXPECT_EQ(controller.statusText(), QStringLiteral("Nothing to sew."));
    EXPECT_EQ(CanvasController::hint(EditorTool::rectangle), QStringLiteral("Drag a rectangle · Shift makes a square"));
}

TEST_F(CanvasFixture, MeasurementReadout)
{
    document.setTool(EditorTool::measure);
    endTurn(document); // the canvas hears of the tool before the drag, as after a click on the toolbar
    controller.viewportBounds = Bounds2D{-50, -50, 50, 50};
    const CanvasTransform frame = t();
    const QPointF a = frame.toView(Point2D{0, 0});
    const QPointF b = frame.toView(Point2D{30, 40});
    controller.dragChanged(a, QPointF(0, 0), false, frame);
    controller.dragChanged(b, b - a, false, frame);
    controller.finishDrag(false);
    ASSERT_TRUE(controller.showsMeasurement()); // the measurement stays after the release
    EXPECT_EQ(controller.measureDistanceText(), QStringLiteral("50.00 mm · 1.969 in"));
    EXPECT_EQ(controller.measureOffsetText(), QStringLiteral("ΔX 30.00   ΔY 40.00"));
    document.setTool(EditorTool::select);
    endTurn(document);
    EXPECT_FALSE(controller.dragStart.has_value()); // a tool change clears it
}

TEST_F(CanvasFixture, ContextMenuEnabling)
{
    EmbroideryShape locked = rectShape(0, 0, 10, 10);
    locked.locked = true;
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({locked}); }, startingContent);
    document.setSelectedIDs({locked.id});
    EXPECT_FALSE(controller.canEditBezierOutline());
    EXPECT_TRUE(controller.canDuplicateSelection());
    document.setSelectedIDs({});
    GeneratedPlan::arrive(document, {{1, 1, StitchCommand::stitch, 0}});
    document.setSelectedStitch(0);
    EXPECT_TRUE(controller.canDeleteSelection());
    EXPECT_FALSE(controller.canDuplicateSelection());
}

// ---- Pointer -------------------------------------------------------------------------

TEST_F(CanvasFixture, AClickSelectsWithoutAnUndoStep)
{
    const EmbroideryShape a = rectShape(-20, -20, 40, 40);
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({a}); }, startingContent);
    document.setIsDirty(false);
    controller.viewportBounds = Bounds2D{-50, -50, 50, 50};
    click({0, 0});
    EXPECT_EQ(document.selectedIDs(), QSet<QUuid>{a.id});
    EXPECT_EQ(document.undoDepthUsed(), 0);
    EXPECT_FALSE(document.isDirty());
}

TEST(CanvasPointer, TheDeadZoneAndOneUndoPerDrag)
{
    struct Case { QPointF offset; bool moves; };
    const Case cases[] = {{{1, 1}, false}, {{2, 0}, false}, {{1.5, 1.0}, true}, {{40, -10}, true}};
    for (const Case& c : cases) {
        StitchDocument document(QUuid::createUuid(), QStringLiteral("Drag"), {rectShape(-20, -20, 40, 40)});
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        CanvasController controller(&document);
        controller.viewportBounds = Bounds2D{-50, -50, 50, 50};
        const CanvasTransform frame = controller.transform(QSizeF(1000, 600));
        const QPointF start = frame.toView(Point2D{0, 0});
        controller.dragChanged(start, QPointF(0, 0), false, frame);
        controller.dragChanged(start + c.offset / 2, c.offset / 2, false, frame);
        controller.dragChanged(start + c.offset, c.offset, false, frame);
        controller.finishDrag(false);
        const double moved = document.shapes().first().offsetX;
        EXPECT_EQ(moved != 0, c.moves) << c.offset.x();
        EXPECT_EQ(document.undoDepthUsed(), c.moves ? 1 : 0);
        if (c.moves) {
            EXPECT_NEAR(moved, c.offset.x() / frame.scale(), 1e-9);
            document.undo();
            EXPECT_EQ(document.shapes().first().offsetX, 0.0);
        }
    }
}

// A drag whose first steps snap back to where the shapes are changes nothing yet: those steps
// take no undo step, so the first step that moves takes it, and a drag that never moves
// leaves the design, its history, its flag and its plan as they were.
TEST(CanvasPointer, AStepThatChangesNothingTakesNoUndoStepAndLeavesItToTheFirstMove)
{
    struct Case {
        const char* what;
        QList<Point2D> steps; // millimetres from the start, one per pointer move
        double offsetX;       // where the shape ends
    };
    const Case cases[] = {
        {"snapped back every step", {{0.4, 0.4}, {-0.4, 0.3}}, 0.0},
        {"first step snapped back, then a move", {{0.4, 0.4}, {1.4, 0.2}, {2.3, 0.0}}, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StitchDocument document(QUuid::createUuid(), QStringLiteral("Drag"), {rectShape(-20, -20, 40, 40)});
        std::atomic<int> plans = 0;
        document.setGenerator([&plans](const QList<EmbroideryShape>&) {
            ++plans;
            return QList<StitchPoint>();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !document.isGenerating(); }, 5000));
        const int plansBefore = plans;
        document.setGridSpacing(1.0);
        document.setSnapToGrid(true);
        document.setIsDirty(false);
        CanvasController controller(&document);
        controller.viewportBounds = Bounds2D{-50, -50, 50, 50};
        const CanvasTransform frame = controller.transform(QSizeF(1000, 600));
        const QPointF start = frame.toView(Point2D{0, 0});
        controller.dragChanged(start, QPointF(0, 0), false, frame);
        for (const Point2D& step : c.steps) {
            const QPointF translation(step.x * frame.scale(), step.y * frame.scale());
            ASSERT_GT(std::abs(translation.x()) + std::abs(translation.y()), 2) << "beyond the dead zone";
            controller.dragChanged(start + translation, translation, false, frame);
            if (document.shapes().first().offsetX == 0) {
                EXPECT_EQ(document.undoDepthUsed(), 0) << "a step that changes nothing takes no undo step";
            }
        }
        controller.finishDrag(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !document.isGenerating(); }, 5000));
        const bool moved = c.offsetX != 0;
        EXPECT_EQ(document.shapes().first().offsetX, c.offsetX);
        EXPECT_EQ(document.undoDepthUsed(), moved ? 1 : 0);
        EXPECT_EQ(document.isDirty(), moved);
        EXPECT_EQ(plans - plansBefore, moved ? 1 : 0);
        if (moved) {
            document.undo();
            EXPECT_EQ(document.shapes().first().offsetX, 0.0) << "the one step holds the state before the drag";
            EXPECT_FALSE(document.canUndo());
        }
    }
}

TEST_F(CanvasFixture, SnappedMovesLockedShapesAndHoles)
{
    const EmbroideryShape below = rectShape(-5, -5, 10, 10, QStringLiteral("#00FF00"));
    EmbroideryShape locked = rectShape(30, 30, 10, 10);
    locked.locked = true;
    const EmbroideryShape top = ring();
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({below, locked, top}); }, startingContent);
    controller.viewportBounds = Bounds2D{-50, -50, 50, 50};
    // The ring's hole lets the click through to the shape below.
    click({0, 0});
    EXPECT_EQ(document.selectedIDs(), QSet<QUuid>{below.id});
    click({15, 0});
    EXPECT_EQ(document.selectedIDs(), QSet<QUuid>{top.id});
    // Shift adds and removes.
    click({35, 35}, true);
    EXPECT_EQ(document.selectedIDs(), (QSet<QUuid>{top.id, locked.id}));
    // A mixed selection moves only its unlocked shapes; snapping moves whole grid steps.
    document.setSnapToGrid(true);
    const double scale = t().scale();
    drag({15, 0}, {QPointF(1.4 * scale, 0)});
    EXPECT_DOUBLE_EQ(document.shapes()[2].offsetX, 1.0);
    EXPECT_DOUBLE_EQ(document.shapes()[1].offsetX, 0.0);
    click({35, 35}, true);
    EXPECT_EQ(document.selectedIDs(), QSet<QUuid>{top.id});
}

TEST_F(CanvasFixture, MarqueeSelectsVisibleShapesItTouches)
{
    const EmbroideryShape a = rectShape(-40, -40, 10, 10);
    EmbroideryShape hidden = rectShape(-20, -40, 10, 10);
    hidden.visible = false;
    const EmbroideryShape far = rectShape(30, 30, 5, 5);
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({a, hidden, far}); }, startingContent);
    controller.viewportBounds = Bounds2D{-50, -50, 50, 50};
    const double scale = t().scale();
    drag({-45, -45}, {QPointF(30 * scale, 10 * scale)});
    EXPECT_EQ(document.selectedIDs(), QSet<QUuid>{a.id});
    // A marquee of 0.15 mm only clears.
    drag({0, 0}, {QPointF(0.15 * scale, 0.15 * scale)});
    EXPECT_TRUE(document.selectedIDs().isEmpty());
}

TEST_F(CanvasFixture, DrawingRectanglesAndPenPaths)
{
    // A power-of-two scale (8 points per mm) with the origin at the view's corner maps view
    // offsets to exact millimetres.
    controller.viewportBounds = Bounds2D{-10, -30, 10, 30};
    document.setPan(QSizeF(-500, -300));
    ASSERT_EQ(t().scale(), 8.0);
    const double scale = t().scale();
    document.setTool(EditorTool::rectangle);
    endTurn(document);
    drag({0, 0}, {QPointF(0.1 * scale, 5 * scale)});
    EXPECT_TRUE(document.shapes().isEmpty());
    drag({0, 0}, {QPointF(0.11 * scale, 5 * scale)});
    ASSERT_EQ(document.shapes().size(), 1);
    EXPECT_EQ(document.shapes().first().name, QStringLiteral("Rectangle"));
    const Contour corners = document.shapes().first().polygonContours.first();
    ASSERT_EQ(corners.size(), 4);
    EXPECT_NEAR(corners[0].x, 0, 1e-9);
    EXPECT_NEAR(corners[1].x, 0.11, 1e-9);
    EXPECT_NEAR(corners[2].y, 5, 1e-9);
    // Shift: a (+3, -1) mm drag makes a 3 mm square extending upward.
    drag({10, 10}, {QPointF(3 * scale, -1 * scale)}, true);
    ASSERT_EQ(document.shapes().size(), 2);
    const Bounds2D square = document.shapes().last().bounds();
    EXPECT_NEAR(square.minY, 7, 1e-9);
    EXPECT_NEAR(square.maxX - square.minX, 3, 1e-9);

    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({}); }, startingContent);
    document.setTool(EditorTool::pen);
    endTurn(document);
    click({0, 0});
    click({10, 0});
    click({0.5, 0.5}); // within 0.8 mm of the first, but only two points so far
    EXPECT_EQ(controller.penPoints.size(), 3);
    EXPECT_TRUE(controller.closePathEnabled());
    click({0.2, 0.2});
    ASSERT_EQ(document.shapes().size(), 1);
    EXPECT_EQ(document.shapes().first().name, QStringLiteral("Custom path"));
    EXPECT_EQ(document.shapes().first().polygonContours.first().size(), 3);
    EXPECT_TRUE(controller.penPoints.isEmpty());
}

TEST_F(CanvasFixture, NodesToolPicksNodesStrictlyWithinTenPoints)
{
    const EmbroideryShape a = rectShape(0, 0, 20, 20);
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({a}); }, startingContent);
    document.setSelectedIDs({a.id});
    document.setTool(EditorTool::nodes);
    controller.viewportBounds = Bounds2D{-50, -50, 50, 50};
    const CanvasTransform frame = t();
    const QPointF corner = frame.toView(Point2D{20, 20});
    struct Case { double away; bool grabbed; };
    for (const Case c : {Case{9.9, true}, Case{10.0, false}}) {
        controller.dragChanged(corner + QPointF(c.away, 0), QPointF(0, 0), false, frame);
        EXPECT_EQ(controller.draggedNode.has_value(), c.grabbed) << c.away;
        controller.finishDrag(false);
    }
    // Dragging the node is one undo step and moves only that point.
    document.setSelectedIDs({a.id});
    controller.dragChanged(corner, QPointF(0, 0), false, frame);
    controller.dragChanged(corner + QPointF(50, 0), QPointF(50, 0), false, frame);
    controller.finishDrag(false);
    EXPECT_EQ(document.undoDepthUsed(), 1);
    EXPECT_NEAR(document.shapes().first().polygonContours.first()[2].x, 20 + 50 / frame.scale(), 1e-9);
    document.undo();
    EXPECT_EQ(document.shapes().first().polygonContours.first()[2].x, 20);
}

TEST_F(CanvasFixture, PinchStaysInRangeAndContinues)
{
    controller.magnifyChanged(3);
    EXPECT_DOUBLE_EQ(document.zoom(), 3);
    controller.magnifyChanged(100);
    EXPECT_DOUBLE_EQ(document.zoom(), 20);
    controller.magnifyEnded();
    controller.magnifyChanged(0.5);
    EXPECT_DOUBLE_EQ(document.zoom(), 10);
    controller.magnifyChanged(0.0001);
    EXPECT_DOUBLE_EQ(document.zoom(), 0.1);
}

// ---- Keyboard and drop ---------------------------------------------------------------

TEST_F(CanvasFixture, KeysAndNudges)
{
    const EmbroideryShape a = rectShape(0, 0, 10, 10);
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({a}); }, startingContent);
    EXPECT_FALSE(controller.handleKey(Qt::Key_Return, Qt::NoModifier)); // select tool: ignored
    document.setSelectedIDs({a.id});
    struct Case { int key; Qt::KeyboardModifiers modifiers; double dx; double dy; };
    const Case cases[] = {{Qt::Key_Right, Qt::NoModifier, 0.1, 0}, {Qt::Key_Left, Qt::ShiftModifier, -1, 0},
                          {Qt::Key_Up, Qt::ShiftModifier | Qt::AltModifier, 0, -1}, {Qt::Key_Down, Qt::NoModifier, 0, 0.1}};
    for (const Case& c : cases) {
        const EmbroideryShape before = document.shapes().first();
        const qsizetype depth = document.undoDepthUsed();
        EXPECT_TRUE(controller.handleKey(c.key, c.modifiers));
        EXPECT_NEAR(document.shapes().first().offsetX - before.offsetX, c.dx, 1e-12);
        EXPECT_NEAR(document.shapes().first().offsetY - before.offsetY, c.dy, 1e-12);
        EXPECT_EQ(document.undoDepthUsed(), depth + 1);
    }
    // Space at the end restarts; Escape stops playback and clears the selection.
    document.setStitchProgress(1);
    EXPECT_TRUE(controller.handleKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_TRUE(document.isPlaying());
    EXPECT_EQ(document.stitchProgress(), 0);
    EXPECT_TRUE(controller.handleKey(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(document.isPlaying());
    EXPECT_TRUE(document.selectedIDs().isEmpty());
    // Disabled: everything is ignored.
    controller.enabled = false;
    EXPECT_FALSE(controller.handleKey(Qt::Key_Space, Qt::NoModifier));
}

TEST_F(CanvasFixture, ReturnWithThePenClosesOrClears)
{
    document.setTool(EditorTool::pen);
    controller.penPoints = {{0, 0}, {10, 0}};
    EXPECT_TRUE(controller.handleKey(Qt::Key_Return, Qt::NoModifier));
    EXPECT_TRUE(document.shapes().isEmpty());
    EXPECT_TRUE(controller.penPoints.isEmpty());
    controller.penPoints = {{0, 0}, {10, 0}, {10, 10}};
    EXPECT_TRUE(controller.handleKey(Qt::Key_Return, Qt::NoModifier));
    ASSERT_EQ(document.shapes().size(), 1);
    EXPECT_EQ(document.shapes().first().name, QStringLiteral("Custom path"));
}

TEST_F(CanvasFixture, DroppedFilesAreOpenedTogether)
{
    QList<QList<QUrl>> opened;
    controller.openURLs = [&](const QList<QUrl>& urls) { opened.append(urls); };
    EXPECT_FALSE(controller.drop({}));
    EXPECT_TRUE(controller.drop({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")),
                                 QUrl::fromLocalFile(QStringLiteral("/tmp/b.dst"))}));
    ASSERT_EQ(opened.size(), 1);
    ASSERT_EQ(opened[0].size(), 2);
    EXPECT_EQ(opened[0][1].toLocalFile(), QStringLiteral("/tmp/b.dst"));
}

// ---- Drawing on all cores ---------------------------------------------------------------

namespace {

// Dense zigzags in six colours with jumps, crossing each other and the image's edges.
QList<StitchPoint> denseZigzags(int count)
{
    QList<StitchPoint> plan;
    RepeatableNoise noise(12345);
    const auto next = [&noise] { return noise.next(); };
    for (int i = 0; i < count; ++i) {
        const int block = i * 6 / count;
        const double x = -120 + (i % 1700) * 0.15 + double(next() % 100) / 400.0;
        const double y = -90 + block * 30 + double((i / 1700) % 20) + ((i & 1) ? 4.0 + double(next() % 8) : 0.0);
        const StitchCommand c = i % 1700 == 0 ? StitchCommand::jump : StitchCommand::stitch;
        plan.append(StitchPoint{x, y, c, block});
    }
    return plan;
}

} // namespace

// The path cache builds its chunks on all cores, the rasterizer draws bands of rows on all
// cores, and a fresh design layer is cleared on all cores: the chunks and every pixel equal
// those of the one-thread pass, with thin stripes and wide capsules alike.
// ---- Drawing: the still layers kept between frames ------------------------------------

namespace {
// A frame drawn by `renderer` with its kept layers, or (direct) as the passes draw it over
// the canvas colour. The image starts black, which a frame never leaves showing.
QImage paintFrame(CanvasRenderer& renderer, const StitchDocument& document, const CanvasFrame& frame, bool direct)
{
    QImage image(frame.transform.viewSize().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    if (!direct) {
        renderer.paint(painter, document, frame);
        return image;
    }
    painter.fillRect(image.rect(), frame.background);
    CanvasFrame passes = frame;
    passes.background = QColor();
    renderer.paint(painter, document, passes);
    return image;
}

QImage sourceImage(QColor color)
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(color);
    for (int x = 0; x < 40; ++x)
        image.setPixelColor(x, x * 30 / 40, Qt::black);
    return image;
}
} // namespace

TEST_F(CanvasFixture, KeptStillLayersShowWhatAFreshDrawingShowsAfterEveryChange)
{
    // Threads the colour of either canvas (near-white, near-black): drawn on their edges.
    const EmbroideryShape box = rectShape(25, -5, 10, 10, QStringLiteral("#FAFAFA"));
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({ring(QStringLiteral("#141414")), box}); }, startingContent);
    QList<StitchPoint> plan;
    for (int i = 0; i < 40; ++i)
        plan.append(StitchPoint{-30.0 + i * 1.5, (i % 2) ? -8.0 : 8.0, StitchCommand::stitch, 0});
    plan.append(StitchPoint{0, 0, StitchCommand::color, 1});
    plan.append(StitchPoint{-15, 30, StitchCommand::jump, 1});
    for (int i = 0; i < 30; ++i)
        plan.append(StitchPoint{-15.0 + i, (i % 2) ? 12.0 : 18.0, StitchCommand::stitch, 1});
    GeneratedPlan::arrive(document, plan);
    document.setStitchProgress(1.0);
    document.edit([&](StitchDocument::Edit& starting) { starting.setSourcePreview(sourceImage(QColor(200, 120, 40))); }, startingContent);
    document.edit([&](StitchDocument::Edit& starting) { starting.setSourceBounds(Bounds2D{-40, -30, 40, 30}); }, startingContent);
    document.setShowSource(true);
    document.setSelectedIDs({box.id});
    controller.updateViewport();

    CanvasFrame frame;
    frame.transform = t();
    frame.background = QColor(244, 244, 244);
    const auto refit = [&] { frame.transform = controller.transform(view); };
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // Every change shows on the canvas, and between them they reach every pass.
    const QList<Change> changes{
        {"first frame", [] {}},
        {"another selection", [&] { document.setSelectedIDs({document.shapes().first().id}); }},
        {"zoom", [&] { document.setZoom(2.5); refit(); }},
        {"pan", [&] { document.setPan(QSizeF(37, -21)); refit(); }},
        {"view size", [&] { view = QSizeF(820, 510); refit(); }},
        {"dark theme", [&] {
             frame.dark = true;
             frame.background = QColor(22, 22, 22);
             frame.accent = QColor(10, 132, 255);
             frame.secondary = QColor(150, 150, 160);
         }},
        {"hoop size", [&] {
             MachineSettings m = document.machineSettings();
             m.hoopWidth = 36;
             m.margin = 4;
             document.edit([&](StitchDocument::Edit& starting) { starting.setMachineSettings(m); }, startingContent);
         }},
        {"hoop hidden", [&] { document.setShowHoop(false); }},
        {"grid spacing", [&] { document.setGridSpacing(3); }},
        {"grid hidden", [&] { document.setShowGrid(false); }},
        {"another source image", [&] { document.edit([&](StitchDocument::Edit& starting) { starting.setSourcePreview(sourceImage(QColor(40, 90, 220))); }, startingContent); }},
        {"source moved", [&] { document.edit([&](StitchDocument::Edit& starting) { starting.setSourceBounds(Bounds2D{-20, -10, 30, 25}); }, startingContent); }},
        {"source hidden", [&] { document.setShowSource(false); }},
        {"jumps shown", [&] { document.setShowJumps(true); }},
        {"needle points shown", [&] { document.setShowNeedlePoints(true); }},
        {"stitch view", [&] { document.setMode(CanvasMode::stitches); }},
        {"playback position", [&] { document.setStitchProgress(0.4); }},
        {"playback forward", [&] { document.setStitchProgress(0.8); }},
        {"another plan", [&] {
             QList<StitchPoint> shifted = plan;
             for (StitchPoint& p : shifted)
                 p.y += 4;
             GeneratedPlan::arrive(document, shifted);
         }},
        {"thread colour", [&] {
             document.setMode(CanvasMode::thread);
             ShapeList shapes = document.shapes();
             shapes.edit(0).colorHex = QStringLiteral("#AA00AA");
             document.edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
         }},
        {"selected needle command", [&] { document.setSelectedStitch(25); }},
        {"nodes tool", [&] { document.setTool(EditorTool::nodes); }},
        {"selected node", [&] { document.setSelectedNode(OutlineNode{document.shapes().first().id, 1, 2}); }},
        {"rectangle drawn", [&] {
             document.setTool(EditorTool::rectangle);
             frame.dragStart = Point2D{-5, -5};
             frame.dragEnd = Point2D{5, 2};
         }},
        {"square drawn", [&] { frame.shiftHeld = true; }},
        {"pen points", [&] {
             frame.dragStart.reset();
             frame.dragEnd.reset();
             document.setTool(EditorTool::pen);
             frame.penPoints = {{0, 0}, {10, 3}, {4, 9}};
         }},
        {"rulers hidden", [&] { document.setShowRulers(false); }},
        {"drop target", [&] { frame.dropTarget = true; }},
        {"artwork", [&] { document.setMode(CanvasMode::artwork); }},
        {"artwork edit", [&] {
             ShapeList shapes = document.shapes();
             shapes.edit(1).offsetX = -12;
             document.edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
         }},
    };
    // `passes` draws every frame pass by pass over the canvas colour, with the same history
    // (a pan moves its design layer as it moves the kept one).
    CanvasRenderer kept;
    CanvasRenderer passes;
    QImage previous;
    for (const Change& change : changes) {
        change.apply();
        const QImage cached = paintFrame(kept, document, frame, false);
        EXPECT_TRUE(samePixels(cached, paintFrame(passes, document, frame, true))) << change.name;
        EXPECT_FALSE(samePixels(cached, previous)) << change.name << " shows nothing";
        previous = cached;
    }

    // What moves above the still layers (selection, drafts) draws them from the kept picture.
    const int renders = kept.baseRenders();
    document.setSelectedIDs({});
    document.setTool(EditorTool::select);
    frame.dragStart = Point2D{-5, -5};
    frame.dragEnd = Point2D{5, 5};
    frame.marquee = true;
    const QImage cached = paintFrame(kept, document, frame, false);
    EXPECT_EQ(kept.baseRenders(), renders);
    EXPECT_TRUE(samePixels(cached, paintFrame(passes, document, frame, true)));
}

// A frame in which every pass draws something: grid, hoop, source image, needle commands with
// jumps, the needle mid-way, a selection with its node handles, a rectangle being drawn, pen
// points, the rulers and the drop-target frame.
TEST_F(CanvasFixture, APartOfTheViewShowsThePixelsOfTheWholeViewThere)
{
    // The second thread is near-white on the light canvas: drawn on its edge.
    const EmbroideryShape box = rectShape(5, -5, 10, 10, QStringLiteral("#FAFAFA"));
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes({ring(), box}); }, startingContent);
    QList<StitchPoint> plan;
    for (int i = 0; i < 60; ++i)
        plan.append(StitchPoint{-30.0 + i, (i % 2) ? -8.0 : 8.0, i % 17 == 0 ? StitchCommand::jump : StitchCommand::stitch, i / 30});
    GeneratedPlan::arrive(document, plan);
    document.setStitchProgress(0.7);
    document.setShowJumps(true);
    document.edit([&](StitchDocument::Edit& starting) { starting.setSourcePreview(sourceImage(QColor(200, 120, 40))); }, startingContent);
    document.edit([&](StitchDocument::Edit& starting) { starting.setSourceBounds(Bounds2D{-40, -30, 40, 30}); }, startingContent);
    document.setShowSource(true);
    document.setSelectedIDs({box.id});
    document.setSelectedNode(OutlineNode{box.id, 0, 1});
    document.setTool(EditorTool::nodes);
    controller.updateViewport();
    document.setPan(QSizeF(13.5, -7.25)); // off the pixel grid
    CanvasFrame frame;
    frame.transform = t();
    frame.background = QColor(244, 244, 244);
    frame.dragStart = Point2D{-12, 3};
    frame.dragEnd = Point2D{-2, 11};
    frame.penPoints = {{20, 20}, {24, 12}};
    frame.dropTarget = true;

    const QRect bounds(QPoint(0, 0), view.toSize());
    const QRect parts[] = {
        QRect(0, 0, 60, 40),       // the rulers' corner
        QRect(137, 83, 1, 1),      // one pixel
        QRect(4, 5, 992, 9),       // along the top ruler and the drop-target frame
        QRect(301, 149, 333, 222), // the middle of the design, thin lines cut across
        QRect(999, 0, 1, 600),     // the last column
        QRect(-20, 550, 120, 90),  // reaching out of the view
    };
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"first frame", [] {}},
        {"selection", [&] { document.setSelectedIDs({document.shapes().first().id}); }}, // a live pass
        {"grid spacing", [&] { document.setGridSpacing(3); }},                          // a still pass
    };
    // One renderer draws the parts, as the canvas draws the parts its overlays uncover.
    CanvasRenderer whole;
    CanvasRenderer partial;
    for (const Change& change : changes) {
        change.apply();
        const QImage full = paintFrame(whole, document, frame, false);
        for (const QRect& part : parts) {
            QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter painter(&image);
            partial.paint(painter, document, frame, part);
            painter.end();
            // The whole frame's pixels in the part, and nothing touched outside it.
            QImage expected(bounds.size(), QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::black);
            QPainter copy(&expected);
            copy.drawImage(part.intersected(bounds).topLeft(), full, part.intersected(bounds));
            copy.end();
            EXPECT_TRUE(samePixels(image, expected)) << change.name << ": " << part.x() << "," << part.y();
        }
    }
}

// The canvas hands the renderer the part Qt asks it to repaint (an overlay changed over it):
// that part shows the pixels of a whole repaint, drop-target frame included.
TEST(DesignCanvasPainting, ARepaintedPartShowsThePixelsOfTheWholeCanvas)
{
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Parts"), {ring(), rectShape(5, -5, 10, 10)});
    document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
    document.setSelectedIDs({document.shapes().last().id});
    document.setTool(EditorTool::nodes);
    DesignCanvas canvas(&document);
    canvas.resize(700, 460);
    canvas.controller()->dropTarget = true;
    const QImage whole = canvas.grab().toImage();
    QList<QRect> parts = {QRect(300, 0, 200, 40), QRect(200, 130, 211, 150), QRect(650, 100, 50, 200)};
    // Thin strips down the side ruler and along the top one, as a panel over them repaints:
    // some cut through labels.
    for (int y = 30; y < 460; y += 23)
        parts.append(QRect(2, y, 30, 4));
    for (int x = 40; x < 660; x += 47)
        parts.append(QRect(x, 2, 3, 14));
    for (const QRect& part : parts)
        EXPECT_TRUE(samePixels(canvas.grab(part).toImage(), whole.copy(part))) << part.x() << "," << part.y();
}

namespace {
// A plan whose view meets many segments, so that a zoom is drawn in the background.
void setLargePlan(StitchDocument& document)
{
    document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
    document.edit([](StitchDocument::Edit& starting) { starting.setRawStitches(denseZigzags(120000)); }, startingContent);
    document.regenerate();
    document.setShowRulers(false);
}

// Runs the canvas's events until nothing is left to the background.
void settleCanvas(DesignCanvas& canvas)
{
        QElapsedTimer clock;
        clock.start();
        do {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        } while ((canvas.designLayer().hasBackgroundWork() || canvas.designLayer().hasLaterWork()) && clock.elapsed() < 60000);
}
} // namespace

// A zoom on a plan whose view meets many segments shows the last picture scaled at once and
// the exact one once the background has drawn it, without further input: the canvas then
// shows what a canvas opened at that zoom shows.
TEST(DesignCanvasPainting, AZoomOnALargePlanEndsAsACanvasOpenedAtThatZoom)
{
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Large"), {});
    setLargePlan(document);
    const auto drawn = [](DesignCanvas& canvas) {
        settleCanvas(canvas);
        EXPECT_FALSE(canvas.designLayer().hasBackgroundWork());
        EXPECT_FALSE(canvas.designLayer().preview());
        return canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    DesignCanvas canvas(&document);
    canvas.resize(900, 600);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    drawn(canvas);
    canvas.controller()->zoomIn();
    canvas.repaint();
    EXPECT_TRUE(canvas.designLayer().preview()) << "the first frame waited for the needle commands";
    const QImage zoomed = drawn(canvas);
    DesignCanvas opened(&document);
    opened.resize(canvas.size());
    opened.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&opened));
    EXPECT_TRUE(samePixels(zoomed, drawn(opened)));
}

// The first frame of a zoom is composed straight into the window's picture: a canvas placed
// inside a window shows there what a canvas on its own shows.
TEST(DesignCanvasPainting, AZoomsFirstFrameLandsWhereTheCanvasLiesInItsWindow)
{
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Large"), {});
    setLargePlan(document);
    // The first frame after a zoom out, as the window's picture holds it.
    const auto firstFrame = [&](QWidget& window, DesignCanvas& canvas) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settleCanvas(canvas);
        canvas.controller()->zoomOut();
        canvas.repaint();
        EXPECT_TRUE(canvas.designLayer().preview());
        QPaintDevice* device = window.backingStore()->paintDevice();
        EXPECT_TRUE(device && device->devType() == QInternal::Image);
        if (!device || device->devType() != QInternal::Image)
            return QImage();
        const QImage picture = *static_cast<QImage*>(device);
        const QPoint at = canvas.mapTo(&window, QPoint(0, 0)) * window.devicePixelRatio();
        return picture.copy(QRect(at, canvas.size() * window.devicePixelRatio())).convertToFormat(QImage::Format_RGB32);
    };
    DesignCanvas alone(&document);
    alone.resize(700, 450);
    const QImage expected = firstFrame(alone, alone);
    document.setZoom(1);
    QWidget window;
    window.resize(800, 530);
    DesignCanvas placed(&document, &window);
    placed.setGeometry(37, 23, 700, 450);
    EXPECT_TRUE(samePixels(firstFrame(window, placed), expected));
}

namespace {
// The share of pixels two pictures of the same view show nearly alike (a picture scaled from
// another scale against the exact one).
double shareAlike(const QImage& a, const QImage& b)
{
    qsizetype alike = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            alike += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) <= 60;
        }
    return double(alike) / (double(a.width()) * a.height());
}
} // namespace

// A zoom or pan of a large plan is drawn in the background: its first frame shows the last
// pictures of the design and of what lies under it (grid, hoop, source image) moved and
// scaled to the new view, every pixel painted, without drawing anything at the new scale;
// once the background is done the frame is what a renderer drawing everything at once shows.
TEST_F(CanvasFixture, AZoomOnALargePlanScalesThePictureUnderTheDesignUntilTheBackgroundIsDone)
{
    GeneratedPlan::arrive(document, denseZigzags(20000));
    document.setStitchProgress(1.0);
    document.setShowGrid(true);
    document.setShowHoop(true);
    document.edit([&](StitchDocument::Edit& starting) { starting.setSourcePreview(sourceImage(QColor(200, 120, 40))); }, startingContent);
    document.edit([&](StitchDocument::Edit& starting) { starting.setSourceBounds(Bounds2D{-100, -60, 90, 70}); }, startingContent);
    document.setShowSource(true);
    const double spacing = document.gridSpacing();
    controller.updateViewport();
    CanvasFrame frame;
    frame.background = QColor(244, 244, 244);
    struct Move {
        const char* name;
        double zoom;
        QSizeF pan;
    };
    const Move moves[] = {{"zoom in", 1.2, {}}, {"zoom out", 1 / 1.2, {}}, {"pan out of the drawn margin", 1, {700, -20}},
                          {"zoom in, then another grid while the design is drawn", 1.2, {}}};
    for (const Move& move : moves) {
        const bool regrid = &move == &moves[3];
        SCOPED_TRACE(move.name);
        document.setZoom(1);
        document.setPan(QSizeF());
        frame.transform = t();
        CanvasRenderer renderer;
        renderer.setBackgroundDrawing([] {}, 1000);
        // As the canvas runs what is left for later between events and repaints once the
        // background is ready.
        const auto settle = [&] {
            QElapsedTimer clock;
            clock.start();
            while ((renderer.hasLaterWork() || renderer.designLayer().hasBackgroundWork()) && clock.elapsed() < 60000) {
                renderer.drawLater();
                QThread::msleep(1);
                if (renderer.takeBackgroundWork())
                    paintFrame(renderer, document, frame, false);
            }
            ASSERT_FALSE(renderer.designLayer().hasBackgroundWork());
        };
        paintFrame(renderer, document, frame, false);
        settle();
        const QImage before = paintFrame(renderer, document, frame, false);
        const int underDrawn = renderer.underRenders();
        document.setZoom(move.zoom);
        document.setPan(move.pan);
        frame.transform = t();
        const QImage first = paintFrame(renderer, document, frame, false);
        ASSERT_TRUE(renderer.designLayer().preview());
        EXPECT_EQ(renderer.underRenders(), underDrawn) << "the picture under the design was drawn on the key";
        qsizetype unpainted = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                unpainted += first.pixel(x, y) == qRgb(0, 0, 0);
        EXPECT_EQ(unpainted, 0);
        if (regrid) {
            // Not a move of the view: the picture under the design is drawn at once.
            document.setGridSpacing(spacing * 3);
            paintFrame(renderer, document, frame, false);
            ASSERT_TRUE(renderer.designLayer().preview());
            EXPECT_EQ(renderer.underRenders(), underDrawn + 1);
        }
        settle();
        EXPECT_FALSE(renderer.designLayer().preview());
        const QImage exact = paintFrame(renderer, document, frame, false);
        CanvasRenderer atOnce;
        EXPECT_TRUE(samePixels(exact, paintFrame(atOnce, document, frame, false)));
        EXPECT_EQ(renderer.underRenders(), underDrawn + 1);
        if (regrid) {
            document.setGridSpacing(spacing);
            continue;
        }
        // The first frame stood in for the exact one where the last one did not.
        EXPECT_GT(shareAlike(first, exact), 0.97);
        EXPECT_LT(shareAlike(before, exact), 0.9);
    }
}

TEST(CanvasRenderer, AllCoresDrawThePicturesOfOneThread)
{
    const QList<StitchPoint> plan = denseZigzags(60000);
    StitchPathCache serialCache, parallelCache;
    {
        const ParallelWork::Limit oneThread(1);
        serialCache.update(plan);
    }
    parallelCache.update(plan);
    ASSERT_EQ(serialCache.chunks().size(), parallelCache.chunks().size());
    for (qsizetype k = 0; k < serialCache.chunks().size(); ++k) {
        const StitchPathCache::Chunk& a = serialCache.chunks()[k];
        const StitchPathCache::Chunk& b = parallelCache.chunks()[k];
        EXPECT_TRUE(a.first == b.first && a.end == b.end && a.block == b.block && a.start == b.start
                    && a.bounds == b.bounds && a.jumps == b.jumps)
            << k;
    }

    StitchDocument document(QUuid::createUuid(), QStringLiteral("Dense"), {});
    document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
    QList<EmbroideryShape> shapes;
    for (int b = 0; b < 6; ++b)
        shapes.append(rectShape(-120, -90 + b * 30, 250, 25, QColor::fromHsv(b * 50, 200, 200).name()));
    document.edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
    GeneratedPlan::arrive(document, plan);
    document.setShowJumps(true);
    for (const double zoom : {1.0, 12.0}) { // thin lines (stripes) and wide ones (capsules)
        auto draw = [&] {
            QImage image(QSize(700, 450), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            CanvasRenderer renderer;
            CanvasFrame frame;
            frame.transform = CanvasTransform(document.bounds(), QSizeF(image.size()), zoom, QSizeF(13, -7));
            QPainter painter(&image);
            renderer.paint(painter, document, frame);
            return image;
        };
        QImage serial;
        {
            const ParallelWork::Limit oneThread(1);
            serial = draw();
        }
        const QImage parallel = draw();
        EXPECT_TRUE(serial == parallel) << "zoom " << zoom;
        EXPECT_NE(serial.pixel(350, 225), qRgb(255, 255, 255)) << "zoom " << zoom; // the stitches were drawn
    }
}

} // namespace

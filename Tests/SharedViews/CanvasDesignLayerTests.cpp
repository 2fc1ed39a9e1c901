// The design layer draws needle commands by area: the view first and its margin later, and
// after a replacement of a few commands only around them. Whatever the order, its pixels are
// those of one drawing of every command, and the path cache and segment index it reads stay
// those of the list as it is now.
#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>
#include <atomic>
#include <cmath>
#include <functional>

#include "Document/ContentMeasures.h"
#include "Document/StitchDocument.h"
#include "SharedViews/CanvasDesignLayer.h"
#include "SharedViews/CanvasStyle.h"
#include "SharedViews/StitchPathCache.h"
#include "SharedViews/StitchRasterizer.h"
#include "SharedViews/StitchSegmentIndex.h"
#include "Support/CaseNames.h"
#include "Support/SamePixels.h"
#include "Support/GeneratedPlan.h"

namespace canvas_design_layer_tests {
namespace {

// Four colour blocks of zigzag rows with jitter, a jump at each row's start, some long
// diagonal stitches and a trim here and there; more than a few chunks long.
QList<StitchPoint> plan()
{
    QRandomGenerator random(7);
    QList<StitchPoint> commands;
    constexpr int blocks = 4;
    constexpr int perBlock = 5200;
    for (int b = 0; b < blocks; ++b) {
        for (int k = 0; k < perBlock; ++k) {
            const int row = k / 260;
            double x = -50 + (k % 260) * 0.38 + random.bounded(0.2);
            double y = -40 + b * 20 + row * 0.9 + ((k & 1) ? 2.2 : 0);
            StitchCommand c = k % 260 == 0 ? StitchCommand::jump : StitchCommand::stitch;
            if (k == 0 && b > 0)
                c = StitchCommand::color;
            else if (k % 997 == 500)
                c = StitchCommand::trim;
            if (k % 1301 == 700) {
                x = random.bounded(100.0) - 50;
                y = random.bounded(80.0) - 40;
            }
            commands.append(StitchPoint{x, y, c, b});
        }
    }
    commands.append(StitchPoint{commands.last().x, commands.last().y, StitchCommand::end, blocks - 1});
    return commands;
}

// The stretch that differs between two lists: their common head and tail left out.
StitchListChange difference(const StitchList& before, const StitchList& after)
{
    const auto same = [](const StitchPoint& a, const StitchPoint& b) {
        return a.x == b.x && a.y == b.y && a.command == b.command && a.colorIndex == b.colorIndex;
    };
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && same(before[head], after[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head
           && same(before[before.size() - 1 - tail], after[after.size() - 1 - tail]))
        ++tail;
    return StitchListChange{before, after, StitchReplacement{head, before.size() - tail - head, after.size() - tail - head}};
}

// The edits of the needle-command editor, at chunk borders and in the middle of a chunk.
struct Edit {
    const char* name;
    std::function<void(QList<StitchPoint>&)> apply;
};

const QList<Edit>& edits()
{
    static const QList<Edit> all{
        {"move a stitch in a chunk", [](QList<StitchPoint>& c) { c[5000].x += 0.7, c[5000].y -= 0.4; }},
        {"move the stitch at a chunk border", [](QList<StitchPoint>& c) { c[4096].x -= 1.3; }},
        {"move the first command", [](QList<StitchPoint>& c) { c[0].y += 2; }},
        {"move the last stitch", [](QList<StitchPoint>& c) { c[c.size() - 2].x += 3; }},
        {"insert a trim before a chunk border",
         [](QList<StitchPoint>& c) { c.insert(8192, StitchPoint{c[8191].x, c[8191].y, StitchCommand::trim, c[8191].colorIndex}); }},
        {"insert a colour change",
         [](QList<StitchPoint>& c) {
             c.insert(12000, StitchPoint{c[11999].x, c[11999].y, StitchCommand::color, c[11999].colorIndex + 1});
             for (qsizetype i = 12001; i < c.size(); ++i)
                 c[i].colorIndex += 1;
         }},
        {"delete the command before a chunk border", [](QList<StitchPoint>& c) { c.remove(4095); }},
        {"delete a jump", [](QList<StitchPoint>& c) { c.remove(260 * 3); }},
        {"move a stitch far across the design", [](QList<StitchPoint>& c) { c[15000].x = -45, c[15000].y = 38; }},
    };
    return all;
}

// A document whose plan is the commands given, in four thread colours.
struct Scene {
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Layer"), {}};
    CanvasFrame frame;
    Scene(CanvasMode mode, bool needlePoints)
    {
        document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
        document.edit(
            [](StitchDocument::Edit& starting) {
                starting.setRawStitches(plan());
                starting.setRawThreadColors({QStringLiteral("#C8102E"), QStringLiteral("#1B5E20"), QStringLiteral("#0D47A1"),
                                             QStringLiteral("#F2A900")});
            },
            startingContent);
        document.regenerate();
        document.setMode(mode);
        document.setShowNeedlePoints(needlePoints);
        frame.transform = CanvasTransform(Bounds2D{-50, -40, 50, 40}, QSizeF(420, 300), 2.0, QSizeF(30, -20));
    }
    CanvasScene scene(const StitchPathCache& cache, const StitchListChange* replacement = nullptr) const
    {
        return CanvasScene{document, frame, 1.0, cache, replacement};
    }
};

// A layer with its own path cache, brought up to the scene.
struct Layer {
    StitchPathCache cache;
    CanvasDesignLayer layer;
    void update(const Scene& s, const std::optional<StitchListChange>& replacement = std::nullopt)
    {
        cache.update(s.document.stitches(), replacement);
        cache.waitForSegmentIndex();
        layer.update(s.scene(cache, replacement ? &*replacement : nullptr));
    }
    void finish()
    {
        while (layer.drawLater(cache)) {
        }
    }
};

// The layer pixels the view shows.
QRect viewPixels(const Scene& s, const CanvasDesignLayer& layer)
{
    const CanvasTransform& t = s.frame.transform;
    const QPointF topLeft = t.toView(Point2D{layer.area().left(), layer.area().top()});
    return QRect(-qRound(topLeft.x()), -qRound(topLeft.y()), int(t.viewSize().width()), int(t.viewSize().height()))
        .intersected(layer.image().rect());
}

// The layer as one drawing of every command draws it: all strokes, then the needle points.
QImage drawnAtOnce(const Scene& s, const CanvasDesignLayer& layer)
{
    StitchPathCache cache;
    cache.update(s.document.stitches());
    QImage image(layer.image().size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const double scale = s.frame.transform.scale();
    const bool thread = s.document.mode() == CanvasMode::thread;
    const double width = thread ? 0.27 : std::max(0.8 / scale, 0.05);
    const qsizetype n = CanvasDesignLayer::drawnCount(s.document.stitchProgress(), cache.source().size());
    const QStringList palette = s.document.measures().threadPalette();
    QList<StitchRasterizer::Run> runs;
    for (const StitchPathCache::Chunk& c : cache.chunks())
        if (c.first < n)
            runs.append({c.first, std::min(c.end, n), c.start, CanvasDesignLayer::paletteColor(palette, c.block)});
    const QTransform& toLayer = layer.toLayer();
    StitchRasterizer::strokeStitches(image, cache.source(), runs, scale, QPointF(toLayer.dx(), toLayer.dy()), width * scale);
    if (s.document.showNeedlePoints() && scale > 3) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setTransform(toLayer);
        QPen dot(CanvasStyle::withAlpha(Qt::black, 0.6), 2.6, Qt::SolidLine, Qt::RoundCap);
        dot.setCosmetic(true);
        painter.setPen(dot);
        const QRectF cull = layer.area().adjusted(-width, -width, width, width);
        QList<QPointF> dots;
        for (qsizetype i = 0; i < n; ++i) {
            const StitchPoint& p = cache.source()[i];
            if (p.command == StitchCommand::stitch && cull.contains(QPointF(p.x, p.y)))
                dots.append(QPointF(p.x, p.y));
        }
        painter.drawPoints(dots.constData(), int(dots.size()));
    }
    return image;
}

struct Variant {
    const char* name;
    CanvasMode mode;
    bool needlePoints;
};

void PrintTo(const Variant& v, std::ostream* os) { CaseNames::print(v.name, os); }

class ByArea : public ::testing::TestWithParam<Variant> {};

// The view is drawn at once and the margin later; the whole layer then equals one drawing
// of every command, and the view's part equals it from the first frame.
TEST_P(ByArea, TheViewFirstAndTheMarginLaterDrawWhatOneDrawingDraws)
{
    Scene s(GetParam().mode, GetParam().needlePoints);
    Layer layer;
    layer.update(s);
    const QImage reference = drawnAtOnce(s, layer.layer);
    const QRect view = viewPixels(s, layer.layer);
    ASSERT_FALSE(view.isEmpty());
    EXPECT_TRUE(layer.layer.hasLaterWork());
    EXPECT_TRUE(samePixels(layer.layer.image().copy(view), reference.copy(view)));
    layer.finish();
    EXPECT_FALSE(layer.layer.hasLaterWork());
    EXPECT_TRUE(samePixels(layer.layer.image(), reference));
    // Zoomed in: the first frame again shows the pixels of one drawing.
    s.frame.transform = CanvasTransform(Bounds2D{-50, -40, 50, 40}, QSizeF(420, 300), 5.0, QSizeF(-80, 60));
    layer.update(s);
    const QRect closer = viewPixels(s, layer.layer);
    EXPECT_TRUE(samePixels(layer.layer.image().copy(closer), drawnAtOnce(s, layer.layer).copy(closer)));
}

// After each edit of the table (cumulative, as a user makes them), the layer updated from the
// replacement shows what a layer drawn afresh shows, at once for the view and after the later
// drawing for the whole layer; and only the area around the edit changed.
TEST_P(ByArea, AReplacementDrawsAgainOnlyAroundItAndMatchesADrawingAfresh)
{
    Scene s(GetParam().mode, GetParam().needlePoints);
    Layer layer;
    layer.update(s);
    layer.finish();
    for (const Edit& edit : edits()) {
        SCOPED_TRACE(edit.name);
        const StitchList before = s.document.stitches();
        const QStringList threads = s.document.measures().threadPalette();
        QList<StitchPoint> after = before.toList();
        edit.apply(after);
        GeneratedPlan::arrive(s.document, after);
        // A new thread block may take another thread: then every block after it is drawn afresh.
        const bool sameThreads = s.document.measures().threadPalette() == threads;
        const StitchListChange replacement = difference(before, s.document.stitches());
        const QImage previous = layer.layer.image().copy();
        const qint64 drawnBefore = layer.layer.pixelsDrawnByArea();
        layer.update(s, replacement);
        ASSERT_EQ(layer.layer.image().size(), previous.size()) << "the layer was not drawn afresh";

        Layer fresh;
        fresh.update(s);
        const QRect view = viewPixels(s, layer.layer);
        EXPECT_TRUE(samePixels(layer.layer.image().copy(view), fresh.layer.image().copy(view)));
        layer.finish();
        fresh.finish();
        EXPECT_TRUE(samePixels(layer.layer.image(), fresh.layer.image()));
        const qint64 drawn = layer.layer.pixelsDrawnByArea() - drawnBefore;

        // Nothing changed beyond the boxes of the old and new segments around the edit.
        QRectF changed;
        for (const auto& [commands, end] : {std::pair{&replacement.before, replacement.replaced.beforeEnd()}, std::pair{&replacement.after, replacement.replaced.afterEnd()}})
            changed |= *StitchSegmentIndex::segmentsBox(*commands, replacement.replaced.start, end);
        const int reach = int(std::ceil(CanvasDesignLayer::strokeReach(s.frame.transform.scale()))) + 1;
        const QRect allowed = layer.layer.toLayer().mapRect(changed).toAlignedRect().adjusted(-reach, -reach, reach, reach);
        const QImage now = layer.layer.image();
        int outside = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                if (!allowed.contains(x, y) && now.pixel(x, y) != previous.pixel(x, y))
                    ++outside;
        EXPECT_EQ(outside, 0);
        // Drawn again: the old and the new segments' areas, no more.
        if (sameThreads) {
            const QRect within = allowed.intersected(now.rect());
            EXPECT_LE(drawn, 2 * qint64(within.width()) * within.height());
            EXPECT_LT(drawn, qint64(now.width()) * now.height() / 2);
        }
    }
}

// Jumps are not drawn by area: moving the command a long jump leads to draws again around
// the stitch that leaves it, not over the jump's box across the design.
TEST_P(ByArea, AnEditBesideALongJumpDrawsAgainOnlyAroundTheStitches)
{
    Scene s(GetParam().mode, GetParam().needlePoints);
    QList<StitchPoint> commands = s.document.stitches().toList();
    const qsizetype landing = 6000;
    // A jump to the far corner of the design and a jump back to where the next stitch starts.
    commands[landing - 1] = StitchPoint{45, 38, StitchCommand::jump, commands[landing - 1].colorIndex};
    commands[landing].command = StitchCommand::jump;
    GeneratedPlan::arrive(s.document, commands);
    Layer layer;
    layer.update(s);
    layer.finish();
    const StitchList before = s.document.stitches();
    commands[landing].x += 0.3;
    GeneratedPlan::arrive(s.document, commands);
    const StitchListChange replacement = difference(before, s.document.stitches());
    const qint64 drawnBefore = layer.layer.pixelsDrawnByArea();
    layer.update(s, replacement);
    layer.finish();
    Layer fresh;
    fresh.update(s);
    fresh.finish();
    EXPECT_TRUE(samePixels(layer.layer.image(), fresh.layer.image()));
    // The stitch from the landing point, before and after, with its reach.
    QRectF stitched;
    for (const StitchList* list : {&before, &s.document.stitches()})
        stitched |= StitchSegmentIndex::segmentBox(*list, landing + 1);
    const int reach = int(std::ceil(CanvasDesignLayer::strokeReach(s.frame.transform.scale()))) + 1;
    const QRect around = layer.layer.toLayer().mapRect(stitched).toAlignedRect().adjusted(-reach, -reach, reach, reach);
    EXPECT_LE(layer.layer.pixelsDrawnByArea() - drawnBefore, 2 * qint64(around.width()) * around.height());
}

// Playback stops at a selected command (the needle-command editor): a replacement that moves
// the position with it draws what a layer drawn afresh at the new position draws.
TEST_P(ByArea, AReplacementThatMovesThePlaybackPositionMatchesADrawingAfresh)
{
    Scene s(GetParam().mode, GetParam().needlePoints);
    const qsizetype selected = 9000;
    s.document.setStitchProgress(double(selected + 1) / double(s.document.stitches().size()));
    Layer layer;
    layer.update(s);
    layer.finish();
    const StitchList before = s.document.stitches();
    QList<StitchPoint> after = before.toList();
    after.insert(selected, StitchPoint{after[selected - 1].x, after[selected - 1].y, StitchCommand::trim, after[selected - 1].colorIndex});
    GeneratedPlan::arrive(s.document, after);
    s.document.setStitchProgress(double(selected + 1) / double(after.size()));
    layer.update(s, difference(before, s.document.stitches()));
    layer.finish();
    Layer fresh;
    fresh.update(s);
    fresh.finish();
    EXPECT_TRUE(samePixels(layer.layer.image(), fresh.layer.image()));
}

// A layer drawn in the background whenever its view meets more than a few segments.
struct BackgroundLayer : Layer {
    std::atomic<int> readyCalls{0};
    BackgroundLayer()
    {
        layer.setBackgroundDrawing([this] { ++readyCalls; }, 1000);
    }
    // Takes in what the background drew until nothing is left, as the canvas does on each
    // call of `ready`.
    void settle(const Scene& s)
    {
        while (layer.hasBackgroundWork()) {
            ASSERT_TRUE(layer.waitForBackgroundWork(120000));
            update(s);
        }
        EXPECT_FALSE(layer.hasLaterWork());
    }
};

void zoomTo(Scene& s, double scale, QSizeF pan)
{
    s.frame.transform = CanvasTransform(Bounds2D{-50, -40, 50, 40}, QSizeF(420, 300), scale, pan);
}

// Draws the layer whole, then zooms in: the zoom's view and margin are left to the background.
void drawAndZoomIn(Scene& s, BackgroundLayer& layer)
{
    layer.update(s);
    layer.settle(s);
    zoomTo(s, 5.0, QSizeF(-80, 60));
    layer.update(s);
}

// A zoom shows the last exact picture scaled at once, draws the view and then the margin in
// the background, and ends with the pixels of one drawing of every command.
TEST_P(ByArea, AZoomDrawnInTheBackgroundEndsAsOneDrawing)
{
    Scene s(GetParam().mode, GetParam().needlePoints);
    BackgroundLayer layer;
    layer.update(s);
    EXPECT_FALSE(layer.layer.preview()) << "a first drawing has no picture to stand in for it";
    layer.settle(s);
    const QRectF before = layer.layer.area();
    zoomTo(s, 5.0, QSizeF(-80, 60));
    layer.update(s);
    ASSERT_TRUE(layer.layer.preview());
    EXPECT_EQ(layer.layer.preview()->area, before);
    EXPECT_TRUE(layer.layer.hasBackgroundWork());
    // The background starts between events, as the canvas's later drawing comes.
    EXPECT_TRUE(layer.layer.hasLaterWork());
    EXPECT_FALSE(layer.layer.drawLater(layer.cache));
    EXPECT_FALSE(layer.layer.hasLaterWork());
    // The view, taken in at the next update after the background said it was ready.
    ASSERT_TRUE(layer.layer.waitForBackgroundWork(120000));
    EXPECT_GE(layer.readyCalls.load(), 1);
    layer.update(s);
    EXPECT_FALSE(layer.layer.preview());
    const QImage reference = drawnAtOnce(s, layer.layer);
    const QRect view = viewPixels(s, layer.layer);
    EXPECT_TRUE(samePixels(layer.layer.image().copy(view), reference.copy(view)));
    layer.settle(s);
    EXPECT_TRUE(samePixels(layer.layer.image(), reference));
}

// Zooming again before the background finished: the first work is discarded and the picture
// ends as the last scale's, the stand-in still the last exact picture.
TEST_P(ByArea, AZoomWhileTheLastOneIsDrawnEndsAtTheLastScale)
{
    Scene s(GetParam().mode, GetParam().needlePoints);
    BackgroundLayer layer;
    layer.update(s);
    layer.settle(s);
    const QRectF exact = layer.layer.area();
    zoomTo(s, 5.0, QSizeF(-80, 60));
    layer.update(s);
    zoomTo(s, 3.5, QSizeF(10, -30));
    layer.update(s);
    ASSERT_TRUE(layer.layer.preview());
    EXPECT_EQ(layer.layer.preview()->area, exact);
    layer.settle(s);
    EXPECT_FALSE(layer.layer.preview());
    EXPECT_DOUBLE_EQ(layer.layer.toLayer().m11(), s.frame.transform.scale());
    EXPECT_TRUE(samePixels(layer.layer.image(), drawnAtOnce(s, layer.layer)));
}

// An edit that arrives while the background draws the view, or the margin, is shown: the
// picture ends as one drawing of the edited commands.
TEST_P(ByArea, AnEditWhileTheBackgroundDrawsIsShown)
{
    for (const bool duringTheView : {true, false}) {
        SCOPED_TRACE(duringTheView ? "during the view" : "during the margin");
        Scene s(GetParam().mode, GetParam().needlePoints);
        BackgroundLayer layer;
        drawAndZoomIn(s, layer);
        if (!duringTheView) {
            ASSERT_TRUE(layer.layer.waitForBackgroundWork(120000));
            layer.update(s);
            ASSERT_FALSE(layer.layer.preview());
            ASSERT_TRUE(layer.layer.hasBackgroundWork()) << "the margin is drawn in the background";
        }
        // Two stitches moved into the view, one into the margin.
        const StitchList before = s.document.stitches();
        QList<StitchPoint> after = before.toList();
        after[5000].x = -30, after[5000].y = -30;
        after[9000].x = -20, after[9000].y = -25;
        after[15000].x = 45, after[15000].y = 38;
        GeneratedPlan::arrive(s.document, after);
        layer.update(s, StitchListChange{before, s.document.stitches(), StitchReplacement{5000, 10001, 10001}});
        layer.settle(s);
        EXPECT_TRUE(samePixels(layer.layer.image(), drawnAtOnce(s, layer.layer)));
    }
}

// An edit in the margin of a layer drawn in the background: the margin's pixels are drawn in
// the background and copied into the layer, which keeps its buffer (no second layer's worth
// of memory while it is drawn), and the picture ends as one drawing of the edited commands.
TEST_P(ByArea, AnEditInTheMarginIsDrawnIntoTheLayerItself)
{
    Scene s(GetParam().mode, GetParam().needlePoints);
    BackgroundLayer layer;
    drawAndZoomIn(s, layer);
    layer.settle(s);
    ASSERT_FALSE(layer.layer.preview());
    const uchar* buffer = layer.layer.image().constBits();
    const StitchList before = s.document.stitches();
    QList<StitchPoint> after = before.toList();
    after[15000].x = 45, after[15000].y = 38;
    GeneratedPlan::arrive(s.document, after);
    layer.update(s, StitchListChange{before, s.document.stitches(), StitchReplacement{15000, 1, 1}});
    EXPECT_TRUE(layer.layer.hasBackgroundWork()) << "the margin is drawn in the background";
    layer.settle(s);
    EXPECT_EQ(layer.layer.image().constBits(), buffer);
    EXPECT_TRUE(samePixels(layer.layer.image(), drawnAtOnce(s, layer.layer)));
}

// Playback while the background draws: each position is drawn at once (a picture drawn in
// the background would stand for one position only), as a layer that draws everything at
// once draws the same positions from the first one on.
TEST_P(ByArea, PlaybackWhileTheBackgroundDrawsIsDrawnAtOnce)
{
    Scene s(GetParam().mode, GetParam().needlePoints);
    BackgroundLayer layer;
    s.document.setStitchProgress(0.4);
    layer.update(s);
    layer.settle(s);
    zoomTo(s, 5.0, QSizeF(-80, 60));
    layer.update(s);
    ASSERT_TRUE(layer.layer.preview());
    Layer atOnce;
    for (const double progress : {0.55, 0.7, 0.3}) {
        s.document.setStitchProgress(progress);
        layer.update(s);
        atOnce.update(s);
        EXPECT_FALSE(layer.layer.preview()) << progress;
        const QRect view = viewPixels(s, layer.layer);
        EXPECT_TRUE(samePixels(layer.layer.image().copy(view), atOnce.layer.image().copy(view))) << progress;
    }
    layer.finish();
    layer.settle(s);
    atOnce.finish();
    EXPECT_TRUE(samePixels(layer.layer.image(), atOnce.layer.image()));
}

INSTANTIATE_TEST_SUITE_P(Modes, ByArea,
                         ::testing::Values(Variant{"Stitches", CanvasMode::stitches, false},
                                           Variant{"StitchesWithNeedlePoints", CanvasMode::stitches, true},
                                           Variant{"Thread", CanvasMode::thread, false},
                                           Variant{"ThreadWithNeedlePoints", CanvasMode::thread, true}),
                         CaseNames::byName);

// The path cache and segment index updated through each edit of the table are those built
// from the list at once: the same chunks, and the same segments found for any area.
TEST(StitchPathCacheReplacement, ChunksAndSegmentsFollowEachReplacement)
{
    QList<StitchPoint> commands = plan();
    // The lists handed to the cache are the ones its replacements name, as the document's are.
    StitchList held(commands);
    StitchPathCache cache;
    cache.update(held);
    cache.waitForSegmentIndex();
    ASSERT_NE(cache.segmentIndex(), nullptr);
    QRandomGenerator random(3);
    for (const Edit& edit : edits()) {
        SCOPED_TRACE(edit.name);
        QList<StitchPoint> after = commands;
        edit.apply(after);
        const StitchList next(after);
        cache.update(next, difference(held, next));
        held = next;
        commands = after;
        StitchPathCache fresh;
        fresh.update(commands);
        ASSERT_EQ(cache.chunks().size(), fresh.chunks().size());
        for (qsizetype k = 0; k < fresh.chunks().size(); ++k) {
            const StitchPathCache::Chunk& a = cache.chunks()[k];
            const StitchPathCache::Chunk& b = fresh.chunks()[k];
            EXPECT_TRUE(a.first == b.first && a.end == b.end && a.block == b.block && a.start == b.start && a.bounds == b.bounds
                        && a.jumps == b.jumps)
                << "chunk " << k;
        }
        const StitchSegmentIndex* index = cache.segmentIndex();
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->size(), commands.size());
        for (int probe = 0; probe < 12; ++probe) {
            const QRectF area(random.bounded(110.0) - 55, random.bounded(90.0) - 45, random.bounded(6.0), random.bounded(6.0));
            QList<qsizetype> expected;
            for (qsizetype i = 0; i < commands.size(); ++i) {
                const QRectF box = StitchSegmentIndex::segmentBox(commands, i);
                if (box.left() <= area.right() && box.right() >= area.left() && box.top() <= area.bottom() && box.bottom() >= area.top())
                    expected.append(i);
            }
            EXPECT_EQ(index->segmentsMeeting(commands, area), expected);
        }
    }
}

// A list long enough to be filed in the background keeps its index through an edit once
// filed: the edit re-files the segments it changed, the index is there at once and finds the
// moved segment where it now lies, and the worker held no copy of the commands.
TEST(StitchPathCacheReplacement, AnEditAfterTheIndexIsFiledKeepsTheIndex)
{
    QList<StitchPoint> commands;
    for (qsizetype i = 0; i < 2 * StitchPathCache::backgroundIndexLength; ++i)
        commands.append(StitchPoint{double(i % 200) * 0.5, double(i / 200) * 0.5, StitchCommand::stitch, 0});
    commands.append(StitchPoint{commands.last().x, commands.last().y, StitchCommand::end, 0});
    const StitchList held(commands);
    StitchPathCache cache;
    cache.update(held);
    cache.waitForSegmentIndex();
    ASSERT_NE(cache.segmentIndex(), nullptr);
    QList<StitchPoint> moved = commands;
    moved[1000].x = 150;
    moved[1000].y = -20;
    const StitchList after(moved);
    cache.update(after, difference(held, after));
    EXPECT_TRUE(cache.source().isSharedWith(after));
    const StitchSegmentIndex* index = cache.segmentIndex();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->segmentsMeeting(after, QRectF(149.5, -20.5, 1, 1)), (QList<qsizetype>{1000, 1001}));
}

} // namespace
} // namespace canvas_design_layer_tests

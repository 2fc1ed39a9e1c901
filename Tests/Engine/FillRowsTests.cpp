#include <gtest/gtest.h>

#include <numbers>

#include "Engine/EmbroideryEngine.h"
#include "Fixtures.h"
#include "Platform/Core/Cancellation.h"

using namespace EmbroideryEngine;
using namespace EngineFixtures;

namespace {

// The polylines a builder received, read back from its pieces (jump ... trim) with ties off.
QList<QList<Point2D>> sewnPieces(const QList<ScanTrack>& tracks, const QList<Contour>& contours, bool satin,
                                 double inset, StitchSettings settings, double spacing = 0.4, double angle = 0)
{
    PathBuilder b(contours, 0, 100, false);
    sewTracks(tracks, angle, spacing, satin, inset, settings, b);
    QList<QList<Point2D>> pieces;
    for (const StitchPoint& p : b.points) {
        if (p.command == StitchCommand::jump)
            pieces.append(QList<Point2D>{});
        if (p.command != StitchCommand::trim)
            pieces.last().append(Point2D{p.x, p.y});
    }
    return pieces;
}

QList<double> xs(const QList<Point2D>& points)
{
    QList<double> out;
    for (const Point2D& p : points)
        out.append(std::round(p.x * 1e6) / 1e6);
    return out;
}

} // namespace

TEST(FillRows, SliverHeights)
{
    EXPECT_TRUE(scanTracks({rect(0, 0, 10, 0.04)}, 0, 0.4, false).isEmpty());
    const QList<ScanTrack> one = scanTracks({rect(0, 0, 10, 0.06)}, 0, 0.4, false);
    ASSERT_EQ(one.size(), 1);
    ASSERT_EQ(one[0].size(), 1);
    EXPECT_DOUBLE_EQ(one[0][0].y, 0.03);
    EXPECT_TRUE(scanTracks({}, 0, 0.4, false).isEmpty());
}

TEST(FillRows, SquareGivesOneTrackOfEvenRows)
{
    const QList<ScanTrack> tracks = scanTracks({rect(0, 0, 10, 10)}, 0, 0.4, false);
    ASSERT_EQ(tracks.size(), 1);
    ASSERT_EQ(tracks[0].size(), 25);
    EXPECT_NEAR(tracks[0][0].y, 0.2, 1e-12);
    EXPECT_NEAR(tracks[0][24].y, 9.8, 1e-12);
    EXPECT_DOUBLE_EQ(tracks[0][3].left, 0.0);
    EXPECT_DOUBLE_EQ(tracks[0][3].right, 10.0);
}

TEST(FillRows, RotatedScanFrame)
{
    // At 90° the rows run along y: a 10 × 2 bar gives rows across its 2 mm width.
    const QList<ScanTrack> tracks = scanTracks({rect(0, 0, 10, 2)}, std::numbers::pi / 2, 0.4, false);
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].size(), 25);
    EXPECT_NEAR(tracks[0][0].right - tracks[0][0].left, 2.0, 1e-9);
}

TEST(FillRows, NeedleGridPatterns)
{
    const QList<Contour> square{rect(0, 0, 10, 10)};
    const QList<ScanTrack> tracks = scanTracks(square, 0, 0.4, false);
    struct Case {
        StitchSettings::FillPattern pattern;
        QList<double> row0;
        QList<double> row1; // sewn right to left
        QList<double> row4;
    };
    const QList<Case> cases = {
        {StitchSettings::FillPattern::staggered, {0, 3, 6, 9, 10}, {10, 6.75, 3.75, 0.75, 0}, {0, 3, 6, 9, 10}},
        {StitchSettings::FillPattern::brick, {0, 3, 6, 9, 10}, {10, 7.5, 4.5, 1.5, 0}, {0, 3, 6, 9, 10}},
        {StitchSettings::FillPattern::aligned, {0, 3, 6, 9, 10}, {10, 9, 6, 3, 0}, {0, 3, 6, 9, 10}},
    };
    for (const Case& c : cases) {
        StitchSettings settings;
        settings.fillPattern = c.pattern;
        const QList<QList<Point2D>> pieces = sewnPieces(tracks, square, false, 0, settings);
        ASSERT_EQ(pieces.size(), 1);
        const QList<Point2D>& q = pieces[0];
        // Rows follow each other inside one polyline: 5 points per row here.
        EXPECT_EQ(xs(q.mid(0, 5)), c.row0);
        EXPECT_EQ(xs(q.mid(5, 5)), c.row1);
        EXPECT_EQ(xs(q.mid(20, 5)), c.row4);
        EXPECT_NEAR(q[5].y, 0.6, 1e-12);
    }
}

TEST(FillRows, ShortRowGetsOnlyItsEnds)
{
    const ScanTrack track{ScanSpan{0, 0.5, 0}};
    const QList<QList<Point2D>> pieces = sewnPieces({track}, {rect(-1, -1, 2, 1)}, false, 0, StitchSettings{});
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(xs(pieces[0]), (QList<double>{0, 0.5}));
}

TEST(FillRows, UnderlayInsetPullsRowEndsIn)
{
    // Inset 0.3: at most 0.3 and at most a fifth of the width.
    const QList<ScanTrack> tracks{{ScanSpan{0, 10, 0}}, {ScanSpan{0, 1, 2}}};
    const QList<QList<Point2D>> pieces =
        sewnPieces(tracks, {rect(-1, -1, 11, 3)}, false, 0.3, StitchSettings{});
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(xs(pieces[0]).first(), 0.3);
    EXPECT_EQ(xs(pieces[0]).last(), 9.7);
    EXPECT_EQ(xs(pieces[1]), (QList<double>{0.2, 0.8}));
}

TEST(FillRows, RingBranches)
{
    const QList<Contour> ring = squareRing(20, 10);
    const QList<ScanTrack> joined = scanTracks(ring, 0, 1, false);
    const QList<ScanTrack> split = scanTracks(ring, 0, 1, true);
    // Without splitting one track runs up the left side and on over the top; the right side
    // opens its own track. With splitting the ring falls into bottom, left, right and top.
    ASSERT_EQ(joined.size(), 2);
    EXPECT_EQ(joined[0].size(), 20);
    EXPECT_LT(joined[0][10].left, 0);
    EXPECT_EQ(joined[1].size(), 10);
    EXPECT_GT(joined[1][0].left, 0);
    ASSERT_EQ(split.size(), 4);
    EXPECT_EQ(split[0].size(), 5);
    EXPECT_EQ(split[1].size(), 10);
    EXPECT_EQ(split[2].size(), 10);
    EXPECT_EQ(split[3].size(), 5);
}

TEST(FillRows, SatinPointsAndWideSpans)
{
    const ScanTrack track{ScanSpan{0, 2, 0}, ScanSpan{0, 2, 0.2}, ScanSpan{0, 8, 0.4},
                          ScanSpan{0, 8, 0.6}, ScanSpan{0, 2, 0.8}, ScanSpan{0, 2, 1.0}};
    const QList<QList<Point2D>> pieces =
        sewnPieces({track}, {rect(-1, -1, 9, 2)}, true, 0, StitchSettings{}, 0.4);
    ASSERT_EQ(pieces.size(), 1);
    // Left, right, a fill row (row 1: right to left with grid point 3), the wide span after
    // it skipped, then satin from the left end again.
    EXPECT_EQ(xs(pieces[0]), (QList<double>{0, 2, 8, 6.75, 3.75, 0.75, 0, 0, 2}));
}

TEST(FillRows, SingleSpanSatinTrackIsOneStitchAcross)
{
    const QList<QList<Point2D>> pieces =
        sewnPieces({ScanTrack{ScanSpan{1, 4, 0}}}, {rect(0, -1, 5, 1)}, true, 0, StitchSettings{});
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(xs(pieces[0]), (QList<double>{1, 4}));
}

TEST(FillRows, SatinReachesIntoPointedEnds)
{
    // A diamond: its bottom and top vertices are extremes just beyond the first and last rows.
    const QList<Contour> diamond{Contour{{0, -3}, {2, 0}, {0, 3}, {-2, 0}}};
    const QList<ScanTrack> tracks = scanTracks(diamond, 0, 0.2, false);
    const QList<QList<Point2D>> pieces = sewnPieces(tracks, diamond, true, 0, StitchSettings{}, 0.4);
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(pieces[0].first(), (Point2D{0, -3}));
    EXPECT_EQ(pieces[0].last(), (Point2D{0, 3}));
}

TEST(FillRows, ContinuousBuilderTakesNearestTrackEnd)
{
    const QList<Contour> two{rect(0, 0, 4, 4), rect(10, 0, 14, 4)};
    const QList<ScanTrack> tracks{{ScanSpan{0, 4, 1}}, {ScanSpan{10, 14, 1}}};
    PathBuilder b(two, 0, 100, false);
    b.continuous = true;
    b.add(StitchCommand::jump, {15, 1});
    sewTracks(tracks, 0, 0.4, false, 0, StitchSettings{}, b);
    // The second track's right end is nearest, so it is sewn first and reversed.
    ASSERT_GE(b.points.size(), 3);
    EXPECT_EQ(b.points[1].command, StitchCommand::trim);
    EXPECT_EQ(b.points[2].command, StitchCommand::jump);
    EXPECT_EQ(b.points[2].x, 14.0);
}

TEST(FillRows, CancelledScanGivesNothing)
{
    CancellationToken token;
    token.cancel();
    Cancellation::Scope scope(token);
    EXPECT_TRUE(scanTracks({rect(0, 0, 10, 10)}, 0, 0.4, false).isEmpty());
    PathBuilder b({rect(0, 0, 10, 10)}, 0, 3, false);
    sewTracks({ScanTrack{ScanSpan{0, 10, 1}}}, 0, 0.4, false, 0, StitchSettings{}, b);
    EXPECT_TRUE(b.points.isEmpty());
}

TEST(FillRows, ComponentsGroupHolesUnderTheirOuterContour)
{
    const QList<Contour> contours{rect(0, 0, 30, 30), rect(5, 5, 25, 25), rect(10, 10, 20, 20), rect(40, 0, 50, 10),
                                  Contour{{0, 0}, {1, 1}}};
    const QList<QList<Contour>> components = fillComponents(contours);
    ASSERT_EQ(components.size(), 3);
    EXPECT_EQ(components[0], (QList<Contour>{contours[0], contours[1]}));
    EXPECT_EQ(components[1], (QList<Contour>{contours[2]}));
    EXPECT_EQ(components[2], (QList<Contour>{contours[3]}));
}

TEST(FillRows, FigureEightNormalisesIntoTwoRegions)
{
    // One polygon crossing itself at (5, 5): two triangles under the even-odd rule.
    const QList<Contour> regions = normalizedFillContours({Contour{{0, 0}, {10, 10}, {10, 0}, {0, 10}}});
    ASSERT_EQ(regions.size(), 2);
    double area = 0;
    for (const Contour& c : regions) {
        EXPECT_EQ(c.size(), 3);
        area += std::abs(railArea(c));
    }
    EXPECT_NEAR(area, 50, 1e-6);
    // Overlapping squares cancel where they overlap; degenerate contours take no part.
    const QList<Contour> overlap =
        normalizedFillContours({rect(0, 0, 10, 10), rect(5, 0, 15, 10), Contour{{0, 0}, {1, 1}}});
    double overlapArea = 0;
    for (const Contour& c : overlap)
        overlapArea += std::abs(railArea(c));
    EXPECT_NEAR(overlapArea, 100, 1e-6);
    EXPECT_TRUE(normalizedFillContours({}).isEmpty());
}

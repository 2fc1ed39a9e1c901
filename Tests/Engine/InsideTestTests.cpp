#include <gtest/gtest.h>

#include <random>

#include "Engine/EmbroideryEngine.h"
#include "Fixtures.h"

using namespace EmbroideryEngine;
using namespace EngineFixtures;

namespace {

// A 10 × 10 square with a notch cut into its top edge between x = 4 and x = 6, 5 deep.
Contour notched()
{
    return Contour{{0, 0}, {4, 0}, {4, 5}, {6, 5}, {6, 0}, {10, 0}, {10, 10}, {0, 10}};
}

struct SegmentCase {
    const char* name;
    QList<Contour> contours;
    Point2D a;
    Point2D b;
    bool inside;
};

} // namespace

TEST(InsideTest, SegmentCases)
{
    const QList<Contour> ring = squareRing(20, 10);
    const QList<SegmentCase> cases = {
        {"along an outline edge", {rect(0, 0, 10, 10)}, {0, 0}, {10, 0}, true},
        {"along part of an edge", {rect(0, 0, 10, 10)}, {2, 10}, {7, 10}, true},
        {"inside", {rect(0, 0, 10, 10)}, {1, 1}, {9, 8}, true},
        {"across a hole", ring, {-8, 0}, {8, 0}, false},
        {"beside a hole", ring, {-8, -8}, {8, -8}, true},
        {"outline to outline across the fill", {notched()}, {0, 8}, {10, 8}, true},
        {"outline to outline across the notch", {notched()}, {0, 2}, {10, 2}, false},
        {"leaves and comes back", {notched()}, {2, 2}, {8, 2}, false},
        {"no contours", {}, {1, 1}, {2, 2}, false},
        {"outside", {rect(0, 0, 10, 10)}, {11, 1}, {12, 2}, false},
        {"zero length inside", {rect(0, 0, 10, 10)}, {3, 3}, {3, 3}, true},
        // Far ends must reach the outermost grid cells, not wrap to the first one.
        {"far ends across a circle", {regularPolygon(64, 10)}, {-1e30, 9.5}, {1e30, 9.5}, false},
    };
    for (const SegmentCase& c : cases) {
        EXPECT_EQ(segmentInside(c.a, c.b, c.contours), c.inside) << c.name;
        EXPECT_EQ(InsideIndex(c.contours).segmentInside(c.a, c.b), c.inside) << c.name;
    }
}

TEST(InsideTest, EvenOddRuleCountsAllContoursTogether)
{
    const QList<Contour> nested = {rect(0, 0, 30, 30), rect(5, 5, 25, 25), rect(10, 10, 20, 20)};
    EXPECT_TRUE(pointInside({2, 2}, nested));
    EXPECT_FALSE(pointInside({7, 7}, nested));
    EXPECT_TRUE(pointInside({15, 15}, nested));
    // The lower end of an edge's height counts, the upper does not: on the line y = 0 of a
    // square the bottom edge is horizontal and the sides count once each.
    EXPECT_TRUE(pointInside({5, 0}, {rect(0, 0, 10, 10)}));
    EXPECT_FALSE(pointInside({5, 10}, {rect(0, 0, 10, 10)}));
}

// Random segments, points and vertices queried through the index and by a pass over all
// edges; half the segments start on an outline vertex, where rounding matters most.
// Returns how many segments were inside, so callers can check the queries were mixed.
static int compareIndexWithPlainTest(const InsideIndex& index, const QList<Contour>& outline, const Contour& vertices,
                                     int queries, unsigned seed, double range, double stepLength)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(-range, range);
    std::uniform_real_distribution<double> step(-stepLength, stepLength);
    int insideCount = 0;
    for (int i = 0; i < queries; ++i) {
        const Point2D a{coordinate(random), coordinate(random)};
        const Point2D start = i % 2 ? a : vertices[(i * 7) % vertices.size()];
        const Point2D b{start.x + step(random), start.y + step(random)};
        const bool plain = segmentInside(start, b, outline);
        EXPECT_EQ(index.segmentInside(start, b), plain) << i;
        EXPECT_EQ(index.pointInside(a), pointInside(a, outline)) << i;
        EXPECT_EQ(index.nearEdge(start), nearEdge(start, outline)) << i;
        insideCount += plain;
    }
    return insideCount;
}

// The grid answers exactly what a pass over all edges answers.
TEST(InsideTest, IndexMatchesPlainTest)
{
    QList<Contour> outline{wobblyRing(3000, 40)};
    for (int h = 0; h < 12; ++h)
        outline.append(wobblyRing(60, 2.5, -25 + 5 * (h % 6) * 2, h < 6 ? -6 : 6, 0.1));
    outline.append(notched());
    const InsideIndex index(outline);
    Contour vertices;
    for (const Contour& c : outline)
        vertices.append(c);
    const int insideCount = compareIndexWithPlainTest(index, outline, vertices, 3000, 7, 48, 6);
    EXPECT_GT(insideCount, 300);
    EXPECT_LT(insideCount, 2700);
}

// Spokes spanning half the outline would put every edge into dozens of grid cells: the grid
// stays within its entry budget by taking coarser cells, and still answers exactly what a
// pass over all edges answers.
TEST(InsideTest, SunburstIndexStaysSmallAndMatchesPlainTest)
{
    const Contour sunburst = StraightContours::sunburst(1000, 15, 50);
    const QList<Contour> outline{sunburst, regularPolygon(40, 5.0)};
    const InsideIndex index(outline);
    ASSERT_GT(index.gridColumns(), 0);
    EXPECT_LE(index.gridEntries(), 8 * index.edgeCount());
    EXPECT_LT(index.gridColumns() * index.gridRows(), 2 * index.edgeCount()); // coarser than usual

    const int insideCount = compareIndexWithPlainTest(index, outline, sunburst, 600, 11, 52, 3);
    EXPECT_GT(insideCount, 60);
    EXPECT_LT(insideCount, 540);
}

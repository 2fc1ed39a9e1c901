/*
 * Checks how offsetContours moves outlines: a positive distance moves edges into the fill, a
 * negative one grows it. Contours keep their place in the list, so the tests find the outline at 0
 * and the hole at 1. Results are compared by vertex or, where winding may change the vertex order,
 * by bounding box.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Engine/EmbroideryEngine.h"
#include "Fixtures.h"
#include "Platform/Core/Cancellation.h"

using namespace EmbroideryEngine;
using namespace EngineFixtures;

namespace {

Contour reversed(Contour c)
{
    std::reverse(c.begin(), c.end());
    return c;
}

} // namespace

TEST(OffsetContours, BelowToleranceReturnsInput)
{
    const QList<Contour> square{rect(0, 0, 10, 10)};
    EXPECT_EQ(offsetContours(square, 0.000005), square);
    // A test such as "distance below tolerance" is false for NaN, so NaN has to be caught on
    // purpose to return the input.
    EXPECT_EQ(offsetContours(square, std::nan("")), square);
    EXPECT_TRUE(offsetContours({}, 1.0).isEmpty());
}

TEST(OffsetContours, SquareMovesTowardFill)
{
    const QList<Contour> moved = offsetContours({rect(0, 0, 10, 10)}, 1.0);
    ASSERT_EQ(moved.size(), 1);
    const Contour expected = rect(1, 1, 9, 9);
    ASSERT_EQ(moved[0].size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(moved[0][i].x, expected[i].x, 1e-9);
        EXPECT_NEAR(moved[0][i].y, expected[i].y, 1e-9);
    }
}

TEST(OffsetContours, GrowingShrinksHolesByAtMostAFifth)
{
    // Outer 20 × 20, hole 2 × 2: growing by 1 moves the outer edges out by 1 and the hole
    // edges in by 0.4 only.
    const QList<Contour> outline{rect(-10, -10, 10, 10), rect(-1, -1, 1, 1)};
    const QList<Contour> grown = offsetContours(outline, -1.0);
    ASSERT_EQ(grown.size(), 2);
    const Bounds2D outer = Bounds2D::enclosing(grown[0]);
    const Bounds2D hole = Bounds2D::enclosing(grown[1]);
    EXPECT_NEAR(outer.minX, -11, 1e-9);
    EXPECT_NEAR(outer.maxY, 11, 1e-9);
    // A fifth of the hole's width of 2 is 0.4, so the edge at -1 stops at -0.6. The full distance
    // of 1 would collapse the hole to a point.
    EXPECT_NEAR(hole.minX, -0.6, 1e-9);
    EXPECT_NEAR(hole.maxX, 0.6, 1e-9);
    EXPECT_NEAR(hole.minY, -0.6, 1e-9);
}

TEST(OffsetContours, ShrinkKeepsVerticesThatWouldLeaveTheFill)
{
    // A thin 10 × 0.5 bar shrunk by 1: the moved corners land outside, so they stay.
    const QList<Contour> bar{rect(0, 0, 10, 0.5)};
    // Corner (0, 0) would go to (1, 1), above the bar's top at 0.5.
    const QList<Contour> moved = offsetContours(bar, 1.0);
    EXPECT_EQ(moved, bar);
}

TEST(OffsetContours, CancelledRunEmptiesContours)
{
    CancellationToken token;
    token.cancel();
    // The token reaches offsetContours through this scope, not as an argument, so the scope must
    // be alive during the call.
    Cancellation::Scope scope(token);
    const QList<Contour> moved = offsetContours({rect(0, 0, 10, 10), rect(2, 2, 3, 3)}, 1.0);
    ASSERT_EQ(moved.size(), 2);
    EXPECT_TRUE(moved[0].isEmpty());
    EXPECT_TRUE(moved[1].isEmpty());
}

TEST(OffsetContours, HolesShrinkByAFifthWhicheverWayTheyWind)
{
    struct Case {
        const char* what;
        QList<Contour> contours;
    };
    // Reversing either contour must not change the result, so a hole has to be recognised by where
    // it lies, not by its winding.
    const Case cases[] = {
        {"both wound alike", {rect(-10, -10, 10, 10), rect(-1, -1, 1, 1)}},
        {"hole wound the other way", {rect(-10, -10, 10, 10), reversed(rect(-1, -1, 1, 1))}},
        {"outline wound the other way", {reversed(rect(-10, -10, 10, 10)), rect(-1, -1, 1, 1)}},
    };
    for (const Case& c : cases) {
        const QList<Contour> grown = offsetContours(c.contours, -1.0);
        ASSERT_EQ(grown.size(), 2) << c.what;
        const Bounds2D outer = Bounds2D::enclosing(grown[0]);
        const Bounds2D hole = Bounds2D::enclosing(grown[1]);
        EXPECT_NEAR(outer.minX, -11, 1e-9) << c.what;
        EXPECT_NEAR(outer.maxY, 11, 1e-9) << c.what;
        EXPECT_NEAR(hole.minX, -0.6, 1e-9) << c.what;
        EXPECT_NEAR(hole.maxY, 0.6, 1e-9) << c.what;
    }
}

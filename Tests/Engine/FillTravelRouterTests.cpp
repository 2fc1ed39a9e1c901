#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Engine/FillTravelRouter.h"
#include "Fixtures.h"
#include "Platform/Core/Cancellation.h"
#include "Support/SewnRowTravel.h"

using namespace EmbroideryEngine;
using namespace EngineFixtures;

TEST(FillTravelRouter, StraightRouteWhenTheSegmentIsInside)
{
    const QList<Contour> square{rect(0, 0, 10, 10)};
    const FillTravelRouter router(square);
    EXPECT_EQ(router.route({1, 1}, {9, 9}), (QList<Point2D>{{1, 1}, {9, 9}}));
    // An empty router (too many points) still answers straight travel.
    QList<Contour> big{wobblyRing(2501, 20)};
    const FillTravelRouter empty(big);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.route({0, 0}, {1, 1}), (QList<Point2D>{{0, 0}, {1, 1}}));
    EXPECT_FALSE(FillTravelRouter(squareRing(20, 10)).isEmpty());
}

TEST(FillTravelRouter, PointLimitGivesAnEmptyRouter)
{
    const QList<Contour> ring = squareRing(20, 10);
    QList<Contour> dense{wobblyRing(2497, 30), ring[1]};
    const FillTravelRouter tooMany(dense);
    EXPECT_TRUE(tooMany.isEmpty());
    EXPECT_FALSE(tooMany.route({-7.5, 0}, {7.5, 0}));
    QList<Contour> justEnough{wobblyRing(2496, 30), ring[1]};
    EXPECT_FALSE(FillTravelRouter(justEnough).isEmpty());
}

TEST(FillTravelRouter, RoutesAroundAHoleWithEveryLegInside)
{
    const QList<Contour> ring = squareRing(20, 10);
    const FillTravelRouter router(ring);
    for (const auto& [from, to] : QList<std::pair<Point2D, Point2D>>{{{-7.5, 0}, {7.5, 0}}, {{7.5, 1}, {-7.5, -1}},
                                                                      {{0, -7.5}, {0, 7.5}}}) {
        const auto route = router.route(from, to);
        ASSERT_TRUE(route.has_value());
        EXPECT_EQ(route->first(), from);
        EXPECT_EQ(route->last(), to);
        EXPECT_LE(route->size(), 5);
        EXPECT_GE(route->size(), 3);
        for (int i = 1; i < route->size(); ++i)
            EXPECT_TRUE(segmentInside((*route)[i - 1], (*route)[i], ring));
    }
}

// An island over the point limit is routed on a simplified copy of its outline: the router is
// not empty, no point of the outline lies farther from the copy than the tolerance, and travel
// round the hole keeps every leg inside the real outline. Without a copy under the limit
// (a tolerance too fine for it) the router stays empty.
TEST(FillTravelRouter, IslandOverThePointLimitIsRoutedOnASimplifiedCopy)
{
    const QList<Contour> island{wobblyRing(2800, 20, 0, 0, 0.02), wobblyRing(400, 6, 0, 0, 0.05)};
    EXPECT_TRUE(FillTravelRouter(island).isEmpty());
    const auto coverage = std::make_shared<InsideIndex>(island);
    const FillTravelRouter router = FillTravelRouter::forIsland(island, coverage, 0.1);
    ASSERT_FALSE(router.isEmpty());
    const QList<Contour> copy = FillTravelRouter::simplified(island, 0.1);
    qsizetype kept = 0;
    for (const Contour& c : copy)
        kept += c.size();
    EXPECT_LE(kept, FillTravelRouter::maxPoints);
    for (qsizetype ci = 0; ci < island.size(); ++ci)
        for (const Point2D& p : island[ci])
            EXPECT_TRUE(InsideTest::nearEdge(p, {copy[ci]}, 0.1 + 1e-9));
    for (const auto& [from, to] : QList<std::pair<Point2D, Point2D>>{{{-13, 0}, {13, 0}}, {{0, -13}, {0.5, 13}}}) {
        const auto route = router.route(from, to);
        ASSERT_TRUE(route.has_value());
        EXPECT_EQ(route->first(), from);
        EXPECT_EQ(route->last(), to);
        for (int i = 1; i < route->size(); ++i)
            EXPECT_TRUE(segmentInside((*route)[i - 1], (*route)[i], island));
    }
    EXPECT_TRUE(FillTravelRouter::forIsland(island, coverage, 0.00001).isEmpty());
}

TEST(FillTravelRouter, TravelBeyondTheBudgetIsRefused)
{
    // A 40 mm long, 2 mm wide bar folded into a U; its legs are 1 mm apart across a slit,
    // but travel between the tips needs about 70 mm.
    const Contour folded{{0, 0}, {5, 0}, {5, 35}, {3, 35}, {3, 1.5}, {2, 1.5}, {2, 35}, {0, 35}};
    const FillTravelRouter router({folded});
    EXPECT_FALSE(router.route({1, 34}, {4, 34}));
    // Near the bottom the same slit is passed within the budget.
    const auto near = router.route({1, 2.5}, {4, 2.5});
    ASSERT_TRUE(near.has_value());
    EXPECT_EQ(near->last(), (Point2D{4, 2.5}));
}

TEST(FillTravelRouter, HoleWithoutBridgeIsStillReachable)
{
    // The hole's bridge would cross a second hole; the route still finds its way.
    const QList<Contour> outline{rect(0, 0, 40, 20), rect(10, 5, 14, 15), rect(20, 5, 24, 15)};
    const FillTravelRouter router(outline);
    const auto route = router.route({12, 3}, {12, 17});
    ASSERT_TRUE(route.has_value());
    for (int i = 1; i < route->size(); ++i)
        EXPECT_TRUE(segmentInside((*route)[i - 1], (*route)[i], outline));
}

TEST(FillTravelRouter, CancelledSearchGivesNoRoute)
{
    const FillTravelRouter router(squareRing(20, 10));
    CancellationToken token;
    token.cancel();
    Cancellation::Scope scope(token);
    EXPECT_FALSE(router.route({-7.5, 0}, {7.5, 0}));
}

TEST(FillTravelRouter, HeapPopsInDistanceOrder)
{
    FillTravelRouter::Heap heap;
    for (const auto& e : QList<std::pair<double, int>>{{5, 0}, {1, 1}, {3, 2}, {1, 3}, {0.5, 4}, {9, 5}})
        heap.push(e);
    QList<double> popped;
    while (auto e = heap.pop())
        popped.append(e->first);
    EXPECT_EQ(popped, (QList<double>{0.5, 1, 1, 3, 5, 9}));
    EXPECT_FALSE(heap.pop());
}

// A ring whose hole is wider than about 38 mm needs more than 60 mm of travel to go round
// it; the router's search reaches as far as the island itself needs, so travel across
// such a hole goes round it inside the ring.
TEST(FillTravelRouter, RoutesRoundAWideHoleInsideTheRing)
{
    const QList<Contour> ring{regularPolygon(128, 50), regularPolygon(96, 20)};
    const FillTravelRouter router(ring);
    EXPECT_GT(router.travelBound(), 60.0);
    for (const auto& [from, to] : QList<std::pair<Point2D, Point2D>>{{{-35, 0}, {35, 0}}, {{0, -21}, {0, 21}},
                                                                      {{-20.5, 3}, {20.5, -3}}, {{30, 30}, {-30, -30}}}) {
        const auto route = router.route(from, to);
        ASSERT_TRUE(route.has_value()) << from.x << "," << from.y;
        EXPECT_EQ(route->first(), from);
        EXPECT_EQ(route->last(), to);
        for (int i = 1; i < route->size(); ++i)
            EXPECT_TRUE(segmentInside((*route)[i - 1], (*route)[i], ring));
    }
}

namespace {

// The needle's moves between two consecutive stitches, sampled every 0.25 mm: each sample
// lies in the ring or on its edge (a travel through the hole would not).
qsizetype stitchMovesLeavingTheOutline(const QList<StitchPoint>& plan, const QList<Contour>& outline)
{
    const InsideIndex index(outline);
    qsizetype leaving = 0;
    for (qsizetype i = 1; i < plan.size(); ++i) {
        if (plan[i].command != StitchCommand::stitch || plan[i - 1].command != StitchCommand::stitch)
            continue;
        const Point2D a{plan[i - 1].x, plan[i - 1].y}, b{plan[i].x, plan[i].y};
        const int samples = std::max(1, int(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.25)));
        for (int k = 0; k <= samples; ++k) {
            const Point2D p{a.x + (b.x - a.x) * k / samples, a.y + (b.y - a.y) * k / samples};
            if (!index.pointInside(p) && !index.nearEdge(p, 0.05)) {
                ++leaving;
                break;
            }
        }
    }
    return leaving;
}

} // namespace

// A ring fill is one island: it sews as one piece, ending in its one trim, with every move
// of the needle inside the ring, for rings of several sizes, row angles and spacings, with
// and without underlay.
TEST(FillTravelRouter, RingFillSewsAsOnePieceWithTravelInsideTheRing)
{
    struct Ring {
        double outer;
        double hole;
    };
    const Ring rings[] = {{100, 40}, {60, 20}, {150, 80}, {44, 30}};
    const double angles[] = {0, 30, 90, 137};
    struct Rows {
        double spacing;
        bool underlay;
    };
    const Rows rows[] = {{0.4, true}, {0.25, false}};
    for (const Ring& r : rings)
        for (double angle : angles)
            for (const Rows& row : rows) {
                SCOPED_TRACE(testing::Message() << "ring " << r.outer << "/" << r.hole << " mm, " << angle << "°, "
                                                << row.spacing << " mm rows" << (row.underlay ? " with underlay" : ""));
                EmbroideryShape shape;
                shape.name = "Ring";
                shape.colorHex = "#3366AA";
                shape.stitchType = StitchType::fill;
                shape.polygonContours = {regularPolygon(160, r.outer / 2), regularPolygon(128, r.hole / 2)};
                shape.angle = angle;
                shape.spacing = row.spacing;
                shape.underlay = row.underlay;
                const QList<StitchPoint> plan = generate({shape});
                ASSERT_FALSE(plan.isEmpty());
                EXPECT_EQ(std::count_if(plan.begin(), plan.end(),
                                        [](const StitchPoint& p) { return p.command == StitchCommand::trim; }),
                          1);
                EXPECT_EQ(stitchMovesLeavingTheOutline(plan, transformedContours(shape)), 0);
            }
}

// Travel inside a fill runs under rows still to come, never across finished ones: a plate with
// a hole beside its edge, a star's arms, a letter's counters and a ring, with and without
// underlay, each sewn as one piece with at most 5 mm of thread across the rows on sewn rows
// (travel in the band along the outline, where the rows turn, does not count).
TEST(FillTravelRouter, TravelStaysOffTheRowsAlreadySewn)
{
    struct Case {
        const char* name;
        QList<Contour> outline;
        double angle;
    };
    const Case cases[] = {{"plate with a hole 0.8 mm from its edge", SewnRowTravel::plateWithHole(), 0},
                          {"plate with a hole 2 mm from its edge at 90°", SewnRowTravel::plateWithHole(2), 90},
                          {"star", SewnRowTravel::star(), 0},
                          {"letter B", SewnRowTravel::letterB(), 0},
                          {"ring at 30°", SewnRowTravel::annulus(), 30}};
    for (const Case& c : cases)
        for (bool underlay : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (underlay ? " with underlay" : ""));
            const QList<StitchPoint> plan = generate({SewnRowTravel::fill(c.outline, c.angle, underlay)});
            ASSERT_FALSE(plan.isEmpty());
            EXPECT_LE(SewnRowTravel::lengthOnSewnRows(plan, c.angle, c.outline), 5.0);
            EXPECT_EQ(SewnRowTravel::countOf(plan, StitchCommand::trim), 1);
        }
}

// A traced-looking ring forks its rows at every notch of its outline into pieces a few rows
// long. At the default settings (tie stitches, zigzag underlay) each angle is still sewn as
// one piece, its travel off the finished rows: where the only way between two pieces hops
// round a notch, the hop crosses a row or two instead of costing a trim.
TEST(FillTravelRouter, NotchedOutlineIsSewnWithoutExtraTrims)
{
    for (double angle : {0.0, 75.0, 150.0, 225.0, 315.0}) {
        SCOPED_TRACE(testing::Message() << "angle " << angle);
        EmbroideryShape shape;
        shape.stitchType = StitchType::fill;
        shape.colorHex = "#2255AA";
        shape.polygonContours = SewnRowTravel::wobblyRing();
        shape.angle = angle;
        const QList<StitchPoint> plan = generate({shape});
        ASSERT_FALSE(plan.isEmpty());
        EXPECT_EQ(SewnRowTravel::countOf(plan, StitchCommand::trim), 1);
        EXPECT_LE(SewnRowTravel::lengthOnSewnRows(plan, angle, transformedContours(shape)), 5.0);
    }
}

// The measure sees a straight run of travel laid across a finished square, and none on the
// square alone.
TEST(FillTravelRouter, TravelAcrossSewnRowsIsMeasured)
{
    QList<StitchPoint> plan{{0, 0, StitchCommand::jump, 0}};
    for (int row = 0; row < 25; ++row) {
        const double y = 0.2 + 0.4 * row;
        plan.append({row % 2 ? 10.0 : 0.0, y, StitchCommand::stitch, 0});
        plan.append({row % 2 ? 0.0 : 10.0, y, StitchCommand::stitch, 0});
    }
    EXPECT_EQ(SewnRowTravel::lengthOnSewnRows(plan, 0), 0.0);
    for (int k = 1; k <= 3; ++k)
        plan.append({10.0 - 3.0 * k, 9.8 - 3.0 * k, StitchCommand::stitch, 0});
    // Nine of the 12.7 mm lie on rows apart from the last row's end, 0.35 of every 0.4 mm.
    EXPECT_NEAR(SewnRowTravel::lengthOnSewnRows(plan, 0), 9.0 * std::sqrt(2.0) * 0.875, 1.0);
}

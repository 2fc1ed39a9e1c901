#include <gtest/gtest.h>

#include "Engine/FillTravelRouter.h"
#include "Fixtures.h"
#include "Platform/Cancellation.h"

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

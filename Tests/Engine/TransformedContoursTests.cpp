#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/EmbroideryEngine.h"
#include "Fixtures.h"
#include "Platform/Core/Cancellation.h"

using namespace EmbroideryEngine;
using namespace EngineFixtures;

namespace {

EmbroideryShape polygonShape(const QList<Contour>& contours)
{
    EmbroideryShape s;
    s.polygonContours = contours;
    return s;
}

Contour reversed(Contour c)
{
    std::reverse(c.begin(), c.end());
    return c;
}

} // namespace

TEST(TransformedContours, CleansEveryContour)
{
    // `kept`: the indices of the placed points that survive, or nothing when the contour goes.
    struct Case {
        const char* what;
        Contour contour;
        QList<int> kept;
    };
    const Case cases[] = {
        {"kept as it is", rect(0, 0, 10, 10), {0, 1, 2, 3}},
        {"all points coincide", {{3, 3}, {3, 3}, {3, 3}, {3, 3}}, {}},
        {"two points after cleaning", {{0, 0}, {5, 0}, {5, 0.000004}, {0.000003, 0}}, {}},
        {"repeated closing point", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {0, 1, 2, 3}},
        {"closing point within the tolerance", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.000009, 0}}, {0, 1, 2, 3}},
        {"a point within the tolerance of the one before", {{0, 0}, {0.000009, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 2, 3, 4}},
        // Distances count from the last point kept, not from the last point seen.
        {"creeping points", {{0, 0}, {0.000008, 0}, {0.000016, 0}, {10, 0}, {10, 10}}, {0, 2, 3, 4}},
        {"three points", {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const EmbroideryShape shape = polygonShape({c.contour});
        const Contour placed = shape.validatedTransformedContours().first();
        QList<Contour> expected;
        if (!c.kept.isEmpty()) {
            Contour kept;
            for (int i : c.kept)
                kept.append(placed[i]);
            expected.append(kept);
        }
        EXPECT_EQ(transformedContours(shape), expected) << c.what;
    }

    // Contours keep their order; a dropped one leaves no gap.
    const QList<Contour> mixed = {rect(0, 0, 10, 10), {{1, 1}, {1, 1}}, rect(2, 2, 3, 3)};
    EXPECT_EQ(transformedContours(polygonShape(mixed)), (QList<Contour>{mixed[0], mixed[2]}));
}

TEST(TransformedContours, PlacesTheOutlineAndPassesItsErrorsOn)
{
    EmbroideryShape s = polygonShape({rect(0, 0, 10, 10)});
    s.offsetX = 5;
    EXPECT_EQ(transformedContours(s), (QList<Contour>{rect(5, 0, 15, 10)}));
    s.offsetX = std::nan("");
    try {
        transformedContours(s);
        ADD_FAILURE() << "expected a geometry error";
    } catch (const GeometryError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("An outline transform contains an invalid value."));
    }
}

TEST(TransformedContours, CancelledRunDropsTheContours)
{
    CancellationToken token;
    token.cancel();
    Cancellation::Scope scope(token);
    EXPECT_TRUE(transformedContours(polygonShape({rect(0, 0, 10, 10), rect(2, 2, 3, 3)})).isEmpty());
}

TEST(OffsetContours, HolesShrinkByAFifthWhicheverWayTheyWind)
{
    struct Case {
        const char* what;
        QList<Contour> contours;
    };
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

/*
 * Checks how transformedContours places a shape's contours and then cleans them: points closer
 * than a small tolerance to the last kept one go, as does a last point that returns to the first,
 * and a contour left with fewer than three points is dropped. The tests build shapes from bare
 * contours, vary one placement field at a time, and compare the result exactly. They also cover
 * invalid placement values, which must throw, and a cancelled run, which must return nothing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/EmbroideryEngine.h"
#include "Fixtures.h"
#include "Platform/Core/Cancellation.h"

using namespace EmbroideryEngine;
using namespace EngineFixtures;

namespace {

// All fields but the contours keep their defaults, which leave the points where they are, so tests
// can compare results with the input coordinates.
EmbroideryShape polygonShape(const QList<Contour>& contours)
{
    EmbroideryShape s;
    s.polygonContours = contours;
    return s;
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
        // Expected points are picked from the placed contour by index, so the exact comparison
        // tests only which points survive, not the placement arithmetic.
        const Contour placed = shape.validatedTransformedContours().first();
        QList<Contour> expected;
        // An empty `kept` expects no contour at all, not a list holding one empty contour.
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
        // Without this line the test would pass silently when nothing is thrown; the try block is
        // there so the message can be checked too.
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
    // Both rectangles would survive a normal run, so the empty result can only come from the
    // cancelled token.
    EXPECT_TRUE(transformedContours(polygonShape({rect(0, 0, 10, 10), rect(2, 2, 3, 3)})).isEmpty());
}

TEST(TransformedContours, DropsDegenerateContoursAndRefusesABrokenRotation)
{
    EmbroideryShape shape;
    shape.polygonContours = {
        Contour{{0, 0}, {10, 0}, {10, 0.000005}, {10, 10}, {0, 10}, {0, 0}}, // near-duplicate and closing point
        Contour{{5, 5}, {5, 5}, {5, 5}},                                    // all points coincide
        Contour{{1, 1}, {2, 2}, {1, 1.000001}},                             // two points after cleaning
        Contour{{20, 20}, {21, 20}, {21, 21}},
    };
    // Moves x by 1 after cleaning cases are set up, so the corner (10, 10) is expected at (11,
    // 10).
    shape.offsetX = 1;
    const QList<Contour> placed = transformedContours(shape);
    // Stops here on a wrong count, because the next lines index both entries.
    ASSERT_EQ(placed.size(), 2);
    EXPECT_EQ(placed[0], (Contour{{1, 0}, {11, 0}, {11, 10}, {1, 10}}));
    EXPECT_EQ(placed[1], (Contour{{21, 20}, {22, 20}, {22, 21}}));

    EmbroideryShape broken = shape;
    broken.rotation = std::nan("");
    EXPECT_THROW(transformedContours(broken), GeometryError);
}

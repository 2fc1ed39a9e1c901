#include <gtest/gtest.h>

#include "Engine/EmbroideryEngine.h"
#include "Support/IslandShapes.h"
#include "Support/SewnRowTravel.h"

using namespace EmbroideryEngine;

// Every island of a fill is sewn in one run, whatever its form: its pieces are joined by
// travel under rows still to come or along its outline, with one trim at its end, and
// travel across the finished fill stays short. Shapes of every kind (random outlines with
// holes near their edges at random angles, stars, an outline over the router's point limit,
// lettering of three scripts), at the judged settings and at the defaults.
TEST(IslandRuns, EachIslandIsOneRunWithLittleTravelAcrossTheFinishedFill)
{
    for (bool defaults : {false, true})
        for (const IslandShapes::Case& c : IslandShapes::table(defaults)) {
            SCOPED_TRACE(testing::Message() << c.name << (defaults ? ", default settings" : ""));
            const QList<StitchPoint> plan = generate({c.shape});
            ASSERT_FALSE(plan.isEmpty());
            const qsizetype islands = IslandShapes::islandCount(c.shape);
            ASSERT_GE(islands, 1);
            EXPECT_LE(SewnRowTravel::countOf(plan, StitchCommand::trim), islands);
            EXPECT_LE(SewnRowTravel::lengthOnSewnRows(plan, c.shape.angle, transformedContours(c.shape)), 5.0);
        }
}

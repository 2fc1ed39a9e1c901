/*
 * Pins down the check that decides whether a list of shapes may be stitched, and the cache that
 * must give the same answer with less work. The first two tests compare GenerationPreflight::issue
 * with fixed messages, where std::nullopt means that nothing stands in the way. The cache tests
 * use that function as their reference: they feed one long-lived Cache a series of designs or
 * edits and compare its answers and the count from lastMeasured(). The cache carries findings from
 * call to call, so the order of the steps is part of each test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Engine/GenerationPreflight.h"
#include "Model/ShapeList.h"
#include "Fixtures.h"

using namespace EngineFixtures;

namespace {

// The tests compare these texts whole, so a change of wording in the check has to be made here
// too.
const QString pointsMessage = "This design has more than 100,000 outline points. Increase trace simplification or "
                              "split it into separate designs.";
const QString sizeMessage = "An object exceeds the 2,000 mm design limit. Reduce its dimensions to generate stitches.";
const QString commandsMessage = "This size and density may create more than one million needle commands. Reduce "
                                "the dimensions, increase row spacing, or split the design.";

// Builds a shape with a single contour; fields not set here keep their defaults, so a test changes
// only what its case is about.
EmbroideryShape shapeOf(Contour contour, StitchType type, double spacing = 0.4, const QString& name = "Shape")
{
    EmbroideryShape s;
    s.name = name;
    s.polygonContours = {std::move(contour)};
    s.stitchType = type;
    s.spacing = spacing;
    return s;
}

} // namespace

TEST(GenerationPreflight, Cases)
{
    // Far beyond the 2,000 mm limit, so its case can pass only if hidden shapes are left out of
    // the check.
    EmbroideryShape hiddenGiant = shapeOf(rect(0, 0, 5000, 5000), StitchType::fill);
    hiddenGiant.visible = false;
    EmbroideryShape badTransform = shapeOf(rect(0, 0, 10, 10), StitchType::fill, 0.4, "Star");
    badTransform.scaleX = std::nan("");
    // One point above the limit of 100,000, so a single shape is enough to exceed it.
    EmbroideryShape pointBudget = shapeOf(wobblyRing(100001, 20), StitchType::fill);
    EmbroideryShape badColumn = shapeOf(rect(0, 0, 40, 10), StitchType::satin, 0.4, "Bar");
    // One point on each side makes one edge pair, one short of the required two. The message
    // counts columns from one, so this first section is "Column 1".
    SatinSection section;
    section.left = {{5, 2}};
    section.right = {{5, 8}};
    badColumn.satinColumn = SatinColumn{{section}};
    Contour spot{{1, 1}};

    struct Case {
        const char* name;
        QList<EmbroideryShape> shapes;
        std::optional<QString> message;
    };
    // The two 0.05 cases frame the spacing floor: 300 × 250 mm at 0.15 gives 500,000 mm of rows
    // and passes, 300 × 251 gives 502,000 mm and fails. At a true 0.05 the first would have
    // 1,500,000 mm, so it passes only because of the floor. The spacing that is not a number uses
    // the larger size, and must be refused although every ordering comparison with NaN is false.
    const QList<Case> cases = {
        {"empty", {}, std::nullopt},
        {"hidden only", {hiddenGiant}, std::nullopt},
        {"dense metre square", {shapeOf(rect(0, 0, 1000, 1000), StitchType::fill, 0.4)}, commandsMessage},
        {"open metre square", {shapeOf(rect(0, 0, 1000, 1000), StitchType::fill, 4)}, std::nullopt},
        {"2000.0 mm wide", {shapeOf(rect(0, 0, 2000, 1), StitchType::fill, 2)}, std::nullopt},
        {"2000.1 mm wide", {shapeOf(rect(0, 0, 2000.1, 1), StitchType::fill, 2)}, sizeMessage},
        {"spacing counts as at least 0.15",
         {shapeOf(rect(0, 0, 300, 250), StitchType::fill, 0.05)}, std::nullopt},
        {"spacing 0.15 over the limit", {shapeOf(rect(0, 0, 300, 251), StitchType::fill, 0.05)}, commandsMessage},
        {"not a number spacing", {shapeOf(rect(0, 0, 300, 251), StitchType::fill, std::nan(""))}, commandsMessage},
        {"invalid transform", {badTransform}, "Star: An outline transform contains an invalid value."},
        {"too many points in one shape", {pointBudget}, pointsMessage},
        {"satin column", {badColumn}, "Bar: Column 1: place at least two matched edge pairs (maximum 256)."},
        {"point of a spot", {shapeOf(spot, StitchType::running)}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GenerationPreflight::issue(c.shapes), c.message) << c.name;
}

TEST(GenerationPreflight, RunningTotalsAcrossShapes)
{
    // Two shapes of 60,000 points each: the second crosses the point limit.
    const QList<EmbroideryShape> points{shapeOf(wobblyRing(60000, 20), StitchType::running),
                                        shapeOf(wobblyRing(60000, 20), StitchType::running)};
    // The first shape alone stays below the limit, so the failure of the pair can only come from
    // adding up both.
    EXPECT_EQ(GenerationPreflight::issue(points.mid(0, 1)), std::nullopt);
    EXPECT_EQ(GenerationPreflight::issue(points), pointsMessage);

    // A running square of side 10 estimates 160 commands: 6,250 of them make 1,000,000 and pass.
    QList<EmbroideryShape> squares(6250, shapeOf(rect(0, 0, 10, 10), StitchType::running));
    EXPECT_EQ(GenerationPreflight::issue(squares), std::nullopt);
    // One more square makes 6,251 × 160 = 1,000,160 commands, the smallest step past the limit
    // with these shapes.
    squares.append(shapeOf(rect(0, 0, 10, 10), StitchType::running));
    EXPECT_EQ(GenerationPreflight::issue(squares), commandsMessage);

    // The first failing check in order wins: the size message before a later satin message.
    EmbroideryShape wide = shapeOf(rect(0, 0, 2500, 1), StitchType::fill, 2);
    // The second shape alone would give the command message, as the dense metre square does in the
    // cases above, so the answer shows which shape was reached first.
    EXPECT_EQ(GenerationPreflight::issue(QList<EmbroideryShape>{wide, shapeOf(rect(0, 0, 1000, 1000), StitchType::fill)}), sizeMessage);
}

// The cache answers as the check does, for every case above and again when asked twice.
TEST(GenerationPreflightCache, AnswersAsTheCheckDoes)
{
    EmbroideryShape badTransform = shapeOf(rect(0, 0, 10, 10), StitchType::fill, 0.4, "Star");
    // NaN does not compare equal to itself, so a cache that recognised unchanged shapes by plain
    // == on this field would measure this one on every call and break the count of zero below.
    badTransform.scaleX = std::nan("");
    EmbroideryShape badColumn = shapeOf(rect(0, 0, 40, 10), StitchType::satin, 0.4, "Bar");
    SatinSection section;
    section.left = {{5, 2}};
    section.right = {{5, 8}};
    badColumn.satinColumn = SatinColumn{{section}};
    // Shapes copied from one share their id, as a repeated list of them does.
    QList<EmbroideryShape> squares(6251, shapeOf(rect(0, 0, 10, 10), StitchType::running));
    // Neighbouring designs have little in common except the last two, which differ by one square
    // and yet have opposite answers: 6,250 pass and 6,251 do not.
    const QList<QList<EmbroideryShape>> designs = {
        {},
        {shapeOf(rect(0, 0, 1000, 1000), StitchType::fill, 0.4)},
        {shapeOf(rect(0, 0, 2000.1, 1), StitchType::fill, 2)},
        {badTransform},
        {shapeOf(wobblyRing(100001, 20), StitchType::fill)},
        {badColumn},
        {shapeOf(wobblyRing(60000, 20), StitchType::running), shapeOf(wobblyRing(60000, 20), StitchType::running)},
        squares.mid(0, 6250),
        squares,
    };
    GenerationPreflight::Cache cache;
    // In the second pass each design returns after the cache has answered for all the others, so
    // findings left from another list would show up as a wrong answer.
    for (int pass = 0; pass < 2; ++pass)
        for (qsizetype k = 0; k < designs.size(); ++k) {
            EXPECT_EQ(cache.issue(designs[k]), GenerationPreflight::issue(designs[k])) << "design " << k << " pass " << pass;
            EXPECT_EQ(cache.issue(designs[k]), GenerationPreflight::issue(designs[k])) << "design " << k << " again";
            // Refers to the repeated call just above; the first call for a design may measure
            // shapes.
            EXPECT_EQ(cache.lastMeasured(), 0) << "design " << k << " asked twice measures nothing";
        }
}

// After an edit, only the shapes it changed are measured again, and the answer is the check's.
TEST(GenerationPreflightCache, MeasuresOnlyTheShapesAnEditChanged)
{
    QList<EmbroideryShape> design;
    for (int i = 0; i < 50; ++i)
        design << shapeOf(rect(i * 12.0, 0, 10, 10), i % 3 == 0 ? StitchType::running : StitchType::fill, 0.4,
                          QStringLiteral("Part %1").arg(i));
    struct Edit {
        const char* name;
        std::function<void(QList<EmbroideryShape>&)> apply;
        // The exact number of shapes the cache may measure after this edit, not an upper limit.
        qsizetype measured;
    };
    // The edits add up on one list, and an index means the position at that moment. After the
    // move, the removal and the insertion, d[20] is "Part 21", and it stays there through the next
    // three edits. Renaming it costs a measurement because the message for an invalid transform
    // contains the name.
    const QList<Edit> edits = {
        {"nothing", [](QList<EmbroideryShape>&) {}, 0},
        {"a move", [](QList<EmbroideryShape>& d) { d[7].offsetX += 0.5; }, 1},
        {"a spacing", [](QList<EmbroideryShape>& d) { d[8].spacing = 0.6; }, 1},
        {"a rotation and a scale", [](QList<EmbroideryShape>& d) { d[9].rotation = 30; d[10].scaleY = 2; }, 2},
        {"an outline", [](QList<EmbroideryShape>& d) { d[11].polygonContours = {rect(0, 0, 20, 20)}; }, 1},
        {"a stitch type", [](QList<EmbroideryShape>& d) { d[14].stitchType = StitchType::running; }, 1},
        {"hidden", [](QList<EmbroideryShape>& d) { d[13].visible = false; }, 0},
        {"shown again: its findings were kept", [](QList<EmbroideryShape>& d) { d[13].visible = true; }, 0},
        {"reordered", [](QList<EmbroideryShape>& d) { d.move(3, 40); }, 0},
        {"one removed", [](QList<EmbroideryShape>& d) { d.removeAt(5); }, 0},
        {"one added", [](QList<EmbroideryShape>& d) { d.insert(2, shapeOf(rect(0, 50, 5, 5), StitchType::fill)); }, 1},
        {"an invalid transform",
         [](QList<EmbroideryShape>& d) { d[20].scaleX = std::nan(""); }, 1},
        {"the failing shape renamed", [](QList<EmbroideryShape>& d) { d[20].name = QStringLiteral("Renamed"); }, 1},
        {"repaired", [](QList<EmbroideryShape>& d) { d[20].scaleX = 1; }, 1},
        {"an oversized shape first",
         [](QList<EmbroideryShape>& d) { d.prepend(shapeOf(rect(0, 0, 2500, 1), StitchType::fill, 2)); }, 1},
    };
    GenerationPreflight::Cache cache;
    // Stops the test on a wrong first answer, since the counts below build on what this call
    // stored.
    ASSERT_EQ(cache.issue(design), std::nullopt);
    EXPECT_EQ(cache.lastMeasured(), design.size());
    for (const Edit& edit : edits) {
        edit.apply(design);
        EXPECT_EQ(cache.issue(design), GenerationPreflight::issue(design)) << edit.name;
        EXPECT_EQ(cache.lastMeasured(), edit.measured) << edit.name;
    }
    // Compares with a fixed message, so the loop cannot have ended with the cache and the check
    // agreeing that nothing is wrong.
    EXPECT_EQ(cache.issue(design), sizeMessage);
}

// A design edited as the document edits it (a list that shares every shape an edit left alone,
// and earlier lists come back by undo and redo): the cache looks only at the stretch an edit
// changed and answers as the check of the whole list does, also after an answer that stopped
// at an early shape and an edit past that shape.
TEST(GenerationPreflightCache, SharedListsAnswerAsTheWholeCheckThroughEditsUndoAndRedo)
{
    QList<EmbroideryShape> plain;
    for (int i = 0; i < 60; ++i)
        plain << shapeOf(rect(i * 12.0, 0, 10, 10), i % 4 == 0 ? StitchType::running : StitchType::fill, 0.4,
                         QStringLiteral("Part %1").arg(i));
    ShapeList design(plain);
    struct Step {
        const char* name;
        std::function<void(ShapeList&)> apply;
        qsizetype measuredAtMost;
    };
    // Scaling shape 3 by 300 makes it 3,000 mm wide, and the answer then stops there, so the edits
    // to shapes 40 and 50 measure nothing yet. Once shape 3 is restored, it and shape 40 are
    // measured, and the bad transform stops the answer again. Only the repair of 40 lets the cache
    // reach 50, which makes two again.
    const QList<Step> steps = {
        {"a move", [](ShapeList& d) { d.edit(7).offsetX += 0.5; }, 1},
        {"an oversized shape early", [](ShapeList& d) { d.edit(3).scaleX = 300; }, 1},
        {"a bad transform past it", [](ShapeList& d) { d.edit(40).scaleY = std::nan(""); }, 0},
        {"a move past it", [](ShapeList& d) { d.edit(50).offsetY += 1; }, 0},
        {"the oversized shape back", [](ShapeList& d) { d.edit(3).scaleX = 1; }, 2},
        {"the bad transform repaired: it and the move past it", [](ShapeList& d) { d.edit(40).scaleY = 1; }, 2},
        {"hidden", [](ShapeList& d) { d.edit(12).visible = false; }, 0},
        {"a giant hidden one added",
         [](ShapeList& d) {
             EmbroideryShape giant = shapeOf(rect(0, 0, 5000, 5000), StitchType::fill);
             // Hidden before it is inserted, so the list never holds it visible and its size must
             // cost no measurement until the next step shows it.
             giant.visible = false;
             d.insert(20, giant);
         },
         0},
        {"it shown", [](ShapeList& d) { d.edit(20).visible = true; }, 1},
        {"it removed", [](ShapeList& d) { d.removeAt(20); }, 0},
        {"reordered", [](ShapeList& d) { d.move(5, 45); }, 0},
        {"a shape added at the end", [](ShapeList& d) { d.append(shapeOf(rect(0, 50, 5, 5), StitchType::fill)); }, 1},
        {"the first removed", [](ShapeList& d) { d.removeAt(0); }, 0},
    };
    GenerationPreflight::Cache cache;
    ASSERT_EQ(cache.issue(design), std::nullopt);
    // Starts with the unedited design, so history[k] is the state after k steps. This relies on a
    // stored copy staying as it was while design is edited further.
    QList<ShapeList> history{design};
    for (const Step& step : steps) {
        step.apply(design);
        history << design;
        EXPECT_EQ(cache.issue(design), GenerationPreflight::issue(design)) << step.name;
        // An upper limit is enough here, because equal answers are checked separately and fewer
        // measurements do no harm.
        EXPECT_LE(cache.lastMeasured(), step.measuredAtMost) << step.name;
    }
    // Undo to the start and redo to the end: each state answers as the whole check.
    for (qsizetype k = history.size() - 1; k >= 0; --k)
        EXPECT_EQ(cache.issue(history[k]), GenerationPreflight::issue(history[k])) << "undone to " << k;
    // Begins with the state the undo loop ended on, so its first question repeats the same list
    // before moving forward.
    for (qsizetype k = 0; k < history.size(); ++k)
        EXPECT_EQ(cache.issue(history[k]), GenerationPreflight::issue(history[k])) << "redone to " << k;
    // A plain list between: the next shared list is looked at whole and still answers alike.
    EXPECT_EQ(cache.issue(plain), GenerationPreflight::issue(plain));
    // The state after two steps holds the oversized shape, while the plain list just asked about
    // has no edits, so an answer carried over from that list would be noticed.
    EXPECT_EQ(cache.issue(history[2]), GenerationPreflight::issue(history[2]));
}

/*
 * Drives one document through a chain of edits and checks after each that the summary belonging to
 * it reports the same palette, counts and bounds as the document computes itself. A table pairs
 * each edit with the number of shapes that may be measured again for the bounds. The loop applies
 * a row, compares the figures, then reads the summary's counter. Document and summary live through
 * the whole table, so each row starts from what the rows before it left.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Document/StitchDocument.h"
#include "SharedViews/DocumentSummary.h"
#include "Support/GeneratedPlan.h"

namespace document_summary_tests {

EmbroideryShape square(double x, double y, double side, const QString& colour)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Square");
    s.polygonContours = {Contour{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}};
    s.colorHex = colour;
    return s;
}

// Block 0 has a jump and two stitches, and each later block puts a trim and a colour change before
// them. For 3 blocks that makes 9 + 4 = 13 commands, 6 of them stitches and 2 trims; 0 blocks give
// an empty list.
QList<StitchPoint> commands(int blocks)
{
    QList<StitchPoint> plan;
    for (int b = 0; b < blocks; ++b) {
        if (b > 0) {
            // The trim still carries the index of the block it ends, while the colour change
            // already carries the new one.
            plan << StitchPoint{double(b), 0, StitchCommand::trim, b - 1};
            plan << StitchPoint{double(b), 0, StitchCommand::color, b};
        }
        plan << StitchPoint{double(b), 0, StitchCommand::jump, b} << StitchPoint{double(b), 1, StitchCommand::stitch, b}
             << StitchPoint{double(b) + 0.5, 2, StitchCommand::stitch, b};
    }
    return plan;
}

void expectSame(const StitchDocument& document, const char* what)
{
    DocumentSummary& summary = DocumentSummary::of(document);
    EXPECT_EQ(summary.threadPalette(), document.threadPalette()) << what;
    EXPECT_EQ(summary.stitchCount(), document.stitchCount()) << what;
    EXPECT_EQ(summary.trimCount(), document.trimCount()) << what;
    EXPECT_EQ(summary.colorCount(), document.colorCount()) << what;
    const Bounds2D a = summary.bounds();
    const Bounds2D b = document.bounds();
    // Compared exactly, without tolerance. A NaN equals nothing, not even itself, so the row with
    // a NaN scale passes only if it leaves no NaN in the bounds.
    EXPECT_TRUE(a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY) << what;
}

// After every kind of change the summary's figures are the document's own; the bounds of a
// new shape list measure only the shapes whose outline or placement changed.
TEST(DocumentSummary, FollowsEveryChangeAndMeasuresOnlyChangedShapes)
{
    ShapeList shapes;
    for (int i = 0; i < 30; ++i)
        shapes << square(i * 4.0, (i % 5) * 4.0, 3, i % 3 == 0 ? QStringLiteral("#C8102E") : QStringLiteral("#1B5E20"));
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Design"), shapes);
    DocumentSummary& summary = DocumentSummary::of(document);
    // The reference taken above serves the whole test, which needs every call for this document to
    // give the same object.
    EXPECT_EQ(&DocumentSummary::of(document), &summary);
    expectSame(document, "first");
    EXPECT_EQ(summary.lastMeasuredShapes(), 30);

    struct Change {
        const char* what;
        std::function<void(StitchDocument&)> apply;
        qsizetype measured; // shapes measured for the bounds, -1 when there are none
    };
    const auto editShapes = [](std::function<void(ShapeList&)> edit) {
        // Holds the edit by value, because the returned function is stored in the table and runs
        // after the call that made it has ended.
        return [edit](StitchDocument& d) {
            ShapeList s = d.shapes();
            edit(s);
            d.edit([&](StitchDocument::Edit& starting) { starting.setShapes(s); }, startingContent);
        };
    };
    // Row order matters: the shape numbers refer to the list as the earlier rows left it. The new
    // outline reaches to -80, -60, outside the grid that starts at 0, 0.
    const QList<Change> changes = {
        {"a move", editShapes([](ShapeList& s) { s.edit(4).offsetX += 2; }), 1},
        {"a colour", editShapes([](ShapeList& s) { s.edit(5).colorHex = QStringLiteral("#0D47A1"); }), 0},
        {"a new colour text equal to another",
         editShapes([](ShapeList& s) { s.edit(6).colorHex = QString::fromLatin1("#C8102E"); }), 0},
        {"hidden", editShapes([](ShapeList& s) { s.edit(7).visible = false; }), 0},
        {"a rotation", editShapes([](ShapeList& s) { s.edit(8).rotation = 45; }), 1},
        {"an invalid placement", editShapes([](ShapeList& s) { s.edit(9).scaleX = std::nan(""); }), 1},
        {"an outline", editShapes([](ShapeList& s) { s.edit(10).polygonContours = {Contour{{-80, -60}, {-70, -60}, {-70, -50}}}; }), 1},
        {"reordered and one removed", editShapes([](ShapeList& s) { s.move(0, 20); s.removeAt(3); }), 0},
        {"one added",
         editShapes([](ShapeList& s) { s.insert(1, square(100, 100, 5, QStringLiteral("#FFB300"))); }), 1},
        {"a plan", [](StitchDocument& d) { GeneratedPlan::arrive(d, commands(3)); }, -1},
        {"the same list again", [](StitchDocument& d) { d.edit([&](StitchDocument::Edit& starting) { starting.setShapes(d.shapes()); }, startingContent); }, -1},
        {"imported commands",
         [](StitchDocument& d) {
             d.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(commands(4)); }, startingContent);
             // Two colours for four blocks, so blocks 2 and 3 have none here; the next row sets
             // one at index 3.
             d.edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#111111"), QStringLiteral("#222222")}); }, startingContent);
             GeneratedPlan::arrive(d, *d.rawStitches());
         },
         -1},
        {"an imported colour", [](StitchDocument& d) { d.setRawThreadColor(QStringLiteral("#333333"), 3); }, -1},
        {"no shapes: the commands' bounds", [](StitchDocument& d) { d.edit([&](StitchDocument::Edit& starting) { starting.setShapes({}); }, startingContent); }, 0},
        {"nothing at all", [](StitchDocument& d) { d.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(std::nullopt); }, startingContent); GeneratedPlan::arrive(d, {}); }, -1},
    };
    for (const Change& change : changes) {
        // Read before the change, since a row with -1 expects the counter to stay as it was,
        // whereas 0 expects it to become 0.
        const qsizetype before = summary.lastMeasuredShapes();
        change.apply(document);
        expectSame(document, change.what);
        if (change.measured >= 0)
            EXPECT_EQ(summary.lastMeasuredShapes(), change.measured) << change.what;
        else
            EXPECT_EQ(summary.lastMeasuredShapes(), before) << change.what;
    }
}

} // namespace document_summary_tests

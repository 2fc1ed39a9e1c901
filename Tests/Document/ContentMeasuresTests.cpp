// The content's measures follow its edits: after each, they equal a measure of the whole
// content, and an edit of one needle command measures again only the chunk it touched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "Document/ContentMeasures.h"
#include "EditingTestSupport.h"
#include "Support/DocumentNotices.h"
#include "Support/GeneratedPlan.h"

namespace content_measures_tests {

using namespace EditingTestSupport;

bool sameBox(const Bounds2D& a, const Bounds2D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Four colour blocks over several chunks, trims between, normalised.
QList<StitchPoint> longPlan()
{
    // block is the number of the current thread block, and x and y are the needle's last position.
    // Both outlive a pass of the loop because the commands that do not sew reuse them.
    QList<StitchPoint> plan;
    std::int64_t block = 0;
    double x = 0, y = 0;
    plan << StitchPoint{0, 0, StitchCommand::jump, 0};
    // Each pass appends exactly one command, so a command's index in the plan equals its i; i =
    // 700 is a trim and i = 4000 a colour change. Keep this when changing the loop, because the
    // tests below address commands by index. The plan ends up 501 commands longer than three
    // chunks, counting the end command.
    for (int i = 1; i < 3 * int(ContentMeasures::chunkSize) + 500; ++i) {
        if (i % 4000 == 0) {
            // The change happens where the needle stands, so x and y stay as they were. The number
            // is raised before use, so a change carries the number of the block it opens: the one
            // at i = 4000 carries 1.
            plan << StitchPoint{x, y, StitchCommand::color, ++block};
            continue;
        }
        if (i % 700 == 0) {
            plan << StitchPoint{x, y, StitchCommand::trim, block};
            continue;
        }
        // The drift of 0.001 per command makes each later wave reach a little further right than
        // the one before, so the right edge of the box is set near the end of the plan and not by
        // many equal peaks.
        x = std::sin(i * 0.01) * 40 + i * 0.001;
        y = std::cos(i * 0.013) * 30;
        plan << StitchPoint{x, y, StitchCommand::stitch, block};
    }
    plan << StitchPoint{x, y, StitchCommand::end, block};
    return plan;
}

// The measures of the document equal those of a whole measure of its content, and those equal
// the content counted command by command.
void expectWholeMeasures(const StitchDocument& d)
{
    // There are two stages of comparison. The kept measures against a new ContentMeasures built
    // from the same content show an error in following the edits; the new one against the plain
    // count below shows an error that both would share.
    const ContentMeasures& kept = d.measures();
    const ContentMeasures whole(d.shapes(), d.stitches(), d.rawStitches(), d.rawThreadColors());
    EXPECT_EQ(kept.stitchCount(), whole.stitchCount());
    EXPECT_EQ(kept.trimCount(), whole.trimCount());
    EXPECT_EQ(kept.colorChanges(), whole.colorChanges());
    EXPECT_EQ(kept.colorCount(), whole.colorCount());
    EXPECT_EQ(kept.threadPalette(), whole.threadPalette());
    EXPECT_TRUE(sameBox(kept.bounds(), whole.bounds()));

    // The first two counts run over the whole list, the other two stop at the end command. Both
    // kinds are needed, since commands after an end still count as stitches and trims but not
    // towards the colours.
    qsizetype stitches = 0, trims = 0, sewnBeforeEnd = 0, changesBeforeEnd = 0;
    bool ended = false;
    QList<ContentMeasures::ColorChange> changes;
    QList<Point2D> points;
    for (qsizetype i = 0; i < d.stitches().size(); ++i) {
        const StitchPoint& p = d.stitches()[i];
        // The flag is raised before the counts are taken and never falls again, so the end command
        // and everything after it stay out of the two counts before the end.
        ended = ended || p.command == StitchCommand::end;
        sewnBeforeEnd += !ended && p.command == StitchCommand::stitch;
        changesBeforeEnd += !ended && p.command == StitchCommand::color;
        stitches += p.command == StitchCommand::stitch;
        trims += p.command == StitchCommand::trim;
        // A colour change is recorded as its place in the list together with the block number it
        // carries, so an edit before it must shift the first even when the second stays.
        if (p.command == StitchCommand::color)
            changes.append({i, p.colorIndex});
        // Points where the needle sews are collected here; jumps, trims and colour changes do not
        // widen the box.
        if (p.command == StitchCommand::stitch)
            points.append({p.x, p.y});
    }
    EXPECT_EQ(whole.stitchCount(), stitches);
    EXPECT_EQ(whole.trimCount(), trims);
    EXPECT_EQ(whole.colorChanges(), changes);
    // In stitch form the thread colours are the blocks the machine sews, as the review counts them.
    if (d.rawStitches()) {
        // One more block than changes is sewn, as the first needs no change before it: two changes
        // and some stitches give 3. Without a stitch before the end the count is 0, however many
        // changes there are.
        EXPECT_EQ(whole.colorCount(), sewnBeforeEnd > 0 ? changesBeforeEnd + 1 : 0);
    }
    // The box comes from the commands when the document has no shapes. With shapes it is measured
    // from them, so the sewn points would be the wrong thing to compare with.
    if (d.shapes().isEmpty() && !d.stitches().isEmpty()) {
        EXPECT_TRUE(sameBox(whole.bounds(), Bounds2D::enclosing(points)));
    }
}

TEST(ContentMeasures, NeedleCommandEditsKeepTheMeasuresOfTheWholePlan)
{
    std::unique_ptr<StitchDocument> document = stitchDocument(longPlan(), {QStringLiteral("#111111")});
    StitchDocument& d = *document;
    // Taken before the first edit and kept for all cases. The edits insert and delete a few
    // commands, which is why the limit below allows 10 more.
    const qsizetype total = d.stitches().size();
    expectWholeMeasures(d);

    // The cases run in order on one document, so each starts from the content the one before it
    // left.
    struct Case {
        const char* name;
        std::function<void(StitchDocument&)> act;
        // Measures again at most the chunks around one command (a colour change numbers the
        // blocks after it again: every later command changes).
        bool local;
    };
    // Indices mean positions at the time the case runs. The undo puts back the first stitch that
    // was just deleted and the redo deletes it again, so moving a case changes what these two
    // test. The last plan is cut to 9000 commands and therefore has no end command.
    const QList<Case> cases{
        {"a stitch moved", [](StitchDocument& s) { s.inspectNeedleCommand(5000); s.nudge(0.5, -0.25); }, true},
        {"a stitch moved to the widest place", [](StitchDocument& s) { s.inspectNeedleCommand(9000); s.nudge(500, 300); }, true},
        {"a trim inserted", [](StitchDocument& s) { s.insertNeedleCommand(StitchCommand::trim, 4096); }, true},
        {"a colour change inserted", [](StitchDocument& s) { s.insertNeedleCommand(StitchCommand::color, 100); }, false},
        {"a stitch made a jump", [](StitchDocument& s) { s.changeNeedleCommand(8191, StitchCommand::jump); }, true},
        {"a stitch deleted", [](StitchDocument& s) { s.deleteNeedleCommand(12000); }, true},
        {"a colour change deleted", [](StitchDocument& s) { s.deleteNeedleCommand(s.measures().colorChanges().first().index); }, false},
        {"the first stitch deleted", [](StitchDocument& s) { s.deleteNeedleCommand(1); }, true},
        {"undone", [](StitchDocument& s) { s.undo(); }, true},
        {"redone", [](StitchDocument& s) { s.redo(); }, true},
        {"a thread colour", [](StitchDocument& s) { s.setRawThreadColor(QStringLiteral("#ABCDEF"), 2); }, true},
        {"every command scaled", [](StitchDocument& s) { s.resize(200.0, std::nullopt, true); }, false},
        {"a plan of its own", [](StitchDocument& s) { GeneratedPlan::arrive(s, longPlan().mid(0, 9000)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act(d);
        endTurn(d);
        // The plan is longer than three chunks, so measuring all of it again would fail the limit
        // for a local edit. For the others the limit is about one pass over the whole plan, which
        // still catches a plan measured twice.
        EXPECT_LT(d.measures().lastMeasuredCommands(), c.local ? 3 * ContentMeasures::chunkSize : total + 10);
        expectWholeMeasures(d);
    }
}

TEST(ContentMeasures, ShapeEditsKeepTheMeasuresOfTheWholeDesign)
{
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < 40; ++i)
        shapes << square(i * 4.0, (i % 5) * 4.0, 3, i % 7 < 3 ? QStringLiteral("#C8102E") : QStringLiteral("#1B5E20"));
    std::unique_ptr<StitchDocument> document = outlineDocument(shapes);
    StitchDocument& d = *document;
    // The generator returns an empty plan, so box and colours have to come from the shapes, and an
    // edit brings no commands into the measures.
    d.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    expectWholeMeasures(d);
    // Turns positions into ids at the time of the call, because reordering, deleting and
    // duplicating shift the positions between cases.
    const auto select = [](StitchDocument& s, std::initializer_list<qsizetype> indices) {
        QSet<QUuid> ids;
        for (qsizetype i : indices)
            ids.insert(s.shapes()[i].id);
        s.setSelectedIDs(ids);
    };
    // These too build on each other. The shape at 0 that is shown again is the one hidden earlier,
    // since the reordering and the deletion happen behind it. Several moves push the box outwards:
    // shape 3 goes from x = 12 to -18, and the last one, with its right edge at 159, to 229.
    const QList<std::pair<const char*, std::function<void(StitchDocument&)>>> cases{
        {"moved", [&](StitchDocument& s) { select(s, {3}); s.nudge(-30, 5); }},
        {"recoloured", [&](StitchDocument& s) { select(s, {4, 5}); s.editSelected([](EmbroideryShape& e) { e.colorHex = QStringLiteral("#0D47A1"); }); }},
        {"hidden", [&](StitchDocument& s) { select(s, {0}); s.editSelected([](EmbroideryShape& e) { e.visible = false; }); }},
        {"reordered", [](StitchDocument& s) { s.reorderLayer(s.shapes()[30].id, s.shapes()[2].id); }},
        {"deleted", [&](StitchDocument& s) { select(s, {6, 7, 8}); s.deleteSelection(); }},
        {"duplicated", [&](StitchDocument& s) { select(s, {9}); s.duplicateSelection(); }},
        {"undone", [](StitchDocument& s) { s.undo(); }},
        {"redone", [](StitchDocument& s) { s.redo(); }},
        {"undone again", [](StitchDocument& s) { s.undo(); }},
        {"the first shown again", [&](StitchDocument& s) { select(s, {0}); s.editSelected([](EmbroideryShape& e) { e.visible = true; }); }},
        {"the last moved", [&](StitchDocument& s) { select(s, {qsizetype(s.shapes().size() - 1)}); s.nudge(70, -3); }},
        {"every shape removed", [](StitchDocument& s) { s.edit([](StitchDocument::Edit& e) { e.setShapes({}); }); }},
    };
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        act(d);
        endTurn(d);
        expectWholeMeasures(d);
    }
}

// `blocks` thread blocks of two stitches, a trim and a colour change between them.
QList<StitchPoint> commands(int blocks)
{
    // The first block gives 3 commands and each later one 5, so three blocks make 13 commands and
    // four make 18. There is no end command, so all changes count towards the colours: four blocks
    // give 4.
    QList<StitchPoint> plan;
    for (int b = 0; b < blocks; ++b) {
        if (b > 0) {
            // The trim still belongs to the block before, b - 1, while the colour change already
            // carries the number of the new one.
            plan << StitchPoint{double(b), 0, StitchCommand::trim, b - 1};
            plan << StitchPoint{double(b), 0, StitchCommand::color, b};
        }
        plan << StitchPoint{double(b), 0, StitchCommand::jump, b} << StitchPoint{double(b), 1, StitchCommand::stitch, b}
             << StitchPoint{double(b) + 0.5, 2, StitchCommand::stitch, b};
    }
    return plan;
}

// After every kind of change the measures are those of the whole content; the bounds of a new
// shape list measure only the shapes whose outline or placement changed.
TEST(ContentMeasures, ANewShapeListMeasuresOnlyTheShapesWhoseOutlineOrPlacementChanged)
{
    ShapeList shapes;
    for (int i = 0; i < 30; ++i)
        shapes << square(i * 4.0, (i % 5) * 4.0, 3, i % 3 == 0 ? QStringLiteral("#C8102E") : QStringLiteral("#1B5E20"));
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Design"), shapes);
    // Held by reference and read after every change below, so the test relies on the document
    // updating this same object. A copy would go on showing the first count of 30.
    const ContentMeasures& measures = document.measures();
    expectWholeMeasures(document);
    EXPECT_EQ(measures.lastMeasuredShapes(), 30);

    struct Change {
        const char* what;
        std::function<void(StitchDocument&)> apply;
        qsizetype measured; // shapes measured for the bounds, -1 when there are none
    };
    // Copies the list, edits the copy and hands it back whole, so the document is not told which
    // shape was touched. The edit is captured by value because the returned function runs long
    // after this call has ended.
    const auto editShapes = [](std::function<void(ShapeList&)> edit) {
        return [edit](StitchDocument& d) {
            ShapeList s = d.shapes();
            edit(s);
            d.edit([&](StitchDocument::Edit& starting) { starting.setShapes(s); }, startingContent);
        };
    };
    // An expected 0 differs from -1: with 0 the new list is taken in without measuring any
    // outline, with -1 the counter must stay as it was. Reordering expects 0 although nearly every
    // position shifts, so a shape has to be recognised as itself and not by its place.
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
        {"a plan", [](StitchDocument& d) { d.setGenerator([](const QList<EmbroideryShape>&) { return commands(3); }); d.regenerate(); ASSERT_TRUE(waitForPlan(d)); }, -1},
        {"the same list again", [](StitchDocument& d) { d.edit([&](StitchDocument::Edit& starting) { starting.setShapes(d.shapes()); }, startingContent); }, -1},
        {"imported commands",
         [](StitchDocument& d) {
             // Four blocks of commands get two thread colours, so the palette is also checked
             // where the list is shorter than the blocks.
             d.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(commands(4)); }, startingContent);
             d.edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#111111"), QStringLiteral("#222222")}); }, startingContent);
             d.regenerate();
         },
         -1},
        {"an imported colour", [](StitchDocument& d) { d.setRawThreadColor(QStringLiteral("#333333"), 3); }, -1},
        // In stitch form nothing is read from the shapes (the colours are the plan's blocks).
        {"no shapes: the commands' bounds", [](StitchDocument& d) { d.edit([&](StitchDocument::Edit& starting) { starting.setShapes({}); }, startingContent); }, -1},
        // Back in outline form the colours are counted from the (now empty) shape list.
        {"nothing at all", [](StitchDocument& d) { d.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(std::nullopt); }, startingContent); d.regenerate(); }, 0},
    };
    for (const Change& change : changes) {
        // The counter keeps its last value when no shapes are measured, so the value before the
        // change is needed to tell that nothing was measured.
        const qsizetype before = measures.lastMeasuredShapes();
        SCOPED_TRACE(change.what);
        change.apply(document);
        endTurn(document);
        // This builds a separate ContentMeasures for its comparison, so the counter of the kept
        // measures read below still tells about the change itself.
        expectWholeMeasures(document);
        if (change.measured >= 0)
            EXPECT_EQ(measures.lastMeasuredShapes(), change.measured);
        else
            EXPECT_EQ(measures.lastMeasuredShapes(), before);
    }
}

} // namespace content_measures_tests

// Every edit that moves or creates geometry refuses a result that could not be saved, before
// it takes its undo step: the design near the coordinate limit stays saveable and unchanged.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <random>

#include "Document/NeedleCommandEditing.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectValidation.h"
#include "EditingTestSupport.h"
#include "Model/GeometryTools.h"

using namespace EditingTestSupport;

namespace {

// x and y are the lowest corner, so the far edges lie at x + w and y + h; the distances to the
// coordinate limit in the tests are worked out from those.
EmbroideryShape rect(double x, double y, double w, double h)
{
    EmbroideryShape s = polygonShape({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
    s.name = QStringLiteral("Rect");
    return s;
}

// One shape with two separate squares, 20 apart, so that separating has something to split. It
// reaches to x + 40.
EmbroideryShape twoIslands(double x, double y)
{
    EmbroideryShape s = rect(x, y, 10, 10);
    s.polygonContours.append(Contour{{x + 30, y}, {x + 40, y}, {x + 40, y + 10}, {x + 30, y + 10}});
    s.name = QStringLiteral("Islands");
    return s;
}

// Unlike rect, the position here sits in the offset and not in the points, so a limit checked on
// the bare outline would miss this shape. It also brings curves into the random edits.
EmbroideryShape curveAt(double x, double y)
{
    EmbroideryShape s = GeometryTools::primitive(ShapePrimitive::ellipse, 20, 12, 0, 6, 1.5);
    s.offsetX = x;
    s.offsetY = y;
    s.colorHex = QStringLiteral("#FF0000");
    return s;
}

// The generator returns no commands, so whether a design is accepted depends on its shapes and not
// on a plan made from them.
std::unique_ptr<StitchDocument> quietDocument(const QList<EmbroideryShape>& shapes)
{
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Edge"), shapes);
    doc->setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    return doc;
}

// The encoded project serves as a fingerprint: comparing bytes before and after finds a change in
// any field that is saved, without listing the fields.
QByteArray content(const StitchDocument& doc) { return doc.projectFile(false).encoded(); }

// The document as a save and a crash recovery see it: validated, encoded, read back, validated.
::testing::AssertionResult saves(const StitchDocument& doc)
{
    // An exception from validating, encoding or decoding becomes a failed assertion carrying its
    // text, so a test prints the reason and goes on.
    try {
        ProjectValidation::validate(doc.projectFile(true));
        ProjectValidation::validate(ProjectFile::decode(doc.saveData(true)));
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << e.what();
    }
}

// Runs one operation and checks the rule: accepted means saveable, refused means untouched.
struct StepChecker {
    // Held by reference, so the document must outlive the checker.
    StitchDocument& doc;
    // The two counts need not add up to the number of runs: an operation that changes nothing and
    // reports nothing, such as one on an empty selection, adds to neither.
    int accepted = 0;
    int refused = 0;

    void run(const char* name, const std::function<void()>& step)
    {
        // Cleared first, so that a dirty document after the step can be blamed on the step.
        doc.setIsDirty(false);
        const qsizetype undo = doc.undoDepthUsed();
        const QByteArray before = content(doc);
        // Made anew for each run, so it holds only the refusals of this step.
        QSignalSpy refusals(&doc, &StitchDocument::editRefused);
        step();
        // The undo depth decides which rule applies. With the same depth the bytes and the dirty
        // flag must be untouched; otherwise the depth must have grown by exactly one and the
        // result must be saveable.
        if (doc.undoDepthUsed() == undo) {
            EXPECT_EQ(content(doc), before) << name << ": changed without an undo step";
            EXPECT_FALSE(doc.isDirty()) << name;
        } else {
            EXPECT_EQ(doc.undoDepthUsed(), undo + 1) << name;
            EXPECT_TRUE(saves(doc)) << name << ": accepted a design that cannot be saved";
            ++accepted;
        }
        // Checked apart from the depth above, because an edit could report a refusal and still
        // take a step or change the design.
        if (!refusals.isEmpty()) {
            EXPECT_EQ(doc.undoDepthUsed(), undo) << name << ": refused but took an undo step";
            EXPECT_EQ(content(doc), before) << name << ": refused but changed the design";
            // The coordinate limit in resize's words, or a size limit in the project check's.
            const QString message = refusals.first().first().toString();
            EXPECT_TRUE(message == StitchDocument::coordinateLimitMessage()
                        || message.startsWith(QStringLiteral("The project exceeds the supported")))
                << name << ": " << message.toStdString();
            ++refused;
        }
    }
};

// The deduced type comes from the list, so all values must share one type: 10.0 and not 10 beside
// 0.5.
template <typename T>
T pick(std::mt19937& rng, std::initializer_list<T> values)
{
    // Both ends of the distribution are included, hence the size less one. An empty list would
    // wrap that to a huge number, so the list must hold at least one value.
    std::uniform_int_distribution<size_t> d(0, values.size() - 1);
    return *(values.begin() + d(rng));
}

// Each shape is taken with an even chance, so an empty selection occurs too. The node is cleared
// because a nudge would otherwise move a node left selected by an earlier step and not the shapes.
void selectRandomly(StitchDocument& doc, std::mt19937& rng)
{
    QSet<QUuid> ids;
    for (const EmbroideryShape& s : doc.shapes())
        if (rng() % 2)
            ids.insert(s.id);
    doc.setSelectedIDs(ids);
    doc.setSelectedNode(std::nullopt);
}

} // namespace

TEST(EditAdmission, RandomOutlineEditsNearTheLimitKeepTheDesignSaveable)
{
    int accepted = 0, refused = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // A fixed seed gives the same sequence of numbers on every run, so a failing step can be
        // repeated.
        std::mt19937 rng(seed);
        // The shapes start close to the limit of 100,000: the first reaches x = 99,995, the last y
        // = 99,990. The large one spans -90,000 to 90,000, so turning it by 45 degrees would carry
        // its corners out to about 127,279.
        auto doc = quietDocument({rect(99980, 0, 15, 15), rect(-99990, -99990, 8, 8), rect(-90000, -90000, 180000, 180000),
                                  curveAt(99960, 50), twoIslands(99900, -500), rect(0, 99950, 40, 40)});
        // The start must be saveable, because a design that already fails the checks may be edited
        // freely and the rule would then prove nothing.
        ASSERT_TRUE(saves(*doc));
        StepChecker check{*doc};
        for (int step = 0; step < 40; ++step) {
            selectRandomly(*doc, rng);
            // Values 0 to 13 have their own case, which leaves only 14 for the default.
            switch (rng() % 15) {
            case 0: {
                const double d = pick(rng, {10.0, -10.0, 0.5, 5000.0, -5000.0});
                check.run("nudge", [&] { rng() % 2 ? doc->nudge(d, 0) : doc->nudge(0, d); });
                break;
            }
            case 1: {
                // No step here deletes shapes, so the list is not empty and the remainder is
                // defined.
                const qsizetype index = qsizetype(rng() % doc->shapes().size());
                const EmbroideryShape& shape = doc->shapes()[index];
                // Curved shapes are left out because nudging one of their nodes opens the curve
                // editor instead of moving a point.
                if (shape.bezierContours || shape.polygonContours.isEmpty())
                    break;
                doc->setSelectedIDs({shape.id});
                // The index is drawn from the points the first contour has now, so the node exists
                // when the nudge runs.
                doc->setSelectedNode(OutlineNode{shape.id, 0, qsizetype(rng() % shape.polygonContours[0].size())});
                const double d = pick(rng, {10.0, -10.0, 5000.0});
                check.run("nudge node", [&] { doc->nudge(d, -d); });
                break;
            }
            case 2:
                check.run("align", [&] {
                    doc->alignSelection(pick(rng, {LayoutAlignment::left, LayoutAlignment::right, LayoutAlignment::top,
                                                   LayoutAlignment::bottom, LayoutAlignment::horizontalCenter}));
                });
                break;
            case 3: check.run("distribute", [&] { doc->distributeSelection(LayoutAxis(rng() % 2)); }); break;
            case 4: check.run("mirror", [&] { doc->mirrorSelection(rng() % 2); }); break;
            case 5: check.run("rotate", [&] { doc->rotateSelection(pick(rng, {45.0, 90.0, 13.0, -30.0})); }); break;
            case 6: check.run("centre", [&] { doc->centerDesign(); }); break;
            case 7: {
                // The gaps cover an overlap at -3, an ordinary distance at 5 and two large ones;
                // at 150,000 a copy lands outside the limit wherever the original is.
                const double gap = pick(rng, {5.0, -3.0, 40000.0, 150000.0});
                check.run("repeat", [&] { doc->repeatSelection(1 + rng() % 3, 1 + rng() % 2, gap, gap); });
                break;
            }
            case 8: check.run("duplicate", [&] { doc->duplicateSelection(); }); break;
            case 9: check.run("combine", [&] { doc->combineSelection(); }); break;
            case 10: check.run("separate", [&] { doc->separateSelection(); }); break;
            case 11: {
                // The limit leaves 200,000 from one side to the other, so a width of 300,000
                // cannot fit at any position and has to be refused.
                const double w = pick(rng, {10.0, 1000.0, 300000.0});
                check.run("resize selection", [&] { doc->resizeSelected(w, std::nullopt, true); });
                break;
            }
            case 12: {
                // Likewise 250,000 can never fit, while 100 shrinks the whole design and gives
                // later steps room again.
                const double w = pick(rng, {100.0, 150000.0, 250000.0});
                check.run("resize design", [&] { doc->resize(w, std::nullopt, true); });
                break;
            }
            case 13: {
                // The drawing is 20 wide: from 99,990 it would reach 100,010 and is refused, from
                // 0 or -99,999 it stays inside.
                const double x = pick(rng, {99990.0, 0.0, -99999.0});
                check.run("draw", [&] { doc->addDrawnShape({{x, 0}, {x + 20, 0}, {x + 20, 20}}, QStringLiteral("Drawn")); });
                break;
            }
            default: {
                // With a width of 30, the ellipse from 99,990 would reach 100,020, while the one
                // from -99,995 ends at -99,965.
                const double x = pick(rng, {99990.0, -99995.0});
                check.run("draw ellipse", [&] { doc->addDrawnEllipse(QRectF(x, 10, 30, 20)); });
                break;
            }
            }
        }
        accepted += check.accepted;
        refused += check.refused;
    }
    // Both outcomes were met, so the rule was exercised both ways.
    EXPECT_GT(accepted, 50);
    // There are 12 seeds of 40 steps, 480 in all. The thresholds lie far below that and guard
    // against a test that passes because its steps do nothing.
    EXPECT_GT(refused, 10);
}

TEST(EditAdmission, RandomNeedleEditsNearTheLimitKeepTheDesignSaveable)
{
    int accepted = 0, refused = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        QList<StitchPoint> commands;
        // Thirty stitches run diagonally away from one corner, from x = 99,990 to 99,975.5; the
        // jump and the last stitch then go to the opposite corner, so the design nearly fills the
        // allowed range.
        for (int i = 0; i < 30; ++i)
            commands.append(StitchPoint{99990.0 - i * 0.5, -99990.0 + i * 0.5, StitchCommand::stitch, 0});
        commands.append(StitchPoint{-99995.0, 99995.0, StitchCommand::jump, 0});
        commands.append(StitchPoint{-99995.0, 99995.0, StitchCommand::stitch, 0});
        // The result of normalising is dereferenced without a check, so the commands above must be
        // ones it accepts.
        auto doc = stitchDocument(*NeedleCommandEditing::normalized(commands));
        ASSERT_TRUE(saves(*doc));
        StepChecker check{*doc};
        for (int step = 0; step < 40; ++step) {
            // Read again on each step, because inserting changes the number of commands.
            const qsizetype count = doc->rawStitches()->size();
            const qsizetype index = qsizetype(rng() % count);
            switch (rng() % 6) {
            // Nudging takes two of the six draws, as its outcome depends most on which stitch and
            // which distance meet.
            case 0:
            case 5: {
                // A nudge can act on shapes, a node or a needle command. The first two are cleared
                // so that it acts on the stitch selected here.
                doc->setSelectedIDs({});
                doc->setSelectedNode(std::nullopt);
                doc->setSelectedStitch(index);
                const double d = pick(rng, {10.0, -10.0, 0.3, -20000.0, 20000.0});
                check.run("nudge stitch", [&] { rng() % 2 ? doc->nudge(d, 0) : doc->nudge(0, d); });
                break;
            }
            case 1: check.run("centre", [&] { doc->centerDesign(); }); break;
            case 2: {
                const double w = pick(rng, {50.0, 150000.0, 300000.0});
                check.run("resize", [&] { doc->resize(w, std::nullopt, true); });
                break;
            }
            case 3: check.run("insert", [&] { doc->insertNeedleCommand(StitchCommand::trim, index); }); break;
            case 4: check.run("change", [&] { doc->changeNeedleCommand(index, StitchCommand::jump); }); break;
            }
        }
        accepted += check.accepted;
        refused += check.refused;
    }
    EXPECT_GT(accepted, 20);
    EXPECT_GT(refused, 5);
}

// The four reproductions: each was taken as an undo step and then refused by Save.
TEST(EditAdmission, TheReportedEditsAreRefusedWithTheResizeSentence)
{
    // make returns a document with its selection already set, and edit performs just the one call
    // under test. This keeps the preparation out of the comparison of before and after.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<StitchDocument>()> make;
        std::function<void(StitchDocument&)> edit;
    };
    const auto selectingAll = [](QList<EmbroideryShape> shapes) {
        auto doc = quietDocument(shapes);
        QSet<QUuid> ids;
        for (const EmbroideryShape& s : shapes)
            ids.insert(s.id);
        doc->setSelectedIDs(ids);
        return doc;
    };
    // All cases start inside the limit and end outside it. The first square ends at 99,985 + 10 =
    // 99,995, so 10 more gives 100,005; its node 1 is the corner at that edge. In the rotation the
    // selection is centred on 0, and a corner at (90,000, 90,000) swings onto an axis at about
    // 127,279.
    const QList<Case> cases = {
        {"a 10 mm nudge of a shape at x = 99,995", [&] { return selectingAll({rect(99985, 0, 10, 10)}); },
         [](StitchDocument& d) { d.nudge(10, 0); }},
        {"a 10 mm nudge of a node at x = 99,995",
         [&] {
             auto doc = selectingAll({rect(99985, 0, 10, 10)});
             doc->setSelectedNode(OutlineNode{doc->shapes().first().id, 0, 1});
             return doc;
         },
         [](StitchDocument& d) { d.nudge(10, 0); }},
        {"a 10 mm nudge of a needle stitch at x = 99,995",
         [] {
             auto doc = stitchDocument(*NeedleCommandEditing::normalized(
                 {StitchPoint{0, 0, StitchCommand::stitch, 0}, StitchPoint{99995, 0, StitchCommand::stitch, 0}}));
             doc->setSelectedStitch(1);
             return doc;
         },
         [](StitchDocument& d) { d.nudge(10, 0); }},
        {"repeat with a gap of 150,000 mm", [&] { return selectingAll({rect(0, 0, 10, 10)}); },
         [](StitchDocument& d) { d.repeatSelection(2, 1, 150000, 5); }},
        {"duplicating a shape whose edge is at 99,999 mm", [&] { return selectingAll({rect(99989, 0, 10, 10)}); },
         [](StitchDocument& d) { d.duplicateSelection(); }},
        {"rotating a selection with corners at ±90,000 mm",
         [&] { return selectingAll({rect(-90000, -90000, 10, 10), rect(89990, 89990, 10, 10)}); },
         [](StitchDocument& d) { d.rotateSelection(45); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = c.make();
        // Without this a refusal could not be expected, since a design that is already unsaveable
        // is allowed to change.
        ASSERT_TRUE(saves(*doc));
        doc->setIsDirty(false);
        const QByteArray before = content(*doc);
        const qsizetype undo = doc->undoDepthUsed();
        QSignalSpy refusals(doc.get(), &StitchDocument::editRefused);
        c.edit(*doc);
        // Exactly one report per edit, so the user is not told twice. It must stop the case here,
        // because reading the first entry of an empty list is not allowed.
        ASSERT_EQ(refusals.size(), 1);
        // Written out in full and not taken from coordinateLimitMessage(), so that a changed
        // wording is noticed.
        EXPECT_EQ(refusals.first().first().toString(),
                  QStringLiteral("This size would move the design beyond the 100,000 mm coordinate limit. Choose a "
                                 "smaller size."));
        EXPECT_EQ(doc->undoDepthUsed(), undo);
        EXPECT_EQ(content(*doc), before);
        EXPECT_FALSE(doc->isDirty());
        EXPECT_TRUE(saves(*doc));
    }
}

// A size limit is refused in the project check's own words, not as a coordinate.
TEST(EditAdmission, AnEditBeyondTheObjectLimitSaysSo)
{
    // The shapes stand in rows of 100, 20 apart, with the furthest edge at 1,985. That is far from
    // the coordinate limit, so their number alone can cause the refusal.
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < 4999; ++i)
        shapes.append(rect(i % 100 * 20, i / 100 * 20, 5, 5));
    auto doc = quietDocument(shapes);
    // Two copies would bring 4,999 shapes to 5,001.
    doc->setSelectedIDs({shapes[0].id, shapes[1].id});
    QSignalSpy refusals(doc.get(), &StitchDocument::editRefused);
    doc->duplicateSelection();
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.first().first().toString(), QStringLiteral("The project exceeds the supported outline size."));
    EXPECT_EQ(doc->shapes().size(), 4999);
    EXPECT_EQ(doc->undoDepthUsed(), 0);
}

// A design that fails the checks already is not held hostage: the edit may be its repair.
TEST(EditAdmission, AnAlreadyUnsaveableDesignCanStillBeEdited)
{
    EmbroideryShape outside = rect(0, 0, 10, 10);
    // The placed shape spans 150,000 to 150,010, outside the limit, while its own points from 0 to
    // 10 are within it.
    outside.offsetX = 150000;
    auto doc = quietDocument({outside});
    ASSERT_FALSE(saves(*doc));
    doc->setSelectedIDs({outside.id});
    // The nudge brings the shape to 90,000, inside the limit. Had it been checked like the edits
    // above without regard to the state before, a partial repair could never be made.
    doc->nudge(-60000, 0);
    EXPECT_EQ(doc->undoDepthUsed(), 1);
    EXPECT_TRUE(saves(*doc));
}

// A caller that shows refusals itself takes them while its capture lives; they are still
// reported, and the document says they are taken only while the capture lives.
TEST(EditAdmission, ARefusalCaptureTakesTheSentenceOnlyWhileItLives)
{
    auto doc = quietDocument({rect(99985, 0, 10, 10)});
    doc->setSelectedIDs({doc->shapes().first().id});
    QSignalSpy refusals(doc.get(), &StitchDocument::editRefused);
    // Declared outside the block because the capture is gone at its end and the sentence is
    // compared afterwards.
    std::optional<QString> taken;
    {
        const StitchDocument::RefusalCapture capture(doc.get());
        // Empty until a refusal occurs, so a caller can tell an accepted edit from a refused one.
        EXPECT_FALSE(capture.sentence().has_value());
        EXPECT_TRUE(doc->refusalCaptured());
        doc->nudge(10, 0);
        taken = capture.sentence();
    }
    EXPECT_EQ(taken, StitchDocument::coordinateLimitMessage());
    // The signal was sent although the capture took the sentence, so other listeners still hear of
    // the refusal.
    EXPECT_EQ(refusals.size(), 1);
    EXPECT_FALSE(doc->refusalCaptured());
    // The first nudge was refused and left the shape in place, so the same call is refused again,
    // now with no capture to take it.
    doc->nudge(10, 0);
    EXPECT_EQ(refusals.size(), 2);
}

/*
 * Drives a StitchDocument through the edits that act on its selection, or on the whole design, and
 * compares the outcome with figures worked out by hand. A typical test builds shapes, hands them
 * to a document, sets the selection, makes the edit, then reads back shapes, raw stitches and undo
 * state. Content placed with startingContent leaves nothing to undo, so a later canUndo() speaks
 * for the edit under test alone. Selections are sets of identifiers, so expectations about
 * position rely on the document's own shape order. The last test runs one document through a chain
 * of edits, where each step starts from what the one before left.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "EditingTestSupport.h"
#include "Document/SelectionChanges.h"
#include "Model/BezierGeometry.h"
#include "Support/CaseNames.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace selection_editing_tests {

using namespace EditingTestSupport;

namespace {

EmbroideryShape rect(double x, double y, double w, double h)
{
    return polygonShape({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

// Glyphs stand 10 apart and are 8 wide, so neighbours never touch. The count is what the metadata
// claims, not how many glyphs a test supplies, which lets a case hold only part of a group.
EmbroideryShape glyph(const QUuid& group, std::int64_t count, std::int64_t index)
{
    EmbroideryShape s = rect(index * 10.0, 0, 8, 8);
    LetteringMetadata m;
    m.groupID = group;
    m.glyphCount = count;
    m.glyphIndex = index;
    s.lettering = m;
    return s;
}

// One group identifier serves all the glyph cases, so a copy that wrongly stayed in its source's
// group can be recognised by it.
const QUuid lettering = QUuid::createUuid();

// Entry k of copyHasGroup belongs to the copy of selected[k]. The indices in selected must ascend:
// the test passes them on as a set, which loses their order, and the copies are then matched in
// document order.
struct DuplicateCase {
    const char* name;
    QList<EmbroideryShape> shapes;
    QList<int> selected;        // indices into shapes
    QList<bool> copyHasGroup;   // per copy: keeps a (new) lettering group
};

// googletest finds this overload by argument-dependent lookup and uses it when it reports a
// parameter; without it the struct would be shown as raw bytes.
void PrintTo(const DuplicateCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class Duplicate : public ::testing::TestWithParam<DuplicateCase> {};

// The counts are what remains after one deleteSelection() on a document of two shapes, the second
// locked, and five raw commands. The select function receives the shapes as built, so it can name
// them by identifier.
struct DeleteCase {
    const char* name;
    std::function<void(StitchDocument&, const QList<EmbroideryShape>&)> select;
    qsizetype shapesLeft;
    qsizetype commandsLeft;
    bool undoStep;
};

void PrintTo(const DeleteCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class DeletePrecedence : public ::testing::TestWithParam<DeleteCase> {};

// Each flag tells whether the outline fingerprint at the hidden or the locked shape's place
// differs after the edit; a false flag demands that the shape was left alone.
struct FlagCase {
    const char* name;
    std::function<void(StitchDocument&)> edit;
    bool hiddenChanged;
    bool lockedChanged;
};

void PrintTo(const FlagCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class LockedAndHidden : public ::testing::TestWithParam<FlagCase> {};

TEST_P(Duplicate, CopiesFormTheirOwnLetteringGroups)
{
    const DuplicateCase& c = GetParam();
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), c.shapes);
    QSet<QUuid> ids;
    for (int i : c.selected)
        ids.insert(c.shapes[i].id);
    doc.setSelectedIDs(ids);
    doc.duplicateSelection();

    // Fatal on a mismatch, because the loop below indexes past the original shapes and would read
    // out of range if a copy were missing.
    ASSERT_EQ(doc.shapes().size(), c.shapes.size() + c.selected.size());
    QSet<QUuid> copyGroups;
    for (qsizetype k = 0; k < c.selected.size(); ++k) {
        const EmbroideryShape& source = c.shapes[c.selected[k]];
        // Copies are appended after all the originals, so copy k sits at the original count plus
        // k.
        const EmbroideryShape& copy = doc.shapes()[c.shapes.size() + k];
        EXPECT_EQ(copy.name, source.name + QStringLiteral(" copy"));
        EXPECT_EQ(copy.offsetX, source.offsetX + 3.0);
        EXPECT_FALSE(copy.locked);
        EXPECT_EQ(copy.lettering.has_value(), c.copyHasGroup[k]);
        if (copy.lettering)
            copyGroups.insert(copy.lettering->groupID);
        EXPECT_TRUE(doc.selectedIDs().contains(copy.id));
    }
    // Whole-group copies get a group of their own. The set holds at most one entry, so the copied
    // glyphs must also share that group and not receive one each.
    EXPECT_FALSE(copyGroups.contains(lettering));
    EXPECT_LE(copyGroups.size(), 1);
    // Together with the check inside the loop, this means the selection is exactly the copies and
    // no original stays selected.
    EXPECT_EQ(doc.selectedIDs().size(), c.selected.size());
    // Duplicating must not strip the lettering from the originals, even where their copies lose
    // it.
    for (qsizetype i = 0; i < c.shapes.size(); ++i)
        EXPECT_EQ(doc.shapes()[i].lettering.has_value(), c.shapes[i].lettering.has_value());
}

// In the first case both glyphs of a group of 2 are copied, so the copies stay lettering. In the
// second only 2 of a claimed 5 are copied, so the copies become plain shapes. The locked case
// shows that a locked shape can be duplicated and that its copy comes out unlocked.
INSTANTIATE_TEST_SUITE_P(
    Document, Duplicate,
    ::testing::Values(DuplicateCase{"WholeGroupAndAPlainShape",
                                    {glyph(lettering, 2, 0), glyph(lettering, 2, 1), rect(50, 0, 5, 5)},
                                    {0, 1, 2},
                                    {true, true, false}},
                      DuplicateCase{"TwoOfFiveGlyphs",
                                    {glyph(lettering, 5, 0), glyph(lettering, 5, 1), glyph(lettering, 5, 2)},
                                    {0, 1},
                                    {false, false}},
                      DuplicateCase{"ALockedShape", [] { auto s = rect(0, 0, 5, 5); s.locked = true; return QList{s}; }(),
                                    {0},
                                    {false}}),
    CaseNames::byName);

// The parameterised tests above are registered as Document/Duplicate, so this plain test can use
// the suite name Duplicate without a clash.
TEST(Duplicate, ACopyOfACopyMovesFurther)
{
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {rect(0, 0, 5, 5)});
    doc.duplicateSelection();
    EXPECT_FALSE(doc.canUndo()); // nothing selected
    doc.setSelectedIDs({doc.shapes().first().id});
    doc.duplicateSelection();
    // The first call left its copy selected, so this one copies the copy: the offset goes 0, 3, 6
    // and the name gains a second " copy".
    doc.duplicateSelection();
    EXPECT_EQ(doc.shapes().last().name, QStringLiteral("Shape copy copy"));
    EXPECT_EQ(doc.shapes().last().offsetY, 6.0);
}

TEST_P(DeletePrecedence, DeletesOnlyTheFirstThingThatApplies)
{
    const DeleteCase& c = GetParam();
    EmbroideryShape locked = rect(20, 0, 5, 5);
    locked.locked = true;
    const QList<EmbroideryShape> shapes{rect(0, 0, 10, 10), locked};
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), shapes);
    // The commands by index are two stitches at 0 and 1, a colour change at 2, a jump at 3 and the
    // end at 4. The cases select by these indices, so reordering the list changes what they test.
    doc.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{{1, 1, StitchCommand::stitch, 0},
                                          {2, 2, StitchCommand::stitch, 0},
                                          {2, 2, StitchCommand::color, 1},
                                          {3, 3, StitchCommand::jump, 1},
                                          {3, 3, StitchCommand::end, 1}}); }, startingContent);
    doc.regenerate();
    c.select(doc, shapes);
    doc.deleteSelection();
    EXPECT_EQ(doc.shapes().size(), c.shapesLeft);
    EXPECT_EQ(doc.rawStitches()->size(), c.commandsLeft);
    EXPECT_EQ(doc.canUndo(), c.undoStep);
}

// A selected outline point wins over a selected shape, so both shapes stay. Stitch 1 is removed
// alone, leaving 4 commands. A colour change cannot be deleted this way, so the shapes go instead:
// of the two selected, the locked one survives. Where nothing can be deleted, no undo step may
// appear.
INSTANTIATE_TEST_SUITE_P(
    Document, DeletePrecedence,
    ::testing::Values(
        DeleteCase{"PointBeforeShapes",
                   [](StitchDocument& d, const auto& s) {
                       d.setSelectedIDs({s[0].id});
                       d.setSelectedNode(OutlineNode{s[0].id, 0, 1});
                   },
                   2, 5, true},
        DeleteCase{"NeedleStitchWithoutShapes", [](StitchDocument& d, const auto&) { d.setSelectedStitch(1); }, 2, 4, true},
        DeleteCase{"ColourChangeFallsThroughToTheShapes",
                   [](StitchDocument& d, const auto& s) {
                       d.setSelectedIDs({s[0].id, s[1].id});
                       d.setSelectedStitch(2);
                   },
                   1, 5, true},
        DeleteCase{"JumpAloneDoesNothing", [](StitchDocument& d, const auto&) { d.setSelectedStitch(3); }, 2, 5, false},
        DeleteCase{"OnlyLockedShapesTakeNoStep",
                   [](StitchDocument& d, const auto& s) { d.setSelectedIDs({s[1].id}); }, 2, 5, false}),
    CaseNames::byName);

TEST_P(LockedAndHidden, FollowTheOperationsRules)
{
    const FlagCase& c = GetParam();
    EmbroideryShape visible = rect(0, 0, 10, 10), hidden = rect(20, 0, 10, 10), locked = rect(40, 0, 10, 10);
    hidden.visible = false;
    locked.locked = true;
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {visible, hidden, locked});
    doc.setSelectedIDs({visible.id, hidden.id, locked.id});
    // Taken from the local shapes before the edit. Positions 1 and 2 are read afterwards, so the
    // order visible, hidden, locked given to the document matters.
    const QString before = ProjectFingerprint::outlines({hidden});
    const QString lockedBefore = ProjectFingerprint::outlines({locked});
    c.edit(doc);
    EXPECT_EQ(ProjectFingerprint::outlines({doc.shapes()[1]}) != before, c.hiddenChanged);
    EXPECT_EQ(ProjectFingerprint::outlines({doc.shapes()[2]}) != lockedBefore, c.lockedChanged);
    doc.undo();
    EXPECT_EQ(ProjectFingerprint::outlines({doc.shapes()[1]}), before);
    EXPECT_EQ(ProjectFingerprint::outlines({doc.shapes()[2]}), lockedBefore);
    // One undo must have used up the history, which shows the edit took exactly one step. The
    // visible shape gives each edit something to change even where the other two are passed over.
    EXPECT_FALSE(doc.canUndo());
}

// Editing the selection's settings reaches the hidden shape but not the locked one; resizing the
// selection reaches neither; resizing the design reaches both. Replace supplies three shapes so
// that positions 1 and 2 still exist to be compared.
INSTANTIATE_TEST_SUITE_P(
    Document, LockedAndHidden,
    ::testing::Values(
        FlagCase{"EditSelected", [](StitchDocument& d) { d.editSelected(SelectionChanges::underlay(false)); }, true, false},
        FlagCase{"ResizeSelected", [](StitchDocument& d) { d.resizeSelected(20.0, std::nullopt, true); }, false, false},
        FlagCase{"ResizeDesign", [](StitchDocument& d) { d.resize(100.0, std::nullopt, true); }, true, true},
        FlagCase{"Replace",
                 [](StitchDocument& d) { d.replaceWith({rect(0, 0, 1, 1), rect(5, 0, 1, 1), rect(9, 0, 1, 1)}, "png", "Logo"); },
                 true, true}),
    CaseNames::byName);

TEST(ResizeSelected, ScalesAboutTheCentreOfTheSelection)
{
    for (const bool keepAspect : {true, false}) {
        StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {rect(0, 0, 20, 20), rect(30, 0, 20, 5)});
        doc.setSelectedIDs({doc.shapes()[0].id, doc.shapes()[1].id});
        // The selection spans 0 to 50 by 0 to 20, centre (25, 10). A width of 100 is a factor of
        // 2, so the height becomes 40 with the aspect kept and stays 20 without; the centre must
        // not move.
        doc.resizeSelected(100.0, std::nullopt, keepAspect);
        const Bounds2D b = *doc.selectionBounds();
        EXPECT_DOUBLE_EQ(b.width(), 100.0);
        EXPECT_DOUBLE_EQ(b.height(), keepAspect ? 40.0 : 20.0);
        EXPECT_DOUBLE_EQ(b.center().x, 25.0);
        EXPECT_DOUBLE_EQ(b.center().y, 10.0);
    }
}

TEST(ResizeSelected, BakesThePlacementAndKeepsTheOutlineKind)
{
    EmbroideryShape turned = rect(0, 0, 10, 4);
    turned.rotation = 30;
    turned.scaleX = 2;
    EmbroideryShape curve = rect(20, 0, 10, 10);
    curve.bezierContours = BezierGeometry::fromPolygons(curve.polygonContours);
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {turned, curve});
    doc.setSelectedIDs({turned.id});
    const QList<Contour> placed = turned.validatedTransformedContours();
    // Asking for the width it already has makes the factor 1, so the points must land where the
    // rotation and scale had placed them, while those two fields return to 0 and 1. The tolerance
    // allows for rounding.
    doc.resizeSelected(turned.bounds().width(), std::nullopt, true);
    const EmbroideryShape& result = doc.shapes()[0];
    EXPECT_EQ(result.rotation, 0.0);
    EXPECT_EQ(result.scaleX, 1.0);
    for (qsizetype i = 0; i < placed[0].size(); ++i) {
        EXPECT_NEAR(result.polygonContours[0][i].x, placed[0][i].x, 1e-9);
        EXPECT_NEAR(result.polygonContours[0][i].y, placed[0][i].y, 1e-9);
    }

    doc.setSelectedIDs({curve.id});
    // Goes from height 10 to 20. The curve began with both kinds of contour; afterwards only the
    // Bezier ones may remain, so the outline is not flattened to a polygon.
    doc.resizeSelected(std::nullopt, 20.0, false);
    ASSERT_TRUE(doc.shapes()[1].bezierContours);
    EXPECT_TRUE(doc.shapes()[1].polygonContours.isEmpty());
    EXPECT_DOUBLE_EQ(doc.shapes()[1].bounds().height(), 20.0);
}

TEST(ResizeSelected, RefusesSizesThatCannotBeHonoured)
{
    // A height typed for a nearly flat selection is divided by 0.01 mm: beyond the coordinate
    // range the resize is refused with a sentence.
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {polygonShape({{0, 0}, {10, 0.002}, {20, 0}})});
    doc.setSelectedIDs({doc.shapes()[0].id});
    QSignalSpy refusals(&doc, &StitchDocument::editRefused);
    // The factor is 2,000,000 / 0.01 = 200,000,000, which would stretch the 0.002 high outline to
    // 400,000.
    EXPECT_FALSE(doc.resizeSelected(std::nullopt, 2000000.0, false));
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.first().first().toString(), StitchDocument::coordinateLimitMessage());
    for (const std::optional<double> bad : {std::optional<double>(qQNaN()), std::optional<double>(qInf()),
                                            std::optional<double>(-5.0)})
        EXPECT_FALSE(doc.resizeSelected(bad, std::nullopt, true));
    EXPECT_FALSE(doc.canUndo());
}

TEST(ResizeDesign, ScalesAboutTheOrigin)
{
    for (const bool keepAspect : {true, false}) {
        StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {rect(-30, -20, 100, 40)});
        doc.edit([&](StitchDocument::Edit& starting) { starting.setSourceBounds(Bounds2D{-10, -5, 10, 5}); }, startingContent);
        // The rectangle spans -30 to 70, centre 20. Doubling about the origin carries the centre
        // to 40, where scaling about its own centre would have left it at 20. The source bounds
        // follow the same factors: minY goes from -5 to -10 only when the aspect is kept.
        doc.resize(200.0, std::nullopt, keepAspect);
        const Bounds2D b = doc.shapes()[0].bounds();
        EXPECT_DOUBLE_EQ(b.width(), 200.0);
        EXPECT_DOUBLE_EQ(b.height(), keepAspect ? 80.0 : 40.0);
        EXPECT_DOUBLE_EQ(b.center().x, 40.0);
        EXPECT_DOUBLE_EQ(doc.options().widthMM, 200.0);
        EXPECT_DOUBLE_EQ(doc.sourceBounds()->minY, keepAspect ? -10.0 : -5.0);

        doc.undo(); // one step restores shapes, tracing width and source bounds
        EXPECT_EQ(doc.shapes()[0].bounds().width(), 100.0);
        EXPECT_EQ(doc.options().widthMM, 101.6);
        EXPECT_EQ(doc.sourceBounds()->minX, -10.0);
    }
}

TEST(ResizeDesign, RawStitchesRecordTheirNewWidth)
{
    auto doc = stitchDocument({{0, 0, StitchCommand::stitch, 0},
                               {10, 5, StitchCommand::stitch, 0},
                               {10, 5, StitchCommand::trim, 0},
                               {10, 5, StitchCommand::end, 0}});
    // The stitches are 10 wide and 5 high, so a height of 10 gives a factor of 2 and a recorded
    // width of 20. Commands that sew nothing, such as the end, must move along with the stitches.
    doc->resize(std::nullopt, 10.0, true);
    const StitchList& raw = *doc->rawStitches();
    EXPECT_EQ(raw[1].x, 20.0);
    EXPECT_EQ(raw[3].y, 10.0);
    EXPECT_EQ(doc->options().widthMM, 20.0);
}

TEST(ResizeDesign, RefusesWhatItCannotMeasureOrHold)
{
    EmbroideryShape hidden = rect(0, 0, 10, 10);
    hidden.visible = false;
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("D"), {hidden});
    // With its only shape hidden the design has no extent to scale from, so the resize fails and
    // leaves no undo step.
    EXPECT_FALSE(doc.resize(50.0, std::nullopt, true));
    EXPECT_FALSE(doc.canUndo());

    StitchDocument empty(QUuid::createUuid(), QStringLiteral("D"), {});
    empty.resize(50.0, std::nullopt, true);
    EXPECT_FALSE(empty.canUndo());

    StitchDocument big(QUuid::createUuid(), QStringLiteral("D"), {rect(0, 0, 10, 10)});
    QSignalSpy refusals(&big, &StitchDocument::editRefused);
    EXPECT_FALSE(big.resize(1e9, std::nullopt, true));
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.first().first().toString(), StitchDocument::coordinateLimitMessage());
    // A size that is not a number is turned down silently: the refusal count stays at the 1 from
    // the oversized request.
    EXPECT_FALSE(big.resize(qQNaN(), std::nullopt, false));
    EXPECT_EQ(refusals.size(), 1);
    EXPECT_FALSE(big.canUndo());
    EXPECT_EQ(big.shapes()[0].bounds().width(), 10.0);
}

TEST(ReplaceWith, TracedArtworkBecomesTheOutlineDesign)
{
    auto doc = stitchDocument({{0, 0, StitchCommand::stitch, 0}, {0, 0, StitchCommand::end, 0}}, {"#123456"});
    PreservedArtwork artwork;
    artwork.shapes = {rect(0, 0, 1, 1)};
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRetainedArtwork(artwork); }, startingContent);
    doc->edit([&](StitchDocument::Edit& starting) { starting.setSourceBounds(Bounds2D{-1, -1, 1, 1}); }, startingContent);
    EmbroideryShape hidden = rect(100, 100, 10, 10);
    hidden.visible = false;
    // The hidden shape reaches 110, yet the source bounds checked below end at 20 by 10, so only
    // visible shapes count towards them. The document keeps its name while the source name
    // changes, and retained artwork outlives the stitches.
    doc->replaceWith({rect(0, 0, 20, 10), hidden}, QByteArray("image"), QStringLiteral("logo.png"));

    EXPECT_FALSE(doc->rawStitches());
    EXPECT_TRUE(doc->rawThreadColors().isEmpty());
    EXPECT_TRUE(doc->retainedArtwork());
    EXPECT_EQ(doc->name(), QStringLiteral("Stitches"));
    EXPECT_EQ(doc->sourceName(), QStringLiteral("logo.png"));
    EXPECT_EQ(doc->sourceBounds()->maxX, 20.0);
    EXPECT_EQ(doc->sourceBounds()->maxY, 10.0);
    EXPECT_TRUE(doc->isGenerating());

    doc->undo();
    EXPECT_TRUE(doc->rawStitches());
    EXPECT_EQ(doc->rawThreadColors(), QStringList{"#123456"});
    EXPECT_FALSE(doc->imageData());
    EXPECT_EQ(doc->sourceBounds()->maxX, 1.0);
}

} // namespace

// The selected shapes' places, found through the index of identifiers the document keeps,
// are those a walk over the shapes finds, through edits in place, edits that add, remove and
// reorder shapes, undo and redo, a selection naming no shape, and two shapes of one
// identifier; the shape edits that use them edit exactly the selected shapes.
TEST(SelectedIndices, AreWhatAWalkOverTheShapesFinds)
{
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < 30; ++i)
        shapes << rect(i * 12.0, 0, 10, 10);
    std::unique_ptr<StitchDocument> document = outlineDocument(shapes);
    StitchDocument& d = *document;
    // Generated stitches play no part here, so an empty result will do.
    d.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    const auto select = [&d](std::initializer_list<qsizetype> indices) {
        QSet<QUuid> ids;
        for (qsizetype i : indices)
            ids.insert(d.shapes()[i].id);
        d.setSelectedIDs(ids);
    };
    // The reference answer: a plain scan giving positions in ascending order, with two entries
    // when two shapes share a selected identifier.
    const auto walked = [&d] {
        QList<qsizetype> found;
        for (qsizetype i = 0; i < d.shapes().size(); ++i)
            if (d.selectedIDs().contains(d.shapes()[i].id))
                found.append(i);
        return found;
    };
    // The order matters. Reordering uses position 31, which exists only once duplication has grown
    // the 30 shapes to 32, and the undo steps rely on the edits just before them.
    const QList<std::pair<const char*, std::function<void()>>> steps{
        {"two selected", [&] { select({4, 17}); }},
        {"nudged", [&] { d.nudge(1, 0); }},
        {"duplicated", [&] { d.duplicateSelection(); }},
        {"reordered", [&] { d.reorderLayer(d.shapes()[31].id, d.shapes()[2].id); }},
        {"one more selected", [&] { select({0, 9, 29}); }},
        {"deleted", [&] { d.deleteSelection(); }},
        {"undone", [&] { d.undo(); }},
        {"redone", [&] { d.redo(); }},
        {"undone twice", [&] { d.undo(); d.undo(); }},
        {"a missing identifier selected too",
         [&] {
             QSet<QUuid> ids = d.selectedIDs();
             ids.insert(QUuid::createUuid());
             d.setSelectedIDs(ids);
         }},
        {"a shape of a selected identifier added",
         [&] {
             EmbroideryShape twin = d.shapes()[5];
             twin.offsetY = 40;
             d.edit([&](StitchDocument::Edit& e) {
                 ShapeList list = d.shapes();
                 list.append(twin);
                 e.setShapes(list);
             });
             // Selecting by the identifier at position 5 selects the appended twin too, so the
             // next nudge must move both.
             select({5});
         }},
        {"both twins nudged", [&] { d.nudge(0, 2); }},
        {"the twin removed", [&] { d.undo(); d.undo(); select({1, 3}); }},
        {"nudged again", [&] { d.nudge(-1, -1); }},
    };
    for (const auto& [name, act] : steps) {
        SCOPED_TRACE(name);
        const ShapeList before = d.shapes();
        act();
        EXPECT_EQ(d.selectedIndices(), walked());
        if (!walked().isEmpty()) {
            // With several shapes selected, selectedShape() is the first in document order.
            EXPECT_EQ(d.selectedShape()->id, d.shapes()[walked().first()].id);
        } else {
            EXPECT_FALSE(d.selectedShape());
        }
        // A nudge moved exactly the selected shapes, each the places it was.
        if (QString::fromUtf8(name).contains(QStringLiteral("nudged"))) {
            // Comparing by position works because a nudge neither adds nor reorders shapes. The
            // check runs both ways: selected shapes must have moved and the others must not.
            for (qsizetype i = 0; i < d.shapes().size(); ++i) {
                EXPECT_EQ(d.shapes()[i].offsetX != before[i].offsetX || d.shapes()[i].offsetY != before[i].offsetY,
                          walked().contains(i))
                    << i;
            }
        }
    }
}

} // namespace selection_editing_tests

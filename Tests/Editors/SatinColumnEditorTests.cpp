/*
 * Checks the editing of satin columns, first on the controller alone and then through the sheet
 * around it. A test places a shape in a document, opens a controller or sheet for it and feeds
 * presses, drags and clicks in canvas points, which the viewport turns into the millimetres of the
 * draft. The draft is kept apart from the document until it is applied, which makes one undo step.
 * Applying and switching to automatic satin both refuse when the document's shape no longer
 * matches the one opened. The sheet tests add the question asked before changed strokes are
 * dropped.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <memory>

#include "Document/StitchDocument.h"
#include "Editors/SatinColumnCanvas.h"
#include "Editors/SatinColumnEditor.h"
#include "Editors/SatinColumnEditorController.h"
#include "Engine/AutomaticSatin.h"
#include "Inspector/StitchSettingsView.h"
#include "Support/CaseNames.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace satin_column_editor_tests {

namespace {

using Controller = SatinColumnEditorController;
using Handle = SatinColumnEditorController::RailHandle;

// Two straight rails at y = -3 and y = 3, with the pairs spread evenly from x = -18 to x = 18:
// five pairs stand at -18, -9, 0, 9 and 18. They lie 1 mm inside the long edges of bar and at
// least 2 mm inside its ends.
SatinSection stroke(qsizetype pairs, const QString& name = QStringLiteral("Stroke 1"))
{
    SatinSection s;
    s.name = name;
    for (qsizetype i = 0; i < pairs; ++i) {
        // One pair has no span to divide; it stands at x = 0, which avoids 0 / 0.
        const double x = pairs > 1 ? -18.0 + 36.0 * double(i) / double(pairs - 1) : 0.0;
        s.left.append({x, -3});
        s.right.append({x, 3});
    }
    return s;
}

// A satin bar 40 × 8 mm around the origin.
EmbroideryShape bar(std::optional<SatinColumn> column)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Bar");
    s.polygonContours = {{{-20, -4}, {20, -4}, {20, 4}, {-20, 4}}};
    s.stitchType = StitchType::satin;
    s.satinColumn = std::move(column);
    return s;
}

std::unique_ptr<StitchDocument> document(const QList<EmbroideryShape>& shapes)
{
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Design"), shapes);
    // The generator is replaced by one that returns no stitches, so the edits and undo steps in
    // these tests do not depend on real stitch generation.
    doc->setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    return doc;
}

void expectNear(const Point2D& a, const Point2D& b, double tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

// For an untransformed bar the view fits the width: (600 - 70) / 40 = 13.25 canvas points per
// millimetre, smaller than (500 - 70) / 8 = 53.75 for the height. The distances in the tests below
// follow from this scale.
const QSizeF canvasSize(600, 500);

// The button of `parent` (a sheet or its question) titled `title`.
QPushButton* button(QWidget* parent, const QString& title)
{
    // The search also reaches dialogs that are children of the sheet, and both the sheet and its
    // question have a Cancel button. Comparing the windows keeps the two apart. No match gives
    // null, which one test uses to show that a button is absent.
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == title && b->window() == parent->window())
            return b;
    return nullptr;
}

TEST(SatinColumnEditor, OpeningAndApplyingRoundTripsThroughThePlacement)
{
    EmbroideryShape shape = bar(SatinColumn{{stroke(5)}});
    shape.offsetX = 12.5;
    shape.offsetY = -7.25;
    shape.rotation = 33;
    shape.scaleX = 1.5;
    shape.scaleY = 0.75;
    auto doc = document({shape});
    Controller c(doc.get(), shape);

    // The draft holds placed coordinates: opening maps the stored rails through offset, rotation
    // and scale, and applying maps them back.
    const SatinSection& original = shape.satinColumn->sections.first();
    const SatinSection& drafted = c.draft().sections.first();
    for (qsizetype i = 0; i < 5; ++i) {
        expectNear(drafted.left[i], shape.transformedPoint(original.left[i]), 1e-12);
        expectNear(drafted.right[i], shape.transformedPoint(original.right[i]), 1e-12);
    }
    ASSERT_FALSE(c.issue()) << c.issue()->toStdString();
    EXPECT_FALSE(c.addingPairs());

    // Move one point so the stored column differs; placing it again gives the draft.
    const Controller::Viewport vp = c.viewport(canvasSize);
    const QPointF at = vp.screen(drafted.left[2]);
    // Press and move come in one call: the first point picks the handle, the second is where it is
    // dragged to.
    c.dragChanged(at, at + QPointF(0, 4), vp);
    c.dragEnded(at + QPointF(0, 4), 4, vp);
    const SatinColumn draft = c.draft();
    ASSERT_TRUE(c.canApply()) << c.statusText().toStdString();
    ASSERT_TRUE(c.apply());

    const EmbroideryShape& stored = doc->shapes().first();
    ASSERT_TRUE(stored.satinColumn);
    const SatinSection& s = stored.satinColumn->sections.first();
    EXPECT_EQ(s.id, original.id);
    EXPECT_EQ(s.name, original.name);
    // The stored points went through the inverse placement, so the tolerance is wider than on
    // opening. Only left point 2 was moved; the other nine points must come back to their original
    // coordinates.
    for (qsizetype i = 0; i < 5; ++i) {
        expectNear(stored.transformedPoint(s.left[i]), draft.sections[0].left[i], 1e-9);
        expectNear(stored.transformedPoint(s.right[i]), draft.sections[0].right[i], 1e-9);
        if (i != 2)
            expectNear(s.left[i], original.left[i], 1e-9);
        expectNear(s.right[i], original.right[i], 1e-9);
    }
    EXPECT_EQ(doc->undoDepthUsed(), 1);
    EXPECT_TRUE(doc->isDirty());
}

TEST(SatinColumnEditor, ApplyIsOneUndoStepAndAutomaticSatinRemovesTheColumn)
{
    const EmbroideryShape shape = bar(SatinColumn{{stroke(3)}});
    auto doc = document({shape});
    {
        Controller c(doc.get(), shape);
        c.insertPair(); // nothing selected: nothing happens
        ASSERT_TRUE(c.apply());
    }
    doc->undo();
    EXPECT_EQ(doc->shapes().first().satinColumn, shape.satinColumn);
    EXPECT_EQ(doc->shapes().first().stitchType, StitchType::satin);

    // A new controller is built from the shape as undo left it, since a commit needs a source
    // equal to the one in the document.
    Controller c(doc.get(), doc->shapes().first());
    ASSERT_TRUE(c.useAutomaticSatin());
    EXPECT_FALSE(doc->shapes().first().satinColumn);
    EXPECT_EQ(doc->shapes().first().stitchType, StitchType::satin);
    EXPECT_EQ(doc->undoDepthUsed(), 1);
    doc->undo();
    EXPECT_EQ(doc->shapes().first().satinColumn, shape.satinColumn);
}

TEST(SatinColumnEditor, WithoutAColumnOrProposalOpensOneEmptyStrokeInAddingMode)
{
    EmbroideryShape shape = bar(std::nullopt);
    shape.polygonContours = {{{0, 0}, {10, 0}, {5, 8}}};
    // Guards the setup: the controller opens an empty stroke when there is no stored column and
    // automatic satin proposes nothing, and this triangle must be such a case.
    ASSERT_FALSE(AutomaticSatin::proposal(shape.validatedTransformedContours(), shape.spacing));
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    ASSERT_EQ(c.draft().sections.size(), 1);
    EXPECT_EQ(c.draft().sections[0].name, QStringLiteral("Stroke 1"));
    EXPECT_TRUE(c.draft().sections[0].left.isEmpty());
    EXPECT_EQ(c.selectedID(), c.draft().sections[0].id);
    EXPECT_TRUE(c.addingPairs());
    EXPECT_EQ(c.issue(), QStringLiteral("Column 1: place at least two matched edge pairs (maximum 256)."));
    EXPECT_FALSE(c.canApply());
}

TEST(SatinColumnEditor, AStoredColumnWithoutStrokesOpensWithNothingSelected)
{
    // A column that is present but has no strokes is a different state from no column at all: the
    // controller creates no first stroke for it, though adding mode is on.
    const EmbroideryShape shape = bar(SatinColumn{});
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    EXPECT_FALSE(c.selectedID());
    EXPECT_TRUE(c.addingPairs());
    EXPECT_EQ(c.issue(), QStringLiteral("Add between 1 and 64 satin columns."));
    const Controller::Viewport vp = c.viewport(canvasSize);
    c.dragEnded(QPointF(300, 250), 0, vp);
    EXPECT_FALSE(c.pendingLeft()) << "clicks add nothing until a stroke exists";
}

TEST(SatinColumnEditor, StrokesAreAddedNamedMovedAndRemoved)
{
    SatinSection first = stroke(3);
    const EmbroideryShape shape = bar(SatinColumn{{first}});
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    // After this no stroke is called Stroke 1, yet the next one becomes Stroke 2, so its number is
    // not the first free one.
    c.setSectionName(QStringLiteral("Outline"));
    c.addSection();
    ASSERT_EQ(c.draft().sections.size(), 2);
    EXPECT_EQ(c.draft().sections[1].name, QStringLiteral("Stroke 2"));
    EXPECT_EQ(c.selectedID(), c.draft().sections[1].id);
    EXPECT_TRUE(c.addingPairs());
    // The new stroke is selected and stands last: it can go up (-1) but not down (1). Once it has
    // moved to the front it can go no further up.
    EXPECT_FALSE(c.canMoveSection(1));
    EXPECT_TRUE(c.canMoveSection(-1));

    // Selection is kept by id, not by position; the id is copied so that it can be compared after
    // the move.
    const QUuid added = *c.selectedID();
    c.moveSection(-1);
    EXPECT_EQ(c.draft().sections[0].id, added);
    EXPECT_EQ(c.selectedID(), added) << "a moved stroke stays selected";
    EXPECT_TRUE(c.addingPairs()) << "moving resets nothing";
    EXPECT_FALSE(c.canMoveSection(-1));

    while (c.canAddSection())
        c.addSection();
    EXPECT_EQ(c.draft().sections.size(), Controller::maximumSections);

    // Ends only when nothing is selected. A removal must therefore leave another stroke selected
    // while there is one, or the check for an empty draft below fails.
    while (c.index()) {
        const qsizetype before = c.draft().sections.size();
        c.removeSection();
        EXPECT_EQ(c.draft().sections.size(), before - 1);
    }
    EXPECT_TRUE(c.draft().sections.isEmpty());
    EXPECT_FALSE(c.selectedID());
}

struct InsertCase {
    const char* name;
    qsizetype pairs;
    qsizetype selected;
    std::optional<qsizetype> insertedAt; // none: nothing happens
};

void PrintTo(const InsertCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class InsertPair : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertPair, AddsTheMidpointPairAfterTheSelectedSpan)
{
    const InsertCase& p = GetParam();
    const EmbroideryShape shape = bar(SatinColumn{{stroke(p.pairs)}});
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    const Controller::Viewport vp = c.viewport(canvasSize);
    const SatinSection before = c.draft().sections[0];
    // In the stroke of 256 pairs neighbouring handles are 36 / 255 = 0.14 mm or about 1.9 canvas
    // points apart, so several lie within reach of the press; the nearest one, exactly under it,
    // has to win.
    const QPointF at = vp.screen(before.right[p.selected]);
    c.dragChanged(at, at, vp); // a press on the handle selects it
    c.dragEnded(at, 0, vp);
    ASSERT_EQ(c.selectedPoint(), (Handle{before.id, true, p.selected}));
    // Taken again after the press, so that anything the press itself does to the point stays out
    // of the comparison with the insertion.
    const SatinSection pressed = c.draft().sections[0];

    c.insertPair();
    const SatinSection& after = c.draft().sections[0];
    if (!p.insertedAt) {
        EXPECT_EQ(after, pressed);
        return;
    }
    // With the new pair at i, its neighbours are i - 1 and i of the old stroke. For five pairs
    // with the last one selected, i is 4 and x = (9 + 18) / 2 = 13.5; with the first one selected,
    // i is 1 and x = (-18 - 9) / 2 = -13.5.
    const qsizetype i = *p.insertedAt;
    ASSERT_EQ(after.left.size(), p.pairs + 1);
    ASSERT_EQ(after.right.size(), p.pairs + 1);
    expectNear(after.left[i], Point2D{(pressed.left[i - 1].x + pressed.left[i].x) / 2, (pressed.left[i - 1].y + pressed.left[i].y) / 2}, 1e-12);
    expectNear(after.right[i], Point2D{(pressed.right[i - 1].x + pressed.right[i].x) / 2, (pressed.right[i - 1].y + pressed.right[i].y) / 2}, 1e-12);
    EXPECT_EQ(c.selectedPoint(), (Handle{before.id, true, i}));
}

// The last pair has no span after it, so the span before it is split. One pair has no span at all,
// and 256 pairs are the maximum, so both of these cases leave the stroke as it was.
INSTANTIATE_TEST_SUITE_P(Editors, InsertPair,
                         ::testing::Values(InsertCase{"LastPairGoesBetweenTheLastTwo", 5, 4, 4},
                                           InsertCase{"FirstPair", 5, 0, 1},
                                           InsertCase{"OnePairStroke", 1, 0, std::nullopt},
                                           InsertCase{"FullStroke", 256, 10, std::nullopt}),
                         CaseNames::byName);

TEST(SatinColumnEditor, DeletingAPairCanLeaveAnInvalidStroke)
{
    const EmbroideryShape shape = bar(SatinColumn{{stroke(2)}});
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    ASSERT_FALSE(c.issue());
    const Controller::Viewport vp = c.viewport(canvasSize);
    const QPointF at = vp.screen(c.draft().sections[0].left[1]);
    c.dragChanged(at, at, vp);
    c.dragEnded(at, 0, vp);
    // Pressing a handle of one rail is enough: both rails lose their point, which keeps them
    // equally long. Deleting may go below the minimum of two pairs; the issue then blocks apply.
    c.deletePair();
    EXPECT_EQ(c.draft().sections[0].left.size(), 1);
    EXPECT_EQ(c.draft().sections[0].right.size(), 1);
    EXPECT_FALSE(c.selectedPoint());
    EXPECT_EQ(c.issue(), QStringLiteral("Column 1: place at least two matched edge pairs (maximum 256)."));
    EXPECT_EQ(c.status(), Controller::Status::issue);
    EXPECT_FALSE(c.canApply());
}

TEST(SatinColumnEditor, AStaleSourceDisablesBothCommitsUntilUndone)
{
    const EmbroideryShape shape = bar(SatinColumn{{stroke(3)}});
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    ASSERT_TRUE(c.canApply());

    const auto moveShape = [&doc] {
        doc->edit([](StitchDocument::Edit& edit) {
            ShapeList shapes = edit.shapes();
            shapes.edit(0).offsetX += 1;
            edit.setShapes(shapes);
        });
    };
    moveShape();
    EXPECT_FALSE(c.sourceIsCurrent());
    EXPECT_FALSE(c.canApply());
    EXPECT_EQ(c.statusText(), QStringLiteral("This object changed in another window. Close this editor and reopen it to keep those changes."));
    EXPECT_FALSE(c.apply());
    EXPECT_FALSE(c.useAutomaticSatin());
    // Undo makes the source current again, so the check goes by the present contents and does not
    // remember that a change took place.
    doc->undo();
    EXPECT_TRUE(c.sourceIsCurrent());
    EXPECT_TRUE(c.canApply());

    // Moving is not the only change that counts: a lock on the shape, raw stitches in the
    // document, or the shape's absence make the source stale too.
    ShapeList locked = doc->shapes();
    locked.edit(0).locked = true;
    doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes(locked); }, startingContent);
    EXPECT_FALSE(c.sourceIsCurrent());
    doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({shape}); }, startingContent);
    EXPECT_TRUE(c.sourceIsCurrent());
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{{0, 0, StitchCommand::end, 0}}); }, startingContent);
    EXPECT_FALSE(c.sourceIsCurrent());
    // The raw stitches are cleared first, so the last check rests on the missing shape alone.
    doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(std::nullopt); }, startingContent);
    doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({}); }, startingContent);
    EXPECT_FALSE(c.sourceIsCurrent());
}

TEST(SatinColumnEditor, ADegenerateScaleOrPendingPointBlocksApply)
{
    EmbroideryShape flat = bar(SatinColumn{{stroke(3)}});
    // A scale of zero folds the x axis into a single value, so placed points cannot be mapped back
    // to stored coordinates.
    flat.scaleX = 0;
    auto doc = document({flat});
    Controller c(doc.get(), flat);
    EXPECT_FALSE(c.canApply());
    EXPECT_FALSE(c.apply());

    const EmbroideryShape shape = bar(SatinColumn{{stroke(3)}});
    auto doc2 = document({shape});
    Controller d(doc2.get(), shape);
    ASSERT_TRUE(d.canApply());
    d.toggleAddingPairs();
    const Controller::Viewport vp = d.viewport(canvasSize);
    // Only the first of the two clicks: the left point waits for its partner, and a draft that
    // could be applied a moment ago is now held back.
    d.dragEnded(vp.screen({0, -3}), 0, vp);
    EXPECT_TRUE(d.pendingLeft());
    EXPECT_FALSE(d.canApply());
    EXPECT_EQ(d.hint(), QStringLiteral("Now click the matching point on the right edge."));
}

struct PickCase {
    const char* name;
    QPointF offset;  // from the target handle, canvas points
    bool otherStroke;
    bool picked;
};

void PrintTo(const PickCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class Picking : public ::testing::TestWithParam<PickCase> {};

TEST_P(Picking, FindsHandlesOfTheSelectedStrokeWithinTenPoints)
{
    const PickCase& p = GetParam();
    SatinSection other = stroke(2, QStringLiteral("Other"));
    // Moves the other stroke's rails to y = -1 and y = 1. They are then 2 mm or 26.5 canvas points
    // away from those of the first stroke, so a press on them is out of reach of the selected
    // stroke's handles.
    for (Point2D& q : other.left)
        q.y = -1;
    for (Point2D& q : other.right)
        q.y = 1;
    const EmbroideryShape shape = bar(SatinColumn{{stroke(3), other}});
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    const Controller::Viewport vp = c.viewport(canvasSize);
    // The first stroke is the selected one, as nothing here selects another; a position on the
    // second must find nothing.
    const SatinSection& target = c.draft().sections[p.otherStroke ? 1 : 0];
    const std::optional<Handle> picked = c.nearest(vp.screen(target.left[1]) + p.offset, vp);
    if (p.picked)
        EXPECT_EQ(picked, (Handle{target.id, false, 1}));
    else
        EXPECT_FALSE(picked);
}

// The limit is exclusive: 9 points away still picks, exactly 10 does not.
INSTANTIATE_TEST_SUITE_P(Editors, Picking,
                         ::testing::Values(PickCase{"NinePoints", {9, 0}, false, true},
                                           PickCase{"TenPoints", {0, 10}, false, false},
                                           PickCase{"OnTheHandle", {0, 0}, false, true},
                                           PickCase{"HandleOfAnotherStroke", {0, 0}, true, false}),
                         CaseNames::byName);

TEST(SatinColumnEditor, EquallyNearLeftAndRightPicksLeft)
{
    SatinSection narrow = stroke(2);
    // The point tested lies midway, 0.05 mm or about 0.66 canvas points from both handles, so
    // distance cannot decide and the left rail wins.
    narrow.left = {{-10, -0.05}, {10, -0.05}};
    narrow.right = {{-10, 0.05}, {10, 0.05}};
    const EmbroideryShape shape = bar(SatinColumn{{narrow}});
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    const Controller::Viewport vp = c.viewport(canvasSize);
    EXPECT_EQ(c.nearest(vp.screen({-10, 0}), vp), (Handle{narrow.id, false, 0}));
}

TEST(SatinColumnEditor, APressAwayFromEveryHandleClearsTheSelectedPoint)
{
    const EmbroideryShape shape = bar(SatinColumn{{stroke(3)}});
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    const Controller::Viewport vp = c.viewport(canvasSize);
    const QPointF at = vp.screen(c.draft().sections[0].left[0]);
    c.dragChanged(at, at, vp);
    c.dragEnded(at, 0, vp);
    ASSERT_TRUE(c.selectedPoint());
    const SatinColumn before = c.draft();
    // 40 points below the left handle is about 3 mm, halfway to the right rail, so no handle is
    // within ten points. The drag that starts there must clear the selection and move nothing.
    const QPointF away = at + QPointF(0, 40);
    c.dragChanged(away, away + QPointF(30, 0), vp);
    c.dragEnded(away + QPointF(30, 0), 30, vp);
    EXPECT_FALSE(c.selectedPoint());
    EXPECT_EQ(c.draft(), before);
}

struct SnapCase {
    const char* name;
    QPointF offset; // canvas points from the outline point (20, 0), on the right edge
    bool onEdge;
};

void PrintTo(const SnapCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class Snapping : public ::testing::TestWithParam<SnapCase> {};

TEST_P(Snapping, DraggedPointsSnapToTheOutlineWithinEightPoints)
{
    const SnapCase& p = GetParam();
    const EmbroideryShape shape = bar(SatinColumn{{stroke(3)}});
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    const Controller::Viewport vp = c.viewport(canvasSize);
    const QPointF from = vp.screen(c.draft().sections[0].right[2]);
    const QPointF to = vp.screen({20, 0}) + p.offset;
    c.dragChanged(from, from, vp);
    c.dragChanged(from, to, vp);
    c.dragEnded(to, 50, vp);
    const Point2D moved = c.draft().sections[0].right[2];
    // Snapping moves the point at a right angle onto the edge, so x becomes 20 and y stays where
    // the pointer is. Farther away the point follows the pointer freely, even outside the outline.
    if (p.onEdge)
        expectNear(moved, Point2D{20, vp.model(to).y}, 1e-9);
    else
        expectNear(moved, vp.model(to), 1e-9);
    EXPECT_FALSE(c.dragHandle());
    EXPECT_EQ(c.selectedPoint(), (Handle{c.draft().sections[0].id, true, 2}));
}

// At 13.25 points per millimetre, 7.5 points are 0.57 mm and snap from either side of the edge. 40
// points inside give x = 16.98 and 30 points outside give x = 22.26, both left as they are.
INSTANTIATE_TEST_SUITE_P(Editors, Snapping,
                         ::testing::Values(SnapCase{"InsideNearTheEdge", {-7.5, 3}, true},
                                           SnapCase{"OutsideNearTheEdge", {7.5, -2}, true},
                                           SnapCase{"FarInside", {-40, 0}, false},
                                           SnapCase{"FarOutside", {30, 0}, false}),
                         CaseNames::byName);

TEST(SatinColumnEditor, PairsAreAddedByTwoClicks)
{
    const EmbroideryShape shape = bar(SatinColumn{{stroke(2)}});
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    c.toggleAddingPairs();
    const Controller::Viewport vp = c.viewport(canvasSize);
    EXPECT_EQ(c.hint(), QStringLiteral("Click the left edge, then the matching right edge. Continue from the start of the stroke toward its end."));

    // A drag of five points or more adds nothing, and presses move no handle.
    const SatinColumn before = c.draft();
    const QPointF handle = vp.screen(before.sections[0].left[0]);
    c.dragChanged(handle, handle + QPointF(5, 0), vp);
    c.dragEnded(handle + QPointF(5, 0), 5, vp);
    EXPECT_FALSE(c.pendingLeft());
    EXPECT_EQ(c.draft(), before);

    const QPointF left = vp.screen({5, -3.9});  // snaps onto the top edge
    const QPointF right = vp.screen({5, 3.9});
    // A travel of 2 points is below the limit of five and still counts as a click.
    c.dragEnded(left, 2, vp);
    ASSERT_TRUE(c.pendingLeft());
    expectNear(*c.pendingLeft(), Point2D{5, -4}, 1e-9);
    c.dragEnded(right, 0, vp);
    EXPECT_FALSE(c.pendingLeft());
    const SatinSection& s = c.draft().sections[0];
    ASSERT_EQ(s.left.size(), 3);
    // The pair goes to the end of the stroke although x = 5 lies between the existing pairs at -18
    // and 18: clicks append and do not sort.
    expectNear(s.left.last(), Point2D{5, -4}, 1e-9);
    expectNear(s.right.last(), Point2D{5, 4}, 1e-9);
}

TEST(SatinColumnEditor, AFullStrokeTakesNoMorePairs)
{
    const EmbroideryShape shape = bar(SatinColumn{{stroke(Controller::maximumPairs)}});
    auto doc = document({shape});
    Controller c(doc.get(), shape);
    c.toggleAddingPairs();
    const Controller::Viewport vp = c.viewport(canvasSize);
    c.dragEnded(vp.screen({0, -4}), 0, vp);
    c.dragEnded(vp.screen({0, 4}), 0, vp);
    EXPECT_EQ(c.draft().sections[0].left.size(), Controller::maximumPairs);
    EXPECT_FALSE(c.pendingLeft());
}

TEST(SatinColumnEditor, ViewportFitsTheShapeAndCountsFlatBoundsAsOneMillimetre)
{
    const Controller::Viewport wide{Bounds2D{-20, -4, 20, 4}, QSizeF(610, 400)};
    // A margin of 35 points on each side leaves 610 - 70 = 540 for 40 mm. The height would allow
    // (400 - 70) / 8 = 41.25, and the smaller scale is taken.
    EXPECT_DOUBLE_EQ(wide.scale(), 540.0 / 40.0);
    const QPointF corner = wide.screen({20, 4});
    EXPECT_DOUBLE_EQ(corner.x(), 610 - 35);
    const Point2D back = wide.model(QPointF(123.4, 56.7));
    EXPECT_NEAR(wide.screen(back).x(), 123.4, 1e-9);
    EXPECT_NEAR(wide.screen(back).y(), 56.7, 1e-9);

    // Bounds 0.2 mm wide and 0 mm high count as 1 by 1 mm, which avoids a division by zero: the
    // scale is the smaller of 600 - 70 = 530 and 470 - 70 = 400.
    const Controller::Viewport flat{Bounds2D{0, 5, 0.2, 5}, QSizeF(600, 470)};
    EXPECT_DOUBLE_EQ(flat.scale(), 400.0);
}

TEST(SatinColumnEditorSheet, ShowsTheStateAndCancelChangesNothing)
{
    const EmbroideryShape shape = bar(SatinColumn{{stroke(3)}});
    auto doc = document({shape});
    SatinColumnEditor sheet(doc.get(), shape);
    sheet.show();
    EXPECT_EQ(sheet.strokeList()->topLevelItemCount(), 1);
    EXPECT_EQ(sheet.strokeList()->topLevelItem(0)->text(2), QStringLiteral("3 pairs"));
    EXPECT_TRUE(sheet.strokeSettings()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.statusLabel()->text(), QStringLiteral("Rails stay inside the outline; openings remain clear."));
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    EXPECT_FALSE(sheet.upButton()->isEnabled());
    EXPECT_FALSE(sheet.downButton()->isEnabled());

    // Adding pairs by clicking the canvas.
    QTest::mouseClick(sheet.addPairsButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.addPairsButton()->text(), QStringLiteral("Finish adding pairs"));
    // The canvas gets its size inside the sheet, so its own viewport is needed here and not one
    // made for canvasSize.
    const Controller::Viewport vp = sheet.canvas()->viewport();
    QTest::mouseClick(sheet.canvas(), Qt::LeftButton, {}, vp.screen({-19, -4}).toPoint());
    EXPECT_FALSE(sheet.applyButton()->isEnabled()) << "a pending left point blocks apply";
    QTest::mouseClick(sheet.canvas(), Qt::LeftButton, {}, vp.screen({-19, 4}).toPoint());
    EXPECT_EQ(sheet.strokeList()->topLevelItem(0)->text(2), QStringLiteral("4 pairs"));

    QTest::mouseClick(sheet.removeButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.strokeSettings()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.strokeList()->topLevelItemCount(), 0);

    // Escape asks first (the strokes were changed); discarding changes nothing.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.closeQuestion() && sheet.closeQuestion()->isVisible(); }));
    QTest::mouseClick(button(sheet.closeQuestion(), QStringLiteral("Discard")), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(doc->shapes().first().satinColumn, shape.satinColumn);
    EXPECT_EQ(doc->undoDepthUsed(), 0);
}

// Pairs placed in the sheet are not dropped without a question, however it is closed.
TEST(SatinColumnEditorSheet, ClosingAsksBeforeDroppingPlacedPairs)
{
    // pairsInTheDesign is 4 only where the answer applies the draft; otherwise the document keeps
    // its 3 pairs.
    struct Case {
        const char* way;
        const char* answer;
        bool staysOpen;
        qsizetype pairsInTheDesign;
    };
    const Case cases[] = {
        {"Escape", "Cancel", true, 3},
        {"Escape", "Discard", false, 3},
        {"Escape", "Apply columns", false, 4},
        {"Cancel button", "Discard", false, 3},
        {"window closed", "Cancel", true, 3},
        {"window closed", "Apply columns", false, 4},
    };
    for (const Case& k : cases) {
        const std::string label = std::string(k.way) + ", " + k.answer;
        const EmbroideryShape shape = bar(SatinColumn{{stroke(3)}});
        auto doc = document({shape});
        SatinColumnEditor sheet(doc.get(), shape);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QPushButton* cancel = button(&sheet, QStringLiteral("Cancel"));
        ASSERT_TRUE(cancel);
        // One pair clicked onto the bar's left end.
        QTest::mouseClick(sheet.addPairsButton(), Qt::LeftButton);
        const Controller::Viewport vp = sheet.canvas()->viewport();
        QTest::mouseClick(sheet.canvas(), Qt::LeftButton, {}, vp.screen({-19, -4}).toPoint());
        QTest::mouseClick(sheet.canvas(), Qt::LeftButton, {}, vp.screen({-19, 4}).toPoint());
        ASSERT_EQ(sheet.controller()->draft().sections[0].left.size(), 4) << label;

        // way is a char pointer, so it is compared through std::string; == on two pointers would
        // compare addresses.
        if (k.way == std::string("Escape"))
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else if (k.way == std::string("Cancel button"))
            QTest::mouseClick(cancel, Qt::LeftButton);
        else
            sheet.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.closeQuestion() && sheet.closeQuestion()->isVisible(); })) << label;
        EXPECT_TRUE(sheet.isVisible()) << label << ": nothing is dropped before the answer";
        EXPECT_EQ(sheet.closeQuestion()->text(), QStringLiteral("Apply satin column changes to \u201CBar\u201D?"));
        EXPECT_EQ(sheet.closeQuestion()->informativeText(), QStringLiteral("Your edits have not been applied."));
        QPushButton* answer = button(sheet.closeQuestion(), QString::fromUtf8(k.answer));
        ASSERT_TRUE(answer) << label;
        QTest::mouseClick(answer, Qt::LeftButton);
        // The question has to be gone before the sheet is looked at, since its answer decides
        // whether the sheet closes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.closeQuestion(); })) << label;
        EXPECT_EQ(sheet.isVisible(), k.staysOpen) << label;
        ASSERT_TRUE(doc->shapes().first().satinColumn) << label;
        EXPECT_EQ(doc->shapes().first().satinColumn->sections[0].left.size(), k.pairsInTheDesign) << label;
        // Cancel returns to the sheet with the fourth pair still in the draft and the document
        // untouched.
        if (k.staysOpen) {
            EXPECT_EQ(sheet.controller()->draft().sections[0].left.size(), 4) << label << ": the pairs are still there";
            EXPECT_EQ(doc->undoDepthUsed(), 0) << label;
        }
    }
}

TEST(SatinColumnEditorSheet, WorkThatCannotBeAppliedIsOnlyDiscardedOrKept)
{
    // The first point of a pair placed: nothing to apply yet.
    const EmbroideryShape shape = bar(SatinColumn{{stroke(3)}});
    auto doc = document({shape});
    SatinColumnEditor sheet(doc.get(), shape);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QTest::mouseClick(sheet.addPairsButton(), Qt::LeftButton);
    const Controller::Viewport vp = sheet.canvas()->viewport();
    QTest::mouseClick(sheet.canvas(), Qt::LeftButton, {}, vp.screen({-19, -4}).toPoint());
    ASSERT_TRUE(sheet.controller()->pendingLeft());
    // With a left point waiting the draft cannot be applied, so the question changes its wording
    // and offers no Apply columns.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.closeQuestion() && sheet.closeQuestion()->isVisible(); }));
    QMessageBox* question = sheet.closeQuestion();
    EXPECT_EQ(question->text(), QStringLiteral("Discard satin column changes to \u201CBar\u201D?"));
    EXPECT_TRUE(question->informativeText().endsWith(QStringLiteral("A pair still waits for its point on the right edge.")));
    EXPECT_FALSE(button(question, QStringLiteral("Apply columns")));
    EXPECT_EQ(question->defaultButton(), button(question, QStringLiteral("Cancel"))) << "Return keeps the work";
    // Escape answers the question, not the sheet: the work stays.
    QTest::keyClick(question, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.closeQuestion(); }));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.controller()->pendingLeft());
}

TEST(SatinColumnEditorSheet, WithNothingChangedItClosesAtOnce)
{
    const EmbroideryShape shape = bar(SatinColumn{{stroke(3)}});
    auto doc = document({shape});
    for (const char* way : {"Escape", "window closed"}) {
        SatinColumnEditor sheet(doc.get(), shape);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        // Looking around changes nothing of the work.
        QTest::mouseClick(sheet.addPairsButton(), Qt::LeftButton);
        // Adding mode is switched on and off again; the mode is not part of the draft, so it does
        // not count as a change.
        QTest::mouseClick(sheet.addPairsButton(), Qt::LeftButton);
        if (way == std::string("Escape"))
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else
            sheet.close();
        EXPECT_FALSE(sheet.closeQuestion()) << way;
        EXPECT_FALSE(sheet.isVisible()) << way;
        EXPECT_EQ(sheet.result(), QDialog::Rejected) << way;
    }
}

TEST(SatinColumnEditorSheet, TheStitchTabButtonOpensItForACopyOfTheShape)
{
    const EmbroideryShape shape = bar(SatinColumn{{stroke(3)}});
    auto doc = document({shape});
    doc->setSelectedIDs({shape.id});
    // A plain widget stands in as the parent: it owns the view made with new, and the sheet is
    // found among its descendants.
    QWidget window;
    auto* view = new StitchSettingsView(doc.get(), nullptr, &window);
    ASSERT_EQ(view->controller().satinColumnsButtonTitle(), QStringLiteral("Edit satin columns…"));
    view->controller().openSatinEditor();
    auto* sheet = window.findChild<SatinColumnEditor*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->controller()->shape().id, shape.id);
    EXPECT_TRUE(view->controller().satinEditorShape());
    sheet->reject();
    EXPECT_FALSE(view->controller().satinEditorShape()) << "closing the sheet releases the copy";
}

} // namespace

} // namespace satin_column_editor_tests

/*
 * These tests run the editor's widgets against a controller: first the inspector alone, then the
 * whole sheet, then the sheet opened from the menu of a launched window. Input arrives as clicks
 * and key presses, and results are read from the nodes, the labels and the document. Much of it
 * turns on focus: it decides when a typed coordinate is written, which point receives it and what
 * the Delete command means. For that reason many tests show their widgets and wait for exposure,
 * activation or pending events before checking. Refusals must appear in the sheet while it is open
 * and in the window's store otherwise.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Application/CorvelloApp.h"
#include "App/VantorStore.h"
#include "Editors/BezierEditorTestSupport.h"
#include "Editors/BezierOutlineEditor.h"
#include "Editors/BezierOutlineEditorCanvas.h"
#include "Editors/BezierOutlineEditorInspector.h"
#include "SharedViews/ValueField.h"
#include "Support/LaunchedWindow.h"
#include "Workspace/WorkspaceActions.h"
#include "Workspace/WorkspaceWindow.h"
#include "Support/Waiting.h"

using namespace BezierTest;
using Part = BezierOutlineEditorController::Part;

namespace {

// Selecting the old text first makes the typing replace it, and Return commits the value as a user
// would.
void type(ValueField* field, const QString& text)
{
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
}

// Finds the label by its object name, not its text; the result is null when there is none.
QLabel* labelNamed(QWidget* root, const char* name) { return root->findChild<QLabel*>(QString::fromLatin1(name)); }

} // namespace

TEST(BezierOutlineEditorInspector, ModeSwitchBringsTheIncomingHandleInLine)
{
    struct Case {
        BezierNodeMode mode;
        Point2D incoming;
    };
    // Outgoing points right 3 mm, incoming up 2 mm.
    for (const Case& c : QList<Case>{{BezierNodeMode::smooth, {-2, 0}}, {BezierNodeMode::symmetric, {-3, 0}}, {BezierNodeMode::corner, {0, -2}}}) {
        Fixture f({bezierShape({contour({node({0, 0}, {0, -2}, {3, 0}), corner({10, 0}), corner({10, 10})})})});
        BezierOutlineEditorInspector inspector(f.editor.get());
        f.select(0, 0);
        inspector.modeButton(c.mode)->click();
        const BezierNode n = f.nodeAt(0, 0);
        EXPECT_EQ(n.mode, c.mode);
        EXPECT_NEAR(n.incoming.x, c.incoming.x, 1e-12);
        EXPECT_NEAR(n.incoming.y, c.incoming.y, 1e-12);
        EXPECT_EQ(n.outgoing, (Point2D{3, 0}));
        // The node is a corner to begin with, so choosing corner again records nothing.
        EXPECT_EQ(f.editor->history().undoStack.size(), c.mode == BezierNodeMode::corner ? 0 : 1);
    }
    // Both handles on the anchor: only the mode changes.
    for (BezierNodeMode mode : {BezierNodeMode::smooth, BezierNodeMode::symmetric}) {
        // Handles of zero length have no direction to align, so the points must come through
        // unchanged.
        Fixture f({square});
        f.select(0, 0);
        f.editor->setMode(mode);
        EXPECT_EQ(f.nodeAt(0, 0).incoming, (Point2D{0, 0}));
        EXPECT_EQ(f.nodeAt(0, 0).outgoing, (Point2D{0, 0}));
        EXPECT_EQ(f.nodeAt(0, 0).mode, mode);
    }
}

TEST(BezierOutlineEditorInspector, TypedCoordinatesMoveTheSelectedPart)
{
    // The node is marked symmetric although its handles are 1 mm and 2 mm long. Moving the anchor
    // keeps these lengths; mirroring happens once a handle itself is moved.
    Fixture f({bezierShape({contour({node({1, 1}, {0, 1}, {3, 1}, BezierNodeMode::symmetric), corner({10, 0}), corner({10, 10})})})});
    BezierOutlineEditorInspector inspector(f.editor.get());
    inspector.show();
    // The fields need a window on screen before focus and key events behave as they do for a user.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
    f.select(0, 0);
    ASSERT_TRUE(inspector.showsNodeControls());

    type(inspector.xField(), QStringLiteral("12.5"));
    BezierNode n = f.nodeAt(0, 0);
    // The anchor goes from x = 1 to 12.5, a shift of 11.5, which takes the handles from 0 to 11.5
    // and from 3 to 14.5.
    EXPECT_EQ(n.anchor, (Point2D{12.5, 1}));
    EXPECT_EQ(n.incoming, (Point2D{11.5, 1})) << "the handles travel with the anchor";
    EXPECT_EQ(n.outgoing, (Point2D{14.5, 1}));
    EXPECT_EQ(inspector.xField()->lineEdit()->text(), QStringLiteral("12.50"));
    EXPECT_EQ(f.editor->history().undoStack.size(), 1);

    // A number that is too large, a word, a leading space and a number with a stray letter after
    // it: in each case the node stays and the field returns to its last good value.
    for (const char* refused : {"12000", "abc", " 3", "1.000001e1x"}) {
        type(inspector.xField(), QString::fromLatin1(refused));
        EXPECT_EQ(f.nodeAt(0, 0), n) << refused;
        EXPECT_EQ(inspector.xField()->lineEdit()->text(), QStringLiteral("12.50")) << refused;
    }
    // The text is a valid number, but it differs from 12.5 by a millionth, which is too little to
    // count as an edit.
    type(inspector.xField(), QStringLiteral("12.500001"));
    EXPECT_EQ(f.editor->history().undoStack.size(), 1) << "a value this close records nothing";

    inspector.partPicker()->setCurrentIndex(2);
    // Setting the index from code does not emit activated, which Qt reserves for a choice by the
    // user, so the test sends it itself.
    Q_EMIT inspector.partPicker()->activated(2);
    ASSERT_EQ(f.editor->selection()->part, Part::outgoing);
    EXPECT_EQ(inspector.xField()->lineEdit()->text(), QStringLiteral("14.50"));
    type(inspector.yField(), QStringLiteral("5"));
    n = f.nodeAt(0, 0);
    // The handle now lies (2, 4) from the anchor at (12.5, 1), so its mirror image is (10.5, -3).
    EXPECT_EQ(n.outgoing, (Point2D{14.5, 5}));
    EXPECT_EQ(n.incoming, (Point2D{10.5, -3})) << "the symmetric node mirrors the other handle";
    EXPECT_EQ(n.anchor, (Point2D{12.5, 1}));
}

TEST(BezierOutlineEditorInspector, EmptyStateSelectsTheFirstAnchorAndDeleteFollowsTheCount)
{
    // The first contour has the minimum of three anchors and the second has one to spare, so the
    // delete button must follow the selected contour and not the total of seven.
    Fixture f({polygonShape({circlePoints(3), circlePoints(4)})});
    BezierOutlineEditorInspector inspector(f.editor.get());
    EXPECT_FALSE(inspector.showsNodeControls());
    QPushButton* selectFirst = nullptr;
    QPushButton* remove = nullptr;
    // The buttons are found by their visible text, so a change of caption has to be made here as
    // well.
    for (QPushButton* b : inspector.findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Select first anchor"))
            selectFirst = b;
        if (b->text() == QStringLiteral("Delete anchor"))
            remove = b;
    }
    ASSERT_TRUE(selectFirst && remove);
    selectFirst->click();
    EXPECT_TRUE(inspector.showsNodeControls());
    EXPECT_EQ(f.editor->selection()->nodeID, f.nodeAt(0, 0).id);
    EXPECT_FALSE(remove->isEnabled()) << "three anchors";
    f.select(1, 0);
    EXPECT_TRUE(remove->isEnabled()) << "four anchors";
    // Deleting clears the selection, which brings the inspector back to its empty state.
    remove->click();
    EXPECT_EQ(f.editor->totalAnchors(), 6);
    EXPECT_FALSE(inspector.showsNodeControls());
}

TEST(BezierOutlineEditorInspector, NotesFollowTheKindOfObject)
{
    EmbroideryShape guided = bezierShape({cornerContour({{0, 0}, {10, 0}, {10, 10}})});
    guided.satinColumn = SatinColumn{};
    // The conversion note belongs to polygons, which become curves on apply; the satin note
    // belongs to objects that carry a satin column.
    struct Case {
        const char* name;
        EmbroideryShape shape;
        bool satinNote, conversionNote;
    };
    const QList<Case> cases{
        {"polygons", square, false, true},
        {"curves", bezierShape({cornerContour({{0, 0}, {10, 0}, {10, 10}})}), false, false},
        {"curves with satin guides", guided, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({c.shape});
        BezierOutlineEditorInspector inspector(f.editor.get());
        // A child of a hidden window reports itself as not visible, so the inspector must be shown
        // before the notes are checked.
        inspector.show();
        EXPECT_EQ(labelNamed(&inspector, "satinNote")->isVisible(), c.satinNote);
        EXPECT_EQ(labelNamed(&inspector, "conversionNote")->isVisible(), c.conversionNote);
    }
}

TEST(BezierOutlineEditorSheet, FailedLoadDisablesApplyAndOriginal)
{
    // One point above the limit makes the load fail. The document is built directly here because
    // the sheet creates its own controller.
    StitchDocument doc(QUuid::createUuid(), QStringLiteral("Test"), {polygonShape({circlePoints(20001)})});
    doc.setSelectedIDs({doc.shapes().first().id});
    // The sheet is made without a parent, so the smart pointer is what deletes it.
    std::unique_ptr<QDialog> dialog(BezierOutlineEditor::make(&doc, nullptr));
    auto* sheet = qobject_cast<BezierOutlineEditor*>(dialog.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->applyButton()->isEnabled());
    EXPECT_EQ(sheet->applyButton()->text(), QStringLiteral("Apply Bézier outline"));
    EXPECT_FALSE(sheet->originalToggle()->isEnabled());
    EXPECT_EQ(sheet->message()->text(), *sheet->controller()->initializationError());
    EXPECT_TRUE(sheet->controller()->contours().isEmpty());
    EXPECT_EQ(sheet->sizeLabel()->text(), QString()) << "no outline was loaded, so there is no size";
    // Saves a picture of the failed sheet when the environment variable names a folder; the test's
    // outcome does not depend on it.
    if (const QString dir = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !dir.isEmpty())
        sheet->grab().save(dir + QStringLiteral("/bezier-load-failure.png"));

    // The sheet is made for the selected object, so an empty selection yields a null pointer
    // instead of an empty sheet.
    doc.setSelectedIDs({});
    EXPECT_EQ(BezierOutlineEditor::make(&doc, nullptr), nullptr) << "no selected object, no sheet";

    // A loaded outline shows its size.
    StitchDocument loaded(QUuid::createUuid(), QStringLiteral("Test"), {square});
    BezierOutlineEditor squareSheet(&loaded, square);
    EXPECT_EQ(squareSheet.sizeLabel()->text(), QStringLiteral("10.00 × 10.00 mm"));
}

TEST(BezierOutlineEditorSheet, ApplyClosesTheSheetAndCancelChangesNothing)
{
    for (bool applying : {true, false}) {
        StitchDocument doc(QUuid::createUuid(), QStringLiteral("Test"), {square});
        // The generator returns no stitches, so applying the outline does not depend on real
        // stitch generation.
        doc.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
        doc.setSelectedIDs({square.id});
        BezierOutlineEditor sheet(&doc, *doc.selectedShape());
        sheet.show();
        sheet.controller()->selectFirstAnchor();
        // The 1 mm nudge gives both runs a changed draft: one has something to store, the other
        // something to discard.
        QTest::keyClick(sheet.canvas(), Qt::Key_Right, Qt::ShiftModifier);
        // The keys go to the canvas, yet Return and Escape must reach the sheet, because the
        // controller does not take them.
        QTest::keyClick(sheet.canvas(), applying ? Qt::Key_Return : Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), applying ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(doc.undoDepthUsed(), applying ? 1 : 0);
        // The object was a polygon, so it has curves afterwards only if the draft was applied.
        EXPECT_EQ(doc.shapes().first().bezierContours.has_value(), applying);
    }
}

// Adds nothing to the launched window it inherits from; it gives these tests their own suite name.
class BezierOutlineEditorWindow : public LaunchedWindow {};

TEST_F(BezierOutlineEditorWindow, TheMenuCommandOpensTheSheetAndDeleteFollowsItsFocus)
{
    StitchDocument* doc = window->document();
    ASSERT_NE(doc, nullptr);
    // Content set this way uses no undo step, so the depth of 0 at the end shows that the
    // cancelled sheet left none either.
    doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({polygonShape({circlePoints(4)}, QStringLiteral("Patch"))}); }, startingContent);
    doc->setSelectedIDs({doc->shapes().first().id});
    // One menu action serves both purposes: its text and enabled state follow the focus, so the
    // same pointer is checked throughout.
    QAction* remove = window->actions()->action(MenuCommand::deleteObject);
    window->actions()->action(MenuCommand::editBezierOutline)->trigger();
    BezierOutlineEditor* sheet = nullptr;
    // The sheet may appear some time after the command, so the condition looks for it again on
    // each try and keeps the pointer it finds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = window->findChild<BezierOutlineEditor*>()) && sheet->isVisible(); }, TestWaiting::generousMS));
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    sheet->canvas()->setFocus();
    // The caption is waited for because the menu need not follow a change of focus at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return remove->text() == QStringLiteral("Delete Anchor"); }, TestWaiting::generousMS));
    EXPECT_FALSE(remove->isEnabled()) << "no anchor selected";
    sheet->controller()->selectFirstAnchor();
    EXPECT_TRUE(remove->isEnabled());
    remove->trigger();
    EXPECT_EQ(sheet->controller()->totalAnchors(), 3) << "the menu item deletes the anchor";
    EXPECT_EQ(doc->shapes().size(), 1);

    // Focus leaves the canvas for a button of the same sheet. The command then refers to the
    // object again, but stays disabled so that the object being edited cannot be removed from
    // under the sheet.
    sheet->applyButton()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return remove->text() == QStringLiteral("Delete Object"); }, TestWaiting::generousMS));
    EXPECT_FALSE(remove->isEnabled()) << "no object deletion while the editor is open";

    sheet->reject();
    // The document keeps a flag for the open editor; waiting for it to clear shows that closing
    // the sheet has reached the document.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->showBezierEditor(); }, TestWaiting::generousMS));
    EXPECT_EQ(doc->undoDepthUsed(), 0);
}

// A refused apply is said once, in the sheet, which stays open with the curves; the same
// refusal without the sheet reaches the window's alert.
TEST_F(BezierOutlineEditorWindow, ARefusedApplyIsShownInTheSheetAndNotAlsoInAnAlert)
{
    StitchDocument* doc = window->document();
    ASSERT_NE(doc, nullptr);
    doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({polygonShape({circlePoints(4)}, QStringLiteral("Patch"))}); }, startingContent);
    // The id is copied now because it is needed once more after the sheet has closed.
    const QUuid id = doc->shapes().first().id;
    doc->setSelectedIDs({id});
    window->actions()->action(MenuCommand::editBezierOutline)->trigger();
    BezierOutlineEditor* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = window->findChild<BezierOutlineEditor*>()) && sheet->isVisible(); }, TestWaiting::generousMS));
    doc->editSelected([](EmbroideryShape& s) { s.colorHex = QStringLiteral("#00FF00"); }); // changed meanwhile
    // Read after the recolouring, so that a step used by that change is not blamed on the refused
    // apply.
    const qsizetype depth = doc->undoDepthUsed();

    sheet->applyButton()->click();
    // The result of the wait below is dropped on purpose: if the text never arrives, the
    // comparison that follows reports what was shown instead.
    const QString changedMeanwhile = QStringLiteral(
        "This object changed while its curve editor was open. Close and reopen the editor to keep those changes.");
    (void)QTest::qWaitFor([&] { return sheet->message()->text() == changedMeanwhile; }, TestWaiting::generousMS);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->message()->text(), changedMeanwhile);
    EXPECT_EQ(doc->undoDepthUsed(), depth);
    // The store feeds the window's alert, so it must stay empty while the sheet shows the message
    // itself.
    EXPECT_FALSE(app->store()->errorMessage());
    EXPECT_TRUE(window->findChildren<QMessageBox*>().isEmpty());

    sheet->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->showBezierEditor(); }, TestWaiting::generousMS));
    // An empty list of contours is refused by the document itself. With no sheet open to show the
    // reason, it has to arrive in the store.
    EXPECT_FALSE(doc->applyBezierContours({}, id, std::nullopt));
    EXPECT_EQ(app->store()->errorMessage(), QStringLiteral("A curve object must have between 1 and 5,000 closed contours."));
}

// A coordinate typed for one point belongs to it: when another point is selected (by the
// canvas or a key, the field keeping its focus), the typing is dropped, the field shows the
// new point, and the focus loss writes nothing.
TEST(BezierOutlineEditorInspector, ACoordinateTypedForOnePointNeverMovesAnother)
{
    // With equal x the field's value is 10.00 for both points, so a field that refreshed only on a
    // changed value would keep the typed 25. The second run covers that.
    for (bool sameX : {false, true}) {
        SCOPED_TRACE(sameX ? "points with equal x" : "points with different x");
        Fixture f({bezierShape({contour({corner({10, 0}), corner({sameX ? 10.0 : 20.0, 10}), corner({0, 10})})})});
        BezierOutlineEditorInspector inspector(f.editor.get());
        inspector.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
        f.select(0, 0);
        const BezierNode first = f.nodeAt(0, 0), second = f.nodeAt(0, 1);
        QLineEdit* x = inspector.xField()->lineEdit();
        x->setFocus();
        x->selectAll();
        QTest::keyClicks(x, QStringLiteral("25"));
        // The selection changes through the fixture, so the field keeps its focus and its
        // unfinished text, unlike a click elsewhere.
        f.select(0, 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(x->text(), sameX ? QStringLiteral("10.00") : QStringLiteral("20.00"));
        // Losing focus normally writes what was typed, which makes this the moment when 25 could
        // land on the second point.
        x->clearFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(f.nodeAt(0, 0), first);
        EXPECT_EQ(f.nodeAt(0, 1), second);
        EXPECT_EQ(f.editor->history().undoStack.size(), 0);
    }
}

// The same typing, then another point picked through the sheet's own controls: a click on the
// canvas and the Next button take the focus before they select, so the typing is written to
// the point it was typed for; the next point never moves.
TEST(BezierOutlineEditorInspector, ACoordinateTypedBeforePickingAnotherPointMovesOnlyItsOwnPoint)
{
    for (bool byCanvas : {true, false}) {
        SCOPED_TRACE(byCanvas ? "canvas" : "Next button");
        Fixture f({bezierShape({contour({corner({10, 0}), corner({20, 10}), corner({0, 10})})})});
        // Canvas and inspector share one window so that focus can pass between them. The host is
        // declared after the fixture and so destroyed before it, which means its widgets go before
        // the controller they point to.
        QWidget host;
        auto* row = new QHBoxLayout(&host);
        auto* canvas = new BezierOutlineEditorCanvas(f.editor.get(), &host);
        canvas->setFixedSize(500, 400);
        row->addWidget(canvas);
        auto* inspector = new BezierOutlineEditorInspector(f.editor.get(), &host);
        row->addWidget(inspector);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // Focus changes are delivered to the active window, and this test depends on the field
        // losing its focus.
        QApplication::setActiveWindow(&host);
        f.select(0, 0);
        QCoreApplication::processEvents();
        const BezierNode second = f.nodeAt(0, 1);
        QLineEdit* x = inspector->xField()->lineEdit();
        x->setFocus();
        x->selectAll();
        QTest::keyClicks(x, QStringLiteral("25"));
        if (byCanvas) {
            // The anchor's document position is turned into a canvas pixel with the mapping for
            // the canvas's current size, so the click lands on the second point.
            QTest::mouseClick(canvas, Qt::LeftButton, {}, f.editor->mapping(canvas->size()).toCanvas(Point2D{20, 10}).toPoint());
        } else {
            QPushButton* next = nullptr;
            for (QPushButton* b : inspector->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Next"))
                    next = b;
            ASSERT_TRUE(next);
            QTest::mouseClick(next, Qt::LeftButton);
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(f.editor->selection());
        EXPECT_EQ(f.editor->selection()->nodeID, second.id);
        // The typed 25 went to the point it was meant for, before the selection moved on; the
        // second point is still as it was.
        EXPECT_EQ(f.nodeAt(0, 0).anchor, (Point2D{25, 0}));
        EXPECT_EQ(f.nodeAt(0, 1), second);
        EXPECT_EQ(x->text(), QStringLiteral("20.00"));
        // No edit may be left waiting in the field, or a later loss of focus could write it to the
        // newly selected point.
        EXPECT_FALSE(inspector->xField()->controller().isEdited());
    }
}

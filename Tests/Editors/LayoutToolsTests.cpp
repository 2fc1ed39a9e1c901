/*
 * Checks the arrange panel at three levels: its controller alone, its view, and the view hosted in
 * the inspector and worked with mouse and key events. Each test builds an in-memory document with
 * documentWith, puts a controller or view on it, then compares what is enabled with the selection
 * and what an action leaves in the shapes and the undo history. The controllers and views get a
 * raw pointer to the document, so it is declared first and outlives them. Rules with thresholds
 * are laid out as case tables, and the expected positions follow from the sizes that the shape
 * helpers fix.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Editors/LayoutToolsController.h"
#include "Editors/LayoutToolsView.h"
#include "Inspector/InspectorPanel.h"
#include "SharedViews/ValueField.h"
#include "Support/StraightContours.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace layout_tools_tests {

namespace {

using StraightContours::rect;

// Puts all the contours into one object, so two rectangles that lie apart make a single object
// with two islands. The shared default colour keeps colour from deciding whether objects can be
// combined unless a case sets its own.
EmbroideryShape shape(const QList<Contour>& contours, const QString& color = QStringLiteral("#AA0000"))
{
    EmbroideryShape s;
    s.name = QStringLiteral("Shape");
    s.polygonContours = contours;
    s.colorHex = color;
    return s;
}

// The side is 10 with (x, y) as the minimum corner; expected edges and grid steps further down are
// worked out from that size.
EmbroideryShape square(double x, double y, const QString& color = QStringLiteral("#AA0000"))
{
    return shape({rect(x, y, x + 10, y + 10)}, color);
}

// Selects the first `selectFirst` shapes by id; 0 leaves nothing selected and a count beyond the
// list stops at its end. The generator returns no stitches, so results depend on the shapes alone.
// Tests that expect an undo depth of exactly 1 after an action also rely on this set-up recording
// no step.
std::unique_ptr<StitchDocument> documentWith(const QList<EmbroideryShape>& shapes, qsizetype selectFirst)
{
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Layout"), shapes);
    doc->setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < selectFirst && i < shapes.size(); ++i)
        ids.insert(shapes[i].id);
    doc->setSelectedIDs(ids);
    return doc;
}

} // namespace

TEST(LayoutToolsControllerTest, EnablingFollowsTheEditableSelection)
{
    EmbroideryShape locked = square(20, 0);
    locked.locked = true;
    EmbroideryShape hidden = square(40, 0);
    hidden.visible = false;
    const EmbroideryShape islands = shape({rect(0, 0, 10, 10), rect(20, 0, 30, 10)});
    struct Case {
        const char* name;
        QList<EmbroideryShape> shapes;
        qsizetype selected; // the first shapes are selected
        QString count;
        bool align, distribute, turn, combine, separate, note;
    };
    // The rows pin the thresholds: one editable object can be turned, two can be aligned, three
    // can be distributed. Combining needs two of one colour, compared without regard to case, and
    // separating needs an object with several islands. A locked or hidden object is left out of
    // the count, so two selected with one locked reads "1 selected" and brings up the note.
    const Case cases[] = {
        {"nothing selected", {square(0, 0), square(20, 0)}, 0, "", false, false, false, false, false, false},
        {"one object", {square(0, 0)}, 1, "1 selected", false, false, true, false, false, false},
        {"one object of two islands", {islands}, 1, "1 selected", false, false, true, false, true, false},
        {"two, one of them locked", {square(0, 0), locked}, 2, "1 selected", false, false, true, false, false, true},
        {"two, one of them hidden", {square(0, 0), hidden}, 2, "1 selected", false, false, true, false, false, true},
        {"two colours differing in case only", {square(0, 0, "#AA0000"), square(20, 0, "#aa0000")}, 2, "2 selected", true, false, true, true, false, false},
        {"two colours", {square(0, 0, "#AA0000"), square(20, 0, "#00AA00")}, 2, "2 selected", true, false, true, false, false, false},
        {"three objects", {square(0, 0), square(20, 0), islands}, 3, "3 selected", true, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = documentWith(c.shapes, c.selected);
        LayoutToolsController controller(doc.get());
        EXPECT_EQ(controller.selectionCountText(), c.count);
        EXPECT_EQ(controller.canAlign(), c.align);
        EXPECT_EQ(controller.canDistribute(), c.distribute);
        EXPECT_EQ(controller.canMirrorOrRotate(), c.turn);
        EXPECT_EQ(controller.canCombine(), c.combine);
        EXPECT_EQ(controller.canSeparate(), c.separate);
        EXPECT_EQ(controller.showsStayInPlaceNote(), c.note);
    }
}

TEST(LayoutToolsControllerTest, EnablingFollowsLaterChangesOfTheDocument)
{
    auto doc = documentWith({square(0, 0), square(20, 0)}, 1);
    LayoutToolsController controller(doc.get());
    ASSERT_FALSE(controller.canAlign());
    // No event loop turn runs between a change and the checks after it, so the controller's
    // answers have to be current as soon as the document call returns.
    doc->setSelectedIDs({doc->shapes()[0].id, doc->shapes()[1].id});
    EXPECT_TRUE(controller.canAlign());
    EXPECT_TRUE(controller.canCombine());
    // The second object becomes two islands: "Separate" follows the new outline.
    doc->editSelected([](EmbroideryShape& s) {
        // The edit is applied to both selected squares; a first point at x = 20 picks out the
        // second. The added rectangle starts at x = 40, clear of the square's right edge at 30, so
        // it counts as a separate island.
        if (s.polygonContours.first().first().x == 20)
            s.polygonContours.append(rect(40, 0, 45, 5));
    });
    EXPECT_TRUE(controller.canSeparate());
    doc->undo();
    EXPECT_FALSE(controller.canSeparate());
}

TEST(LayoutToolsControllerTest, MirroringMovesOnlyTheEditableObjects)
{
    EmbroideryShape locked = square(20, 0);
    locked.locked = true;
    auto doc = documentWith({shape({rect(0, 0, 10, 4)}), locked}, 2);
    LayoutToolsController controller(doc.get());
    const Bounds2D lockedBefore = doc->shapes()[1].bounds();
    controller.mirror(false);
    EXPECT_EQ(doc->undoDepthUsed(), 1);
    EXPECT_EQ(doc->shapes()[1].bounds().minX, lockedBefore.minX);
    EXPECT_EQ(doc->shapes()[1].bounds().minY, lockedBefore.minY);
    EXPECT_EQ(doc->shapes()[1].polygonContours, locked.polygonContours);
    // A mirrored rectangle can cover the very same area, so the point lists are compared instead
    // of the bounds.
    EXPECT_NE(doc->shapes()[0].polygonContours, (QList<Contour>{rect(0, 0, 10, 4)}));
}

TEST(LayoutToolsControllerTest, RepeatGridLimitsAndTitle)
{
    struct Case {
        int columns, rows;
        qsizetype editable;
        bool enabled;
        QString title;
    };
    // The title counts copies of the whole selection, while the limit also weighs the objects in
    // it: 10 × 10 copies of 10 objects make 1,000 and are allowed, 20 × 20 copies of 3 make 1,200
    // and are refused. A 1 × 1 grid is refused because it would add nothing.
    const Case cases[] = {
        {2, 1, 1, true, "Create 2 copies including original"},
        {1, 1, 1, false, "Create 1 copy including original"},
        {2, 1, 0, false, "Create 2 copies including original"},
        {20, 20, 3, false, "Create 400 copies including original"},
        {10, 10, 10, true, "Create 100 copies including original"},
        {25, 0, 1, true, "Create 20 copies including original"}, // the steppers stop at 1 and 20
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        QList<EmbroideryShape> shapes;
        // With no editable object the document still holds one unselected square, so the refusal
        // comes from the empty selection and not from an empty document.
        for (qsizetype i = 0; i < std::max<qsizetype>(c.editable, 1); ++i)
            shapes.append(square(12.0 * double(i), 0));
        auto doc = documentWith(shapes, c.editable);
        LayoutToolsController controller(doc.get());
        controller.setColumns(c.columns);
        controller.setRows(c.rows);
        EXPECT_EQ(controller.canRepeat(), c.enabled);
        EXPECT_EQ(controller.repeatButtonTitle(), c.title);
    }

    auto doc = documentWith({square(0, 0)}, 1);
    LayoutToolsController controller(doc.get());
    controller.setColumns(3);
    controller.setGapX(2);
    controller.repeat();
    ASSERT_EQ(doc->shapes().size(), 3);
    // The original counts as the first of the three, so the last copy stands two steps away, each
    // the width of 10 plus the gap of 2: 24.
    EXPECT_DOUBLE_EQ(doc->shapes()[2].offsetX, 2 * (10.0 + 2.0));
}

TEST(LayoutToolsControllerTest, CentringNeedsShapesOrNeedleCommandsAndBuildingNeedsOutlines)
{
    auto empty = documentWith({}, 0);
    LayoutToolsController none(empty.get());
    EXPECT_FALSE(none.canCenterDesign());
    EXPECT_TRUE(none.canBuild());

    auto dst = documentWith({}, 0);
    // Loading the commands as starting content records no undo step, which the final check of
    // depth 0 depends on.
    dst->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{{1, 1, StitchCommand::stitch, 0}, {1, 1, StitchCommand::end, 0}}); }, startingContent);
    LayoutToolsController stitches(dst.get());
    EXPECT_TRUE(stitches.canCenterDesign());
    EXPECT_FALSE(stitches.canBuild());
    // Called although building is disabled: the action itself has to refuse, not just the button
    // that leads to it.
    stitches.addShape();
    EXPECT_TRUE(dst->shapes().isEmpty());
    EXPECT_EQ(dst->undoDepthUsed(), 0);
}

TEST(LayoutToolsControllerTest, TheBuilderShowsTheFieldsOfItsKind)
{
    struct Case {
        ShapePrimitive kind;
        bool radius, border, sides;
        QString add;
    };
    const Case cases[] = {
        {ShapePrimitive::rectangle, true, false, false, "Add rectangle"},
        {ShapePrimitive::ellipse, false, false, false, "Add ellipse"},
        {ShapePrimitive::polygon, false, false, true, "Add polygon"},
        {ShapePrimitive::frame, true, true, false, "Add frame"},
    };
    // One view serves all the rows, so each change of kind must also hide the fields that the
    // previous kind showed.
    auto doc = documentWith({}, 0);
    LayoutToolsView view(doc.get());
    LayoutToolsController* c = view.controller();
    // The section has to be expanded and the view shown first, since isVisible() is false for a
    // widget inside a hidden parent.
    c->setPrimitiveExpanded(true);
    view.show();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.add.toStdString());
        view.primitivePicker()->setCurrentIndex(int(k.kind));
        // QComboBox emits `activated` only for a user's choice, not for setCurrentIndex, so the
        // signal is sent by hand. The cast relies on the picker listing the kinds in enum order.
        Q_EMIT view.primitivePicker()->activated(int(k.kind));
        EXPECT_EQ(c->primitive(), k.kind);
        EXPECT_EQ(view.valueField(QStringLiteral("Corner radius"))->isVisible(), k.radius);
        EXPECT_EQ(view.valueField(QStringLiteral("Border width"))->isVisible(), k.border);
        EXPECT_EQ(view.sidesStepper()->isVisible(), k.sides);
        EXPECT_EQ(view.addButton()->text(), k.add);
    }
    // The sides stepper stops at 3 and 32.
    c->setSides(2);
    EXPECT_EQ(c->sides(), 3);
    c->setSides(40);
    // Read from the stepper rather than the controller, which shows that the clamped value also
    // reaches the view.
    EXPECT_EQ(view.sidesStepper()->value(), 32);
}

TEST(LayoutToolsControllerTest, AddingAShapeCentresItOnTheDesignAsOneUndoStep)
{
    struct Case {
        const char* name;
        QList<EmbroideryShape> shapes;
        double offsetX, offsetY;
    };
    // The second design spans x from 10 to 50 and y from -20 to 0, so its centre, and the new
    // shape's offset, is (30, -10).
    const Case cases[] = {
        {"empty document: on the origin", {}, 0, 0},
        {"on the design's centre", {shape({rect(10, -20, 50, 0)})}, 30, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = documentWith(c.shapes, 0);
        LayoutToolsController controller(doc.get());
        controller.setPrimitive(ShapePrimitive::ellipse);
        controller.addShape();
        ASSERT_EQ(doc->shapes().size(), c.shapes.size() + 1);
        const EmbroideryShape added = doc->shapes().last();
        EXPECT_EQ(added.name, QStringLiteral("Ellipse"));
        EXPECT_EQ(added.colorHex, QStringLiteral("#A8A8A8"));
        EXPECT_DOUBLE_EQ(added.offsetX, c.offsetX);
        EXPECT_DOUBLE_EQ(added.offsetY, c.offsetY);
        EXPECT_EQ(doc->selectedIDs(), QSet<QUuid>{added.id});
        EXPECT_TRUE(doc->isDirty());
        doc->undo();
        EXPECT_EQ(doc->shapes().size(), c.shapes.size());
    }

    auto doc = documentWith({}, 0);
    LayoutToolsController controller(doc.get());
    // A width of zero is kept as entered and blocks adding, while 0.01 is already enough.
    controller.setWidth(0);
    EXPECT_FALSE(controller.canAddShape());
    controller.setWidth(0.01);
    EXPECT_TRUE(controller.canAddShape());
}

TEST(LayoutToolsViewTest, TheInspectorsLayoutTabHostsThePanel)
{
    auto doc = documentWith({square(0, 0), square(20, 0)}, 2);
    doc->setInspectorTab(QStringLiteral("Layout"));
    InspectorPanel inspector(doc.get(), nullptr);
    inspector.resize(300, 900);
    inspector.show();
    auto* panel = inspector.findChild<LayoutToolsView*>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->selectionCount()->text(), QStringLiteral("2 selected"));
    QAbstractButton* right = panel->button(QStringLiteral("Align right"));
    ASSERT_TRUE(right && right->isEnabled());
    EXPECT_FALSE(panel->button(QStringLiteral("Space X"))->isEnabled());
    QTest::mouseClick(right, Qt::LeftButton);
    // The squares span 0 to 10 and 20 to 30, so aligning right moves the first one's right edge to
    // 30, the selection's right edge.
    EXPECT_DOUBLE_EQ(doc->shapes()[0].bounds().maxX, 30.0);
    EXPECT_EQ(doc->undoDepthUsed(), 1);

    // A gap typed into the repeat form reaches the grid.
    panel->repeatToggle()->click();
    ValueField* gap = panel->valueField(QStringLiteral("Horizontal gap"));
    ASSERT_TRUE(gap && gap->isVisible());
    gap->lineEdit()->setFocus();
    // Selecting the old value makes the typed text replace it instead of being inserted into it;
    // Return then commits the entry.
    gap->lineEdit()->selectAll();
    QTest::keyClicks(gap->lineEdit(), "1.5");
    QTest::keyClick(gap->lineEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(panel->controller()->gapX(), 1.5);
    EXPECT_EQ(panel->repeatButton()->text(), QStringLiteral("Create 2 copies including original"));
}

} // namespace layout_tools_tests

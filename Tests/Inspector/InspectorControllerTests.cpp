/*
 * Exercises the inspector's controller without building its panel: which sections a tab shows, and
 * how each field reads and writes the document. Most tests make a Fixture holding a store and a
 * document, put an InspectorController on the two, select shapes by index and then call a setter.
 * They check the document together with undoDepthUsed, since an edit should cost one step and a
 * refused or unchanged one none. Calls between beginSession and endSession count as one step. The
 * inch or millimetre choice lives in the shared WorkspaceSettings, so tests that switch it to
 * millimetres put inches back at the end.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "Inspector/InspectorController.h"
#include "Platform/Images/ImageCodec.h"
#include "Support/Waiting.h"
#include "Inspector/StitchTabIcon.h"
#include "InspectorTestSupport.h"
#include "SharedViews/WorkspaceSettings.h"
#include "Support/CaseNames.h"
#include "Support/GeneratedPlan.h"

using InspectorTest::Fixture;
using InspectorTest::rect;
using Section = InspectorController::Section;

namespace {

// ---- Tabs ----

struct TabCase {
    const char* tab;
    bool shape;
    bool needle;
    bool raw;
    bool image;
    // Compared as a list, so the order of the sections from top to bottom is checked too.
    QList<Section> expected;
};

// "Design tab: shape, needle, raw stitches", or "…: nothing" where none holds.
void PrintTo(const TabCase& c, std::ostream* os)
{
    std::string held;
    // Naming std::pair in the first entry settles the element type for the rest, and its deduction
    // turns the literals into const char*, so texts of different lengths fit one list.
    for (const auto& [on, what] : {std::pair{c.shape, "shape"}, {c.needle, "needle"}, {c.raw, "raw stitches"}, {c.image, "image"}})
        if (on)
            held += (held.empty() ? "" : ", ") + std::string(what);
    *os << '"' << c.tab << " tab: " << (held.empty() ? "nothing" : held) << '"';
}

class TabTable : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabTable, TabAndSelectionChooseTheSections)
{
    const TabCase& c = GetParam();
    // Nothing but the tab name and four flags goes in, so the choice of sections needs no
    // document.
    EXPECT_EQ(InspectorController::sections(QString::fromUtf8(c.tab), c.shape, c.needle, c.raw, c.image), c.expected);
}

// A selected shape wins over a needle, and a needle gets its section only when raw stitches exist
// too. An image adds tracing on the Stitch tab alone, while Layout and Machine ignore the flags.
// Names are matched exactly: "machine" and "Inspector" fall back to the Design sections.
INSTANTIATE_TEST_SUITE_P(
    Inspector, TabTable,
    ::testing::Values(
        TabCase{"Design", false, false, false, false, {Section::finishedSize, Section::placeholder, Section::threadSequence}},
        TabCase{"Design", true, false, false, false, {Section::finishedSize, Section::selectedObject, Section::threadSequence}},
        TabCase{"Design", true, true, true, false, {Section::finishedSize, Section::selectedObject, Section::threadSequence}},
        TabCase{"Design", false, true, true, false, {Section::finishedSize, Section::needlePosition, Section::threadSequence}},
        TabCase{"Design", false, true, false, false, {Section::finishedSize, Section::placeholder, Section::threadSequence}},
        TabCase{"Design", false, false, true, false, {Section::finishedSize, Section::placeholder, Section::threadSequence}},
        TabCase{"Stitch", false, false, false, false, {Section::placeholder, Section::stitchEngineering}},
        TabCase{"Stitch", true, false, false, true, {Section::selectedObject, Section::stitchEngineering, Section::imageTracing}},
        TabCase{"Stitch", false, true, true, true, {Section::placeholder, Section::stitchEngineering, Section::imageTracing}},
        TabCase{"Layout", true, true, true, true, {Section::layoutTools}},
        TabCase{"Machine", true, false, false, true, {Section::machine}},
        TabCase{"machine", false, false, false, false, {Section::finishedSize, Section::placeholder, Section::threadSequence}},
        TabCase{"Inspector", true, false, false, false, {Section::finishedSize, Section::selectedObject, Section::threadSequence}}));

TEST(InspectorTabs, UnknownTabHighlightsNothingAndOnlyMachineSitsOutsideTheScrollArea)
{
    EXPECT_EQ(InspectorController::tabIndex(QStringLiteral("Stitch")), 1);
    // A trailing space is enough to make the name unknown. No tab is highlighted then, although
    // sections() would still answer with the Design list.
    EXPECT_EQ(InspectorController::tabIndex(QStringLiteral("Design ")), std::nullopt);
    EXPECT_EQ(InspectorController::tabIndex(QString()), std::nullopt);
    EXPECT_TRUE(InspectorController::scrolls(QStringLiteral("Layout")));
    EXPECT_FALSE(InspectorController::scrolls(QStringLiteral("Machine")));
}

TEST(InspectorTabs, PressingATabTakesNoUndoStepAndLeavesTheDocumentClean)
{
    Fixture f({rect(0, 0, 10, 10)});
    InspectorController c(f.doc, f.store.get());
    // Starts from a name that is no tab, so the first press is a real change and the second a
    // repeat.
    f.doc->setInspectorTab(QStringLiteral("Legacy"));
    c.chooseTab(QStringLiteral("Machine"));
    EXPECT_EQ(f.doc->inspectorTab(), QStringLiteral("Machine"));
    // The spy is attached after the real switch, so it counts just the repeated press, which must
    // not notify anyone.
    QSignalSpy changes(f.doc, &StitchDocument::objectDidChange);
    c.chooseTab(QStringLiteral("Machine"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);
    EXPECT_FALSE(f.doc->isDirty());
}

TEST(StitchTabIconPath, FitsTheDesignBoxToTheRectangle)
{
    using T = GeometryPath::ElementType;
    struct Expect {
        T type;
        QList<QPointF> points;
    };
    // Points in the icon's own 13 × 13 box. A curve is one element that carries its control points
    // and its end point, so the nine entries here are nine path elements.
    const QList<Expect> box{
        {T::moveTo, {{1, 12}}},
        {T::lineTo, {{8.6, 1.7}}},
        {T::quadTo, {{12.8, 0.2}, {11.3, 4.4}}},
        {T::close, {}},
        {T::moveTo, {{9.2, 3.8}}},
        {T::lineTo, {{10.3, 2.7}}},
        {T::moveTo, {{9.8, 3.2}}},
        {T::cubicTo, {{5.0, 0.0}, {4.8, 9.4}, {11.6, 8.0}}},
        {T::cubicTo, {{14.5, 7.0}, {10.5, 13.5}, {6.5, 11.8}}},
    };
    // The second frame is moved and twice as wide but still 13 high, so x and y must scale
    // separately: (8.6, 1.7) goes to (4 + 17.2, 2 + 1.7) = (21.2, 3.7).
    for (const QRectF frame : {QRectF(0, 0, 13, 13), QRectF(4, 2, 26, 13)}) {
        const double sx = frame.width() / 13.0;
        const GeometryPath path = StitchTabIcon::path(frame);
        ASSERT_EQ(path.elementCount(), box.size());
        for (qsizetype i = 0; i < box.size(); ++i) {
            const GeometryPath::Element& e = path.elements()[i];
            EXPECT_EQ(e.type, box[i].type) << i;
            for (qsizetype k = 0; k < box[i].points.size(); ++k) {
                EXPECT_NEAR(e.points[k].x(), frame.left() + box[i].points[k].x() * sx, 1e-9) << i;
                EXPECT_NEAR(e.points[k].y(), frame.top() + box[i].points[k].y(), 1e-9) << i;
            }
        }
    }
}

// ---- Finished size ----

class FinishedSize : public ::testing::Test {
protected:
    // The unit is shared by the whole process, so it is set before and after each test; otherwise
    // a test that ends in millimetres would change what later ones read.
    void SetUp() override { WorkspaceSettings::shared().setUseInches(true); }
    void TearDown() override { WorkspaceSettings::shared().setUseInches(true); }
};

TEST_F(FinishedSize, ShowsTheDesignBoxInTheChosenUnit)
{
    // 101.6 mm is 4 inches. The box starts left of zero to show that its position plays no part in
    // the size.
    Fixture f({rect(-50.8, -10, 101.6, 30)});
    InspectorController c(f.doc, f.store.get());
    EXPECT_NEAR(c.designWidth(), 4.0, 1e-9);
    c.setInches(false);
    EXPECT_NEAR(c.designWidth(), 101.6, 1e-9);
    EXPECT_NEAR(c.designHeight(), 30.0, 1e-9);
    EXPECT_EQ(c.unitText(), QStringLiteral("mm"));
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);

    // Without any shapes the fields still show a size, 4 × 2 inches, rather than zero.
    Fixture empty;
    InspectorController e(empty.doc, empty.store.get());
    e.setInches(true);
    EXPECT_NEAR(e.designWidth(), 4.0, 1e-9);
    EXPECT_NEAR(e.designHeight(), 2.0, 1e-9);
}

// One entry in a size field and the design box it should leave. The start is 101.6 × 30 mm each
// time, so a refused entry expects those numbers back and no undo step.
struct ResizeCase {
    const char* name;
    bool inches;
    bool keep;
    bool width;       // the Width field, else Height
    double typed;
    double expectWMM; // design box afterwards
    double expectHMM;
    int undoSteps;
};

void PrintTo(const ResizeCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

// FinishedSize already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ResizeTable : public FinishedSize, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeTable, SizeFieldsResizeTheWholeDesignInOneStep)
{
    const ResizeCase& p = GetParam();
    Fixture f({rect(0, 0, 101.6, 30)});
    InspectorController c(f.doc, f.store.get());
    c.setInches(p.inches);
    c.setKeepAspect(p.keep);
    // The typed number is in the unit chosen above, which is why setInches has to come first.
    p.width ? c.commitDesignWidth(p.typed) : c.commitDesignHeight(p.typed);
    EXPECT_NEAR(f.doc->bounds().width(), p.expectWMM, 1e-6);
    EXPECT_NEAR(f.doc->bounds().height(), p.expectHMM, 1e-6);
    EXPECT_EQ(f.doc->undoDepthUsed(), p.undoSteps);
}

// 5 inches is 127 mm, a factor of 1.25, so the kept proportions take the height from 30 to 37.5. A
// height of 60 mm doubles 30 and so the width becomes 203.2, or stays 101.6 when proportions are
// free. 9000 inches is 228,600 mm and is refused.
INSTANTIATE_TEST_SUITE_P(Inspector, ResizeTable,
                         ::testing::Values(ResizeCase{"inchWidth", true, true, true, 5, 127.0, 30.0 * 127.0 / 101.6, 1},
                                           ResizeCase{"heightKept", false, true, false, 60, 203.2, 60, 1},
                                           ResizeCase{"heightFree", false, false, false, 60, 101.6, 60, 1},
                                           ResizeCase{"zero", false, true, true, 0, 101.6, 30, 0},
                                           ResizeCase{"negative", false, true, false, -3, 101.6, 30, 0},
                                           ResizeCase{"outsideRange", true, true, true, 9000, 101.6, 30, 0}),
                         CaseNames::byName);

TEST_F(FinishedSize, ARefusedSizeExplainsItself)
{
    Fixture f({rect(0, 0, 10, 10)});
    InspectorController c(f.doc, f.store.get());
    c.commitDesignWidth(9000); // 228,600 mm
    // A size that is too large is reported through the store, unlike the silent refusal checked by
    // undo depth in the table.
    EXPECT_TRUE(f.store->errorMessage().has_value());
}

TEST_F(FinishedSize, MatchHeightListsTheOtherDesignsAndIgnoresFlatOrClosedOnes)
{
    Fixture f({rect(0, 0, 20, 10)});
    InspectorController c(f.doc, f.store.get());
    // The store opened its demo design too; keep only ours first.
    f.store->setDocuments({f.doc});
    EXPECT_TRUE(c.matchTargets().isEmpty());

    StitchDocument* tall = f.store->newDocument();
    tall->edit([&](StitchDocument::Edit& starting) { starting.setShapes({rect(0, 0, 5, 50)}); }, startingContent);
    tall->setName(QStringLiteral("Tall"));
    StitchDocument* flat = f.store->newDocument();
    EmbroideryShape line;
    // Three points on one horizontal line: the shape has width but no height, so there is no
    // height to match.
    line.polygonContours = {Contour{{0, 0}, {30, 0}, {15, 0}}};
    flat->edit([&](StitchDocument::Edit& starting) { starting.setShapes({line}); }, startingContent);
    const QList<InspectorController::MatchTarget> targets = c.matchTargets();
    // The flat design is still offered in the list; it is matchHeight that turns it down. The
    // controller's own document is left out.
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].id, tall->id());
    EXPECT_EQ(targets[1].id, flat->id());

    c.setKeepAspect(false);
    c.matchHeight(flat->id());
    // An id that belongs to no open design stands in for one closed after the list was shown.
    c.matchHeight(QUuid::createUuid());
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);
    // The height goes from 10 to 50, a factor of 5, so the width follows from 20 to 100.
    c.matchHeight(tall->id());
    EXPECT_NEAR(f.doc->bounds().height(), 50, 1e-6);
    EXPECT_NEAR(f.doc->bounds().width(), 100, 1e-6); // proportions kept whatever the box says
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
}

// ---- Selected object ----

TEST(ObjectSection, HeaderLockAndBezierButton)
{
    EmbroideryShape locked = rect(0, 0, 10, 10, QStringLiteral("Locked"));
    locked.locked = true;
    EmbroideryShape hidden = rect(20, 0, 10, 10, QStringLiteral("Hidden"));
    hidden.visible = false;
    Fixture f({rect(0, 0, 10, 10, QStringLiteral("Leaf")), locked, hidden, rect(40, 0, 5, 5)});
    InspectorController c(f.doc, f.store.get());

    f.select({0});
    EXPECT_EQ(c.objectHeader(), QStringLiteral("Leaf"));
    EXPECT_TRUE(c.objectControlsEnabled());
    EXPECT_TRUE(c.bezierButtonEnabled());
    EXPECT_EQ(c.bezierButtonTitle(), QStringLiteral("Convert / edit Bézier outline…"));

    // The outline button needs a single shape, so it goes off here although the first shape alone
    // allowed it.
    f.select({0, 1, 2, 3});
    EXPECT_EQ(c.objectHeader(), QStringLiteral("4 objects"));
    EXPECT_FALSE(c.bezierButtonEnabled());

    // The first selected shape is the locked one, which disables the controls. The setter checks
    // this as well, so shape 3 stays unchanged although it is unlocked.
    f.select({1, 3});
    EXPECT_FALSE(c.objectControlsEnabled());
    c.setSpacing(0.6);
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);

    f.select({2});
    EXPECT_FALSE(c.bezierButtonEnabled());
    // Called directly, past the disabled button, to show that the action itself also refuses a
    // hidden shape.
    c.editBezierOutline();
    EXPECT_FALSE(f.doc->showBezierEditor());
}

TEST(ObjectSection, EditsReachEveryUnlockedSelectedShape)
{
    EmbroideryShape locked = rect(0, 0, 10, 10);
    locked.locked = true;
    locked.spacing = 0.3;
    EmbroideryShape a = rect(20, 0, 10, 10);
    a.spacing = 0.7;
    Fixture f({a, locked, rect(40, 0, 10, 10)});
    InspectorController c(f.doc, f.store.get());
    f.select({0, 1, 2});
    // The first selected shape is unlocked, so the edit goes ahead and skips just the locked one
    // in the middle, which keeps its 0.3. Both writes share one undo step.
    c.setSpacing(0.55);
    EXPECT_DOUBLE_EQ(f.doc->shapes()[0].spacing, 0.55);
    EXPECT_DOUBLE_EQ(f.doc->shapes()[1].spacing, 0.3);
    EXPECT_DOUBLE_EQ(f.doc->shapes()[2].spacing, 0.55);
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
    EXPECT_TRUE(f.doc->isDirty());
}

TEST(ObjectSection, TextsOfSpacingAndAngle)
{
    // Whole degrees are cut off, not rounded: 44.9 shows as 44.
    EXPECT_EQ(InspectorController::angleText(44.9), QStringLiteral("44°"));
    EXPECT_EQ(InspectorController::angleText(180), QStringLiteral("180°"));
    EXPECT_EQ(InspectorController::spacingText(0.4), QStringLiteral("0.40 mm"));
}

// What a shape's underlay style should be after the switch is set to on or off. An empty expected
// means that the shape must still have no stitch settings.
struct UnderlayCase {
    const char* name;
    std::optional<StitchSettings::UnderlayStyle> style; // none: no settings of its own
    bool on;
    std::optional<StitchSettings::UnderlayStyle> expected;
};

void PrintTo(const UnderlayCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class UnderlayTable : public ::testing::TestWithParam<UnderlayCase> {};

TEST_P(UnderlayTable, SwitchingUnderlayOnRepairsAnOffStyle)
{
    const UnderlayCase& p = GetParam();
    EmbroideryShape s = rect(0, 0, 10, 10);
    // Starts with the opposite flag, so the call below always has something to change.
    s.underlay = !p.on;
    if (p.style) {
        s.stitchSettings = StitchSettings{};
        s.stitchSettings->underlayStyle = *p.style;
    }
    Fixture f({s});
    InspectorController c(f.doc, f.store.get());
    f.select({0});
    c.setUnderlay(p.on);
    const EmbroideryShape& after = f.doc->shapes()[0];
    EXPECT_EQ(after.underlay, p.on);
    EXPECT_EQ(after.stitchSettings.has_value(), p.expected.has_value());
    // The has_value check above does not stop the test on failure, so both optionals are tested
    // before they are read.
    if (p.expected && after.stitchSettings) {
        EXPECT_EQ(after.stitchSettings->underlayStyle, *p.expected);
    }
}

using U = StitchSettings::UnderlayStyle;
// Only switching on repairs a style, and only "off" needs it, becoming zigzag. Switching off
// leaves the style in place, and a shape without settings is not given any.
INSTANTIATE_TEST_SUITE_P(Inspector, UnderlayTable,
                         ::testing::Values(UnderlayCase{"offBecomesZigzag", U::off, true, U::zigzag},
                                           UnderlayCase{"edgeStays", U::edge, true, U::edge},
                                           UnderlayCase{"switchingOffKeepsStyle", U::both, false, U::both},
                                           UnderlayCase{"offStaysWhenSwitchedOff", U::off, false, U::off},
                                           UnderlayCase{"noSettingsGetsOnlyTheFlag", std::nullopt, true, std::nullopt}),
                         CaseNames::byName);

TEST(ObjectSection, PositionMovesTheSelectionByOneDistance)
{
    WorkspaceSettings::shared().setUseInches(false);
    EmbroideryShape locked = rect(0, 0, 5, 5);
    locked.locked = true;
    Fixture f({rect(12.5, 0, 10, 10), rect(30, 4, 10, 10), locked});
    InspectorController c(f.doc, f.store.get());
    f.select({0, 1, 2});
    // The reference box spans the two unlocked shapes, from 12.5 to 40, hence the width of 27.5.
    // Counting the locked one at zero would make X 0.
    EXPECT_DOUBLE_EQ(c.objectX(), 12.5);
    EXPECT_DOUBLE_EQ(c.objectY(), 0.0);
    EXPECT_DOUBLE_EQ(c.objectWidth(), 27.5);
    // X moves from 12.5 to 20, and that distance of 7.5 is added to both unlocked shapes, so their
    // spacing stays the same.
    c.commitObjectX(20);
    EXPECT_DOUBLE_EQ(f.doc->shapes()[0].offsetX, 7.5);
    EXPECT_DOUBLE_EQ(f.doc->shapes()[1].offsetX, 7.5);
    EXPECT_DOUBLE_EQ(f.doc->shapes()[2].offsetX, 0.0);
    c.commitObjectY(-2);
    EXPECT_DOUBLE_EQ(f.doc->shapes()[1].offsetY, -2.0);
    EXPECT_EQ(f.doc->undoDepthUsed(), 2);

    WorkspaceSettings::shared().setUseInches(true);
    c.commitObjectX(1); // 25.4 mm
    // The field reads back in inches; multiplying by 25.4 compares it in millimetres.
    EXPECT_NEAR(c.objectX() * 25.4, 25.4, 1e-9);
}

// The selected shape and the transform fields' box follow each new selection and each new
// shape list, also when the list changes in place under the same selection.
TEST(ObjectSection, TheFieldsFollowEverySelectionAndShapeList)
{
    WorkspaceSettings::shared().setUseInches(false);
    Fixture f({rect(0, 0, 10, 10, QStringLiteral("Left")), rect(30, 4, 10, 10, QStringLiteral("Right"))});
    InspectorController c(f.doc, f.store.get());
    EXPECT_FALSE(c.selectedShape());
    EXPECT_FALSE(c.referenceBox());
    f.select({1});
    EXPECT_EQ(c.selectedShape()->name, QStringLiteral("Right"));
    EXPECT_DOUBLE_EQ(c.objectX(), 30.0);
    ShapeList moved = f.doc->shapes();
    moved.edit(1).offsetX = 5;
    // The selection is not touched here, so a controller that refreshed on selection changes alone
    // would still report 30.
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes(moved); }, startingContent);
    EXPECT_DOUBLE_EQ(c.objectX(), 35.0);
    f.select({0, 1});
    // With two shapes selected, the first in the list stands for the selection. The box now runs
    // from 0 to 45, because the right shape was moved by 5.
    EXPECT_EQ(c.selectedShape()->name, QStringLiteral("Left"));
    EXPECT_DOUBLE_EQ(c.objectWidth(), 45.0);
    // A hidden shape drops out of the box, so X goes from 0 to the 35 of the right shape although
    // both stay selected.
    moved.edit(0).visible = false;
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes(moved); }, startingContent);
    EXPECT_DOUBLE_EQ(c.objectX(), 35.0);
    f.doc->setSelectedIDs({});
    EXPECT_FALSE(c.selectedShape());
    EXPECT_FALSE(c.referenceBox());
    WorkspaceSettings::shared().setUseInches(true);
}

TEST(ObjectSection, PositionsOutsideTheCoordinateRangeAreRefused)
{
    WorkspaceSettings::shared().setUseInches(true);
    Fixture f({rect(0, 0, 10, 10)});
    InspectorController c(f.doc, f.store.get());
    f.select({0});
    c.commitObjectX(9999); // 253,974.6 mm
    EXPECT_DOUBLE_EQ(f.doc->shapes()[0].offsetX, 0.0);
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);
    EXPECT_TRUE(f.store->errorMessage().has_value());
    c.commitObjectY(3900); // 99,060 mm: inside
    // A large but allowed position still goes through after the refusal, so the refused entry
    // leaves nothing blocked.
    EXPECT_NEAR(f.doc->shapes()[0].offsetY, 99060.0, 1e-6);
}

TEST(ObjectSection, RotationAndResetTransform)
{
    EmbroideryShape s = rect(0, 0, 10, 10);
    s.offsetX = 4;
    s.offsetY = -3;
    s.scaleX = 2;
    s.scaleY = 0.5;
    Fixture f({s});
    InspectorController c(f.doc, f.store.get());
    f.select({0});
    c.commitObjectRotation(370);
    // The angle is stored as typed and is not wrapped to 10.
    EXPECT_DOUBLE_EQ(f.doc->shapes()[0].rotation, 370.0);
    c.resetTransform();
    const EmbroideryShape& after = f.doc->shapes()[0];
    EXPECT_EQ(std::tuple(after.offsetX, after.offsetY, after.rotation, after.scaleX, after.scaleY), std::tuple(0.0, 0.0, 0.0, 1.0, 1.0));
    // The bounds return to the original 0 to 10 square, so the transform was kept beside the
    // contours and never baked into them.
    const Bounds2D b = after.bounds();
    EXPECT_NEAR(b.minX, 0, 1e-9);
    EXPECT_NEAR(b.maxY, 10, 1e-9);
}

TEST(ObjectSection, ObjectSizeOfZeroOrLessChangesNothing)
{
    Fixture f({rect(0, 0, 10, 10)});
    InspectorController c(f.doc, f.store.get());
    f.select({0});
    // Zero and negative sizes are refused whatever the unit, so the unit is chosen only before the
    // valid entry below.
    c.commitObjectWidth(0);
    c.commitObjectHeight(-1);
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);
    WorkspaceSettings::shared().setUseInches(false);
    c.commitObjectWidth(20);
    EXPECT_NEAR(f.doc->shapes()[0].bounds().width(), 20, 1e-6);
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
    WorkspaceSettings::shared().setUseInches(true);
}

TEST(ObjectSection, ANameSessionIsOneUndoStepAndRegeneratesOnceAtItsEnd)
{
    Fixture f({rect(0, 0, 10, 10, QStringLiteral("A")), rect(20, 0, 10, 10, QStringLiteral("B"))});
    InspectorController c(f.doc, f.store.get());
    f.select({0, 1});
    // Clears the flag first, so that seeing it set later can only come from the session's end.
    f.doc->setIsGenerating(false);
    c.beginSession();
    for (const char* text : {"L", "Le", "Lea", "Leaf"})
        c.setObjectName(QString::fromUtf8(text));
    // Each keystroke already reaches the shapes, but stitches are not regenerated until the
    // session ends.
    EXPECT_FALSE(f.doc->isGenerating());
    EXPECT_EQ(f.doc->shapes()[1].name, QStringLiteral("Leaf"));
    c.endSession();
    EXPECT_TRUE(f.doc->isGenerating());
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
    // One undo takes back all four keystrokes and returns to the name before the session, not to
    // "Lea".
    f.doc->undo();
    EXPECT_EQ(f.doc->shapes()[0].name, QStringLiteral("A"));
    // A session without a change takes no step.
    c.beginSession();
    c.endSession();
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);
}

TEST(ObjectSection, ASliderDragIsOneUndoStep)
{
    Fixture f({rect(0, 0, 10, 10)});
    InspectorController c(f.doc, f.store.get());
    f.select({0});
    c.beginSession();
    // Writes 19 angles, from 0 to 90 in steps of 5. These values are exact in a double, so the
    // last write really is 90.
    for (double angle = 0; angle <= 90; angle += 5)
        c.setAngle(angle);
    c.endSession();
    EXPECT_DOUBLE_EQ(f.doc->shapes()[0].angle, 90.0);
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
    // Keyboard steps outside a drag are one step each.
    c.setAngle(95);
    c.setAngle(100);
    EXPECT_EQ(f.doc->undoDepthUsed(), 3);
}

// ---- Needle position ----

TEST(NeedleSection, MovesExactlyOneRawPointAsOneStep)
{
    Fixture f;
    // The last two points share a position but not a command, so moving one shows that the point
    // is found by index and not by place.
    const QList<StitchPoint> raw{{0, 0, StitchCommand::stitch, 0}, {2, 3, StitchCommand::stitch, 0}, {2, 3, StitchCommand::end, 0}};
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(raw); }, startingContent);
    f.doc->regenerate();
    // Both flags are set opposite to what the move should leave: playback stopped and the document
    // dirty.
    f.doc->setIsPlaying(true);
    f.doc->setIsDirty(false);
    InspectorController c(f.doc, f.store.get());

    EXPECT_EQ(InspectorController::needleTitle(0), QStringLiteral("Needle position 1"));
    EXPECT_TRUE(c.needleFieldsShown(2));
    // Index 3 is one past the last point. Reading beyond the end, as with 7 below, gives 0 and
    // does not fail.
    EXPECT_FALSE(c.needleFieldsShown(3));
    EXPECT_DOUBLE_EQ(c.rawCoordinate(1, false), 3.0);
    EXPECT_DOUBLE_EQ(c.rawCoordinate(7, true), 0.0);

    // The flag picks the axis, true for x and false for y. Here y, the command and the colour have
    // to survive the write.
    c.setRawCoordinate(1, true, 12.5);
    const StitchPoint moved = f.doc->stitches()[1];
    EXPECT_EQ(std::tuple(moved.x, moved.y, moved.command, moved.colorIndex), std::tuple(12.5, 3.0, StitchCommand::stitch, std::int64_t(0)));
    EXPECT_DOUBLE_EQ(f.doc->stitches()[2].x, 2.0);
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
    EXPECT_TRUE(f.doc->isDirty());
    EXPECT_FALSE(f.doc->isPlaying());
    f.doc->undo();
    EXPECT_DOUBLE_EQ(f.doc->stitches()[1].x, 2.0);

    // The undo above brought the depth back to zero, so an index past the end must leave it there.
    c.setRawCoordinate(9, true, 1);
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);
}

TEST(NeedleSection, WithoutRawStitchesNothingIsWritten)
{
    Fixture f({rect(0, 0, 10, 10)});
    // Index 0 does exist among the generated stitches, so it is the lack of raw stitches that
    // stops the write.
    GeneratedPlan::arrive(*f.doc, {{1, 1, StitchCommand::stitch, 0}});
    InspectorController c(f.doc, f.store.get());
    c.setRawCoordinate(0, true, 5);
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);
}

// ---- Image tracing ----

TEST(TracingSection, ThresholdPercentIsTruncated)
{
    // 0.159 drops to 15, yet 0.29 and 0.57 must not lose a percent: multiplied by 100 as doubles
    // they come out just under 29 and 57, so a bare cast would show 28 and 56.
    const QList<std::pair<double, const char*>> cases{{0.45, "45%"}, {0.159, "15%"}, {0.29, "29%"}, {0.15, "15%"}, {0.85, "85%"}, {0.57, "57%"}};
    for (const auto& [threshold, text] : cases)
        EXPECT_EQ(InspectorController::thresholdText(threshold), QString::fromUtf8(text)) << threshold;
}

TEST(TracingSection, OptionsWritesAreUndoableAndClamped)
{
    Fixture f;
    InspectorController c(f.doc, f.store.get());
    // The count is held between 1 and 6. The clamped 9 and 0 are two changes, and the 1 after them
    // equals what is stored, hence two steps.
    c.setColorCount(9);
    EXPECT_EQ(f.doc->options().colorCount, 6);
    c.setColorCount(0);
    EXPECT_EQ(f.doc->options().colorCount, 1);
    c.setColorCount(1); // unchanged: no step
    EXPECT_EQ(f.doc->undoDepthUsed(), 2);
    c.setIgnoreBackground(!f.doc->options().ignoreBackground);
    EXPECT_EQ(f.doc->undoDepthUsed(), 3);
    // A slider drag is one step.
    c.beginSession();
    for (double t = 0.2; t < 0.6; t += 0.05)
        c.setThreshold(t);
    c.endSession();
    EXPECT_EQ(f.doc->undoDepthUsed(), 4);
    // Undoing the drag goes back to the default threshold, not to the value before the last slider
    // move.
    f.doc->undo();
    EXPECT_DOUBLE_EQ(f.doc->options().threshold, DigitizationOptions{}.threshold);
    // The invalid number goes first, so the check also shows that it does not keep the next write
    // from being clamped to the maximum.
    c.setThreshold(std::nan(""));
    c.setThreshold(2.0);
    EXPECT_DOUBLE_EQ(f.doc->options().threshold, InspectorController::maximumThreshold);
}

TEST(TracingSection, RetraceTakesTheDesignWidth)
{
    // The design width is passed on as it is, except that widths under 1 mm are raised to 1.
    for (const auto& [width, expected] : QList<std::pair<double, double>>{{80, 80}, {0.5, 1}}) {
        EmbroideryShape line = rect(0, 0, width, 20);
        Fixture f({line});
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        // A 16 × 12 red block on white gives the tracer something to find.
        for (int y = 6; y < 18; ++y)
            for (int x = 8; x < 24; ++x)
                image.setPixelColor(x, y, QColor(200, 20, 30));
        f.doc->edit([&](StitchDocument::Edit& starting) { starting.setImageData(ImageCodec::encodePng(image)); },
                    startingContent);
        InspectorController c(f.doc, f.store.get());
        // The tracing finishes later, while events are processed. The wait below relies on the
        // store reporting an import by the time this call returns; otherwise it would end at once.
        c.retrace();
        // The width is stored with the traced artwork.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.store->isImporting(); }, TestWaiting::generousMS));
        EXPECT_NEAR(f.doc->options().widthMM, expected, 1e-9);
    }
}

// ---- Thread sequence ----

TEST(ThreadSequence, BlockNumbersGrowPastTwoDigits)
{
    // Numbers are the index plus one, padded to two digits but never cut: 8 gives "09" and 99
    // gives "100".
    const QList<std::pair<qsizetype, const char*>> cases{{0, "01"}, {8, "09"}, {98, "99"}, {99, "100"}, {1233, "1234"}};
    for (const auto& [index, text] : cases)
        EXPECT_EQ(InspectorController::blockNumber(index), QString::fromUtf8(text));
    EXPECT_EQ(InspectorController::elidedColorText(QStringLiteral("#12AB34")), QStringLiteral("#12AB34"));
    EXPECT_EQ(InspectorController::elidedColorText(QString(200, u'x')).size(), InspectorController::maximumColorTextLength);
}

TEST(ThreadSequence, OutlineDesignsShowFixedColoursAndRawDesignsEditOneBlock)
{
    EmbroideryShape red = rect(0, 0, 10, 10);
    red.colorHex = QStringLiteral("#FF0000");
    Fixture f({red, rect(20, 0, 10, 10)});
    InspectorController c(f.doc, f.store.get());
    QList<InspectorController::ThreadEntry> entries = c.threadEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_FALSE(entries[0].editable);
    EXPECT_EQ(entries[0].colorText, QStringLiteral("#FF0000"));

    Fixture raw;
    // Three colour blocks, 0 to 2. The end point repeats colour 2 and so adds no block of its own.
    raw.doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{{0, 0, StitchCommand::stitch, 0}, {1, 0, StitchCommand::stitch, 1},
                                               {2, 0, StitchCommand::stitch, 2}, {2, 0, StitchCommand::end, 2}}); }, startingContent);
    // Just the first block gets a colour, which leaves blocks 1 and 2 without one of their own.
    raw.doc->edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#111111")}); }, startingContent);
    raw.doc->regenerate();
    InspectorController r(raw.doc, raw.store.get());
    entries = r.threadEntries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[2].editable);
    // Setting block 2 lengthens the colour list to reach it, and block 1 in between is filled with
    // the grey #A8A8A8. All of that is one undo step.
    r.setBlockColor(2, QStringLiteral("#00FF00"));
    EXPECT_EQ(raw.doc->rawThreadColors(), (QStringList{"#111111", "#A8A8A8", "#00FF00"}));
    EXPECT_EQ(raw.doc->undoDepthUsed(), 1);
    // There is no block 5, so the list must not grow and no step is taken.
    r.setBlockColor(5, QStringLiteral("#00FF00"));
    EXPECT_EQ(raw.doc->undoDepthUsed(), 1);

    Fixture empty;
    InspectorController e(empty.doc, empty.store.get());
    EXPECT_TRUE(e.threadEntries().isEmpty());
}

} // namespace

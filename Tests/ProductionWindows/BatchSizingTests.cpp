/*
 * Checks how one outline height is worked out for several open designs and then applied to them.
 * Most tests open box-shaped designs in a store, let the controller or the view read them, set a
 * width limit and a preferred height in inches, and compare the result in millimetres. The
 * controller tests call appear before setting values, because appearing chooses the selection and
 * the preferred height. The view tests go through labels, boxes, buttons and typed text to reach
 * the same controller.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "SharedViews/ValueField.h"
#include "ProductionWindows/BatchSizingController.h"
#include "ProductionWindows/BatchSizingView.h"
#include "ProductionWindowsTestSupport.h"
#include "Support/CaseNames.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace batch_sizing_tests {

using namespace ProductionWindowsTest;
using Controller = BatchSizingController;

namespace {

// A design of one w × h box, optionally with its own pull compensation.
QList<EmbroideryShape> lettering(double w, double h, std::optional<double> pull = std::nullopt, bool visible = true)
{
    EmbroideryShape s = rect(0, 0, w, h);
    if (pull) {
        StitchSettings settings;
        settings.pullCompensation = *pull;
        s.stitchSettings = settings;
    }
    s.visible = visible;
    return {s};
}

// The limits are in inches and the expected height is in millimetres, so the expected values carry
// the factor 25.4 themselves.
struct HeightCase {
    const char* name;
    QList<std::pair<double, double>> designs; // width × height, mm
    std::optional<double> pull;               // of every design
    double widthInches;
    double heightInches;
    double expectedMM;
};

// GoogleTest finds this overload by its name and prints the case name in failures instead of the
// raw bytes of the struct.
void PrintTo(const HeightCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class CommonHeight : public ::testing::TestWithParam<HeightCase> {};

// H = min(preferred, min over designs of (limit − allowance) × h / w).
TEST_P(CommonHeight, IsThePreferredHeightUnlessTheWidestDesignLimitsIt)
{
    const HeightCase& c = GetParam();
    StoreFixture f;
    for (const auto& [w, h] : c.designs)
        f.open(QStringLiteral("Name"), lettering(w, h, c.pull));
    Controller controller(f.store.get());
    // Must come before the two setters: appearing sets the preferred height and would replace a
    // value set earlier.
    controller.appear();
    controller.setWidthInches(c.widthInches);
    controller.setTargetHeight(c.heightInches);
    EXPECT_NEAR(controller.height(), c.expectedMM, 1e-9);
    // Two different things block applying: a height of zero, and a list without designs. NoDesign
    // still reports 38.1 mm but cannot be applied.
    EXPECT_EQ(controller.canApply(), c.expectedMM > 0 && !c.designs.isEmpty());
}

// WidestLimits: 11.9 in is 302.26 mm, less 0.2 mm leaves 302.06, and times 20 / 150 gives about
// 40.27 mm, below the preferred 50.8. With a pull of 0.4 the allowance is 2.2 mm and the result
// about 40.01 mm. In AllowanceReachesTheLimit the whole 5.08 mm limit is used up, and the height
// stops at zero instead of going negative.
INSTANTIATE_TEST_SUITE_P(CommonHeight, CommonHeight,
                         ::testing::Values(HeightCase{"WidestLimits", {{100, 20}, {150, 20}, {60, 20}}, std::nullopt, 11.9, 2.0,
                                                      (11.9 * 25.4 - 0.2) * 20 / 150},
                                           HeightCase{"PreferredWins", {{100, 20}, {150, 20}, {60, 20}}, std::nullopt, 11.9, 1.0, 25.4},
                                           HeightCase{"PullWidensTheAllowance", {{150, 20}}, 0.4, 11.9, 2.0, (11.9 * 25.4 - 2.2) * 20 / 150},
                                           HeightCase{"AllowanceReachesTheLimit", {{100, 20}}, 1.0, 0.2, 2.0, 0.0},
                                           HeightCase{"NoDesign", {}, std::nullopt, 11.9, 1.5, 1.5 * 25.4},
                                           HeightCase{"ZeroWidthLimit", {{100, 20}}, std::nullopt, 0.0, 2.0, 0.0}),
                         CaseNames::byName);

TEST(BatchSizing, ThePanelReadsTheWorkedExample)
{
    StoreFixture f;
    f.open(QStringLiteral("Ann"), lettering(100, 20));
    f.open(QStringLiteral("Benedict"), lettering(150, 20));
    f.open(QStringLiteral("Jo"), lettering(60, 20));
    BatchSizingView view(f.store.get());
    view.controller()->setTargetHeight(2.0);
    // 302.06 × 20 / 150 is 40.27 mm, or 1.586 in, so the 150 mm wide design decides for all three.
    EXPECT_EQ(view.headline()->text(), QStringLiteral("Shared outline height: 1.586 in (40.3 mm)"));
    ASSERT_EQ(view.resultLabels().size(), 3);
    EXPECT_EQ(view.resultLabels()[1]->text(), QStringLiteral("≤ 11.900 in sewn width"));
    EXPECT_EQ(view.applyButton()->text(), QStringLiteral("Apply to 3 designs"));
    EXPECT_TRUE(view.applyButton()->isEnabled());
}

TEST(BatchSizing, OnlyDesignsWithSomethingToMeasureAreCounted)
{
    StoreFixture f;
    StitchDocument* text = f.open(QStringLiteral("Text"), lettering(100, 20));
    StitchDocument* empty = f.open(QStringLiteral("Empty"), {});
    // Its only shape is invisible, so it is selected on appearing but has nothing to measure.
    StitchDocument* hidden = f.open(QStringLiteral("Hidden"), lettering(500, 10, std::nullopt, false));
    f.store->setActiveID(text->id());
    Controller c(f.store.get());
    c.appear();
    EXPECT_EQ(c.selected(), (QSet<QUuid>{text->id(), hidden->id()}));
    // The preferred height starts as the active design's own height, 20 mm, converted to inches.
    EXPECT_NEAR(c.targetHeight(), 20 / 25.4, 1e-12);
    // Ticking the empty design by hand adds it to the selection, yet it stays out of the documents
    // and the count on the button.
    c.setSelected(empty->id(), true);
    EXPECT_EQ(c.listRows().size(), 3);
    EXPECT_EQ(c.documents(), QList<StitchDocument*>{text});
    EXPECT_EQ(c.applyLabel(), QStringLiteral("Apply to 1 design"));
    c.setSelected(text->id(), false);
    EXPECT_FALSE(c.canApply());
    // With no measurable design left, the preferred height stands. Had the hidden 500 × 10 box
    // been measured, the limit would be 302.06 × 10 / 500, about 6.04 mm.
    EXPECT_NEAR(c.height(), 20.0, 1e-9);
}

TEST(BatchSizing, WithoutAnActiveDesignThePreferredHeightIsTwoInches)
{
    StoreFixture f;
    f.open(QStringLiteral("Text"), lettering(100, 20));
    // Without an active design there is no height to start from, so the fixed default of 2 in is
    // used.
    f.store->setActiveID(std::nullopt);
    Controller c(f.store.get());
    c.appear();
    EXPECT_DOUBLE_EQ(c.targetHeight(), 2.0);
    EXPECT_DOUBLE_EQ(c.widthInches(), 11.9);
}

TEST(BatchSizing, ApplyingResizesEachDesignInOneStepAndFitsItsView)
{
    StoreFixture f;
    StitchDocument* a = f.open(QStringLiteral("A"), lettering(100, 20));
    StitchDocument* b = f.open(QStringLiteral("B"), lettering(60, 30));
    StitchDocument* other = f.open(QStringLiteral("Other"), lettering(10, 10));
    const std::int64_t fitA = a->fitRequest();
    BatchSizingView view(f.store.get());
    // The boxes start ticked, so this click takes the third design out and it must stay untouched.
    view.designBoxes()[2]->click();
    view.controller()->setTargetHeight(1.0);
    view.applyButton()->click();

    EXPECT_EQ(view.result(), QDialog::Accepted);
    for (StitchDocument* d : {a, b}) {
        EXPECT_NEAR(d->bounds().height(), 25.4, 1e-9);
        EXPECT_EQ(d->undoDepthUsed(), 1);
        EXPECT_FALSE(d->fitHoop());
    }
    // Width follows height in proportion: 100 × 25.4 / 20 is 127 mm, and 60 × 25.4 / 30 is 50.8
    // mm. Both stay under the width limit.
    EXPECT_NEAR(a->bounds().width(), 127.0, 1e-9);
    EXPECT_NEAR(b->bounds().width(), 50.8, 1e-9);
    EXPECT_EQ(a->fitRequest(), fitA + 1);
    EXPECT_EQ(other->undoDepthUsed(), 0);
    // A single undo brings back the old size, so the resize was recorded as one step.
    a->undo();
    EXPECT_NEAR(a->bounds().height(), 20.0, 1e-9);
}

TEST(BatchSizing, ASizeBeyondTheCoordinateRangeIsRefused)
{
    StoreFixture f;
    // The box is only 0.02 mm wide, so the width limit allows an enormous height and does not cap
    // it before the range check.
    StitchDocument* d = f.open(QStringLiteral("Tiny"), {rect(50, 0, 0.02, 1)});
    Controller c(f.store.get());
    c.appear();
    c.setWidthInches(9999);
    c.setTargetHeight(9999); // 253,975 mm tall: the box would reach far past 100,000 mm
    // The height is positive, so it is the refusal that blocks applying, not a height of zero.
    EXPECT_GT(c.height(), 0.0);
    EXPECT_TRUE(c.refusal().has_value());
    EXPECT_FALSE(c.canApply());
    EXPECT_FALSE(c.apply());
    EXPECT_EQ(d->undoDepthUsed(), 0);
}

TEST(BatchSizing, TheFieldsTakeTypedInches)
{
    StoreFixture f;
    f.open(QStringLiteral("A"), lettering(150, 20));
    BatchSizingView view(f.store.get());
    view.show();
    QLineEdit* width = view.widthField()->lineEdit();
    // Selecting first makes the typed digits replace the old text, and Return commits them.
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("0"));
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(view.controller()->widthInches(), 0.0);
    EXPECT_FALSE(view.applyButton()->isEnabled());
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("5"));
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_TRUE(view.applyButton()->isEnabled());
    // 5 in is 127 mm, less 0.2 leaves 126.8, and times 20 / 150 gives about 16.9 mm.
    EXPECT_NEAR(view.controller()->height(), (5 * 25.4 - 0.2) * 20 / 150, 1e-9);
}

} // namespace

} // namespace batch_sizing_tests

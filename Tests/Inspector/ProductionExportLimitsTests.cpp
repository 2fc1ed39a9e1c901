/*
 * Exercises the optional width and height limits for export, first through the controller and then
 * through the widget with its checkboxes and fields. Limits are stored in millimetres but typed
 * and shown in inches, so expectations switch units by a factor of 25.4. Each test first puts the
 * default policy into the document as starting content, which adds no undo step.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <cmath>

#include "Inspector/ProductionExportLimits.h"
#include "SharedViews/ValueField.h"
#include "InspectorTestSupport.h"

using InspectorTest::Fixture;
using Limit = ProductionExportLimitsController::Limit;

namespace {

TEST(ProductionLimits, TickGivesTheDefaultAndClearGivesNone)
{
    Fixture f;
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setExportPolicy(ExportPolicy::documentDefault()); }, startingContent);
    // Clears both flags so that the checks further down see only what the controller does.
    f.doc->setIsDirty(false);
    f.doc->setIsGenerating(false);
    ProductionExportLimitsController c(f.doc);
    EXPECT_TRUE(c.enabled(Limit::width));
    EXPECT_FALSE(c.enabled(Limit::height));
    // The stored default is 302.26 mm, and 302.26 / 25.4 = 11.9.
    EXPECT_NEAR(c.inches(Limit::width), 11.9, 1e-9);

    c.setInches(Limit::width, 12);
    c.setEnabled(Limit::width, false);
    EXPECT_FALSE(c.limitMM(Limit::width).has_value());
    c.setEnabled(Limit::width, true);
    // Ticking again brings back the default and not the 12 inches (304.8 mm) entered before
    // clearing.
    EXPECT_DOUBLE_EQ(*c.limitMM(Limit::width), 302.26);
    c.setEnabled(Limit::height, true);
    EXPECT_DOUBLE_EQ(*c.limitMM(Limit::height), 152.4);
    EXPECT_EQ(f.doc->undoDepthUsed(), 4);
    EXPECT_TRUE(f.doc->isDirty());
    EXPECT_FALSE(f.doc->isGenerating());
    // The first undo takes back the height tick and the second the width's second tick, which
    // leaves the width cleared.
    f.doc->undo();
    f.doc->undo();
    EXPECT_FALSE(c.enabled(Limit::width));
}

TEST(ProductionLimits, InchEntriesMustLieStrictlyBetweenZeroAndOneHundred)
{
    struct Case {
        double typed;
        std::optional<double> storedMM; // none: unchanged
    };
    // Both ends are excluded, so 0 and 100 are refused while 99.99 is stored as 2539.746 mm. A
    // refused entry leaves 302.26 mm and adds no undo step.
    for (const Case& k : {Case{0, std::nullopt}, Case{-2, std::nullopt}, Case{100, std::nullopt}, Case{NAN, std::nullopt},
                          Case{INFINITY, std::nullopt}, Case{99.99, 99.99 * 25.4}, Case{12, 304.8}}) {
        Fixture f;
        f.doc->edit([&](StitchDocument::Edit& starting) { starting.setExportPolicy(ExportPolicy::documentDefault()); }, startingContent);
        ProductionExportLimitsController c(f.doc);
        c.setInches(Limit::width, k.typed);
        EXPECT_NEAR(*c.limitMM(Limit::width), k.storedMM.value_or(302.26), 1e-9) << k.typed;
        EXPECT_EQ(f.doc->undoDepthUsed(), k.storedMM ? 1 : 0) << k.typed;
    }
}

TEST(ProductionLimits, FieldsFollowTheirCheckboxes)
{
    Fixture f;
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setExportPolicy(ExportPolicy::documentDefault()); }, startingContent);
    ProductionExportLimits view(f.doc);
    view.show();
    // isVisible is true only for a widget whose ancestors are shown as well, so the view must be
    // on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(view.field(Limit::width)->isVisible());
    EXPECT_FALSE(view.field(Limit::height)->isVisible());
    EXPECT_EQ(view.field(Limit::width)->lineEdit()->text(), QStringLiteral("11.90"));
    for (QCheckBox* box : view.findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Limit maximum height"))
            box->click();
    EXPECT_TRUE(view.field(Limit::height)->isVisible());
    // The field appears already filled with the height default, 152.4 / 25.4 = 6 inches.
    EXPECT_EQ(view.field(Limit::height)->lineEdit()->text(), QStringLiteral("6.00"));
}

} // namespace

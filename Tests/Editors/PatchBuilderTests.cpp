/*
 * Checks the patch builder from its options to the document it makes. A change to PatchOptions,
 * typed or made in code, leads either to a new PatchBuildResult or to an issue text, and the
 * labels, preview and create button are read against whichever came out. The callback given to the
 * constructor receives the result when the patch is created. The last test runs this path in the
 * launched application, where the store's flag opens the sheet and a new document appears.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Editors/PatchBuilderController.h"
#include "Editors/PatchBuilderView.h"
#include "SharedViews/ValueField.h"
#include "Workspace/WorkspaceWindow.h"
#include "Support/CaseNames.h"
#include "Support/LaunchedWindow.h"
#include "Support/SquareShape.h"
#include "Support/Waiting.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace patch_builder_tests {

namespace {

using SquareShape::square;

// Enters text as a user would: the old text is selected so that the keys replace it, and Return
// commits the value. ASSERT_NE returns from this helper only, so the calling test goes on after a
// null field.
void type(ValueField* field, const QString& text)
{
    ASSERT_NE(field, nullptr);
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
}

TEST(PatchBuilder, OpensWithTheDefaultPatchAndItsSizeLine)
{
    PatchBuilderView view({}, {});
    const PatchOptions& o = view.controller()->options();
    EXPECT_EQ(o.widthMM, 101.6);
    EXPECT_EQ(o.heightMM, 27.0);
    EXPECT_EQ(o.cornerRadiusMM, 4.0);
    EXPECT_EQ(o.outerBorderMM, 2.2);
    EXPECT_EQ(o.innerTrimMM, 0.8);
    EXPECT_EQ(o.artworkPaddingMM, 2.0);
    EXPECT_EQ(o.fillSpacingMM, 0.4);
    EXPECT_EQ(o.backgroundHex, QStringLiteral("#111111"));
    EXPECT_EQ(o.trimHex, QStringLiteral("#C0C0C0"));
    EXPECT_EQ(o.edgeHex, QStringLiteral("#111111"));
    EXPECT_TRUE(o.includePlacement);
    EXPECT_TRUE(o.scaleArtworkToFit);

    // The inch texts come from the same millimetres with different precision: 27.0 / 25.4 =
    // 1.06299, which the field shows as 1.06 and the size line as 1.063.
    EXPECT_EQ(view.field(QStringLiteral("Width"))->lineEdit()->text(), QStringLiteral("4.00"));
    EXPECT_EQ(view.field(QStringLiteral("Height"))->lineEdit()->text(), QStringLiteral("1.06"));
    EXPECT_EQ(view.sizeLabel()->text(), QStringLiteral("4.000 × 1.063 in · 101.6 × 27.0 mm"));
    const PatchBuildResult& result = *view.controller()->result();
    EXPECT_EQ(view.objectsLabel()->text(), QString::number(result.shapes.size()) + QStringLiteral(" objects · artwork scale 100%"));
    EXPECT_TRUE(view.createButton()->isEnabled());
    EXPECT_FALSE(view.controller()->issue());
}

struct SizeCase {
    const char* name;
    QString widthInches;
    std::optional<QString> issue;
    QString sizeLine; // empty without a result
};

// GoogleTest finds PrintTo by the namespace of its argument, so it has to stand in the same
// namespace as SizeCase; a failing case is then printed by name.
void PrintTo(const SizeCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class TypedWidth : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TypedWidth, RebuildsOrShowsTheBuildersMessage)
{
    const SizeCase& p = GetParam();
    PatchBuilderView view({}, {});
    view.show();
    type(view.field(QStringLiteral("Width")), p.widthInches);
    EXPECT_EQ(view.controller()->issue(), p.issue);
    EXPECT_EQ(view.issueLabel()->isVisibleTo(&view), p.issue.has_value());
    EXPECT_EQ(view.createButton()->isEnabled(), !p.issue);
    EXPECT_EQ(view.sizeLabel()->isVisibleTo(&view), !p.issue);
    EXPECT_EQ(view.controller()->sizeText(), p.sizeLine);
    EXPECT_EQ(view.preview()->drawnCount() == 0, p.issue.has_value());
}

// 20 in is 508 mm and 0.4 in is 10.16 mm, both outside the range of 12 to 500 mm. 4.002 in is
// 101.6508 mm; cut down to a 0.1 mm step it is 101.6, where rounding to the nearest step would
// give 101.7. 5 in is 127.0 mm exactly.
INSTANTIATE_TEST_SUITE_P(
    Editors, TypedWidth,
    ::testing::Values(SizeCase{"TooWide", "20", QStringLiteral("Use a patch width and height between 12 and 500 mm."), {}},
                      SizeCase{"TooNarrow", "0.4", QStringLiteral("Use a patch width and height between 12 and 500 mm."), {}},
                      SizeCase{"RoundedDownToTheDSTGrid", "4.002", std::nullopt, QStringLiteral("4.000 × 1.063 in · 101.6 × 27.0 mm")},
                      SizeCase{"FiveInches", "5", std::nullopt, QStringLiteral("5.000 × 1.063 in · 127.0 × 27.0 mm")}),
    CaseNames::byName);

TEST(PatchBuilder, AValidChangeBringsThePreviewBack)
{
    PatchBuilderView view({}, {});
    view.show();
    type(view.field(QStringLiteral("Width")), QStringLiteral("20"));
    // Makes sure that the first entry really removed the result; otherwise the checks after the
    // second entry would pass without anything coming back.
    ASSERT_FALSE(view.controller()->result());
    type(view.field(QStringLiteral("Width")), QStringLiteral("4"));
    EXPECT_TRUE(view.controller()->result());
    EXPECT_FALSE(view.controller()->issue());
    EXPECT_TRUE(view.createButton()->isEnabled());
}

TEST(PatchBuilder, FooterCountsOnlyVisibleArtwork)
{
    const QList<std::pair<QList<EmbroideryShape>, QString>> cases{
        {{}, QStringLiteral("Creates a new document from 0 artwork objects.")},
        {{square(-5, -5, 4), square(1, 1, 4), square(0, -5, 3, false)}, QStringLiteral("Creates a new document from 2 artwork objects.")},
    };
    for (const auto& [artwork, footer] : cases) {
        PatchBuilderView view(artwork, {});
        EXPECT_EQ(view.footerLabel()->text(), footer);
        EXPECT_TRUE(view.controller()->result()) << "the patch builds with or without artwork";
    }
}

TEST(PatchBuilder, ColourBindingWritesUpperCaseHex)
{
    PatchBuilderController c({}, {});
    const qsizetype before = c.result()->shapes.size();
    c.setColor(&PatchOptions::trimHex, ThreadColor::Rgb{1.0, 0.0, 0.0});
    EXPECT_EQ(c.options().trimHex, QStringLiteral("#FF0000"));
    // The search goes through the built shapes, since the option alone would not show that the
    // patch was built again. It ignores letter case because this test requires upper case of the
    // options only.
    const auto trim = std::find_if(c.result()->shapes.cbegin(), c.result()->shapes.cend(),
                                   [](const EmbroideryShape& s) { return s.colorHex.compare(QStringLiteral("#FF0000"), Qt::CaseInsensitive) == 0; });
    EXPECT_NE(trim, c.result()->shapes.cend()) << "the trim ring is rebuilt in red";
    EXPECT_EQ(c.result()->shapes.size(), before);

    // A lower-case colour reads back and writes as upper case.
    c.edit([](PatchOptions& o) { o.edgeHex = QStringLiteral("#a1b2c3"); });
    // edit stores the text as given; reading it with color and writing it back with setColor is
    // what normalises it, so the channel values stay the same.
    c.setColor(&PatchOptions::edgeHex, c.color(&PatchOptions::edgeHex));
    EXPECT_EQ(c.options().edgeHex, QStringLiteral("#A1B2C3"));
    // Unreadable text reads as the fallback grey.
    c.edit([](PatchOptions& o) { o.backgroundHex = QStringLiteral("#zz"); });
    c.setColor(&PatchOptions::backgroundHex, c.color(&PatchOptions::backgroundHex));
    EXPECT_EQ(c.options().backgroundHex, QStringLiteral("#A8A8A8"));
}

TEST(PatchBuilder, PlacementLineCountsButIsNotDrawn)
{
    PatchBuilderView view({square(-5, -5, 10)}, {});
    const qsizetype objects = view.controller()->result()->shapes.size();
    // The placement line is one of the result's shapes but not one of the drawn ones, so switching
    // it off lowers the first count by one and leaves the second.
    const qsizetype drawn = view.preview()->drawnCount();
    view.placementBox()->click();
    EXPECT_FALSE(view.controller()->options().includePlacement);
    EXPECT_EQ(view.controller()->result()->shapes.size(), objects - 1);
    EXPECT_EQ(view.preview()->drawnCount(), drawn);
}

TEST(PatchBuilder, CreateHandsOverTheShownResultOnceAndCancelNothing)
{
    int calls = 0;
    PatchBuildResult handed;
    {
        PatchBuilderView view({square(-5, -5, 10)}, [&](const PatchBuildResult& r) {
            ++calls;
            handed = r;
        });
        view.show();
        // A copy, taken before the click, so that the comparison does not lean on what the
        // controller holds once the dialog is accepted.
        const PatchBuildResult shown = *view.controller()->result();
        QTest::mouseClick(view.createButton(), Qt::LeftButton);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(view.result(), QDialog::Accepted);
        // The loop indexes both lists, so equal sizes are required first. Matching ids show that
        // the shapes on display were handed over, not merely as many.
        ASSERT_EQ(handed.shapes.size(), shown.shapes.size());
        for (qsizetype i = 0; i < shown.shapes.size(); ++i)
            EXPECT_EQ(handed.shapes[i].id, shown.shapes[i].id);
    }
    {
        PatchBuilderView view({}, [&](const PatchBuildResult&) { ++calls; });
        view.show();
        QTest::keyClick(&view, Qt::Key_Escape);
        EXPECT_EQ(view.result(), QDialog::Rejected);
    }
    {
        PatchBuilderController failed({}, [&](const PatchBuildResult&) { ++calls; });
        // NaN compares false with both limits of a range, so a plain check for too small or too
        // large would let it through; it needs a message of its own.
        failed.edit([](PatchOptions& o) { o.widthMM = std::nan(""); });
        EXPECT_EQ(failed.issue(), QStringLiteral("Patch dimensions must be finite numbers."));
        EXPECT_FALSE(failed.create());
    }
    // Still the one call from the first block: neither Escape nor the refused create reached the
    // callback.
    EXPECT_EQ(calls, 1);
}

class PatchBuilderWindow : public LaunchedWindow {};

TEST_F(PatchBuilderWindow, TheWindowOpensThePatchAsANewDocument)
{
    StitchDocument* source = window->document();
    ASSERT_NE(source, nullptr);
    source->setName(QStringLiteral("Crest"));
    source->edit([&](StitchDocument::Edit& starting) { starting.setShapes({square(-5, -5, 10), square(10, 0, 4)}); }, startingContent);
    const qsizetype open = app->store()->documents().size();

    app->store()->setShowPatchBuilder(true);
    PatchBuilderView* sheet = nullptr;
    // The sheet is polled for because it may be built after the flag is set; the lambda stores the
    // pointer it finds for the lines below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = window->findChild<PatchBuilderView*>()) != nullptr; }, TestWaiting::generousMS));
    EXPECT_EQ(sheet->footerLabel()->text(), QStringLiteral("Creates a new document from 2 artwork objects."));
    // Copied while the sheet exists; accepting it may destroy the controller that holds the
    // result.
    const PatchBuildResult result = *sheet->controller()->result();
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->store()->documents().size() == open + 1; }, TestWaiting::generousMS));
    StitchDocument* patch = app->store()->documents().last();
    EXPECT_EQ(window->document(), patch);
    EXPECT_EQ(patch->name(), QStringLiteral("Patch · Crest"));
    EXPECT_EQ(patch->shapes().size(), result.shapes.size());
    EXPECT_EQ(patch->options().widthMM, result.widthMM);
    EXPECT_EQ(patch->machineSettings().fabric, FabricType::patch);
    EXPECT_EQ(patch->productionJob().material, QStringLiteral("Patch twill"));
    EXPECT_TRUE(patch->isDirty());
    EXPECT_EQ(source->shapes().size(), 2) << "the artwork's design is never changed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->store()->showPatchBuilder(); }, TestWaiting::generousMS));
}

} // namespace

} // namespace patch_builder_tests

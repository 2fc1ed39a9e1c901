/*
 * Checks how the stitch settings controller reads the selected shapes and writes edits back to the
 * document, then how trace settings are stored and applied, and last the view on top of it. The
 * tests build shapes, select them by index, call a setter and look at the stored settings and the
 * undo depth. What is shown comes from the first selected shape, while an edit reaches the other
 * selected shapes too, except locked ones. Retracing runs asynchronously, so that test waits for
 * it before looking at the result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Inspector/StitchSettingsController.h"
#include "Platform/Images/ImageCodec.h"
#include "Support/Waiting.h"
#include "Inspector/StitchSettingsView.h"
#include "SharedViews/ValueField.h"
#include "InspectorTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using InspectorTest::Fixture;
using InspectorTest::rect;

namespace {

using U = StitchSettings::UnderlayStyle;

// Makes a 10 by 10 shape of the given type. The x offset sets several shapes side by side, as at
// 0, 20 and 40, so they do not overlap.
EmbroideryShape typed(StitchType type, double x = 0)
{
    EmbroideryShape s = rect(x, 0, 10, 10);
    s.stitchType = type;
    return s;
}

TEST(StitchSettings, RowsFollowTheFirstShapesType)
{
    struct Case {
        StitchType type;
        bool satin, running, fillLike;
    };
    // Satin gets its own rows as well as those it shares with fill, while running gets its own
    // alone.
    for (const Case& c : {Case{StitchType::fill, false, false, true}, Case{StitchType::satin, true, false, true},
                          Case{StitchType::running, false, true, false}}) {
        const auto rows = StitchSettingsController::rows(c.type);
        EXPECT_EQ(std::tuple(rows.satin, rows.running, rows.fillLike), std::tuple(c.satin, c.running, c.fillLike)) << int(c.type);
    }
}

TEST(StitchSettings, AShapeWithoutSettingsShowsDefaultsAndTheFirstEditStoresThemAll)
{
    EmbroideryShape plain = typed(StitchType::fill);
    // With the flag cleared, the foundation must read as off even though the shape has no settings
    // that say so.
    plain.underlay = false;
    Fixture f({plain});
    StitchSettingsController c(f.doc, f.store.get());
    f.select({0});
    EXPECT_DOUBLE_EQ(c.settings().maxStitchLength, 3.0);
    EXPECT_DOUBLE_EQ(c.settings().pullCompensation, 0.0);
    EXPECT_EQ(c.shownFoundation(), U::off);
    EXPECT_FALSE(StitchSettingsController::startingProfile(c.settings()).has_value());

    // The first edit turns the defaults that were only shown into stored settings. They equal a
    // default StitchSettings except for the pattern, so the foundation shown as off is not written
    // into the style.
    c.setFillPattern(StitchSettings::FillPattern::brick);
    StitchSettings expected;
    expected.fillPattern = StitchSettings::FillPattern::brick;
    ASSERT_TRUE(f.doc->shapes()[0].stitchSettings.has_value());
    EXPECT_EQ(*f.doc->shapes()[0].stitchSettings, expected);
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
}

TEST(StitchSettings, FoundationAndTheUnderlayFlagAgree)
{
    Fixture f({typed(StitchType::fill)});
    StitchSettingsController c(f.doc, f.store.get());
    f.select({0});
    EXPECT_EQ(c.shownFoundation(), U::zigzag);
    // One choice writes two places, the shape's flag and the style in its settings. Off clears the
    // flag, and Edge sets it again.
    c.setFoundation(U::off);
    EXPECT_FALSE(f.doc->shapes()[0].underlay);
    EXPECT_EQ(f.doc->shapes()[0].stitchSettings->underlayStyle, U::off);
    c.setFoundation(U::edge);
    EXPECT_TRUE(f.doc->shapes()[0].underlay);
    EXPECT_EQ(c.shownFoundation(), U::edge);
    // A cleared flag shows "None" whatever the style says.
    EmbroideryShape s = f.doc->shapes()[0];
    // The stored style is still Edge here, so flag and style disagree, and the flag wins.
    s.underlay = false;
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({s}); }, startingContent);
    EXPECT_EQ(c.shownFoundation(), U::off);
}

TEST(StitchSettings, NumericFieldsClampInTheEditAndIgnoreNonFiniteValues)
{
    struct Case {
        bool maxStitch;
        double typed;
        double stored;
    };
    Fixture f({typed(StitchType::fill)});
    StitchSettingsController c(f.doc, f.store.get());
    f.select({0});
    // The maximum stitch is kept within 0.8 to 7 and the pull compensation within 0 to 0.6, so 12
    // becomes 7, 0.5 becomes 0.8 and -0.2 becomes 0. Values inside the range, such as 4.2, are
    // stored unchanged.
    for (const Case& k : {Case{true, 12, 7.0}, Case{true, 0.5, 0.8}, Case{true, 4.2, 4.2}, Case{false, 1, 0.6},
                          Case{false, -0.2, 0.0}, Case{false, 0.3, 0.3}}) {
        k.maxStitch ? c.setMaxStitchLength(k.typed) : c.setPullCompensation(k.typed);
        const StitchSettings s = c.settings();
        EXPECT_DOUBLE_EQ(k.maxStitch ? s.maxStitchLength : s.pullCompensation, k.stored) << k.typed;
    }
    // Counted after the valid edits, so the two calls below must add nothing. Infinity is dropped
    // like NaN and not clamped to 0.6.
    const qsizetype steps = f.doc->undoDepthUsed();
    c.setMaxStitchLength(std::nan(""));
    c.setPullCompensation(INFINITY);
    EXPECT_EQ(f.doc->undoDepthUsed(), steps);
}

// The stored profile is free text, and it matches a preset by its full display name, case
// included: "Patch twill" is found, but "patch twill" and "Twill" are not.
TEST(StitchSettings, StartingProfileNeedsTheExactDisplayName)
{
    const QList<std::pair<QString, std::optional<FabricPreset>>> cases{
        {QStringLiteral("Patch twill"), FabricPreset::twill},
        {QStringLiteral("Piqué / polo"), FabricPreset::pique},
        {QStringLiteral("patch twill"), std::nullopt},
        {QStringLiteral("Twill"), std::nullopt},
    };
    for (const auto& [text, preset] : cases) {
        StitchSettings s;
        s.fabricProfile = text;
        EXPECT_EQ(StitchSettingsController::startingProfile(s), preset) << text.toStdString();
    }
    EXPECT_FALSE(StitchSettingsController::startingProfile(StitchSettings{}).has_value());
}

TEST(StitchSettings, APresetReachesEveryStitchTypeOfTheSelection)
{
    EmbroideryShape running = typed(StitchType::running, 40);
    running.stitchSettings = StitchSettings{};
    // A value other than the preset's concern, there to show that applying a preset changes
    // settings in place and does not replace them.
    running.stitchSettings->runningPasses = 3;
    Fixture f({typed(StitchType::fill), typed(StitchType::satin, 20), running});
    StitchSettingsController c(f.doc, f.store.get());
    f.select({0, 1, 2});
    c.applyPreset(FabricPreset::twill);
    const ShapeList& s = f.doc->shapes();
    // One preset gives lengths by stitch type: 3 for fill and running, 7 for satin. The pull
    // compensation and the style are the same for all three.
    EXPECT_DOUBLE_EQ(s[0].stitchSettings->maxStitchLength, 3.0);
    EXPECT_DOUBLE_EQ(s[1].stitchSettings->maxStitchLength, 7.0);
    EXPECT_DOUBLE_EQ(s[2].stitchSettings->maxStitchLength, 3.0);
    for (const EmbroideryShape& shape : s) {
        EXPECT_DOUBLE_EQ(shape.stitchSettings->pullCompensation, 0.1);
        EXPECT_EQ(shape.stitchSettings->underlayStyle, U::zigzag);
    }
    EXPECT_TRUE(s[0].underlay);
    EXPECT_TRUE(s[1].underlay);
    // The running shape has the zigzag style stored like the others, but its flag is off, so it
    // gets no foundation.
    EXPECT_FALSE(s[2].underlay);
    EXPECT_EQ(s[2].stitchSettings->runningPasses, 3);
    EXPECT_EQ(StitchSettingsController::startingProfile(c.settings()), FabricPreset::twill);
    // Three shapes change in a single edit, so one Undo takes the whole preset back.
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
}

TEST(StitchSettings, RunningPassesReachShapesOfOtherTypesToo)
{
    Fixture f({typed(StitchType::running), typed(StitchType::fill, 20)});
    StitchSettingsController c(f.doc, f.store.get());
    f.select({0, 1});
    // The fill shape has no row for passes, but the value is stored there too, since the edit
    // covers the selection whatever its types.
    c.setRunningPasses(3);
    EXPECT_EQ(f.doc->shapes()[0].stitchSettings->runningPasses, 3);
    EXPECT_EQ(f.doc->shapes()[1].stitchSettings->runningPasses, 3);
}

TEST(StitchSettings, SatinColumnTextsAndButtonState)
{
    // The three shapes are the three states to tell apart: a column with two sections, a column
    // that is present but empty, and no column at all.
    EmbroideryShape withColumns = typed(StitchType::satin);
    withColumns.satinColumn = SatinColumn{{SatinSection{}, SatinSection{}}};
    EmbroideryShape empty = typed(StitchType::satin, 20);
    empty.satinColumn = SatinColumn{};
    Fixture f({withColumns, empty, typed(StitchType::satin, 40)});
    StitchSettingsController c(f.doc, f.store.get());

    f.select({0});
    EXPECT_EQ(c.satinColumnsNote(), QStringLiteral("2 explicit columns · editable edges and direction"));
    EXPECT_EQ(c.satinColumnsButtonTitle(), QStringLiteral("Edit satin columns…"));
    EXPECT_FALSE(c.satinModeEnabled());
    c.openSatinEditor();
    ASSERT_TRUE(c.satinEditorShape().has_value());
    // Compares ids, as the editor must open on the selected shape and not just on some satin
    // shape.
    EXPECT_EQ(c.satinEditorShape()->id, withColumns.id);

    f.select({1});
    // An empty column still counts as defined, so the note says 0 columns. Only a shape without a
    // column gets the "Define" title and the satin mode below.
    EXPECT_EQ(c.satinColumnsNote(), QStringLiteral("0 explicit columns · editable edges and direction"));
    f.select({2});
    EXPECT_EQ(c.satinColumnsButtonTitle(), QStringLiteral("Define satin columns…"));
    EXPECT_TRUE(c.satinModeEnabled());
    f.select({1, 2});
    // The columns belong to one shape, so the button is off for two selected shapes.
    EXPECT_FALSE(c.satinColumnsButtonEnabled());
}

TEST(StitchSettings, LockedFirstShapeBlocksEditsAndLockedOthersAreSkipped)
{
    EmbroideryShape locked = typed(StitchType::fill);
    locked.locked = true;
    Fixture f({locked, typed(StitchType::fill, 20)});
    StitchSettingsController c(f.doc, f.store.get());
    f.select({0, 1});
    EXPECT_FALSE(c.controlsEnabled());
    // The controls are disabled, but the setter is called directly, so it must refuse by itself
    // when the first shape is locked.
    c.setTieInOut(false);
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);
    // Swapping the shapes puts the unlocked one first without selecting again. The same call now
    // writes to it and passes over the locked one, which still has no settings.
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({f.doc->shapes()[1], f.doc->shapes()[0]}); }, startingContent);
    c.setTieInOut(false);
    EXPECT_FALSE(f.doc->shapes()[0].stitchSettings->tieInOut);
    EXPECT_FALSE(f.doc->shapes()[1].stitchSettings.has_value());
}

// ---- Trace refinement ----

TEST(TraceRefinement, ClampsAndStoresAllFourValues)
{
    Fixture f({rect(0, 0, 80, 10)});
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setImageData(QByteArray("image")); }, startingContent);
    StitchSettingsController c(f.doc, f.store.get());
    EXPECT_EQ(c.detail(), DigitizationDetail{});

    // The first change stores the whole detail: the resolution of 1200 beside the three defaults
    // 0.035, 0.05 and 1.
    c.setResolution(1200);
    ASSERT_TRUE(f.doc->options().detail.has_value());
    EXPECT_EQ(*f.doc->options().detail, (DigitizationDetail{0.035, 0.05, 1, 1200}));
    EXPECT_TRUE(f.doc->isDirty());

    struct Case {
        bool simplification;
        double typed;
        double stored;
    };
    // Simplification is kept within 0.005 to 0.3 and the minimum area within 0 to 5, so 0.001
    // becomes 0.005 and 12 becomes 5.
    for (const Case& k : {Case{true, 0.001, 0.005}, Case{true, 1, 0.3}, Case{false, 12, 5}, Case{false, -1, 0}}) {
        k.simplification ? c.setSimplification(k.typed) : c.setMinimumArea(k.typed);
        EXPECT_DOUBLE_EQ(k.simplification ? c.detail().simplificationMM : c.detail().minimumAreaMM2, k.stored) << k.typed;
    }
    const qsizetype steps = f.doc->undoDepthUsed();
    c.setSimplification(std::nan(""));
    EXPECT_EQ(f.doc->undoDepthUsed(), steps);
    // Each change is an undo step, so Undo never silently takes it back.
    f.doc->undo();
    // The last step stored was the minimum area of 0, so that is what the undo takes back. The
    // simplification of 0.3 from an earlier step stays.
    EXPECT_DOUBLE_EQ(c.detail().simplificationMM, 0.3);
    EXPECT_EQ(f.doc->shapes().size(), 1);
}

TEST(TraceRefinement, ApplyWaitsForGeneration)
{
    Fixture f({rect(0, 0, 80, 10)});
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setImageData(QByteArray("not an image")); }, startingContent);
    StitchSettingsController c(f.doc, f.store.get());
    // Generation alone decides here: the bytes are no readable image, yet applying is allowed once
    // generation ends.
    f.doc->setIsGenerating(true);
    EXPECT_FALSE(c.canApplyTraceSettings());
    f.doc->setIsGenerating(false);
    EXPECT_TRUE(c.canApplyTraceSettings());
}

// An 80 mm design traced at 50 mm, traced again at its width: the width and the new artwork
// are one undo step, so Undo brings back the 50 mm with the shapes.
TEST(TraceRefinement, TheDesignWidthAndTheRetraceAreOneUndoStep)
{
    Fixture f({rect(0, 0, 80, 10)});
    // A real picture is needed because it will be traced: a red block of 32 by 24 pixels in the
    // middle of a white 64 by 48 image.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 12; y < 36; ++y)
        for (int x = 16; x < 48; ++x)
            image.setPixelColor(x, y, QColor(200, 20, 30));
    f.doc->edit(
        [&image](StitchDocument::Edit& starting) {
            starting.setImageData(ImageCodec::encodePng(image));
            DigitizationOptions options = starting.options();
            options.widthMM = 50;
            starting.setOptions(options);
        },
        startingContent);
    // Keeps a copy that shares its data with the document's list, so isSharedWith() below tells
    // whether the document holds that very list and not merely equal shapes.
    const ShapeList before = f.doc->shapes();
    StitchSettingsController c(f.doc, f.store.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.canApplyTraceSettings(); }, TestWaiting::generousMS));

    c.applyTraceSettings();
    // Applying returns before the trace is done. The result may be looked at only once the store
    // has stopped importing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.store->isImporting(); }, TestWaiting::generousMS));
    ASSERT_FALSE(f.doc->shapes().isSharedWith(before));
    EXPECT_DOUBLE_EQ(f.doc->options().widthMM, 80.0);

    // Shapes and width must come back together. If they were separate steps, this single Undo
    // would leave one of them at its new value.
    f.doc->undo();
    EXPECT_TRUE(f.doc->shapes().isSharedWith(before));
    EXPECT_DOUBLE_EQ(f.doc->options().widthMM, 50.0);
    f.doc->redo();
    EXPECT_DOUBLE_EQ(f.doc->options().widthMM, 80.0);
}

TEST(StitchSettingsView, ShowsDefaultsAndCommitsAClampedMaximumStitch)
{
    Fixture f({typed(StitchType::fill)});
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setImageData(QByteArray("image")); }, startingContent);
    f.select({0});
    StitchSettingsView view(f.doc, f.store.get());
    view.resize(300, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ValueField* maxStitch = view.valueField(QStringLiteral("Maximum stitch"));
    ASSERT_TRUE(maxStitch);
    EXPECT_EQ(maxStitch->lineEdit()->text(), QStringLiteral("3.00"));
    // The default of 0.035 appears as 0.04 because the field shows two decimals.
    EXPECT_EQ(view.valueField(QStringLiteral("Outline simplification"))->lineEdit()->text(), QStringLiteral("0.04"));
    QComboBox* foundation = nullptr;
    // Finds the picker by its accessible name, so renaming that label breaks this lookup, and the
    // assertion below stops the test.
    for (QComboBox* box : view.findChildren<QComboBox*>())
        if (box->accessibleName() == QStringLiteral("Foundation"))
            foundation = box;
    ASSERT_TRUE(foundation);
    EXPECT_EQ(foundation->currentText(), QStringLiteral("Zigzag"));

    maxStitch->lineEdit()->setFocus();
    maxStitch->lineEdit()->selectAll();
    // Typing 12 and pressing Return stores the clamped 7, and the field must then show 7.00 and
    // not the text that was typed.
    QTest::keyClicks(maxStitch->lineEdit(), QStringLiteral("12"));
    QTest::keyClick(maxStitch->lineEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(f.doc->shapes()[0].stitchSettings->maxStitchLength, 7.0);
    EXPECT_EQ(maxStitch->lineEdit()->text(), QStringLiteral("7.00"));
    // Saves a picture of the view only when the environment variable names a folder; an ordinary
    // run writes nothing.
    if (const QByteArray dir = qgetenv("CORVELLO_GRAB_DIR"); !dir.isEmpty())
        view.grab().save(QString::fromUtf8(dir) + QStringLiteral("/stitch-settings.png"));
}

} // namespace

/*
 * Checks what applying a fabric preset does to a shape: it writes stitch settings, spacing and the
 * underlay flag, and leaves identity, geometry, colour and placement alone. The outcome depends on
 * both the preset and the stitch type, so a table of combinations carries the expected numbers.
 * Further tests start from shapes that already have settings, to separate the fields a preset
 * overwrites from those it keeps, and show that applying presets repeatedly or in turn leaves no
 * residue.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

#include "Model/EmbroideryShape.h"
#include "Model/FabricPreset.h"

namespace {

using Underlay = StitchSettings::UnderlayStyle;

// Spacing 0.9 and underlay false differ from what presets write to fill and satin shapes, so a
// changed field shows up. Stitch settings stay unset, which covers the case where a preset has to
// create them.
EmbroideryShape shapeOf(StitchType type)
{
    EmbroideryShape shape;
    shape.name = QStringLiteral("Leaf");
    shape.polygonContours = {{{0, 0}, {10, 0}, {10, 10}}};
    shape.colorHex = QStringLiteral("#112233");
    shape.stitchType = type;
    shape.spacing = 0.9;
    shape.angle = 33;
    shape.underlay = false;
    shape.visible = false;
    shape.locked = true;
    shape.offsetX = 4;
    shape.offsetY = -2;
    shape.rotation = 15;
    shape.scaleX = 1.5;
    shape.scaleY = 0.5;
    return shape;
}

// Spacing, underlay and stitch settings are absent from this list because a preset may change
// them. For the Bézier contours, satin column and lettering, only their presence is compared.
void expectUntouched(const EmbroideryShape& before, const EmbroideryShape& after)
{
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.polygonContours, before.polygonContours);
    EXPECT_EQ(after.bezierContours.has_value(), before.bezierContours.has_value());
    EXPECT_EQ(after.colorHex, before.colorHex);
    EXPECT_EQ(after.stitchType, before.stitchType);
    EXPECT_EQ(after.angle, before.angle);
    EXPECT_EQ(after.visible, before.visible);
    EXPECT_EQ(after.locked, before.locked);
    EXPECT_EQ(after.offsetX, before.offsetX);
    EXPECT_EQ(after.offsetY, before.offsetY);
    EXPECT_EQ(after.rotation, before.rotation);
    EXPECT_EQ(after.scaleX, before.scaleX);
    EXPECT_EQ(after.scaleY, before.scaleY);
    EXPECT_EQ(after.satinColumn.has_value(), before.satinColumn.has_value());
    EXPECT_EQ(after.lettering.has_value(), before.lettering.has_value());
}

} // namespace

TEST(FabricPreset, CasesRawValuesAndLookup)
{
    // The accented title uses a UTF-16 escape, so it does not depend on the encoding of the
    // source. Titles are also lookup keys and the text kept in fabricProfile, so rewording one
    // affects more than the display.
    const QString titles[] = {QStringLiteral("Woven cotton"), QStringLiteral("Cotton hoodie"),
                              QString::fromUtf16(u"Piqu\u00e9 / polo"), QStringLiteral("Patch twill"),
                              QStringLiteral("Lightweight fabric")};
    ASSERT_EQ(allFabricPresets(), (QList<FabricPreset>{FabricPreset::cotton, FabricPreset::hoodie, FabricPreset::pique,
                                                       FabricPreset::twill, FabricPreset::delicate}));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rawValue(FabricPreset(i)), titles[i]);
        EXPECT_EQ(fabricPresetFromRaw(titles[i]), FabricPreset(i));
    }
    // Lookup does not fold accents or case and does not trim; a null string simply finds no
    // preset.
    EXPECT_FALSE(fabricPresetFromRaw(QStringLiteral("Pique / polo")).has_value());
    EXPECT_FALSE(fabricPresetFromRaw(QStringLiteral("woven cotton")).has_value());
    EXPECT_FALSE(fabricPresetFromRaw(QStringLiteral("Woven cotton ")).has_value());
    EXPECT_FALSE(fabricPresetFromRaw(QString()).has_value());
}

TEST(FabricPreset, ProfileTableByStitchType)
{
    struct Case {
        FabricPreset preset;
        StitchType type;
        double maxStitchLength;
        double pullCompensation;
        Underlay underlay;
        double spacing;
        bool underlayFlag;
    };
    // Satin gets longer stitches than fill: 7 against 3, or 5 against 2.5 for delicate fabric. The
    // running rows take the fill length, keep the shape's own 0.9 spacing and leave the underlay
    // flag off, though the underlay style is still recorded.
    const Case cases[] = {
        {FabricPreset::cotton, StitchType::fill, 3.0, 0.15, Underlay::edge, 0.4, true},
        {FabricPreset::cotton, StitchType::satin, 7.0, 0.15, Underlay::edge, 0.4, true},
        {FabricPreset::hoodie, StitchType::fill, 3.0, 0.25, Underlay::both, 0.42, true},
        {FabricPreset::hoodie, StitchType::satin, 7.0, 0.25, Underlay::both, 0.44, true},
        {FabricPreset::pique, StitchType::fill, 3.0, 0.25, Underlay::both, 0.4, true},
        {FabricPreset::pique, StitchType::satin, 7.0, 0.25, Underlay::both, 0.44, true},
        {FabricPreset::twill, StitchType::fill, 3.0, 0.1, Underlay::zigzag, 0.4, true},
        {FabricPreset::twill, StitchType::satin, 7.0, 0.1, Underlay::zigzag, 0.4, true},
        {FabricPreset::delicate, StitchType::fill, 2.5, 0.1, Underlay::edge, 0.48, true},
        {FabricPreset::delicate, StitchType::satin, 5.0, 0.1, Underlay::edge, 0.5, true},
        {FabricPreset::delicate, StitchType::running, 2.5, 0.1, Underlay::edge, 0.9, false},
        {FabricPreset::twill, StitchType::running, 3.0, 0.1, Underlay::zigzag, 0.9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.preset).toStdString() + " on " + rawValue(c.type).toStdString());
        const EmbroideryShape before = shapeOf(c.type);
        const EmbroideryShape after = FabricPresets::applying(c.preset, before);
        ASSERT_TRUE(after.stitchSettings.has_value());
        const StitchSettings& s = *after.stitchSettings;
        EXPECT_EQ(s.maxStitchLength, c.maxStitchLength);
        EXPECT_EQ(s.pullCompensation, c.pullCompensation);
        EXPECT_EQ(s.underlayStyle, c.underlay);
        // The shape arrived without settings, so the tie stitches, the single pass and the missing
        // satin mode are what a newly created set of settings must show.
        EXPECT_TRUE(s.tieInOut);
        EXPECT_EQ(s.fillPattern, StitchSettings::FillPattern::staggered);
        EXPECT_EQ(s.runningPasses, 1);
        EXPECT_FALSE(s.satinMode.has_value());
        EXPECT_EQ(s.fabricProfile, rawValue(c.preset));
        EXPECT_EQ(after.spacing, c.spacing);
        EXPECT_EQ(after.underlay, c.underlayFlag);
        expectUntouched(before, after);
        // The input is unchanged and a second application changes nothing more.
        EXPECT_FALSE(before.stitchSettings.has_value());
        // Values are set, not added or scaled, so applying the preset again must not compound
        // them: a pull compensation of 0.25 stays 0.25.
        const EmbroideryShape again = FabricPresets::applying(c.preset, after);
        EXPECT_EQ(again.stitchSettings, after.stitchSettings);
        EXPECT_EQ(again.spacing, after.spacing);
        EXPECT_EQ(again.underlay, after.underlay);
    }
}

TEST(FabricPreset, CottonOnAFillKeepsTieStitchesAndSatinModeButResetsThePattern)
{
    EmbroideryShape shape = shapeOf(StitchType::fill);
    // The old values differ from those a preset would give a bare fill shape, so a kept field can
    // be told from a written one. Disabled tie stitches and the adaptive satin mode survive, while
    // brick becomes staggered and four passes become one.
    StitchSettings old;
    old.maxStitchLength = 9;
    old.pullCompensation = 2;
    old.underlayStyle = Underlay::off;
    old.fillPattern = StitchSettings::FillPattern::brick;
    old.tieInOut = false;
    old.satinMode = StitchSettings::SatinMode::adaptive;
    old.runningPasses = 4;
    old.fabricProfile = QStringLiteral("Patch twill");
    shape.stitchSettings = old;

    const EmbroideryShape after = FabricPresets::applying(FabricPreset::cotton, shape);
    const StitchSettings& s = *after.stitchSettings;
    EXPECT_EQ(s.maxStitchLength, 3.0);
    EXPECT_EQ(s.pullCompensation, 0.15);
    EXPECT_EQ(s.underlayStyle, Underlay::edge);
    EXPECT_FALSE(s.tieInOut);
    EXPECT_EQ(s.fillPattern, StitchSettings::FillPattern::staggered);
    EXPECT_EQ(s.runningPasses, 1);
    EXPECT_EQ(s.satinMode, StitchSettings::SatinMode::adaptive);
    EXPECT_EQ(s.fabricProfile, QStringLiteral("Woven cotton"));
    EXPECT_EQ(after.spacing, 0.4);
    EXPECT_TRUE(after.underlay);
    EXPECT_EQ(shape.stitchSettings, old); // the input is a copy
}

TEST(FabricPreset, HoodieOnARunningShapeKeepsPassesAndSpacing)
{
    EmbroideryShape shape = shapeOf(StitchType::running);
    // Set to true, unlike in the helper, so that the final false proves that the preset clears the
    // flag on a running shape.
    shape.underlay = true;
    StitchSettings old;
    old.runningPasses = 3;
    shape.stitchSettings = old;

    const EmbroideryShape after = FabricPresets::applying(FabricPreset::hoodie, shape);
    // Three passes survive here, whereas the fill shape above goes back to one: the reset depends
    // on the stitch type.
    EXPECT_EQ(after.stitchSettings->runningPasses, 3);
    EXPECT_EQ(after.stitchSettings->maxStitchLength, 3.0);
    EXPECT_EQ(after.stitchSettings->underlayStyle, Underlay::both);
    EXPECT_EQ(after.spacing, 0.9);
    EXPECT_FALSE(after.underlay);
}

TEST(FabricPreset, DelicateOnASatinShapeWithoutSettings)
{
    const EmbroideryShape after = FabricPresets::applying(FabricPreset::delicate, shapeOf(StitchType::satin));
    // Four fields are set and the rest stay at their defaults; comparing the whole object also
    // catches a preset that writes one field too many.
    StitchSettings expected;
    expected.maxStitchLength = 5.0;
    expected.pullCompensation = 0.1;
    expected.underlayStyle = Underlay::edge;
    expected.fabricProfile = QStringLiteral("Lightweight fabric");
    EXPECT_EQ(after.stitchSettings, expected);
    EXPECT_EQ(after.spacing, 0.5);
    EXPECT_TRUE(after.underlay);
}

TEST(FabricPreset, SwitchingPresetsLeavesOnlyTheLastProfile)
{
    // On a satin shape the hoodie step leaves pull compensation 0.25, underlay both and spacing
    // 0.44. Twill has to replace them with 0.1, zigzag and 0.4, or the two routes would differ.
    const EmbroideryShape shape = shapeOf(StitchType::satin);
    const EmbroideryShape viaHoodie =
        FabricPresets::applying(FabricPreset::twill, FabricPresets::applying(FabricPreset::hoodie, shape));
    const EmbroideryShape direct = FabricPresets::applying(FabricPreset::twill, shape);
    EXPECT_EQ(viaHoodie.stitchSettings, direct.stitchSettings);
    EXPECT_EQ(viaHoodie.spacing, direct.spacing);
}

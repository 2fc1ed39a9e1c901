/*
 * Keeps the stitch values for each garment material in one table and writes a chosen row into a
 * copy of a shape. The enum value is the row index, so titles, parsing and the list of presets all
 * follow the table. The settings are built afresh, so whatever is not set or carried over
 * explicitly returns to its default.
 */
#include "FabricPreset.h"
#include "EmbroideryShape.h"

#include <iterator>

namespace {

// The general stitch length suits fill and running shapes; satin has its own length and spacing.
struct PresetRow {
    const char16_t* raw;
    double maxStitchLength;
    double pullCompensation;
    StitchSettings::UnderlayStyle underlayStyle;
    double satinMaxStitchLength;
    double satinSpacing;
    double fillSpacing;
};

using Underlay = StitchSettings::UnderlayStyle;

// Indexed by FabricPreset, in declaration order. Lengths in mm.
constexpr PresetRow presetRows[] = {
    {u"Woven cotton", 3.0, 0.15, Underlay::edge, 7.0, 0.4, 0.4},
    {u"Cotton hoodie", 3.0, 0.25, Underlay::both, 7.0, 0.44, 0.42},
    {u"Piqu\u00E9 / polo", 3.0, 0.25, Underlay::both, 7.0, 0.44, 0.4},
    {u"Patch twill", 3.0, 0.1, Underlay::zigzag, 7.0, 0.4, 0.4},
    {u"Lightweight fabric", 2.5, 0.1, Underlay::edge, 5.0, 0.5, 0.48},
};

// There is no range check, so the enum and the table must grow together and in the same order.
const PresetRow& row(FabricPreset preset) { return presetRows[int(preset)]; }

} // namespace

QString rawValue(FabricPreset preset) { return QString::fromUtf16(row(preset).raw); }

std::optional<FabricPreset> fabricPresetFromRaw(const QString& raw)
{
    for (size_t i = 0; i < std::size(presetRows); ++i)
        if (raw == QStringView(presetRows[i].raw))
            return FabricPreset(i);
    return std::nullopt;
}

const QList<FabricPreset>& allFabricPresets()
{
    static const QList<FabricPreset> all = [] {
        QList<FabricPreset> list;
        for (size_t i = 0; i < std::size(presetRows); ++i)
            list.append(FabricPreset(i));
        return list;
    }();
    return all;
}

namespace FabricPresets {

EmbroideryShape applying(FabricPreset preset, EmbroideryShape shape)
{
    const PresetRow& profile = row(preset);
    // Refers into the shape being changed, so every old value must be read before the new settings
    // are moved in at the end.
    const std::optional<StitchSettings>& old = shape.stitchSettings;

    StitchSettings settings;
    settings.maxStitchLength = profile.maxStitchLength;
    settings.pullCompensation = profile.pullCompensation;
    settings.underlayStyle = profile.underlayStyle;
    settings.tieInOut = old ? old->tieInOut : true;
    settings.fillPattern = StitchSettings::FillPattern::staggered;
    settings.runningPasses = 1;
    settings.satinMode = old ? old->satinMode : std::nullopt;
    settings.fabricProfile = rawValue(preset);

    // Adjusts what depends on the stitch type. For woven cotton, satin replaces the 3.0 mm stitch
    // length with 7.0.
    switch (shape.stitchType) {
    case StitchType::satin:
        settings.maxStitchLength = profile.satinMaxStitchLength;
        shape.spacing = profile.satinSpacing;
        shape.underlay = true;
        break;
    case StitchType::fill:
        shape.spacing = profile.fillSpacing;
        shape.underlay = true;
        break;
    case StitchType::running:
        // Only running shapes keep their number of passes; their spacing is left alone because the
        // table has none for them.
        settings.runningPasses = old ? old->runningPasses : 1;
        shape.underlay = false;
        break;
    }
    shape.stitchSettings = std::move(settings);
    return shape;
}

} // namespace FabricPresets

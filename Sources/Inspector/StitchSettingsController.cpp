/*
 * Reads and writes the stitch values of the selected shapes and the document's trace options for a
 * view that keeps no rules itself. Each getter asks the document afresh, so a changed selection
 * shows at the next read. Setters check or clamp their numbers first; single shape values then
 * pass through editSettings and trace values through editDetail. Shape edits act on the selection
 * directly, while trace edits only store options until applyTraceSettings traces the image again.
 * The only shape kept here is the copy taken for the satin editor, held until satinEditorClosed.
 */
#include "Inspector/StitchSettingsController.h"

#include <cmath>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/Core/NumberFormat.h"

using UnderlayStyle = StitchSettings::UnderlayStyle;

StitchSettingsController::StitchSettingsController(StitchDocument* document, VantorStore* store, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_store(store)
{
}

// The key is empty once the document is gone, as the QPointer then reads null.
QByteArray StitchSettingsController::fieldTarget() const
{
    return m_document ? m_document->selectionKey() : QByteArray();
}

std::optional<EmbroideryShape> StitchSettingsController::selectedShape() const
{
    return m_document ? m_document->selectedShape() : std::nullopt;
}

// With nothing selected this returns default settings, so callers can read a value without
// checking for a shape first.
StitchSettings StitchSettingsController::settings() const
{
    const std::optional<EmbroideryShape> shape = selectedShape();
    return shape ? shape->effectiveSettings() : StitchSettings{};
}

// The lock of the one shape that selectedShape returns decides for the controls and for every edit
// made through editSettings or applyPreset.
bool StitchSettingsController::controlsEnabled() const
{
    const std::optional<EmbroideryShape> shape = selectedShape();
    return shape && !shape->locked;
}

// The values follow the declaration order satin, running, fillLike. Satin gives true, false, true:
// it shows its own rows and the fill rows. Running gives false, true, false, and any other type
// shows the fill rows alone.
StitchSettingsController::Rows StitchSettingsController::rows(StitchType type)
{
    return Rows{type == StitchType::satin, type == StitchType::running, type != StitchType::running};
}

QString StitchSettingsController::underlayTitle(UnderlayStyle style)
{
    switch (style) {
    case UnderlayStyle::off: return QStringLiteral("None");
    case UnderlayStyle::edge: return QStringLiteral("Edge walk");
    case UnderlayStyle::zigzag: return QStringLiteral("Zigzag");
    case UnderlayStyle::both: return QStringLiteral("Edge + zigzag");
    }
    // Reached only for a value outside the enumerators, which a cast from an integer can produce.
    return QString();
}

QString StitchSettingsController::fillPatternTitle(StitchSettings::FillPattern pattern)
{
    switch (pattern) {
    case StitchSettings::FillPattern::staggered: return QStringLiteral("Four-step tatami");
    case StitchSettings::FillPattern::brick: return QStringLiteral("Brick tatami");
    case StitchSettings::FillPattern::aligned: return QStringLiteral("Aligned rows");
    }
    return QString();
}

// Any mode other than fixed gets the adaptive title.
QString StitchSettingsController::satinModeTitle(StitchSettings::SatinMode mode)
{
    return mode == StitchSettings::SatinMode::fixed ? QStringLiteral("Use stitch angle") : QStringLiteral("Adaptive rails & direction");
}

QString StitchSettingsController::runningPassesTitle(std::int64_t passes)
{
    switch (passes) {
    case 1: return QStringLiteral("Single");
    case 2: return QStringLiteral("Double");
    case 3: return QStringLiteral("Triple");
    }
    return QString();
}

QString StitchSettingsController::presetNote(FabricPreset preset)
{
    switch (preset) {
    case FabricPreset::cotton:
        return QStringLiteral("Stable woven fabric: start with medium cut-away or tear-away appropriate to the design. Test grain distortion.");
    case FabricPreset::hoodie:
        return QStringLiteral("Stretch knit: use cut-away support without stretching the garment. Consider a water-soluble topper on brushed surfaces.");
    case FabricPreset::pique:
        return QStringLiteral("Textured knit: cut-away support and a water-soluble topper help keep small details above the texture.");
    case FabricPreset::twill:
        return QStringLiteral("Stable patch base: secure the twill to suitable backing. Review overlap at the finishing border.");
    case FabricPreset::delicate:
        return QStringLiteral("Light fabric: use lighter coverage and compatible support. Test needle marks and puckering on a scrap.");
    }
    return QString();
}

// Empty both when the settings name no profile and when the stored name matches no preset.
std::optional<FabricPreset> StitchSettingsController::startingProfile(const StitchSettings& settings)
{
    return settings.fabricProfile ? fabricPresetFromRaw(*settings.fabricProfile) : std::nullopt;
}

// The shape's underlay flag wins over the stored style: a shape with style edge and the flag off
// shows as off. setFoundation writes both, so the two agree after an edit here.
UnderlayStyle StitchSettingsController::shownFoundation() const
{
    const std::optional<EmbroideryShape> shape = selectedShape();
    if (shape && !shape->underlay)
        return UnderlayStyle::off;
    return settings().underlayStyle;
}

// A shape that stores no mode reads as fixed.
StitchSettings::SatinMode StitchSettingsController::shownSatinMode() const
{
    return settings().satinMode.value_or(StitchSettings::SatinMode::fixed);
}

// Explicit satin columns take the place of the automatic direction, so the choice is disabled
// while the shape has them.
bool StitchSettingsController::satinModeEnabled() const
{
    const std::optional<EmbroideryShape> shape = selectedShape();
    return shape && !shape->satinColumn.has_value();
}

QString StitchSettingsController::satinColumnsButtonTitle() const
{
    const std::optional<EmbroideryShape> shape = selectedShape();
    return shape && shape->satinColumn ? QStringLiteral("Edit satin columns…") : QStringLiteral("Define satin columns…");
}

bool StitchSettingsController::satinColumnsButtonEnabled() const
{
    // The order matters: a selected shape implies a live document, so m_document is dereferenced
    // only after that test. The editor takes one shape, hence the size check.
    return selectedShape().has_value() && m_document->selectedIDs().size() == 1;
}

QString StitchSettingsController::satinColumnsNote() const
{
    const std::optional<EmbroideryShape> shape = selectedShape();
    if (shape && shape->satinColumn)
        return NumberFormat::counted(shape->satinColumn->sections.size(), QStringLiteral("explicit column"), QStringLiteral("explicit columns"))
               + QStringLiteral(" · editable edges and direction");
    return QStringLiteral("Define paired edges for precise lettering. Separate columns handle branching strokes without changing the font.");
}

// Each selected shape starts from its own effective settings, so changing one value leaves its
// other values as they were. The callback also gets the shape for values stored outside the
// settings, such as the underlay flag. It must change settings through its second argument:
// whatever it assigns to shape.stitchSettings is overwritten when the copy is written back.
void StitchSettingsController::editSettings(const std::function<void(EmbroideryShape&, StitchSettings&)>& edit)
{
    if (!m_document || !controlsEnabled())
        return;
    m_document->editSelected([&edit](EmbroideryShape& shape) {
        StitchSettings s = shape.effectiveSettings();
        edit(shape, s);
        shape.stitchSettings = s;
    });
}

// A preset replaces the whole shape, so it bypasses editSettings, which would write the earlier
// settings back over those of the preset.
void StitchSettingsController::applyPreset(FabricPreset preset)
{
    if (!m_document || !controlsEnabled())
        return;
    m_document->editSelected([preset](EmbroideryShape& shape) { shape = FabricPresets::applying(preset, shape); });
}

void StitchSettingsController::setMaxStitchLength(double value)
{
    // NaN has to be stopped here because std::clamp would return it unchanged. Infinity is dropped
    // too instead of becoming the upper limit, and no undo step is made.
    if (!std::isfinite(value))
        return;
    // Typing 9 stores 7.0 and typing 0.2 stores 0.8.
    const double v = std::clamp(value, minimumMaxStitch, maximumMaxStitch);
    editSettings([v](EmbroideryShape&, StitchSettings& s) { s.maxStitchLength = v; });
}

void StitchSettingsController::setPullCompensation(double value)
{
    if (!std::isfinite(value))
        return;
    // The range is 0 to 0.6, so 0.75 is stored as 0.6 and a negative value as 0.
    const double v = std::clamp(value, minimumPullCompensation, maximumPullCompensation);
    editSettings([v](EmbroideryShape&, StitchSettings& s) { s.pullCompensation = v; });
}

void StitchSettingsController::setSatinMode(StitchSettings::SatinMode mode)
{
    editSettings([mode](EmbroideryShape&, StitchSettings& s) { s.satinMode = mode; });
}

// A count outside 1 to 3 is ignored, not clamped. That also covers the 0 which a picker entry
// without data converts to.
void StitchSettingsController::setRunningPasses(std::int64_t passes)
{
    if (passes < 1 || passes > 3)
        return;
    editSettings([passes](EmbroideryShape&, StitchSettings& s) { s.runningPasses = passes; });
}

// Style and flag change together, because shownFoundation reports off whenever the flag is off,
// whatever the style says.
void StitchSettingsController::setFoundation(UnderlayStyle style)
{
    editSettings([style](EmbroideryShape& shape, StitchSettings& s) {
        s.underlayStyle = style;
        shape.underlay = style != UnderlayStyle::off;
    });
}

void StitchSettingsController::setFillPattern(StitchSettings::FillPattern pattern)
{
    editSettings([pattern](EmbroideryShape&, StitchSettings& s) { s.fillPattern = pattern; });
}

void StitchSettingsController::setTieInOut(bool on)
{
    editSettings([on](EmbroideryShape&, StitchSettings& s) { s.tieInOut = on; });
}

void StitchSettingsController::openSatinEditor()
{
    if (!satinColumnsButtonEnabled())
        return;
    // The copy must be in place before the signal goes out, as the receiver reads it through
    // satinEditorShape.
    m_satinEditorShape = selectedShape();
    Q_EMIT satinEditorRequested();
}

// ---- Trace refinement ----

DigitizationDetail StitchSettingsController::detail() const
{
    return m_document ? m_document->options().detail.value_or(DigitizationDetail{}) : DigitizationDetail{};
}

// Each pair holds the value to store and its title. The list is built on the first call and lives
// until the program ends, so the returned reference stays valid.
const QList<std::pair<std::int64_t, QString>>& StitchSettingsController::resolutionItems()
{
    static const QList<std::pair<std::int64_t, QString>> items{
        {850, QStringLiteral("Standard · 850 px")}, {1200, QStringLiteral("Fine · 1,200 px")}, {1600, QStringLiteral("Maximum · 1,600 px")}};
    return items;
}

const QList<std::pair<std::int64_t, QString>>& StitchSettingsController::cleanupItems()
{
    static const QList<std::pair<std::int64_t, QString>> items{
        {0, QStringLiteral("Off")}, {1, QStringLiteral("Gentle")}, {2, QStringLiteral("Strong")}};
    return items;
}

void StitchSettingsController::editDetail(const std::function<void(DigitizationDetail&)>& edit)
{
    if (!m_document)
        return;
    DigitizationOptions options = m_document->options();
    DigitizationDetail d = options.detail.value_or(DigitizationDetail{});
    edit(d);
    // Choosing the value already stored makes no undo step. When no detail is stored yet the edit
    // goes through even if it equals the defaults, which makes them explicit.
    if (options.detail && *options.detail == d)
        return;
    // An undo step, so Undo never silently reverts the tuning; no regeneration, as the
    // design changes only when the settings are applied.
    options.detail = d;
    // The options are moved out inside the callback, so it can run only once and the local copy
    // must not be read afterwards.
    m_document->edit([&options](StitchDocument::Edit& e) { e.setOptions(std::move(options)); }, {EditEnd::markDirty});
}

void StitchSettingsController::setResolution(std::int64_t pixels)
{
    editDetail([pixels](DigitizationDetail& d) { d.resolution = pixels; });
}

void StitchSettingsController::setSmoothingPasses(std::int64_t passes)
{
    editDetail([passes](DigitizationDetail& d) { d.smoothingPasses = passes; });
}

void StitchSettingsController::setSimplification(double mm)
{
    if (!std::isfinite(mm))
        return;
    // The lower limit is above zero: typing 0 stores 0.005.
    const double v = std::clamp(mm, minimumSimplification, maximumSimplification);
    editDetail([v](DigitizationDetail& d) { d.simplificationMM = v; });
}

void StitchSettingsController::setMinimumArea(double mm2)
{
    if (!std::isfinite(mm2))
        return;
    // Zero is a valid area here, and 8 is stored as 5.
    const double v = std::clamp(mm2, minimumIslandArea, maximumIslandArea);
    editDetail([v](DigitizationDetail& d) { d.minimumAreaMM2 = v; });
}

bool StitchSettingsController::canApplyTraceSettings() const
{
    return m_document && m_document->imageData() && !m_document->isGenerating();
}

// The condition is tested again at the moment of the call, since a button's enabled state is only
// as recent as its last refresh. The store is a QPointer and may be gone as well.
void StitchSettingsController::applyTraceSettings()
{
    if (!canApplyTraceSettings() || !m_store)
        return;
    retraceAtDesignWidth(*m_document, *m_store);
}

void StitchSettingsController::retraceAtDesignWidth(StitchDocument& document, VantorStore& store)
{
    // The design's width becomes the tracing width together with the traced artwork: one
    // undo step brings back both.
    const double width = document.bounds().width();
    // The copy carries the stored trace detail along, which is how earlier refinement edits reach
    // the new trace.
    DigitizationOptions options = document.options();
    // A width of 42 is used as it is, while 0.4, or the zero width of an empty design, becomes 1.
    // The comparison is false for NaN, so that becomes 1 too.
    options.widthMM = width > 1.0 ? width : 1.0;
    store.retrace(&document, options);
}

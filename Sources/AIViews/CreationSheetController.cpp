/*
 * Translates what the sheet's widgets do into changes on the AICreationController, and translates
 * that flow's state back into texts, flags and states the views can show. Most setters compare
 * first and stay silent when nothing changes, so a view that writes back a value during its own
 * refresh does not start a signal loop. View state and plain form edits end in announce(), while
 * width, colour count and fabric go through the flow's setupChanged(). The flow's own changed
 * signal is passed on as this object's, so views need only one connection.
 */
#include "AIViews/CreationSheetController.h"

#include <cmath>

#include "App/DocumentFilePanel.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Core/NumberFormat.h"

// The flow is a child of this object and lives as long as it does. Connecting signal to signal
// lets views listen here without knowing which side caused a change.
CreationSheetController::CreationSheetController(VantorStore* store, AIRelayCalls relay,
                                                 std::shared_ptr<DocumentFilePanel> panel, QObject* parent)
    : QObject(parent)
    , m_flow(new AICreationController(store, std::move(relay), this))
    , m_panel(std::move(panel))
{
    connect(m_flow, &AICreationController::changed, this, &CreationSheetController::changed);
    connect(m_flow, &AICreationController::closeRequested, this, &CreationSheetController::closeRequested);
}

void CreationSheetController::announce()
{
    Q_EMIT changed();
}

void CreationSheetController::setStyleLibrary(bool shown)
{
    if (m_styleLibrary == shown)
        return;
    m_styleLibrary = shown;
    announce();
}

void CreationSheetController::setStyleSearch(const QString& text)
{
    if (m_styleSearch == text)
        return;
    m_styleSearch = text;
    announce();
}

void CreationSheetController::setStyleCategory(const QString& category)
{
    if (m_styleCategory == category)
        return;
    m_styleCategory = category;
    announce();
}

void CreationSheetController::setShowBrief(bool shown)
{
    if (m_showBrief == shown)
        return;
    m_showBrief = shown;
    announce();
}

void CreationSheetController::setShowAdvanced(bool shown)
{
    if (m_showAdvanced == shown)
        return;
    m_showAdvanced = shown;
    announce();
}

void CreationSheetController::setPrompt(const QString& prompt)
{
    if (m_flow->prompt == prompt)
        return;
    m_flow->prompt = prompt;
    announce();
}

// The callback edits a copy, so it may set several fields and still cause one comparison and at
// most one announcement. An edit that ends up equal to the current direction is dropped.
void CreationSheetController::editDirection(const std::function<void(CreationDirection&)>& edit)
{
    CreationDirection direction = m_flow->direction;
    edit(direction);
    if (direction == m_flow->direction)
        return;
    m_flow->direction = direction;
    announce();
}

// No range check happens here: a negative width or a NaN is stored as given. The isnan() pair is
// needed because NaN never equals itself, and a repeated NaN would otherwise run setupChanged()
// each time.
void CreationSheetController::setWidth(double inches)
{
    // Compared bit for bit: a NaN typed over a NaN is no change.
    if (m_flow->width == inches || (std::isnan(inches) && std::isnan(m_flow->width)))
        return;
    m_flow->width = inches;
    m_flow->setupChanged();
}

void CreationSheetController::setColors(std::int64_t colors)
{
    if (m_flow->colors == colors)
        return;
    m_flow->colors = colors;
    m_flow->setupChanged();
}

void CreationSheetController::setFabric(FabricPreset fabric)
{
    if (m_flow->fabric == fabric)
        return;
    m_flow->fabric = fabric;
    m_flow->setupChanged();
}

// The palette id is assigned before palette() is read, so that the colour count comes from the
// starter's palette. setColors() returns early when the count stays the same, so the final
// announce() is needed to report the new prompt and style.
void CreationSheetController::chooseStarter(const CreationStarter& starter)
{
    m_flow->prompt = starter.prompt;
    m_flow->direction.styleID = starter.style;
    m_flow->direction.paletteID = starter.palette;
    setColors(m_flow->direction.palette().colors.size());
    announce();
}

// There is no equality check because picking the current style again must still close the browser.
// m_styleLibrary is written directly, so both changes go out in one signal rather than two.
void CreationSheetController::chooseStyle(const QString& styleID)
{
    m_flow->direction.styleID = styleID;
    m_styleLibrary = false;
    announce();
}

QString CreationSheetController::paletteName() const
{
    return m_flow->direction.palette().name;
}

void CreationSheetController::choosePalette(const QString& name)
{
    for (const CreationPalette& palette : CreationPalette::all()) {
        if (palette.name != name)
            continue;
        m_flow->direction.paletteID = palette.id;
        // A palette without colours leaves the current count alone, where its size would have set
        // it to 0.
        if (!palette.colors.isEmpty())
            setColors(palette.colors.size());
        announce();
        return;
    }
}

void CreationSheetController::shown()
{
    m_flow->restoreDraft();
}

void CreationSheetController::closing()
{
    m_flow->saveDraft();
}

// The order of the tests matters: without artwork the other fields are not looked at, and a
// preview counts only once there are shapes. After retrace() has emptied the shapes, the result is
// artwork again.
CreationSheetController::ResultState CreationSheetController::resultState() const
{
    if (!m_flow->artwork)
        return ResultState::empty;
    if (m_flow->shapes.isEmpty())
        return ResultState::artwork;
    return m_flow->stitchPreview ? ResultState::stitchPreview : ResultState::digitizedArtwork;
}

// Switches between no preview and an image decoded from the kept PNG bytes. Dropping the image
// leaves the bytes, so the next toggle can decode them again. Bytes that fail to decode leave the
// preview off, and with no bytes at all nothing changes and no signal is sent.
void CreationSheetController::togglePreview()
{
    if (m_flow->stitchPreview) {
        m_flow->stitchPreview.reset();
    } else if (m_flow->stitchPreviewData) {
        const QImage decoded = QImage::fromData(*m_flow->stitchPreviewData, "PNG");
        if (!decoded.isNull())
            m_flow->stitchPreview = decoded;
    } else {
        return;
    }
    announce();
}

void CreationSheetController::retrace()
{
    // The preview's bytes stay until the next digitize replaces them.
    m_flow->shapes.clear();
    m_flow->quality.reset();
    m_flow->stitchPreview.reset();
    announce();
}

QString CreationSheetController::resultHeader() const
{
    return m_flow->stitchPreview ? QStringLiteral("STITCH PREVIEW") : QStringLiteral("ARTWORK");
}

QString CreationSheetController::setupLine() const
{
    return NumberFormat::fixed(m_flow->width, 2) + QStringLiteral(" in · ")
        + NumberFormat::counted(m_flow->colors, QStringLiteral("color"), QStringLiteral("colors"));
}

// No response means no caption at all, while a response without usage data still gets a line
// saying that the cost is unavailable.
std::optional<QString> CreationSheetController::costCaption() const
{
    if (!m_flow->response)
        return std::nullopt;
    if (!m_flow->response->usage)
        return QStringLiteral("Provider cost unavailable");
    return m_flow->response->usage->costLabel();
}

std::optional<QString> CreationSheetController::reviewSentence() const
{
    if (!m_flow->quality)
        return std::nullopt;
    if (m_flow->quality->canExport)
        return QStringLiteral("Stitch review completed. Inspect density, trims, and export warnings in the editor before "
                              "a sew-out.");
    return QStringLiteral("This stitch plan needs correction. Open it in the editor to inspect and resolve export "
                          "findings.");
}

// Uses the same canExport test as reviewSentence(), so the flag and the sentence agree. Without a
// review it is false.
bool CreationSheetController::reviewNeedsCorrection() const
{
    return m_flow->quality && !m_flow->quality->canExport;
}

QString CreationSheetController::generateTitle() const
{
    return m_flow->artwork ? QStringLiteral("Create variation") : QStringLiteral("Generate artwork");
}

bool CreationSheetController::canGenerate() const
{
    return !m_flow->busy && !m_flow->validationMessage();
}

// Counts graphemes, so a character built from several code points counts once. The limit is
// written out in the text and has to be changed together with maximumSubjectLength.
QString CreationSheetController::subjectCounter() const
{
    return NumberFormat::integer(Graphemes::count(m_flow->prompt)) + QStringLiteral("/1100");
}

bool CreationSheetController::subjectOverLimit() const
{
    return Graphemes::exceeds(m_flow->prompt, maximumSubjectLength);
}

void CreationSheetController::saveArtwork()
{
    if (m_panel)
        m_flow->saveArtwork(*m_panel);
}

// Views pass only an id, which is looked up among the current variations; an unknown id or a
// running step does nothing. The return directly after restore() also keeps the loop from going on
// over a list that call may have changed.
void CreationSheetController::restore(const QUuid& variationID)
{
    if (m_flow->busy)
        return;
    for (const CreationVariation& variation : m_flow->variations) {
        if (variation.id == variationID) {
            m_flow->restore(variation);
            return;
        }
    }
}

// The first character is skipped without being checked. "#FF8000" gives 0xFF8000, which splits
// into red 255, green 128 and blue 0, each divided by 255. An empty text leaves ok false and so
// ends as black.
QColor CreationSheetController::paletteColor(const QString& text)
{
    bool ok = false;
    const QString digits = text.mid(1);
    unsigned long value = digits.isEmpty() ? 0 : digits.toULong(&ok, 16);
    if (!ok)
        value = 0;
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                            float(value & 0xFF) / 255.0f, 1.0f);
}

// With a period as decimal point, 4.0 is first written "4.00" and cut to "4.0", while 4.25 stays
// whole. Text without a decimal point, as for NaN, is returned unchanged.
QString CreationSheetController::widthText(double inches, const QLocale& locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(inches, 'f', 2);
    // At least one fractional digit, at most two: drop a second digit that is zero.
    const QString point = plain.decimalPoint();
    const qsizetype at = text.lastIndexOf(point);
    if (at >= 0 && text.size() - at - point.size() == 2 && text.endsWith(plain.zeroDigit()))
        text.chop(plain.zeroDigit().size());
    return text;
}

// The locale goes first, so text valid in both readings gets the locale's meaning. In a French
// locale "4,25" is read directly, and "4.25" fails there and is then read by the C locale as 4.25.
// The value is not checked for range.
std::optional<double> CreationSheetController::parseWidth(const QString& text, const QLocale& locale)
{
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (ok)
        return value;
    const double plain = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? std::optional<double>(plain) : std::nullopt;
}

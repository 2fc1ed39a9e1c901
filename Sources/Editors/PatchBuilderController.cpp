/*
 * Keeps patch options and the patch built from them in step: a change that alters the options
 * rebuilds at once and emits changed(). A build leaves either a result or an issue text, and
 * without a result the size and object texts are empty and create() declines. Creating passes on
 * the result already built, without building again.
 */
#include "Editors/PatchBuilderController.h"

#include <algorithm>
#include <cmath>

#include "Platform/Json/ErrorDescription.h"
#include "Platform/Core/NumberFormat.h"

PatchBuilderController::PatchBuilderController(QList<EmbroideryShape> artwork, Completion onCreate, QObject* parent)
    : QObject(parent)
    , m_artwork(std::move(artwork))
    , m_onCreate(std::move(onCreate))
{
    // This emits changed() before anyone can connect, so an owner must read the first state
    // itself.
    refresh();
}

void PatchBuilderController::setOptions(const PatchOptions& options)
{
    // Equal options cause no rebuild and no signal, so a listener that writes back the same values
    // doesn't start a loop.
    if (options == m_options)
        return;
    m_options = options;
    refresh();
}

void PatchBuilderController::edit(const std::function<void(PatchOptions&)>& change)
{
    // The change works on a copy, so setOptions can still compare it with the old options, and a
    // change that throws leaves them untouched.
    PatchOptions next = m_options;
    change(next);
    setOptions(next);
}

void PatchBuilderController::refresh()
{
    try {
        m_result = PatchBuilder::build(m_options, m_artwork);
        // Cleared only after the build has succeeded; the handler does the reverse, so a result
        // and an issue never stand together.
        m_issue.reset();
    } catch (const std::exception& error) {
        m_result.reset();
        m_issue = errorDescription(error);
    }
    Q_EMIT changed();
}

ThreadColor::Rgb PatchBuilderController::color(ColorField field) const { return ThreadColor::fromHex(m_options.*field); }

void PatchBuilderController::setColor(ColorField field, const ThreadColor::Rgb& rgb)
{
    // One letter case keeps the same colour from counting as a changed option.
    const QString hex = ThreadColor::hexString(rgb).toUpper();
    edit([&](PatchOptions& o) { o.*field = hex; });
}

QString PatchBuilderController::sizeText() const
{
    if (!m_result)
        return QString();
    const double w = m_result->widthMM;
    const double h = m_result->heightMM;
    return NumberFormat::fixed(w / millimetresPerInch, 3) + QStringLiteral(" × ") + NumberFormat::fixed(h / millimetresPerInch, 3) +
           QStringLiteral(" in · ") + NumberFormat::fixed(w, 1) + QStringLiteral(" × ") + NumberFormat::fixed(h, 1) +
           QStringLiteral(" mm");
}

QString PatchBuilderController::objectsText() const
{
    if (!m_result)
        return QString();
    // Halves away from zero; a scale too large to show as a whole number is held at the limit.
    const double percent = std::clamp(std::round(m_result->artworkScale * 100.0), -1e15, 1e15);
    // A scale of 0.456 shows as 46%. NaN passes through the clamp and must become 0 first, as
    // converting it to an integer is undefined.
    return NumberFormat::counted(m_result->shapes.size(), QStringLiteral("object"), QStringLiteral("objects")) + QStringLiteral(" · artwork scale ") +
           NumberFormat::integer(std::int64_t(std::isfinite(percent) ? percent : 0.0)) + QStringLiteral("%");
}

QString PatchBuilderController::footerText() const
{
    // Hidden shapes are left out of this number, though the build receives the whole artwork list.
    const auto visible = std::count_if(m_artwork.cbegin(), m_artwork.cend(), [](const EmbroideryShape& s) { return s.visible; });
    return QStringLiteral("Creates a new document from ")
           + NumberFormat::counted(visible, QStringLiteral("artwork object"), QStringLiteral("artwork objects")) + QLatin1Char('.');
}

bool PatchBuilderController::create()
{
    if (!m_result)
        return false;
    // Calling an empty std::function would throw. True therefore means a result was ready, even
    // with no callback set.
    if (m_onCreate)
        m_onCreate(*m_result);
    return true;
}

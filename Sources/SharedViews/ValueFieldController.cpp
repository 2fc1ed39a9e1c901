#include "SharedViews/ValueFieldController.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "Platform/NumberFormat.h"

namespace {

// strtod in the C locale, independent of the process locale (which Qt sets from the
// environment, so a German user would otherwise need a comma).
double strtodC(const char* text, char** end)
{
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    return strtod_l(text, end, cLocale);
}

bool sameValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

ValueFieldController::ValueFieldController(Getter getter, Setter setter)
    : m_getter(std::move(getter))
    , m_setter(std::move(setter))
{
}

std::optional<double> ValueFieldController::parse(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QChar first = text.front();
    if (first == u' ' || first == u'\t' || first == u'\n' || first == u'\v' || first == u'\f' || first == u'\r'
        || first == QChar(0))
        return std::nullopt;
    // Anything outside ASCII cannot be part of a number the conversion accepts.
    for (QChar c : text)
        if (c.unicode() == 0 || c.unicode() > 127)
            return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    char* end = nullptr;
    const double value = strtodC(bytes.constData(), &end);
    if (end == bytes.constData() || end != bytes.constData() + bytes.size())
        return std::nullopt;
    if (!std::isfinite(value) || std::fabs(value) >= magnitudeLimit)
        return std::nullopt;
    return value;
}

QString ValueFieldController::format(double value)
{
    return NumberFormat::fixed(value, 2);
}

void ValueFieldController::setText(const QString& text)
{
    m_text = text;
    m_edited = true;
}

void ValueFieldController::refresh()
{
    const double value = m_getter();
    m_shownValue = value;
    m_text = format(value);
    m_edited = false;
}

bool ValueFieldController::commit()
{
    bool wrote = false;
    if (const std::optional<double> number = parse(m_text)) {
        const double current = m_getter();
        if (!(std::fabs(*number - current) <= writeTolerance)) {
            m_setter(*number);
            wrote = true;
        }
    }
    refresh();
    return wrote;
}

bool ValueFieldController::commitOnFocusLoss()
{
    if (!m_edited)
        return false;
    return commit();
}

void ValueFieldController::boundValueMayHaveChanged()
{
    const double value = m_getter();
    if (!m_shownValue || !sameValue(*m_shownValue, value))
        refresh();
}

#include "SharedViews/ValueFieldController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "Platform/Core/NumberFormat.h"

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
    QString text = NumberFormat::fixed(value, 2);
    // Negative zero, or a negative value that rounds to zero, is shown as "0.00": "-0.00"
    // reads as a number other than zero.
    if (text.startsWith(u'-') && std::all_of(text.begin() + 1, text.end(), [](QChar c) { return c == u'0' || c == u'.'; }))
        text.remove(0, 1);
    return text;
}

void ValueFieldController::setTarget(Target target)
{
    m_target = std::move(target);
    refresh();
}

void ValueFieldController::setTextForm(Parser parser, Formatter formatter)
{
    m_parser = std::move(parser);
    m_formatter = std::move(formatter);
    refresh();
}

void ValueFieldController::setRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

std::optional<double> ValueFieldController::number(const QString& text) const
{
    const std::optional<double> value = m_parser ? m_parser(text) : parse(text);
    if (!value || !(*value >= m_minimum && *value <= m_maximum))
        return std::nullopt;
    return value;
}

QString ValueFieldController::shown(double value) const
{
    return m_formatter ? m_formatter(value) : format(value);
}

void ValueFieldController::setText(const QString& text)
{
    m_text = text;
    m_edited = true;
}

void ValueFieldController::refresh()
{
    const double value = m_getter();
    m_shownTarget = currentTarget();
    m_shownValue = value;
    m_text = shown(value);
    m_shownText = m_text;
    m_edited = false;
}

bool ValueFieldController::commit()
{
    bool wrote = false;
    // Text typed for another target is dropped, and text the user did not change (the
    // rounded value shown after a commit, a field tabbed through) is never written back.
    if (isEdited() && currentTarget() == m_shownTarget) {
        if (const std::optional<double> typed = number(m_text)) {
            const double current = m_getter();
            if (!(std::fabs(*typed - current) <= writeTolerance)) {
                // The edit is spent before the write: a focus change the write brings about
                // (the field's column rebuilt for the new model) must not write it again.
                m_edited = false;
                m_setter(*typed);
                wrote = true;
            }
        }
    }
    refresh();
    return wrote;
}

void ValueFieldController::boundValueMayHaveChanged()
{
    if (currentTarget() != m_shownTarget) {
        refresh();
        return;
    }
    const double value = m_getter();
    if (!m_shownValue || !sameValue(*m_shownValue, value))
        refresh();
}

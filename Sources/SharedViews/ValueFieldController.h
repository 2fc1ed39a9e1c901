#pragma once
#include <QString>
#include <QVariant>
#include <functional>
#include <limits>
#include <optional>

// The behaviour of one numeric entry field, without a widget: the text it shows, when a
// typed number reaches the model and what the field shows afterwards. The bound value is
// a getter and a setter; whatever the setter does with a value (clamp it, refuse it, take
// an undo step) is the binding's business.
//
// A typed text belongs to what the field showed when the typing began: the target (the
// object, selection or document the binding reads) and the text shown. When the target
// changes, the typing is dropped and the field shows the new target's value; a commit
// writes only text the user changed since the field last showed the model.
class ValueFieldController {
public:
    using Getter = std::function<double()>;
    using Setter = std::function<void(double)>;
    // Names what the binding reads and writes; equal values, same target. A field without
    // one is bound to one thing for its whole life (a sheet's own form).
    using Target = std::function<QVariant()>;
    // The field's text form; without them, parse() and format().
    using Parser = std::function<std::optional<double>(const QString&)>;
    using Formatter = std::function<QString(double)>;

    ValueFieldController(Getter getter, Setter setter);

    // Entries at or beyond this magnitude are refused.
    static constexpr double magnitudeLimit = 10000.0;
    // A committed number closer than this to the bound value writes nothing.
    static constexpr double writeTolerance = 0.00001;

    // The number a text stands for, under the field's rules: the C library's conversion,
    // independent of the locale, consuming the whole text, no leading white space, finite
    // and below the magnitude limit.
    static std::optional<double> parse(const QString& text);
    // The value as the field shows it: "%.2f" with a point, whatever the locale.
    static QString format(double value);

    // Binds the field to a target; shows its value.
    void setTarget(Target target);
    // Replaces the text form; shows the value in it.
    void setTextForm(Parser parser, Formatter formatter);
    // Numbers outside minimum ... maximum are refused like text that is no number.
    void setRange(double minimum, double maximum);

    const QString& text() const { return m_text; }
    // The user's typing. Marks the text as edited.
    void setText(const QString& text);
    // Text typed since the field last showed the model, and different from what it showed.
    bool isEdited() const { return m_edited && m_text != m_shownText; }
    // The user typed since the field last showed the model (a commit or a refresh ends it),
    // even when the text is back to what it showed.
    bool isTyping() const { return m_edited; }

    // Shows the bound value and forgets the edit.
    void refresh();
    // Writes the typed number when the text was edited for the current target, is accepted
    // and differs from the bound value, then refreshes. Returns whether the setter was called.
    bool commit();
    // Return in the field.
    bool commitOnReturn() { return commit(); }
    // Focus left the field: the same rule, so tabbing through a field, or leaving it after
    // Return, changes nothing.
    bool commitOnFocusLoss() { return commit(); }
    // The bound value or the target may have changed elsewhere (an undo, another control, a
    // new selection): refresh when the target is another one or the value differs from the
    // value last shown. Typing in progress is dropped then, as the model wins.
    void boundValueMayHaveChanged();

private:
    std::optional<double> number(const QString& text) const;
    QString shown(double value) const;
    QVariant currentTarget() const { return m_target ? m_target() : QVariant(); }

    Getter m_getter;
    Setter m_setter;
    Target m_target;
    Parser m_parser;
    Formatter m_formatter;
    double m_minimum = -std::numeric_limits<double>::infinity();
    double m_maximum = std::numeric_limits<double>::infinity();
    QString m_text;
    QString m_shownText;
    QVariant m_shownTarget;
    std::optional<double> m_shownValue;
    bool m_edited = false;
};

#pragma once
#include <QString>
#include <functional>
#include <optional>

// The behaviour of one numeric entry field, without a widget: the text it shows, when a
// typed number reaches the model and what the field shows afterwards. The bound value is
// a getter and a setter; whatever the setter does with a value (clamp it, refuse it, take
// an undo step) is the binding's business.
class ValueFieldController {
public:
    using Getter = std::function<double()>;
    using Setter = std::function<void(double)>;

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

    const QString& text() const { return m_text; }
    // The user's typing. Marks the text as edited.
    void setText(const QString& text);
    bool isEdited() const { return m_edited; }

    // Shows the bound value and forgets the edit.
    void refresh();
    // Writes the typed number when it is accepted and differs from the bound value, then
    // refreshes. Returns whether the setter was called.
    bool commit();
    // Return in the field.
    bool commitOnReturn() { return commit(); }
    // Focus left the field: only typing since the last refresh is committed, so tabbing
    // through a field changes nothing.
    bool commitOnFocusLoss();
    // The bound value may have changed elsewhere (an undo, another control, a new
    // selection): refresh when it differs from the value last shown. Typing in progress is
    // replaced then, as the model wins.
    void boundValueMayHaveChanged();

private:
    Getter m_getter;
    Setter m_setter;
    QString m_text;
    std::optional<double> m_shownValue;
    bool m_edited = false;
};

#pragma once
#include <QString>
#include <QVariant>
#include <QWidget>

// The value fields a panel keeps in a list: each carries the title it was made with, so the
// panel (and its tests) find a field again by the label the user reads, and the panel tells
// them all at once when the values they show may have changed. A list holds plain or
// guarded pointers to any widget type with `boundValueMayHaveChanged()`.
namespace FieldLists {

void tag(QWidget* field, const QString& title);
QString title(const QWidget* field);

// The first live field of `fields` made with `title`, or null.
template <typename Field, typename Fields>
Field* find(const Fields& fields, const QString& title)
{
    for (const auto& entry : fields) {
        Field* field = entry;
        if (field && FieldLists::title(field) == title)
            return field;
    }
    return nullptr;
}

// A field keeps what the user is typing; the others show the value again.
template <typename Fields>
void boundValuesMayHaveChanged(const Fields& fields)
{
    for (const auto& field : fields)
        if (field)
            field->boundValueMayHaveChanged();
}

} // namespace FieldLists

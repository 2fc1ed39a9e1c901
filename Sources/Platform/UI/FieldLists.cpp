/*
 * Stores a field's title as a dynamic property on the widget; an untagged field gives an empty
 * title.
 */
#include "Platform/UI/FieldLists.h"

namespace FieldLists {

namespace {

constexpr const char* titleProperty = "fieldTitle";

} // namespace

void tag(QWidget* field, const QString& title) { field->setProperty(titleProperty, title); }

QString title(const QWidget* field) { return field->property(titleProperty).toString(); }

} // namespace FieldLists

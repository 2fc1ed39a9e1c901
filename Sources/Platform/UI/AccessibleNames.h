#pragma once
#include <QAccessible>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// What a control tells a screen reader it is. An icon button is announced by its title, a
// field or choice by the caption beside it, a canvas or list by a name and a role that fits
// it; a placeholder or a current value is never the only name. A choice is announced by its
// name with its current text as its value (on Linux Qt announces the current text alone), from
// the first call of any of these on.
namespace AccessibleNames {

// Gives a control that shows only an icon its title: the name a screen reader announces, and
// the help text the pointer shows (the title where no other help is given).
void title(QWidget* control, const QString& title, const QString& help = {});

// Makes `caption` the label of the field or choice beside it: its buddy, announced with it, and
// its name (Qt looks for a buddy among the control's siblings only, and its owner finds the
// control by that name).
void caption(QLabel* caption, QWidget* control);

// A field with no caption beside it, titled by the text it shows while empty: that text is its
// placeholder and its name.
void fieldTitle(QLineEdit* field, const QString& title);

// Names a control that has no caption of its own (a canvas, a search field, a list) and gives
// it `role` where its own kind announces none that fits (a drawn canvas is a "client").
void describe(QWidget* control, const QString& name, QAccessible::Role role = QAccessible::NoRole);

} // namespace AccessibleNames

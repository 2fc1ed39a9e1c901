#pragma once
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>
#include <functional>

// What a screen reader says of a control that holds the keyboard's focus, read through Qt's
// accessibility interface as the desktop's bridge reads it, and what is wrong with it.
namespace AnnouncedStops {

// The name announced for `w`: the labels that name it (a caption that is its buddy), else the
// interface's own name. On Linux a choice's own name is its current text; its caption comes
// through the label relation.
inline QString name(QWidget* w)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    if (!face)
        return {};
    QStringList labels;
    for (const auto& relation : face->relations(QAccessible::Label))
        if (relation.first)
            labels << relation.first->text(QAccessible::Name);
    const QString own = face->text(QAccessible::Name).trimmed();
    if (qobject_cast<QComboBox*>(w) && !labels.isEmpty())
        return labels.join(u' ').trimmed();
    return own.isEmpty() ? labels.join(u' ').trimmed() : own;
}

// The roles that fit a stop of `w`'s kind; empty where any role but a client's fits.
inline QList<QAccessible::Role> fittingRoles(const QWidget* w)
{
    using R = QAccessible::Role;
    if (qobject_cast<const QCheckBox*>(w))
        return {R::CheckBox};
    if (qobject_cast<const QRadioButton*>(w))
        return {R::RadioButton};
    if (qobject_cast<const QAbstractButton*>(w))
        return {R::Button, R::ButtonMenu, R::ButtonDropDown, R::CheckBox, R::RadioButton, R::PageTab};
    if (qobject_cast<const QComboBox*>(w))
        return {R::ComboBox};
    if (qobject_cast<const QAbstractSpinBox*>(w))
        return {R::SpinBox};
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        return {R::EditableText, R::StaticText};
    if (qobject_cast<const QAbstractSlider*>(w))
        return {R::Slider, R::ScrollBar, R::Dial};
    if (qobject_cast<const QAbstractItemView*>(w))
        return {R::List, R::Table, R::Tree};
    if (qobject_cast<const QLabel*>(w))
        return {R::StaticText};
    return {};
}

// The label beside `w` in its layout (the one before it in a row or column, or a form's label
// of its row), or null.
inline QLabel* captionBeside(QWidget* w)
{
    QWidget* parent = w->parentWidget();
    if (!parent || !parent->layout())
        return nullptr;
    // The layout that holds `w` itself, searched from the parent's.
    std::function<QLayout*(QLayout*)> holder = [&](QLayout* layout) -> QLayout* {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (item->widget() == w)
                return layout;
            if (item->layout())
                if (QLayout* inner = holder(item->layout()))
                    return inner;
        }
        return nullptr;
    };
    QLayout* layout = holder(parent->layout());
    if (!layout)
        return nullptr;
    const auto visibleLabel = [](QLayoutItem* item) -> QLabel* {
        auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        return label && label->isVisible() && !label->text().trimmed().isEmpty() && label->pixmap().isNull() ? label : nullptr;
    };
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        int row = -1;
        QFormLayout::ItemRole role{};
        form->getWidgetPosition(w, &row, &role);
        return role == QFormLayout::FieldRole ? visibleLabel(form->itemAt(row, QFormLayout::LabelRole)) : nullptr;
    }
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(w), &row, &column, &rows, &columns);
        return column > 0 ? visibleLabel(grid->itemAtPosition(row, column - 1)) : nullptr;
    }
    const int at = layout->indexOf(w);
    for (int i = at - 1; i >= 0; --i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->spacerItem())
            continue;
        return visibleLabel(item);
    }
    return nullptr;
}

// Whether `w` shows `text` as its title (a button whose object name is its title is named by
// what it shows).
inline bool shows(const QWidget* w, const QString& text)
{
    auto* button = qobject_cast<const QAbstractButton*>(w);
    if (!button)
        return false;
    QString shown = button->text();
    return shown == text || shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&') == text;
}

// What is wrong with what a screen reader says of `w`: no name, its object name, only its
// placeholder where a caption beside it could name it, only its value, a caption beside it
// not tied to it, a role that does not fit it, or a stop inside a button.
inline QStringList faults(QWidget* w)
{
    QStringList faults;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    if (!face)
        return {QStringLiteral("has no accessibility interface")};
    const QString said = name(w);
    // A list's own value is its name: what it shows is its current item.
    auto* list = qobject_cast<QAbstractItemView*>(w);
    const QString value = (list ? list->currentIndex().data().toString() : face->text(QAccessible::Value)).trimmed();
    if (said.isEmpty())
        faults << QStringLiteral("has no name");
    else if (!w->objectName().isEmpty() && said == w->objectName() && !shows(w, said))
        faults << QStringLiteral("is named by its object name");
    else if (!value.isEmpty() && said == value)
        faults << QStringLiteral("is named only by its value \"%1\"").arg(value);
    QLabel* caption = captionBeside(w);
    const bool field = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)
        || qobject_cast<QAbstractSlider*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
    if (field && caption && caption->buddy() != w && said != caption->text())
        faults << QStringLiteral("is beside the caption \"%1\", which is not its label").arg(caption->text());
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && caption && !edit->placeholderText().isEmpty()
                                                  && said == edit->placeholderText() && said != caption->text())
        faults << QStringLiteral("is named only by its placeholder");
    const QAccessible::Role role = face->role();
    const QList<QAccessible::Role> fitting = fittingRoles(w);
    if (role == QAccessible::Client || role == QAccessible::NoRole || (!fitting.isEmpty() && !fitting.contains(role)))
        faults << QStringLiteral("has the role %1").arg(int(role));
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QAbstractButton*>(p)) {
            faults << QStringLiteral("is a stop inside a button");
            break;
        }
    return faults;
}

} // namespace AnnouncedStops

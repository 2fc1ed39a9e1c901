#include "Platform/UI/AccessibleNames.h"

#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace AccessibleNames {
namespace {

// The property that holds the role a widget is announced in.
constexpr char roleProperty[] = "accessibleRole";

// A choice announced by its name (its caption, or the name it was given) with its current
// text as its value. Qt on Linux announces a choice by its current text alone.
class NamedChoice : public QAccessibleWidget {
public:
    explicit NamedChoice(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text() : box()->currentText();
        return QAccessibleWidget::text(kind);
    }
    // Its one child is the list it opens.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return QStringList{showMenuAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// Answers for a widget given a role (its own interface in that role) and for every choice.
// Asked before Qt's own factory, for the most derived class first.
QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (const QVariant role = object->property(roleProperty); role.isValid())
        return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
    if (auto* box = qobject_cast<QComboBox*>(widget))
        return new NamedChoice(box);
    return nullptr;
}

void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace

void title(QWidget* control, const QString& title, const QString& help)
{
    installFactory();
    control->setToolTip(help.isEmpty() ? title : help);
    control->setAccessibleName(title);
}

void caption(QLabel* caption, QWidget* control)
{
    installFactory();
    // A label with a buddy reads "&" as the mark of its shortcut key and hides it: a caption
    // that shows one names its control without being its buddy.
    if (!caption->text().contains(u'&'))
        caption->setBuddy(control);
    control->setAccessibleName(caption->text());
}

void fieldTitle(QLineEdit* field, const QString& title)
{
    installFactory();
    field->setPlaceholderText(title);
    field->setAccessibleName(title);
}

void describe(QWidget* control, const QString& name, QAccessible::Role role)
{
    installFactory();
    // The role first: naming the control tells an active screen reader, which makes its
    // interface then.
    if (role != QAccessible::NoRole)
        control->setProperty(roleProperty, int(role));
    control->setAccessibleName(name);
}

} // namespace AccessibleNames

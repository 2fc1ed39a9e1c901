#include "Platform/UI/PushButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

#include "Platform/UI/BoxLayouts.h"

namespace PushButtons {

namespace {

QPushButton* withoutReturn(QPushButton* button)
{
    button->setAutoDefault(false);
    return button;
}

} // namespace

QPushButton* plain(const QString& text, QWidget* parent) { return withoutReturn(new QPushButton(text, parent)); }

QPushButton* plain(const QIcon& icon, const QString& text, QWidget* parent)
{
    return withoutReturn(new QPushButton(icon, text, parent));
}

QPushButton* primary(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setDefault(true);
    return button;
}

QPushButton* cancel(QDialog* sheet, QWidget* parent)
{
    QPushButton* button = plain(QStringLiteral("Cancel"), parent);
    QObject::connect(button, &QPushButton::clicked, sheet, &QDialog::reject);
    return button;
}

QHBoxLayout* cancelRow(QDialog* sheet, QWidget* status, int spacing)
{
    QHBoxLayout* row = BoxLayouts::row(nullptr, 20, spacing);
    row->addWidget(status);
    row->addStretch();
    row->addWidget(cancel(sheet, sheet));
    return row;
}

} // namespace PushButtons

void PushButtons::centreMenuArrow(QToolButton* button)
{
    button->setStyleSheet(button->styleSheet()
                          + QStringLiteral(" QToolButton::menu-indicator { subcontrol-origin: padding;"
                                           " subcontrol-position: center right; }"));
}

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

namespace {
// The style sheet rule that centres a menu button's arrow on its middle line.
const QString centredArrow = QStringLiteral(" QToolButton::menu-indicator { subcontrol-origin: padding;"
                                            " subcontrol-position: center right; }");
} // namespace

void PushButtons::centreMenuArrow(QToolButton* button) { button->setStyleSheet(button->styleSheet() + centredArrow); }

void PushButtons::flatMenuButton(QToolButton* button, const QString& extraRules)
{
    // The edge is always 2 pixels wide, clear without the focus, so that the label and the
    // arrow stand still when the focus comes and goes. Its colour is the theme's focus frame,
    // which the palette holds as its link colour, so the sheet follows a change of theme.
    button->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 7px; padding: 4px 6px;"
                                         " background: rgba(128,128,128,30); %1 }"
                                         " QToolButton:focus { border-color: palette(link); }")
                              .arg(extraRules)
                          + centredArrow);
}

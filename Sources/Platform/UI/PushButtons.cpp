#include "Platform/UI/PushButtons.h"

#include <QDialog>
#include <QPushButton>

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

QPushButton* cancel(QDialog* sheet, QWidget* parent)
{
    QPushButton* button = plain(QStringLiteral("Cancel"), parent);
    QObject::connect(button, &QPushButton::clicked, sheet, &QDialog::reject);
    return button;
}

} // namespace PushButtons

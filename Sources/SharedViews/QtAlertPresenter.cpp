#include "QtAlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>

int QtAlertPresenter::run(const Alert& alert)
{
    QMessageBox box(m_parent);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::Warning);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
        const QString& title = alert.buttons[i];
        const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole
            : title == QLatin1String("Cancel")      ? QMessageBox::RejectRole
                                                    : QMessageBox::DestructiveRole;
        QPushButton* button = box.addButton(title, role);
        if (i == 0)
            box.setDefaultButton(button);
        buttons.append(button);
    }
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

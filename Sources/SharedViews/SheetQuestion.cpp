#include "SharedViews/SheetQuestion.h"

#include <QMessageBox>
#include <QPushButton>

#include "SharedViews/AlertText.h"

namespace SheetQuestion {

QMessageBox* ask(QWidget* sheet, const QString& title, const Alert& alert, std::function<void(int)> answered)
{
    auto* box = new QMessageBox(sheet);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
        const bool cancel = alert.buttons[i] == QLatin1String("Cancel");
        const QMessageBox::ButtonRole role = cancel ? QMessageBox::RejectRole
            : i == 0                                ? QMessageBox::AcceptRole
                                                    : QMessageBox::DestructiveRole;
        QPushButton* button = box->addButton(alert.buttons[i], role);
        if (i == 0)
            box->setDefaultButton(button);
        if (cancel)
            box->setEscapeButton(button);
        buttons.append(button);
    }
    AlertText::fit(box);
    QObject::connect(box, &QMessageBox::finished, sheet, [box, buttons, answered = std::move(answered)] {
        answered(int(buttons.indexOf(box->clickedButton())));
    });
    box->open();
    return box;
}

} // namespace SheetQuestion

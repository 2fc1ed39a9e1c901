/*
 * Turns an alert into a message box over a sheet and reports the pressed button by its index.
 * askAboutWork maps that index back to the button's text, which is what the work is settled with.
 * The caller's QPointer carries the open question between calls and clears itself when the box is
 * deleted.
 */
#include "SharedViews/SheetQuestion.h"

#include <QDialog>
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
        // The text decides before the position: Save, Discard, Cancel become accept, destructive,
        // reject, and a Cancel in first place still rejects.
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
    // With the sheet as context, a destroyed sheet gets no answer.
    QObject::connect(box, &QMessageBox::finished, sheet, [box, buttons, answered = std::move(answered)] {
        answered(int(buttons.indexOf(box->clickedButton())));
    });
    box->open();
    return box;
}

bool askAboutWork(QDialog* sheet, SheetWork& work, QPointer<QMessageBox>& question, const QString& title)
{
    if (question) {
        question->raise();
        question->activateWindow();
        return true;
    }
    const std::optional<Alert> alert = work.unappliedWork();
    if (!alert)
        return false;
    // The button texts are copied because the alert is local, but `work` is held by reference and
    // must outlive the question. value() accepts -1, giving a default-constructed text.
    question = ask(sheet, title, *alert, [&work, buttons = alert->buttons](int answer) { work.settle(buttons.value(answer)); });
    return true;
}

void withdraw(QPointer<QMessageBox>& question)
{
    // Closed without a choice: its answer settles nothing.
    if (QMessageBox* shown = question.data())
        shown->close();
}

} // namespace SheetQuestion

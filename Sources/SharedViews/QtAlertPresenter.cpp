#include "QtAlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>

#include "App/SheetWork.h"

int QtAlertPresenter::run(const Alert& alert) { return ask(alert, m_parent); }

int QtAlertPresenter::runAbout(const Alert& alert, SheetWork& sheet)
{
    auto* over = dynamic_cast<QWidget*>(&sheet);
    if (!over || !over->isVisible())
        return run(alert);
    // The windows from the one the user works in up to the sheet: a sheet over another sheet
    // belongs to that one, which belongs to a window.
    QList<QWidget*> windows;
    for (QWidget* w = over->window(); w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        windows.prepend(w);
    for (QWidget* w : windows) {
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->raise();
    }
    over->activateWindow();
    return ask(alert, over);
}

int QtAlertPresenter::ask(const Alert& alert, QWidget* parent)
{
    QMessageBox box(parent);
    // The program's name, as its main window is titled, rather than the toolkit's fallback
    // (the name the program keeps its settings under).
    box.setWindowTitle(QStringLiteral("Tavolin Vantor"));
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

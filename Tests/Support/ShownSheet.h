#pragma once
#include <QDialog>
#include <QTest>
#include <QWidget>

#include "Support/Waiting.h"

// The sheet `window` shows (a visible dialog among its children, of the kind asked for: an
// alert is a QMessageBox), once one shows; null when none does. A sheet opens on the turn
// after its flag is raised, so this waits for it.
template <class Dialog = QDialog>
Dialog* shownSheet(const QWidget* window)
{
    Dialog* shown = nullptr;
    (void)QTest::qWaitFor([&] {
        for (Dialog* d : window->findChildren<Dialog*>())
            if (d->isVisible())
                shown = d;
        return shown != nullptr;
    }, TestWaiting::generousMS);
    return shown;
}

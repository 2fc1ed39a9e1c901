#pragma once
#include <QDialog>
#include <QTest>
#include <QWidget>

#include "Support/Waiting.h"

// The sheet `window` shows (a visible dialog among its children), once one shows; null when
// none does. A sheet opens on the turn after its flag is raised, so this waits for it.
inline QDialog* shownSheet(const QWidget* window)
{
    QDialog* shown = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QDialog* d : window->findChildren<QDialog*>())
            if (d->isVisible())
                shown = d;
        return shown != nullptr;
    }, TestWaiting::generousMS);
    return shown;
}

#pragma once
#include <QApplication>
#include <QList>
#include <QSignalSpy>
#include <QTest>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include "Support/Waiting.h"

// What the window manager does with a click on a window, also on one that a modal dialog
// blocks (Qt drops the click itself there): it gives the window the keys. True once the
// application has been told so, whatever it does next.
inline bool clickWindow(QWidget* window)
{
    QSignalSpy focusChanges(qApp, &QGuiApplication::focusWindowChanged);
    window->activateWindow();
    return QTest::qWaitFor([&] {
        for (const QList<QVariant>& change : focusChanges)
            if (change.value(0).value<QWindow*>() == window->windowHandle())
                return true;
        return false;
    }, TestWaiting::generousMS);
}

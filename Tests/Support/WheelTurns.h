#pragma once
#include <QApplication>
#include <QPoint>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

// Turns the mouse wheel one notch over the middle of `widget`, as the window system delivers
// it: to the innermost widget under the pointer, as an event from outside the program, so Qt
// gives focus and passes the wheel on to the parents as it does for a user's hand.
inline void turnWheelOver(QWidget* widget, int notches = -1)
{
    QWidget* window = widget->window();
    const QPoint inWindow = widget->mapTo(window, widget->rect().center());
    QWidget* target = window->childAt(inWindow);
    if (!target)
        target = window;
    QWheelEvent turn(QPointF(target->mapFrom(window, inWindow)), QPointF(window->mapToGlobal(inWindow)), QPoint(),
                     QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // As QTest delivers its key and mouse events: sendEvent would mark the event as the
    // program's own, which Qt neither gives focus for nor passes on to the parents.
    QSpontaneKeyEvent::setSpontaneous(&turn);
    qApp->notify(target, &turn);
}

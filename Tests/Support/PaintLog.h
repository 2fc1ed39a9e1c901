/*
 * Watches a widget through an event filter, so a test can clear the log, act, and then read how
 * often and where the widget was repainted.
 */
#pragma once
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

// Counts the paint events a widget receives and gathers their regions.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    QRegion region;
    void clear()
    {
        paints = 0;
        region = QRegion();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            region += static_cast<QPaintEvent*>(event)->region();
        }
        // False passes the event on, so the widget still paints.
        return false;
    }
};

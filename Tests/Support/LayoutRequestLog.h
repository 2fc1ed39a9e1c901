#pragma once
#include <QEvent>
#include <QObject>

// Counts the layout requests sent to the objects it is installed on: a refresh that should
// lay nothing out shows as none.
struct LayoutRequestLog : QObject {
    int requests = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        requests += event->type() == QEvent::LayoutRequest;
        return false;
    }
};

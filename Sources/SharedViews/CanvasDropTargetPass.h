#pragma once
#include <QColor>

#include "SharedViews/CanvasPass.h"

// What CanvasDropTargetPass draws from.
struct CanvasDropTargetKey {
    bool shown = false;
    double width = 0; // of the view
    double height = 0;
    QColor accent;
    friend bool operator==(const CanvasDropTargetKey&, const CanvasDropTargetKey&) = default;
};

// The rounded frame around the view while files dragged over the canvas can be dropped.
class CanvasDropTargetPass : public KeyedCanvasPass<CanvasDropTargetKey> {
public:
    void update(const CanvasScene& scene);
    void paint(QPainter& painter) const;
};

#pragma once
#include <QTransform>

#include "SharedViews/CanvasPass.h"

// What CanvasNeedlePass draws from.
struct CanvasNeedleKey {
    bool shown = false;
    QTransform modelToView;
    Point2D at; // millimetres
    double radius = 0;
    friend bool operator==(const CanvasNeedleKey&, const CanvasNeedleKey&) = default;
};

// The needle's position during playback: a dot on the last stitch sewn, above the design.
class CanvasNeedlePass : public KeyedCanvasPass<CanvasNeedleKey> {
public:
    void update(const CanvasScene& scene);
    void paint(QPainter& painter) const;
};

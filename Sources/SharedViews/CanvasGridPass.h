#pragma once
#include <QColor>

#include "SharedViews/CanvasPass.h"

// What CanvasGridPass draws from.
struct CanvasGridKey {
    bool shown = false;
    double originX = 0; // the view position of the design's origin
    double originY = 0;
    double gap = 0;     // view points between dots
    double width = 0;   // of the view
    double height = 0;
    QColor color;
    friend bool operator==(const CanvasGridKey&, const CanvasGridKey&) = default;
};

// The dot grid: one round dot of one point per grid point, in view points.
class CanvasGridPass : public KeyedCanvasPass<CanvasGridKey> {
public:
    void update(const CanvasScene& scene);
    void paint(QPainter& painter) const;
};

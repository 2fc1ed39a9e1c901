#pragma once
#include <QColor>
#include <QTransform>

#include "SharedViews/CanvasPass.h"

// What CanvasHoopPass draws from.
struct CanvasHoopKey {
    bool shown = false;
    QTransform modelToView;
    double scale = 1; // view points per millimetre
    double width = 1; // of the hoop, millimetres
    double height = 1;
    double inset = 0; // the margin, within half the hoop's smaller side
    QColor accent;
    QColor secondary;
    bool dark = false;
    friend bool operator==(const CanvasHoopKey&, const CanvasHoopKey&) = default;
};

// The hoop centred on the design's origin, its sewing margin dashed inside it, and a small
// cross at the origin.
class CanvasHoopPass : public KeyedCanvasPass<CanvasHoopKey> {
public:
    void update(const CanvasScene& scene);
    void paint(QPainter& painter) const;
};

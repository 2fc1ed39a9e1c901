#pragma once
#include <QColor>
#include <QList>
#include <QRectF>
#include <QTransform>
#include <optional>

#include "SharedViews/CanvasPass.h"

// What CanvasDraftPass draws from.
struct CanvasDraftKey {
    bool enabled = true;
    QTransform modelToView;
    double scale = 1;
    EditorTool tool = EditorTool::select;
    std::optional<Point2D> dragStart;
    std::optional<Point2D> dragEnd;
    bool shiftHeld = false;
    bool marquee = false;
    QList<Point2D> penPoints;
    QColor accent;
    friend bool operator==(const CanvasDraftKey&, const CanvasDraftKey&) = default;
};

// What a drag is drawing: the marquee, the rectangle or ellipse being drawn, the measured
// line, and the pen's points so far.
class CanvasDraftPass : public KeyedCanvasPass<CanvasDraftKey> {
public:
    // The rectangle between two model points; square while Shift is held with the
    // rectangle or ellipse tool. The shape a drag draws is the one its draft showed.
    static QRectF draftRect(Point2D a, Point2D b, bool shift, EditorTool tool);

    void update(const CanvasScene& scene);
    void paint(QPainter& painter) const;
};

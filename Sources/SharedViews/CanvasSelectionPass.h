#pragma once
#include <QColor>
#include <QSet>
#include <QTransform>
#include <QUuid>
#include <optional>

#include "Document/StitchDocument.h"
#include "SharedViews/CanvasPass.h"

// What CanvasSelectionPass draws from.
struct CanvasSelectionKey {
    QTransform modelToView;
    double scale = 1;
    SharedValue<ShapeList> shapes;
    QSet<QUuid> selected;
    EditorTool tool = EditorTool::select;
    std::optional<OutlineNode> node;
    std::optional<Point2D> stitch; // the selected needle command's point
    QColor accent;
    friend bool operator==(const CanvasSelectionKey&, const CanvasSelectionKey&) = default;
};

// The selection: a dashed frame around each selected visible shape, with the nodes tool its
// outline and node handles (the selected node larger, in orange), and a ring around the
// selected needle command.
class CanvasSelectionPass : public KeyedCanvasPass<CanvasSelectionKey> {
public:
    void update(const CanvasScene& scene);
    void paint(QPainter& painter) const;
};

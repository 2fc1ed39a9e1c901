/*
 * Copies what the selection overlay depends on into one key and draws the overlay from that key
 * alone. update() takes the shapes, selection, tool and node from the document and the transform
 * and accent from the frame; paint() reads only m_key, so it shows the state of the last update().
 * Drawing is done in model millimetres under the key's transform, which is why pen widths and
 * handle radii are divided by the scale.
 */
#include "SharedViews/CanvasSelectionPass.h"

#include <QPainter>

#include "SharedViews/CanvasStyle.h"
#include "SharedViews/ShapeOutline.h"

void CanvasSelectionPass::update(const CanvasScene& scene)
{
    const StitchDocument& document = scene.document;
    const CanvasTransform& t = scene.frame.transform;
    std::optional<Point2D> stitch;
    // An index outside the current commands leaves the point empty, so no ring is drawn and the
    // list is not read out of range.
    if (const auto index = document.selectedStitch(); index && *index >= 0 && *index < document.stitches().size())
        stitch = Point2D{document.stitches()[*index].x, document.stitches()[*index].y};
    m_key = Key{t.modelToView(),    t.scale(),      {document.shapes()}, document.selectedIDs(),
                document.tool(),    document.selectedNode(), stitch,     scene.frame.accent};
}

void CanvasSelectionPass::paint(QPainter& painter) const
{
    using namespace CanvasStyle;
    const double scale = m_key.scale;
    const QColor& accent = m_key.accent;
    painter.save();
    painter.setTransform(m_key.modelToView, true);
    painter.setBrush(Qt::NoBrush);
    if (!m_key.selected.isEmpty()) {
        for (const EmbroideryShape& shape : m_key.shapes.value) {
            if (!shape.visible || !m_key.selected.contains(shape.id))
                continue;
            const Bounds2D b = shape.bounds();
            // At a scale of 4 the pen is 0.25 mm wide, which the transform turns back into 1 view
            // point. The 0.7 margin of the frame is in millimetres, so it grows with the zoom.
            painter.setPen(dashedPen(accent, 1 / scale, 4 / scale, 3 / scale));
            painter.drawRect(QRectF(QPointF(b.minX - 0.7, b.minY - 0.7), QPointF(b.maxX + 0.7, b.maxY + 0.7)));
            if (m_key.tool != EditorTool::nodes)
                continue;
            painter.setPen(QPen(withAlpha(accent, 0.7), 0.8 / scale));
            painter.drawPath(ShapeOutline::path(shape));
            QList<QList<Point2D>> contours;
            if (shape.bezierContours) {
                if (const auto placed = shape.transformedBezierContours())
                    for (const BezierContour& c : *placed) {
                        QList<Point2D> anchors;
                        for (const BezierNode& node : c.nodes)
                            anchors.append(node.anchor);
                        contours.append(anchors);
                    }
            } else {
                try {
                    contours = shape.validatedTransformedContours();
                } catch (...) {
                    contours.clear(); // an invalid outline offers no handles
                }
            }
            painter.setPen(Qt::NoPen);
            const std::optional<OutlineNode>& node = m_key.node;
            for (qsizetype c = 0; c < contours.size(); ++c)
                for (qsizetype i = 0; i < contours[c].size(); ++i) {
                    // The shape's id must match too, since several selected shapes can have a node
                    // at the same contour and point index.
                    const bool isSelected = node && node->shapeID == shape.id && node->contour == c && node->point == i;
                    const double r = (isSelected ? 4.3 : 2.5) / scale;
                    painter.setBrush(isSelected ? orange : accent);
                    painter.drawEllipse(QPointF(contours[c][i].x, contours[c][i].y), r, r);
                }
            // The handles leave a fill set; without this reset the next shape's frame and the ring
            // would be filled.
            painter.setBrush(Qt::NoBrush);
        }
    }
    if (m_key.stitch) {
        painter.setPen(QPen(orange, 2 / scale));
        painter.drawEllipse(QPointF(m_key.stitch->x, m_key.stitch->y), 5 / scale, 5 / scale);
    }
    painter.restore();
}

#pragma once
#include <QList>
#include <memory>

#include "Document/StitchDocument.h"
#include "Editors/BezierOutlineEditorController.h"
#include "Model/BezierContour.h"
#include "Model/EmbroideryShape.h"

namespace BezierTest {

inline EmbroideryShape polygonShape(const QList<Contour>& contours, const QString& name = QStringLiteral("Outline"))
{
    EmbroideryShape s;
    s.name = name;
    s.polygonContours = contours;
    return s;
}

// A closed polygon of `count` points on a circle of radius 20 mm.
inline Contour circlePoints(qsizetype count)
{
    Contour c;
    c.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const double a = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(count);
        c.append({20.0 * std::cos(a), 20.0 * std::sin(a)});
    }
    return c;
}

inline BezierNode node(Point2D anchor, Point2D incoming, Point2D outgoing, BezierNodeMode mode = BezierNodeMode::corner)
{
    BezierNode n;
    n.anchor = anchor;
    n.incoming = incoming;
    n.outgoing = outgoing;
    n.mode = mode;
    return n;
}

// A corner node with both handles on its anchor.
inline BezierNode corner(Point2D anchor) { return node(anchor, anchor, anchor); }

inline BezierContour contour(const QList<BezierNode>& nodes)
{
    BezierContour c;
    c.nodes = nodes;
    return c;
}

// A closed contour of corner anchors, no handles.
inline BezierContour cornerContour(const QList<Point2D>& points)
{
    QList<BezierNode> nodes;
    for (const Point2D& p : points)
        nodes.append(corner(p));
    return contour(nodes);
}

inline EmbroideryShape bezierShape(const QList<BezierContour>& contours, const QString& name = QStringLiteral("Curves"))
{
    EmbroideryShape s;
    s.name = name;
    s.bezierContours = contours;
    return s;
}

// A document holding `shapes` that generates nothing, and an editor opened on one of them
// the way the window opens it: the shape as it is in the document at that moment.
struct Fixture {
    std::unique_ptr<StitchDocument> doc;
    std::unique_ptr<BezierOutlineEditorController> editor;

    explicit Fixture(const QList<EmbroideryShape>& shapes, qsizetype open = 0)
        : doc(std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Test"), shapes))
    {
        doc->setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
        if (open >= 0 && open < shapes.size()) {
            doc->setSelectedIDs({shapes[open].id});
            editor = std::make_unique<BezierOutlineEditorController>(doc.get(), doc->shapes()[open]);
            editor->initialize();
        }
    }

    // Selects anchor `node` of contour `c`.
    void select(qsizetype c, qsizetype node, BezierOutlineEditorController::Part part = BezierOutlineEditorController::Part::anchor)
    {
        editor->setSelection(BezierOutlineEditorController::Selection{c, editor->contours()[c].nodes[node].id, part});
    }
    BezierNode nodeAt(qsizetype c, qsizetype n) const { return editor->contours()[c].nodes[n]; }
};

inline const EmbroideryShape square = polygonShape({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, QStringLiteral("Square"));

} // namespace BezierTest

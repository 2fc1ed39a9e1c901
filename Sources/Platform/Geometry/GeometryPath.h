#pragma once
#include <QList>
#include <QPointF>

class QPainterPath;

// A geometric path of move, line, quadratic, cubic and close elements in millimetres.
// It keeps quadratic segments and explicit closes, which QPainterPath does not (it turns
// quads into cubics and forgets closes, so it is used only to draw). Implicitly shared:
// copies cost a pointer.
class GeometryPath {
public:
    enum class ElementType { moveTo, lineTo, quadTo, cubicTo, close };
    struct Element {
        ElementType type;
        QPointF points[3]; // moveTo/lineTo: [0]; quadTo: control [0], end [1]; cubicTo: c1, c2, end
        int pointCount() const;
        QPointF endPoint() const;
    };

    void moveTo(QPointF p);
    void lineTo(QPointF p);
    void quadTo(QPointF control, QPointF end);
    void cubicTo(QPointF control1, QPointF control2, QPointF end);
    void closeSubpath();
    void addPolygon(const QList<QPointF>& points, bool closed = true);
    void append(const GeometryPath& other);

    bool isEmpty() const { return m_elements.isEmpty(); }
    qsizetype elementCount() const { return m_elements.size(); }
    const QList<Element>& elements() const { return m_elements; }
    // The current point (end of the last element; the subpath start after a close).
    QPointF currentPoint() const;

    template <typename F> void forEach(F&& f) const
    {
        for (const Element& e : m_elements)
            f(e);
    }

    QPainterPath toPainterPath() const;

private:
    QList<Element> m_elements;
    QPointF m_subpathStart;
};

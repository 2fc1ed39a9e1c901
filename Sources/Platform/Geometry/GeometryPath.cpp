/*
 * Records drawing calls as a flat list of elements and replays them in order into a QPainterPath.
 * A close stores no point, so the start of the latest move is kept beside the list for finding the
 * current point after it.
 */
#include "Platform/Geometry/GeometryPath.h"

#include <QPainterPath>

int GeometryPath::Element::pointCount() const
{
    switch (type) {
    case ElementType::moveTo:
    case ElementType::lineTo: return 1;
    case ElementType::quadTo: return 2;
    case ElementType::cubicTo: return 3;
    case ElementType::close: return 0;
    }
    return 0;
}

QPointF GeometryPath::Element::endPoint() const
{
    const int n = pointCount();
    // The end is the last slot in use: points[1] for a quadTo, which has two. A close has none and
    // yields (0, 0), so currentPoint() handles it separately.
    return n > 0 ? points[n - 1] : QPointF();
}

void GeometryPath::moveTo(QPointF p)
{
    m_elements.append(Element{ElementType::moveTo, {p, {}, {}}});
    m_subpathStart = p;
}

void GeometryPath::lineTo(QPointF p) { m_elements.append(Element{ElementType::lineTo, {p, {}, {}}}); }

void GeometryPath::quadTo(QPointF control, QPointF end)
{
    m_elements.append(Element{ElementType::quadTo, {control, end, {}}});
}

void GeometryPath::cubicTo(QPointF c1, QPointF c2, QPointF end)
{
    m_elements.append(Element{ElementType::cubicTo, {c1, c2, end}});
}

void GeometryPath::closeSubpath() { m_elements.append(Element{ElementType::close, {}}); }

void GeometryPath::addPolygon(const QList<QPointF>& points, bool closed)
{
    // Without points nothing is added, not even a close, and first() needs an element.
    if (points.isEmpty())
        return;
    moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        lineTo(points[i]);
    if (closed)
        closeSubpath();
}

void GeometryPath::append(const GeometryPath& other)
{
    m_elements.append(other.m_elements);
    // The last move in other wins; if it has none, this path's own start stays in force.
    for (const Element& e : other.m_elements)
        if (e.type == ElementType::moveTo)
            m_subpathStart = e.points[0];
}

QPointF GeometryPath::currentPoint() const
{
    if (m_elements.isEmpty())
        return QPointF();
    const Element& last = m_elements.last();
    // After a move to (1, 1), a line to (5, 1) and a close, this is (1, 1).
    return last.type == ElementType::close ? m_subpathStart : last.endPoint();
}

QPainterPath GeometryPath::toPainterPath() const
{
    QPainterPath path;
    for (const Element& e : m_elements) {
        switch (e.type) {
        case ElementType::moveTo: path.moveTo(e.points[0]); break;
        case ElementType::lineTo: path.lineTo(e.points[0]); break;
        case ElementType::quadTo: path.quadTo(e.points[0], e.points[1]); break;
        case ElementType::cubicTo: path.cubicTo(e.points[0], e.points[1], e.points[2]); break;
        case ElementType::close: path.closeSubpath(); break;
        }
    }
    return path;
}

#include "GeometryTools.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <numbers>
#include <vector>

#include "Model/BezierGeometry.h"
#include "Model/DemoDesign.h"
#include "Model/ShapePlacement.h"
#include "Platform/GeometryPath.h"

namespace {

template <typename E, size_t N>
std::optional<E> fromTable(const QString& raw, const char* const (&names)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (raw == QLatin1String(names[i]))
            return E(i);
    return std::nullopt;
}
template <typename E, size_t N>
QList<E> allOf(const char* const (&)[N])
{
    QList<E> l;
    for (size_t i = 0; i < N; ++i)
        l.append(E(i));
    return l;
}
const char* const primitiveNames[] = {"Rectangle", "Ellipse", "Polygon", "Frame"};
const char* const alignmentNames[] = {"left", "horizontalCenter", "right", "top", "verticalCenter", "bottom"};

} // namespace

QString rawValue(ShapePrimitive p) { return QString::fromLatin1(primitiveNames[int(p)]); }
std::optional<ShapePrimitive> shapePrimitiveFromRaw(const QString& raw)
{
    return fromTable<ShapePrimitive>(raw, primitiveNames);
}
const QList<ShapePrimitive>& allShapePrimitives()
{
    static const auto all = allOf<ShapePrimitive>(primitiveNames);
    return all;
}
QString rawValue(LayoutAlignment a) { return QString::fromLatin1(alignmentNames[int(a)]); }
std::optional<LayoutAlignment> layoutAlignmentFromRaw(const QString& raw)
{
    return fromTable<LayoutAlignment>(raw, alignmentNames);
}
const QList<LayoutAlignment>& allLayoutAlignments()
{
    static const auto all = allOf<LayoutAlignment>(alignmentNames);
    return all;
}

namespace {

constexpr double edgeTolerance = 0.00001;   // mm: touching an edge counts as inside
constexpr double parallelTolerance = 1e-7;  // cross products below this are parallel edges
constexpr double areaTolerance = 1e-8;      // mm²: contours of (nearly) equal area never nest
constexpr double boxTolerance = 1e-5;       // mm
constexpr double kappa = 0.5522847498307936; // quarter-circle handle length: 4/3 (√2 − 1)

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

double segmentDistance(const Point2D& p, const Point2D& a, const Point2D& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len = dx * dx + dy * dy;
    double t = 0.0;
    if (len > 0.0)
        t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len, 0.0, 1.0);
    return std::hypot(p.x - a.x - dx * t, p.y - a.y - dy * t);
}

// Edge P -> S counts for the even-odd ray toward increasing x from p.
bool rayCrosses(const Point2D& p, const Point2D& P, const Point2D& S)
{
    if ((P.y > p.y) == (S.y > p.y))
        return false;
    return p.x < (S.x - P.x) * (p.y - P.y) / (S.y - P.y) + P.x;
}

// The edges of one closed contour, bucketed into horizontal bands so that the inside tests
// look only at edges near the query instead of walking the whole outline. Small or
// non-finite contours are searched edge by edge; the answers are the same either way.
class ContourEdges {
public:
    explicit ContourEdges(const Contour& contour) : m_points(contour)
    {
        const qsizetype n = m_points.size();
        if (n < 64)
            return;
        double minY = m_points[0].y;
        double maxY = minY;
        for (const Point2D& p : m_points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return;
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        if (!(maxY > minY))
            return;
        m_bandCount = int(std::min<qsizetype>(n / 2, qsizetype(1) << 16));
        m_minY = minY;
        m_maxY = maxY;
        m_bandHeight = (maxY - minY) / m_bandCount;
        std::vector<std::uint32_t> counts(size_t(m_bandCount) + 1, 0);
        for (qsizetype e = 0; e < n; ++e) {
            const auto [b0, b1] = bandRange(edgeMinY(e), edgeMaxY(e));
            for (int b = b0; b <= b1; ++b)
                ++counts[size_t(b) + 1];
        }
        for (int b = 0; b < m_bandCount; ++b)
            counts[size_t(b) + 1] += counts[size_t(b)];
        m_bandStart = counts;
        m_bandEdges.resize(counts.back());
        for (qsizetype e = 0; e < n; ++e) {
            const auto [b0, b1] = bandRange(edgeMinY(e), edgeMaxY(e));
            for (int b = b0; b <= b1; ++b)
                m_bandEdges[counts[size_t(b)]++] = std::uint32_t(e);
        }
        m_stamp.assign(size_t(n), 0);
    }

    bool segmentInside(const Point2D& a, const Point2D& b)
    {
        const qsizetype n = m_points.size();
        if (n == 0)
            return false;
        m_cuts.clear();
        m_cuts.push_back(0.0);
        m_cuts.push_back(1.0);
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        auto cut = [&](qsizetype e) {
            const Point2D& E = m_points[e];
            const Point2D& F = m_points[(e + 1) % n];
            const double fx = F.x - E.x;
            const double fy = F.y - E.y;
            const double c = cross(dx, dy, fx, fy);
            if (std::abs(c) < parallelTolerance)
                return;
            const double t = cross(E.x - a.x, E.y - a.y, fx, fy) / c;
            const double s = cross(E.x - a.x, E.y - a.y, dx, dy) / c;
            if (t > 0.0 && t < 1.0 && s >= 0.0 && s <= 1.0)
                m_cuts.push_back(t);
        };
        if (m_bandCount == 0) {
            for (qsizetype e = 0; e < n; ++e)
                cut(e);
        } else {
            // Boxes widened by a hair so that touching ends are never missed.
            const double margin = 1e-6;
            const double sx0 = std::min(a.x, b.x) - margin, sx1 = std::max(a.x, b.x) + margin;
            const double sy0 = std::min(a.y, b.y) - margin, sy1 = std::max(a.y, b.y) + margin;
            forEdgesInRows(sy0, sy1, [&](qsizetype e) {
                const Point2D& E = m_points[e];
                const Point2D& F = m_points[(e + 1) % n];
                if (std::max(E.x, F.x) < sx0 || std::min(E.x, F.x) > sx1 || std::max(E.y, F.y) < sy0
                    || std::min(E.y, F.y) > sy1)
                    return;
                cut(e);
            });
        }
        std::sort(m_cuts.begin(), m_cuts.end());
        for (size_t i = 0; i + 1 < m_cuts.size(); ++i) {
            const double t = (m_cuts[i] + m_cuts[i + 1]) / 2.0;
            const Point2D m{a.x + dx * t, a.y + dy * t};
            if (!nearEdge(m) && !inside(m))
                return false;
        }
        return true;
    }

    bool inside(const Point2D& p)
    {
        const qsizetype n = m_points.size();
        bool odd = false;
        if (m_bandCount == 0) {
            for (qsizetype e = 0; e < n; ++e)
                odd ^= rayCrosses(p, m_points[e], m_points[(e + 1) % n]);
            return odd;
        }
        if (!(p.y >= m_minY) || !(p.y <= m_maxY))
            return false; // outside the contour's rows: no edge can cross the ray
        const int b = band(p.y);
        for (std::uint32_t k = m_bandStart[size_t(b)]; k < m_bandStart[size_t(b) + 1]; ++k) {
            const qsizetype e = m_bandEdges[k];
            odd ^= rayCrosses(p, m_points[e], m_points[(e + 1) % n]);
        }
        return odd;
    }

    bool nearEdge(const Point2D& p)
    {
        const qsizetype n = m_points.size();
        bool near = false;
        auto test = [&](qsizetype e) {
            if (!near && segmentDistance(p, m_points[e], m_points[(e + 1) % n]) <= edgeTolerance)
                near = true;
        };
        if (m_bandCount == 0) {
            for (qsizetype e = 0; e < n && !near; ++e)
                test(e);
        } else {
            forEdgesInRows(p.y - edgeTolerance, p.y + edgeTolerance, test);
        }
        return near;
    }

private:
    double edgeMinY(qsizetype e) const
    {
        return std::min(m_points[e].y, m_points[(e + 1) % m_points.size()].y);
    }
    double edgeMaxY(qsizetype e) const
    {
        return std::max(m_points[e].y, m_points[(e + 1) % m_points.size()].y);
    }
    int band(double y) const
    {
        const double f = std::floor((y - m_minY) / m_bandHeight);
        if (!(f > 0.0))
            return 0;
        return f >= m_bandCount - 1 ? m_bandCount - 1 : int(f);
    }
    std::pair<int, int> bandRange(double y0, double y1) const { return {band(y0), band(y1)}; }

    // Every edge stored in the bands that [y0, y1] touches, each once.
    template <typename F> void forEdgesInRows(double y0, double y1, F&& f)
    {
        if (y1 < m_minY || y0 > m_maxY)
            return;
        if (++m_round == 0) { // the stamps wrapped around: start afresh
            std::fill(m_stamp.begin(), m_stamp.end(), 0);
            m_round = 1;
        }
        const auto [b0, b1] = bandRange(y0, y1);
        for (int b = b0; b <= b1; ++b) {
            for (std::uint32_t k = m_bandStart[size_t(b)]; k < m_bandStart[size_t(b) + 1]; ++k) {
                const std::uint32_t e = m_bandEdges[k];
                if (m_stamp[e] == m_round)
                    continue;
                m_stamp[e] = m_round;
                f(qsizetype(e));
            }
        }
    }

    Contour m_points;
    int m_bandCount = 0;
    double m_minY = 0.0;
    double m_maxY = 0.0;
    double m_bandHeight = 1.0;
    std::vector<std::uint32_t> m_bandStart;
    std::vector<std::uint32_t> m_bandEdges;
    std::vector<std::uint32_t> m_stamp;
    std::uint32_t m_round = 0;
    std::vector<double> m_cuts;
};

double contourArea(const Contour& c)
{
    const qsizetype n = c.size();
    double sum = 0.0;
    for (qsizetype j = 0; j < n; ++j) {
        const Point2D& p = c[j];
        const Point2D& q = c[(j + 1) % n];
        sum += p.x * q.y - p.y * q.x;
    }
    return std::abs(sum) / 2.0;
}

Bounds2D contourBox(const Contour& c) { return Bounds2D::enclosing(c); }

// Quarter-ellipse arcs as cubics: centre, radii and the quadrant (0: from angle 0°, 1: 90°,
// 2: 180°, 3: 270°), turning toward increasing angle (clockwise on screen, y down).
void addQuarterArc(GeometryPath& path, double cx, double cy, double rx, double ry, int quadrant)
{
    static const double cosTable[5] = {1, 0, -1, 0, 1};
    static const double sinTable[5] = {0, 1, 0, -1, 0};
    const double c0 = cosTable[quadrant], s0 = sinTable[quadrant];
    const double c1 = cosTable[quadrant + 1], s1 = sinTable[quadrant + 1];
    const QPointF p0(cx + rx * c0, cy + ry * s0);
    const QPointF p3(cx + rx * c1, cy + ry * s1);
    const QPointF h1(p0.x() - kappa * rx * s0, p0.y() + kappa * ry * c0);
    const QPointF h2(p3.x() + kappa * rx * s1, p3.y() - kappa * ry * c1);
    path.cubicTo(h1, h2, p3);
}

GeometryPath ellipsePath(double w, double h)
{
    GeometryPath path;
    path.moveTo(QPointF(w / 2, 0));
    for (int q = 0; q < 4; ++q)
        addQuarterArc(path, 0, 0, w / 2, h / 2, q);
    path.closeSubpath();
    return path;
}

// A rounded rectangle in the rectangle from (-w/2, -h/2) of size w by h with corner radius r.
GeometryPath roundedRectPath(double w, double h, double r)
{
    GeometryPath path;
    const double x0 = -w / 2, x1 = w / 2, y0 = -h / 2, y1 = h / 2;
    auto lineTo = [&](QPointF p) {
        if (path.currentPoint() != p)
            path.lineTo(p);
    };
    path.moveTo(QPointF(x1 - r, y0));
    if (r > 0) addQuarterArc(path, x1 - r, y0 + r, r, r, 3);
    lineTo(QPointF(x1, y1 - r));
    if (r > 0) addQuarterArc(path, x1 - r, y1 - r, r, r, 0);
    lineTo(QPointF(x0 + r, y1));
    if (r > 0) addQuarterArc(path, x0 + r, y1 - r, r, r, 1);
    lineTo(QPointF(x0, y0 + r));
    if (r > 0) addQuarterArc(path, x0 + r, y0 + r, r, r, 2);
    path.closeSubpath();
    return path;
}

} // namespace

namespace GeometryTools {

EmbroideryShape applying(const PointTransform& transform, const EmbroideryShape& shape)
{
    EmbroideryShape out = shape;
    const ShapePlacement placement(shape);
    if (shape.satinColumn)
        out.satinColumn = shape.satinColumn->mapped([&](const Point2D& p) { return transform(placement.apply(p)); });
    if (shape.bezierContours) {
        out.bezierContours = BezierGeometry::mapped(*shape.transformedBezierContours(), transform);
        out.polygonContours = QList<Contour>();
    } else {
        QList<Contour> placed;
        try {
            placed = shape.validatedTransformedContours();
        } catch (const GeometryError&) {
            placed.clear();
        }
        for (Contour& contour : placed)
            for (Point2D& p : contour)
                p = transform(p);
        out.polygonContours = std::move(placed);
    }
    out.offsetX = 0.0;
    out.offsetY = 0.0;
    out.rotation = 0.0;
    out.scaleX = 1.0;
    out.scaleY = 1.0;
    return out;
}

EmbroideryShape primitive(ShapePrimitive kind, double width, double height, double cornerRadius, std::int64_t sides,
                          double thickness)
{
    const double W = std::isnan(width) ? 0.5 : std::clamp(width, 0.5, 2000.0);
    const double H = std::isnan(height) ? 0.5 : std::clamp(height, 0.5, 2000.0);
    const double R = std::min(std::isnan(cornerRadius) ? 0.0 : std::max(cornerRadius, 0.0), std::min(W, H) / 2.0);

    EmbroideryShape s;
    s.name = rawValue(kind);
    s.colorHex = QStringLiteral("#A8A8A8");
    s.stitchType = kind == ShapePrimitive::frame ? StitchType::satin : StitchType::fill;
    s.spacing = 0.4;
    s.angle = 0.0;
    s.underlay = true;
    s.visible = true;
    s.locked = false;

    switch (kind) {
    case ShapePrimitive::rectangle:
        s.polygonContours = {DemoDesign::roundedRectangle(W, H, R)};
        break;
    case ShapePrimitive::ellipse: {
        Contour points;
        points.reserve(128);
        for (int j = 0; j < 128; ++j) {
            const double a = 2.0 * std::numbers::pi * j / 128.0;
            points.append(Point2D{W / 2.0 * std::cos(a), H / 2.0 * std::sin(a)});
        }
        s.polygonContours = {points};
        break;
    }
    case ShapePrimitive::polygon: {
        const int n = int(std::clamp<std::int64_t>(sides, 3, 32));
        Contour unit;
        unit.reserve(n);
        for (int j = 0; j < n; ++j) {
            const double a = -std::numbers::pi / 2.0 + 2.0 * std::numbers::pi * j / n;
            unit.append(Point2D{std::cos(a), std::sin(a)});
        }
        const Bounds2D box = Bounds2D::enclosing(unit);
        const Point2D c = box.center();
        Contour points;
        points.reserve(n);
        for (const Point2D& p : unit)
            points.append(Point2D{W * (p.x - c.x) / (box.maxX - box.minX), H * (p.y - c.y) / (box.maxY - box.minY)});
        s.polygonContours = {points};
        break;
    }
    case ShapePrimitive::frame: {
        double T = std::isnan(thickness) ? 0.2 : std::max(thickness, 0.2);
        T = std::min(T, std::min(W, H) / 2.0 - 0.05);
        s.polygonContours = {DemoDesign::roundedRectangle(W, H, R),
                             DemoDesign::roundedRectangle(W - 2.0 * T, H - 2.0 * T, std::max(R - T, 0.0))};
        break;
    }
    }

    if (kind == ShapePrimitive::rectangle || kind == ShapePrimitive::ellipse) {
        const QList<BezierContour> curves =
            BezierGeometry::fromPath(kind == ShapePrimitive::rectangle ? roundedRectPath(W, H, R) : ellipsePath(W, H));
        if (!curves.isEmpty()) {
            s.bezierContours = curves;
            s.polygonContours = QList<Contour>();
        }
    }
    return s;
}

QList<QList<qsizetype>> contourParents(const QList<Contour>& contours)
{
    const qsizetype count = contours.size();
    QList<QList<qsizetype>> parents(count);
    if (count == 0)
        return parents;
    std::vector<double> areas(static_cast<size_t>(count));
    std::vector<Bounds2D> boxes(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        areas[size_t(i)] = contourArea(contours[i]);
        boxes[size_t(i)] = contourBox(contours[i]);
    }
    // Edge indexes are built only for contours that reach the segment test.
    std::vector<std::unique_ptr<ContourEdges>> edges(static_cast<size_t>(count));
    for (qsizetype k = 0; k < count; ++k) {
        const Contour& inner = contours[k];
        const Bounds2D& bk = boxes[size_t(k)];
        for (qsizetype i = 0; i < count; ++i) {
            if (i == k)
                continue;
            if (!(areas[size_t(i)] > areas[size_t(k)] + areaTolerance))
                continue;
            const Bounds2D& bi = boxes[size_t(i)];
            if (!(bi.minX <= bk.minX + boxTolerance && bi.maxX >= bk.maxX - boxTolerance
                  && bi.minY <= bk.minY + boxTolerance && bi.maxY >= bk.maxY - boxTolerance))
                continue;
            if (!edges[size_t(i)])
                edges[size_t(i)] = std::make_unique<ContourEdges>(contours[i]);
            ContourEdges& outer = *edges[size_t(i)];
            bool encloses = true;
            const qsizetype n = inner.size();
            for (qsizetype j = 0; j < n && encloses; ++j)
                encloses = outer.segmentInside(inner[j], inner[(j + 1) % n]);
            if (encloses)
                parents[k].append(i);
        }
    }
    return parents;
}

QList<EmbroideryShape> separated(const EmbroideryShape& shape)
{
    QList<Contour> placed;
    try {
        placed = shape.validatedTransformedContours();
    } catch (const GeometryError&) {
        placed.clear(); // a cancellation passes through: the caller's task is being dropped
    }
    QList<Contour> kept;
    QList<qsizetype> keptIndex;
    for (qsizetype i = 0; i < placed.size(); ++i) {
        if (placed[i].size() >= 3) {
            kept.append(placed[i]);
            keptIndex.append(i);
        }
    }
    if (kept.size() < 2)
        return {shape};

    const QList<QList<qsizetype>> parents = contourParents(kept);
    const std::optional<QList<BezierContour>> curves = shape.transformedBezierContours();
    QList<EmbroideryShape> islands;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const qsizetype depth = parents[i].size();
        if (depth % 2 != 0)
            continue;
        QList<qsizetype> members{i};
        for (qsizetype j = 0; j < kept.size(); ++j)
            if (parents[j].size() == depth + 1 && parents[j].contains(i))
                members.append(j);

        EmbroideryShape island = shape;
        island.id = QUuid::createUuid();
        island.name = shape.name + QStringLiteral(" \u00B7 ") + QString::number(islands.size() + 1);
        if (curves) {
            QList<BezierContour> memberCurves;
            for (qsizetype m : members)
                if (keptIndex[m] < curves->size())
                    memberCurves.append(curves->at(keptIndex[m]));
            island.bezierContours = memberCurves;
            island.polygonContours = QList<Contour>();
        } else {
            QList<Contour> memberContours;
            for (qsizetype m : members)
                memberContours.append(kept[m]);
            island.polygonContours = memberContours;
            island.bezierContours.reset();
        }
        island.offsetX = 0.0;
        island.offsetY = 0.0;
        island.rotation = 0.0;
        island.scaleX = 1.0;
        island.scaleY = 1.0;
        island.satinColumn.reset();
        island.lettering.reset();
        islands.append(island);
    }
    if (islands.isEmpty())
        return {shape};
    return islands;
}

bool pointInside(const Point2D& p, const QList<Contour>& contours)
{
    bool odd = false;
    for (const Contour& c : contours) {
        const qsizetype n = c.size();
        for (qsizetype e = 0; e < n; ++e)
            odd ^= rayCrosses(p, c[e], c[(e + 1) % n]);
    }
    return odd;
}

} // namespace GeometryTools

/*
 * Builds primitive outlines, bakes placements into geometry, and splits a shape into its separate
 * islands. The work is done on copies, except in resetPlacement, which edits the shape it is
 * given. Functions that store already placed points must finish with resetPlacement, or the
 * placement would be applied a second time. Splitting rests on contourParents, whose nesting depth
 * tells outer boundaries from holes.
 */
#include "GeometryTools.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <numbers>
#include <vector>

#include "Model/BezierGeometry.h"
#include "Model/DemoDesign.h"
#include "Platform/Core/RawValueTable.h"
#include "Model/InsideTest.h"
#include "Model/ShapePlacement.h"
#include "Platform/Geometry/GeometryPath.h"

namespace {

// Both name tables are indexed by enum value, so their order must match the declarations.
const char* const primitiveNames[] = {"Rectangle", "Ellipse", "Polygon", "Frame"};
const char* const alignmentNames[] = {"left", "horizontalCenter", "right", "top", "verticalCenter", "bottom"};

} // namespace

QString rawValue(ShapePrimitive p) { return QString::fromLatin1(primitiveNames[int(p)]); }
std::optional<ShapePrimitive> shapePrimitiveFromRaw(const QString& raw)
{
    return RawValueTable::parse<ShapePrimitive>(raw, primitiveNames);
}
const QList<ShapePrimitive>& allShapePrimitives()
{
    static const auto all = RawValueTable::allCases<ShapePrimitive>(primitiveNames);
    return all;
}
QString rawValue(LayoutAlignment a) { return QString::fromLatin1(alignmentNames[int(a)]); }
std::optional<LayoutAlignment> layoutAlignmentFromRaw(const QString& raw)
{
    return RawValueTable::parse<LayoutAlignment>(raw, alignmentNames);
}
const QList<LayoutAlignment>& allLayoutAlignments()
{
    static const auto all = RawValueTable::allCases<LayoutAlignment>(alignmentNames);
    return all;
}

namespace {

constexpr double areaTolerance = 1e-8;      // mm²: contours of (nearly) equal area never nest
constexpr double boxTolerance = 1e-5;       // mm
constexpr double kappa = 0.5522847498307936; // quarter-circle handle length: 4/3 (√2 − 1)

// Shoelace formula with the closing edge included; the absolute value makes the winding direction
// irrelevant. A 2 by 3 rectangle sums to 12 and gives 6, and an empty contour gives 0.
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
    // The fifth entry repeats the first so that quadrant + 1 is valid for quadrant 3. Exact zeros
    // and ones, unlike computed cosines, keep the arc ends on the axes.
    static const double cosTable[5] = {1, 0, -1, 0, 1};
    static const double sinTable[5] = {0, 1, 0, -1, 0};
    const double c0 = cosTable[quadrant], s0 = sinTable[quadrant];
    const double c1 = cosTable[quadrant + 1], s1 = sinTable[quadrant + 1];
    // The start point is only used to place the first handle; the path's current point must
    // already be there.
    const QPointF p0(cx + rx * c0, cy + ry * s0);
    const QPointF p3(cx + rx * c1, cy + ry * s1);
    // The handles follow the tangents at both ends. For quadrant 0 around the origin the arc runs
    // from (rx, 0) to (0, ry), with handles (rx, kappa * ry) and (kappa * rx, ry).
    const QPointF h1(p0.x() - kappa * rx * s0, p0.y() + kappa * ry * c0);
    const QPointF h2(p3.x() + kappa * rx * s1, p3.y() - kappa * ry * c1);
    path.cubicTo(h1, h2, p3);
}

GeometryPath ellipsePath(double w, double h)
{
    GeometryPath path;
    // The rightmost point is where quadrant 0 begins, and each arc ends where the next one starts.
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
    // Skips an edge that has shrunk to nothing, which would add a zero-length segment. A 10 by 4
    // rectangle with radius 2 has no straight part left on its short sides.
    auto lineTo = [&](QPointF p) {
        if (path.currentPoint() != p)
            path.lineTo(p);
    };
    // Starts at the right end of the top edge and runs clockwise on screen, hence the quadrant
    // order 3, 0, 1, 2. With radius 0 the arcs drop out, and closing the path draws the top edge.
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

void resetPlacement(EmbroideryShape& shape)
{
    shape.offsetX = 0.0;
    shape.offsetY = 0.0;
    shape.rotation = 0.0;
    shape.scaleX = 1.0;
    shape.scaleY = 1.0;
}

EmbroideryShape applying(const PointTransform& transform, const EmbroideryShape& shape)
{
    EmbroideryShape out = shape;
    const ShapePlacement placement(shape);
    // The rail points are stored unplaced like the outline, so they need the placement first and
    // the transform second to stay aligned with it.
    if (shape.satinColumn)
        out.satinColumn = shape.satinColumn->mapped([&](const Point2D& p) { return transform(placement.apply(p)); });
    if (shape.bezierContours) {
        // Curves stay curves and are not validated. The dereference is covered by the test above,
        // since transformedBezierContours has a value whenever bezierContours does.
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
    // The points now hold the placement. Left in place, an offset of 10 would take a point stored
    // at x = 5 to 15 here and to 25 when next placed.
    resetPlacement(out);
    return out;
}

EmbroideryShape primitive(ShapePrimitive kind, double width, double height, double cornerRadius, std::int64_t sides,
                          double thickness)
{
    // NaN needs its own case because std::clamp would hand it back unchanged; infinities are
    // clamped normally.
    const double W = std::isnan(width) ? 0.5 : std::clamp(width, 0.5, 2000.0);
    const double H = std::isnan(height) ? 0.5 : std::clamp(height, 0.5, 2000.0);
    // Half the shorter side is the largest radius at which neighbouring corners meet without
    // overlapping.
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
        // Clamped in 64 bits before narrowing, so a huge count becomes 32 instead of wrapping.
        const int n = int(std::clamp<std::int64_t>(sides, 3, 32));
        Contour unit;
        unit.reserve(n);
        for (int j = 0; j < n; ++j) {
            // Starts at -90 degrees, which puts the first corner at the top because y points down.
            const double a = -std::numbers::pi / 2.0 + 2.0 * std::numbers::pi * j / n;
            unit.append(Point2D{std::cos(a), std::sin(a)});
        }
        // A regular polygon rarely fills its circle's box, so each axis is stretched separately to
        // make the result exactly W by H. The unit triangle spans y from -1 to 0.5 with centre
        // -0.25; at H = 30 its tip lands on -15 and its base on 15.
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
        // Leaves a hole at least 0.1 across: a 10 by 4 frame of thickness 5 is cut to 1.95, giving
        // a hole of 6.1 by 0.1. At the smallest size, 0.5, the cap equals the minimum thickness of
        // 0.2.
        T = std::min(T, std::min(W, H) / 2.0 - 0.05);
        // Reducing the inner radius by the thickness gives both corners the same centre, so the
        // band keeps its width around them. It stops at 0 because roundedRectangle does not clamp.
        s.polygonContours = {DemoDesign::roundedRectangle(W, H, R),
                             DemoDesign::roundedRectangle(W - 2.0 * T, H - 2.0 * T, std::max(R - T, 0.0))};
        break;
    }
    }

    // Rectangles and ellipses are kept as exact curves. The points computed above remain only if
    // the path yields no curves; polygons and frames stay polygons.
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

// Compares every ordered pair, with the cheap area and box tests first so that few pairs reach the
// segment test.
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
    // Edge indexes are built only for contours that reach the segment test. Enclosure is
    // decided by the engine's own inside test, each candidate contour taken alone.
    std::vector<std::unique_ptr<InsideTest::InsideIndex>> edges(static_cast<size_t>(count));
    for (qsizetype k = 0; k < count; ++k) {
        const Contour& inner = contours[k];
        const Bounds2D& bk = boxes[size_t(k)];
        for (qsizetype i = 0; i < count; ++i) {
            if (i == k)
                continue;
            // The encloser must be strictly larger, so two contours can never be each other's
            // parent and duplicates do not nest.
            if (!(areas[size_t(i)] > areas[size_t(k)] + areaTolerance))
                continue;
            const Bounds2D& bi = boxes[size_t(i)];
            // The tolerance lets an inner contour touch the outer one's box.
            if (!(bi.minX <= bk.minX + boxTolerance && bi.maxX >= bk.maxX - boxTolerance
                  && bi.minY <= bk.minY + boxTolerance && bi.maxY >= bk.maxY - boxTolerance))
                continue;
            if (!edges[size_t(i)])
                edges[size_t(i)] = std::make_unique<InsideTest::InsideIndex>(QList<Contour>{contours[i]});
            const InsideTest::InsideIndex& outer = *edges[size_t(i)];
            bool encloses = true;
            const qsizetype n = inner.size();
            // Tests edges, the closing one included, because an edge between two inside points can
            // still leave a concave outline.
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
    // Maps a position in kept back to its position in placed, which differs once a short contour
    // has been skipped.
    QList<qsizetype> keptIndex;
    for (qsizetype i = 0; i < placed.size(); ++i) {
        if (placed[i].size() >= 3) {
            kept.append(placed[i]);
            keptIndex.append(i);
        }
    }
    // With a single usable contour the input goes back untouched, with its identifier and
    // placement.
    if (kept.size() < 2)
        return {shape};

    const QList<QList<qsizetype>> parents = contourParents(kept);
    const std::optional<QList<BezierContour>> curves = shape.transformedBezierContours();
    QList<EmbroideryShape> islands;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        // For A around B around C the depths are 0, 1 and 2: A is an island with hole B, and C
        // starts an island of its own.
        const qsizetype depth = parents[i].size();
        if (depth % 2 != 0)
            continue;
        QList<qsizetype> members{i};
        // A direct hole lies exactly one level deeper and has this contour among its parents.
        // Anything deeper belongs to another island.
        for (qsizetype j = 0; j < kept.size(); ++j)
            if (parents[j].size() == depth + 1 && parents[j].contains(i))
                members.append(j);

        EmbroideryShape island = shape;
        island.id = QUuid::createUuid();
        island.name = shape.name + QStringLiteral(" \u00B7 ") + QString::number(islands.size() + 1);
        if (curves) {
            QList<BezierContour> memberCurves;
            // Looks up the placed curves by the flattened contour's index, relying on flattening
            // to keep one contour per curve contour in the same order.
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
        // The island's points are already placed, so the copied placement must go.
        resetPlacement(island);
        // Rails and lettering were copied from the whole shape and do not describe a single
        // island.
        island.satinColumn.reset();
        island.lettering.reset();
        islands.append(island);
    }
    if (islands.isEmpty())
        return {shape};
    return islands;
}

bool pointInside(const Point2D& p, const QList<Contour>& contours) { return InsideTest::pointInside(p, contours); }

} // namespace GeometryTools

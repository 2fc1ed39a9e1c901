/*
 * Checks, samples, measures, converts and edits closed cubic outlines, where a segment takes its
 * controls from the outgoing handle of one node and the incoming handle of the next. Flattening
 * validates its input, then halves each segment until it is flat, while the bounds come from
 * solving for the curve's turning points. Path conversion collects nodes in PathBuilder and uses
 * split to reach the three anchors that validation demands. Nothing is kept between calls; the
 * editing functions change their argument in place and leave it untouched when they refuse the
 * input.
 */
#include "BezierGeometry.h"

#include <QSet>
#include <cmath>

#include "Model/GeometryTools.h"
#include "Platform/Core/Cancellation.h"

namespace BezierGeometry {

namespace {

// The messages in validationIssue spell out 5,000 and 20,000, so these values and those texts must
// change together.
constexpr qsizetype maxContours = 5000;
constexpr qsizetype maxNodes = 20000;
constexpr double coordinateLimit = 100000.0;
constexpr int maxDepth = 20;

// The limit is inclusive: 100000 and -100000 pass, while NaN and the infinities fail.
bool coordinateOK(double v) { return std::isfinite(v) && std::fabs(v) <= coordinateLimit; }

bool pointOK(const Point2D& p) { return coordinateOK(p.x) && coordinateOK(p.y); }

Point2D mid(const Point2D& a, const Point2D& b) { return {a.x + (b.x - a.x) * 0.5, a.y + (b.y - a.y) * 0.5}; }

Point2D lerp(const Point2D& a, const Point2D& b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

Point2D toPoint(QPointF p) { return {p.x(), p.y()}; }
QPointF toQ(const Point2D& p) { return {p.x, p.y}; }

// With both handles on the anchor, a segment between two such nodes is a straight line. The node
// gets its own new id from the member initializer.
BezierNode cornerNode(const Point2D& p)
{
    BezierNode n;
    n.anchor = p;
    n.incoming = p;
    n.outgoing = p;
    n.mode = BezierNodeMode::corner;
    return n;
}

// Adaptive subdivision state of one flatten call: the running count spans all contours.
struct Flattener {
    double tolerance;
    qsizetype maxPoints;
    qsizetype count = 0;
    Contour* out = nullptr;

    // The budget is tested before the point is stored, so a refused point never reaches the
    // polyline.
    void append(const Point2D& p)
    {
        if (count >= maxPoints)
            throw GeometryError::tooComplex();
        out->append(p);
        ++count;
    }

    // A cubic lies inside the hull of its four control points, so once both inner ones are within
    // tolerance of the chord, the whole piece is. Only the end point is stored, because the caller
    // or the preceding piece has already stored the start.
    void step(const Point2D& p0, const Point2D& p1, const Point2D& p2, const Point2D& p3, int depth)
    {
        Cancellation::checkCancelled();
        const double d1 = segmentDistance(p1, p0, p3);
        const double d2 = segmentDistance(p2, p0, p3);
        if (std::max(d1, d2) <= tolerance) {
            append(p3);
            return;
        }
        // Flatness is tested first, so a piece at depth 20 is still accepted when flat; only one
        // that would need a further halving is refused.
        if (depth >= maxDepth)
            throw GeometryError::tooComplex();
        // Repeated midpoints cut the cubic at t = 0.5 into two cubics that meet at s. For (0,0),
        // (0,4), (4,4), (4,0) the r points are (1,3) and (3,3), and s is (2,3). The left half must
        // be walked first to keep the output in curve order.
        const Point2D q0 = mid(p0, p1), q1 = mid(p1, p2), q2 = mid(p2, p3);
        const Point2D r0 = mid(q0, q1), r1 = mid(q1, q2);
        const Point2D s = mid(r0, r1);
        step(p0, q0, r0, s, depth + 1);
        step(s, r1, q2, p3, depth + 1);
    }
};

// Parameters where one coordinate of the cubic's derivative vanishes.
int derivativeRoots(double p0, double p1, double p2, double p3, double roots[2])
{
    // These are the coefficients of the derivative divided by 3, which leaves its roots where they
    // are. Roots outside 0 to 1 are returned as well, so the caller has to filter them.
    const double a = 3.0 * p1 - p0 - 3.0 * p2 + p3;
    const double b = 2.0 * (p0 - 2.0 * p1 + p2);
    const double c = p1 - p0;
    // Without a quadratic term the equation is linear. Values 0, 4, 4, 0 give a = 0, b = -8, c = 4
    // and the single root 0.5. If b vanishes too, the derivative is constant and there is no
    // turning point to report.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) < 1e-12)
            return 0;
        roots[0] = -c / b;
        return 1;
    }
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0)
        return 0;
    // Giving the square root the sign of b makes the two terms add up instead of cancelling, which
    // would lose digits. The second root then follows from the product of the roots, c / a. With a
    // = 1, b = -3, c = 2, q is 2 and the roots are 2 and 1.
    const double s = b < 0.0 ? -1.0 : 1.0;
    const double q = -0.5 * (b + s * std::sqrt(disc));
    // A q this small means that b and the discriminant are both nearly zero, so the roots
    // coincide; c / q would divide by almost nothing.
    if (std::fabs(q) < 1e-14) {
        roots[0] = -b / (2.0 * a);
        return 1;
    }
    roots[0] = q / a;
    roots[1] = c / q;
    return 2;
}

Point2D pointAt(const Point2D& p0, const Point2D& p1, const Point2D& p2, const Point2D& p3, double t)
{
    const Point2D a = lerp(p0, p1, t), b = lerp(p1, p2, t), c = lerp(p2, p3, t);
    const Point2D d = lerp(a, b, t), e = lerp(b, c, t);
    return lerp(d, e, t);
}

// The node list being built by fromPath for one subpath.
struct PathBuilder {
    QList<BezierNode> current;
    QList<BezierContour> result;

    // A segment is stored across two nodes: its first control goes to the node already at the end
    // of the list, its second to the new one. Without a started subpath the segment is ignored,
    // which the cubicTo case in fromPath relies on.
    void addSegment(const Point2D& c1, const Point2D& c2, const Point2D& end)
    {
        if (current.isEmpty())
            return;
        current.last().outgoing = c1;
        BezierNode n = cornerNode(end);
        n.incoming = c2;
        current.append(n);
    }

    void finish()
    {
        // A path that returns exactly to its start has stored that anchor twice. The duplicate's
        // incoming handle shapes the closing segment, so it moves to the first node before the
        // duplicate goes. A triangle drawn with three lines back to the start shrinks from four
        // nodes to three.
        if (current.size() > 1 && current.last().anchor == current.first().anchor) {
            current.first().incoming = current.last().incoming;
            current.removeLast();
        }
        if (!current.isEmpty()) {
            BezierContour contour;
            contour.nodes = std::move(current);
            bool keep = true;
            // Splitting adds anchors without changing the shape. A loop made of one cubic is down
            // to a single node here and gets two more; a lone move becomes three coincident
            // anchors.
            while (contour.nodes.size() <= 2) {
                if (!split(contour, 0, 0.5)) {
                    keep = false;
                    break;
                }
            }
            if (keep)
                result.append(std::move(contour));
        }
        // A moved-from list has no guaranteed content, so it is replaced by an empty one. Being
        // empty also makes later segments be ignored until the next move.
        current = QList<BezierNode>();
    }
};

} // namespace

std::optional<QString> validationIssue(const QList<BezierContour>& contours)
{
    if (contours.isEmpty() || contours.size() > maxContours)
        return QStringLiteral("A curve object must have between 1 and 5,000 closed contours.");
    // The totals are checked before the identifier sets are built, so an oversized outline is
    // refused without hashing its nodes.
    qsizetype total = 0;
    for (const BezierContour& c : contours)
        total += c.nodes.size();
    if (total > maxNodes)
        return QStringLiteral("A curve object exceeds the 20,000 anchor limit.");
    QSet<QUuid> contourIds;
    contourIds.reserve(contours.size());
    for (const BezierContour& c : contours)
        contourIds.insert(c.id);
    if (contourIds.size() < contours.size())
        return QStringLiteral("The curve object contains duplicate contour identifiers.");
    // One set serves all contours: an anchor id must be unique in the whole object, not just
    // within its contour.
    QSet<QUuid> nodeIds;
    nodeIds.reserve(total);
    for (const BezierContour& c : contours) {
        if (c.nodes.size() < 3)
            return QStringLiteral("Each closed curve needs at least three anchors.");
        for (const BezierNode& n : c.nodes) {
            // A set that does not grow on insertion already held the id.
            const qsizetype before = nodeIds.size();
            nodeIds.insert(n.id);
            if (nodeIds.size() == before)
                return QStringLiteral("The curve object contains duplicate anchor identifiers.");
            if (!pointOK(n.anchor) || !pointOK(n.incoming) || !pointOK(n.outgoing))
                return QStringLiteral("A curve anchor or handle has invalid coordinates.");
        }
    }
    return std::nullopt;
}

std::optional<QString> validationIssue(const std::optional<QList<BezierContour>>& contours)
{
    if (!contours)
        return std::nullopt;
    return validationIssue(*contours);
}

QList<Contour> flatten(const QList<BezierContour>& contours, double tolerance, qsizetype maxPoints)
{
    if (std::optional<QString> issue = validationIssue(contours))
        throw GeometryError::invalid(*issue);
    if (!(std::isfinite(tolerance) && tolerance > 0.0) || maxPoints <= 2)
        throw GeometryError::invalid(QStringLiteral("Invalid curve sampling settings."));

    // One Flattener serves all contours, so maxPoints limits their sum. Its out pointer has to be
    // aimed at the current polyline before any step runs.
    Flattener f{tolerance, maxPoints};
    QList<Contour> result;
    result.reserve(contours.size());
    for (const BezierContour& contour : contours) {
        const QList<BezierNode>& nodes = contour.nodes;
        const qsizetype n = nodes.size();
        Contour polyline;
        polyline.reserve(n);
        f.out = &polyline;
        // The start is added here because step stores end points only.
        polyline.append(nodes[0].anchor);
        ++f.count;
        for (qsizetype i = 0; i < n; ++i) {
            const BezierNode& a = nodes[i];
            const BezierNode& b = nodes[(i + 1) % n];
            f.step(a.anchor, a.outgoing, b.incoming, b.anchor, 0);
        }
        // The last segment ends on the first anchor, which would repeat the start. The polyline is
        // closed by convention, so the repeat is removed and its place in the budget given back.
        if (polyline.size() > 1 && polyline.last() == polyline.first()) {
            polyline.removeLast();
            --f.count;
        }
        result.append(std::move(polyline));
    }
    return result;
}

// Projects p onto the line and clamps to the segment's ends. For p = (5,4), a = (0,0), b = (2,0),
// t is 2.5, clamped to 1, and the distance is 5. If a and b coincide, t stays 0 and the result is
// the distance to a, so a loop that starts and ends at one point is not mistaken for flat.
double segmentDistance(const Point2D& p, const Point2D& a, const Point2D& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = dx * dx + dy * dy;
    double t = 0.0;
    if (len > 0.0) {
        t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len;
        t = t >= 1.0 ? 1.0 : (t < 0.0 ? 0.0 : t);
    }
    return std::hypot(p.x - a.x - dx * t, p.y - a.y - dy * t);
}

Bounds2D bounds(const QList<BezierContour>& contours)
{
    PointBounds box;
    for (const BezierContour& contour : contours) {
        const qsizetype n = contour.nodes.size();
        // Contours this short are skipped, so a list holding nothing else gives the same result as
        // an empty list.
        if (n < 3)
            continue;
        for (qsizetype i = 0; i < n; ++i) {
            const BezierNode& a = contour.nodes[i];
            const BezierNode& b = contour.nodes[(i + 1) % n];
            const Point2D &p0 = a.anchor, &p1 = a.outgoing, &p2 = b.incoming, &p3 = b.anchor;
            // The end anchor needs no call of its own, since it is the start of the next segment.
            box.include(p0);
            double roots[2];
            // Inside a segment, x can only peak where its derivative is zero, and likewise y
            // below. Heights 0, 4, 4, 0 peak at t = 0.5 with 3, whereas the handles would suggest
            // 4. The roots array is reused for y, so the x roots must be consumed first.
            const int nx = derivativeRoots(p0.x, p1.x, p2.x, p3.x, roots);
            for (int r = 0; r < nx; ++r)
                if (roots[r] > 0.0 && roots[r] < 1.0)
                    box.include(pointAt(p0, p1, p2, p3, roots[r]));
            const int ny = derivativeRoots(p0.y, p1.y, p2.y, p3.y, roots);
            for (int r = 0; r < ny; ++r)
                if (roots[r] > 0.0 && roots[r] < 1.0)
                    box.include(pointAt(p0, p1, p2, p3, roots[r]));
        }
    }
    return box.box().value_or(Bounds2D::defaultBounds());
}

GeometryPath path(const QList<BezierContour>& contours)
{
    GeometryPath p;
    for (const BezierContour& contour : contours) {
        const QList<BezierNode>& nodes = contour.nodes;
        const qsizetype n = nodes.size();
        if (n <= 2)
            continue;
        p.moveTo(toQ(nodes[0].anchor));
        // Running to n inclusive with j % n draws the closing segment: three nodes give cubics
        // ending at nodes 1, 2 and 0. On the way back, fromPath merges that repeated end into the
        // first node.
        for (qsizetype j = 1; j <= n; ++j) {
            const BezierNode& end = nodes[j % n];
            p.cubicTo(toQ(nodes[j - 1].outgoing), toQ(end.incoming), toQ(end.anchor));
        }
        p.closeSubpath();
    }
    return p;
}

// Handles are absolute positions, so they go through the transform just like anchors. Ids and
// modes are carried over, which means the result shares its identifiers with the input. For an
// affine transform, mapping the control points equals mapping the curve itself.
QList<BezierContour> mapped(const QList<BezierContour>& contours, const std::function<Point2D(const Point2D&)>& transform)
{
    QList<BezierContour> result = contours;
    for (BezierContour& contour : result) {
        for (BezierNode& node : contour.nodes) {
            node.anchor = transform(node.anchor);
            node.incoming = transform(node.incoming);
            node.outgoing = transform(node.outgoing);
        }
    }
    return result;
}

QList<BezierContour> fromPath(const GeometryPath& path)
{
    PathBuilder b;
    for (const GeometryPath::Element& e : path.elements()) {
        switch (e.type) {
        case GeometryPath::ElementType::moveTo:
            // A new move ends the previous subpath even if it was never closed; the contour then
            // closes with a straight segment.
            b.finish();
            b.current.append(cornerNode(toPoint(e.points[0])));
            break;
        case GeometryPath::ElementType::lineTo:
            if (!b.current.isEmpty()) {
                const Point2D p = toPoint(e.points[0]);
                b.addSegment(b.current.last().anchor, p, p);
            }
            break;
        case GeometryPath::ElementType::quadTo:
            if (!b.current.isEmpty()) {
                const Point2D p0 = b.current.last().anchor;
                const Point2D c = toPoint(e.points[0]);
                const Point2D p = toPoint(e.points[1]);
                // Raises the quadratic to an identical cubic by placing each control two thirds of
                // the way from an end to the single control. From (0,0) over (3,3) to (6,0) they
                // are (2,2) and (4,2).
                const Point2D c1{p0.x + (c.x - p0.x) * 2.0 / 3.0, p0.y + (c.y - p0.y) * 2.0 / 3.0};
                const Point2D c2{p.x + (c.x - p.x) * 2.0 / 3.0, p.y + (c.y - p.y) * 2.0 / 3.0};
                b.addSegment(c1, c2, p);
            }
            break;
        case GeometryPath::ElementType::cubicTo:
            b.addSegment(toPoint(e.points[0]), toPoint(e.points[1]), toPoint(e.points[2]));
            break;
        case GeometryPath::ElementType::close:
            b.finish();
            break;
        }
    }
    // The last subpath may lack a close and would otherwise be lost.
    b.finish();
    return b.result;
}

QList<BezierContour> fromPolygons(const QList<Contour>& polygons)
{
    QList<BezierContour> result;
    for (const Contour& polygon : polygons) {
        qsizetype count = polygon.size();
        // A closing repeat of the first point is dropped, so a square given as five points yields
        // four nodes. Lists of exactly three points are left as they are.
        if (count > 3 && polygon.last() == polygon.first())
            --count;
        if (count < 3)
            continue;
        BezierContour contour;
        contour.nodes.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            contour.nodes.append(cornerNode(polygon[i]));
        result.append(std::move(contour));
    }
    return result;
}

// Cuts the segment at t by repeated interpolation, leaving the curve's shape unchanged. Values of
// t at or next to either end are refused, because the new anchor would land practically on an
// existing one.
bool split(BezierContour& contour, qsizetype segment, double t)
{
    const qsizetype n = contour.nodes.size();
    if (segment < 0 || n >= maxNodes || segment >= n || !std::isfinite(t) || t <= 1e-6 || t >= 0.999999)
        return false;
    BezierNode& a = contour.nodes[segment];
    BezierNode& b = contour.nodes[(segment + 1) % n];
    // These are copies because a and b are overwritten below, and in a contour of one node they
    // are the same node.
    const Point2D p0 = a.anchor, p1 = a.outgoing, p2 = b.incoming, p3 = b.anchor;
    const Point2D q0 = lerp(p0, p1, t), q1 = lerp(p1, p2, t), q2 = lerp(p2, p3, t);
    const Point2D r0 = lerp(q0, q1, t), r1 = lerp(q1, q2, t);
    const Point2D s = lerp(r0, r1, t);
    a.outgoing = q0;
    // Cutting shortens this handle to the fraction t of its length but keeps its direction, so
    // equal lengths can no longer be promised while a smooth join can.
    if (a.mode == BezierNodeMode::symmetric)
        a.mode = BezierNodeMode::smooth;
    b.incoming = q2;
    if (b.mode == BezierNodeMode::symmetric)
        b.mode = BezierNodeMode::smooth;
    BezierNode inserted;
    inserted.anchor = s;
    inserted.incoming = r0;
    inserted.outgoing = r1;
    inserted.mode = BezierNodeMode::smooth;
    // Insertion may move the list's storage and invalidate a and b, so all changes through them
    // come first. For the last segment the new node goes to the end of the list.
    contour.nodes.insert(segment + 1, inserted);
    return true;
}

// Handles are absolute, so they are shifted by the same offset to keep the curve's form around the
// anchor.
void moveAnchor(BezierNode& node, const Point2D& to)
{
    if (!std::isfinite(to.x) || !std::isfinite(to.y))
        return;
    const double dx = to.x - node.anchor.x, dy = to.y - node.anchor.y;
    node.incoming = {node.incoming.x + dx, node.incoming.y + dy};
    node.outgoing = {node.outgoing.x + dx, node.outgoing.y + dy};
    node.anchor = to;
}

void moveHandle(BezierNode& node, bool incoming, const Point2D& to)
{
    if (!std::isfinite(to.x) || !std::isfinite(to.y))
        return;
    Point2D& moved = incoming ? node.incoming : node.outgoing;
    Point2D& opposite = incoming ? node.outgoing : node.incoming;
    // Measured before anything moves, since smooth mode turns the opposite handle but keeps its
    // length.
    const double oppositeLength = std::hypot(opposite.x - node.anchor.x, opposite.y - node.anchor.y);
    moved = to;
    const double vx = to.x - node.anchor.x, vy = to.y - node.anchor.y;
    const double len = std::hypot(vx, vy);
    switch (node.mode) {
    case BezierNodeMode::corner: break;
    case BezierNodeMode::smooth:
        // With the anchor at (0,0), an opposite handle of length 2 and the moved one at (3,4), the
        // opposite lands at (-1.2,-1.6). A handle dropped on the anchor has no direction, so the
        // opposite stays where it was.
        if (len > 1e-7)
            opposite = {node.anchor.x - vx * (oppositeLength / len), node.anchor.y - vy * (oppositeLength / len)};
        break;
    case BezierNodeMode::symmetric:
        // Symmetric mode mirrors the length too, so a handle dropped on the anchor pulls the other
        // one onto it.
        opposite = len > 1e-7 ? Point2D{node.anchor.x - vx, node.anchor.y - vy} : node.anchor;
        break;
    }
}

void makeHandles(BezierContour& contour, qsizetype index)
{
    const qsizetype n = contour.nodes.size();
    if (index < 0 || index >= n || n < 3)
        return;
    // Adding n keeps the remainder from going negative for index 0, whose predecessor is the last
    // node.
    const Point2D prev = contour.nodes[(index - 1 + n) % n].anchor;
    const Point2D next = contour.nodes[(index + 1) % n].anchor;
    BezierNode& cur = contour.nodes[index];
    const double chord = std::hypot(next.x - prev.x, next.y - prev.y);
    // Neighbours at the same place define no direction, so the node keeps its handles and mode.
    if (chord <= 1e-7)
        return;
    const double ux = (next.x - prev.x) / chord, uy = (next.y - prev.y) / chord;
    const Point2D c = cur.anchor;
    // Both handles run parallel to the line between the neighbours, each a third of the distance
    // to its own neighbour. With the node at (0,0) and neighbours at (-9,-12) and (9,-12), they
    // become (-5,0) and (5,0).
    const double inLength = std::hypot(c.x - prev.x, c.y - prev.y) / 3.0;
    const double outLength = std::hypot(next.x - c.x, next.y - c.y) / 3.0;
    cur.incoming = {c.x - ux * inLength, c.y - uy * inLength};
    cur.outgoing = {c.x + ux * outLength, c.y + uy * outLength};
    cur.mode = BezierNodeMode::smooth;
}

} // namespace BezierGeometry

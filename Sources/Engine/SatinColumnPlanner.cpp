/*
 * Resamples the matched left and right rail points of a section into closely spaced rungs, the
 * list that the needle paths and the final checks are built from. The zigzag path takes one end of
 * each rung in turn, while the edge runs follow both rails a little inside them. The column check
 * works from cheap to costly: counts and budgets first, then the pairs as placed, then the
 * resampled rungs and the turns between them. Nothing is kept between calls. The path functions
 * test single shifted points, not the stitches between them, so a column should pass the check
 * before it is sewn.
 */
#include "Engine/SatinColumnPlanner.h"

#include <cmath>

#include "Platform/Core/Cancellation.h"
#include "Platform/Core/UserFacingError.h"

namespace SatinColumnPlanner {

namespace {

using EmbroideryEngine::pointDistance;
using EmbroideryEngine::lerp;

constexpr double pointTolerance = 1e-5;
constexpr qsizetype maxSections = 64;
constexpr qsizetype maxRailPoints = 4096;
// Caps outline points multiplied by rail points or rungs, a measure of the work the inside tests
// may cost.
constexpr qsizetype geometryBudget = 5000000;
constexpr qsizetype maxPairs = 256;
constexpr double coordinateLimit = 10000.0;
constexpr double maxPairWidth = 40.0;
constexpr double minPairWidth = 0.08;
constexpr double maxIntervalLength = 4000.0;
constexpr qsizetype maxRungs = 100000;
constexpr double crossTolerance = 1e-6;

// A point is inside the outline when it lies on an edge (within 1e-5 mm, edges of no
// length skipped) or inside by the even-odd rule.
bool pointInOutline(const Point2D& p, const EmbroideryEngine::InsideIndex& index)
{
    return index.nearEdge(p, pointTolerance, true) || index.pointInside(p);
}

QString prefixed(qsizetype section, const QString& message)
{
    return QStringLiteral("Column ") + QString::number(section) + QStringLiteral(": ") + message;
}

// The sign tells on which side of the line from o through a the point b lies; 0 means the three
// are in line. The size is twice the triangle's area, so crossTolerance applies to a product of
// two areas, not to a length.
double cross(const Point2D& o, const Point2D& a, const Point2D& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The limit itself is excluded: 10000.0 fails.
bool finiteInRange(const Point2D& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) < coordinateLimit
        && std::abs(p.y) < coordinateLimit;
}

} // namespace

// Gives the rungs in sewing order, or nothing when the rails do not match, an interval is too
// long, the rung count exceeds maxRungs, the section does not move or the task is cancelled.
std::optional<QList<Pair>> samples(const SatinSection& section, double spacing)
{
    QList<Point2D> left = section.left;
    QList<Point2D> right = section.right;
    if (left.size() < 2 || left.size() != right.size())
        return std::nullopt;
    // Both rails turn together, so each pair still joins the same two points and only the sewing
    // order changes.
    if (section.reverseDirection) {
        std::reverse(left.begin(), left.end());
        std::reverse(right.begin(), right.end());
    }
    // Half the spacing, because path uses one end of each rung and so returns to the same rail
    // every second rung. A spacing of 0.4 gives 0.2, 0.1 is raised to 0.08, and 5.0 is held at
    // 1.0.
    const double step = std::isfinite(spacing) ? std::clamp(spacing / 2.0, 0.08, 1.0) : 0.2;
    QList<Pair> rungs;
    for (qsizetype i = 0; i + 1 < left.size(); ++i) {
        if (Cancellation::isCancelled())
            return std::nullopt;
        const double d = (pointDistance(left[i], left[i + 1]) + pointDistance(right[i], right[i + 1])) / 2.0;
        // Must come before the conversion to an integer below, which has no defined result for a
        // non-finite or huge value. At the finest step an interval of 4000 mm makes about 50,000
        // rungs.
        if (!std::isfinite(d) || d > maxIntervalLength)
            return std::nullopt;
        const qsizetype n = std::max<qsizetype>(1, qsizetype(std::ceil(d / step)));
        if (rungs.size() + n > maxRungs)
            return std::nullopt;
        // The interval's closing pair is left out, as the next interval starts with it; the last
        // one is appended after the loop. Two pairs 1 mm apart at step 0.2 give n = 5, with f from
        // 0 to 0.8, and six rungs in all.
        for (qsizetype j = 0; j < n; ++j) {
            const double f = double(j) / double(n);
            rungs.append(Pair{lerp(left[i], left[i + 1], f), lerp(right[i], right[i + 1], f)});
        }
    }
    rungs.append(Pair{left.last(), right.last()});
    bool moves = false;
    for (qsizetype k = 1; k < rungs.size() && !moves; ++k)
        moves = pointDistance(rungs[k - 1].left, rungs[k].left) + pointDistance(rungs[k - 1].right, rungs[k].right) > 0.01;
    // Pairs repeated on the same spot would otherwise give a pile of stitches without any advance.
    if (!moves)
        return std::nullopt;
    return rungs;
}

// Returns one needle point for each rung, or an empty list when samples refuses the section.
QList<Point2D> path(const SatinSection& section, double spacing, double inset, double compensation,
                    const EmbroideryEngine::InsideIndex& contours)
{
    const std::optional<QList<Pair>> rungs = samples(section, spacing);
    if (!rungs)
        return {};
    QList<Point2D> points;
    points.reserve(rungs->size());
    for (qsizetype k = 0; k < rungs->size(); ++k) {
        const Pair& rung = (*rungs)[k];
        // Even rungs start on the left and odd ones on the right; startOnRight swaps the two. The
        // last check in issue repeats this rule, so change both together.
        const bool startRight = (k % 2 == 1) != section.startOnRight;
        const Point2D& from = startRight ? rung.right : rung.left;
        const Point2D& to = startRight ? rung.left : rung.right;
        const double w = pointDistance(from, to);
        double signedDistance = 0.0;
        // An inset moves the point inwards, by a quarter of the width at most, so the two sides
        // never meet: 2 mm on a rung 4 mm wide becomes 1 mm. Compensation counts only without an
        // inset and moves the point outwards, hence the minus sign.
        if (inset > 0.0)
            signedDistance = std::min(inset, w / 4.0);
        else if (compensation >= 0.0)
            signedDistance = -compensation;
        // The lower bound avoids a division by zero at a tapered end, where from and to coincide.
        const Point2D moved = lerp(from, to, signedDistance / std::max(w, pointTolerance));
        // A shift that would leave the outline is dropped for this point alone, which then stays
        // on its rail.
        points.append(pointInOutline(moved, contours) ? moved : from);
    }
    return points;
}

// Builds the index for this one call; to sew several sections inside the same contours, build it
// once and call the other overload.
QList<Point2D> path(const SatinSection& section, double spacing, double inset, double compensation,
                    const QList<Contour>& contours)
{
    return path(section, spacing, inset, compensation, EmbroideryEngine::InsideIndex(contours));
}

// Gives two runs that join into one round: down the left rail, then back along the right one,
// whose points are prepended for that reason.
QList<QList<Point2D>> edgePaths(const SatinSection& section, const QList<Contour>&)
{
    const std::optional<QList<Pair>> rungs = samples(section, 2.0);
    if (!rungs)
        return {};
    QList<Point2D> leftRun;
    QList<Point2D> rightRun;
    for (const Pair& rung : *rungs) {
        const double w = pointDistance(rung.left, rung.right);
        // Moves 0.3 mm inwards, but no more than a quarter of the width: 0.1 of a rung 3 mm wide,
        // 0.25 of one 1 mm wide. Almost closed rungs take the fixed share instead of dividing by a
        // width near zero.
        const double f = w >= 0.01 ? std::min(0.3 / w, 0.25) : 0.25;
        leftRun.append(lerp(rung.left, rung.right, f));
        rightRun.prepend(lerp(rung.right, rung.left, f));
    }
    return {leftRun, rightRun};
}

// Returns the first problem found as a message for the user, or nothing when the column passes.
std::optional<QString> issue(const SatinColumn& column, const QList<Contour>& contours, double spacing)
{
    const QString canceled = QStringLiteral("Satin generation was canceled.");
    if (column.sections.isEmpty() || column.sections.size() > maxSections)
        return QStringLiteral("Add between 1 and 64 satin columns.");
    qsizetype contourPoints = 0;
    for (const Contour& c : contours)
        contourPoints += c.size();
    qsizetype railPoints = 0;
    for (const SatinSection& s : column.sections)
        railPoints += s.left.size() + s.right.size();
    // Checked before the index is built. With the full 4096 rail points, an outline of 1220 points
    // still passes and one of 1221 does not.
    if (contourPoints < 3 || railPoints > maxRailPoints || contourPoints * railPoints > geometryBudget)
        return QStringLiteral(
            "The outline and rail combination is too complex. Simplify the outline or divide it into smaller objects.");

    const EmbroideryEngine::InsideIndex index(contours);
    auto inside = [&](const Point2D& a, const Point2D& b) { return index.segmentInside(a, b); };
    qsizetype denseTotal = 0;
    for (qsizetype si = 0; si < column.sections.size(); ++si) {
        const SatinSection& section = column.sections[si];
        const qsizetype number = si + 1;
        if (Cancellation::isCancelled())
            return canceled;
        const QList<Point2D>& left = section.left;
        const QList<Point2D>& right = section.right;
        if (left.size() < 2 || left.size() > maxPairs || right.size() != left.size())
            return prefixed(number, QStringLiteral("place at least two matched edge pairs (maximum 256)."));
        for (const QList<Point2D>* rail : {&left, &right})
            for (const Point2D& p : *rail)
                if (!finiteInRange(p))
                    return prefixed(number, QStringLiteral("an edge point is outside the supported coordinate range."));
        double widest = 0.0;
        const qsizetype pairs = left.size();
        for (qsizetype i = 0; i < pairs; ++i) {
            const double w = pointDistance(left[i], right[i]);
            // Only the first and last pair may be narrower than minPairWidth, down to a single
            // point.
            const bool end = i == 0 || i == pairs - 1;
            const bool widthOk = end ? (w <= maxPairWidth) : (w >= minPairWidth && w <= maxPairWidth);
            if (!widthOk)
                return prefixed(number, QStringLiteral("edge pairs must be 0.08–40 mm apart except at a tapered "
                                                       "endpoint; wider stitches are split at the maximum stitch length."));
            widest = std::max(widest, w);
            if (!pointInOutline(left[i], index) || !pointInOutline(right[i], index) || !inside(left[i], right[i]))
                return prefixed(number, QStringLiteral("an edge pair crosses a counter or leaves the original outline. "
                                                       "Move its points onto the same letter stroke."));
            if (i == 0)
                continue;
            if (!inside(left[i - 1], left[i]) || !inside(right[i - 1], right[i]))
                return prefixed(number, QStringLiteral("a rail leaves the outline. Add pairs around the curve or split "
                                                       "this stroke into separate columns."));
            // The rails cross between two pairs when each rail's step has its ends on opposite
            // sides of the other, making both products negative. Left (0,0) to (2,2) against right
            // (0,2) to (2,0) gives -16 twice. Rails that merely touch, as at a tapered end, give
            // about 0 and pass.
            const double rightSides = cross(left[i - 1], left[i], right[i - 1]) * cross(left[i - 1], left[i], right[i]);
            const double leftSides = cross(right[i - 1], right[i], left[i - 1]) * cross(right[i - 1], right[i], left[i]);
            if (rightSides < -crossTolerance && leftSides < -crossTolerance)
                return prefixed(number,
                                QStringLiteral("the left and right rails cross. Keep both rails in the same sewing order."));
        }
        // A section of just two pairs consists of ends, so widths of 0 and 0.05 mm pass the test
        // for each pair and are caught here.
        if (!(widest >= minPairWidth))
            return prefixed(number, QStringLiteral("the two rails collapse into a line. Give the column a width of at "
                                                   "least 0.08 mm."));
        // A spacing of 0.16 gives the finest step samples uses, 0.08 mm, so openings between the
        // placed pairs are found whatever density is chosen.
        const std::optional<QList<Pair>> dense = samples(section, 0.16);
        if (!dense || dense->size() < 2)
            return prefixed(number, QStringLiteral("the column has no usable length or exceeds the stitch budget."));
        // Summed over the sections, so many short columns share one budget.
        denseTotal += dense->size();
        if (denseTotal > maxRungs)
            return QStringLiteral(
                "The satin columns exceed the per-object stitch budget. Divide the object into smaller parts.");
        if (contourPoints * denseTotal > geometryBudget)
            return QStringLiteral("The satin direction preview exceeds the geometry budget. Simplify the outline or "
                                  "divide it into smaller objects.");
        if (Cancellation::isCancelled())
            return canceled;
        const QString opening =
            QStringLiteral("the proposed stitches cross an opening. Add a direction pair or split the stroke.");
        if (!inside(dense->first().left, dense->first().right))
            return prefixed(number, opening);
        for (qsizetype k = 1; k < dense->size(); ++k) {
            if (Cancellation::isCancelled())
                return canceled;
            const Pair& previous = (*dense)[k - 1];
            const Pair& rung = (*dense)[k];
            if (!inside(rung.left, rung.right))
                return prefixed(number, opening);
            // Both diagonals are tested, since the needle may cross from either rail to the other
            // between two rungs.
            if (!inside(previous.left, rung.right) || !inside(previous.right, rung.left))
                return prefixed(number, QStringLiteral("a turn crosses an opening. Add pairs around the turn or use a "
                                                       "separate column."));
        }
        // The chosen spacing puts its rungs at other places than the dense ones, and its longer
        // diagonals can cut a corner that those clear. This follows the alternation of path on the
        // rails themselves, without inset or compensation.
        if (const std::optional<QList<Pair>> sewn = samples(section, spacing)) {
            QList<Point2D> starts;
            for (qsizetype k = 0; k < sewn->size(); ++k) {
                const bool startRight = (k % 2 == 1) != section.startOnRight;
                starts.append(startRight ? (*sewn)[k].right : (*sewn)[k].left);
            }
            for (qsizetype k = 1; k < starts.size(); ++k)
                if (!inside(starts[k - 1], starts[k]))
                    return prefixed(number, QStringLiteral("the selected density crosses an opening at a turn. Add more "
                                                           "direction pairs or reduce the spacing."));
        }
    }
    return std::nullopt;
}

// Nothing is returned as well for a shape that is hidden, not satin or without a column.
std::optional<QString> issue(const EmbroideryShape& shape)
{
    if (!shape.visible || shape.stitchType != StitchType::satin || !shape.satinColumn)
        return std::nullopt;
    // The rails get the shape's transform because the contours below are transformed too; both
    // must lie in the same coordinates.
    const SatinColumn placed =
        shape.satinColumn->mapped([&shape](const Point2D& p) { return shape.transformedPoint(p); });
    QList<Contour> contours;
    try {
        contours = shape.validatedTransformedContours();
    } catch (const UserFacingError&) {
        // With no contours the outline has fewer than three points, so the check below returns a
        // message instead of the error passing on to the caller.
        contours.clear();
    }
    if (std::optional<QString> message = issue(placed, contours, shape.spacing))
        return shape.name + QStringLiteral(": ") + *message;
    return std::nullopt;
}

// Suggests a column only for a single contour of four points, and only if it passes issue at a
// spacing of 0.4.
std::optional<SatinColumn> proposal(const QList<Contour>& contours)
{
    if (contours.size() != 1 || contours[0].size() != 4)
        return std::nullopt;
    const Contour& p = contours[0];
    const double sides = (pointDistance(p[1], p[2]) + pointDistance(p[3], p[0])) / 2.0;
    const double ends = (pointDistance(p[0], p[1]) + pointDistance(p[2], p[3])) / 2.0;
    SatinSection section;
    section.name = QStringLiteral("Stroke 1");
    // The longer pair of opposite sides becomes the rails, so stitches run across the short way.
    // For (0,0), (10,0), (10,2), (0,2), sides is 2 and ends is 10: the rails are the 10 mm edges
    // and the rungs 2 mm wide. Both rails are listed in the same direction, as otherwise they
    // would cross.
    if (sides >= ends) {
        section.left = {p[0], p[3]};
        section.right = {p[1], p[2]};
    } else {
        section.left = {p[0], p[1]};
        section.right = {p[3], p[2]};
    }
    SatinColumn column;
    column.sections = {section};
    if (issue(column, contours, 0.4))
        return std::nullopt;
    return column;
}

} // namespace SatinColumnPlanner

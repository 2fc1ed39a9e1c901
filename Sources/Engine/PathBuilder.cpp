/*
 * Turns polylines into stitch, jump and trim commands that stay inside a shape. outline samples a
 * contour and hands it to sew, which stitches straight where the segment stays inside, tries a
 * route where it does not and the builder is continuous, and otherwise trims and jumps. Every
 * command goes through add or is a split piece made there, and each decision starts from the last
 * point in the list, the needle. lock and finish add the small tie stitches around jumps and
 * trims.
 */
#include <cmath>

#include "Engine/EmbroideryEngine.h"
#include "Engine/FillTravelRouter.h"
#include "Platform/Core/Cancellation.h"

namespace EmbroideryEngine {

namespace {

constexpr double dropDistance = 0.025;
// Kept below tieLength, so a tie stitch is between 0.4 and 0.45 long.
constexpr double tieClearance = 0.4;
constexpr double tieLength = 0.45;
constexpr int tieOffLookBack = 64;
constexpr int tieInLookAhead = 32;
constexpr double simplifyTolerance = 0.04;

QList<Point2D> slice(const QList<Point2D>& list, qsizetype from, qsizetype count)
{
    if (from >= list.size())
        return {};
    return list.mid(from, std::min(count, list.size() - from));
}

} // namespace

// Builds an index of its own; the other constructor takes a shared one, which saves rebuilding it
// for several builders on the same shape.
PathBuilder::PathBuilder(QList<Contour> contours, std::int64_t color_, double maxLength_, bool tieInOut_)
    : PathBuilder(std::make_shared<InsideIndex>(std::move(contours)), color_, maxLength_, tieInOut_)
{
}

PathBuilder::PathBuilder(InsideIndexPtr index, std::int64_t color_, double maxLength_, bool tieInOut_)
    : color(color_), maxLength(maxLength_), tieInOut(tieInOut_), m_index(std::move(index))
{
}

PathBuilder::~PathBuilder() = default;
PathBuilder::PathBuilder(PathBuilder&&) noexcept = default;
PathBuilder& PathBuilder::operator=(PathBuilder&&) noexcept = default;

// Needs at least one point; callers check for an empty list first.
Point2D PathBuilder::needle() const
{
    const StitchPoint& last = points.last();
    return Point2D{last.x, last.y};
}

std::optional<QList<Point2D>> PathBuilder::routeTo(const Point2D& target, const TravelGuard& guard, bool acrossIsland) const
{
    if (!m_router)
        return std::nullopt;
    return m_router->route(needle(), target, guard, acrossIsland);
}

std::optional<QList<Point2D>> PathBuilder::guardedRouteTo(const Point2D& target) const
{
    if (!m_travelGuard)
        return routeTo(target, {}, m_wholeIsland);
    // The guarded route has priority. Only when there is none is a route without the guard tried,
    // and it counts only if m_routeCheck accepts it.
    if (auto route = routeTo(target, m_travelGuard, m_wholeIsland))
        return route;
    if (!m_routeCheck)
        return std::nullopt;
    auto plain = routeTo(target);
    if (plain && m_routeCheck(*plain))
        return plain;
    return std::nullopt;
}

// Only stitches are dropped or split; jumps and trims are appended as they are, so finish can put
// a trim exactly on the needle's position.
void PathBuilder::add(StitchCommand command, const Point2D& p)
{
    if (command == StitchCommand::stitch && !points.isEmpty()) {
        const Point2D q = needle();
        const double d = pointDistance(q, p);
        if (d < dropDistance)
            return;
        // Continuous sewing also drops a stitch that rounds to the needle's place on a 0.1 grid:
        // from x = 1.00 to 1.04 at the same y is longer than dropDistance, yet both round to 10.
        if (continuous && std::round(10.0 * q.x) == std::round(10.0 * p.x)
            && std::round(10.0 * q.y) == std::round(10.0 * p.y))
            return;
        // A length that is not positive would split without end; such a builder sews unsplit.
        const double n = maxLength > 0.0 ? pieceCount(d, maxLength) : 1.0;
        // With n = 3 this adds the points at 1/3 and 2/3, and the append below adds the end. The
        // finite check guards the integer conversion.
        if (n >= 2.0 && std::isfinite(n)) {
            const qsizetype steps = qsizetype(n);
            for (qsizetype k = 1; k < steps; ++k) {
                const double f = double(k) / n;
                points.append(StitchPoint{q.x + (p.x - q.x) * f, q.y + (p.y - q.y) * f, StitchCommand::stitch, color});
            }
        }
    }
    points.append(StitchPoint{p.x, p.y, command, color});
}

// Sews out and back twice and ends on the starting point, so the path can go on from there as if
// nothing had been added.
void PathBuilder::lock(const Point2D& toward)
{
    if (!tieInOut || points.isEmpty())
        return;
    const Point2D q = needle();
    const double d = pointDistance(q, toward);
    // Written as a negation so that a NaN distance is refused too. It also keeps the division
    // below away from zero.
    if (!(d >= tieClearance))
        return;
    // With toward 2 away, f is 0.225 and the tie ends 0.45 along; with 0.42, f is 1 and it ends on
    // the target.
    const double f = std::min(d, tieLength) / d;
    const Point2D a{q.x + (toward.x - q.x) * f, q.y + (toward.y - q.y) * f};
    if (!inside(q, a))
        return;
    add(StitchCommand::stitch, a);
    add(StitchCommand::stitch, q);
    add(StitchCommand::stitch, a);
    add(StitchCommand::stitch, q);
}

// May be called repeatedly: an empty list or one already ending in a trim is left alone, which
// lets sew call it before and after a polyline.
void PathBuilder::finish()
{
    if (points.isEmpty() || points.last().command == StitchCommand::trim)
        return;
    const Point2D q = needle();
    if (tieInOut) {
        // Starts one before the last point, which is the needle itself. With a single point newest
        // is -1 and the loop does not run.
        const qsizetype newest = points.size() - 2;
        const qsizetype oldest = std::max<qsizetype>(0, points.size() - 1 - tieOffLookBack);
        for (qsizetype i = newest; i >= oldest; --i) {
            const StitchPoint& c = points[i];
            // A jump or trim ends the search, so the tie-off goes back only along stitches of the
            // current run.
            if (c.command != StitchCommand::stitch)
                break;
            const Point2D target{c.x, c.y};
            if (pointDistance(q, target) >= tieClearance && inside(q, target)) {
                lock(target);
                break;
            }
        }
    }
    add(StitchCommand::trim, q);
}

void PathBuilder::sew(const QList<Point2D>& polyline)
{
    const qsizetype n = polyline.size();
    if (n < 2)
        return;
    // Finds the first of the next 32 points that is far enough away and reachable in a straight
    // line, so a tie-in lies in the direction about to be sewn.
    auto lockPoint = [&](qsizetype i) -> std::optional<Point2D> {
        const qsizetype end = std::min(n, i + 1 + tieInLookAhead);
        for (qsizetype k = i + 1; k < end; ++k)
            if (pointDistance(polyline[i], polyline[k]) >= tieClearance && inside(polyline[i], polyline[k]))
                return polyline[k];
        return std::nullopt;
    };
    if (!continuous)
        finish();
    bool continued = false;
    // True only for a continuous builder, since the finish above leaves the list empty or ending
    // in a trim.
    if (!points.isEmpty() && points.last().command != StitchCommand::trim) {
        if (auto route = guardedRouteTo(polyline[0])) {
            walkRoute(*route, slice(polyline, 1, tieInLookAhead));
            continued = true;
        } else {
            finish();
        }
    }
    if (!continued) {
        add(StitchCommand::jump, polyline[0]);
        if (auto target = lockPoint(0))
            lock(*target);
    }
    for (qsizetype i = 1; i < n; ++i) {
        // Leaves without the closing trim, so after a cancellation the points are only partial.
        if (Cancellation::isCancelled())
            return;
        const Point2D& p = polyline[i];
        if (points.isEmpty() || inside(needle(), p)) {
            add(StitchCommand::stitch, p);
            continue;
        }
        // The detour keeps the thread uncut; without a route the code below ties off, trims, jumps
        // and ties in again.
        if (continuous && m_router) {
            if (auto route = routeTo(p)) {
                walkRoute(*route, slice(polyline, i + 1, tieInLookAhead));
                continue;
            }
        }
        finish();
        add(StitchCommand::jump, p);
        if (auto target = lockPoint(i))
            lock(*target);
    }
    if (!continuous)
        finish();
}

void PathBuilder::walkRoute(const QList<Point2D>& route, const QList<Point2D>& following)
{
    // Starts at 1 because the route was asked for from the needle's position.
    for (qsizetype k = 1; k < route.size(); ++k) {
        if (Cancellation::isCancelled())
            return;
        const Point2D& p = route[k];
        if (points.isEmpty() || inside(needle(), p)) {
            add(StitchCommand::stitch, p);
            continue;
        }
        finish();
        add(StitchCommand::jump, p);
        QList<Point2D> candidates = slice(route, k + 1, tieInLookAhead);
        // Near the end of the route few or no route points are left, so the tie-in can aim at the
        // polyline that follows.
        candidates.append(following);
        for (const Point2D& c : candidates)
            if (pointDistance(p, c) >= tieClearance && inside(p, c)) {
                lock(c);
                break;
            }
    }
}

void PathBuilder::outline(const Contour& contour, double stitchLength)
{
    const qsizetype m = contour.size();
    if (m == 0)
        return;
    QList<Point2D> list{contour[0]};
    for (qsizetype j = 0; j < m; ++j) {
        if (Cancellation::isCancelled())
            return;
        const Point2D& a = contour[j];
        // The modulo closes the outline: the last edge leads back to contour[0], so the list
        // starts and ends on the same point.
        const Point2D& b = contour[(j + 1) % m];
        double steps = std::max(1.0, pieceCount(pointDistance(a, b), stitchLength));
        if (!std::isfinite(steps) || !(stitchLength > 0.0))
            steps = 1.0; // a stitch length that is not positive samples the corners only
        const qsizetype k = qsizetype(steps);
        for (qsizetype t = 1; t <= k; ++t)
            list.append(Point2D{a.x + (b.x - a.x) * double(t) / steps, a.y + (b.y - a.y) * double(t) / steps});
    }
    if (continuous && list.size() > 2) {
        // Drop the dense points of flattened curves: from each kept point, jump to the
        // farthest point within one stitch whose chord stays inside and near the path.
        // The path length is summed from a onward; a difference of running totals from the
        // list's start rounds differently and can drop a candidate lying exactly one stitch away.
        QList<Point2D> kept{list[0]};
        const qsizetype last = list.size() - 1;
        qsizetype a = 0;
        while (a < last) {
            // The next point is the fallback and is kept even when its edge is longer than a
            // stitch, so each round moves forward. With points at 0, 1, 2, 3 on a line inside the
            // shape and stitchLength 2.5, the kept ones are 0, 2 and 3.
            qsizetype next = a + 1;
            double along = pointDistance(list[a], list[a + 1]);
            for (qsizetype b = a + 2; b <= last; ++b) {
                along += pointDistance(list[b - 1], list[b]);
                // The summed length never shrinks, so no later point can fit either. The tests
                // below skip one candidate instead, because a farther point may still pass.
                if (!(along <= stitchLength))
                    break;
                if (pointDistance(list[a], list[b]) <= 0.0 || !inside(list[a], list[b]))
                    continue;
                bool close = true;
                for (qsizetype i = a + 1; i < b && close; ++i)
                    close = distanceToSegment(list[i], list[a], list[b]) <= simplifyTolerance;
                if (close)
                    next = b;
            }
            kept.append(list[next]);
            a = next;
        }
        list = std::move(kept);
    }
    sew(list);
}

} // namespace EmbroideryEngine

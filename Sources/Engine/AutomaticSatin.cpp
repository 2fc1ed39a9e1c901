/*
 * Turns a closed outline into a satin column by finding which two of its edges could be the ends
 * of a stroke. A proposal from the planner is returned at once. Otherwise short edges are ranked
 * by how sharply the outline turns at both ends, pairs of them split the outline into two sides,
 * and both sides are sampled at shared fractions of their length to give rungs. Pairs whose rungs
 * fail the width or area test drop out, and the planner checks the lowest scores among the rest.
 */
#include "Engine/AutomaticSatin.h"

#include <algorithm>
#include <cmath>

#include "Engine/SatinColumnPlanner.h"
#include "Platform/Core/Cancellation.h"

namespace AutomaticSatin {

namespace {

using EmbroideryEngine::pointDistance;

constexpr qsizetype minPoints = 5;
constexpr qsizetype maxPoints = 128;
constexpr double minArea = 0.1;
constexpr double capMin = 0.08;
constexpr double capMax = 7.0;
constexpr qsizetype keptCaps = 20;
constexpr double minSide = 0.5;
constexpr qsizetype maxParameters = 256;
constexpr double widthMin = 0.08;
constexpr double widthMax = 7.0;
constexpr qsizetype checkedCandidates = 8;

double quadArea(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d)
{
    return std::abs(signedArea({a, b, c, d}));
}

} // namespace

// Shoelace sum relative to the first point, so an outline far from the origin loses fewer digits
// to large cancelling products. The sign follows the winding. For (10,10), (12,10), (12,11),
// (10,11) the terms are 0, 2, 2, 0 and the area is 2.
double signedArea(const QList<Point2D>& points)
{
    if (points.isEmpty())
        return 0.0;
    const Point2D& p0 = points.first();
    const qsizetype n = points.size();
    double sum = 0.0;
    for (qsizetype i = 1; i <= n; ++i) {
        const Point2D& a = points[i - 1];
        const Point2D& b = points[i % n];
        sum += (a.x - p0.x) * (b.y - p0.y) - (a.y - p0.y) * (b.x - p0.x);
    }
    return sum / 2.0;
}

// Change of direction at b in radians: 0 straight on, pi for a reversal. With the floor of 1e-6
// under the length product, a repeated point gives acos(0), a quarter turn, instead of a division
// by zero.
double turn(const Point2D& a, const Point2D& b, const Point2D& c)
{
    const double ux = b.x - a.x, uy = b.y - a.y;
    const double vx = c.x - b.x, vy = c.y - b.y;
    const double q = (ux * vx + uy * vy) / std::max(EmbroideryEngine::planarLength(ux, uy) * EmbroideryEngine::planarLength(vx, vy), 1e-6);
    // Rounding can push the cosine just past 1, where acos would give NaN.
    return std::acos(std::clamp(q, -1.0, 1.0));
}

// The weaker of the turns at the two ends of edge i, so both ends must bend for a high score; a
// square end gives pi/2. Indices wrap in both directions, and the list must not be empty.
double capScore(qsizetype i, const QList<Point2D>& points)
{
    const qsizetype n = points.size();
    auto at = [&](qsizetype k) -> const Point2D& { return points[((k % n) + n) % n]; };
    return std::min(turn(at(i - 1), at(i), at(i + 1)), turn(at(i), at(i + 1), at(i + 2)));
}

QList<double> lengths(const QList<Point2D>& points)
{
    QList<double> out;
    out.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i)
        out.append(i == 0 ? 0.0 : out.last() + pointDistance(points[i - 1], points[i]));
    return out;
}

// Interpolates in the first segment whose end reaches the distance; lengths_ must come from
// lengths() on the same points. A distance that rounding carries past the total gives the last
// point.
Point2D sample(const QList<Point2D>& points, const QList<double>& lengths_, double at)
{
    for (qsizetype k = 1; k < points.size(); ++k) {
        if (at <= lengths_[k]) {
            const double t = (at - lengths_[k - 1]) / std::max(lengths_[k] - lengths_[k - 1], 1e-6);
            const Point2D& a = points[k - 1];
            const Point2D& b = points[k];
            return Point2D{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        }
    }
    return points.isEmpty() ? Point2D{} : points.last();
}

std::optional<SatinColumn> proposal(const QList<Contour>& contours, double spacing)
{
    if (std::optional<SatinColumn> simple = SatinColumnPlanner::proposal(contours))
        return simple;
    if (contours.size() != 1)
        return std::nullopt;
    const Contour& p = contours[0];
    const qsizetype n = p.size();
    if (n < minPoints || n > maxPoints)
        return std::nullopt;
    // Has to precede the area test: a NaN area is not <= minArea and would pass it.
    for (const Point2D& q : p)
        if (!std::isfinite(q.x) || !std::isfinite(q.y))
            return std::nullopt;
    const double area = std::abs(signedArea(p));
    if (area <= minArea)
        return std::nullopt;

    struct Cap {
        qsizetype edge;
        double score;
    };
    QList<Cap> caps;
    for (qsizetype i = 0; i < n; ++i) {
        const double length = pointDistance(p[i], p[(i + 1) % n]);
        if (length >= capMin && length <= capMax)
            caps.append(Cap{i, capScore(i, p)});
    }
    std::stable_sort(caps.begin(), caps.end(), [](const Cap& a, const Cap& b) { return a.score > b.score; });
    if (caps.size() > keptCaps)
        caps.resize(keptCaps);

    struct Candidate {
        SatinColumn column;
        double score;
    };
    QList<Candidate> candidates;
    for (const Cap& capA : caps) {
        for (const Cap& capB : caps) {
            const qsizetype a = capA.edge;
            const qsizetype b = capB.edge;
            // Takes an unordered pair once and drops edges that share a vertex, the last and first
            // edge included, so both sides have at least two points.
            if (!(b > a + 1) || (a == 0 && b == n - 1))
                continue;
            if (Cancellation::isCancelled())
                return std::nullopt;
            // Both sides run from cap a to cap b, the second backwards past the outline's start.
            // With n = 6, a = 1, b = 4 they are points 2, 3, 4 and 1, 0, 5.
            QList<Point2D> side1;
            for (qsizetype k = a + 1; k <= b; ++k)
                side1.append(p[k]);
            QList<Point2D> side2;
            for (qsizetype k = a; k >= 0; --k)
                side2.append(p[k]);
            for (qsizetype k = n - 1; k >= b + 1; --k)
                side2.append(p[k]);
            const QList<double> lengths1 = lengths(side1);
            const QList<double> lengths2 = lengths(side2);
            const double total1 = lengths1.last();
            const double total2 = lengths2.last();
            if (std::min(total1, total2) <= minSide)
                continue;
            // Merging the vertex fractions of both sides puts a rung at every corner of either.
            // Vertices at 0, 0.5, 1 and 0, 0.25, 1 give rungs at 0, 0.25, 0.5 and 1.
            QList<double> parameters;
            for (double v : lengths1)
                parameters.append(v / total1);
            for (double v : lengths2)
                parameters.append(v / total2);
            std::sort(parameters.begin(), parameters.end());
            parameters.erase(std::unique(parameters.begin(), parameters.end()), parameters.end());
            if (parameters.size() > maxParameters)
                continue;
            SatinSection section;
            section.name = QStringLiteral("Automatic stroke");
            double widthSum = 0.0;
            bool widthsOk = true;
            for (double t : parameters) {
                const Point2D l = sample(side1, lengths1, total1 * t);
                const Point2D r = sample(side2, lengths2, total2 * t);
                const double w = pointDistance(l, r);
                if (!(w >= widthMin && w <= widthMax)) {
                    widthsOk = false;
                    break;
                }
                widthSum += w;
                section.left.append(l);
                section.right.append(r);
            }
            if (!widthsOk)
                continue;
            // The quads between rungs must add up to the outline's area within 0.5%: for an area
            // of 20, from 19.9 to 20.1. Overlapping quads raise the sum, and a quad whose rungs
            // cross partly cancels itself.
            double covered = 0.0;
            for (qsizetype k = 1; k < section.left.size(); ++k)
                covered += quadArea(section.left[k - 1], section.right[k - 1], section.right[k], section.left[k]);
            if (!(covered >= 0.995 * area && covered <= 1.005 * area))
                continue;
            SatinColumn column;
            column.sections = {section};
            // Lower is better: mean width plus a small penalty for unequal sides. Sides of 20 and
            // 16 with a mean width of 2 score 0.04 + 2 = 2.04.
            const double score = 0.2 * std::abs(total1 - total2) / std::max(total1, total2)
                + widthSum / double(parameters.size());
            candidates.append(Candidate{column, score});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.score < y.score; });
    // The first candidate without an issue wins; those after the eighth are not tried.
    // Cancellation also returns nullopt, so a caller can't tell it from an outline without a
    // column.
    for (qsizetype i = 0; i < std::min(checkedCandidates, candidates.size()); ++i) {
        if (Cancellation::isCancelled())
            return std::nullopt;
        if (!SatinColumnPlanner::issue(candidates[i].column, contours, spacing))
            return candidates[i].column;
    }
    return std::nullopt;
}

} // namespace AutomaticSatin

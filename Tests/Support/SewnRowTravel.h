#pragma once
// What a sewn sample of a fill shows of its travel: the length of thread that runs across the
// row direction on top of rows sewn before it, and the shapes whose travel is judged by it.
#include <QList>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Model/EmbroideryShape.h"
#include "Model/InsideTest.h"
#include "Model/Models.h"

namespace SewnRowTravel {

constexpr double threadWidthMM = 0.35;
constexpr double rowToleranceDegrees = 3.0;

// Stitches are followed in plan order. Row thread is a run of stitches within 3° of the row
// direction that lies beside the run sewn before or after it (0.05 to 2 mm across the rows,
// overlapping along them): a fill row, as against travel or underlay that happens to run the
// same way. Row thread covers the fabric under it, 0.35 mm wide. Every stitch more than 3°
// off the row direction is measured where it lies on row thread sewn before it, except the
// row run just before it: the step from one row's end to the next row's start leaves the row
// it turns from, as on every fill, and is no travel.
// Given the outline, a stitch whose middle lies within 0.6 mm of it is not counted: travel
// along the edge runs in the band where the rows turn, and shows no more than their turns.
constexpr double edgeBandMM = 0.6;
inline double lengthOnSewnRows(const QList<StitchPoint>& plan, double rowAngleDegrees,
                               const QList<Contour>& outline = {})
{
    constexpr double cell = 0.05;
    constexpr double sampleStep = 0.02;
    QList<Point2D> sewn;
    for (const StitchPoint& p : plan)
        if (p.command == StitchCommand::stitch)
            sewn.append(Point2D{p.x, p.y});
    if (sewn.isEmpty())
        return 0;
    const double theta = rowAngleDegrees * std::numbers::pi / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    const double tolerance = std::sin(rowToleranceDegrees * std::numbers::pi / 180.0);
    const double half = threadWidthMM / 2.0;
    auto isStitch = [&](qsizetype i) {
        return i > 0 && plan[i].command == StitchCommand::stitch
            && (plan[i - 1].command == StitchCommand::stitch || plan[i - 1].command == StitchCommand::jump);
    };
    auto along = [&](qsizetype i) {
        const double dx = plan[i].x - plan[i - 1].x, dy = plan[i].y - plan[i - 1].y;
        const double length = std::hypot(dx, dy);
        return length > 0 && std::abs(dx * s - dy * c) / length <= tolerance;
    };

    // Runs of stitches along the rows, with their place across and along the rows.
    struct Run {
        qsizetype first, last;
        double across, from, to;
        bool row = false;
    };
    std::vector<Run> runs;
    std::vector<int> runOfStitch(size_t(plan.size()), -1);
    for (qsizetype i = 1; i < plan.size(); ++i) {
        if (!isStitch(i) || !along(i))
            continue;
        const double a0 = plan[i - 1].x * c + plan[i - 1].y * s, a1 = plan[i].x * c + plan[i].y * s;
        const double across = -plan[i].x * s + plan[i].y * c;
        if (runs.empty() || runs.back().last != i - 1)
            runs.push_back(Run{i, i, across, std::min(a0, a1), std::max(a0, a1)});
        Run& run = runs.back();
        run.last = i;
        run.from = std::min({run.from, a0, a1});
        run.to = std::max({run.to, a0, a1});
        runOfStitch[size_t(i)] = int(runs.size()) - 1;
    }
    auto beside = [&](const Run& a, const Run& b) {
        const double gap = std::abs(a.across - b.across);
        return gap >= 0.05 && gap <= 2.0 && std::min(a.to, b.to) > std::max(a.from, b.from);
    };
    for (size_t k = 0; k < runs.size(); ++k)
        runs[k].row = (k > 0 && beside(runs[k], runs[k - 1])) || (k + 1 < runs.size() && beside(runs[k], runs[k + 1]));

    const Bounds2D box = Bounds2D::enclosing(sewn);
    const double x0 = box.minX - 1, y0 = box.minY - 1;
    const long long nx = static_cast<long long>(std::ceil((box.width() + 2) / cell)) + 1;
    const long long ny = static_cast<long long>(std::ceil((box.height() + 2) / cell)) + 1;
    std::vector<int> coveredBy(size_t(nx * ny), -1); // the latest row run that covers the cell
    int lastRow = -1;
    double onSewn = 0;
    for (qsizetype i = 1; i < plan.size(); ++i) {
        if (!isStitch(i))
            continue;
        const StitchPoint& from = plan[i - 1];
        const StitchPoint& to = plan[i];
        const double dx = to.x - from.x, dy = to.y - from.y;
        const double length = std::hypot(dx, dy);
        if (length <= 0)
            continue;
        if (const int run = runOfStitch[size_t(i)]; run >= 0) {
            if (!runs[size_t(run)].row)
                continue;
            lastRow = run;
            const long long cx0 = std::max(0LL, static_cast<long long>((std::min(from.x, to.x) - half - x0) / cell));
            const long long cx1 = std::min(nx - 1, static_cast<long long>((std::max(from.x, to.x) + half - x0) / cell));
            const long long cy0 = std::max(0LL, static_cast<long long>((std::min(from.y, to.y) - half - y0) / cell));
            const long long cy1 = std::min(ny - 1, static_cast<long long>((std::max(from.y, to.y) + half - y0) / cell));
            for (long long cy = cy0; cy <= cy1; ++cy)
                for (long long cx = cx0; cx <= cx1; ++cx) {
                    const double px = x0 + (double(cx) + 0.5) * cell, py = y0 + (double(cy) + 0.5) * cell;
                    const double t = std::clamp(((px - from.x) * dx + (py - from.y) * dy) / (length * length), 0.0, 1.0);
                    if (std::hypot(px - from.x - t * dx, py - from.y - t * dy) <= half)
                        coveredBy[size_t(cy * nx + cx)] = run;
                }
            continue;
        }
        if (along(i))
            continue;
        if (!outline.isEmpty()
            && InsideTest::nearEdge(Point2D{(from.x + to.x) / 2.0, (from.y + to.y) / 2.0}, outline, edgeBandMM))
            continue;
        const int samples = std::max(1, int(std::ceil(length / sampleStep)));
        for (int k = 0; k < samples; ++k) {
            const double t = (double(k) + 0.5) / double(samples);
            const long long cx = static_cast<long long>((from.x + t * dx - x0) / cell);
            const long long cy = static_cast<long long>((from.y + t * dy - y0) / cell);
            const int covering = coveredBy[size_t(cy * nx + cx)];
            if (covering >= 0 && covering != lastRow)
                onSewn += length / double(samples);
        }
    }
    return onSewn;
}

inline qsizetype countOf(const QList<StitchPoint>& plan, StitchCommand command)
{
    return std::count_if(plan.begin(), plan.end(), [command](const StitchPoint& p) { return p.command == command; });
}

inline Contour circle(double radius, double cx, double cy, int points)
{
    Contour c;
    for (int i = 0; i < points; ++i) {
        const double a = 2.0 * std::numbers::pi * i / points;
        c.append(Point2D{cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return c;
}

inline Contour arc(Contour c, double cx, double cy, double radius, double fromDegrees, double toDegrees, int steps)
{
    for (int i = 0; i <= steps; ++i) {
        const double a = (fromDegrees + (toDegrees - fromDegrees) * i / steps) * std::numbers::pi / 180.0;
        c.append(Point2D{cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return c;
}

// A 60 × 40 mm plate with a 12 mm round hole 0.8 mm from its right edge.
inline QList<Contour> plateWithHole(double holeGapMM = 0.8)
{
    return {Contour{{-30, -20}, {30, -20}, {30, 20}, {-30, 20}}, circle(6, 30 - holeGapMM - 6, 0, 96)};
}

// A concave five-pointed star `across` mm from tip to tip, one tip up.
inline QList<Contour> star(double across = 80)
{
    Contour c;
    const double outer = across / 2, inner = outer * 0.382;
    for (int i = 0; i < 10; ++i) {
        const double a = (-90.0 + 36.0 * i) * std::numbers::pi / 180.0;
        const double r = i % 2 ? inner : outer;
        c.append(Point2D{r * std::cos(a), r * std::sin(a)});
    }
    return {c};
}

// A letter "B" 50 mm tall (y grows downward): a stem, two bowls and their two counters.
inline QList<Contour> letterB()
{
    Contour outer{{-17, 25}, {-17, -25}};
    outer = arc(outer, 3, -12.75, 12.25, -90, 85, 24);
    outer.append(Point2D{0.5, 0});
    outer = arc(outer, 5, 12.5, 12.5, -85, 90, 24);
    const Contour top = arc(Contour{{-9, -6.5}, {-9, -19}}, 3, -12.75, 6.25, -90, 90, 16);
    const Contour bottom = arc(Contour{{-9, 19}, {-9, 6}}, 5, 12.5, 6.5, -90, 90, 16);
    return {outer, top, bottom};
}

// A ring of `outer` and `hole` mm diameters.
inline QList<Contour> annulus(double outer = 100, double hole = 40)
{
    return {circle(outer / 2, 0, 0, 160), circle(hole / 2, 0, 0, 128)};
}

// A disc 17 mm across with a hole 4 mm across, both outlines wobbling like a traced drawing:
// every notch of the outline forks the rows into small pieces of their own.
inline QList<Contour> wobblyRing()
{
    auto wobbly = [](int edges, double radius, double wobble) {
        Contour c;
        for (int i = 0; i < edges; ++i) {
            const double a = 2.0 * std::numbers::pi * i / edges;
            const double r =
                radius * (1.0 + wobble * std::sin(7 * a) + 0.5 * wobble * std::cos(23 * a) + 0.01 * std::sin(97 * a));
            c.append(Point2D{r * std::cos(a), r * std::sin(a)});
        }
        return c;
    };
    return {wobbly(900, 8.5, 0.06), wobbly(40, 2, 0.1)};
}

// A fill of the judged settings: rows 0.4 mm apart, stitches of at most 4 mm, no ties.
inline EmbroideryShape fill(QList<Contour> contours, double angleDegrees, bool underlay)
{
    EmbroideryShape s;
    s.name = "Fill";
    s.colorHex = "#2255AA";
    s.stitchType = StitchType::fill;
    s.polygonContours = std::move(contours);
    s.angle = angleDegrees;
    s.spacing = 0.4;
    s.underlay = underlay;
    StitchSettings settings;
    settings.maxStitchLength = 4.0;
    settings.tieInOut = false;
    settings.underlayStyle = StitchSettings::UnderlayStyle::zigzag;
    s.stitchSettings = settings;
    return s;
}

} // namespace SewnRowTravel

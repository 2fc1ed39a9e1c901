#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "Engine/EmbroideryEngine.h"
#include "Model/EmbroideryShape.h"
#include "Model/SatinColumn.h"

// Turns satin sections into rungs and needle points and decides whether a column can be
// sewn inside its outline.
namespace SatinColumnPlanner {

// One rung of a section.
struct Pair {
    Point2D left;
    Point2D right;
    friend bool operator==(const Pair& a, const Pair& b) { return a.left == b.left && a.right == b.right; }
};

std::optional<QList<Pair>> samples(const SatinSection& section, double spacing);
QList<Point2D> path(const SatinSection& section, double spacing, double inset, double compensation,
                    const QList<Contour>& contours);
// The same, with the inside tests answered by a prepared index over the contours.
QList<Point2D> path(const SatinSection& section, double spacing, double inset, double compensation,
                    const EmbroideryEngine::InsideIndex& contours);
QList<QList<Point2D>> edgePaths(const SatinSection& section, const QList<Contour>& contours);
std::optional<QString> issue(const SatinColumn& column, const QList<Contour>& contours, double spacing);
std::optional<QString> issue(const EmbroideryShape& shape);
std::optional<SatinColumn> proposal(const QList<Contour>& contours);

} // namespace SatinColumnPlanner

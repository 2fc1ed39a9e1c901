#pragma once
#include <QList>
#include <optional>

#include "Model/Models.h"
#include "Model/SatinColumn.h"

// Finds a one-section satin column for an outline that is a single stroke: two long
// sides joined by two short caps.
namespace AutomaticSatin {

std::optional<SatinColumn> proposal(const QList<Contour>& contours, double spacing);
double signedArea(const QList<Point2D>& points);
double turn(const Point2D& a, const Point2D& b, const Point2D& c);
double capScore(qsizetype i, const QList<Point2D>& points);
QList<double> lengths(const QList<Point2D>& points);
Point2D sample(const QList<Point2D>& points, const QList<double>& lengths, double at);

} // namespace AutomaticSatin

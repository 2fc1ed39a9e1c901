#pragma once
#include <QList>
#include <cmath>
#include <numbers>

#include "Model/Models.h"
#include "Support/StraightContours.h"

// Small outlines shared by the engine tests.
namespace EngineFixtures {

using StraightContours::rect;

inline Contour regularPolygon(int n, double radius, double cx = 0, double cy = 0, double phase = 0)
{
    Contour c;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2.0 * std::numbers::pi * i / n;
        c.append(Point2D{cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return c;
}

// A wobbly, traced-looking outline of `edges` points around a circle of `radius`.
inline Contour wobblyRing(int edges, double radius, double cx = 0, double cy = 0, double wobble = 0.08)
{
    Contour c;
    for (int i = 0; i < edges; ++i) {
        const double a = 2.0 * std::numbers::pi * i / edges;
        const double r = radius * (1.0 + wobble * std::sin(7 * a) + 0.5 * wobble * std::cos(23 * a));
        c.append(Point2D{cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
}

// A square ring: outer square of side `outer`, centred hole of side `inner`.
inline QList<Contour> squareRing(double outer, double inner)
{
    return {rect(-outer / 2, -outer / 2, outer / 2, outer / 2), rect(-inner / 2, -inner / 2, inner / 2, inner / 2)};
}

} // namespace EngineFixtures

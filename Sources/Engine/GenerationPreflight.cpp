#include "Engine/GenerationPreflight.h"

#include <cmath>

#include "Engine/SatinColumnPlanner.h"
#include "Platform/UserFacingError.h"

namespace GenerationPreflight {

namespace {

constexpr qsizetype maxOutlinePoints = 100000;
constexpr double maxObjectSize = 2000.0;
constexpr double maxCommands = 1000000.0;
constexpr double leastSpacing = 0.15;

double closedPerimeter(const Contour& c)
{
    double sum = 0.0;
    for (qsizetype i = 0; i < c.size(); ++i) {
        const Point2D& a = c[i];
        const Point2D& b = c[(i + 1) % c.size()];
        sum += std::hypot(b.x - a.x, b.y - a.y);
    }
    return sum;
}

} // namespace

std::optional<QString> issue(const QList<EmbroideryShape>& shapes)
{
    const QString tooManyPoints = QStringLiteral("This design has more than 100,000 outline points. Increase trace "
                                                 "simplification or split it into separate designs.");
    qsizetype points = 0;
    double commands = 0.0;
    for (const EmbroideryShape& shape : shapes) {
        if (!shape.visible)
            continue;
        if (shape.canonicalPointCount() > maxOutlinePoints)
            return tooManyPoints;
        QList<Contour> contours;
        try {
            contours = shape.validatedTransformedContours();
        } catch (const UserFacingError& error) {
            return shape.name + QStringLiteral(": ") + error.message();
        }
        for (const Contour& c : contours)
            points += c.size();
        if (points > maxOutlinePoints)
            return tooManyPoints;
        const Bounds2D box = shape.bounds();
        const double w = box.maxX - box.minX;
        const double h = box.maxY - box.minY;
        if (!std::isfinite(w) || w > maxObjectSize || h > maxObjectSize || !std::isfinite(h))
            return QStringLiteral("An object exceeds the 2,000 mm design limit. Reduce its dimensions to generate stitches.");
        double estimate = 0.0;
        if (shape.stitchType == StitchType::running) {
            for (const Contour& c : contours)
                if (c.size() >= 2)
                    estimate += closedPerimeter(c);
            estimate *= 4.0;
        } else {
            const double spacing = std::isnan(shape.spacing) ? leastSpacing : std::max(shape.spacing, leastSpacing);
            estimate = 2.0 * std::max(w * h, 0.0) / spacing;
        }
        commands += estimate;
        if (commands > maxCommands)
            return QStringLiteral("This size and density may create more than one million needle commands. Reduce the "
                                  "dimensions, increase row spacing, or split the design.");
        if (std::optional<QString> message = SatinColumnPlanner::issue(shape))
            return message;
    }
    return std::nullopt;
}

} // namespace GenerationPreflight

#include "Engine/GenerationPreflight.h"

#include <QHash>
#include <cmath>
#include <cstring>

#include "Engine/SatinColumnPlanner.h"
#include "Model/ShapeEntries.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/UserFacingError.h"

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
        sum += EmbroideryEngine::planarLength(b.x - a.x, b.y - a.y);
    }
    return sum;
}

// Measures one visible shape as far as the check reads it whatever the shapes before it.
ShapeFindings findingsOf(const EmbroideryShape& shape)
{
    ShapeFindings f;
    if (shape.canonicalPointCount() > maxOutlinePoints) {
        f.tooManyOwnPoints = true;
        return f;
    }
    QList<Contour> contours;
    try {
        contours = shape.validatedTransformedContours();
    } catch (const UserFacingError& error) {
        f.outlineIssue = shape.name + QStringLiteral(": ") + error.message();
        return f;
    }
    for (const Contour& c : contours)
        f.points += c.size();
    const Bounds2D box = shape.bounds();
    const double w = box.maxX - box.minX;
    const double h = box.maxY - box.minY;
    f.oversize = !std::isfinite(w) || w > maxObjectSize || h > maxObjectSize || !std::isfinite(h);
    if (shape.stitchType == StitchType::running) {
        for (const Contour& c : contours)
            if (c.size() >= 2)
                f.estimate += closedPerimeter(c);
        f.estimate *= 4.0;
    } else {
        const double spacing = std::isnan(shape.spacing) ? leastSpacing : std::max(shape.spacing, leastSpacing);
        f.estimate = 2.0 * std::max(w * h, 0.0) / spacing;
    }
    f.satinIssue = SatinColumnPlanner::issue(shape);
    return f;
}

// Adds up the shapes' findings in order; `findings(i)` gives those of visible shape i.
template <typename Shapes, typename Findings>
std::optional<QString> firstIssue(const Shapes& shapes, Findings findings)
{
    const QString tooManyPoints = QStringLiteral("This design has more than 100,000 outline points. Increase trace "
                                                 "simplification or split it into separate designs.");
    qsizetype points = 0;
    double commands = 0.0;
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        if (!shapes[i].visible)
            continue;
        const ShapeFindings& f = findings(i);
        if (f.tooManyOwnPoints)
            return tooManyPoints;
        if (f.outlineIssue)
            return f.outlineIssue;
        points += f.points;
        if (points > maxOutlinePoints)
            return tooManyPoints;
        if (f.oversize)
            return QStringLiteral("An object exceeds the 2,000 mm design limit. Reduce its dimensions to generate stitches.");
        commands += f.estimate;
        if (commands > maxCommands)
            return QStringLiteral("This size and density may create more than one million needle commands. Reduce the "
                                  "dimensions, increase row spacing, or split the design.");
        if (f.satinIssue)
            return f.satinIssue;
    }
    return std::nullopt;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

template <typename Shapes>
std::optional<QString> issueIn(const Shapes& shapes)
{
    ShapeFindings current;
    return firstIssue(shapes, [&](qsizetype i) -> const ShapeFindings& {
        current = findingsOf(shapes[i]);
        return current;
    });
}

std::optional<QString> issue(const QList<EmbroideryShape>& shapes) { return issueIn(shapes); }
std::optional<QString> issue(const ShapeList& shapes) { return issueIn(shapes); }

bool Cache::Entry::sameInputs(const EmbroideryShape& shape) const
{
    const double now[6] = {shape.spacing, shape.offsetX, shape.offsetY, shape.rotation, shape.scaleX, shape.scaleY};
    for (int k = 0; k < 6; ++k)
        if (!sameBits(numbers[k], now[k]))
            return false;
    // Lists the shape still shares with the entry compare by their data at once.
    return stitchType == shape.stitchType && polygonContours == shape.polygonContours
        && bezierContours == shape.bezierContours && satinColumn == shape.satinColumn && name == shape.name;
}

std::optional<QString> Cache::issue(const QList<EmbroideryShape>& shapes) { return issueIn(shapes); }
std::optional<QString> Cache::issue(const ShapeList& shapes) { return issueIn(shapes); }

template <typename Shapes>
std::optional<QString> Cache::issueIn(const Shapes& shapes)
{
    m_lastMeasured = 0;
    ShapeEntries::alignByID(m_entries, shapes);
    return firstIssue(shapes, [&](qsizetype i) -> const ShapeFindings& {
        const EmbroideryShape& shape = shapes[i];
        Entry& entry = m_entries[size_t(i)];
        if (entry.measured && entry.sameInputs(shape))
            return entry.findings;
        ++m_lastMeasured;
        ShapeFindings found = findingsOf(shape);
        // A check cut short by cancellation found nothing to keep.
        if (Cancellation::isCancelled()) {
            entry.measured = false;
            m_unkept = std::move(found);
            return m_unkept;
        }
        entry = Entry{shape.id,
                      shape.name,
                      shape.polygonContours,
                      shape.bezierContours,
                      shape.stitchType,
                      {shape.spacing, shape.offsetX, shape.offsetY, shape.rotation, shape.scaleX, shape.scaleY},
                      shape.satinColumn,
                      std::move(found),
                      true};
        return entry.findings;
    });
}

} // namespace GenerationPreflight

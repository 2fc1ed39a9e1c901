#include "Engine/GenerationPreflight.h"

#include <QHash>
#include <algorithm>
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

QString tooManyPointsMessage()
{
    return QStringLiteral("This design has more than 100,000 outline points. Increase trace simplification or split "
                          "it into separate designs.");
}

// The running totals of the shapes so far, with one more shape's points and estimate added
// (and its size checked between them, as the check reads it): the first limit passed.
std::optional<QString> added(qsizetype& points, double& commands, qsizetype shapePoints, bool oversize,
                             double estimate)
{
    points += shapePoints;
    if (points > maxOutlinePoints)
        return tooManyPointsMessage();
    if (oversize)
        return QStringLiteral("An object exceeds the 2,000 mm design limit. Reduce its dimensions to generate stitches.");
    commands += estimate;
    if (commands > maxCommands)
        return QStringLiteral("This size and density may create more than one million needle commands. Reduce the "
                              "dimensions, increase row spacing, or split the design.");
    return std::nullopt;
}

// One visible shape's turn in the check: its own findings, then the totals with it added.
std::optional<QString> issueOfShape(const ShapeFindings& f, qsizetype& points, double& commands)
{
    if (f.tooManyOwnPoints)
        return tooManyPointsMessage();
    if (f.outlineIssue)
        return f.outlineIssue;
    if (std::optional<QString> message = added(points, commands, f.points, f.oversize, f.estimate))
        return message;
    return f.satinIssue;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

template <typename Shapes>
std::optional<QString> issueIn(const Shapes& shapes)
{
    qsizetype points = 0;
    double commands = 0.0;
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (shapes[i].visible)
            if (std::optional<QString> message = issueOfShape(findingsOf(shapes[i]), points, commands))
                return message;
    return std::nullopt;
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

template <typename Shapes>
std::optional<QString> Cache::issueIn(const Shapes& shapes)
{
    m_lastMeasured = 0;
    // A summary not verified for its shape yet reads the shape's visibility and, for a visible
    // shape, checks that its entry's findings were found from the same inputs.
    const auto summaryOf = [&](qsizetype i) -> const Summary& {
        Summary& summary = m_summaries[size_t(i)];
        if (summary.verified)
            return summary;
        const EmbroideryShape& shape = shapes[i];
        summary.visible = shape.visible;
        summary.clear = false;
        if (!summary.visible) {
            summary.verified = true;
            return summary;
        }
        Entry& entry = m_entries[size_t(i)];
        if (!entry.measured || !entry.sameInputs(shape)) {
            ++m_lastMeasured;
            ShapeFindings found = findingsOf(shape);
            // A check cut short by cancellation found nothing to keep.
            if (Cancellation::isCancelled()) {
                entry.measured = false;
                m_unkept = std::move(found);
                return summary;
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
        }
        const ShapeFindings& f = entry.findings;
        summary.verified = true;
        summary.points = f.points;
        summary.estimate = f.estimate;
        summary.clear = !f.tooManyOwnPoints && !f.outlineIssue && !f.oversize && !f.satinIssue;
        return summary;
    };
    qsizetype points = 0;
    double commands = 0.0;
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const Summary& summary = summaryOf(i);
        if (!summary.visible)
            continue;
        // A shape with nothing of its own to report only adds to the totals.
        std::optional<QString> message =
            summary.clear ? added(points, commands, summary.points, false, summary.estimate)
                          : issueOfShape(m_entries[size_t(i)].measured ? m_entries[size_t(i)].findings : m_unkept,
                                         points, commands);
        if (message)
            return message;
    }
    return std::nullopt;
}

std::optional<QString> Cache::issue(const QList<EmbroideryShape>& shapes)
{
    // A plain list shares nothing with the shapes checked before: every entry is looked at.
    m_checked = ShapeList();
    ShapeEntries::alignByID(m_entries, shapes);
    m_summaries.assign(m_entries.size(), Summary());
    return issueIn(shapes);
}

std::optional<QString> Cache::issue(const ShapeList& shapes)
{
    // The shapes both ends of the list share with the list checked last are the same shapes
    // in the same places: their entries stand. Only the stretch between them is matched by
    // identifier and looked at again.
    const qsizetype was = qsizetype(m_entries.size());
    const auto [head, tail] = was == m_checked.size() ? shapes.sharedEnds(m_checked) : ShapeList::SharedEnds{};
    std::vector<Entry> stretch;
    stretch.reserve(size_t(was - head - tail));
    for (qsizetype i = head; i < was - tail; ++i)
        stretch.push_back(std::move(m_entries[size_t(i)]));
    ShapeEntries::alignByID(stretch, ShapeEntries::Stretch<ShapeList>{shapes, head, shapes.size() - head - tail});
    if (qsizetype(stretch.size()) == was - head - tail) {
        std::move(stretch.begin(), stretch.end(), m_entries.begin() + head);
        std::fill(m_summaries.begin() + head, m_summaries.begin() + (was - tail), Summary());
    } else {
        m_entries.erase(m_entries.begin() + head, m_entries.begin() + (was - tail));
        m_entries.insert(m_entries.begin() + head, std::make_move_iterator(stretch.begin()),
                         std::make_move_iterator(stretch.end()));
        m_summaries.erase(m_summaries.begin() + head, m_summaries.begin() + (was - tail));
        m_summaries.insert(m_summaries.begin() + head, stretch.size(), Summary());
    }
    m_checked = shapes;
    return issueIn(shapes);
}

} // namespace GenerationPreflight

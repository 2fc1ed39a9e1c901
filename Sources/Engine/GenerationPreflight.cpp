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

// Adds up the findings of `count` shapes in order; `visible(i)` tells whether shape i is
// visible, and `findings(i)` gives those of visible shape i.
template <typename Visible, typename Findings>
std::optional<QString> firstIssue(qsizetype count, Visible visible, Findings findings)
{
    const QString tooManyPoints = QStringLiteral("This design has more than 100,000 outline points. Increase trace "
                                                 "simplification or split it into separate designs.");
    qsizetype points = 0;
    double commands = 0.0;
    for (qsizetype i = 0; i < count; ++i) {
        if (!visible(i))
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
    return firstIssue(
        shapes.size(), [&shapes](qsizetype i) { return shapes[i].visible; },
        [&](qsizetype i) -> const ShapeFindings& {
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

template <typename Shapes>
std::optional<QString> Cache::issueIn(const Shapes& shapes)
{
    m_lastMeasured = 0;
    // An entry not verified for its shape yet reads the shape's visibility and, for a visible
    // shape, checks that its findings were found from the same inputs.
    const auto verify = [&](qsizetype i) -> Entry& {
        Entry& entry = m_entries[size_t(i)];
        if (entry.verified)
            return entry;
        const EmbroideryShape& shape = shapes[i];
        entry.visible = shape.visible;
        if (!entry.visible) {
            entry.verified = true;
            return entry;
        }
        if (entry.measured && entry.sameInputs(shape)) {
            entry.verified = true;
            return entry;
        }
        ++m_lastMeasured;
        ShapeFindings found = findingsOf(shape);
        // A check cut short by cancellation found nothing to keep.
        if (Cancellation::isCancelled()) {
            entry.measured = false;
            m_unkept = std::move(found);
            return entry;
        }
        entry = Entry{shape.id,
                      shape.name,
                      shape.polygonContours,
                      shape.bezierContours,
                      shape.stitchType,
                      {shape.spacing, shape.offsetX, shape.offsetY, shape.rotation, shape.scaleX, shape.scaleY},
                      shape.satinColumn,
                      std::move(found),
                      true,
                      true,
                      true};
        return entry;
    };
    return firstIssue(
        shapes.size(), [&](qsizetype i) { return verify(i).visible; },
        [&](qsizetype i) -> const ShapeFindings& {
            const Entry& entry = m_entries[size_t(i)];
            return entry.measured ? entry.findings : m_unkept;
        });
}

std::optional<QString> Cache::issue(const QList<EmbroideryShape>& shapes)
{
    // A plain list shares nothing with the shapes checked before: every entry is looked at.
    m_checked = ShapeList();
    ShapeEntries::alignByID(m_entries, shapes);
    for (Entry& entry : m_entries)
        entry.verified = false;
    return issueIn(shapes);
}

namespace {

// The shapes [from, from + count) of a list, read as a list of their own.
struct ShapeStretch {
    const ShapeList& shapes;
    qsizetype from = 0;
    qsizetype count = 0;
    qsizetype size() const { return count; }
    const EmbroideryShape& operator[](qsizetype i) const { return shapes[from + i]; }
};

} // namespace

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
    ShapeEntries::alignByID(stretch, ShapeStretch{shapes, head, shapes.size() - head - tail});
    for (Entry& entry : stretch)
        entry.verified = false;
    if (qsizetype(stretch.size()) == was - head - tail) {
        std::move(stretch.begin(), stretch.end(), m_entries.begin() + head);
    } else {
        m_entries.erase(m_entries.begin() + head, m_entries.begin() + (was - tail));
        m_entries.insert(m_entries.begin() + head, std::make_move_iterator(stretch.begin()),
                         std::make_move_iterator(stretch.end()));
    }
    m_checked = shapes;
    return issueIn(shapes);
}

} // namespace GenerationPreflight

/*
 * Draws a stitch density report as a grid of one-millimetre cells and lets the user pick one.
 * DensityMapGeometry::of fits the design bounds into the given size, and both paint and click go
 * through it, so a click hits the cell drawn there as long as both get the same size. The ratio of
 * a cell to the limit of the chosen measure decides its colour and its opacity. click stores a
 * copy of the cell, which cellText describes and paint outlines.
 */
#include "Inspector/DensityMapController.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "Inspector/MachineStatistics.h"
#include "Platform/Core/NumberFormat.h"

namespace {

constexpr double frameMargin = 32.0; // 16 points on each side
// Cell indices beyond this magnitude are not cells of any plan the program accepts.
constexpr double cellIndexLimit = 1e15;

} // namespace

std::optional<DensityMapGeometry> DensityMapGeometry::of(const QSizeF& size, const Bounds2D& b)
{
    const double w = size.width();
    const double h = size.height();
    // The extra 2 leaves one millimetre around the design on each side; the lower limit of 1 keeps
    // inverted bounds from giving a zero or negative span.
    const double spanX = std::max(b.maxX - b.minX + 2, 1.0);
    const double spanY = std::max(b.maxY - b.minY + 2, 1.0);
    // A size of 332 by 232 with bounds from (0, 0) to (98, 48) gives 300 / 100 = 3 and 200 / 50 =
    // 4, so the scale is 3 and the offsets are 19 and 44.
    const double s = std::min((w - frameMargin) / spanX, (h - frameMargin) / spanY);
    // A size of 32 or less on either side gives no positive scale. The sums are tested separately
    // because std::min can pass over a NaN in its second argument.
    if (!std::isfinite(s) || !(s > 0) || !std::isfinite(b.minX + b.maxX) || !std::isfinite(b.minY + b.maxY))
        return std::nullopt;
    DensityMapGeometry g;
    g.scale = s;
    g.offsetX = w / 2 - (b.minX + b.maxX) / 2 * s;
    g.offsetY = h / 2 - (b.minY + b.maxY) / 2 * s;
    if (!std::isfinite(g.offsetX) || !std::isfinite(g.offsetY))
        return std::nullopt;
    return g;
}

QRectF DensityMapGeometry::cellRect(std::int64_t x, std::int64_t y) const
{
    return QRectF(offsetX + double(x) * scale, offsetY + double(y) * scale, scale, scale);
}

std::optional<std::pair<std::int64_t, std::int64_t>> DensityMapGeometry::cellAt(const QPointF& p) const
{
    // Floor, not truncation, keeps points just left of or above cell 0 in cell -1. With scale 3
    // and offset 19, x = 25.5 is 6.5 / 3 and falls in column 2.
    const double column = std::floor((p.x() - offsetX) / scale);
    const double row = std::floor((p.y() - offsetY) / scale);
    // The limit keeps the casts below within the range of a 64-bit integer, outside which the
    // conversion is undefined. The negated form rejects NaN as well.
    if (!(std::abs(column) <= cellIndexLimit) || !(std::abs(row) <= cellIndexLimit))
        return std::nullopt;
    return std::pair{std::int64_t(column), std::int64_t(row)};
}

DensityMapController::DensityMapController(StitchDensityReport report, Bounds2D bounds, double needleLimit, double threadLimit)
    : m_report(std::move(report))
    , m_bounds(bounds)
    , m_needleLimit(needleLimit)
    , m_threadLimit(threadLimit)
{
}

double DensityMapController::ratio(const StitchDensityCell& cell) const
{
    const double value = m_needles ? double(cell.penetrations) : cell.threadMM;
    const double limit = m_needles ? m_needleLimit : m_threadLimit;
    return value / limit;
}

// A cell exactly at its limit is drawn at 0.65. The lower bound keeps sparse cells visible below a
// ratio of about 0.12, and the upper bound applies from about 1.46.
double DensityMapController::opacity(double ratio)
{
    // A zero value over a zero limit is NaN, which the min and max below would pass on as the
    // alpha.
    if (std::isnan(ratio))
        return 0.08;
    return std::min(std::max(ratio * 0.65, 0.08), 0.95);
}

void DensityMapController::click(const QPointF& point, const QSizeF& size)
{
    // Cleared first, so a click beside the map or on a spot without a listed cell removes the
    // selection.
    m_selected.reset();
    const std::optional<DensityMapGeometry> g = DensityMapGeometry::of(size, m_bounds);
    if (!g)
        return;
    const auto cell = g->cellAt(point);
    if (!cell)
        return;
    for (const StitchDensityCell& c : m_report.cells) {
        if (c.x == cell->first && c.y == cell->second) {
            m_selected = c;
            return;
        }
    }
}

QString DensityMapController::peakText() const
{
    return QStringLiteral("Peak: ") + NumberFormat::integer(m_report.peakPenetrations) + QStringLiteral(" penetrations/mm\u00B2 \u00B7 ")
        + NumberFormat::fixed(m_report.peakThreadMM, 2) + QStringLiteral(" mm thread/mm\u00B2");
}

QString DensityMapController::cellText() const
{
    if (!m_selected)
        return QStringLiteral("Click a cell to inspect its measurements.");
    const StitchDensityCell& c = *m_selected;
    const auto n = [](std::int64_t v) { return NumberFormat::integer(v); };
    return QStringLiteral("Cell X ") + n(c.x) + u'\u2013' + n(c.x + 1) + QStringLiteral(", Y ") + n(c.y) + u'\u2013' + n(c.y + 1)
        + QStringLiteral(" mm: ") + NumberFormat::counted(c.penetrations, QStringLiteral("penetration"), QStringLiteral("penetrations"))
        + QStringLiteral(" \u00B7 ") + NumberFormat::fixed(c.threadMM, 2)
        + QStringLiteral(" mm sewn thread");
}

QString DensityMapController::truncationText() const
{
    // The list may hold fewer cells than were counted; those left out are neither painted nor
    // selectable.
    if (m_report.cells.size() >= m_report.cellCount)
        return QString();
    return QStringLiteral("Showing the hottest ") + MachineStatistics::grouped(m_report.cells.size()) + QStringLiteral(" of ")
        + MachineStatistics::grouped(m_report.cellCount) + QStringLiteral(" cells. Peak measurements include all analyzed cells.");
}

void DensityMapController::paint(QPainter& painter, const QSizeF& size, const Palette& palette) const
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    // Clip, pen, brush and render hints all change below; the restore at the end hands the painter
    // back as it came.
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), size), 12, 12);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(clip, palette.background);
    painter.setClipPath(clip);
    // Cell edges usually fall between pixels, and smoothing them would leave faint seams between
    // neighbours.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (const std::optional<DensityMapGeometry> g = DensityMapGeometry::of(size, m_bounds)) {
        painter.setPen(Qt::NoPen);
        QColor accent = palette.accent;
        QColor above = palette.above;
        for (const StitchDensityCell& cell : m_report.cells) {
            const double r = ratio(cell);
            // The reference picks one of the two local colours; its alpha is set anew for each
            // cell, so nothing carries over from the one before.
            QColor& colour = aboveThreshold(r) ? above : accent;
            colour.setAlphaF(float(opacity(r)));
            painter.fillRect(g->cellRect(cell.x, cell.y), colour);
        }
        // Drawn after all fills, because neighbouring cells painted later would cover part of the
        // outline.
        if (m_selected) {
            for (const StitchDensityCell& cell : m_report.cells) {
                if (cell.x == m_selected->x && cell.y == m_selected->y) {
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    painter.setBrush(Qt::NoBrush);
                    painter.setPen(QPen(palette.outline, 2));
                    painter.drawRect(g->cellRect(cell.x, cell.y));
                    break;
                }
            }
        }
    }
    painter.restore();
}

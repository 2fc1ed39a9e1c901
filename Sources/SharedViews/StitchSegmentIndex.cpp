#include "SharedViews/StitchSegmentIndex.h"

#include <algorithm>
#include <cmath>

#include "Platform/Threads/ParallelWork.h"

namespace {
// About this many segments to a cell: few enough that a small area walks a few hundred, and
// cells few enough that a list of a million costs a few megabytes of them.
constexpr double segmentsPerCell = 16;
constexpr qsizetype maximumCells = qsizetype(1) << 18;
} // namespace

template <typename Commands>
QRectF StitchSegmentIndex::segmentBox(const Commands& commands, qsizetype i)
{
    const StitchPoint& p = commands.at(i);
    const double ax = i > 0 ? commands.at(i - 1).x : 0.0;
    const double ay = i > 0 ? commands.at(i - 1).y : 0.0;
    return QRectF(QPointF(std::min(ax, p.x), std::min(ay, p.y)), QPointF(std::max(ax, p.x), std::max(ay, p.y)));
}

template <typename Commands>
std::optional<QRectF> StitchSegmentIndex::segmentsBox(const Commands& commands, qsizetype first, qsizetype last)
{
    std::optional<QRectF> box;
    for (qsizetype i = std::max<qsizetype>(first, 0); i <= last && i < commands.size(); ++i) {
        const QRectF b = segmentBox(commands, i);
        // By hand: QRectF::united skips a box of no size, which a point's is.
        box = box ? QRectF(QPointF(std::min(box->left(), b.left()), std::min(box->top(), b.top())),
                           QPointF(std::max(box->right(), b.right()), std::max(box->bottom(), b.bottom())))
                  : b;
    }
    return box;
}

StitchSegmentIndex::StitchSegmentIndex(const QList<StitchPoint>& commands)
    : m_size(commands.size())
{
    double minX = 0, minY = 0, maxX = 0, maxY = 0; // the origin starts the first segment
    for (const StitchPoint& p : commands) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double width = std::max(maxX - minX, 1e-3);
    const double height = std::max(maxY - minY, 1e-3);
    const double cells = std::clamp(double(m_size) / segmentsPerCell, 1.0, double(maximumCells));
    m_columns = std::clamp(int(std::ceil(std::sqrt(cells * width / height))), 1, int(maximumCells));
    m_rows = std::clamp(int(std::ceil(cells / m_columns)), 1, int(maximumCells / m_columns));
    m_extent = QRectF(minX, minY, width, height);
    m_cellWidth = width / m_columns;
    m_cellHeight = height / m_rows;
    m_cells.assign(std::size_t(m_columns) * std::size_t(m_rows), {});
    for (qsizetype i = 0; i < m_size; ++i)
        file(commands, i);
}

StitchSegmentIndex::Cells StitchSegmentIndex::cellsOf(const QRectF& box) const
{
    // Boxes beyond the grid (points moved out since it was laid, or not finite) file in its
    // edge cells: a query clamps the same way, so it still finds them.
    const auto column = [this](double x) {
        const double c = std::floor((x - m_extent.left()) / m_cellWidth);
        return std::isfinite(c) ? int(std::clamp(c, 0.0, double(m_columns - 1))) : (x > 0 ? m_columns - 1 : 0);
    };
    const auto row = [this](double y) {
        const double r = std::floor((y - m_extent.top()) / m_cellHeight);
        return std::isfinite(r) ? int(std::clamp(r, 0.0, double(m_rows - 1))) : (y > 0 ? m_rows - 1 : 0);
    };
    return Cells{column(box.left()), row(box.top()), column(box.right()), row(box.bottom())};
}

template <typename Commands>
void StitchSegmentIndex::file(const Commands& commands, qsizetype i)
{
    const Cells c = cellsOf(segmentBox(commands, i));
    for (int row = c.top; row <= c.bottom; ++row)
        for (int column = c.left; column <= c.right; ++column)
            m_cells[std::size_t(row) * std::size_t(m_columns) + std::size_t(column)].push_back(quint32(i));
}

template <typename Commands>
void StitchSegmentIndex::unfile(const Commands& commands, qsizetype i)
{
    const Cells c = cellsOf(segmentBox(commands, i));
    for (int row = c.top; row <= c.bottom; ++row) {
        for (int column = c.left; column <= c.right; ++column) {
            std::vector<quint32>& cell = m_cells[std::size_t(row) * std::size_t(m_columns) + std::size_t(column)];
            cell.erase(std::remove(cell.begin(), cell.end(), quint32(i)), cell.end());
        }
    }
}

void StitchSegmentIndex::replace(const StitchList& before, const StitchList& after, qsizetype first,
                                 qsizetype beforeEnd, qsizetype afterEnd)
{
    if (m_cells.empty())
        return;
    // The segment behind the stretch starts at the stretch's last point: it changes with it.
    const qsizetype oldLast = std::min(beforeEnd, before.size() - 1);
    const qsizetype newLast = std::min(afterEnd, after.size() - 1);
    for (qsizetype i = first; i <= oldLast; ++i)
        unfile(before, i);
    const qsizetype shift = afterEnd - beforeEnd;
    if (shift != 0) {
        const quint32 behind = quint32(oldLast);
        ParallelWork::forEachRange(qsizetype(m_cells.size()), 4096, [&](qsizetype from, qsizetype to) {
            for (qsizetype k = from; k < to; ++k)
                for (quint32& i : m_cells[std::size_t(k)])
                    if (i > behind)
                        i = quint32(qsizetype(i) + shift);
        });
    }
    for (qsizetype i = first; i <= newLast; ++i)
        file(after, i);
    m_size = after.size();
}

QList<qsizetype> StitchSegmentIndex::segmentsMeeting(const QList<StitchPoint>& commands, const QRectF& area) const
{
    QList<qsizetype> found;
    if (m_cells.empty() || area.isNull())
        return found;
    const Cells c = cellsOf(area);
    for (int row = c.top; row <= c.bottom; ++row) {
        for (int column = c.left; column <= c.right; ++column) {
            for (const quint32 i : m_cells[std::size_t(row) * std::size_t(m_columns) + std::size_t(column)]) {
                if (qsizetype(i) >= commands.size())
                    continue;
                const QRectF box = segmentBox(commands, i);
                // Touching counts: a segment along the area's edge still reaches into it.
                if (box.left() <= area.right() && box.right() >= area.left() && box.top() <= area.bottom()
                    && box.bottom() >= area.top())
                    found.append(qsizetype(i));
            }
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

template QRectF StitchSegmentIndex::segmentBox(const QList<StitchPoint>&, qsizetype);
template QRectF StitchSegmentIndex::segmentBox(const StitchList&, qsizetype);
template std::optional<QRectF> StitchSegmentIndex::segmentsBox(const QList<StitchPoint>&, qsizetype, qsizetype);
template std::optional<QRectF> StitchSegmentIndex::segmentsBox(const StitchList&, qsizetype, qsizetype);

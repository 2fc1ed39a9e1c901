#include "SharedViews/StitchSegmentIndex.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>

#include "Platform/Threads/ParallelWork.h"

namespace {
// About this many segments to a cell of the finest level: few enough that a small area walks
// a few hundred, and cells few enough that a list of a million costs a few megabytes of them.
constexpr double segmentsPerCell = 16;
constexpr qsizetype maximumCells = qsizetype(1) << 18;
// Segments filed by replacements wait in a list every query reads in full: past this many
// they are merged into the levels' arrays.
constexpr qsizetype maximumWaiting = 4096;
// A replacement of at most this many segments looks for each in its cells.
constexpr qsizetype maximumLookedFor = 64;

// Calls visit(i, box) for segments from…to-1 of `commands` in order, reading each chunk of a
// StitchList as one span.
template <typename Visit>
void forEachSegment(std::span<const StitchPoint> span, qsizetype at, QPointF& previous, Visit& visit)
{
    for (std::size_t k = 0; k < span.size(); ++k) {
        const StitchPoint& p = span[k];
        const double ax = previous.x(), ay = previous.y();
        visit(at + qsizetype(k),
              QRectF(QPointF(std::min(ax, p.x), std::min(ay, p.y)), QPointF(std::max(ax, p.x), std::max(ay, p.y))));
        previous = QPointF(p.x, p.y);
    }
}

template <typename Visit>
void forEachSegment(const StitchList& commands, qsizetype from, qsizetype to, Visit visit)
{
    QPointF previous = from > 0 ? QPointF(commands.at(from - 1).x, commands.at(from - 1).y) : QPointF(0, 0);
    commands.forEachSpan(from, to, [&](std::span<const StitchPoint> span, qsizetype at) {
        forEachSegment(span, at, previous, visit);
    });
}

template <typename Visit>
void forEachSegment(const QList<StitchPoint>& commands, qsizetype from, qsizetype to, Visit visit)
{
    if (from >= to)
        return;
    QPointF previous = from > 0 ? QPointF(commands.at(from - 1).x, commands.at(from - 1).y) : QPointF(0, 0);
    forEachSegment(std::span<const StitchPoint>(commands.constData() + from, std::size_t(to - from)), from, previous, visit);
}

bool meets(const QRectF& box, const QRectF& area)
{
    // Touching counts: a segment along the area's edge still reaches into it.
    return box.left() <= area.right() && box.right() >= area.left() && box.top() <= area.bottom()
        && box.bottom() >= area.top();
}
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
    forEachSegment(commands, std::max<qsizetype>(first, 0), std::min(last + 1, commands.size()),
                   [&box](qsizetype, const QRectF& b) {
                       // By hand: QRectF::united skips a box of no size, which a point's is.
                       box = box ? QRectF(QPointF(std::min(box->left(), b.left()), std::min(box->top(), b.top())),
                                          QPointF(std::max(box->right(), b.right()), std::max(box->bottom(), b.bottom())))
                                 : b;
                   });
    return box;
}

StitchSegmentIndex::StitchSegmentIndex(const StitchList& commands)
    : m_size(commands.size())
{
    double minX = 0, minY = 0, maxX = 0, maxY = 0; // the origin starts the first segment
    forEachSegment(commands, 0, m_size, [&](qsizetype, const QRectF& box) {
        // A box with a coordinate that is not a finite number compares false and is skipped.
        if (!std::isfinite(box.left() + box.right() + box.top() + box.bottom()))
            return;
        minX = std::min(minX, box.left());
        maxX = std::max(maxX, box.right());
        minY = std::min(minY, box.top());
        maxY = std::max(maxY, box.bottom());
    });
    const double width = std::max(maxX - minX, 1e-3);
    const double height = std::max(maxY - minY, 1e-3);
    m_extent = QRectF(minX, minY, width, height);
    const double cells = std::clamp(double(m_size) / segmentsPerCell, 1.0, double(maximumCells));
    Level finest;
    finest.columns = std::clamp(int(std::ceil(std::sqrt(cells * width / height))), 1, int(maximumCells));
    finest.rows = std::clamp(int(std::ceil(cells / finest.columns)), 1, int(maximumCells / finest.columns));
    finest.cellWidth = width / finest.columns;
    finest.cellHeight = height / finest.rows;
    m_levels.push_back(finest);
    // Each coarser level halves the cells each way, up to one cell over the whole box.
    while (m_levels.back().columns > 1 || m_levels.back().rows > 1) {
        const Level& below = m_levels.back();
        Level level;
        level.columns = (below.columns + 1) / 2;
        level.rows = (below.rows + 1) / 2;
        level.cellWidth = below.cellWidth * 2;
        level.cellHeight = below.cellHeight * 2;
        m_levels.push_back(level);
    }
    // Two passes: the count of each cell's entries, then the entries in their places.
    for (Level& level : m_levels)
        level.offsets.assign(std::size_t(level.columns) * std::size_t(level.rows) + 1, 0);
    const auto eachCell = [this](const QRectF& box, auto visit) {
        Level& level = m_levels[std::size_t(levelOf(box))];
        const Cells c = cellsOf(level, box);
        for (int row = c.top; row <= c.bottom; ++row)
            for (int column = c.left; column <= c.right; ++column)
                visit(level, std::size_t(row) * std::size_t(level.columns) + std::size_t(column));
    };
    forEachSegment(commands, 0, m_size, [&](qsizetype, const QRectF& box) {
        eachCell(box, [](Level& level, std::size_t cell) { ++level.offsets[cell + 1]; });
    });
    for (Level& level : m_levels) {
        for (std::size_t k = 1; k < level.offsets.size(); ++k)
            level.offsets[k] += level.offsets[k - 1];
        level.entries.resize(level.offsets.back());
    }
    // The offsets serve as each cell's cursor while filling and are put back after.
    forEachSegment(commands, 0, m_size, [&](qsizetype i, const QRectF& box) {
        eachCell(box, [i](Level& level, std::size_t cell) { level.entries[level.offsets[cell]++] = quint32(i); });
    });
    for (Level& level : m_levels) {
        for (std::size_t k = level.offsets.size() - 1; k > 0; --k)
            level.offsets[k] = level.offsets[k - 1];
        level.offsets[0] = 0;
    }
}

qsizetype StitchSegmentIndex::entryCount() const
{
    qsizetype count = qsizetype(m_waiting.size());
    for (const Level& level : m_levels)
        count += qsizetype(level.entries.size());
    return count;
}

int StitchSegmentIndex::levelOf(const QRectF& box) const
{
    // The finest level whose cells are at least the box's size: the box then lies in at most
    // two cells each way. A box that is not finite compares false throughout: the top level.
    const int top = int(m_levels.size()) - 1;
    for (int l = 0; l < top; ++l)
        if (box.width() <= m_levels[std::size_t(l)].cellWidth && box.height() <= m_levels[std::size_t(l)].cellHeight)
            return l;
    return top;
}

StitchSegmentIndex::Cells StitchSegmentIndex::cellsOf(const Level& level, const QRectF& box) const
{
    // Boxes beyond the grid (points moved out since it was laid, or not finite) file in its
    // edge cells: a query clamps the same way, so it still finds them.
    const auto column = [&](double x) {
        const double c = std::floor((x - m_extent.left()) / level.cellWidth);
        return std::isfinite(c) ? int(std::clamp(c, 0.0, double(level.columns - 1))) : (x > 0 ? level.columns - 1 : 0);
    };
    const auto row = [&](double y) {
        const double r = std::floor((y - m_extent.top()) / level.cellHeight);
        return std::isfinite(r) ? int(std::clamp(r, 0.0, double(level.rows - 1))) : (y > 0 ? level.rows - 1 : 0);
    };
    return Cells{column(box.left()), row(box.top()), column(box.right()), row(box.bottom())};
}

void StitchSegmentIndex::replace(const StitchList& before, const StitchList& after, qsizetype first,
                                 qsizetype beforeEnd, qsizetype afterEnd)
{
    if (m_levels.empty())
        return;
    // The segment behind the stretch starts at the stretch's last point: it changes with it.
    const qsizetype oldLast = std::min(beforeEnd, before.size() - 1);
    const qsizetype newLast = std::min(afterEnd, after.size() - 1);
    const qsizetype shift = afterEnd - beforeEnd;
    // The old segments leave empty entries where they were filed, or leave the waiting list.
    // A few are looked for in their cells; many, or a change of length that moves every entry
    // behind them anyway, are found in one pass over all entries: the cells of a coarse level
    // may hold many long segments, too many to search once for each.
    const bool sweep = shift != 0 || oldLast - first + 1 > maximumLookedFor;
    if (!sweep) {
        forEachSegment(before, first, oldLast + 1, [this](qsizetype i, const QRectF& box) {
            Level& level = m_levels[std::size_t(levelOf(box))];
            const Cells c = cellsOf(level, box);
            for (int row = c.top; row <= c.bottom; ++row) {
                for (int column = c.left; column <= c.right; ++column) {
                    const std::size_t cell = std::size_t(row) * std::size_t(level.columns) + std::size_t(column);
                    const auto from = level.entries.begin() + level.offsets[cell];
                    const auto to = level.entries.begin() + level.offsets[cell + 1];
                    const auto at = std::find(from, to, quint32(i));
                    if (at != to) {
                        *at = vacant;
                        ++m_vacant;
                    }
                }
            }
        });
    } else {
        const quint32 low = quint32(first);
        const quint32 behind = quint32(oldLast);
        std::atomic<qsizetype> vacated{0};
        for (Level& level : m_levels) {
            quint32* entries = level.entries.data();
            ParallelWork::forEachRange(qsizetype(level.entries.size()), qsizetype(1) << 16, [&](qsizetype from, qsizetype to) {
                qsizetype count = 0;
                for (qsizetype k = from; k < to; ++k) {
                    quint32& i = entries[k];
                    if (i == vacant)
                        continue;
                    if (i > behind)
                        i = quint32(qsizetype(i) + shift);
                    else if (i >= low) {
                        i = vacant;
                        ++count;
                    }
                }
                vacated += count;
            });
        }
        m_vacant += vacated.load();
    }
    const auto replaced = [&](quint32 i) { return qsizetype(i) >= first && qsizetype(i) <= oldLast; };
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(), replaced), m_waiting.end());
    if (shift != 0)
        for (quint32& i : m_waiting)
            if (qsizetype(i) > oldLast)
                i = quint32(qsizetype(i) + shift);
    for (qsizetype i = first; i <= newLast; ++i)
        m_waiting.push_back(quint32(i));
    m_size = after.size();
    // Merged when the waiting list grows long for queries, or the empty entries outnumber a
    // quarter of the live ones: the index stays a few entries per command.
    if (qsizetype(m_waiting.size()) > maximumWaiting || m_vacant * 4 > entryCount())
        merge(after);
}

void StitchSegmentIndex::merge(const StitchList& commands)
{
    std::vector<std::vector<quint32>> counts(m_levels.size());
    for (std::size_t l = 0; l < m_levels.size(); ++l) {
        const Level& level = m_levels[l];
        std::vector<quint32>& count = counts[l];
        count.assign(level.offsets.size(), 0);
        for (std::size_t cell = 0; cell + 1 < level.offsets.size(); ++cell)
            for (quint32 k = level.offsets[cell]; k < level.offsets[cell + 1]; ++k)
                count[cell + 1] += level.entries[k] != vacant ? 1 : 0;
    }
    const auto eachCell = [this, &commands](quint32 i, auto visit) {
        if (qsizetype(i) >= commands.size())
            return;
        const QRectF box = segmentBox(commands, i);
        const std::size_t l = std::size_t(levelOf(box));
        const Cells c = cellsOf(m_levels[l], box);
        for (int row = c.top; row <= c.bottom; ++row)
            for (int column = c.left; column <= c.right; ++column)
                visit(l, std::size_t(row) * std::size_t(m_levels[l].columns) + std::size_t(column));
    };
    for (const quint32 i : m_waiting)
        eachCell(i, [&counts](std::size_t l, std::size_t cell) { ++counts[l][cell + 1]; });
    for (std::size_t l = 0; l < m_levels.size(); ++l) {
        Level& level = m_levels[l];
        std::vector<quint32>& cursor = counts[l];
        for (std::size_t k = 1; k < cursor.size(); ++k)
            cursor[k] += cursor[k - 1];
        std::vector<quint32> entries(cursor.back());
        for (std::size_t cell = 0; cell + 1 < level.offsets.size(); ++cell)
            for (quint32 k = level.offsets[cell]; k < level.offsets[cell + 1]; ++k)
                if (level.entries[k] != vacant)
                    entries[cursor[cell]++] = level.entries[k];
        level.entries = std::move(entries);
    }
    for (const quint32 i : m_waiting)
        eachCell(i, [this, &counts, i](std::size_t l, std::size_t cell) { m_levels[l].entries[counts[l][cell]++] = i; });
    // Every cell's cursor has reached the start of the next cell.
    for (std::size_t l = 0; l < m_levels.size(); ++l) {
        Level& level = m_levels[l];
        level.offsets.front() = 0;
        std::copy(counts[l].begin(), counts[l].end() - 1, level.offsets.begin() + 1);
    }
    m_waiting.clear();
    m_waiting.shrink_to_fit();
    m_vacant = 0;
}

template <typename Commands>
QList<qsizetype> StitchSegmentIndex::segmentsMeeting(const Commands& commands, const QRectF& area) const
{
    QList<qsizetype> found;
    if (m_levels.empty() || area.isNull())
        return found;
    const qsizetype n = commands.size();
    for (const Level& level : m_levels) {
        const Cells c = cellsOf(level, area);
        for (int row = c.top; row <= c.bottom; ++row) {
            const std::size_t base = std::size_t(row) * std::size_t(level.columns);
            for (quint32 k = level.offsets[base + std::size_t(c.left)]; k < level.offsets[base + std::size_t(c.right) + 1]; ++k) {
                const quint32 i = level.entries[k];
                if (i != vacant && qsizetype(i) < n && meets(segmentBox(commands, i), area))
                    found.append(qsizetype(i));
            }
        }
    }
    for (const quint32 i : m_waiting)
        if (qsizetype(i) < n && meets(segmentBox(commands, i), area))
            found.append(qsizetype(i));
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

template QRectF StitchSegmentIndex::segmentBox(const QList<StitchPoint>&, qsizetype);
template QRectF StitchSegmentIndex::segmentBox(const StitchList&, qsizetype);
template std::optional<QRectF> StitchSegmentIndex::segmentsBox(const QList<StitchPoint>&, qsizetype, qsizetype);
template std::optional<QRectF> StitchSegmentIndex::segmentsBox(const StitchList&, qsizetype, qsizetype);
template QList<qsizetype> StitchSegmentIndex::segmentsMeeting(const QList<StitchPoint>&, const QRectF&) const;
template QList<qsizetype> StitchSegmentIndex::segmentsMeeting(const StitchList&, const QRectF&) const;

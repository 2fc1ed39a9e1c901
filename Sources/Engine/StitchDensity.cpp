#include "StitchDensity.h"

#include "Platform/Core/Cancellation.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The grid's parts, named apart from the files this one may be compiled with.
namespace stitch_density {

using StitchDensity::cellBudget;
using StitchDensity::workBudget;
constexpr double coordinateLimitMM = 10'000.0;
constexpr qsizetype listedCellLimit = 20'000;
constexpr double crossingEpsilon = 1e-9;

// A cell's thread is summed in fixed point, so its total does not depend on the order in which
// the pieces came: a grid that follows an edit by taking a run of commands out and putting the
// new run in holds exactly what a fresh walk finds.
constexpr double threadUnitsPerMM = 68719476736.0; // 2^36
constexpr double mmPerThreadUnit = 1.0 / threadUnitsPerMM;
// A piece lies in one cell of a grid bounded to +-10,000 mm: it is at most a cell's diagonal.
std::int64_t threadUnits(double mm) { return std::int64_t(mm * threadUnitsPerMM + 0.5); }

// Floor and ceiling of coordinates the walk has bounded to +-10,000 mm, without a call
// into the maths library for every crossing.
std::int64_t floorInt(double v)
{
    const auto i = std::int64_t(v);
    return double(i) > v ? i - 1 : i;
}
std::int64_t ceilInt(double v)
{
    const auto i = std::int64_t(v);
    return double(i) < v ? i + 1 : i;
}

// The cell map: open addressing over packed (x, y) keys, each slot holding the key and the
// index of the cell in a dense list. The walk bounds every cell to +-10,000 mm, so each
// coordinate fits 16 bits once offset, and no packed key is 0, which marks an empty
// slot. Stitches move from cell to neighbouring cell, so a small direct-mapped cache of
// the cells of the surrounding 64 x 64 mm answers most look-ups without touching the
// large table. Slots and cells are kept small: fewer bytes to fill on large plans.
class CellMap {
public:
    struct Cell {
        std::uint32_t key;
        std::uint32_t penetrations;
        std::int64_t threadUnits; // sewn thread in units of 2^-36 mm
        // The walks' contributions the cell holds: it is part of the grid while any remains.
        std::int64_t touches;

        std::int64_t x() const { return std::int64_t(key >> 16) - keyOffset; }
        std::int64_t y() const { return std::int64_t(key & 0xFFFF) - keyOffset; }
        double threadMM() const { return double(threadUnits) * mmPerThreadUnit; }
    };

    CellMap() : m_slots(1024, 0), m_recent(recentSize, 0) {}

    // The cell at (x, y), given one more contribution (`sign` 1) or one less (-1).
    Cell& touch(std::int64_t x, std::int64_t y, int sign)
    {
        Cell& cell = at(x, y);
        if (cell.touches == 0)
            ++m_live;
        cell.touches += sign;
        if (cell.touches == 0)
            --m_live;
        return cell;
    }

    // Cells holding a contribution.
    std::size_t live() const { return m_live; }
    // Drops the cells left without a contribution once they outnumber the others.
    void compact()
    {
        if (m_cells.size() - m_live <= m_live + 4096)
            return;
        std::vector<Cell> cells;
        cells.reserve(m_live);
        for (const Cell& cell : m_cells)
            if (cell.touches != 0)
                cells.push_back(cell);
        *this = CellMap();
        for (const Cell& cell : cells)
            at(cell.x(), cell.y()) = cell;
        m_live = cells.size();
    }

private:
    Cell& at(std::int64_t x, std::int64_t y)
    {
        const std::uint32_t key = (std::uint32_t(x + keyOffset) << 16) | std::uint32_t(y + keyOffset);
        std::uint64_t& recent = m_recent[(std::size_t(x & (recentSide - 1)) * recentSide) | std::size_t(y & (recentSide - 1))];
        if (slotKey(recent) == key)
            return m_cells[slotIndex(recent)];
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = hash(key) & mask;
        for (;;) {
            const std::uint64_t s = m_slots[slot];
            if (slotKey(s) == key) {
                recent = s;
                return m_cells[slotIndex(s)];
            }
            if (s == 0)
                break;
            slot = (slot + 1) & mask;
        }
        const auto index = std::uint32_t(m_cells.size());
        m_cells.push_back(Cell{key, 0, 0, 0});
        m_slots[slot] = makeSlot(key, index);
        if (m_cells.size() * 2 > m_slots.size())
            grow();
        recent = makeSlot(key, index);
        return m_cells[index];
    }

public:
    const std::vector<Cell>& cells() const { return m_cells; }

private:
    static constexpr std::int64_t keyOffset = 32768;
    static constexpr std::int64_t recentSide = 64;
    static constexpr std::size_t recentSize = std::size_t(recentSide * recentSide);

    static std::uint64_t makeSlot(std::uint32_t key, std::uint32_t index) { return (std::uint64_t(key) << 32) | index; }
    static std::uint32_t slotKey(std::uint64_t slot) { return std::uint32_t(slot >> 32); }
    static std::uint32_t slotIndex(std::uint64_t slot) { return std::uint32_t(slot); }
    static std::size_t hash(std::uint32_t key)
    {
        const std::uint64_t h = std::uint64_t(key) * 0x9E3779B97F4A7C15ull;
        return std::size_t(h >> 32);
    }
    void grow()
    {
        std::vector<std::uint64_t> table(m_slots.size() * 2, 0);
        const std::size_t mask = table.size() - 1;
        for (const std::uint64_t s : m_slots) {
            if (s == 0)
                continue;
            std::size_t slot = hash(slotKey(s)) & mask;
            while (table[slot] != 0)
                slot = (slot + 1) & mask;
            table[slot] = s;
        }
        m_slots.swap(table);
    }

    std::vector<std::uint64_t> m_slots;
    std::vector<std::uint64_t> m_recent;
    std::vector<Cell> m_cells;
    std::size_t m_live = 0;
};

// The integer grid lines strictly between two coordinates of one axis, walked so that
// their segment parameters (k - start) / (end - start) ascend.
struct Crossings {
    double start = 0;
    double span = 1;
    std::int64_t k = 0;
    std::int64_t step = 0;
    std::int64_t remaining = 0;

    Crossings(double from, double to) : start(from), span(to - from)
    {
        if (!(std::fabs(to - from) > crossingEpsilon))
            return;
        const std::int64_t first = floorInt(std::min(from, to)) + 1;
        const std::int64_t last = ceilInt(std::max(from, to)) - 1;
        remaining = std::max<std::int64_t>(0, last - first + 1);
        k = to > from ? first : last;
        step = to > from ? 1 : -1;
    }
    double parameter() const { return (double(k) - start) / span; }
    void advance()
    {
        k += step;
        --remaining;
    }
};

// How far a cell exceeds the limits; a limit below 1 ranks the raw figure.
double severity(const CellMap::Cell& cell, double needleLimit, double threadLimit)
{
    const double p = needleLimit < 1 ? double(cell.penetrations) : double(cell.penetrations) / needleLimit;
    const double t = threadLimit < 1 ? cell.threadMM() : cell.threadMM() / threadLimit;
    const double s = std::fmax(p, t);
    // A limit that is not a number cannot rank anything: such cells go last, so the
    // order stays a strict ordering.
    return std::isnan(s) ? -1.0 : s;
}

// The walk over the commands in order, into a cell map. A budgeted walk is the analysis of a
// plan: it stops early (incomplete) on a cancelled task, an exhausted budget or an unusable
// coordinate. An unbudgeted walk adds a run of a plan to a grid (`sign` 1) or takes it out
// again (-1) and stops only at an unusable coordinate.
class DensityWalk {
public:
    // A budgeted walk may start where the walk of the commands before stopped counting: after
    // `work` units, with those commands' cells in the map.
    DensityWalk(CellMap& map, bool budgeted, int sign = 1, double needleX = 0, double needleY = 0, std::int64_t work = 0)
        : m_map(map), m_budgeted(budgeted), m_sign(sign), m_needleX(needleX), m_needleY(needleY), m_work(work)
    {
    }

    // Takes the next command; false once the walk has ended (an end command, a cancelled
    // task, an exhausted budget or an unusable coordinate).
    bool add(const StitchPoint& point)
    {
        if (point.command == StitchCommand::end)
            return false;
        if ((m_budgeted
             && (Cancellation::isCancelled() || m_work >= workBudget || std::int64_t(m_map.live()) >= cellBudget))
            || !std::isfinite(point.x) || !std::isfinite(point.y) || std::fabs(point.x) >= coordinateLimitMM
            || std::fabs(point.y) >= coordinateLimitMM) {
            m_complete = false;
            return false;
        }
        switch (point.command) {
        case StitchCommand::jump:
            m_needleX = point.x;
            m_needleY = point.y;
            break;
        case StitchCommand::trim:
        case StitchCommand::color:
        case StitchCommand::end:
            break;
        case StitchCommand::stitch:
            if (!sew(point))
                return false;
            break;
        }
        m_work += 1;
        ++m_taken;
        return true;
    }

    // Pierces the cell of a stitch's end without its thread, as a budgeted walk does with the
    // stitch whose pieces ran past the work budget.
    void pierce(const StitchPoint& point)
    {
        m_map.touch(floorInt(point.x), floorInt(point.y), m_sign).penetrations += std::uint32_t(m_sign);
    }

    bool complete() const { return m_complete; }
    std::int64_t work() const { return m_work; }
    // The commands taken whole, and whether the next one was a stitch that only pierced its cell.
    qsizetype taken() const { return m_taken; }
    bool pierced() const { return m_pierced; }

private:
    bool sew(const StitchPoint& point)
    {
        const double x0 = m_needleX;
        const double y0 = m_needleY;
        const double length = std::hypot(point.x - x0, point.y - y0);
        if (length > 0) {
            Crossings xs(x0, point.x);
            Crossings ys(y0, point.y);
            m_work += 2 + xs.remaining + ys.remaining;
            if (m_budgeted && m_work > workBudget) {
                m_map.touch(floorInt(point.x), floorInt(point.y), m_sign).penetrations += std::uint32_t(m_sign);
                m_pierced = true;
                m_complete = false;
                return false;
            }
            // The parameters 0, the crossings of both axes in ascending order, and 1:
            // each piece between neighbours lies in the cell of its midpoint.
            double a = 0.0;
            auto piece = [&](double b) {
                if (b - a > crossingEpsilon) {
                    const double mx = x0 + (point.x - x0) * (a + b) / 2;
                    const double my = y0 + (point.y - y0) * (a + b) / 2;
                    m_map.touch(floorInt(mx), floorInt(my), m_sign).threadUnits += m_sign * threadUnits(length * (b - a));
                }
                a = b;
            };
            double px = xs.remaining > 0 ? xs.parameter() : 0.0;
            double py = ys.remaining > 0 ? ys.parameter() : 0.0;
            while (xs.remaining > 0 || ys.remaining > 0) {
                if (ys.remaining == 0 || (xs.remaining > 0 && px <= py)) {
                    piece(px);
                    xs.advance();
                    if (xs.remaining > 0)
                        px = xs.parameter();
                } else {
                    piece(py);
                    ys.advance();
                    if (ys.remaining > 0)
                        py = ys.parameter();
                }
            }
            piece(1.0);
        }
        // The penetration is counted after the thread: the cell it lands in is usually the
        // one the last piece just touched.
        m_map.touch(floorInt(point.x), floorInt(point.y), m_sign).penetrations += std::uint32_t(m_sign);
        m_needleX = point.x;
        m_needleY = point.y;
        return true;
    }

    CellMap& m_map;
    bool m_budgeted;
    int m_sign;
    double m_needleX;
    double m_needleY;
    std::int64_t m_work = 0;
    qsizetype m_taken = 0;
    bool m_pierced = false;
    bool m_complete = true;
};

// A cell's rank, kept beside it so the ordering reads no cell.
struct Ranked {
    double severity;
    std::int64_t y;
    std::int64_t x;
    std::uint32_t index;
};

// The report of the cells a map holds; it does not depend on the order they were found in.
// `ranked` is room for the ranking, kept by a caller that reports often.
StitchDensityReport reportOf(const CellMap& map, bool complete, double needleLimit, double threadLimit,
                             std::vector<Ranked>& ranked)
{
    StitchDensityReport report;
    const std::vector<CellMap::Cell>& cells = map.cells();
    report.complete = complete;
    report.cellCount = std::int64_t(map.live());
    ranked.clear();
    ranked.reserve(map.live());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellMap::Cell& cell = cells[i];
        if (cell.touches == 0)
            continue;
        const double threadMM = cell.threadMM();
        report.peakPenetrations = std::max(report.peakPenetrations, std::int64_t(cell.penetrations));
        report.peakThreadMM = std::max(report.peakThreadMM, threadMM);
        if (double(cell.penetrations) > needleLimit || threadMM > threadLimit)
            report.hotspotCount += 1;
        ranked.push_back(Ranked{severity(cell, needleLimit, threadLimit), cell.y(), cell.x(), std::uint32_t(i)});
    }
    // Most severe first, then by row, then by column: a strict order of distinct cells.
    const auto moreSevere = [](const Ranked& a, const Ranked& b) {
        if (a.severity != b.severity)
            return a.severity > b.severity;
        if (a.y != b.y)
            return a.y < b.y;
        return a.x < b.x;
    };
    const auto listed = std::ptrdiff_t(std::min<std::size_t>(ranked.size(), listedCellLimit));
    if (listed < std::ptrdiff_t(ranked.size()))
        std::nth_element(ranked.begin(), ranked.begin() + listed, ranked.end(), moreSevere);
    std::sort(ranked.begin(), ranked.begin() + listed, moreSevere);
    report.cells.reserve(qsizetype(listed));
    for (std::ptrdiff_t i = 0; i < listed; ++i) {
        const CellMap::Cell& cell = cells[ranked[std::size_t(i)].index];
        report.cells.append(StitchDensityCell{cell.x(), cell.y(), std::int64_t(cell.penetrations), cell.threadMM()});
    }
    return report;
}

} // namespace stitch_density

namespace StitchDensity {

using namespace stitch_density;

StitchDensityReport analyze(const QList<StitchPoint>& stitches, double needleLimit, double threadLimit)
{
    CellMap map;
    DensityWalk walk(map, true);
    for (const StitchPoint& point : stitches)
        if (!walk.add(point))
            break;
    std::vector<Ranked> ranked;
    return reportOf(map, walk.complete(), needleLimit, threadLimit, ranked);
}

StitchDensityReport analyze(const StitchList& stitches, double needleLimit, double threadLimit)
{
    CellMap map;
    DensityWalk walk(map, true);
    stitches.forEachSpan([&walk](std::span<const StitchPoint> commands, qsizetype) {
        for (const StitchPoint& point : commands)
            if (!walk.add(point))
                return false;
        return true;
    });
    std::vector<Ranked> ranked;
    return reportOf(map, walk.complete(), needleLimit, threadLimit, ranked);
}

struct Grid::Cells {
    CellMap map;
    std::vector<Ranked> ranked;
};

Grid::Grid() : m_cells(std::make_unique<Cells>()) {}
Grid::~Grid() = default;
Grid::Grid(Grid&&) noexcept = default;
Grid& Grid::operator=(Grid&&) noexcept = default;

void Grid::clear()
{
    m_cells = std::make_unique<Cells>();
}

std::optional<std::int64_t> Grid::work(std::span<const StitchPoint> commands, double needleX, double needleY)
{
    // What DensityWalk counts, without a map.
    std::int64_t work = 0;
    for (const StitchPoint& point : commands) {
        if (point.command == StitchCommand::end)
            break;
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || std::fabs(point.x) >= coordinateLimitMM
            || std::fabs(point.y) >= coordinateLimitMM)
            return std::nullopt;
        if (point.command == StitchCommand::stitch && std::hypot(point.x - needleX, point.y - needleY) > 0)
            work += 2 + Crossings(needleX, point.x).remaining + Crossings(needleY, point.y).remaining;
        if (point.command == StitchCommand::stitch || point.command == StitchCommand::jump) {
            needleX = point.x;
            needleY = point.y;
        }
        work += 1;
    }
    return work;
}

void Grid::add(std::span<const StitchPoint> commands, double needleX, double needleY, int sign)
{
    DensityWalk walk(m_cells->map, false, sign, needleX, needleY);
    for (const StitchPoint& point : commands)
        if (!walk.add(point))
            break;
    m_cells->map.compact();
}

Grid::Taken Grid::take(std::span<const StitchPoint> commands, double needleX, double needleY, std::int64_t work)
{
    DensityWalk walk(m_cells->map, true, 1, needleX, needleY, work);
    bool ended = false;
    for (const StitchPoint& point : commands)
        if (!walk.add(point)) {
            ended = true;
            break;
        }
    Taken taken;
    taken.commands = walk.taken();
    taken.pierced = walk.pierced();
    taken.stopped = ended && !walk.complete();
    taken.work = walk.work() - work;
    return taken;
}

void Grid::takeOut(std::span<const StitchPoint> commands, double needleX, double needleY, const Taken& taken)
{
    DensityWalk walk(m_cells->map, false, -1, needleX, needleY);
    for (const StitchPoint& point : commands.first(std::size_t(taken.commands)))
        walk.add(point);
    if (taken.pierced)
        walk.pierce(commands[std::size_t(taken.commands)]);
    m_cells->map.compact();
}

std::int64_t Grid::cellCount() const
{
    return std::int64_t(m_cells->map.live());
}

StitchDensityReport Grid::report(double needleLimit, double threadLimit, bool complete) const
{
    return reportOf(m_cells->map, complete, needleLimit, threadLimit, m_cells->ranked);
}

} // namespace StitchDensity

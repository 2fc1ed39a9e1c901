#include "StitchDensity.h"

#include "Platform/Core/Cancellation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Budgets that keep a pathological plan from exhausting time or memory.
constexpr std::int64_t workBudget = 5'000'000;
constexpr std::int64_t cellBudget = 200'000;
constexpr double coordinateLimitMM = 10'000.0;
constexpr qsizetype listedCellLimit = 20'000;
constexpr double crossingEpsilon = 1e-9;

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
        double threadMM;

        std::int64_t x() const { return std::int64_t(key >> 16) - keyOffset; }
        std::int64_t y() const { return std::int64_t(key & 0xFFFF) - keyOffset; }
    };

    CellMap() : m_slots(1024, 0), m_recent(recentSize, 0) {}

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
        m_cells.push_back(Cell{key, 0, 0.0});
        m_slots[slot] = makeSlot(key, index);
        if (m_cells.size() * 2 > m_slots.size())
            grow();
        recent = makeSlot(key, index);
        return m_cells[index];
    }

    std::size_t size() const { return m_cells.size(); }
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
    const double t = threadLimit < 1 ? cell.threadMM : cell.threadMM / threadLimit;
    const double s = std::fmax(p, t);
    // A limit that is not a number cannot rank anything: such cells go last, so the
    // order stays a strict ordering.
    return std::isnan(s) ? -1.0 : s;
}

// The walk over the commands in order: the cells found so far and whether it stopped early.
class DensityWalk {
public:
    DensityWalk(double needleLimit, double threadLimit) : m_needleLimit(needleLimit), m_threadLimit(threadLimit) {}

    // Takes the next command; false once the walk has ended (an end command, a cancelled
    // task, an exhausted budget or an unusable coordinate).
    bool add(const StitchPoint& point)
    {
        if (point.command == StitchCommand::end)
            return false;
        if (Cancellation::isCancelled() || m_work >= workBudget || std::int64_t(m_map.size()) >= cellBudget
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
        return true;
    }

    StitchDensityReport report() const;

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
            if (m_work > workBudget) {
                m_map.at(floorInt(point.x), floorInt(point.y)).penetrations += 1;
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
                    m_map.at(floorInt(mx), floorInt(my)).threadMM += length * (b - a);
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
        m_map.at(floorInt(point.x), floorInt(point.y)).penetrations += 1;
        m_needleX = point.x;
        m_needleY = point.y;
        return true;
    }

    double m_needleLimit;
    double m_threadLimit;
    CellMap m_map;
    double m_needleX = 0.0;
    double m_needleY = 0.0;
    std::int64_t m_work = 0;
    bool m_complete = true;
};

StitchDensityReport DensityWalk::report() const
{
    StitchDensityReport report;
    const std::vector<CellMap::Cell>& cells = m_map.cells();
    report.complete = m_complete;
    report.cellCount = std::int64_t(cells.size());
    std::vector<std::pair<double, std::uint32_t>> ranked;
    ranked.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellMap::Cell& cell = cells[i];
        report.peakPenetrations = std::max(report.peakPenetrations, std::int64_t(cell.penetrations));
        report.peakThreadMM = std::max(report.peakThreadMM, cell.threadMM);
        if (double(cell.penetrations) > m_needleLimit || cell.threadMM > m_threadLimit)
            report.hotspotCount += 1;
        ranked.emplace_back(severity(cell, m_needleLimit, m_threadLimit), std::uint32_t(i));
    }
    auto moreSevere = [&cells](const std::pair<double, std::uint32_t>& a, const std::pair<double, std::uint32_t>& b) {
        if (a.first != b.first)
            return a.first > b.first;
        const CellMap::Cell& ca = cells[a.second];
        const CellMap::Cell& cb = cells[b.second];
        if (ca.y() != cb.y())
            return ca.y() < cb.y();
        return ca.x() < cb.x();
    };
    const auto listed = std::min<std::size_t>(ranked.size(), listedCellLimit);
    std::partial_sort(ranked.begin(), ranked.begin() + std::ptrdiff_t(listed), ranked.end(), moreSevere);
    report.cells.reserve(qsizetype(listed));
    for (std::size_t i = 0; i < listed; ++i) {
        const CellMap::Cell& cell = cells[ranked[i].second];
        report.cells.append(StitchDensityCell{cell.x(), cell.y(), std::int64_t(cell.penetrations), cell.threadMM});
    }
    return report;
}

} // namespace

namespace StitchDensity {

StitchDensityReport analyze(const QList<StitchPoint>& stitches, double needleLimit, double threadLimit)
{
    DensityWalk walk(needleLimit, threadLimit);
    for (const StitchPoint& point : stitches)
        if (!walk.add(point))
            break;
    return walk.report();
}

StitchDensityReport analyze(const StitchList& stitches, double needleLimit, double threadLimit)
{
    DensityWalk walk(needleLimit, threadLimit);
    stitches.forEachSpan([&walk](std::span<const StitchPoint> commands, qsizetype) {
        for (const StitchPoint& point : commands)
            if (!walk.add(point))
                return false;
        return true;
    });
    return walk.report();
}

} // namespace StitchDensity

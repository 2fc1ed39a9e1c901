#include "StitchDensity.h"

#include "Platform/Cancellation.h"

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

// The cell map: open addressing over packed (x, y) keys, values index into a dense list
// of cells. Coordinates are bounded by the walk, so the packing never collides.
class CellMap {
public:
    struct Cell {
        std::int64_t x;
        std::int64_t y;
        std::int64_t penetrations;
        double threadMM;
    };

    CellMap() { m_slots.assign(1024, -1); }

    Cell& at(std::int64_t x, std::int64_t y)
    {
        const std::uint64_t key = pack(x, y);
        if (key == m_lastKey)
            return m_cells[m_lastIndex];
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = hash(key) & mask;
        for (;;) {
            const std::int32_t index = m_slots[slot];
            if (index < 0)
                break;
            if (m_keys[std::size_t(index)] == key)
                return remember(key, index);
            slot = (slot + 1) & mask;
        }
        const auto index = std::int32_t(m_cells.size());
        m_cells.push_back(Cell{x, y, 0, 0.0});
        m_keys.push_back(key);
        m_slots[slot] = index;
        if (m_cells.size() * 2 > m_slots.size())
            grow();
        return remember(key, index);
    }

    std::size_t size() const { return m_cells.size(); }
    const std::vector<Cell>& cells() const { return m_cells; }

private:
    static std::uint64_t pack(std::int64_t x, std::int64_t y)
    {
        return (std::uint64_t(x + (std::int64_t(1) << 30)) << 32) | std::uint64_t(std::uint32_t(y + (std::int64_t(1) << 30)));
    }
    static std::size_t hash(std::uint64_t key)
    {
        key *= 0x9E3779B97F4A7C15ull;
        return std::size_t(key ^ (key >> 29));
    }
    Cell& remember(std::uint64_t key, std::int32_t index)
    {
        m_lastKey = key;
        m_lastIndex = std::size_t(index);
        return m_cells[m_lastIndex];
    }
    void grow()
    {
        std::vector<std::int32_t> table(m_slots.size() * 2, -1);
        const std::size_t mask = table.size() - 1;
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            std::size_t slot = hash(m_keys[i]) & mask;
            while (table[slot] >= 0)
                slot = (slot + 1) & mask;
            table[slot] = std::int32_t(i);
        }
        m_slots.swap(table);
    }

    std::vector<std::int32_t> m_slots;
    std::vector<std::uint64_t> m_keys;
    std::vector<Cell> m_cells;
    std::uint64_t m_lastKey = ~std::uint64_t(0);
    std::size_t m_lastIndex = 0;
};

std::int64_t cellOf(double v) { return std::int64_t(std::floor(v)); }

// Adds the parameters at which the segment start..end crosses integer grid lines.
void addCrossings(std::vector<double>& params, double start, double end)
{
    if (!(std::fabs(end - start) > crossingEpsilon))
        return;
    const double lo = std::min(start, end);
    const double hi = std::max(start, end);
    const auto first = std::int64_t(std::floor(lo)) + 1;
    const auto last = std::int64_t(std::ceil(hi)) - 1;
    for (std::int64_t k = first; k <= last; ++k)
        params.push_back((double(k) - start) / (end - start));
}

std::int64_t crossingCount(double start, double end)
{
    if (!(std::fabs(end - start) > crossingEpsilon))
        return 0;
    const double lo = std::min(start, end);
    const double hi = std::max(start, end);
    return std::max<std::int64_t>(0, (std::int64_t(std::ceil(hi)) - 1) - (std::int64_t(std::floor(lo)) + 1) + 1);
}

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

} // namespace

namespace StitchDensity {

StitchDensityReport analyze(const QList<StitchPoint>& stitches, double needleLimit, double threadLimit)
{
    StitchDensityReport report;
    CellMap map;
    std::vector<double> params;
    params.reserve(16);

    double needleX = 0.0;
    double needleY = 0.0;
    std::int64_t work = 0;
    bool complete = true;

    for (const StitchPoint& point : stitches) {
        if (point.command == StitchCommand::end)
            break;
        if (Cancellation::isCancelled() || work >= workBudget || std::int64_t(map.size()) >= cellBudget
            || !std::isfinite(point.x) || !std::isfinite(point.y) || std::fabs(point.x) >= coordinateLimitMM
            || std::fabs(point.y) >= coordinateLimitMM) {
            complete = false;
            break;
        }
        switch (point.command) {
        case StitchCommand::jump:
            needleX = point.x;
            needleY = point.y;
            break;
        case StitchCommand::trim:
        case StitchCommand::color:
        case StitchCommand::end:
            break;
        case StitchCommand::stitch: {
            map.at(cellOf(point.x), cellOf(point.y)).penetrations += 1;
            const double dx = point.x - needleX;
            const double dy = point.y - needleY;
            const double length = std::hypot(dx, dy);
            if (length > 0) {
                work += 2 + crossingCount(needleX, point.x) + crossingCount(needleY, point.y);
                if (work > workBudget) {
                    complete = false;
                    break;
                }
                params.clear();
                params.push_back(0.0);
                params.push_back(1.0);
                addCrossings(params, needleX, point.x);
                addCrossings(params, needleY, point.y);
                if (params.size() > 2)
                    std::sort(params.begin(), params.end());
                for (std::size_t i = 1; i < params.size(); ++i) {
                    const double a = params[i - 1];
                    const double b = params[i];
                    if (!(b - a > crossingEpsilon))
                        continue;
                    const double mx = needleX + (point.x - needleX) * (a + b) / 2;
                    const double my = needleY + (point.y - needleY) * (a + b) / 2;
                    map.at(cellOf(mx), cellOf(my)).threadMM += length * (b - a);
                }
            }
            needleX = point.x;
            needleY = point.y;
            break;
        }
        }
        if (!complete)
            break;
        work += 1;
    }

    const std::vector<CellMap::Cell>& cells = map.cells();
    report.complete = complete;
    report.cellCount = std::int64_t(cells.size());
    std::vector<std::pair<double, std::uint32_t>> ranked;
    ranked.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellMap::Cell& cell = cells[i];
        report.peakPenetrations = std::max(report.peakPenetrations, cell.penetrations);
        report.peakThreadMM = std::max(report.peakThreadMM, cell.threadMM);
        if (double(cell.penetrations) > needleLimit || cell.threadMM > threadLimit)
            report.hotspotCount += 1;
        ranked.emplace_back(severity(cell, needleLimit, threadLimit), std::uint32_t(i));
    }
    auto moreSevere = [&cells](const std::pair<double, std::uint32_t>& a, const std::pair<double, std::uint32_t>& b) {
        if (a.first != b.first)
            return a.first > b.first;
        const CellMap::Cell& ca = cells[a.second];
        const CellMap::Cell& cb = cells[b.second];
        if (ca.y != cb.y)
            return ca.y < cb.y;
        return ca.x < cb.x;
    };
    const auto listed = std::min<std::size_t>(ranked.size(), listedCellLimit);
    std::partial_sort(ranked.begin(), ranked.begin() + std::ptrdiff_t(listed), ranked.end(), moreSevere);
    report.cells.reserve(qsizetype(listed));
    for (std::size_t i = 0; i < listed; ++i) {
        const CellMap::Cell& cell = cells[ranked[i].second];
        report.cells.append(StitchDensityCell{cell.x, cell.y, cell.penetrations, cell.threadMM});
    }
    return report;
}

} // namespace StitchDensity

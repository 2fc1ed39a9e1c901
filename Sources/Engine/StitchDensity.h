#pragma once
#include <QList>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>

#include "Model/Models.h"
#include "Model/StitchList.h"

// One 1 x 1 mm cell of the density grid: it covers x <= X < x + 1, y <= Y < y + 1.
struct StitchDensityCell {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t penetrations = 0; // needle stitches that end in the cell
    double threadMM = 0.0;         // sewn thread lying in the cell, to 2^-36 mm a piece
    friend bool operator==(const StitchDensityCell&, const StitchDensityCell&) = default;
};

struct StitchDensityReport {
    QList<StitchDensityCell> cells; // most severe first, at most 20,000
    std::int64_t cellCount = 0;     // every touched cell, not only those listed
    std::int64_t hotspotCount = 0;  // touched cells over either limit
    std::int64_t peakPenetrations = 0;
    double peakThreadMM = 0.0;
    bool complete = true; // false when the walk stopped early
    friend bool operator==(const StitchDensityReport&, const StitchDensityReport&) = default;
};

// The density grid of a stitch plan.
namespace StitchDensity {

// Counts penetrations and sewn thread per 1 mm cell and ranks the cells by how far they
// exceed the limits (penetrations and mm of thread per cell). Never fails: a cancelled
// task, an exhausted work budget or an unusable coordinate end the walk early and give
// a report with complete == false holding the cells found so far.
StitchDensityReport analyze(const QList<StitchPoint>& stitches, double needleLimit, double threadLimit);
// The same for a plan kept in chunks, read where it lies.
StitchDensityReport analyze(const StitchList& stitches, double needleLimit, double threadLimit);
// A plan written out in place.
inline StitchDensityReport analyze(std::initializer_list<StitchPoint> stitches, double needleLimit, double threadLimit)
{
    return analyze(QList<StitchPoint>(stitches), needleLimit, threadLimit);
}

// The grid of a plan kept as the sum of runs of its commands, so that it can follow an edit:
// the runs the edit replaced are taken out and the new ones put in, and the grid then holds
// exactly what analyze finds on the edited plan, as long as that walk would be complete. A
// grid that meets an unusable coordinate or grows past the walk's budgets is no longer usable
// (report gives nothing) until it is cleared.
class Grid {
public:
    Grid();
    ~Grid();
    Grid(Grid&&) noexcept;
    Grid& operator=(Grid&&) noexcept;

    void clear();
    // Adds (`sign` 1) the commands of a run up to its first end command, walked from the needle
    // at (needleX, needleY), or takes out (-1) what adding the same run from there added.
    void add(std::span<const StitchPoint> commands, double needleX, double needleY, int sign);
    bool usable() const { return m_usable; }
    // The report analyze gives on the plan the grid holds; nothing when the grid is not usable.
    std::optional<StitchDensityReport> report(double needleLimit, double threadLimit) const;

private:
    struct Cells;
    std::unique_ptr<Cells> m_cells;
    std::int64_t m_work = 0;
    bool m_usable = true;
};

} // namespace StitchDensity

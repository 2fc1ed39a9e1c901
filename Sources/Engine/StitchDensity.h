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

// Budgets that keep a pathological plan from exhausting time or memory: the walk stops before
// a command once it has counted this much work (one unit per command and the parameters of
// each stitch) or touched this many cells.
inline constexpr std::int64_t workBudget = 5'000'000;
inline constexpr std::int64_t cellBudget = 200'000;

// The grid of a plan kept as the sum of runs of its commands, so that it can follow an edit:
// the runs the edit replaced are taken out and the new ones put in. Where analyze stops early
// (a budget, a position the grid cannot hold), it stops within one run: a grid that holds the
// runs before that one whole, and what take() puts in of it, holds exactly what analyze finds.
class Grid {
public:
    // What the walk took of a run: its first `commands` whole and, when `pierced`, the
    // penetration of the next one (a stitch whose pieces ran past the work budget). `stopped`
    // when the walk stops there rather than at an end command or after the run's last command;
    // `work` is what the run added to the work counted.
    struct Taken {
        qsizetype commands = 0;
        bool pierced = false;
        bool stopped = false;
        std::int64_t work = 0;
    };

    Grid();
    ~Grid();
    Grid(Grid&&) noexcept;
    Grid& operator=(Grid&&) noexcept;

    void clear();
    // The work the walk counts for the commands of a run up to its first end command, walked
    // from the needle at (needleX, needleY); nothing when one of them has a position the grid
    // cannot hold. A run the walk reaches with `w` units counted is taken whole when w plus
    // this stays below the work budget and the cells stay below theirs.
    static std::optional<std::int64_t> work(std::span<const StitchPoint> commands, double needleX, double needleY);
    // Adds (`sign` 1) the commands of a run up to its first end command, walked from the needle
    // at (needleX, needleY), or takes out (-1) what adding the same run from there added. For
    // runs the walk takes whole.
    void add(std::span<const StitchPoint> commands, double needleX, double needleY, int sign);
    // Adds what analyze's walk takes of a run when the runs before it counted `work` units and
    // the grid holds just those runs.
    Taken take(std::span<const StitchPoint> commands, double needleX, double needleY, std::int64_t work);
    // Takes out what take() added of the same run.
    void takeOut(std::span<const StitchPoint> commands, double needleX, double needleY, const Taken& taken);
    // The cells holding a contribution.
    std::int64_t cellCount() const;
    // The report analyze gives on the commands the grid holds, complete or stopped early.
    StitchDensityReport report(double needleLimit, double threadLimit, bool complete) const;

private:
    struct Cells;
    std::unique_ptr<Cells> m_cells;
};

} // namespace StitchDensity

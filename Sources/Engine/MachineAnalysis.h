#pragma once
#include <QList>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

#include "Engine/MachineSettings.h"
#include "Engine/StitchDensity.h"
#include "Model/Models.h"
#include "Model/StitchList.h"

// Checks a stitch plan against a machine setup and measures it. The single source of the
// plan's counts, lengths, bounds, estimates, density, flagged commands and findings.
namespace MachineAnalysis {

struct Result {
    StitchDensityReport density;
    std::optional<Bounds2D> sewnBounds;   // both ends of every needle stitch
    std::optional<Bounds2D> travelBounds; // both ends of every stitch and jump
    std::int64_t stitchCount = 0;
    std::int64_t jumpCount = 0;
    std::int64_t trimCount = 0;
    std::int64_t colorChangeCount = 0;
    double sewingLengthMM = 0.0;
    double travelLengthMM = 0.0;
    double topThreadMetersEstimate = 0.0;
    double bobbinMetersEstimate = 0.0;
    double estimatedMinutes = 0.0;
    double longestStitchMM = 0.0;
    std::int64_t longStitchCount = 0;
    std::int64_t tinyStitchCount = 0;
    std::int64_t untrimmedJumpCount = 0;
    std::int64_t outsideHoopCount = 0;
    std::int64_t invalidCoordinateCount = 0;
    bool fitsHoop = false;
    double hoopAvailableWidthMM = 0.0;
    double hoopAvailableHeightMM = 0.0;
    QList<MachineWarning> warnings; // in the fixed order of the checks
    QList<StitchInspectionIssue> issues; // plan order, at most 2,000

    // Findings that are not merely informational.
    std::int64_t warningCount() const;
    friend bool operator==(const Result&, const Result&) = default;
};

// The issue list stops growing at this size; the counters go on counting.
constexpr qsizetype maximumIssues = 2000;

// Never fails: bad input becomes findings. Pure; any thread. The walk looks at the task's
// cancellation (Cancellation::isCancelled) every few thousand commands and stops once it is
// cancelled: the result of a cancelled task is partial, for its caller to discard.
Result analyze(const QList<StitchPoint>& stitches, const MachineSettings& settings);
// The same for a plan kept in chunks, read where it lies: nothing is copied. Both give the
// same result for the same commands.
Result analyze(const StitchList& stitches, const MachineSettings& settings);
// A plan written out in place.
inline Result analyze(std::initializer_list<StitchPoint> stitches, const MachineSettings& settings)
{
    return analyze(QList<StitchPoint>(stitches), settings);
}

// The analysis of a plan that follows its edits: it keeps what each chunk of the plan it last
// analysed adds to the result, and for the next plan walks again only the chunks that plan does
// not share with it (and a chunk after one whose needle position, at its end, moved), then sums
// the chunks. An isolated edit of a few commands among a million costs the walk of their
// chunks, also on a plan whose density walk stops at its budgets (the grid keeps the commands
// before that place). Its result is always the one analyze gives on the same plan and settings:
// the lengths and the density grid's thread are summed exactly, so they do not depend on how the
// plan is cut into chunks. One follow runs at a time (any thread; a second caller waits); a
// follow the task cancels (Cancellation::isCancelled) keeps what it had and gives a partial
// result for its caller to discard.
class Follower {
public:
    Follower();
    ~Follower();
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    Result follow(const StitchList& stitches, const MachineSettings& settings);

    // Commands the last follow walked again, and whether it took the density grid's runs out and
    // put them in rather than walking the whole grid (for tests and benchmarks).
    qsizetype lastWalkedCommands() const;
    bool lastFollowedGrid() const;

private:
    struct State;
    std::mutex m_mutex;
    std::unique_ptr<State> m_state;
};

} // namespace MachineAnalysis

#pragma once
#include <QList>
#include <cstdint>
#include <initializer_list>

#include "Model/Models.h"
#include "Model/StitchList.h"

// One 1 x 1 mm cell of the density grid: it covers x <= X < x + 1, y <= Y < y + 1.
struct StitchDensityCell {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t penetrations = 0; // needle stitches that end in the cell
    double threadMM = 0.0;         // sewn thread lying in the cell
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

} // namespace StitchDensity

#pragma once
#include "Engine/StitchDensity.h"

// A density report of two cells, one of them above the thresholds the tests give the map
// (16 penetrations, 8 mm of thread).
inline StitchDensityReport smallDensityReport()
{
    StitchDensityReport report;
    report.cells = {{0, 0, 20, 4}, {1, 1, 12, 2}};
    report.cellCount = report.cells.size();
    report.peakPenetrations = 20;
    report.peakThreadMM = 4;
    return report;
}

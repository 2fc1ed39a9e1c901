#pragma once
#include <QList>
#include <QString>
#include <cstdint>

#include "AIRequests/VantorAIQualityReport.h"

// The words and figures of an AI plan's stitch check.
namespace AIQualityReviewText {

struct Metric {
    QString title;
    std::int64_t before = 0;
    std::int64_t after = 0;
};

// Colour changes + 1 for a plan that sews at least one stitch, else 0.
std::int64_t threadBlocks(const MachineAnalysis::Result& result);
// The prepared copy's sewn size, "%.3f × %.3f in" (0 × 0 without sewn stitches).
QString finishedSize(const MachineAnalysis::Result& after);
// Stitches, trims, thread blocks and short stitches, before and after.
QList<Metric> metrics(const VantorAIQualityReport& report);
// "1,234 → 1,240": digits grouped by thousands with a comma, whatever the process locale.
QString metricValue(const Metric& metric);
QString grouped(std::int64_t value);
// "Density hotspots: a → b · peak penetrations/mm²: c → d", plain digits.
QString densityLine(const VantorAIQualityReport& report);
// "<e> errors · <w> warnings · <i> notes".
QString findingsTitle(const QList<MachineWarning>& findings);
// "<title>: <message>".
QString findingLine(const MachineWarning& finding);
QString exportStatus(bool canExport);
QString headerSymbol(bool canExport);
QString incompleteDensity();

} // namespace AIQualityReviewText

/*
 * Turns a quality report into the strings of the stitch check. The functions keep no state:
 * metrics() gathers the raw pairs, metricValue() formats one pair through grouped(), and the
 * others build whole lines or pick a fixed text. The words are literals and do not pass through
 * tr().
 */
#include "AIViews/AIQualityReviewText.h"

#include "Platform/Core/NumberFormat.h"

namespace AIQualityReviewText {

// Three colour changes split the sewing into four blocks. The test for a stitch comes first,
// because the + 1 would otherwise report one block for an empty design.
std::int64_t threadBlocks(const MachineAnalysis::Result& result)
{
    return result.stitchCount >= 1 ? result.colorChangeCount + 1 : 0;
}

QString finishedSize(const MachineAnalysis::Result& after)
{
    // The bounds are in millimetres and 25.4 of them make an inch, so a width of 101.6 is shown as
    // 4.000. Without bounds both figures keep their 0.
    double width = 0.0;
    double height = 0.0;
    if (after.sewnBounds) {
        width = (after.sewnBounds->maxX - after.sewnBounds->minX) / 25.4;
        height = (after.sewnBounds->maxY - after.sewnBounds->minY) / 25.4;
    }
    return NumberFormat::fixed(width, 3) + QStringLiteral(" × ") + NumberFormat::fixed(height, 3) + QStringLiteral(" in");
}

QList<Metric> metrics(const VantorAIQualityReport& r)
{
    return {
        {QStringLiteral("Stitches"), r.before.stitchCount, r.after.stitchCount},
        {QStringLiteral("Trims"), r.before.trimCount, r.after.trimCount},
        {QStringLiteral("Thread blocks"), threadBlocks(r.before), threadBlocks(r.after)},
        {QStringLiteral("Short stitches"), r.before.tinyStitchCount, r.after.tinyStitchCount},
    };
}

QString grouped(std::int64_t value)
{
    const QString digits = NumberFormat::integer(value);
    // The minus sign is set aside before counting, or -123 would be taken for four characters and
    // become -,123.
    const qsizetype sign = digits.startsWith(QLatin1Char('-')) ? 1 : 0;
    QString out = digits.left(sign);
    const qsizetype length = digits.size() - sign;
    for (qsizetype i = 0; i < length; ++i) {
        // A comma goes before a digit when the digits still to come, this one included, are a
        // multiple of three. For 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving
        // 1,234,567. The test i > 0 keeps 123456 from starting with a comma.
        if (i > 0 && (length - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[sign + i];
    }
    return out;
}

QString metricValue(const Metric& metric)
{
    return grouped(metric.before) + QStringLiteral(" → ") + grouped(metric.after);
}

QString densityLine(const VantorAIQualityReport& r)
{
    return QStringLiteral("Density hotspots: ") + NumberFormat::integer(r.before.density.hotspotCount) + QStringLiteral(" → ")
           + NumberFormat::integer(r.after.density.hotspotCount) + QStringLiteral(" · peak penetrations/mm²: ")
           + NumberFormat::integer(r.before.density.peakPenetrations) + QStringLiteral(" → ")
           + NumberFormat::integer(r.after.density.peakPenetrations);
}

QString findingsTitle(const QList<MachineWarning>& findings)
{
    std::int64_t errors = 0, warnings = 0, notes = 0;
    // Each finding adds to the one counter of its severity, and the title joins all three parts
    // even when a counter is 0.
    for (const MachineWarning& f : findings) {
        switch (f.severity) {
        case MachineWarning::Severity::error: ++errors; break;
        case MachineWarning::Severity::warning: ++warnings; break;
        case MachineWarning::Severity::info: ++notes; break;
        }
    }
    return NumberFormat::counted(errors, QStringLiteral("error"), QStringLiteral("errors")) + QStringLiteral(" · ")
           + NumberFormat::counted(warnings, QStringLiteral("warning"), QStringLiteral("warnings")) + QStringLiteral(" · ")
           + NumberFormat::counted(notes, QStringLiteral("note"), QStringLiteral("notes"));
}

QString findingLine(const MachineWarning& finding) { return finding.title + QStringLiteral(": ") + finding.message; }

QString exportStatus(bool canExport)
{
    return canExport ? QStringLiteral("Encoded DST checks passed. Export warnings and a physical sew-out still need review.")
                     : QStringLiteral("Resolve the export errors before applying this plan. Adjust your request or machine setup.");
}

QString headerSymbol(bool canExport)
{
    return canExport ? QStringLiteral("checkmark.shield") : QStringLiteral("exclamationmark.shield");
}

QString incompleteDensity() { return QStringLiteral("Density analysis is incomplete."); }

} // namespace AIQualityReviewText

/*
 * Extends the operator report with a sheet for one job: its details, a line for each thread block
 * and the sew-out history. text() analyses the stitches to learn the number of blocks, then
 * appends the lines of jobSheetLines() to the plain report. That function leaves optional details
 * to field(), threads to blockLine() and each sew-out to sewOutLines(). Blocks are counted from 0
 * in the data and from 1 on paper.
 */
#include "ProductionReportJobSheet.h"

#include "Engine/MachineAnalysis.h"
#include "Platform/Core/NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace {

const QString dot = QStringLiteral(" \u00B7 ");

// One "Label: value" line for a value that holds more than white space.
void field(const QString& label, const QString& value, QStringList& lines)
{
    // Trimmed both for the test and for the output: "  A12 " under "Job" gives "Job: A12", and a
    // value of spaces alone adds no line.
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty())
        lines << label + QStringLiteral(": ") + trimmed;
}

// The line of one thread block: its colour and the spool assigned to it.
QString blockLine(std::int64_t block, const QStringList& threadColors, const ProductionJob& job)
{
    // Empty when the plan lists fewer colours than it has blocks; the recorded assignment then
    // supplies the colour.
    const std::optional<QString> color =
        block < threadColors.size() ? std::optional<QString>(threadColors[qsizetype(block)]) : std::nullopt;
    // Points into `job.threads`, which outlives this call. If two assignments name the same block,
    // the first one in the list wins.
    const ProductionThread* assignment = nullptr;
    for (const ProductionThread& thread : job.threads) {
        if (thread.blockIndex == block) {
            assignment = &thread;
            break;
        }
    }

    // The plan's own colour comes before the recorded one, so the line shows what will be sewn
    // now.
    QString line = NumberFormat::integer(block + 1) + QStringLiteral(". ");
    if (color)
        line += *color;
    else if (assignment)
        line += assignment->colorHex;
    else
        line += QStringLiteral("Color not specified");
    if (!assignment)
        return line + dot + QStringLiteral("Assign brand and color number on the machine.");

    QStringList kept;
    // Empty parts are dropped before joining, so no separator stands without a value.
    for (const QString* part : {&assignment->brand, &assignment->colorNumber, &assignment->description, &assignment->weight})
        if (!part->isEmpty())
            kept << *part;
    if (!kept.isEmpty())
        line += dot + kept.join(dot);
    // Compared without regard to case, so "#ff0000" matches "#FF0000". Block 1 with plan colour
    // #112233, recorded colour #445566 and only the number 1801 reads "2. #112233 · 1801
    // [RECONFIRM: thread details were recorded for #445566] [brand / color number incomplete]".
    // Without a plan colour there is nothing to compare.
    if (color && color->toUpper() != assignment->colorHex.toUpper())
        line += QStringLiteral(" [RECONFIRM: thread details were recorded for ") + assignment->colorHex + QLatin1Char(']');
    if (assignment->brand.isEmpty() || assignment->colorNumber.isEmpty())
        line += QStringLiteral(" [brand / color number incomplete]");
    return line;
}

// Appends the lines of one record. Unlike field(), the second line keeps its labels even when a
// value is empty.
void sewOutLines(const SewOutRecord& record, QStringList& lines)
{
    lines << record.date.iso8601() + dot + rawValue(record.result) + QStringLiteral(" \u00B7 Revision: ")
            + (record.revisionLabel.isEmpty() ? QStringLiteral("Not recorded") : record.revisionLabel);
    lines << QStringLiteral("Operator: ") + record.operatorName + QStringLiteral(" \u00B7 Machine: ") + record.machine
            + QStringLiteral(" \u00B7 Material: ") + record.material + QStringLiteral(" \u00B7 Stabilizer: ")
            + record.stabilizer;
    // Prints a size only when it is present, finite and above zero, so an unset or meaningless
    // measurement leaves no line.
    auto measurement = [&lines](const char* label, const std::optional<double>& valueMM) {
        if (valueMM && std::isfinite(*valueMM) && *valueMM > 0)
            lines << QLatin1String(label) + NumberFormat::fixed(*valueMM, 2) + QStringLiteral(" mm");
    };
    measurement("Measured width: ", record.measuredWidthMM);
    measurement("Measured height: ", record.measuredHeightMM);
    if (!record.notes.isEmpty())
        lines << record.notes;
}

} // namespace

namespace ProductionReport {

QStringList jobSheetLines(const ProductionJob& job, const std::optional<QString>& revisionLabel,
                          const QStringList& threadColors, std::int64_t blockCount)
{
    QStringList lines;
    lines << QStringLiteral("JOB & OPERATOR SHEET");
    // A missing label and a blank one both leave the line out.
    if (revisionLabel)
        field(QStringLiteral("Project revision"), *revisionLabel, lines);
    field(QStringLiteral("Job"), job.jobNumber, lines);
    field(QStringLiteral("Customer"), job.customer, lines);
    field(QStringLiteral("Order"), job.orderReference, lines);
    lines << QStringLiteral("Job status: ") + rawValue(job.status);
    // A stored quantity of zero or less is printed as 1.
    lines << QStringLiteral("Quantity: ") + NumberFormat::integer(std::max<std::int64_t>(1, job.quantity));
    field(QStringLiteral("Garment / product"), job.garment, lines);
    field(QStringLiteral("Material"), job.material, lines);
    field(QStringLiteral("Stabilizer"), job.stabilizer, lines);
    field(QStringLiteral("Topping"), job.topping, lines);
    field(QStringLiteral("Needle"), job.needle, lines);
    field(QStringLiteral("Machine"), job.machine, lines);
    field(QStringLiteral("Operator"), job.operatorName, lines);
    if (!job.notes.isEmpty())
        lines << QString() << QStringLiteral("JOB INSTRUCTIONS") << job.notes;

    lines << QString() << QStringLiteral("THREAD SPECIFICATIONS (sewing order)");
    // Driven by the block count and not by the assignments, so a block without a thread still gets
    // its line. A count of 0 leaves the heading alone.
    for (std::int64_t block = 0; block < blockCount; ++block)
        lines << blockLine(block, threadColors, job);
    for (const ProductionThread& thread : job.threads) {
        // With 3 blocks the valid indexes are 0 to 2, so an assignment for 3 or higher belongs to
        // no block here. One notice covers them all, hence the break.
        if (thread.blockIndex >= blockCount) {
            lines << QStringLiteral("Previous assignments for removed thread blocks remain in the editable project; "
                                    "they are not active in this export.");
            break;
        }
    }

    if (!job.sewOuts.isEmpty()) {
        lines << QString() << QStringLiteral("SEW-OUT HISTORY");
        // Sorted as a copy because the job is read-only here. The stable sort keeps records with
        // equal dates in their stored order.
        QList<SewOutRecord> records = job.sewOuts;
        std::stable_sort(records.begin(), records.end(),
                         [](const SewOutRecord& a, const SewOutRecord& b) { return a.date < b.date; });
        for (const SewOutRecord& record : records)
            sewOutLines(record, lines);
    }
    return lines;
}

QString text(const QString& name, const QList<StitchPoint>& stitches, const MachineSettings& settings,
             const ProductionJob& job, const std::optional<QString>& revisionLabel, const QStringList& threadColors)
{
    const MachineAnalysis::Result analysis = MachineAnalysis::analyze(stitches, settings);
    // Each colour change starts another block, so 2 changes mean 3 blocks; a plan without needle
    // stitches has none, whatever changes it contains.
    const std::int64_t blocks = analysis.stitchCount < 1 ? 0 : analysis.colorChangeCount + 1;
    // The plain report already ends its last line, so the extra break leaves one blank line before
    // the sheet.
    return text(name, stitches, settings) + QLatin1Char('\n')
        + jobSheetLines(job, revisionLabel, threadColors, blocks).join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace ProductionReport

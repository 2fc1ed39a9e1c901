/*
 * Turns a stitch list and machine settings into the operator's plain-text report. Each public
 * function runs the machine analysis and passes the result to reportText(), which builds the lines
 * in a fixed order and joins them at the end. The analysis supplies the measured figures, and the
 * settings supply the hoop, fabric, speed and operator notes. The plan variant differs only in its
 * heading and an added line under the name.
 */
#include "ProductionReport.h"

#include "Engine/MachineAnalysis.h"
#include "Platform/Core/NumberFormat.h"

#include <QStringList>

namespace {

using NumberFormat::fixed;

QString integer(std::int64_t n) { return NumberFormat::integer(n); }

// Notes count as present when they hold anything besides spaces, tabs and line breaks.
bool hasNotes(const QString& notes)
{
    for (QChar c : notes) {
        // `continue` belongs to the loop, so a blank character moves on to the next one, and the
        // first other character decides. Other Unicode spaces, such as the no-break space, count
        // as content.
        switch (c.unicode()) {
        case u' ':
        case u'\t':
        case u'\n':
        case u'\r':
        case u'\v':
        case u'\f':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            continue;
        default:
            return true;
        }
    }
    // Reached for empty text or text made only of the blanks listed above.
    return false;
}

const QString productionHeading = QStringLiteral("TAVOLIN VANTOR \u00B7 PRODUCTION REPORT");

// The report of an analysis made with `settings`, under `heading`; `measured`, when given, is
// a line after the name that says what the figures were measured on.
QString reportText(const QString& name, const MachineAnalysis::Result& a, const MachineSettings& settings,
                   const QString& heading = productionHeading, const QString& measured = {})
{
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString times = QStringLiteral(" \u00D7 ");

    QStringList lines;
    // The name is written as given: an empty one leaves an empty second line, and one with a line
    // break takes up more than one line.
    lines << heading << name;
    if (!measured.isEmpty())
        lines << measured;
    // An empty string in the list becomes a blank line when the list is joined.
    lines << QString();
    // Without sewn bounds the footprint line is left out, rather than printed as zero. A footprint
    // of 50.8 by 25.4 mm also reads 2.000 × 1.000 in.
    if (a.sewnBounds) {
        const double w = a.sewnBounds->width();
        const double h = a.sewnBounds->height();
        lines << QStringLiteral("Sewn footprint: ") + fixed(w, 1) + times + fixed(h, 1) + QStringLiteral(" mm (")
                + fixed(w / 25.4, 3) + times + fixed(h / 25.4, 3) + QStringLiteral(" in)");
    }
    lines << QStringLiteral("Hoop: ") + fixed(settings.hoopWidth, 1) + times + fixed(settings.hoopHeight, 1)
            + QStringLiteral(" mm") + dot + QStringLiteral("safety margin ") + fixed(settings.margin, 1) + QStringLiteral(" mm");
    lines << QStringLiteral("Hoop origin: centered at X 0 / Y 0");
    // The verdict comes from the analysis while the hoop line above it prints the settings, so
    // both must describe the same hoop.
    lines << QStringLiteral("Fit: ") + (a.fitsHoop ? QStringLiteral("Inside safe area") : QStringLiteral("Needs review"));
    lines << QStringLiteral("Fabric: ") + rawValue(settings.fabric);
    lines << QString();
    lines << QStringLiteral("Needle stitches: ") + integer(a.stitchCount);
    lines << QStringLiteral("Jump commands: ") + integer(a.jumpCount);
    lines << QStringLiteral("Trims: ") + integer(a.trimCount);
    lines << QStringLiteral("Thread changes: ") + integer(a.colorChangeCount);
    // Lengths arrive in millimetres and are printed in metres: 12500 becomes 12.50 m.
    lines << QStringLiteral("Sewn path: ") + fixed(a.sewingLengthMM / 1000, 2) + QStringLiteral(" m") + dot
            + QStringLiteral("jump travel: ") + fixed(a.travelLengthMM / 1000, 2) + QStringLiteral(" m");
    lines << QString();
    lines << QStringLiteral("Estimated machine time: ") + fixed(a.estimatedMinutes, 1) + QStringLiteral(" minutes at ")
            + fixed(settings.speedSPM, 0) + QStringLiteral(" stitches/minute");
    lines << QStringLiteral("Estimated top thread: ") + fixed(a.topThreadMetersEstimate, 2) + QStringLiteral(" m") + dot
            + QStringLiteral("bobbin: ") + fixed(a.bobbinMetersEstimate, 2) + QStringLiteral(" m");
    // These figures are plain text and are not read from the analysis. A change to its time or
    // thread model has to be repeated in these two sentences.
    lines << QStringLiteral("Time model: 15% sewing allowance, 2 seconds/trim, 8 seconds/thread change, 500 mm/min jump travel.");
    lines << QStringLiteral("Thread model: sewn path plus penetration and trim-tail allowances. Actual consumption and timing vary.");
    lines << QString();
    lines << QStringLiteral("REVIEW");
    lines << QStringLiteral("Density grid: 1 \u00D7 1 mm at machine origin; includes ties and underlay, excludes jumps.");
    lines << QStringLiteral("Peak needle penetrations/mm\u00B2: ") + integer(a.density.peakPenetrations);
    lines << QStringLiteral("Peak sewn thread mm/mm\u00B2: ") + fixed(a.density.peakThreadMM, 2);
    // Completeness stands beside the count because a low number from an incomplete analysis does
    // not show that the design has few hotspots.
    lines << QStringLiteral("Density hotspots: ") + integer(a.density.hotspotCount) + dot + QStringLiteral("analysis ")
            + (a.density.complete ? QStringLiteral("complete") : QStringLiteral("incomplete"));
    lines << QStringLiteral("Density thresholds are advisory and must be calibrated to the fabric, thread and machine.");
    lines << QString();
    // One of the two branches always adds something, so the REVIEW section never ends without a
    // statement about findings.
    if (a.warnings.isEmpty()) {
        lines << QStringLiteral("No issues detected by the current checks.");
    } else {
        // One entry per warning in the order of the analysis, with no sorting by severity. A raw
        // value of "error" would be printed as [ERROR].
        for (const MachineWarning& w : a.warnings)
            lines << QLatin1Char('[') + rawValue(w.severity).toUpper() + QStringLiteral("] ") + w.title
                    + QStringLiteral(": ") + w.message;
    }
    lines << QString();
    lines << QStringLiteral("DST stores stitches and thread-change commands; choose thread colors on your machine.");
    lines << QStringLiteral("Test-sew on the intended fabric and stabilizer before production.");
    // Blank notes leave out the heading as well. Otherwise the text goes in untrimmed, with its
    // own line breaks.
    if (hasNotes(settings.operatorNotes))
        lines << QString() << QStringLiteral("OPERATOR NOTES") << settings.operatorNotes;
    // The join puts breaks only between lines, so the last one is added here. The job sheet relies
    // on this ending to place its blank separator line.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

namespace ProductionReport {

// Relies on the default heading and the empty `measured`, so no extra line follows the name.
QString text(const QString& name, const QList<StitchPoint>& stitches, const MachineSettings& settings)
{
    return reportText(name, MachineAnalysis::analyze(stitches, settings), settings);
}

QString text(const QString& name, const StitchList& stitches, const MachineSettings& settings)
{
    return reportText(name, MachineAnalysis::analyze(stitches, settings), settings);
}

// Goes through the same layout as text(), so a line added to reportText() appears in both kinds of
// report.
QString planText(const QString& name, const StitchList& stitches, const MachineSettings& settings)
{
    return reportText(name, MachineAnalysis::analyze(stitches, settings), settings,
                      QStringLiteral("TAVOLIN VANTOR \u00B7 STITCH PLAN REPORT"),
                      QStringLiteral("Measured on the stitch plan in the editor. A production package's report is measured on "
                                     "its DST file and can differ."));
}

} // namespace ProductionReport

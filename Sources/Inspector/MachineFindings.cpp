/*
 * Turns the result of a machine analysis into what is painted: a badge, an icon with its tone,
 * filter titles and the texts of an issue row. The functions keep no state apart from one constant
 * list, so their answers depend on the arguments alone. The rule for which kinds a filter admits
 * sits in shows(), and filtered() applies it issue by issue. MachineIssuesModel formats its rows
 * through the text functions at the end.
 */
#include "Inspector/MachineFindings.h"

#include "Platform/Core/NumberFormat.h"

namespace MachineFindings {

using Kind = StitchInspectionIssue::Kind;

Badge badge(const MachineAnalysis::Result& analysis, bool updating)
{
    const std::int64_t warnings = analysis.warningCount();
    Badge b;
    b.warns = warnings > 0;
    // The first match wins: with 3 warnings during an update the text is UPDATING, not 3, while
    // warns is already set to true.
    if (updating)
        b.text = QStringLiteral("UPDATING");
    else if (analysis.stitchCount == 0)
        b.text = QStringLiteral("EMPTY");
    else if (warnings > 0)
        b.text = NumberFormat::integer(warnings);
    else
        b.text = QStringLiteral("CLEAR");
    return b;
}

FindingStyle style(MachineWarning::Severity severity)
{
    switch (severity) {
    case MachineWarning::Severity::error: return {QStringLiteral("exclamationmark.triangle.fill"), Tone::red};
    case MachineWarning::Severity::warning: return {QStringLiteral("exclamationmark.triangle.fill"), Tone::orange};
    case MachineWarning::Severity::info: break;
    }
    // Info leaves the switch for this return, which also gives a value outside the enumerators a
    // defined result.
    return {QStringLiteral("info.circle"), Tone::secondary};
}

const QList<InspectionFilter>& allInspectionFilters()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<InspectionFilter> all{InspectionFilter::attention, InspectionFilter::travel, InspectionFilter::shortStitch,
                                             InspectionFilter::outside};
    return all;
}

QString title(InspectionFilter filter)
{
    switch (filter) {
    case InspectionFilter::attention: return QStringLiteral("Needs review");
    case InspectionFilter::travel: return QStringLiteral("All jumps");
    case InspectionFilter::shortStitch: return QStringLiteral("Short stitches");
    case InspectionFilter::outside: break;
    }
    return QStringLiteral("Outside hoop");
}

bool shows(InspectionFilter filter, Kind kind)
{
    switch (filter) {
    // The filters overlap: an untrimmed jump also passes travel, and a command outside the hoop
    // also passes its own filter. Tiny stitches and plain jumps are left out here.
    case InspectionFilter::attention: return kind == Kind::longStitch || kind == Kind::untrimmedJump || kind == Kind::outsideHoop;
    case InspectionFilter::travel: return kind == Kind::untrimmedJump || kind == Kind::jump;
    case InspectionFilter::shortStitch: return kind == Kind::tinyStitch;
    case InspectionFilter::outside: break;
    }
    return kind == Kind::outsideHoop;
}

QList<StitchInspectionIssue> filtered(const QList<StitchInspectionIssue>& issues, InspectionFilter filter)
{
    QList<StitchInspectionIssue> result;
    for (const StitchInspectionIssue& issue : issues)
        if (shows(filter, issue.kind))
            result.append(issue);
    return result;
}

QString commandNumber(const StitchInspectionIssue& issue)
{
    // The index counts from 0, so index 0 reads as command 1.
    return NumberFormat::integer(issue.index + 1);
}

QString lengthText(const StitchInspectionIssue& issue)
{
    return NumberFormat::fixed(issue.lengthMM, 2);
}

QString tooltip(const StitchInspectionIssue& issue)
{
    return QStringLiteral("Select command ") + commandNumber(issue) + QStringLiteral(" in the stitch preview");
}

bool revealsJumps(Kind kind)
{
    return kind == Kind::untrimmedJump || kind == Kind::jump;
}

} // namespace MachineFindings

#pragma once
#include <QList>
#include <QString>
#include <cstdint>

#include "Engine/MachineAnalysis.h"

// How the Machine tab presents the findings and the flagged needle commands of a machine
// analysis: the status badge, the icon of a finding, the inspection filter and the texts of
// an issue row. Pure functions; the panel owns the state they read.
namespace MachineFindings {

// The colours the panel paints with, named by meaning.
enum class Tone : std::uint8_t { secondary, green, orange, red };

struct Badge {
    QString text;
    bool warns = false; // the capsule is orange (else green)
};
// "UPDATING" while the plan or its analysis is being recomputed, "EMPTY" for a plan without
// stitches, the number of warnings and errors, or "CLEAR". The colour follows the warnings
// alone, whatever the text says.
Badge badge(const MachineAnalysis::Result& analysis, bool updating);

struct FindingStyle {
    QString symbol;
    Tone tone = Tone::secondary;
};
FindingStyle style(MachineWarning::Severity severity);

// Which flagged commands the inspection list shows. The picker offers them in this order;
// the title is the raw value.
enum class InspectionFilter : std::uint8_t { attention, travel, shortStitch, outside };
const QList<InspectionFilter>& allInspectionFilters();
QString title(InspectionFilter filter);
bool shows(InspectionFilter filter, StitchInspectionIssue::Kind kind);
// The issues the filter shows, in the analysis's order.
QList<StitchInspectionIssue> filtered(const QList<StitchInspectionIssue>& issues, InspectionFilter filter);

// The list shows at most this many rows, then a note.
constexpr qsizetype maximumRows = 80;

// Texts of one issue row: the command number counts from 1.
QString commandNumber(const StitchInspectionIssue& issue);
QString lengthText(const StitchInspectionIssue& issue);
QString tooltip(const StitchInspectionIssue& issue);
// Choosing these kinds switches jump display on.
bool revealsJumps(StitchInspectionIssue::Kind kind);

} // namespace MachineFindings

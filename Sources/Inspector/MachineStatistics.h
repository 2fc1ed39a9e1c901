#pragma once
#include <QList>
#include <QString>
#include <cstdint>

#include "Engine/MachineAnalysis.h"

// The texts of the Machine tab's "Stitch plan" section and of its hoop fit card. Every figure
// comes from a machine analysis; these functions only convert units and format, always with
// a period as decimal separator and a comma between groups of three digits, whatever the
// process locale.
namespace MachineStatistics {

// A whole number with its thousands grouped: 12345 -> "12,345", -1234 -> "-1,234".
QString grouped(std::int64_t value);

struct Stat {
    QString label;
    QString value;
};
// The six cells of the statistics grid, row by row (two per row).
QList<Stat> cells(const MachineAnalysis::Result& analysis);
// "≈ 11.5 min"
QString machineTime(const MachineAnalysis::Result& analysis);
// "≈ top / bobbin m"
QString threadUsage(const MachineAnalysis::Result& analysis);

// The hoop fit card's lines.
struct FitCard {
    QString symbol;
    enum class Tone : std::uint8_t { secondary, green, orange } tone = Tone::secondary;
    QString title;
    bool fits = false;      // the card's fill and outline: green, else orange
    QString footprint;      // "w × h mm", empty without sewn bounds
    QString footprintInches; // "w × h inches · sewn footprint", empty without sewn bounds
    QString placeholder;    // shown instead of the footprint lines
    QString safeArea;
};
FitCard fitCard(const MachineAnalysis::Result& analysis, bool updating);

} // namespace MachineStatistics

#pragma once
#include <QList>
#include <QString>

#include "Engine/MachineSettings.h"
#include "Model/Models.h"

// The plain-text report handed to the operator who sews a design.
namespace ProductionReport {

// Hoop, fit, counts, lengths, time and thread estimates, density figures and every
// finding of the machine analysis, as lines joined by "\n" and ended by one "\n".
// Numbers always use a period as decimal separator. Never fails.
QString text(const QString& name, const QList<StitchPoint>& stitches, const MachineSettings& settings);

} // namespace ProductionReport

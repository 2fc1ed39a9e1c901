#pragma once
#include <QList>
#include <QString>
#include <initializer_list>

#include "Engine/MachineSettings.h"
#include "Model/Models.h"
#include "Model/StitchList.h"

// The plain-text report handed to the operator who sews a design.
namespace ProductionReport {

// Hoop, fit, counts, lengths, time and thread estimates, density figures and every
// finding of the machine analysis, as lines joined by "\n" and ended by one "\n".
// Numbers always use a period as decimal separator. Never fails.
QString text(const QString& name, const QList<StitchPoint>& stitches, const MachineSettings& settings);
// The same for a plan kept in chunks, read where it lies.
QString text(const QString& name, const StitchList& stitches, const MachineSettings& settings);
// A plan written out in place.
inline QString text(const QString& name, std::initializer_list<StitchPoint> stitches, const MachineSettings& settings)
{
    return text(name, QList<StitchPoint>(stitches), settings);
}

// The same figures measured on the stitch plan in the editor rather than on the DST file a
// production package carries, so titled "STITCH PLAN REPORT" and saying so under the name: the
// file's 0.1 mm grid and split moves can give other counts, lengths and hotspots, and the
// package's "PRODUCTION REPORT" is the one measured on the file.
QString planText(const QString& name, const StitchList& stitches, const MachineSettings& settings);

} // namespace ProductionReport

#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "Engine/MachineSettings.h"
#include "Production/ProductionReport.h"
#include "Model/Models.h"
#include "Document/ProductionJob.h"

namespace ProductionReport {

// The plain operator report followed by the job and operator sheet: the job's identity and
// recipe, the thread to load for every colour block of `stitches` in sewing order, and the
// sew-out history, oldest first. `threadColors` holds the colour of each block, block 0
// first; `revisionLabel` names the exact project revision the sheet belongs to. Pure.
QString text(const QString& name, const QList<StitchPoint>& stitches, const MachineSettings& settings,
             const ProductionJob& job, const std::optional<QString>& revisionLabel, const QStringList& threadColors);

// The lines of the job and operator sheet alone, for a plan of `blockCount` thread blocks.
QStringList jobSheetLines(const ProductionJob& job, const std::optional<QString>& revisionLabel,
                          const QStringList& threadColors, std::int64_t blockCount);

} // namespace ProductionReport

#pragma once
#include <QList>

#include "Engine/MachineAnalysis.h"
#include "Engine/MachineSettings.h"

// The review of an AI result: the machine analyses before and after it, and the export
// review's findings and verdict on the new stitch plan. Shown, never stored.
struct VantorAIQualityReport {
    MachineAnalysis::Result before;
    MachineAnalysis::Result after;
    QList<MachineWarning> findings;
    bool canExport = false;
};

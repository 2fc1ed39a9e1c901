#pragma once
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QUuid>
#include <functional>

#include "Document/VantorAIWorkflow.h"
#include "AIModel/AIWorkflowEditing.h"
#include "AIRequests/VantorAIQualityReport.h"
#include "Document/ProjectFile.h"
#include "Model/EmbroideryShape.h"

// Preparing a validated edit workflow on a copy of the design and reviewing the result.
namespace AIPlanReview {

// The copy, its review, whether locked objects had to be edited, and its preview (PNG).
struct Preparation {
    VantorAIWorkflowResult built;
    VantorAIQualityReport report;
    bool locked = false;
    QByteArray preview;
};

using Preparer = std::function<VantorAIWorkflowResult(const VantorAIWorkflow&, const QList<EmbroideryShape>&,
                                                      const QSet<QUuid>&, bool allowLocked)>;

// Applies the workflow (once more with locked objects allowed when the first attempt is
// refused for a locked target), checks the generation limits, generates the copy's
// stitches, reviews them and `beforeStitches` against the snapshot's machine settings
// and export policy, and renders the copy. Runs on a background task; throws the first
// failure. `preparer` stands in for the workflow application (tests).
Preparation prepare(const VantorAIWorkflow& workflow, const QList<EmbroideryShape>& shapes, const QSet<QUuid>& selected,
                    const QList<StitchPoint>& beforeStitches, const ProjectFile& snapshot,
                    const Preparer& preparer = {});

// The export policy a review uses: the project's, else a width limit of 302.26 mm.
ExportPolicy reviewPolicy(const ProjectFile& snapshot);

} // namespace AIPlanReview

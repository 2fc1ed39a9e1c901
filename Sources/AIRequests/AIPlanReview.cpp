/*
 * Turns a validated workflow into edited shapes, a stitch comparison and a preview, without
 * touching the document. The edit is prepared first, then its stitches are generated and reviewed
 * against the earlier plan. An exception at any step leaves no partial result, and the caller
 * fails the run.
 */
#include "AIRequests/AIPlanReview.h"

#include "AIModel/AIEditing.h"
#include "AIModel/AITargeting.h"
#include "AIRequests/AIEditRun.h"
#include "Engine/EmbroideryEngine.h"
#include "Engine/GenerationPreflight.h"
#include "Model/VantorError.h"
#include "Platform/Core/Cancellation.h"
#include "Engine/ExportPipeline.h"

ExportPolicy AIPlanReview::reviewPolicy(const ProjectFile& snapshot)
{
    return snapshot.exportPolicy.value_or(ExportPolicy{302.26, std::nullopt});
}

AIPlanReview::Preparation AIPlanReview::prepare(const VantorAIWorkflow& workflow, const QList<EmbroideryShape>& shapes,
                                                const QSet<QUuid>& selected, const QList<StitchPoint>& beforeStitches,
                                                const ProjectFile& snapshot, const Preparer& preparer)
{
    // Both attempts below use the same preparer; an empty one falls back to the standard function.
    const Preparer apply = preparer ? preparer : Preparer(&VantorAIWorkflowEditing::prepare);
    Preparation result;
    try {
        result.built = apply(workflow, shapes, selected, false);
    } catch (const VantorAITargetError&) {
        // Only a locked target is worth a second attempt; it edits a copy including the locked objects.
        result.built = apply(workflow, shapes, selected, true);
        result.locked = true;
    }

    const QString name = snapshot.name;
    const MachineSettings settings = snapshot.machineSettings.value_or(MachineSettings{});
    const ExportPolicy policy = reviewPolicy(snapshot);

    // Asked before generation, so shapes the engine should not be given are refused with their own
    // message.
    if (const std::optional<QString> issue = GenerationPreflight::issue(result.built.shapes))
        throw VantorError(*issue);
    Cancellation::checkCancelled();
    const QList<StitchPoint> stitches = EmbroideryEngine::generate(result.built.shapes);
    Cancellation::checkCancelled();
    if (stitches.isEmpty())
        throw VantorError(
            QStringLiteral("The proposed edit could not generate a valid stitch plan. No changes were applied."));

    const ExportAssessment after = ExportPipeline::review(name, stitches, settings, policy);
    // Reviewed with the same name, settings and policy as the new plan, so the two analyses differ
    // by their stitches alone. Findings and the export decision come from the new plan; problems
    // the design already had do not block by themselves.
    const ExportAssessment before = ExportPipeline::review(name, beforeStitches, settings, policy);
    result.report.before = before.analysis;
    result.report.after = after.analysis;
    result.report.findings = after.findings;
    result.report.canExport = after.canExport();

    result.preview = VantorAIEditing::preview(result.built.shapes, std::nullopt, AIEditRun::visibleBounds(result.built.shapes));
    return result;
}

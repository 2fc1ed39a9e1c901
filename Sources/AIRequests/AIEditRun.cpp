/*
 * Carries one AI edit request from a snapshot of the design to a plan that waits for the user's
 * decision. The main thread takes the snapshot, a worker builds the context from it, the relay
 * answers, and a second worker step prepares and checks the proposed shapes. A shared `Run` passes
 * from callback to callback with the inputs and results, while the document's task record is
 * updated along the way. `busy` is set at the start and stays set until the run publishes a plan,
 * ends with a message or fails, which keeps a second request from starting in between.
 */
#include "AIRequests/AIEditRun.h"

#include <cmath>

#include "AIModel/AIEditing.h"
#include "AIRequests/AIAssistantController.h"
#include "AIRequests/AIBackgroundTask.h"
#include "Platform/Json/ErrorDescription.h"
#include "App/VantorStore.h"
#include "Document/ProjectValidation.h"
#include "Document/StitchDocument.h"
#include "Engine/EmbroideryEngine.h"
#include "Generators/ImageDigitizer.h"
#include "Model/VantorError.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Images/ImageCodec.h"

// ---- The context build (background) ----

void AIEditRun::checkContextSize(const VantorAIWorkflowContext& context)
{
    // The limit itself still passes: 400,000 bytes are accepted and 400,001 are refused.
    if (context.encoded().size() > maximumContextBytes)
        throw VantorError(
            QStringLiteral("This design has too much object metadata for one AI request. Simplify the project first."));
}

Bounds2D AIEditRun::visibleBounds(const QList<EmbroideryShape>& shapes)
{
    QList<Bounds2D> boxes;
    for (const EmbroideryShape& shape : shapes)
        if (shape.visible)
            boxes.append(shape.bounds());
    return Bounds2D::enclosingBounds(boxes);
}

AIEditRun::ContextBuild AIEditRun::buildContext(const ProjectFile& snapshot, const QList<StitchPoint>& documentStitches,
                                                const QSet<QUuid>& selected, const QString& target)
{
    // Comes first, so a snapshot that breaks the project rules throws before any tracing or stitch
    // generation is spent on it.
    ProjectValidation::validate(snapshot);
    ContextBuild build;
    // The order decides which source wins. Imported stitches come before everything else, and the
    // image is traced only when there are no shapes: a project with three shapes and an image uses
    // the three shapes.
    if (snapshot.importedStitches)
        build.shapes = VantorAIEditing::outlines(snapshot.importedStitches->toList());
    else if (snapshot.shapes.isEmpty() && snapshot.imageData)
        build.shapes = ImageDigitizer::digitize(*snapshot.imageData, snapshot.options);
    else
        build.shapes = snapshot.shapes.toList();
    Cancellation::checkCancelled();
    // The two cancellation checks enclose this step, so a run cancelled during tracing does not
    // start generating. The resulting plan also serves later as the "before" side of the export
    // review.
    build.stitches = documentStitches.isEmpty() ? EmbroideryEngine::generate(build.shapes) : documentStitches;
    Cancellation::checkCancelled();
    const QString kind = snapshot.importedStitches ? QStringLiteral("stitches") : QStringLiteral("outlines");
    const MachineSettings settings = snapshot.machineSettings.value_or(MachineSettings{});
    const QList<VantorAITaskRecord> tasks = snapshot.aiTasks.value_or(QList<VantorAITaskRecord>{});
    build.context = VantorAIWorkspace::context(build.shapes, selected, target, kind, tasks, build.stitches, settings);
    checkContextSize(build.context);
    build.preview = VantorAIEditing::preview(build.shapes, std::nullopt, visibleBounds(build.shapes));
    // Taken from the snapshot rather than the live document. When the plan is applied, it is
    // compared with the fingerprint of a fresh snapshot, and a difference discards the plan.
    build.fingerprint = VantorAIWorkspace::fingerprint(snapshot);
    return build;
}

// ---- Task record rules ----

std::optional<VantorAIUsage> AIEditRun::storable(std::optional<VantorAIUsage> usage)
{
    if (!usage || !usage->estimatedUSD)
        return usage;
    const double usd = *usage->estimatedUSD;
    // NaN compares false against both limits, so it needs the isfinite test. A cost of 0 is kept
    // and -0.01 is dropped; only the cost is cleared, and the rest of the usage stays.
    if (!std::isfinite(usd) || usd < 0.0 || usd >= VantorAIReplyLimits::maximumEstimatedUSD)
        usage->estimatedUSD.reset();
    return usage;
}

std::optional<QString> AIEditRun::storableRequestID(std::optional<QString> requestID)
{
    // A long identifier is dropped whole, not shortened, because a cut one would no longer match
    // the request it names.
    if (requestID && Graphemes::count(*requestID) > VantorAIReplyLimits::maximumRequestIDLength)
        return std::nullopt;
    return requestID;
}

QString AIEditRun::summaryText(const QString& text)
{
    return Graphemes::prefix(text, maximumSummaryLength);
}

void AIEditRun::appendTask(QList<VantorAITaskRecord>& tasks, VantorAITaskRecord record)
{
    tasks.append(std::move(record));
    // Cuts from the front, where the oldest records are. With 100 records stored, the append makes
    // 101 and one is removed; a list that already held 105 loses six.
    if (tasks.size() > maximumTaskRecords)
        tasks.remove(0, tasks.size() - maximumTaskRecords);
}

// ---- The request (main thread) ----

namespace {

const QString kPlanning = QStringLiteral("Planning");
const QString kPlanReceived = QStringLiteral("Plan received");
const QString kCancelled = QStringLiteral("Cancelled; usage may apply");
const QString kFailed = QStringLiteral("Failed");


std::optional<QImage> pngImage(const QByteArray& png)
{
    QImage image = QImage::fromData(png, "PNG");
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

// The state of one request, kept alive by the callbacks that share it. `taskID` stays empty until
// the context is ready, and `response` until a valid edit plan has arrived; later steps rely on
// that order when they read them.
struct AIAssistantController::Run {
    QPointer<StitchDocument> document;
    ProjectFile snapshot;
    QString prompt;
    QString target;
    QSet<QUuid> selected;
    StitchList stitches; // the document's plan, shared; made a plain list on the worker
    CancellationToken token;
    std::optional<QUuid> taskID;
    AIEditRun::ContextBuild build;
    std::optional<VantorAIWorkflowResponse> response;
};

void AIAssistantController::run()
{
    if (busy)
        return;
    StitchDocument* document = current();
    if (!document)
        return;
    // The relay charges for every request, and a plan for "the selection" of nothing can
    // only be refused when it comes back: refuse it here, before anything is sent.
    if (target == QLatin1String("selection") && document->selectedIDs().isEmpty()) {
        error = QStringLiteral("Select the objects to change first.");
        Q_EMIT changed();
        return;
    }
    // Runs before the snapshot and while `pending` still names the earlier plan, so that plan's
    // record is marked as not applied before this request adds its own.
    discardPending();
    error.reset();
    assistantMessage.reset();
    appliedSummary.reset();
    // Needed besides discardPending(), which clears the image and report only when a plan is
    // pending. After a successful apply none is, yet both are still set.
    afterImage.reset();
    report.reset();
    busy = true;
    progress = QStringLiteral("Reading the design and its recent edits…");

    auto run = std::make_shared<Run>();
    run->document = document;
    run->snapshot = snapshot(*document);
    run->prompt = prompt;
    run->target = target;
    // Any other target leaves the set empty, even when objects are selected in the document.
    if (target == QLatin1String("selection"))
        run->selected = document->selectedIDs();
    run->stitches = document->stitches();
    // cancelJob() cancels through `m_job`, while the steps of this run ask `run->token`.
    m_job = run->token;
    Q_EMIT changed();

    // The worker gets copies and never touches the document, so the user can go on editing
    // meanwhile. Such edits are not in the plan and are caught when it is applied.
    AIBackground::run<AIEditRun::ContextBuild>(
        this, run->token,
        [snapshot = run->snapshot, stitches = run->stitches, selected = run->selected, target = run->target] {
            return AIEditRun::buildContext(snapshot, stitches.toList(), selected, target);
        },
        [this, run](VantorResult<AIEditRun::ContextBuild> result) { finishContext(run, std::move(result)); });
}

void AIAssistantController::finishContext(const std::shared_ptr<Run>& run, VantorResult<AIEditRun::ContextBuild> result)
{
    if (result.error)
        return failRun(run, result.error);
    // The cancellation may come after the worker has finished but before this callback. Stopping
    // here means that no record is added and no request is sent.
    if (run->token.isCancelled())
        return failRun(run, std::make_exception_ptr(CancellationError()));
    StitchDocument* document = run->document.data();
    if (!document) // closed while the context was built: nothing to record against
        return failRun(run, std::make_exception_ptr(CancellationError()));
    run->build = std::move(*result.value);
    beforeImage = pngImage(run->build.preview);

    VantorAITaskRecord record;
    record.prompt = Graphemes::prefix(run->prompt, AIEditRun::maximumPromptLength);
    record.status = kPlanning;
    // The identifier is read before the record is moved into the list below.
    run->taskID = record.id;
    QList<VantorAITaskRecord> tasks = document->aiTasks();
    AIEditRun::appendTask(tasks, std::move(record));
    document->setAiTasks(tasks);

    progress = QStringLiteral("Planning the requested edits…");
    Q_EMIT changed();

    // The relay is not given this controller as an owner, so the callback checks for itself that
    // the controller still exists before calling into it.
    QPointer<AIAssistantController> self(this);
    m_relay.requestAIWorkflow(
        run->prompt, run->build.preview, run->build.context,
        [self, run](VantorResult<VantorAIWorkflowResponse> reply) {
            if (self)
                self->receiveReply(run, std::move(reply));
        },
        run->token);
}

void AIAssistantController::receiveReply(const std::shared_ptr<Run>& run, VantorResult<VantorAIWorkflowResponse> reply)
{
    if (reply.error)
        return failRun(run, reply.error);
    const VantorAIWorkflowResponse& response = *reply.value;
    StitchDocument* document = run->document.data();
    if (!document) // the design was closed meanwhile: the reply has nowhere to go
        return failRun(run, std::make_exception_ptr(CancellationError()));
    // Cost and credits are recorded before the checks for cancellation and validity, because the
    // request has been answered by now. A run that fails further down still keeps them in its
    // record.
    updateTask(document, *run->taskID, [&](VantorAITaskRecord& record) {
        record.status = kPlanReceived;
        if (const auto usage = AIEditRun::storable(response.usage))
            record.usage = usage;
        if (const auto requestID = AIEditRun::storableRequestID(response.requestId))
            record.requestID = requestID;
        record.creditsCharged = response.credits ? response.credits->charged : std::nullopt;
    });
    if (run->token.isCancelled())
        return failRun(run, std::make_exception_ptr(CancellationError()));
    try {
        response.workflow.validate();
    } catch (...) {
        return failRun(run, std::current_exception());
    }
    // The workflow enters the project's history only after validate() has accepted it.
    updateTask(document, *run->taskID, [&](VantorAITaskRecord& record) {
        record.status = kPlanReceived;
        record.workflow = response.workflow;
    });

    // An answer that is no edit ends the run here, without a pending plan. The summary "A" with
    // the question "B" is shown as A, a blank line and B; the record keeps the same text, cut to
    // its limit.
    if (response.workflow.intent != QLatin1String("edit")) {
        QString message = response.workflow.summary;
        if (response.workflow.clarification)
            message += QStringLiteral("\n\n") + *response.workflow.clarification;
        assistantMessage = message;
        const bool clarify = response.workflow.intent == QLatin1String("clarify");
        updateTask(document, *run->taskID, [&](VantorAITaskRecord& record) {
            record.status = clarify ? QStringLiteral("Needs clarification") : QStringLiteral("Explained");
            record.summary = AIEditRun::summaryText(message);
        });
        busy = false;
        endJob();
        Q_EMIT changed();
        return;
    }

    // `response` refers into `reply`, which ends with this call, so finishPreparation() needs a
    // copy of its own.
    run->response = response;
    progress = QStringLiteral("Building the preview and checking its stitches…");
    Q_EMIT changed();
    AIBackground::run<AIPlanReview::Preparation>(
        this, run->token,
        [workflow = response.workflow, shapes = run->build.shapes, selected = run->selected,
         stitches = run->build.stitches, snapshot = run->snapshot, preparer = m_preparer] {
            return AIPlanReview::prepare(workflow, shapes, selected, stitches, snapshot, preparer);
        },
        [this, run](VantorResult<AIPlanReview::Preparation> result) { finishPreparation(run, std::move(result)); });
}

void AIAssistantController::failRun(const std::shared_ptr<Run>& run, std::exception_ptr failure)
{
    // The token counts as well as the exception: a relay error that arrives after the user
    // cancelled is treated as a cancellation and shows no message.
    const bool cancelled = AIBackground::isCancellation(failure) || run->token.isCancelled();
    StitchDocument* document = run->document.data();
    // A failure during the context build comes before any record exists, so it is reported through
    // `error` alone.
    if (run->taskID)
        updateTask(document, *run->taskID, [&](VantorAITaskRecord& record) {
            record.status = cancelled ? kCancelled : kFailed;
            // Rethrowing is the way to learn the type behind an exception_ptr. A relay error may
            // carry usage, which is kept even for a cancelled run; other types add nothing here.
            try {
                std::rethrow_exception(failure);
            } catch (const VantorAIRequestError& requestError) {
                if (const auto usage = AIEditRun::storable(requestError.usage()))
                    record.usage = usage;
            } catch (...) {
            }
            if (!cancelled)
                record.summary = AIEditRun::summaryText(errorDescription(failure));
        });
    if (!cancelled)
        error = errorDescription(failure);
    busy = false;
    endJob();
    Q_EMIT changed();
}

// The pointer leads into the caller's list and is valid only until that list changes. The list is
// a copy, so edits reach the document only through setAiTasks().
VantorAITaskRecord* AIAssistantController::taskRecord(QList<VantorAITaskRecord>& tasks, const QUuid& id) const
{
    for (VantorAITaskRecord& record : tasks)
        if (record.id == id)
            return &record;
    return nullptr;
}

// A record that has left the history (the 100-record cut) is not recreated.
void AIAssistantController::updateTask(StitchDocument* document, const QUuid& id,
                                       const std::function<void(VantorAITaskRecord&)>& edit)
{
    if (!document)
        return;
    QList<VantorAITaskRecord> tasks = document->aiTasks();
    VantorAITaskRecord* record = taskRecord(tasks, id);
    if (!record)
        return;
    edit(*record);
    document->setAiTasks(tasks);
}

void AIAssistantController::endJob()
{
    m_job.reset();
}

void AIAssistantController::cancelJob()
{
    // Only signals the cancellation. `busy` and the task record are settled later, when the
    // callback of the running step sees it.
    if (m_job)
        m_job->cancel();
}

// ---- Publishing the plan (main thread) ----

void AIAssistantController::finishPreparation(const std::shared_ptr<Run>& run, VantorResult<AIPlanReview::Preparation> result)
{
    if (result.error)
        return failRun(run, result.error);
    if (run->token.isCancelled() || !run->document)
        return failRun(run, std::make_exception_ptr(CancellationError()));
    StitchDocument* document = run->document.data();
    AIPlanReview::Preparation& prepared = *result.value;

    PendingWorkflow plan;
    plan.response = *run->response;
    // Applying builds the new version from this snapshot, not from the document as it stands by
    // then.
    plan.file = run->snapshot;
    plan.sourceID = document->id();
    plan.fingerprint = run->build.fingerprint;
    plan.built = prepared.built;
    plan.quality = prepared.report;
    plan.locked = prepared.locked;
    plan.request = run->prompt;
    plan.taskID = *run->taskID;
    pending = std::move(plan);

    afterImage = pngImage(prepared.preview);
    report = prepared.report;
    // A plan that fails the export checks is still published, so its preview and findings can be
    // seen, but apply() refuses it.
    updateTask(document, *run->taskID, [&](VantorAITaskRecord& record) {
        record.status = prepared.report.canExport ? QStringLiteral("Ready for review") : QStringLiteral("Export checks blocked");
        record.summary = AIEditRun::summaryText(QStringLiteral("Proposed only: ") + prepared.built.summary);
    });
    busy = false;
    endJob();
    Q_EMIT changed();
}

#include "AIRequests/AIAssistantController.h"
#include "AIRequests/AIBackgroundTask.h"
#include "Platform/Json/ErrorDescription.h"
#include "App/VantorStore.h"
#include "Document/ProjectHistory.h"
#include "Document/StitchDocument.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Json/TextCodec.h"

#include <memory>

namespace {

const QString kSuffix = QStringLiteral(" · AI");


} // namespace

void AIAssistantController::apply(const PendingWorkflow& plan)
{
    if (busy || !plan.quality.canExport || !m_store)
        return;
    StitchDocument* source = m_store->document(plan.sourceID);
    if (!source)
        return;
    busy = true;
    error.reset();
    progress = QStringLiteral("Saving a recoverable version…");

    // The watch starts before the snapshot is taken, so no edit can slip between the two. It
    // follows every assignment at once: the views' notice may still be on its way for a change
    // made before the snapshot. Only the stitch plan arriving from the engine is no change of
    // the user's: on a busy machine it can land between the plan's preparation and its apply.
    using Field = StitchDocument::Field;
    constexpr StitchDocument::Fields engineFields{Field::stitches, Field::isGenerating, Field::generationError,
                                                  Field::stitchProgress};
    auto sourceChanged = std::make_shared<bool>(false);
    auto watch = std::make_shared<QMetaObject::Connection>(connect(
        source, &StitchDocument::fieldDidChange, this,
        [sourceChanged, engineFields](StitchDocument::Field field) {
            if (!engineFields.contains(field))
                *sourceChanged = true;
        },
        Qt::DirectConnection));
    const ProjectFile fresh = snapshot(*source);

    CancellationToken token;
    m_job = token;
    Q_EMIT changed();
    AIBackground::run<QString>(
        this, token, [fresh] { return VantorAIWorkspace::fingerprint(fresh); },
        [this, plan, fresh, sourceChanged, watch, token](VantorResult<QString> fingerprint) {
            disconnect(*watch);
            if (token.isCancelled() && !fingerprint.error)
                fingerprint = VantorResult<QString>::failure(std::make_exception_ptr(CancellationError()));
            finishApply(plan, fresh, std::move(fingerprint), sourceChanged);
        });
}

#pragma GCC diagnostic push
// GCC, after inlining, reads the store's QPointer again after its test and reports the path on
// which it became null; nothing that could delete the store runs between the two reads.
#pragma GCC diagnostic ignored "-Wnull-dereference"
void AIAssistantController::finishApply(const PendingWorkflow& plan, const ProjectFile& fresh,
                                        VantorResult<QString> fingerprint, const std::shared_ptr<bool>& sourceChanged)
{
    Q_UNUSED(fresh);
    const auto end = [this] {
        busy = false;
        endJob();
        Q_EMIT changed();
    };
    if (fingerprint.error) {
        // A cancelled apply (the sheet closing) is no failure to show.
        if (!AIBackground::isCancellation(fingerprint.error))
            error = errorDescription(fingerprint.error);
        return end();
    }
    StitchDocument* source = m_store ? m_store->document(plan.sourceID) : nullptr;
    if (!source) // closed while the fingerprint was computed: nothing to apply against
        return end();
    if (*sourceChanged || *fingerprint.value != plan.fingerprint) {
        discardPending();
        error = QStringLiteral("The source design changed after this plan was prepared. Review a new plan against the "
                               "current version.");
        return end();
    }

    auto version = std::make_unique<StitchDocument>(QUuid::createUuid(), plan.file.name, QList<EmbroideryShape>());
    version->applyProject(plan.file, true);
    const StitchDocument::ChangeBatch batch(version.get());
    StitchDocument::Edit edit(*version);
    edit.setShapes(plan.built.shapes);
    edit.setRawStitches(std::nullopt);
    edit.setRawThreadColors({});
    edit.select({});
    ProductionJob job = edit.productionJob();
    job.notes += QStringLiteral("\nAI request: ") + plan.request + QStringLiteral("\n") + plan.built.summary;
    edit.setProductionJob(job);
    if (plan.file.importedStitches)
        edit.setRetainedStitchEdits(PreservedStitchPlan{plan.file.importedStitches->toList(),
                                                        plan.file.threadColors.value_or(QStringList{}), std::nullopt,
                                                        Timestamp::now()});
    // The new version is not open yet: its refusal is this sheet's error, asked before the
    // safety revision records the design the plan was made for.
    if (const std::optional<QString> refusal = edit.refusal()) {
        error = *refusal;
        return end();
    }
    try {
        version->recordRevision(QStringLiteral("Before AI workflow"));
    } catch (const std::exception& e) {
        error = errorDescription(e);
        return end();
    }
    if (edit.commit() != EditResult::stored)
        return end();
    if (!version->name().endsWith(kSuffix))
        version->setName(version->name() + kSuffix);
    version->setFileLink(std::nullopt);
    version->setMode(CanvasMode::thread);

    QList<VantorAITaskRecord> tasks = source->aiTasks();
    if (VantorAITaskRecord* record = taskRecord(tasks, plan.taskID)) {
        record->status = QStringLiteral("Applied");
        record->summary = AIEditRun::summaryText(plan.built.summary);
        QStringList ids;
        for (const QUuid& id : plan.built.affectedObjectIDs)
            ids.append(id.toString(QUuid::WithoutBraces).toLower());
        record->affectedObjectIDs = ids;
        // Shapes that cannot be serialised have no fingerprint worth storing.
        const QString outlines = ProjectFingerprint::outlines(plan.built.shapes);
        if (TextCodec::isSha256Hex(outlines))
            record->resultFingerprint = outlines;
        const StitchDocument::ChangeBatch sourceBatch(source);
        source->setAiTasks(tasks);
    }
    version->setAiTasks(source->aiTasks());
    version->fitCanvas(false);

    StitchDocument* added = version.release();
    QList<StitchDocument*> documents = m_store->documents();
    documents.append(added);
    m_store->setDocuments(documents);
    m_store->setActiveID(added->id());
    m_store->scheduleRecovery();

    workingID = added->id();
    pending.reset();
    appliedSummary = plan.built.summary;
    prompt.clear();
    target = QStringLiteral("auto");
    end();
}
#pragma GCC diagnostic pop

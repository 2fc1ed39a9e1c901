#pragma once
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

#include "AIRequests/AIEditRun.h"
#include "AIRequests/AIPlanReview.h"
#include "AIRequests/VantorAIQualityReport.h"
#include "AIRequests/AIRelayCalls.h"
#include "AIRequests/AIPendingWorkflow.h"
#include "Platform/Core/Cancellation.h"

class StitchDocument;
class VantorStore;

// The state and actions of the AI assistant sheet of one document, without widgets: the
// edit request, its plan review, the pending plan, and applying it as a new version.
// Main thread only. Every change of the state is announced by changed().
class AIAssistantController : public QObject {
    Q_OBJECT
public:
    using PendingWorkflow = AIPendingWorkflow;

    AIAssistantController(VantorStore* store, AIRelayCalls relay, StitchDocument* document, QObject* parent = nullptr);
    ~AIAssistantController() override;

    // Sheet state.
    QString prompt;
    QString target = QStringLiteral("auto");
    std::optional<QUuid> workingID;
    bool busy = false;
    QString progress;
    std::optional<QString> error;
    std::optional<QString> assistantMessage;
    std::optional<QString> appliedSummary;
    std::optional<QImage> beforeImage;
    std::optional<QImage> afterImage;
    std::optional<VantorAIQualityReport> report;
    std::optional<PendingWorkflow> pending;

    // The document the sheet works on: the store's open document with `workingID`, else
    // the sheet's own document (none once that has been closed).
    StitchDocument* current() const;

    // Starts one edit request; does nothing while busy.
    void run();
    // Applies a reviewed plan as a new, unsaved version of its source design.
    void apply(const PendingWorkflow& plan);
    // Ends the pending plan without applying it; its task record reads "Not applied".
    void discardPending();
    // Cancels the running request or apply (the sheet's Cancel, Done and closing).
    void cancelJob();
    bool hasJob() const { return m_job.has_value(); }

    // The document's current content as a project record, history included.
    static ProjectFile snapshot(const StitchDocument& document);

    // Stands in for the workflow application of plan preparation (tests).
    void setPreparer(AIPlanReview::Preparer preparer) { m_preparer = std::move(preparer); }

Q_SIGNALS:
    void changed();

private:
    struct Run;
    void finishContext(const std::shared_ptr<Run>& run, VantorResult<AIEditRun::ContextBuild> result);
    void receiveReply(const std::shared_ptr<Run>& run, VantorResult<VantorAIWorkflowResponse> reply);
    void finishPreparation(const std::shared_ptr<Run>& run, VantorResult<AIPlanReview::Preparation> result);
    void failRun(const std::shared_ptr<Run>& run, std::exception_ptr error);
    VantorAITaskRecord* taskRecord(QList<VantorAITaskRecord>& tasks, const QUuid& id) const;
    void updateTask(StitchDocument* document, const QUuid& id, const std::function<void(VantorAITaskRecord&)>& edit);
    void finishApply(const PendingWorkflow& plan, const ProjectFile& fresh, VantorResult<QString> fingerprint,
                     const std::shared_ptr<bool>& sourceChanged);
    void endJob();

    QPointer<VantorStore> m_store;
    AIRelayCalls m_relay;
    QPointer<StitchDocument> m_document;
    std::optional<CancellationToken> m_job;
    AIPlanReview::Preparer m_preparer;
};

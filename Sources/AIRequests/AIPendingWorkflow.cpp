#include "AIRequests/AIPendingWorkflow.h"

#include "AIRequests/AIAssistantController.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"

#pragma GCC diagnostic push
// GCC, after inlining, reads the store's QPointer again after its test and reports the path on
// which it became null; nothing runs between the two reads.
#pragma GCC diagnostic ignored "-Wnull-dereference"
void AIAssistantController::discardPending()
{
    if (pending) {
        StitchDocument* source = m_store ? m_store->document(pending->sourceID) : nullptr;
        if (!source && m_document && m_document->id() == pending->sourceID && !m_store)
            source = m_document.data();
        if (source) {
            QList<VantorAITaskRecord> tasks = source->aiTasks();
            if (VantorAITaskRecord* record = taskRecord(tasks, pending->taskID)) {
                record->status = QStringLiteral("Not applied");
                record->summary = QStringLiteral("The proposed edit was not applied.");
                source->setAiTasks(tasks);
            }
        }
        afterImage.reset();
        report.reset();
    }
    pending.reset();
    Q_EMIT changed();
}
#pragma GCC diagnostic pop

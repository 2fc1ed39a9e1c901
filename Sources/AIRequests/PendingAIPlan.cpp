/*
 * Drops the proposed edit: its task record in the source document is marked as not applied, the
 * review results are cleared, and the change is signalled even when nothing was pending.
 */
#include "AIRequests/PendingAIPlan.h"

#include "AIRequests/AIAssistantController.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"

void AIAssistantController::discardPending()
{
    if (pending) {
        StitchDocument* source = m_store ? m_store->document(pending->sourceID) : nullptr;
        if (!source && m_document && m_document->id() == pending->sourceID && !m_store)
            source = m_document.data();
        if (source) {
            QList<VantorAITaskRecord> tasks = source->aiTasks();
            // The record belongs to the local copy of the list, so the edit reaches the document
            // only through setAiTasks.
            if (VantorAITaskRecord* record = taskRecord(tasks, pending->taskID)) {
                record->status = QStringLiteral("Not applied");
                record->summary = QStringLiteral("The proposed edit was not applied.");
                source->setAiTasks(tasks);
                source->setIsDirty(true);
            }
        }
        afterImage.reset();
        report.reset();
    }
    pending.reset();
    Q_EMIT changed();
}

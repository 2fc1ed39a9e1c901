/*
 * Chooses the document to work on, takes snapshots of it and cancels a running job on destruction.
 */
#include "AIRequests/AIAssistantController.h"

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"

AIAssistantController::AIAssistantController(VantorStore* store, AIRelayCalls relay, StitchDocument* document,
                                             QObject* parent)
    : QObject(parent), m_store(store), m_relay(std::move(relay)), m_document(document)
{
}

AIAssistantController::~AIAssistantController()
{
    cancelJob();
}

StitchDocument* AIAssistantController::current() const
{
    // An ID the store can't resolve is no error: the sheet's own document is used instead.
    if (workingID && m_store)
        if (StitchDocument* document = m_store->document(*workingID))
            return document;
    return m_document.data();
}

ProjectFile AIAssistantController::snapshot(const StitchDocument& document)
{
    return document.projectFile(true);
}

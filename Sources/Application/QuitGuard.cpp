#include "Application/QuitGuard.h"

#include "App/AlertPresenter.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"

namespace QuitGuard {

Reply decide(Documents* documents, AlertPresenter& prompt)
{
    if (!documents)
        return Reply::terminateNow;
    // Unsaved designs do not hold quitting up once they are safe in the recovery session.
    if (documents->flushRecovery())
        return Reply::terminateNow;
    Alert alert;
    alert.messageText = QStringLiteral("Recovery could not be saved");
    alert.informativeText = documents->recoveryError().value_or(QStringLiteral("Save open designs before quitting."));
    alert.buttons = {QStringLiteral("Save All and Quit"), QStringLiteral("Cancel")};
    if (prompt.run(alert) != 0)
        return Reply::cancel;
    for (qsizetype i = 0; i < documents->count(); ++i) {
        if (!documents->needsSaving(i))
            continue;
        // A cancelled panel or a failed save stops here; what was saved stays saved.
        if (!documents->save(i))
            return Reply::cancel;
    }
    return Reply::terminateNow;
}

bool StoreDocuments::flushRecovery() { return m_store.flushRecoveryBeforeEnding(); }
std::optional<QString> StoreDocuments::recoveryError() const { return m_store.recoveryError(); }
qsizetype StoreDocuments::count() const { return m_store.documents().size(); }

bool StoreDocuments::needsSaving(qsizetype index) const
{
    const StitchDocument* doc = m_store.documents().value(index);
    return doc && (doc->isDirty() || !doc->fileURL());
}

bool StoreDocuments::save(qsizetype index)
{
    StitchDocument* doc = m_store.documents().value(index);
    // The file is all that will keep the work here: quitting waits for the write.
    return !doc || m_store.saveAndWait(doc);
}

} // namespace QuitGuard

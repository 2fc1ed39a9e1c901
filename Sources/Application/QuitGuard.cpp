#include "Application/QuitGuard.h"

#include <QApplication>
#include <QPointer>

#include "App/AlertPresenter.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "ProductionWindows/ProductionWorkspaceView.h"

namespace QuitGuard {

bool keepForEnding(Documents* documents)
{
    for (const JobSheet& sheet : documents->unsavedJobSheets())
        sheet.save();
    return documents->flushRecovery();
}

Alert unfinishedPackagesAlert(const QList<PackageWritesUnderWay::Write>& writes)
{
    Alert alert;
    const bool one = writes.size() == 1;
    alert.messageText = one ? QStringLiteral("A production package is still being written")
                            : QStringLiteral("%1 production packages are still being written").arg(writes.size());
    QStringList lines;
    for (const PackageWritesUnderWay::Write& write : writes)
        lines.append(QStringLiteral("\u201C%1\u201D to %2").arg(write.name, write.destination));
    lines.append(QString());
    lines.append(one ? QStringLiteral("Quitting now leaves it unfinished: export or publish it again later.")
                     : QStringLiteral("Quitting now leaves them unfinished: export or publish them again later."));
    lines.append(QStringLiteral("Your open designs are kept and open again at the next start."));
    alert.informativeText = lines.join(QLatin1Char('\n'));
    alert.buttons = {QStringLiteral("Quit Anyway"), QStringLiteral("Cancel")};
    return alert;
}

Reply decide(Documents* documents, AlertPresenter& prompt, const QList<PackageWritesUnderWay::Write>& writes)
{
    if (!documents)
        return Reply::terminateNow;
    // First of all the designs are made safe: a question may stay unanswered until the
    // session's end kills the program.
    const bool flushed = documents->flushRecovery();
    // A write waiting on a silent medium may never end by itself: the user decides.
    if (!writes.isEmpty() && prompt.run(unfinishedPackagesAlert(writes)) != 0)
        return Reply::cancel;
    // A job sheet's working copy is in no design yet, so recovery cannot keep it: the user
    // saves it into its design (which is then made safe again) or lets it go.
    bool jobSaved = false;
    for (const JobSheet& sheet : documents->unsavedJobSheets()) {
        const int answer = prompt.run(ProductionWorkspaceController::unsavedChangesAlert(sheet.designName));
        if (answer == 0) {
            sheet.save();
            jobSaved = true;
        } else if (answer == 2) {
            sheet.discard();
        } else {
            return Reply::cancel;
        }
    }
    const bool safe = jobSaved ? documents->flushRecovery() : flushed;
    // Unsaved designs do not hold quitting up once they are safe in the recovery session.
    if (safe)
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

QList<JobSheet> StoreDocuments::unsavedJobSheets()
{
    QList<JobSheet> sheets;
    // A sheet is a window of its own, so each is listed once among the top-level widgets.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* view = qobject_cast<ProductionWorkspaceView*>(window);
        if (!view || !view->isVisible() || !view->controller()->hasUnsavedChanges())
            continue;
        const StitchDocument* doc = view->controller()->document();
        const QPointer<ProductionWorkspaceView> shown(view);
        sheets.append({doc ? doc->name() : QString(), [shown] { if (shown) shown->saveAndClose(); },
                       [shown] { if (shown) shown->discardAndClose(); }});
    }
    return sheets;
}

bool StoreDocuments::save(qsizetype index)
{
    StitchDocument* doc = m_store.documents().value(index);
    // The file is all that will keep the work here: quitting waits for the write.
    return !doc || m_store.saveAndWait(doc);
}

} // namespace QuitGuard

#include "Application/QuitGuard.h"

#include "App/AlertPresenter.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"

namespace QuitGuard {

namespace {

// An answer may have closed a sheet listed before it was given (one under a sheet dropped).
bool stillOpen(Documents* documents, SheetWork* sheet) { return documents->openSheets().contains(sheet); }

} // namespace

bool keepForEnding(Documents* documents)
{
    for (SheetWork* sheet : documents->openSheets())
        if (stillOpen(documents, sheet))
            sheet->keepForEnding();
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
    // Work held in a sheet is in no design yet, so recovery cannot keep it: the user applies it
    // (the designs are then made safe again), lets it go, or goes on working.
    bool applied = false;
    for (SheetWork* sheet : documents->openSheets()) {
        const std::optional<Alert> question = stillOpen(documents, sheet) ? sheet->unappliedWork() : std::nullopt;
        if (!question)
            continue;
        const QString choice = question->buttons.value(prompt.runAbout(*question, *sheet));
        if (!stillOpen(documents, sheet))
            continue;
        switch (sheet->settle(choice)) {
        case SheetWork::Outcome::kept:
            return Reply::cancel;
        case SheetWork::Outcome::applied:
            applied = true;
            break;
        case SheetWork::Outcome::dropped:
            break;
        }
    }
    const bool safe = applied ? documents->flushRecovery() : flushed;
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

bool StoreDocuments::save(qsizetype index)
{
    StitchDocument* doc = m_store.documents().value(index);
    // The file is all that will keep the work here: quitting waits for the write.
    return !doc || m_store.saveAndWait(doc);
}

} // namespace QuitGuard

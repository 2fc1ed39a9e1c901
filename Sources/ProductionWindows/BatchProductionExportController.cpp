/*
 * Keeps a reviewed snapshot of each open design together with the user's selection, and exports
 * the selected ones as a batch. A refresh captures the documents on the calling thread, reviews
 * them on a background thread and hands the results back through queued calls, after which
 * selection, acknowledgement and label texts are derived from those snapshots. Reviewing and
 * exporting share one activity state, one cancellation token and one sequence number, so a run
 * starts only from idle and a late result of a stopped run cannot alter the state of a newer one.
 * Changes to this state are announced through changed().
 */
#include "ProductionWindows/BatchProductionExportController.h"

#include <QCoreApplication>
#include <QLocale>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Core/NumberFormat.h"
#include "Production/FilePanel.h"
#include "ProductionWindows/IDSets.h"

namespace {

// There are 25.4 mm to the inch, so 101.6 mm is shown as 4 inches, to three decimals.
QString inches(double mm) { return NumberFormat::fixed(mm / 25.4, 3); }

} // namespace

BatchProductionExportController::BatchProductionExportController(VantorStore* store, std::shared_ptr<FilePanel> panel, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_panel(std::move(panel))
{
}

BatchProductionExportController::~BatchProductionExportController()
{
    // Cancelling only asks the work to end. Callbacks already queued may still run afterwards,
    // which is why they reach the controller through a QPointer and return when it is null.
    if (m_task)
        m_task->cancel();
}

void BatchProductionExportController::refresh(bool keepSelection)
{
    // A refresh asked for while a review or an export is running is dropped, not queued.
    if (m_activity != Activity::idle)
        return;
    // The documents are read here, on the main thread, in one go; only the reviews of the
    // frozen values leave it.
    QList<BatchProductionSnapshot> inputs;
    // Without a store the list stays empty, and the run still completes and clears the snapshots.
    if (m_store)
        for (StitchDocument* d : m_store->documents())
            inputs.append(BatchProductionSnapshot::captureInputs(*d));

    const CancellationToken token;
    m_task = token;
    // Callbacks carry the number of the run that posted them. If this run is 5 and stop() raises
    // the counter to 6, whatever run 5 still delivers no longer matches and is ignored.
    const quint64 sequence = ++m_sequence;
    m_activity = Activity::capturing;
    m_progressDone = 0;
    m_progressTotal = int(inputs.size());
    Q_EMIT changed();

    QPointer<BatchProductionExportController> self(this);
    // The lambda is mutable because the reviews are written into its own copy of the inputs, which
    // is then moved on to the final callback. The worker never touches the controller's members.
    BackgroundWork::start([self, token, sequence, keepSelection, inputs = std::move(inputs)]() mutable {
        for (qsizetype i = 0; i < inputs.size() && !token.isCancelled(); ++i) {
            {
                Cancellation::Scope scope(token);
                inputs[i].review();
            }
            // Posted to the application object, not to the controller, which may be destroyed
            // while the worker runs. The QPointer is therefore examined on the application's
            // thread, inside the callback.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, sequence, done = int(i + 1)] {
                    BatchProductionExportController* me = self.data();
                    if (me && me->m_sequence == sequence && me->m_activity == Activity::capturing) {
                        me->m_progressDone = done;
                        Q_EMIT me->changed();
                    }
                },
                Qt::QueuedConnection);
        }
        const bool cancelled = token.isCancelled();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, sequence, keepSelection, cancelled, inputs = std::move(inputs)]() mutable {
                BatchProductionExportController* me = self.data();
                // Partial reviews are never applied: after a cancellation the previous snapshots
                // stay in place. The activity is not reset here either, since stop() has already
                // done that and a newer run may own it.
                if (!me || me->m_sequence != sequence || me->m_activity != Activity::capturing || cancelled)
                    return;
                me->m_task.reset();
                // Idle is set before the snapshots are applied, so listeners to the changed() that
                // applyCapture emits see the finished state and the new designs together.
                me->m_activity = Activity::idle;
                me->applyCapture(std::move(inputs), keepSelection);
            },
            Qt::QueuedConnection);
    });
}

void BatchProductionExportController::applyCapture(QList<BatchProductionSnapshot> snapshots, bool keepSelection)
{
    m_snapshots = std::move(snapshots);
    QSet<QUuid> ids;
    for (const BatchProductionSnapshot& s : m_snapshots)
        ids.insert(s.id);
    if (keepSelection) {
        // Only designs that still exist stay selected. One opened since the last capture is not
        // added, so it appears unselected.
        m_selectedIDs.intersect(ids);
    } else {
        // Every design is chosen, except those the user left out the last time: a design that
        // needs attention is not chosen again behind the user's back.
        m_selectedIDs = ids;
        if (m_store) {
            QSet<QUuid> leftOut = m_store->leftOutOfBatch();
            // Designs that are no longer open are dropped from the remembered set before it is
            // stored back, so it does not collect stale identifiers.
            leftOut.intersect(ids);
            m_selectedIDs.subtract(leftOut);
            m_store->setLeftOutOfBatch(std::move(leftOut));
        }
    }
    m_expanded.clear();
    for (const BatchProductionSnapshot& s : m_snapshots)
        if (!isClean(s))
            m_expanded.insert(s.id);
    // The earlier confirmation was given for the old reviews, so it lapses even when the selection
    // is kept.
    m_acknowledged = false;
    Q_EMIT changed();
}

// The common path for every selection change made by the user. Setting the same selection again
// returns early and so keeps the acknowledgement, while a real change clears it because the set of
// warnings may differ.
void BatchProductionExportController::changeSelection(QSet<QUuid> ids)
{
    if (ids == m_selectedIDs)
        return;
    m_selectedIDs = std::move(ids);
    m_acknowledged = false;
    if (m_store) {
        QSet<QUuid> leftOut = m_store->leftOutOfBatch();
        // Only designs in the current snapshots are updated. Identifiers remembered for other
        // designs are left as they are.
        for (const BatchProductionSnapshot& s : m_snapshots)
            IDSets::setMember(leftOut, s.id, !m_selectedIDs.contains(s.id));
        m_store->setLeftOutOfBatch(std::move(leftOut));
    }
    Q_EMIT changed();
}

void BatchProductionExportController::setSelected(const QUuid& id, bool on)
{
    QSet<QUuid> ids = m_selectedIDs;
    IDSets::setMember(ids, id, on);
    changeSelection(std::move(ids));
}

void BatchProductionExportController::selectAll()
{
    QSet<QUuid> ids;
    for (const BatchProductionSnapshot& s : m_snapshots)
        ids.insert(s.id);
    changeSelection(std::move(ids));
}

void BatchProductionExportController::clearSelection() { changeSelection({}); }

void BatchProductionExportController::setExpanded(const QUuid& id, bool open)
{
    // Opening or closing details leaves the acknowledgement alone, because it does not change what
    // would be exported.
    if (IDSets::setMember(m_expanded, id, open))
        Q_EMIT changed();
}

void BatchProductionExportController::setAcknowledged(bool on)
{
    if (m_acknowledged == on)
        return;
    m_acknowledged = on;
    Q_EMIT changed();
}

bool BatchProductionExportController::isExportable(const BatchProductionSnapshot& snapshot)
{
    // A failed capture rules the design out before its assessment is consulted.
    return !snapshot.captureError && snapshot.assessment.canExport();
}

bool BatchProductionExportController::isClean(const BatchProductionSnapshot& snapshot)
{
    return isExportable(snapshot) && snapshot.assessment.warnings().isEmpty();
}

// Follows the order of the snapshots, not that of the unordered set, so the batch and the texts
// built from it list designs in a stable order.
QList<BatchProductionSnapshot> BatchProductionExportController::selected() const
{
    QList<BatchProductionSnapshot> chosen;
    for (const BatchProductionSnapshot& s : m_snapshots)
        if (m_selectedIDs.contains(s.id))
            chosen.append(s);
    return chosen;
}

qsizetype BatchProductionExportController::warningCount() const
{
    qsizetype count = 0;
    for (const BatchProductionSnapshot& s : selected())
        count += s.assessment.warnings().size();
    return count;
}

// One selected design that cannot be exported blocks the whole batch; it is not skipped. The
// acknowledgement counts only when there are warnings to confirm.
bool BatchProductionExportController::canExport() const
{
    const QList<BatchProductionSnapshot> chosen = selected();
    if (chosen.isEmpty())
        return false;
    for (const BatchProductionSnapshot& s : chosen)
        if (!isExportable(s))
            return false;
    if (warningCount() == 0)
        return true;
    return m_acknowledged;
}

// Builds what depends on the snapshot alone. The selected and expanded flags belong to the
// controller and are filled in by cards().
BatchProductionExportController::Card BatchProductionExportController::card(const BatchProductionSnapshot& s, const QLocale& locale)
{
    const MachineAnalysis::Result& a = s.assessment.analysis;
    Card c;
    c.id = s.id;
    c.name = s.name;
    c.ready = isExportable(s);
    if (a.sewnBounds)
        c.sizeText = inches(a.sewnBounds->maxX - a.sewnBounds->minX) + QStringLiteral(" × ") + inches(a.sewnBounds->maxY - a.sewnBounds->minY)
                     + QStringLiteral(" in");
    c.stitchText = locale.toString(qlonglong(a.stitchCount)) + QLatin1Char(' ')
                   + NumberFormat::noun(a.stitchCount, QStringLiteral("stitch"), QStringLiteral("stitches"));
    // Colour changes separate blocks, so 3 changes make 4 blocks. A design without stitches has 0
    // blocks, not 1.
    c.blocksText = NumberFormat::counted(a.stitchCount >= 1 ? a.colorChangeCount + 1 : 0, QStringLiteral("thread block"),
                                         QStringLiteral("thread blocks"));
    c.captureError = s.captureError;
    if (!s.assessment.findings.isEmpty())
        c.disclosureText = NumberFormat::counted(s.assessment.errors().size(), QStringLiteral("error"), QStringLiteral("errors"))
                           + QStringLiteral(" · ")
                           + NumberFormat::counted(s.assessment.warnings().size(), QStringLiteral("warning"), QStringLiteral("warnings"))
                           + QStringLiteral(" · Review details");
    return c;
}

QList<BatchProductionExportController::Card> BatchProductionExportController::cards(const QLocale& locale) const
{
    QList<Card> list;
    list.reserve(m_snapshots.size());
    for (const BatchProductionSnapshot& s : m_snapshots) {
        Card c = card(s, locale);
        c.selected = m_selectedIDs.contains(s.id);
        c.expanded = m_expanded.contains(s.id);
        list.append(std::move(c));
    }
    return list;
}

QString BatchProductionExportController::selectionText() const
{
    return NumberFormat::counted(selected().size(), QStringLiteral("design"), QStringLiteral("designs")) + QStringLiteral(" selected");
}

QString BatchProductionExportController::acknowledgementText() const
{
    const qsizetype warnings = warningCount();
    return (warnings == 1 ? QStringLiteral("I reviewed the ") : QStringLiteral("I reviewed all "))
           + NumberFormat::counted(warnings, QStringLiteral("warning"), QStringLiteral("warnings"))
           + QStringLiteral(" in the selected designs and confirmed the machine settings.");
}

QString BatchProductionExportController::exportLabel() const
{
    return QStringLiteral("Export ") + NumberFormat::counted(selected().size(), QStringLiteral("design"), QStringLiteral("designs"))
           + QStringLiteral("…");
}

QString BatchProductionExportController::exportBlockedText() const
{
    const QList<BatchProductionSnapshot> chosen = selected();
    // An empty selection or running work gets no explanation, only a selection that is itself
    // blocked.
    if (chosen.isEmpty() || m_activity != Activity::idle || canExport())
        return {};
    QStringList attention;
    for (const BatchProductionSnapshot& s : chosen)
        if (!isExportable(s))
            attention.append(s.name);
    if (attention.size() == 1)
        return QStringLiteral("\u201C%1\u201D needs attention and cannot be exported. Clear its checkbox, or fix it and refresh the review.")
            .arg(attention.first());
    if (!attention.isEmpty())
        return NumberFormat::integer(attention.size())
               + QStringLiteral(" selected designs need attention and cannot be exported. Clear their checkboxes, or fix them and "
                                "refresh the review.");
    // Reached only when every selected design is exportable and canExport() is still false, which
    // leaves unconfirmed warnings as the cause.
    return QStringLiteral("Confirm the warnings above to export.");
}

QString BatchProductionExportController::progressText() const
{
    switch (m_activity) {
    case Activity::capturing:
        return QStringLiteral("Reviewing designs: ") + NumberFormat::integer(m_progressDone) + QStringLiteral(" of ")
               + NumberFormat::integer(m_progressTotal);
    case Activity::exporting: return QStringLiteral("Preparing and verifying the production batch…");
    case Activity::idle: break;
    }
    return {};
}

void BatchProductionExportController::stop()
{
    if (m_activity == Activity::idle)
        return;
    if (m_task)
        m_task->cancel();
    m_task.reset();
    // Raising the number disowns callbacks already queued, which cancelling the token cannot call
    // back. The controller is idle at once, without waiting for the work to end.
    ++m_sequence;
    m_activity = Activity::idle;
    Q_EMIT changed();
}

void BatchProductionExportController::exportBatch()
{
    if (!exportEnabled() || !m_panel)
        return;
    m_activity = Activity::exporting;
    m_progressDone = 0;
    m_progressTotal = 0;
    Q_EMIT changed();
    QPointer<BatchProductionExportController> self(this);
    // Taken before the export starts, so the completion can tell whether its run is still the
    // current one.
    const quint64 sequence = ++m_sequence;
    const CancellationToken token = BatchExportPipeline::performBatchValidatedExport(
        selected(), m_acknowledged, m_panel, this, [self, sequence](const ExportOutcome& outcome) {
            BatchProductionExportController* me = self.data();
            if (!me)
                return;
            // After a stop the activity and token may belong to a newer run, so they are reset
            // only on a match. The error message and destination below are reported regardless.
            if (sequence == me->m_sequence && me->m_activity == Activity::exporting) {
                me->m_task.reset();
                me->m_activity = Activity::idle;
            }
            if (outcome.errorMessage && me->m_store)
                me->m_store->setErrorMessage(outcome.errorMessage);
            // Stored before the signals, so their receivers already find the new destination.
            if (outcome.written)
                me->m_exportedTo = outcome.destination.value_or(QUrl());
            Q_EMIT me->changed();
            // A batch that was written is reported as written, even when stopped too late.
            if (outcome.written)
                Q_EMIT me->exported();
        });
    m_task = token;
}

/*
 * Runs one automatic correction at a time, from snapshot to proposal to applied edit. Starting
 * takes a snapshot of the design, and a worker computes its signature and the proposal from it.
 * The result is kept only if the design still matches that snapshot, and the same test is made
 * again before applying. Two flags are kept apart: m_correcting is what the user sees as running,
 * m_running lasts until the worker has reported back. Every visible change of state ends in the
 * changed signal.
 */
#include "ProductionWindows/ExportCorrectionController.h"

#include "Document/StitchDocument.h"
#include "Platform/Core/NumberFormat.h"
#include "Production/ProductionTask.h"

using ProductionCorrection::Proposal;

namespace {

// What the worker hands back in one piece: the proposal and the signature of the very state it was
// made from.
struct Computation {
    std::optional<QByteArray> signature;
    Proposal proposal;
};

} // namespace

// An empty proposer is replaced by the standard one, so the worker can call it without a check.
ExportCorrectionController::ExportCorrectionController(StitchDocument* document, Proposer proposer, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_proposer(proposer ? std::move(proposer) : Proposer(&ProductionCorrection::propose))
{
    if (document) {
        // Edits and stitch generation alter what canStart and canApply return, so listeners are
        // told to read them again.
        document->onFieldsChanged(shownFields, this, [this] { Q_EMIT changed(); });
    }
}

ExportCorrectionController::~ExportCorrectionController() { cancelAll(); }

QString ExportCorrectionController::changedWhileCheckingMessage()
{
    return QStringLiteral("The design changed. Run Auto-correct again for the current revision.");
}

QString ExportCorrectionController::changedBeforeApplyMessage() { return QStringLiteral("The design changed. Run Auto-correct again."); }

QString ExportCorrectionController::appliedMessage()
{
    return QStringLiteral("Corrections applied. Rechecking the new stitch plan. Undo restores the previous design.");
}

// Ignored during a run, which already took its copy of the choice. Otherwise a proposal at hand is
// dropped, because it was computed with the other setting.
void ExportCorrectionController::setFitCorrection(bool fit)
{
    if (m_correcting || fit == m_fitCorrection)
        return;
    m_fitCorrection = fit;
    m_correction.reset();
    Q_EMIT changed();
}

bool ExportCorrectionController::canStart() const
{
    const StitchDocument* d = m_document.data();
    // m_running stays set after a stop until the worker reports, so a second run cannot overlap
    // the first.
    return d && !m_correcting && !m_running && !d->isGenerating() && !d->stitches().isEmpty();
}

bool ExportCorrectionController::offersApply() const { return m_correction && m_correction->changed; }

bool ExportCorrectionController::canApply() const
{
    const StitchDocument* d = m_document.data();
    return offersApply() && d && !d->isGenerating();
}

QString ExportCorrectionController::startLabel() const
{
    return m_correcting ? QStringLiteral("Checking corrections…") : QStringLiteral("Auto-correct issues");
}

QString ExportCorrectionController::trimsLine() const
{
    if (!m_correction)
        return {};
    const Proposal& p = *m_correction;
    return QStringLiteral("Trims: %1 → %2 · Hotspots: %3 → %4")
        .arg(NumberFormat::integer(p.before.trimCount), NumberFormat::integer(p.after.trimCount),
             NumberFormat::integer(p.before.density.hotspotCount), NumberFormat::integer(p.after.density.hotspotCount));
}

QString ExportCorrectionController::shortStitchesLine() const
{
    if (!m_correction)
        return {};
    return QStringLiteral("Short stitches: %1 → %2")
        .arg(NumberFormat::integer(m_correction->before.tinyStitchCount), NumberFormat::integer(m_correction->after.tinyStitchCount));
}

QString ExportCorrectionController::notesText() const { return m_correction ? m_correction->notes.join(QLatin1Char('\n')) : QString(); }

// Takes the inputs on the calling thread, hands them to the worker and returns; the proposal or a
// message arrives later in the callback.
void ExportCorrectionController::prepareCorrection()
{
    if (!canStart())
        return;
    m_correction.reset();
    m_message.reset();
    m_correcting = true;
    m_running = true;
    // The inputs as they are now; the signature of this very state is computed with the
    // proposal, off the main thread.
    m_sourceState = ExportCorrection::CorrectionSource::of(*m_document);
    // The old signature must not be paired with the new snapshot. Until the worker delivers one,
    // sameState answers false.
    m_correctionSource.reset();
    const CancellationToken token;
    // Kept so that stop can cancel this run, while the callback holds the token too and can
    // recognise its own run.
    m_task = token;
    // Everything is captured by value, so the worker reads neither the controller nor the
    // document, both of which may change or go meanwhile.
    std::function<Computation()> work = [source = m_sourceState, fit = m_fitCorrection, proposer = m_proposer]() {
        Computation c;
        c.signature = ExportCorrection::sourceSignature(source);
        c.proposal = proposer(source.shapes.toList(), source.stitches, source.raw, source.settings, source.policy, fit);
        return c;
    };
    ProductionTask::run<Computation>(this, token, std::move(work), [this, token](ProductionTask::Result<Computation> result) {
        // A result counts only for the run that is still current.
        if (!m_task || !(*m_task == token))
            return;
        // Cleared before the outcome is looked at, so a stopped or failed run also makes canStart
        // possible again.
        m_task.reset();
        m_running = false;
        if (token.isCancelled() || result.cancelled()) {
            // Stopped: no proposal and no message.
            Q_EMIT changed();
            return;
        }
        m_correcting = false;
        if (!result.value) {
            m_message = result.errorMessage;
            Q_EMIT changed();
            return;
        }
        m_correctionSource = result.value->signature;
        const StitchDocument* d = m_document.data();
        // The design could be edited while the worker ran. A proposal for an older state is thrown
        // away and replaced by a message; the same happens when the document is gone.
        if (d && ExportCorrection::sameState(m_sourceState, m_correctionSource, ExportCorrection::CorrectionSource::of(*d)))
            m_correction = std::move(result.value->proposal);
        else
            m_message = changedWhileCheckingMessage();
        Q_EMIT changed();
    });
    Q_EMIT changed();
}

// Only requests the end. The label returns to its resting text at once, but canStart stays false
// until the callback clears m_running.
void ExportCorrectionController::stop()
{
    if (!m_correcting)
        return;
    if (m_task)
        m_task->cancel();
    m_correcting = false;
    Q_EMIT changed();
}

// Like stop but without a signal, as it also runs from the destructor.
void ExportCorrectionController::cancelAll()
{
    if (m_task)
        m_task->cancel();
    m_correcting = false;
}

// Called after the document refused a proposal. The tests go from the proposal itself to needle
// commands, and what is left is put down to stitch generation.
QString ExportCorrectionController::refusalReason(const Proposal& proposal) const
{
    if (!proposal.changed)
        return QStringLiteral("This proposal does not change the design.");
    const StitchDocument* d = m_document.data();
    if (d && d->rawStitches())
        return QStringLiteral("This design is made of edited or imported needle commands. Restore editable outlines before "
                              "applying corrections.");
    return QStringLiteral("Wait for stitch generation to finish, then run Auto-correct again.");
}

void ExportCorrectionController::applyCorrection()
{
    StitchDocument* d = m_document.data();
    if (!m_correction || !d)
        return;
    // The design may have changed since the proposal was shown, and its figures hold only for the
    // recorded state.
    if (d->isGenerating() || !ExportCorrection::sameState(m_sourceState, m_correctionSource, ExportCorrection::CorrectionSource::of(*d))) {
        m_correction.reset();
        m_message = changedBeforeApplyMessage();
        Q_EMIT changed();
        return;
    }
    // A copy, because m_correction is reset on refusal while refusalReason still needs the
    // proposal.
    const Proposal proposal = *m_correction;
    if (!applyProductionCorrection(*d, proposal)) {
        // The document refused: say why instead of leaving a button that does nothing.
        m_correction.reset();
        m_message = refusalReason(proposal);
        Q_EMIT changed();
        return;
    }
    // Sent before the message and the proposal are replaced; changed follows once both are in
    // their final state.
    Q_EMIT applied();
    m_message = appliedMessage();
    m_correction.reset();
    Q_EMIT changed();
}

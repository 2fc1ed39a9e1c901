/*
 * Holds the values of a sew-out form and turns them into a SewOutRecord. appear() copies the job's
 * setup into four fields, the fields are then edited directly from outside, and add() checks
 * canAdd(), builds the record and passes it to the action. hasEntries() compares the fields with
 * the job, so its answer means something only after appear().
 */
#include "ProductionWindows/SewOutEntryController.h"

#include <cmath>

namespace {

std::optional<double> measurement(double value)
{
    if (std::isfinite(value) && value > 0.0)
        return value;
    return std::nullopt;
}

} // namespace

SewOutEntryController::SewOutEntryController(ProductionJob job, AddAction onAdd)
    : m_job(std::move(job))
    , m_onAdd(std::move(onAdd))
{
}

void SewOutEntryController::appear()
{
    operatorName = m_job.operatorName;
    machine = m_job.machine;
    material = m_job.material;
    stabilizer = m_job.stabilizer;
}

bool SewOutEntryController::canAdd() const { return !revision.trimmed().isEmpty() && !notes.trimmed().isEmpty(); }

bool SewOutEntryController::hasEntries() const
{
    // White space alone holds nothing worth asking about; a setup field changed does.
    return !revision.trimmed().isEmpty() || !notes.trimmed().isEmpty() || result != SewOutRecord::Result::revise
        || operatorName != m_job.operatorName || machine != m_job.machine || material != m_job.material
        || stabilizer != m_job.stabilizer || width != 0.0 || height != 0.0;
}

Alert SewOutEntryController::unaddedEntriesAlert() const
{
    Alert alert;
    if (canAdd()) {
        alert.messageText = QStringLiteral("Add the sew-out record you entered?");
        alert.informativeText = QStringLiteral("It has not been added to the sew-out log. Discarded, it is lost.");
        // SewOutEntryView::settle() compares the choice with "Add record" and "Discard" literally,
        // so a title changed here must change there too.
        alert.buttons = {QStringLiteral("Add record"), QStringLiteral("Cancel"), QStringLiteral("Discard")};
    } else {
        alert.messageText = QStringLiteral("Discard the sew-out record you entered?");
        alert.informativeText = QStringLiteral("It has not been added to the sew-out log, and cannot be as it is. ") + missingText();
        alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Discard")};
    }
    return alert;
}

// Tests the same two trimmed fields as canAdd(), so the text is empty exactly when canAdd() is
// true.
QString SewOutEntryController::missingText() const
{
    const bool noRevision = revision.trimmed().isEmpty();
    const bool noNotes = notes.trimmed().isEmpty();
    if (noRevision && noNotes)
        return QStringLiteral("Enter the revision and your observations to add the record.");
    if (noRevision)
        return QStringLiteral("Enter the revision to add the record.");
    if (noNotes)
        return QStringLiteral("Enter your observations to add the record.");
    return {};
}

SewOutRecord SewOutEntryController::record(const Timestamp& now) const
{
    SewOutRecord r;
    // A fresh id per call: two records built from the same form still differ.
    r.id = QUuid::createUuid();
    r.date = now;
    r.revisionLabel = revision.trimmed();
    r.result = result;
    r.operatorName = operatorName;
    r.material = material;
    r.stabilizer = stabilizer;
    r.machine = machine;
    r.measuredWidthMM = measurement(width);
    r.measuredHeightMM = measurement(height);
    // Kept as typed, outer white space included, unlike the revision, where " B2 " becomes "B2".
    r.notes = notes;
    return r;
}

bool SewOutEntryController::add()
{
    if (!canAdd())
        return false;
    const SewOutRecord r = record(Timestamp::now());
    if (m_onAdd)
        m_onAdd(r);
    return true;
}

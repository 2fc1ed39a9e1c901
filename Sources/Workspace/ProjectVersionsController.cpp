/*
 * Keeps the draft of the next version and turns it into calls on the document. Setters emit
 * changed only for a different value, which ends the round trip with a view that writes values
 * back. Rows and count are read from the document on each call, not cached. Document and store are
 * guarded pointers, tested before use because either may be destroyed first.
 */
#include "Workspace/ProjectVersionsController.h"

#include "Platform/Core/NumberFormat.h"
#include "Platform/Json/ErrorDescription.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"

ProjectVersionsController::ProjectVersionsController(StitchDocument* document, VantorStore* store, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_store(store)
{
    // The operator's name is read once, as a starting value; a later change to the job doesn't
    // overwrite the approver.
    if (document) {
        m_approver = document->productionJob().operatorName;
        document->onFieldsChanged(shownFields, this, [this] { Q_EMIT changed(); });
    }
}

void ProjectVersionsController::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT changed();
}

void ProjectVersionsController::setApprover(const QString& approver)
{
    if (approver == m_approver)
        return;
    m_approver = approver;
    Q_EMIT changed();
}

void ProjectVersionsController::setApprove(bool approve)
{
    if (approve == m_approve)
        return;
    m_approve = approve;
    Q_EMIT changed();
}

bool ProjectVersionsController::canSave() const
{
    if (m_title.trimmed().isEmpty())
        return false;
    // An approver is required only when approving: a blank one passes with approve off and blocks
    // saving with it on.
    return !(m_approve && m_approver.trimmed().isEmpty());
}

QString ProjectVersionsController::saveLabel() const
{
    return m_approve ? tr("Save approved version") : tr("Save version");
}

QString ProjectVersionsController::countText() const
{
    const qsizetype count = m_document ? m_document->revisions().size() : 0;
    return NumberFormat::counted(count, tr("saved version"), tr("saved versions"));
}

QString ProjectVersionsController::detailLine(const ProjectRevision& revision, const QLocale& locale)
{
    QString line = revision.createdAt.abbreviatedText(locale);
    if (revision.approvedBy)
        line += QStringLiteral(" \u00B7 Approved by ") + *revision.approvedBy;
    return line;
}

QList<ProjectVersionsController::Row> ProjectVersionsController::rows(const QLocale& locale) const
{
    QList<Row> out;
    if (!m_document)
        return out;
    const QList<ProjectRevision>& revisions = m_document->revisions();
    out.reserve(revisions.size());
    // Walks the list backwards, so the revision added last becomes the first row.
    for (auto it = revisions.crbegin(); it != revisions.crend(); ++it)
        out.append(Row{it->id, it->title, detailLine(*it, locale), it->contentHash.left(12), it->approvedBy.has_value()});
    return out;
}

bool ProjectVersionsController::save()
{
    if (!m_document || !canSave())
        return false;
    try {
        // The approver is dropped when approve is off, even if a name is filled in.
        m_document->recordRevision(m_title, m_approve ? std::optional<QString>(m_approver) : std::nullopt);
    } catch (const std::exception& error) {
        fail(errorDescription(error));
        return false;
    }
    // Reached only on success, so a failed attempt keeps the typed title. Approve and approver
    // stay set for the next version.
    setTitle(QString());
    return true;
}

bool ProjectVersionsController::restore(const QUuid& id)
{
    if (!m_document)
        return false;
    // A copy, because restoring may change the document's own list while revision still refers to
    // an element of this one.
    const QList<ProjectRevision> revisions = m_document->revisions();
    for (const ProjectRevision& revision : revisions) {
        if (revision.id != id)
            continue;
        // A refusal reaches the window's alert as every edit's does.
        return m_document->restoreRevision(revision);
    }
    return false;
}

void ProjectVersionsController::fail(const QString& message)
{
    if (m_store)
        m_store->setErrorMessage(message);
}

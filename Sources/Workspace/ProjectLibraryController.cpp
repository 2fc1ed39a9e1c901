/*
 * Feeds the project library sheet from the store and hands the sheet's actions back to it. A
 * relevant store change and a new search text both end in the changed signal; the lists are built
 * afresh on each call, so a listener has to ask for them again. The store is held by a guarded
 * pointer: once it is gone the lists are empty and the actions leave out their store calls.
 */
#include "Workspace/ProjectLibraryController.h"

#include <QFileInfo>
#include <QUrl>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"

ProjectLibraryController::ProjectLibraryController(VantorStore* store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    // The connection is bound to this object, so it ends when either the store or the controller
    // is destroyed.
    if (store)
        connect(store, &VantorStore::objectDidChange, this, [this](const StoreChange& change) {
            if (change.concerns(shownFields))
                Q_EMIT changed();
        });
}

void ProjectLibraryController::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT changed();
}

bool ProjectLibraryController::matches(const RecentProject& project, const QString& search)
{
    if (search.isEmpty())
        return true;
    // The search is matched as one piece against the joined text, so it can span two fields: "rose
    // /home" finds a project named Rose whose path starts with /home.
    const QString text = project.name + QLatin1Char(' ') + project.path + QLatin1Char(' ') + project.jobSummary.value_or(QString());
    return text.contains(search, Qt::CaseInsensitive);
}

QList<RecentProject> ProjectLibraryController::filtered() const
{
    QList<RecentProject> out;
    if (!m_store)
        return out;
    if (m_search.isEmpty())
        return m_store->recentProjects();
    for (const RecentProject& project : m_store->recentProjects()) {
        if (matches(project, m_search))
            out.append(project);
    }
    return out;
}

QString ProjectLibraryController::recoveryStatus(const StitchDocument& document)
{
    // Tested before the unsaved changes, so a changed document without a recovery save still reads
    // as pending.
    if (!document.lastRecoveryDate())
        return tr("Recovery pending");
    if (document.isDirty())
        return tr("Recovery saved \u00B7 project has changes");
    return tr("Recovery saved");
}

QList<ProjectLibraryController::WorkspaceCard> ProjectLibraryController::workspaceCards() const
{
    QList<WorkspaceCard> cards;
    if (!m_store)
        return cards;
    for (StitchDocument* document : m_store->documents())
        cards.append(WorkspaceCard{document->id(), document->name(), recoveryStatus(*document)});
    return cards;
}

QString ProjectLibraryController::dateText(const Timestamp& at, const QLocale& locale)
{
    const QDateTime local = at.toDateTime().toLocalTime();
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
}

QString ProjectLibraryController::folderName(const QString& path)
{
    // The inner call drops the file name and the outer one takes the last part of what is left:
    // /home/designs/rose gives "designs". A file directly in the root gives an empty text.
    return QFileInfo(QFileInfo(path).path()).fileName();
}

void ProjectLibraryController::openProject()
{
    Q_EMIT dismissRequested();
    if (m_store)
        m_store->openPanel();
}

void ProjectLibraryController::activate(const QUuid& documentID)
{
    if (m_store) {
        m_store->setActiveID(documentID);
        m_store->scheduleRecovery();
    }
    Q_EMIT dismissRequested();
}

void ProjectLibraryController::openRecent(const QString& path)
{
    // Building the URL from a local path keeps characters such as # or ? in the file name, where
    // parsing the path as a URL would cut it there.
    if (m_store)
        m_store->open(QUrl::fromLocalFile(path));
    Q_EMIT dismissRequested();
}

void ProjectLibraryController::archiveRecovery()
{
    // Unlike the other actions this one does not ask the sheet to close.
    if (m_store)
        m_store->restartRecoveryKeepingOldFiles();
}

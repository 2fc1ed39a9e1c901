/*
 * Serves the recent projects as list rows and decodes their thumbnails on demand in the
 * background. A request for a thumbnail is answered from the decoded images, or starts a decode
 * and returns nothing for now. The result is queued back to the main thread, stored by project
 * path and announced with dataChanged, which leads the view to ask again.
 */
#include "Workspace/ProjectLibraryModel.h"

#include <QCoreApplication>
#include <QPointer>

#include "App/ProjectThumbnail.h"
#include "App/VantorStore.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Workspace/ProjectLibraryController.h"

ProjectLibraryModel::ProjectLibraryModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ProjectLibraryModel::setProjects(const QList<RecentProject>& projects)
{
    // A reset makes views drop their selection and current row, so an equal list must not cause
    // one.
    if (projects == m_projects)
        return;
    beginResetModel();
    m_projects = projects;
    endResetModel();
}

int ProjectLibraryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_projects.size());
}

QVariant ProjectLibraryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_projects.size())
        return {};
    const RecentProject& project = m_projects[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return project.name;
    case SummaryRole: return project.jobSummary.value_or(QString());
    case DateRole: return ProjectLibraryController::dateText(project.openedAt);
    case FolderRole: return ProjectLibraryController::folderName(project.path);
    case PathRole: return project.path;
    case ThumbnailRole: {
        if (!project.thumbnail || project.thumbnail->isEmpty())
            return {};
        // An entry counts only while it was decoded from the project's present bytes; a new
        // thumbnail under the same path is decoded again.
        const auto found = m_decoded.constFind(project.path);
        if (found != m_decoded.constEnd() && found->source.isSharedWith(*project.thumbnail))
            return found->image;
        // Equal bytes may arrive in another buffer; this slower comparison then saves a decode.
        if (found != m_decoded.constEnd() && found->source == *project.thumbnail)
            return found->image;
        requestThumbnail(project);
        return {};
    }
    default: return {};
    }
}

void ProjectLibraryModel::requestThumbnail(const RecentProject& project) const
{
    // Views ask on every repaint, and each would start another decode without this check. If the
    // bytes change meanwhile, the late result fails the source comparison in data, which then
    // requests the new ones.
    if (m_pending.contains(project.path))
        return;
    m_pending.insert(project.path);
    QPointer<ProjectLibraryModel> self(const_cast<ProjectLibraryModel*>(this));
    // The job works on its own copies, since the project reference is no longer valid once the
    // list is replaced.
    const QString path = project.path;
    const QByteArray source = *project.thumbnail;
    BackgroundWork::start([self, path, source] {
        const QImage image = ProjectThumbnail::decode(source);
        // Delivered through the application object: the model may be gone by now, and
        // only the main thread may look at the guard.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, path, source, image] {
                if (self)
                    self->thumbnailDecoded(path, source, image);
            },
            Qt::QueuedConnection);
    });
}

void ProjectLibraryModel::thumbnailDecoded(const QString& path, const QByteArray& source, const QImage& image)
{
    // Cleared before dataChanged goes out, because a view may call data from within the signal and
    // must be able to start a new request.
    m_pending.remove(path);
    m_decoded.insert(path, Decoded{source, image});
    // Rows are looked up by path on arrival, as the list may have changed during the decode; with
    // no match the image is just stored.
    for (int row = 0; row < m_projects.size(); ++row) {
        if (m_projects[row].path == path) {
            const QModelIndex at = index(row);
            Q_EMIT dataChanged(at, at, {ThumbnailRole});
        }
    }
}

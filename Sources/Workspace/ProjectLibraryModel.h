#pragma once
#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>

#include "App/RecentProject.h"

// The recent projects of the library grid. Rows are formatted when the view asks for
// them, and a thumbnail is decoded on a worker thread (with the thumbnail pixel cap) the
// first time its card is painted, so cards never scrolled into view cost nothing.
class ProjectLibraryModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { NameRole = Qt::UserRole + 1, SummaryRole, DateRole, FolderRole, PathRole, ThumbnailRole };

    explicit ProjectLibraryModel(QObject* parent = nullptr);

    void setProjects(const QList<RecentProject>& projects);
    const QList<RecentProject>& projects() const { return m_projects; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Whether the thumbnail of this path has been asked for (decoded or pending).
    bool thumbnailRequested(const QString& path) const { return m_decoded.contains(path) || m_pending.contains(path); }

private:
    void requestThumbnail(const RecentProject& project) const;
    void thumbnailDecoded(const QString& path, const QByteArray& source, const QImage& image);

    QList<RecentProject> m_projects;
    struct Decoded {
        QByteArray source;
        QImage image;
    };
    mutable QHash<QString, Decoded> m_decoded;
    mutable QSet<QString> m_pending;
};

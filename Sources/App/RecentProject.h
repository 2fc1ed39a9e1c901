#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "Platform/Core/Timestamp.h"

class JsonWriter;

// One entry of the recent-projects list; its identity is its path.
struct RecentProject {
    QString path;
    QString name;
    Timestamp openedAt;
    std::optional<QByteArray> thumbnail; // PNG
    std::optional<QString> jobSummary;

    const QString& id() const { return path; }

    friend bool operator==(const RecentProject& a, const RecentProject& b)
    {
        return a.path == b.path && a.name == b.name && a.openedAt == b.openedAt && a.thumbnail == b.thumbnail
            && a.jobSummary == b.jobSummary;
    }

    // The list as the recent-projects file holds it: a JSON array in list order.
    // decodeList throws JsonDecodingError.
    static QByteArray encodeList(const QList<RecentProject>& list);
    static QList<RecentProject> decodeList(const QByteArray& bytes);
};

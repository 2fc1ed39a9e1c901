#include "Platform/Core/MountTable.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <algorithm>
#include <QStringList>

namespace MountTable {

namespace {

// The table's escapes (\040 for a space, \011, \012, \134) put back as bytes.
QByteArray unescaped(const QByteArray& field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray octal = field.mid(i + 1, 3);
            bool ok = false;
            const int value = octal.toInt(&ok, 8);
            if (ok && octal.size() == 3 && value < 256) {
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        bytes.append(field[i]);
    }
    return bytes;
}

// Whether the mount point `mount` holds `path` (both clean and absolute).
bool holds(const QByteArray& mount, const QByteArray& path)
{
    if (mount == "/")
        return true;
    return path.startsWith(mount) && (path.size() == mount.size() || path[mount.size()] == '/');
}

} // namespace

Table Table::read()
{
    Table table;
    // The kernel writes this table from what it holds; reading it asks no file system.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    // "id parent major:minor root mount-point options ...".
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 5)
            table.m_mounts.append({fields[2], unescaped(fields[4])});
    }
    return table;
}

const Table::Entry* Table::nearest(const QList<Entry>& mounts, const QString& path)
{
    const QByteArray wanted = QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    // The last mount listed that holds the path is the one on top, and of those the longest
    // mount point is the nearest.
    const Entry* found = nullptr;
    for (const Entry& mount : mounts)
        if (holds(mount.point, wanted) && (!found || mount.point.size() >= found->point.size()))
            found = &mount;
    return found;
}

Mount Table::holding(const QString& path) const
{
    const Entry* found = nearest(m_mounts, path);
    return found ? Mount{found->device, QFile::decodeName(found->point)} : Mount{};
}

void Table::addSeen(const Table& seen)
{
    for (const QList<Entry>& mounts : seen.m_seen + QList<QList<Entry>>{seen.m_mounts})
        if (!mounts.isEmpty() && !m_seen.contains(mounts))
            m_seen.append(mounts);
}

QStringList Table::seenHolding(const QString& path) const
{
    const QString now = holding(path).point;
    QStringList points;
    for (const QList<Entry>& mounts : m_seen)
        if (const Entry* found = nearest(mounts, path))
            if (const QString point = QFile::decodeName(found->point); point != now && !points.contains(point))
                points.append(point);
    return points;
}

Mount holding(const QString& path) { return Table::read().holding(path); }

bool holdsStill(const QString& folder, const QString& recordedPoint)
{
    if (recordedPoint.isEmpty())
        return true;
    const QString now = holding(folder).point;
    return now.isEmpty() || now == recordedPoint;
}

bool uncoveredSince(const QString& folder, const QString& seen)
{
    const QString now = holding(folder).point;
    if (now.isEmpty() || seen.isEmpty() || now == seen)
        return false;
    return holds(QFile::encodeName(now), QFile::encodeName(seen));
}

namespace {

// The mount points /etc/fstab lists, as absolute clean paths, unescaped.
QList<QByteArray> fstabMountPoints()
{
    QList<QByteArray> points;
    QFile file(QStringLiteral("/etc/fstab"));
    if (!file.open(QIODevice::ReadOnly))
        return points;
    // "device mount-point type options dump pass"; "#" begins a comment.
    for (QByteArray line : file.read(1 << 20).split('\n')) {
        if (const qsizetype hash = line.indexOf('#'); hash >= 0)
            line.truncate(hash);
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const QByteArray point = QFile::encodeName(QDir::cleanPath(QFile::decodeName(unescaped(fields[1]))));
        if (point.startsWith('/') && point != "/")
            points.append(point);
    }
    return points;
}

} // namespace

bool beneathAnAbsentMedium(const QString& path, const QStringList& alsoMountedAt)
{
    const QByteArray wanted = QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    const QByteArray now = QFile::encodeName(holding(path).point);
    if (now.isEmpty())
        return false;
    // A folder where a medium is mounted at times lies beneath the mount that holds the path
    // now, and holds the path: the medium that would hold it is not there.
    const auto absentAbove = [&](const QByteArray& place) {
        return place != now && holds(now, place) && holds(place, wanted);
    };
    QList<QByteArray> places = fstabMountPoints();
    for (const QString& point : alsoMountedAt)
        if (!point.isEmpty())
            places.append(QFile::encodeName(QDir::cleanPath(point)));
    if (std::any_of(places.cbegin(), places.cend(), absentAbove))
        return true;
    // The desktop mounts each medium in a folder of its own inside these.
    for (const char* removable : {"/media", "/run/media"})
        if (wanted != removable && holds(removable, wanted) && holds(now, removable))
            return true;
    return false;
}

MediumGoneError::MediumGoneError(const QString& folder)
    : UserFacingError(QStringLiteral("\u201C%1\u201D is not available: the disk or share it is on is not connected. "
                                     "Connect it and try again.")
                          .arg(folder))
{
}

void requireMedium(const QString& folder, const QString& recordedPoint)
{
    if (!holdsStill(folder, recordedPoint))
        throw MediumGoneError(folder);
}

} // namespace MountTable

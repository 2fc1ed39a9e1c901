#include "Platform/Core/MountTable.h"

#include <QDir>
#include <QFile>
#include <QList>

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

Mount Table::holding(const QString& path) const
{
    const QByteArray wanted = QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    // The last mount listed that holds the path is the one on top, and of those the longest
    // mount point is the nearest.
    const Entry* nearest = nullptr;
    for (const Entry& mount : m_mounts)
        if (holds(mount.point, wanted) && (!nearest || mount.point.size() >= nearest->point.size()))
            nearest = &mount;
    return nearest ? Mount{nearest->device, QFile::decodeName(nearest->point)} : Mount{};
}

Mount holding(const QString& path) { return Table::read().holding(path); }

bool holdsStill(const QString& folder, const QString& recordedPoint)
{
    if (recordedPoint.isEmpty())
        return true;
    const QString now = holding(folder).point;
    return now.isEmpty() || now == recordedPoint;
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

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

Mount holding(const QString& path)
{
    const QByteArray wanted = QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    // The kernel writes this table from what it holds; reading it asks no file system.
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    // "id parent major:minor root mount-point options ...": the last mount listed that holds
    // the path is the one on top, and of those the longest mount point is the nearest.
    QByteArray device;
    QByteArray point;
    qsizetype nearest = -1;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray mount = unescaped(fields[4]);
        if (holds(mount, wanted) && mount.size() >= nearest) {
            nearest = mount.size();
            device = fields[2];
            point = mount;
        }
    }
    return {device, QFile::decodeName(point)};
}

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

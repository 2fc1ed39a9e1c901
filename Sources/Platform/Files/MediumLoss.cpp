/*
 * Judges a failed file call by its error code first, then by the mount table, and only for EIO by
 * a fresh status query.
 */
#include "Platform/Files/MediumLoss.h"

#include "Platform/Core/MountTable.h"

#include <QFile>
#include <cerrno>

#include <sys/statvfs.h>

namespace MediumLoss {

namespace {

bool saysGone(int code) { return code == ENOTCONN || code == ECONNABORTED || code == ENODEV || code == ENXIO; }

} // namespace

bool isGone(int code, const QString& folder, const QString& medium)
{
    if (saysGone(code))
        return true;
    if (!medium.isEmpty() && !MountTable::holdsStill(folder, medium))
        return true;
    if (code != EIO)
        return false;
    struct statvfs status {};
    // errno is read only once statvfs has failed, as a success leaves it meaningless.
    return ::statvfs(QFile::encodeName(folder).constData(), &status) != 0 && saysGone(errno);
}

} // namespace MediumLoss

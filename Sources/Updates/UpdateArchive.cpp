#include "Updates/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Json/TextCodec.h"

namespace {

[[noreturn]] void refuse(const QString& detail)
{
    throw UpdateInstallError(QStringLiteral("The update archive was refused: ") + detail
                             + QStringLiteral(" Nothing was installed."));
}

// The disk, not the archive, failed: no space, a quota, a file-size limit, a read-only or
// failing disk. Said as such, so that the user frees space rather than doubts the update.
[[noreturn]] void failUnpacking(int error)
{
    QString reason;
    if (error == ENOSPC || error == EDQUOT) {
        reason = QStringLiteral("no space is left on the disk");
    } else {
        reason = QString::fromStdString(std::generic_category().message(error));
        if (!reason.isEmpty())
            reason[0] = reason[0].toLower();
    }
    throw UpdateInstallError(QStringLiteral("The update could not be unpacked: ") + reason
                             + QStringLiteral(". Nothing was installed."));
}

// What an entry's failed creation says about the archive: a name taken already or a path
// through something that is no folder comes from the archive itself; any other error is
// the disk's.
[[noreturn]] void failCreating(int error, const QString& detail)
{
    if (error == EEXIST || error == ENOTDIR || error == EISDIR || error == ELOOP || error == ENAMETOOLONG
        || error == EINVAL)
        refuse(detail);
    failUnpacking(error);
}

QByteArray field(const char* header, int offset, int length)
{
    QByteArray bytes(header + offset, length);
    const qsizetype nul = bytes.indexOf('\0');
    return nul >= 0 ? bytes.left(nul) : bytes;
}

std::optional<qint64> octal(const char* header, int offset, int length)
{
    const QByteArray text = field(header, offset, length).trimmed();
    if (text.isEmpty())
        return qint64(0);
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '7' || value > (qint64(1) << 56))
            return std::nullopt;
        value = value * 8 + (c - '0');
    }
    return value;
}

// The entry's path as components inside the tree; refused when it could leave it.
QStringList components(const QString& name)
{
    if (name.startsWith(u'/'))
        refuse(QStringLiteral("an entry has an absolute name."));
    QStringList parts;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            refuse(QStringLiteral("an entry name leaves the archive's folder."));
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts;
}

// A link target, read from the link's own folder, must stay inside the tree. The text
// alone cannot tell: "x/l/.." climbs out when x/l is itself a link to "..". So the target
// is walked against what the archive has created so far: a ".." may only step out of a
// real folder of the tree (not a link, not a name that does not exist yet), whose parent
// is then exactly the one the text names. Everything else only descends, and every link it
// may pass through (now or once a later entry creates it) was held to the same rule.
// Nothing that exists is ever replaced by a later entry, so a check stays true.
bool targetStaysInside(const QDir& root, const QStringList& linkParts, const QString& target)
{
    if (target.isEmpty() || target.startsWith(u'/'))
        return false;
    QStringList resolved = linkParts.mid(0, linkParts.size() - 1);
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (resolved.isEmpty())
                return false;
            struct stat info;
            if (::lstat(QFile::encodeName(root.filePath(resolved.join(u'/'))).constData(), &info) != 0
                || !S_ISDIR(info.st_mode))
                return false;
            resolved.removeLast();
        } else if (part != QLatin1String(".")) {
            resolved.append(part);
        }
    }
    return true;
}

} // namespace

namespace {

// Makes the folders of `parts` under `root` that are not there yet, one at a time, noting each
// it made. Throws as the entry's creation does.
void makeFolders(const QDir& root, const QStringList& parts, QList<ReleaseFolder::MadeEntry>* made)
{
    for (qsizetype depth = 1; depth <= parts.size(); ++depth) {
        const QString relative = parts.mid(0, depth).join(u'/');
        const QByteArray path = QFile::encodeName(root.filePath(relative));
        if (::mkdir(path.constData(), 0755) == 0) {
            if (made)
                made->append({QFile::encodeName(relative), true});
            continue;
        }
        const int error = errno;
        struct stat existing;
        if (!(error == EEXIST && ::lstat(path.constData(), &existing) == 0 && S_ISDIR(existing.st_mode)))
            failCreating(error, QStringLiteral("a folder could not be created."));
    }
}

} // namespace

void UpdateArchive::extract(const QString& archivePath, const QString& destination, QList<ReleaseFolder::MadeEntry>* made)
{
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("it could not be read."));
    const QDir root(destination);
    QSet<QString> links;
    qint64 entries = 0;
    char header[512];
    for (;;) {
        if (archive.read(header, 512) != 512)
            refuse(QStringLiteral("it ends before its closing block."));
        if (std::all_of(header, header + 512, [](char c) { return c == 0; }))
            return;
        if (++entries > maximumEntries)
            refuse(QStringLiteral("it holds too many entries."));
        if (field(header, 257, 5) != "ustar")
            refuse(QStringLiteral("it is not a POSIX tar archive."));
        qint64 sum = 0;
        for (int i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
        if (octal(header, 148, 8) != sum)
            refuse(QStringLiteral("an entry header is damaged."));
        const std::optional<qint64> size = octal(header, 124, 12);
        const std::optional<qint64> mode = octal(header, 100, 8);
        if (!size || !mode)
            refuse(QStringLiteral("an entry header is damaged."));
        const QByteArray prefix = field(header, 345, 155);
        const QString name = QString::fromUtf8((prefix.isEmpty() ? QByteArray() : prefix + '/') + field(header, 0, 100));
        const QStringList parts = components(name);
        const char type = header[156];
        for (qsizetype depth = 1; depth < parts.size(); ++depth) {
            if (links.contains(parts.mid(0, depth).join(u'/')))
                refuse(QStringLiteral("an entry would be written through a link."));
        }
        const QString relative = parts.join(u'/');
        const QByteArray path = QFile::encodeName(root.filePath(relative));
        const qint64 padded = (*size + 511) / 512 * 512;

        if (type == '0' || type == '\0') {
            if (parts.isEmpty())
                refuse(QStringLiteral("a file entry has no name."));
            makeFolders(root, parts.mid(0, parts.size() - 1), made);
            // Written beside its name and moved there whole, never over anything.
            AtomicFileWrite::Options options;
            options.existing = AtomicFileWrite::Existing::refuse;
            options.newFileMode = mode_t(*mode & 0755) | S_IRUSR | S_IWUSR;
            try {
                const QString folder = parts.size() > 1 ? root.filePath(parts.mid(0, parts.size() - 1).join(u'/')) : root.path();
                AtomicFileWrite file(folder, parts.last(), options);
                for (qint64 remaining = *size; remaining > 0;) {
                    const QByteArray chunk = archive.read(std::min<qint64>(remaining, 1 << 20));
                    if (chunk.isEmpty())
                        refuse(QStringLiteral("a file could not be written."));
                    file.append(chunk);
                    remaining -= chunk.size();
                }
                file.commit();
                if (made)
                    made->append({QFile::encodeName(relative), false});
            } catch (const AtomicFileWriteError& error) {
                if (error.stage() == AtomicFileWriteError::Stage::create)
                    failCreating(error.errorCode(), QStringLiteral("a file could not be created."));
                failUnpacking(error.errorCode());
            }
            if (!archive.seek(archive.pos() + (padded - *size)))
                refuse(QStringLiteral("it ends inside an entry."));
        } else if (type == '5') {
            makeFolders(root, parts, made);
            archive.seek(archive.pos() + padded);
        } else if (type == '2') {
            const QString target = QString::fromUtf8(field(header, 157, 100));
            if (parts.isEmpty() || !targetStaysInside(root, parts, target))
                refuse(QStringLiteral("a link points out of the update."));
            if (::symlink(QFile::encodeName(target).constData(), path.constData()) != 0)
                failCreating(errno, QStringLiteral("a link could not be created."));
            if (made)
                made->append({QFile::encodeName(relative), false});
            links.insert(relative);
            archive.seek(archive.pos() + padded);
        } else {
            refuse(QStringLiteral("it holds a hard link, device, pipe or other special entry."));
        }
    }
}

namespace {

// The folder beside the installed one named after it with `suffix`. A folder name holds at
// most 255 bytes; where the installed name leaves no room for the suffix, its beginning
// (cut between characters) and a digest of the whole name stand in for it, so that the
// name stays the same from one start to the next and apart from its neighbours'.
QString besideInstalled(const QString& installDir, QLatin1StringView suffix)
{
    constexpr qsizetype maximumNameBytes = 255;
    constexpr qsizetype digestDigits = 16;
    const QString installed = QDir::cleanPath(installDir);
    const qsizetype slash = installed.lastIndexOf(u'/');
    const QByteArray name = QFile::encodeName(installed.mid(slash + 1));
    if (name.size() + suffix.size() <= maximumNameBytes)
        return installed + suffix;
    qsizetype kept = maximumNameBytes - suffix.size() - 1 - digestDigits;
    while (kept > 0 && (uchar(name[kept]) & 0xC0) == 0x80)
        --kept;
    const QByteArray shortened = name.left(kept) + '-' + TextCodec::sha256Hex(name).left(digestDigits).toLatin1();
    return installed.left(slash + 1) + QFile::decodeName(shortened) + suffix;
}

} // namespace

QString UpdateInstaller::stagingPath(const QString& installDir)
{
    return besideInstalled(installDir, QLatin1StringView(".next"));
}

QString UpdateInstaller::previousPath(const QString& installDir)
{
    return besideInstalled(installDir, QLatin1StringView(".previous"));
}

namespace {

// The swap of the two folders is synced with their parent; when only that sync fails, the
// swap has happened all the same and counts as done.
void exchange(const QString& a, const QString& b)
{
    try {
        AtomicFileWrite::exchange(a, b);
    } catch (const AtomicFileWriteError& error) {
        if (error.stage() != AtomicFileWriteError::Stage::folderSync)
            throw UpdateInstallError(QStringLiteral("The update could not replace the installed program. The installed "
                                                    "version is unchanged."));
    }
}

} // namespace

QString UpdateInstaller::inTheWay(const QString& path)
{
    return QStringLiteral("\u201C%1\u201D is in the way and is not a release of Tavolin Vantor. Move it away, then check "
                          "for updates again.")
        .arg(QDir::toNativeSeparators(path));
}

void UpdateInstaller::checkInstalled(const QString& installDir, const QString& publicKey)
{
    const QString installed = QDir::cleanPath(installDir);
    const ReleaseFolder::Look look = ReleaseFolder::look(installed, publicKey);
    if (look.kind == ReleaseFolder::Look::Kind::own)
        return;
    const QString shown = QDir::toNativeSeparators(installed);
    if (look.kind == ReleaseFolder::Look::Kind::foreign)
        throw UpdateInstallError(QStringLiteral("The update cannot replace \u201C%1\u201D: that folder also holds \u201C%2\u201D, "
                                                "which is not part of Tavolin Vantor. An update replaces only a folder that "
                                                "is wholly the program's own; install the new version by hand.")
                                     .arg(shown, QDir::toNativeSeparators(look.entry)));
    throw UpdateInstallError(QStringLiteral("The update cannot replace \u201C%1\u201D: it is not a release of Tavolin Vantor "
                                            "as it shipped. Install the new version by hand.")
                                 .arg(shown));
}

void UpdateInstaller::install(const QString& installDir, const QString& publicKey)
{
    const QString installed = QDir::cleanPath(installDir);
    const QString staging = stagingPath(installed);
    const QString previous = previousPath(installed);
    // Everything is looked at before anything moves: the installed folder and the staged one
    // must each be a release, whole, and the place of the kept version must be free or hold
    // the version kept last time, which goes.
    checkInstalled(installed, publicKey);
    if (ReleaseFolder::look(staging, publicKey).kind != ReleaseFolder::Look::Kind::own)
        throw UpdateInstallError(QStringLiteral("The update could not be installed: ") + inTheWay(staging));
    switch (ReleaseFolder::look(previous, publicKey).kind) {
    case ReleaseFolder::Look::Kind::missing:
        break;
    case ReleaseFolder::Look::Kind::own:
        if (ReleaseFolder::removeRelease(previous, publicKey))
            break;
        throw UpdateInstallError(QStringLiteral("The update could not be installed: the version kept from the last update, "
                                                "\u201C%1\u201D, could not be removed. The installed version is unchanged.")
                                     .arg(QDir::toNativeSeparators(previous)));
    default:
        throw UpdateInstallError(QStringLiteral("The update could not be installed: ") + inTheWay(previous));
    }
    exchange(staging, installed);
    // The staging path now holds the version that was running: it becomes the rollback, never
    // over anything that appeared at its place meanwhile.
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(previous);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        struct stat status;
        const bool exclusiveUnknown = errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
        if (!exclusiveUnknown || ::lstat(to.constData(), &status) == 0 || ::rename(from.constData(), to.constData()) != 0)
            throw UpdateInstallError(QStringLiteral("The update was installed, but the previous version could not be kept."));
    }
}

void UpdateInstaller::rollBack(const QString& installDir)
{
    exchange(previousPath(installDir), QDir::cleanPath(installDir));
}

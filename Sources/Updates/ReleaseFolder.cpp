/*
 * Decides whether a folder holds nothing but one signed release, and deletes such a folder entry
 * by entry. The signed manifest becomes a set of file paths and a set of folder paths, and the
 * tree is walked against them until the first entry that does not belong. removeRelease() repeats
 * that look before it deletes, while removeMade() works from a record of created entries and needs
 * no manifest. Both finish by removing the top folder with a call that succeeds on an empty folder
 * only, so whatever was left behind keeps the folder in place.
 */
#include "Updates/ReleaseFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Files/FileDescriptor.h"
#include "Platform/Json/TextCodec.h"
#include "Updates/ReleaseSignature.h"
#include "Updates/UpdateArchive.h"

namespace {

// The entries a release put in its folder, relative to it.
struct Listing {
    QSet<QByteArray> files; // regular files and links
    QSet<QByteArray> folders;
};

std::optional<Listing> listingOf(const QString& folder, const QString& publicKey)
{
    const std::optional<QByteArray> key = TextCodec::decodeBase64(publicKey.toLatin1());
    const QByteArray program(ReleaseFolder::programFolder);
    const std::optional<ReleaseSignature::Manifest> manifest
        = key ? ReleaseSignature::signedManifest(QDir(folder).filePath(QString::fromLatin1(program)), *key) : std::nullopt;
    if (!manifest)
        return std::nullopt;
    Listing listing;
    // The program folder and the two manifest files are added whether or not the manifest names
    // them; without this the walk would report bin itself as foreign.
    listing.folders.insert(program);
    listing.files.insert(program + "/release-manifest.json");
    listing.files.insert(program + "/release-manifest.json.sig");
    for (const auto& file : manifest->files) {
        // Manifest paths are relative to bin and are brought to the form joined() builds, so that
        // the sets can be compared by bytes. "lib/./a.so" gives the folder "bin/lib" and the file
        // "bin/lib/a.so": empty and "." parts are dropped, and each part before the last adds a
        // folder.
        QByteArray path = program;
        const QStringList parts = file.first.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (parts[i] == QLatin1String("."))
                continue;
            path += '/' + parts[i].toUtf8();
            if (i + 1 < parts.size())
                listing.folders.insert(path);
        }
        listing.files.insert(path);
    }
    return listing;
}

FileDescriptor openFolder(int at, const char* name)
{
    // O_NOFOLLOW guards the last part of a path only, so callers pass a single name relative to an
    // open folder.
    return FileDescriptor(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in an open folder, or none when it cannot be listed.
std::optional<QList<QByteArray>> namesIn(int folderFd)
{
    // Opening "." again gives the listing its own descriptor and read position: closedir() closes
    // that one, and folderFd stays usable for the caller.
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        // A failed fdopendir() does not take the descriptor over, so it is closed here.
        if (listFd >= 0)
            ::close(listFd);
        return std::nullopt;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    // readdir() promises no order; sorting makes the first foreign entry the same on each run.
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray joined(const QByteArray& relative, const QByteArray& name)
{
    return relative.isEmpty() ? name : relative + '/' + name;
}

// The first entry under the open folder (at `relative`) that the listing does not hold: the
// folder's own entries first, then those of its folders, so that another program's folder
// beside bin/ is named before bin/ is walked. `budget` bounds the entries looked at.
std::optional<QByteArray> firstForeign(int folderFd, const QByteArray& relative, const Listing& listing, qint64& budget)
{
    // A folder that cannot be listed counts as foreign itself, since nothing can be said about its
    // contents. For the top folder that path is empty.
    const std::optional<QList<QByteArray>> names = namesIn(folderFd);
    if (!names)
        return relative;
    QList<QByteArray> folders;
    for (const QByteArray& name : *names) {
        const QByteArray path = joined(relative, name);
        struct stat status {};
        // The budget is shared by the whole recursion through the reference. With a budget of 2,
        // two entries pass (2 to 1, 1 to 0) and the third is returned as foreign, so running out
        // ends as a refusal.
        if (--budget < 0 || ::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return path;
        // The kind must match as well as the path: a folder where the manifest lists a file is
        // foreign, and so is a file where it implies a folder.
        if (S_ISDIR(status.st_mode)) {
            if (!listing.folders.contains(path))
                return path;
            folders.append(name);
        } else if (!(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) || !listing.files.contains(path)) {
            return path;
        }
    }
    for (const QByteArray& name : folders) {
        const FileDescriptor child = openFolder(folderFd, name.constData());
        if (!child)
            return joined(relative, name);
        if (std::optional<QByteArray> foreign = firstForeign(child.fd, joined(relative, name), listing, budget))
            return foreign;
    }
    return std::nullopt;
}

// Removes what the listing holds under the open folder, never through a link.
void removeListed(int folderFd, const QByteArray& relative, const Listing& listing)
{
    const std::optional<QList<QByteArray>> names = namesIn(folderFd);
    if (!names)
        return;
    for (const QByteArray& name : *names) {
        const QByteArray path = joined(relative, name);
        struct stat status {};
        if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Path and kind are checked again for each entry, so something added after the look is
        // skipped rather than deleted.
        if (S_ISDIR(status.st_mode) && listing.folders.contains(path)) {
            if (const FileDescriptor child = openFolder(folderFd, name.constData())) {
                // Contents go first, because AT_REMOVEDIR works on an empty folder only; one that
                // still holds an unlisted entry stays.
                removeListed(child.fd, path, listing);
                ::unlinkat(folderFd, name.constData(), AT_REMOVEDIR);
            }
        } else if ((S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) && listing.files.contains(path)) {
            ::unlinkat(folderFd, name.constData(), 0);
        }
    }
}

// Removes `folder` itself once empty; true when it is gone.
bool removeEmptied(const QString& folder)
{
    // Cleaning drops a trailing slash, which would otherwise leave an empty file name: "/opt/app/"
    // becomes "/opt/app", with the parent "/opt" and the name "app".
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const FileDescriptor parent(::open(QFile::encodeName(QFileInfo(clean).path()).constData(),
                                       O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const QByteArray name = QFile::encodeName(QFileInfo(clean).fileName());
    if (!parent)
        return false;
    ::unlinkat(parent.fd, name.constData(), AT_REMOVEDIR);
    struct stat status {};
    // The answer comes from looking again, not from the removal call, so a folder that was already
    // gone also counts as gone. Any error other than ENOENT gives false.
    return ::fstatat(parent.fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// look(), keeping the listing the folder's manifest gives (none when it has no signed one).
ReleaseFolder::Look lookWith(const QString& folder, const QString& publicKey, std::optional<Listing>& listing)
{
    using Look = ReleaseFolder::Look;
    struct stat status {};
    // Only ENOENT means the place is free. Another failure, such as a denied permission, is
    // reported as notFolder so that no caller takes the place for empty.
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return {errno == ENOENT ? Look::Kind::missing : Look::Kind::notFolder, {}};
    if (!S_ISDIR(status.st_mode))
        return {Look::Kind::notFolder, {}};
    listing = listingOf(folder, publicKey);
    if (!listing)
        return {Look::Kind::unsigned_, {}};
    // O_NOFOLLOW repeats the link check at the moment of opening, since the entry may have been
    // replaced after lstat().
    const FileDescriptor root(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root)
        return {Look::Kind::notFolder, {}};
    qint64 budget = UpdateArchive::maximumEntries;
    if (const std::optional<QByteArray> foreign = firstForeign(root.fd, {}, *listing, budget))
        return {Look::Kind::foreign, QFile::decodeName(*foreign)};
    return {Look::Kind::own, {}};
}

} // namespace

ReleaseFolder::Look ReleaseFolder::look(const QString& folder, const QString& publicKey)
{
    std::optional<Listing> listing;
    return lookWith(folder, publicKey, listing);
}

bool ReleaseFolder::removeMade(const QString& folder, const QList<MadeEntry>& made)
{
    const FileDescriptor root(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root)
        return false;
    // Going backwards empties folders before their own turn comes: for "bin" then "bin/app", the
    // file is removed first and bin after it.
    for (auto entry = made.crbegin(); entry != made.crend(); ++entry) {
        const QList<QByteArray> parts = entry->path.split('/');
        // The folder that holds it, reached one name at a time and never through a link.
        FileDescriptor holder(::dup(root.fd));
        // For "bin/app" this opens bin and stops before the last part, which is then removed by
        // name inside it. The walk starts from a duplicate of root, so root stays open for the
        // next entry. A part that cannot be opened leaves holder empty and the entry is skipped.
        for (qsizetype i = 0; holder && i + 1 < parts.size(); ++i)
            holder = openFolder(holder.fd, parts[i].constData());
        if (holder)
            ::unlinkat(holder.fd, parts.constLast().constData(), entry->folder ? AT_REMOVEDIR : 0);
    }
    return removeEmptied(folder);
}

bool ReleaseFolder::removeRelease(const QString& folder, const QString& publicKey)
{
    std::optional<Listing> listing;
    // Only the kind own lets the removal go on, and it is returned after the listing was set, so
    // the dereference below always has a value.
    if (lookWith(folder, publicKey, listing).kind != Look::Kind::own)
        return false;
    const FileDescriptor root(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root)
        return false;
    removeListed(root.fd, {}, *listing);
    return removeEmptied(folder);
}

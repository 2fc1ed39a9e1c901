#include "Platform/Files/FolderPublication.h"

#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/FileLocks.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Core/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

FolderPublicationError::FolderPublicationError(Kind kind, int errorCode, QString path, const char* operation)
    : UserFacingError([&] {
          switch (kind) {
          case Kind::unwritableFolder:
              return errorCode == EROFS
                  ? QStringLiteral("Nothing can be written in the folder \u201C%1\u201D: the disk it is on is read-only "
                                   "or write-protected. Choose another folder, or remove the disk's write protection "
                                   "and try again.")
                        .arg(path)
                  : QStringLiteral("You do not have permission to write in the folder \u201C%1\u201D. Choose another "
                                   "folder, or ask for write access to this one and try again.")
                        .arg(path);
          case Kind::notConnected:
              return MountTable::MediumGoneError(path).message();
          case Kind::diskFull:
              return QStringLiteral("Nothing more can be written in the folder \u201C%1\u201D: the disk it is on is full. "
                                    "Free some space on it or choose another folder, and try again.")
                  .arg(path);
          case Kind::fileSystem:
              return QStringLiteral("The file \u201C%1\u201D could not be %2: %3.")
                  .arg(QFileInfo(path).fileName(), QString::fromLatin1(operation),
                       QString::fromLocal8Bit(std::strerror(errorCode)));
          default:
              return QStringLiteral("The folder \u201C%1\u201D could not be put in place.").arg(path);
          }
      }()),
      m_kind(kind), m_errorCode(errorCode), m_path(std::move(path)), m_operation(operation)
{
}

namespace {

using Kind = FolderPublicationError::Kind;
constexpr const char* markerName = FolderPublication::markerName;
constexpr const char* noteName = FolderPublication::noteName;
constexpr qsizetype uuidLength = 36;
constexpr qint64 largestOwnFile = 64 * 1024; // a marker, a note, a record

[[noreturn]] void throwErrno(const QString& path, const char* operation = "written")
{
    throw FolderPublicationError(Kind::fileSystem, errno, path, operation);
}

void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool isDotOrDotDot(const char* name) { return qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0; }

// A name that stands for exactly one entry of a folder.
bool isPlainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// The write id a name ends in, when it is a UUID in the form this program writes.
bool isWriteId(QByteArrayView text)
{
    return text.size() == uuidLength && QUuid::fromString(text).toByteArray(QUuid::WithoutBraces) == text;
}

// A staging folder's name: ".corvello-", a word of lower-case letters, "-" and the write's id.
// Returns the id; empty for any other name.
QByteArray stagingId(QByteArrayView name)
{
    constexpr QByteArrayView lead(".corvello-");
    if (name.size() < lead.size() + 2 + uuidLength || !name.startsWith(lead))
        return {};
    const QByteArrayView id = name.last(uuidLength);
    const QByteArrayView word = name.sliced(lead.size(), name.size() - lead.size() - uuidLength - 1);
    if (name.at(name.size() - uuidLength - 1) != '-' || !isWriteId(id))
        return {};
    for (const char c : word)
        if (c < 'a' || c > 'z')
            return {};
    return id.toByteArray();
}

// Syncs a folder. Some shared and network file systems cannot sync a folder at all; the
// entries are in place then and refusing the whole write would gain nothing.
void syncFolder(int fd, const QString& path)
{
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        throwErrno(path);
}

// Whether a lock on the open file can be had now: it is taken (and kept) when it can. `held`
// when another open of it holds the lock, `unsupported` where the file system keeps none.
enum class Lock { taken, held, unsupported };
Lock tryLock(int fd, int operation = LOCK_EX)
{
    const int error = FileLocks::take(fd, operation | LOCK_NB);
    if (error == 0)
        return Lock::taken;
    return FileLocks::unsupported(error) ? Lock::unsupported : Lock::held;
}

// Whether `name` in the folder still names the entry `looked` (dev and inode as fstat saw it).
bool stillNames(int folderFd, const char* name, const struct stat& looked)
{
    struct stat named {};
    return ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == looked.st_dev
        && named.st_ino == looked.st_ino;
}

// Reads a small regular file of the folder without following a link; none when it is not one.
std::optional<QByteArray> readOwnFile(int folderFd, const char* name)
{
    const FileDescriptor file(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestOwnFile)
        return std::nullopt;
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype total = 0;
    while (total < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        total += got;
    }
    return bytes;
}

// Writes one of the write's own small files (a note) in its own folder, and syncs it.
void writeOwnFile(int folderFd, const char* name, const QByteArray& bytes, const QString& path)
{
    const FileDescriptor file(::openat(folderFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file)
        throwErrno(path);
    const ssize_t written = ::write(file.fd, bytes.constData(), size_t(bytes.size()));
    if (written != bytes.size()) {
        if (written >= 0)
            errno = EIO;
        throwErrno(path);
    }
    if (::fsync(file.fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        throwErrno(path);
}

// The names of the entries of the open folder that `wanted` takes; none when it cannot be read.
template <typename Wanted>
QList<QByteArray> entryNames(int folderFd, Wanted wanted, bool* readable = nullptr)
{
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (readable)
        *readable = dir != nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return {};
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir))
        if (!isDotOrDotDot(entry->d_name) && wanted(entry))
            names.append(QByteArray(entry->d_name));
    ::closedir(dir);
    return names;
}

QList<QByteArray> allEntries(int folderFd, bool* readable = nullptr)
{
    return entryNames(folderFd, [](const dirent*) { return true; }, readable);
}

// Removes a staging folder and everything in it, without following links. Best effort.
void removeTree(int parentFd, const char* name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    if (DIR* dir = ::fdopendir(fd)) {
        while (dirent* entry = ::readdir(dir)) {
            if (isDotOrDotDot(entry->d_name))
                continue;
            if (::unlinkat(fd, entry->d_name, 0) != 0 && (errno == EISDIR || errno == EPERM))
                removeTree(fd, entry->d_name);
        }
        ::closedir(dir); // closes fd
    } else {
        ::close(fd);
    }
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// A marker's content: the write's id and the names that move into its folder, NUL after each.
QByteArray encodedMarker(const QByteArray& id, const QList<QByteArray>& names)
{
    QByteArray bytes = id + '\0';
    for (const QByteArray& name : names)
        bytes += name + '\0';
    return bytes;
}

struct Marker {
    QByteArray id;
    QList<QByteArray> names;
    struct timespec written {}; // the marker's modification time
};

// A marker as this program writes it; none for anything else (a marker of an earlier version,
// which named only the id, lists nothing).
std::optional<Marker> decodedMarker(const QByteArray& bytes)
{
    if (!bytes.endsWith('\0') && isWriteId(bytes))
        return Marker{bytes, {}};
    if (!bytes.endsWith('\0'))
        return std::nullopt;
    QList<QByteArray> fields = bytes.chopped(1).split('\0');
    Marker marker{fields.takeFirst(), {}};
    if (!isWriteId(marker.id))
        return std::nullopt;
    for (const QByteArray& path : fields) {
        for (const QByteArray& part : path.split('/'))
            if (!isPlainName(part) || part == markerName || part == noteName)
                return std::nullopt;
        marker.names.append(path);
    }
    return marker;
}

// The marker of an open folder, while no running write holds it; `held` tells when one does.
std::optional<Marker> leftMarker(int folderFd, bool& held)
{
    held = false;
    const FileDescriptor marker(::openat(folderFd, markerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!marker || ::fstat(marker.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestOwnFile)
        return std::nullopt;
    if (tryLock(marker.fd, LOCK_SH) == Lock::held) {
        held = true;
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = readOwnFile(folderFd, markerName);
    std::optional<Marker> decoded = bytes ? decodedMarker(*bytes) : std::nullopt;
    if (decoded)
        decoded->written = status.st_mtim;
    return decoded;
}

// The folder `path` (components below `folderFd`), opened without following a link anywhere.
FileDescriptor openInside(int folderFd, const QList<QByteArray>& path)
{
    FileDescriptor folder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray& part : path) {
        if (!folder)
            break;
        folder = FileDescriptor(::openat(folder.fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

// Whether the open folder's marker is that of the write `id`.
bool markedBy(int folderFd, const QByteArray& id)
{
    const std::optional<QByteArray> bytes = readOwnFile(folderFd, markerName);
    const std::optional<Marker> marker = bytes ? decodedMarker(*bytes) : std::nullopt;
    return marker && marker->id == id;
}

// Removes from an open folder the entries an ended write `id` listed in its marker (paths below
// the folder, never followed through a link): its files, and its folders once they are empty
// (with their own markers, when these name the same id), the deepest first. What is not the
// write's stays, and so does a folder holding it. A file changed after the marker was written
// (the write's files were all written before it, and moving keeps their times) is one the user
// put there under a listed name, and stays too.
void removeListed(int folderFd, const QByteArray& id, QList<QByteArray> paths, const struct timespec& marked)
{
    std::sort(paths.begin(), paths.end(), [](const QByteArray& a, const QByteArray& b) {
        return a.count('/') != b.count('/') ? a.count('/') > b.count('/') : a > b;
    });
    for (const QByteArray& path : paths) {
        QList<QByteArray> parts = path.split('/');
        const QByteArray leaf = parts.takeLast();
        const FileDescriptor folder = openInside(folderFd, parts);
        struct stat status {};
        if (!folder || ::fstatat(folder.fd, leaf.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode)) {
            const bool changedSince = status.st_mtim.tv_sec != marked.tv_sec ? status.st_mtim.tv_sec > marked.tv_sec
                                                                            : status.st_mtim.tv_nsec > marked.tv_nsec;
            if (!changedSince)
                ::unlinkat(folder.fd, leaf.constData(), 0);
        } else if (S_ISDIR(status.st_mode)) {
            const FileDescriptor inner(::openat(folder.fd, leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner && markedBy(inner.fd, id) && allEntries(inner.fd) == QList<QByteArray>{QByteArray(markerName)})
                ::unlinkat(inner.fd, markerName, 0);
            ::unlinkat(folder.fd, leaf.constData(), AT_REMOVEDIR);
        }
    }
}

// What clearing an ended write's claim found.
enum class ClaimFound { absent, cleared, left, notTheWrites, held };

// Clears the claim `name` of the parent that the ended write `id` made: a folder whose marker
// names the id loses the entries the marker lists and then the marker and itself when nothing
// else is in it; an empty folder goes only when `emptyIsTheWrites` (its staging folder's note
// names it, or its record says the claim was made) and its lock can be taken. A claim that a
// running write holds locked is never touched. `left` receives what a folder left behind holds.
ClaimFound clearClaim(int parentFd, const QByteArray& name, const QByteArray& id, bool emptyIsTheWrites,
                      bool unmarkWhenLeft, QList<QByteArray>* left = nullptr)
{
    const FileDescriptor claim(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!claim) {
        struct stat status {};
        return ::fstatat(parentFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT
            ? ClaimFound::absent
            : ClaimFound::notTheWrites;
    }
    struct stat looked {};
    if (::fstat(claim.fd, &looked) != 0)
        return ClaimFound::notTheWrites;
    const Lock lock = tryLock(claim.fd);
    if (lock == Lock::held)
        return ClaimFound::held;
    bool markerHeld = false;
    const std::optional<Marker> marker = leftMarker(claim.fd, markerHeld);
    if (markerHeld)
        return ClaimFound::held;
    if (marker) {
        if (marker->id != id)
            return ClaimFound::notTheWrites;
        removeListed(claim.fd, id, marker->names, marker->written);
        QList<QByteArray> rest = allEntries(claim.fd);
        rest.removeAll(QByteArray(markerName));
        if (rest.isEmpty() && stillNames(parentFd, name.constData(), looked)) {
            ::unlinkat(claim.fd, markerName, 0);
            if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0)
                return ClaimFound::cleared;
        }
        if (unmarkWhenLeft)
            ::unlinkat(claim.fd, markerName, 0);
        std::sort(rest.begin(), rest.end());
        if (left)
            *left = rest;
        return ClaimFound::left;
    }
    // An empty folder is the write's claim only on its own word, and only where locks tell
    // that no running write holds it.
    bool readable = false;
    if (!emptyIsTheWrites || lock != Lock::taken || !allEntries(claim.fd, &readable).isEmpty() || !readable
        || !stillNames(parentFd, name.constData(), looked))
        return ClaimFound::notTheWrites;
    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 ? ClaimFound::cleared : ClaimFound::notTheWrites;
}

// The staging folder `name` of the parent while no running write holds it: opened, locked and
// checked to be what the name still names. None otherwise (where folders take no locks too:
// nothing is removed there).
FileDescriptor endedStaging(int parentFd, const QByteArray& name)
{
    FileDescriptor folder(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat locked {};
    if (!folder || ::fstat(folder.fd, &locked) != 0 || tryLock(folder.fd) != Lock::taken
        || !stillNames(parentFd, name.constData(), locked))
        return {};
    return folder;
}

// The name a staging folder's note says its write claimed; none for a note that is not its own.
std::optional<QByteArray> claimedName(int stagingFd, const QByteArray& id)
{
    const std::optional<QByteArray> note = readOwnFile(stagingFd, noteName);
    if (!note || !note->endsWith('\0'))
        return std::nullopt;
    const QList<QByteArray> fields = note->chopped(1).split('\0');
    if (fields.size() != 2 || fields[0] != id || !isPlainName(fields[1]) || !stagingId(fields[1]).isEmpty())
        return std::nullopt;
    return fields[1];
}

// What the writes that ended in the parent left there: each staging folder no running write
// holds, and the claim its note names. A claim left holding anything else keeps its marker, so
// that the write's record can still name it at the next start.
void clearEndedWrites(int parentFd)
{
    const QList<QByteArray> stagings = entryNames(parentFd, [](const dirent* entry) {
        return (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) && !stagingId(entry->d_name).isEmpty();
    });
    for (const QByteArray& name : stagings) {
        const FileDescriptor staging = endedStaging(parentFd, name);
        if (!staging)
            continue;
        const QByteArray id = stagingId(name);
        if (const std::optional<QByteArray> claimed = claimedName(staging.fd, id))
            clearClaim(parentFd, *claimed, id, true, false);
        removeTree(parentFd, name.constData());
    }
}

// Reads a regular file of the folder back, without following a link, and compares it with
// the bytes that were written, block by block through one small buffer.
bool readBackEquals(int folderFd, const QByteArray& name, const QString& path, const QByteArray& expected)
{
    FileDescriptor file(::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        throwErrno(path, "read");
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        throwErrno(path, "read");
    if (!S_ISREG(status.st_mode) || status.st_size != expected.size())
        return false;
    constexpr qsizetype blockBytes = 1 << 20;
    QByteArray block(std::min<qsizetype>(blockBytes, expected.size() + 1), Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        const ssize_t got = ::read(file.fd, block.data(), size_t(block.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(path, "read");
        }
        if (got == 0)
            return total == expected.size();
        if (got > expected.size() - total || std::memcmp(block.constData(), expected.constData() + total, size_t(got)) != 0)
            return false;
        total += got;
    }
}

// Whether a rename of a folder over the empty claim failed because the file system does not
// rename over folders (FAT through FUSE refuses with EPERM), rather than because something
// appeared in the claim.
bool cannotRenameOverFolder(int error)
{
    return error == EPERM || error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// The entries of an open folder, in name order with `last` (when present) moved to the end;
// the staging folder's note is no entry.
QList<QByteArray> movingEntries(int folderFd, const QByteArray& last, const QString& path)
{
    bool readable = false;
    QList<QByteArray> names =
        entryNames(folderFd, [](const dirent* entry) { return qstrcmp(entry->d_name, noteName) != 0; }, &readable);
    if (!readable)
        throwErrno(path);
    std::sort(names.begin(), names.end());
    std::stable_partition(names.begin(), names.end(), [&](const QByteArray& name) { return name != last; });
    return names;
}

// Every entry below the open folder as a path relative to it, folders before what they hold;
// the staging folder's note is none.
QList<QByteArray> pathsBelow(int folderFd, const QString& path)
{
    QList<QByteArray> paths;
    for (const QByteArray& name : movingEntries(folderFd, {}, path)) {
        paths.append(name);
        struct stat status {};
        if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode))
            continue;
        const FileDescriptor inner(::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner)
            throwErrno(path);
        for (const QByteArray& below : pathsBelow(inner.fd, path))
            paths.append(name + '/' + below);
    }
    return paths;
}

// An entry moved into the claim: its name and identity, and for a folder made anew its marker,
// held locked until the write ends.
struct MovedEntry {
    QByteArray name;
    FileDescriptor held;
    dev_t device = 0;
    ino_t inode = 0;
    bool folder = false;
    FileDescriptor marker;
    std::vector<MovedEntry> inside;
};

bool isEntry(int folderFd, const MovedEntry& entry)
{
    struct stat status {};
    return ::fstatat(folderFd, entry.name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == entry.device
        && status.st_ino == entry.inode;
}

// Makes the marker of a folder, naming the write and what will move into the folder, locked
// before it is written so that no clearing finds it unlocked while the write runs.
FileDescriptor makeMarker(int folderFd, const QByteArray& id, const QList<QByteArray>& names, const QString& path)
{
    FileDescriptor marker(::openat(folderFd, markerName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!marker)
        throwErrno(path);
    FileLocks::take(marker.fd, LOCK_EX);
    const QByteArray bytes = encodedMarker(id, names);
    const ssize_t written = ::write(marker.fd, bytes.constData(), size_t(bytes.size()));
    if (written != bytes.size()) {
        if (written >= 0)
            errno = EIO;
        const int error = errno;
        ::unlinkat(folderFd, markerName, 0);
        errno = error;
        throwErrno(path);
    }
    return marker;
}

// Moves every entry of the folder `from` into the marked folder `to`, each onto a name that is
// free there, in name order with `last` at the end. A folder is made anew in `to`, marked, and
// its entries moved into it in turn. Then checks that `to` holds exactly the entries moved (and
// its marker), each the one that was moved, and syncs it.
void moveEntries(int from, int to, const QList<QByteArray>& names, const QByteArray& last, const QByteArray& id,
                 const QString& path, std::vector<MovedEntry>& moved)
{
    for (const QByteArray& name : names) {
        FileDescriptor held(::openat(from, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!held || ::fstat(held.fd, &status) != 0)
            throwErrno(path);
        struct stat there {};
        if (::fstatat(to, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            throw FolderPublicationError(Kind::destinationTaken);
        if (errno != ENOENT)
            throwErrno(path);
        if (!S_ISDIR(status.st_mode)) {
            if (::renameat(from, name.constData(), to, name.constData()) != 0)
                throwErrno(path);
            moved.push_back(MovedEntry{name, std::move(held), status.st_dev, status.st_ino, false, {}, {}});
            continue;
        }
        if (::mkdirat(to, name.constData(), 0777) != 0) {
            if (errno == EEXIST)
                throw FolderPublicationError(Kind::destinationTaken);
            throwErrno(path);
        }
        FileDescriptor made(::openat(to, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat madeStatus {};
        if (!made || ::fstat(made.fd, &madeStatus) != 0) {
            const int error = errno;
            ::unlinkat(to, name.constData(), AT_REMOVEDIR);
            errno = error;
            throwErrno(path);
        }
        // Held locked, as the claim is, until the write ends.
        FileLocks::take(made.fd, LOCK_EX);
        MovedEntry& entry =
            moved.emplace_back(MovedEntry{name, FileDescriptor(), madeStatus.st_dev, madeStatus.st_ino, true, {}, {}});
        const FileDescriptor source(::openat(from, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!source)
            throwErrno(path);
        const QList<QByteArray> inner = movingEntries(source.fd, last, path);
        entry.marker = makeMarker(made.fd, id, pathsBelow(source.fd, path), path);
        moveEntries(source.fd, made.fd, inner, last, id, path, entry.inside);
        entry.held = std::move(made);
        // Empty now; the staging folder's removal takes it should this fail.
        ::unlinkat(from, name.constData(), AT_REMOVEDIR);
    }
    QList<QByteArray> present = allEntries(to);
    present.removeOne(QByteArray(markerName));
    if (present.size() != qsizetype(moved.size())
        || !std::all_of(moved.cbegin(), moved.cend(), [&](const MovedEntry& e) { return isEntry(to, e); }))
        throw FolderPublicationError(Kind::destinationTaken);
    syncFolder(to, path);
    for (MovedEntry& e : moved)
        if (!e.folder)
            e.held = FileDescriptor();
}

// Removes from `folder` what moveEntries moved there, while each name still names the entry
// moved; anything else put there stays.
void removeMoved(int folder, std::vector<MovedEntry>& moved)
{
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        if (!isEntry(folder, *it))
            continue;
        if (!it->folder) {
            ::unlinkat(folder, it->name.constData(), 0);
            continue;
        }
        const FileDescriptor inner(::openat(folder, it->name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner) {
            removeMoved(inner.fd, it->inside);
            // Closed first: some FUSE file systems keep a file removed while open as a hidden
            // file of its own, which would keep the folder from going.
            it->marker = FileDescriptor();
            ::unlinkat(inner.fd, markerName, 0);
        }
        ::unlinkat(folder, it->name.constData(), AT_REMOVEDIR);
    }
}

// Removes the markers of the folders moveEntries made anew, the deepest first, each folder
// synced after, so that none is left marked once its enclosing folder's marker goes.
void unmarkMoved(int folder, std::vector<MovedEntry>& moved, const QString& path)
{
    for (MovedEntry& e : moved) {
        if (!e.folder)
            continue;
        const FileDescriptor inner(::openat(folder, e.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner)
            throwErrno(path);
        unmarkMoved(inner.fd, e.inside, path);
        // Closed first (see removeMoved); the folder's own lock holds it meanwhile.
        e.marker = FileDescriptor();
        if (::unlinkat(inner.fd, markerName, 0) != 0)
            throwErrno(path);
        syncFolder(inner.fd, path);
    }
}

QMutex recordFolderMutex;
std::optional<std::optional<QString>> recordFolderSet;

// A record: the id, the destination, the staging folder's name and the mount point of the
// destination's medium, NUL after each but the last; `claimedField` follows once the write has
// made its claim and holds it.
constexpr char claimedField[] = "claimed";

QByteArray encodedRecord(const QByteArray& id, const QByteArray& destination, const QByteArray& stagingName,
                         const QByteArray& medium)
{
    return id + '\0' + destination + '\0' + stagingName + '\0' + medium;
}

QByteArray parentOfDestination(const QByteArray& destination)
{
    return destination.left(std::max<qsizetype>(1, destination.lastIndexOf('/')));
}

FolderPublication::Record decodedRecord(const QString& file, const QByteArray& bytes)
{
    FolderPublication::Record record;
    record.file = file;
    const QList<QByteArray> parts = bytes.split('\0');
    if (parts.size() != 4 && (parts.size() != 5 || parts[4] != claimedField))
        return record;
    record.id = parts[0];
    record.destination = parts[1];
    record.stagingName = parts[2];
    record.medium = parts[3];
    record.claimed = parts.size() == 5;
    const QByteArray fileName = QFile::encodeName(QFileInfo(file).fileName());
    const QByteArray name = record.destination.mid(record.destination.lastIndexOf('/') + 1);
    record.valid = isWriteId(record.id) && fileName == record.id && stagingId(record.stagingName) == record.id
        && record.destination.startsWith('/') && !record.destination.contains("//") && isPlainName(name)
        && !record.destination.split('/').contains("..") && record.medium.startsWith('/');
    return record;
}

// A record a write ended while making: named by a write id, holding the start of a record (its
// id and perhaps more, but not all four fields).
bool isUnfinishedRecord(const QString& file, const QByteArray& bytes)
{
    const QByteArray fileName = QFile::encodeName(QFileInfo(file).fileName());
    return isWriteId(fileName) && bytes.split('\0').size() < 4 && fileName.startsWith(bytes.left(uuidLength));
}

} // namespace

FolderPublication::FolderPublication(const QString& destination, const char* prefix, const QByteArray& seal,
                                     const std::optional<QString>& medium)
    : m_destination(destination), m_seal(seal)
{
    const qsizetype slash = destination.lastIndexOf(QLatin1Char('/'));
    if (!destination.startsWith(QLatin1Char('/')) || slash == destination.size() - 1 || destination.contains(QChar(0)))
        throw FolderPublicationError(Kind::invalidDestination);
    m_parentPath = QFile::encodeName(slash == 0 ? QStringLiteral("/") : destination.left(slash));
    m_name = QFile::encodeName(destination.mid(slash + 1));
    if (!isPlainName(m_name))
        throw FolderPublicationError(Kind::invalidDestination);
    const QString parent = QFile::decodeName(m_parentPath);
    // Inside another write's staging folder, this write is part of that one's: the
    // enclosing write keeps the record, and the folder the user chose is the one above.
    m_hidden = !stagingId(QByteArrayView(m_parentPath).sliced(m_parentPath.lastIndexOf('/') + 1)).isEmpty();
    m_usersFolder = m_hidden ? QFileInfo(parent).path() : parent;
    m_medium = medium.value_or(QString());

    m_parentFd = ::open(m_parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int openError = errno;
    // The medium is compared once the folder is open: opened before a stick went, the folder
    // is the stick's, and what is written through it fails rather than landing on the disk
    // beneath; opened after, the table no longer lists the stick there.
    if (medium && !MountTable::holdsStill(parent, *medium)) {
        closeQuietly(m_parentFd);
        throw FolderPublicationError(Kind::notConnected, ENODEV, parent);
    }
    if (m_parentFd < 0) {
        if (openError == ENOENT || openError == ENOTDIR)
            throw FolderPublicationError(Kind::invalidDestination);
        throw explained(FolderPublicationError(Kind::fileSystem, openError, parent, "opened"));
    }
    if (m_medium.isEmpty())
        m_medium = MountTable::holding(parent).point;

    // What ended writes left goes first: the claim of one of them may hold the name.
    clearEndedWrites(m_parentFd);
    struct stat status {};
    if (::fstatat(m_parentFd, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        closeQuietly(m_parentFd);
        throw FolderPublicationError(Kind::destinationTaken);
    }

    // The staging folder is locked from its creation to the end of the write. Another write's
    // clearing may remove a fresh folder in the moment before its lock is taken; the folder then
    // has no name left and a new one is made.
    constexpr int maximumAttempts = 8;
    for (int attempt = 0;; ++attempt) {
        m_id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        m_stagingName = QByteArray(prefix) + m_id;
        Q_ASSERT(stagingId(m_stagingName) == m_id);
        if (::mkdirat(m_parentFd, m_stagingName.constData(), 0777) != 0) {
            // A full disk, a medium gone and a folder that takes no new entries are named as
            // such, with what the user can do; the staging folder is no name the user knows.
            const FolderPublicationError failure = explained(FolderPublicationError(Kind::fileSystem, errno, m_destination));
            // FAT through FUSE on a full disk enters the folder's name before it finds no cluster
            // for it, and refuses: the name, new with this write's id, is this write's own.
            ::unlinkat(m_parentFd, m_stagingName.constData(), AT_REMOVEDIR);
            closeQuietly(m_parentFd);
            const int error = failure.errorCode();
            if (failure.kind() == Kind::fileSystem && (error == EROFS || error == EACCES || error == EPERM))
                throw FolderPublicationError(Kind::unwritableFolder, error, parent);
            throw failure;
        }
        m_stagingFd = ::openat(m_parentFd, m_stagingName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_stagingFd < 0) {
            const int error = errno;
            if (error == ENOENT && attempt < maximumAttempts)
                continue;
            ::unlinkat(m_parentFd, m_stagingName.constData(), AT_REMOVEDIR);
            closeQuietly(m_parentFd);
            errno = error;
            throwErrno(m_destination);
        }
        // A file system that cannot lock folders is written all the same; no clearing removes
        // anything there either.
        FileLocks::take(m_stagingFd, LOCK_EX);
        struct stat staging {};
        if (::fstat(m_stagingFd, &staging) == 0 && staging.st_nlink > 0)
            break;
        closeQuietly(m_stagingFd);
        if (attempt >= maximumAttempts) {
            closeQuietly(m_parentFd);
            errno = EAGAIN;
            throwErrno(m_destination);
        }
    }
    m_stagingPath = QFile::decodeName(m_parentPath + '/' + m_stagingName);
}

FolderPublication::~FolderPublication()
{
    if (!m_published && m_parentFd >= 0)
        removeTree(m_parentFd, m_stagingName.constData());
    closeQuietly(m_stagingFd);
    closeQuietly(m_claimFd);
    closeQuietly(m_parentFd);
    // A claim that could not be removed after a failure keeps its record for the next start.
    if (m_recordFd >= 0 && !m_claimLeft)
        ::unlink(m_recordPath.constData());
    closeQuietly(m_recordFd);
}

void FolderPublication::fail(int error) const
{
    errno = error;
    throwErrno(m_destination);
}

void FolderPublication::writeVerified(const QByteArray& name, const QByteArray& bytes)
{
    try {
        // The staging folder is synced once, when every file is in it (publish()).
        AtomicFileWrite::Options options;
        options.syncsFolder = false;
        AtomicFileWrite file(m_stagingFd, name, options);
        file.append(bytes);
        file.commit();
    } catch (const AtomicFileWriteError& error) {
        throw explained(FolderPublicationError(Kind::fileSystem, error.errorCode(), m_destination), bytes.size());
    }
    if (!readBackEquals(m_stagingFd, name, m_destination, bytes))
        throw FolderPublicationError(Kind::changed);
}

FolderPublicationError FolderPublication::explained(const FolderPublicationError& error, qint64 needed) const
{
    if (error.kind() != Kind::fileSystem)
        return error;
    const int code = error.errorCode();
    // A FUSE file system whose process went (the stick pulled under fusefat) answers "not
    // connected"; a device that went, "no such device". A folder whose path no longer lies
    // on the medium the write started on has lost it, whatever the error said.
    if (code == ENOTCONN || code == ENODEV || code == ENXIO
        || (!m_medium.isEmpty() && !MountTable::holdsStill(m_usersFolder, m_medium)))
        return FolderPublicationError(Kind::notConnected, code, m_usersFolder);
    if (code == ENOSPC || code == EDQUOT)
        return FolderPublicationError(Kind::diskFull, code, m_usersFolder);
    // FAT through FUSE (fusefat) refuses a write that finds no free cluster with EPERM, and
    // gives no count of its space at all (no blocks). A disk that counts its space is full when
    // it has no room for what was written; one that counts none, and answers EPERM (it keeps
    // no permissions to refuse), is taken as full.
    if (code == EPERM && m_parentFd >= 0) {
        struct statvfs disk {};
        if (::fstatvfs(m_parentFd, &disk) == 0) {
            const quint64 unit = disk.f_frsize ? disk.f_frsize : disk.f_bsize;
            const quint64 room = quint64(disk.f_bavail) * unit;
            if (disk.f_blocks == 0 || room < std::max<quint64>(quint64(std::max<qint64>(needed, 0)), disk.f_bsize))
                return FolderPublicationError(Kind::diskFull, code, m_usersFolder);
        }
    }
    return error;
}

void FolderPublication::recordClaim()
{
    const std::optional<QString> folder = m_hidden ? std::nullopt : recordFolder();
    if (!folder || !QDir().mkpath(*folder))
        return;
    // Best effort: without a record, the next write into the folder still clears the claim
    // through the staging folder's note; only the next start cannot name it.
    m_recordPath = QFile::encodeName(QDir(*folder).filePath(QString::fromLatin1(m_id)));
    m_recordFd = ::open(m_recordPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_recordFd < 0)
        return;
    FileLocks::take(m_recordFd, LOCK_EX);
    const QByteArray medium = QFile::encodeName(MountTable::holding(QFile::decodeName(m_parentPath)).point);
    const QByteArray record = encodedRecord(m_id, m_parentPath + (m_parentPath.endsWith('/') ? "" : "/") + m_name,
                                            m_stagingName, medium);
    if (::write(m_recordFd, record.constData(), size_t(record.size())) != record.size() || ::fsync(m_recordFd) != 0) {
        ::unlink(m_recordPath.constData());
        closeQuietly(m_recordFd);
    }
}

void FolderPublication::claimName()
{
    // The note goes into the staging folder before the name is claimed: the claim is this
    // write's on its word, for the next write into the folder to clear should this one end.
    writeOwnFile(m_stagingFd, noteName, m_id + '\0' + m_name + '\0', m_destination);
    constexpr int maximumAttempts = 8;
    for (int attempt = 0;; ++attempt) {
        if (::mkdirat(m_parentFd, m_name.constData(), 0777) != 0) {
            if (errno == EEXIST)
                throw FolderPublicationError(Kind::destinationTaken);
            throwErrno(m_destination);
        }
        m_claimFd = ::openat(m_parentFd, m_name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_claimFd < 0) {
            // Another's clearing took the fresh claim for an ended write's: claimed again.
            if (errno == ENOENT && attempt < maximumAttempts)
                continue;
            fail(errno);
        }
        // Held while the write runs: a claim that a running write holds is never cleared.
        FileLocks::take(m_claimFd, LOCK_EX);
        struct stat claim {};
        if (::fstat(m_claimFd, &claim) == 0 && stillNames(m_parentFd, m_name.constData(), claim))
            break;
        closeQuietly(m_claimFd);
        if (attempt >= maximumAttempts)
            fail(EAGAIN);
    }
    m_claimLeft = true;
}

bool FolderPublication::removeEmptyClaim()
{
    if (::unlinkat(m_parentFd, m_name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        m_claimLeft = false;
    closeQuietly(m_claimFd);
    return !m_claimLeft;
}

void FolderPublication::publish(Move move)
{
    syncFolder(m_stagingFd, m_destination);
    struct stat status {};
    if (::fstatat(m_parentFd, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        throw FolderPublicationError(Kind::destinationTaken);
    if (move == Move::exclusiveRename) {
        if (::renameat2(m_parentFd, m_stagingName.constData(), m_parentFd, m_name.constData(), RENAME_NOREPLACE) == 0) {
            m_published = true;
            syncFolder(m_parentFd, QFile::decodeName(m_parentPath));
            return;
        }
        if (errno == EEXIST)
            throw FolderPublicationError(Kind::destinationTaken);
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            throwErrno(m_destination);
        move = Move::claimedFolder;
    }
    recordClaim();
    claimName();
    if (m_recordFd >= 0) {
        // Best effort, as the record: without it, the staging folder's note still names the claim.
        const QByteArray field = QByteArray(1, '\0') + claimedField;
        if (::write(m_recordFd, field.constData(), size_t(field.size())) == field.size())
            ::fsync(m_recordFd);
    }
    if (move == Move::claimedFolder) {
        // A plain rename replaces an empty folder in one step and fails when anything has
        // appeared in it, so a crash leaves either the empty claim or the whole folder. The note
        // would go along: it goes first (the record still names the claim).
        ::unlinkat(m_stagingFd, noteName, 0);
        if (::renameat(m_parentFd, m_stagingName.constData(), m_parentFd, m_name.constData()) == 0) {
            m_published = true;
            m_claimLeft = false;
            closeQuietly(m_claimFd);
            syncFolder(m_parentFd, QFile::decodeName(m_parentPath));
            return;
        }
        const int error = errno;
        if (!cannotRenameOverFolder(error)) {
            removeEmptyClaim();
            if (error == ENOTEMPTY || error == EEXIST || error == ENOTDIR || error == EISDIR)
                throw FolderPublicationError(Kind::destinationTaken);
            fail(error);
        }
        try {
            writeOwnFile(m_stagingFd, noteName, m_id + '\0' + m_name + '\0', m_destination);
        } catch (...) {
            removeEmptyClaim();
            throw;
        }
    }
    moveEntriesIntoClaim();
    m_published = true;
    m_claimLeft = false;
    closeQuietly(m_claimFd);
    // Empty now but for the note; should its removal fail, the next write's clearing removes it.
    ::unlinkat(m_stagingFd, noteName, 0);
    ::unlinkat(m_parentFd, m_stagingName.constData(), AT_REMOVEDIR);
    syncFolder(m_parentFd, QFile::decodeName(m_parentPath));
}

void FolderPublication::moveEntriesIntoClaim()
{
    const int claim = m_claimFd;
    // The marker comes first and goes last; it is made and locked in the staging folder and
    // moved into the claim with its lock, so that no clearing finds it there unlocked.
    QList<QByteArray> names;
    FileDescriptor marker;
    try {
        names = movingEntries(m_stagingFd, m_seal, m_destination);
        marker = makeMarker(m_stagingFd, m_id, pathsBelow(m_stagingFd, m_destination), m_destination);
    } catch (...) {
        removeEmptyClaim();
        throw;
    }
    if (::renameat(m_stagingFd, markerName, claim, markerName) != 0) {
        const int error = errno;
        ::unlinkat(m_stagingFd, markerName, 0);
        removeEmptyClaim();
        fail(error);
    }
    std::vector<MovedEntry> moved;
    try {
        moveEntries(m_stagingFd, claim, names, m_seal, m_id, m_destination, moved);
        unmarkMoved(claim, moved, m_destination);
        marker = FileDescriptor(); // the claim's own lock holds it meanwhile
        if (::unlinkat(claim, markerName, 0) != 0)
            throwErrno(m_destination);
        // The marker's removal is part of the folder: a folder reported as written is not
        // taken for an unfinished one after a power cut.
        syncFolder(claim, m_destination);
    } catch (...) {
        // What was moved is this write's own; then the marker and the claim go, unless
        // something else has been put into it.
        removeMoved(claim, moved);
        marker = FileDescriptor();
        ::unlinkat(claim, markerName, 0);
        removeEmptyClaim();
        throw;
    }
}

FolderPublication::State FolderPublication::stateOf(int folderFd)
{
    // A running write holds its folders locked, and their markers. The probes share the lock,
    // so that two readers never take each other for a write.
    auto folderHeld = [folderFd] {
        const FileDescriptor again(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return again && tryLock(again.fd, LOCK_SH) == Lock::held;
    };
    bool held = false;
    struct stat marker {};
    if (::fstatat(folderFd, markerName, &marker, AT_SYMLINK_NOFOLLOW) == 0) {
        leftMarker(folderFd, held);
        return held || folderHeld() ? State::beingWritten : State::unfinished;
    }
    bool readable = false;
    if (!allEntries(folderFd, &readable).isEmpty() || !readable)
        return State::other;
    return folderHeld() ? State::beingWritten : State::unfinished;
}

void FolderPublication::setRecordFolder(std::optional<QString> folder)
{
    const QMutexLocker lock(&recordFolderMutex);
    recordFolderSet = std::move(folder);
}

std::optional<QString> FolderPublication::recordFolder()
{
    {
        const QMutexLocker lock(&recordFolderMutex);
        if (recordFolderSet)
            return *recordFolderSet;
    }
    // Named once: a data folder whose name is not UTF-8 reaches Qt as text that names a
    // sibling folder, so no record is kept then.
    static const std::optional<QString> standard = []() -> std::optional<QString> {
        if (!LocalFileName::userFolderIsValid(LocalFileName::UserFolder::data))
            return std::nullopt;
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QStringLiteral("BREVANT Corvello/Unfinished writes"));
    }();
    return standard;
}

QList<FolderPublication::Record> FolderPublication::records()
{
    const std::optional<QString> folder = recordFolder();
    if (!folder)
        return {};
    QList<Record> records;
    const QFileInfoList files = QDir(*folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
    for (const QFileInfo& info : files) {
        if (info.fileName().endsWith(QLatin1String(".ignored")) || info.isSymLink())
            continue;
        QFile file(info.filePath());
        records.append(decodedRecord(info.filePath(), file.open(QIODevice::ReadOnly) ? file.read(largestOwnFile) : QByteArray()));
    }
    return records;
}

QString FolderPublication::parentOf(const Record& record)
{
    return record.valid ? QFile::decodeName(parentOfDestination(record.destination)) : QFileInfo(record.file).path();
}

FolderPublication::Clearing FolderPublication::clear(const QList<Record>& records)
{
    Clearing clearing;
    for (const Record& given : records) {
        const QByteArray path = QFile::encodeName(given.file);
        const FileDescriptor file(::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!file || tryLock(file.fd) == Lock::held)
            continue; // its write is running
        // Read again under the lock: the record is input like any other.
        const std::optional<QByteArray> bytes = [&]() -> std::optional<QByteArray> {
            QFile again(given.file);
            if (!again.open(QIODevice::ReadOnly))
                return std::nullopt;
            return again.read(largestOwnFile + 1);
        }();
        if (!bytes)
            continue;
        const Record record = decodedRecord(given.file, *bytes);
        if (!record.valid) {
            if (isUnfinishedRecord(given.file, *bytes)) {
                // Its write ended while making it, before it claimed anything.
                ::unlink(path.constData());
                continue;
            }
            // Not this program's record: never followed, put aside and said once.
            const QByteArray aside = path + ".ignored";
            if (::access(aside.constData(), F_OK) != 0 && ::rename(path.constData(), aside.constData()) == 0)
                clearing.ignored.append(given.file);
            continue;
        }
        // The medium is not there (a stick not plugged in, whose bare mount point may stand in
        // its place): the next start looks again.
        const QByteArray parentPath = parentOfDestination(record.destination);
        if (!MountTable::holdsStill(QFile::decodeName(parentPath), QFile::decodeName(record.medium)))
            continue;
        const FileDescriptor parent(::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent)
            continue;
        const QByteArray name = record.destination.mid(record.destination.lastIndexOf('/') + 1);
        const FileDescriptor staging = endedStaging(parent.fd, record.stagingName);
        QList<QByteArray> left;
        // An empty folder is the claim on the record's word that it was made, or on the note
        // of the staging folder the write left.
        const bool claimed = record.claimed || (staging && claimedName(staging.fd, record.id) == name);
        const ClaimFound claim = clearClaim(parent.fd, name, record.id, claimed, true, &left);
        if (claim == ClaimFound::held)
            continue;
        if (staging)
            removeTree(parent.fd, record.stagingName.constData());
        if (claim == ClaimFound::left) {
            QStringList names;
            for (const QByteArray& entry : left)
                names.append(LocalFileName::shown(entry));
            clearing.left.append(QFile::decodeName(record.destination) + QStringLiteral(": ") + names.join(QStringLiteral(", ")));
        } else if (claim == ClaimFound::cleared || claim == ClaimFound::absent) {
            clearing.cleared.append(QFile::decodeName(record.destination));
        }
        ::unlink(path.constData());
    }
    return clearing;
}

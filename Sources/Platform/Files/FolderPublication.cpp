#include "Platform/Files/FolderPublication.h"

// Making and moving the folder (the proof that an entry is a write's own and the clearing of
// what ended writes left are in FolderPublicationProof and FolderPublicationClearing).
//
// What a write makes, each named by its id (a new UUID) or recorded under it:
// - the staging folder, `prefix` + id, beside the destination, where the entries are written.
//   The write holds it locked (flock) from its creation to its end. Beside it, under its name
//   and ".written", the list of the files the write makes in it, each with its size and SHA-256
//   digest, added to before the file is written and held locked as the folder is; a write
//   inside another's staging folder (a package in a batch) adds to that one's list, its files
//   under its staging folder's name and, before it moves, under its destination's. The write's
//   record goes into recordFolder() (the id, the destination, the staging folder's name and the
//   medium's mount point; then that the claim was made).
// - where the folder cannot be renamed into place in one step that replaces nothing: the claim,
//   an empty folder made exclusively at the destination's name and held locked while the write
//   runs; before it is made, the list names it and the staging folder gets the note `noteName`
//   (the id and the claimed name). The note would move along with the folder and goes just
//   before its rename; the list names the claim until the write ends.
// - moved entry by entry: the marker `markerName` in the claim and in every folder made anew in
//   it, before anything moves in, held locked (as those folders are) while the write runs,
//   naming the id and every entry that will move into its folder, each file with its size and
//   digest. The markers go, the deepest first, once every entry is in place and checked.
//
// What survives each step of a write that ends at that step (killed, or its medium pulled):
// - before the claim: the staging folder (and its note and list): hidden, and nothing at the
//   name (a write that ended before it recorded itself leaves its staging folder to the next
//   write);
// - the claim made: an empty folder at the name, which the list and the record name (and the
//   note, but in the moment of the folder's rename);
// - entries moving: the claim with its marker and what has moved, no seal (the entry moved last);
// - markers removed: the whole folder.

#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/FileLocks.h"
#include "Platform/Files/FolderPublicationClearing.h"
#include "Platform/Files/FolderPublicationProof.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Files/MediumLoss.h"
#include "Platform/Core/MountTable.h"
#include "Platform/Crypto/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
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

using namespace FolderPublicationProof;
using namespace FolderPublicationClearing;

namespace {

using Kind = FolderPublicationError::Kind;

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

// Syncs a folder. Some shared and network file systems cannot sync a folder at all; the
// entries are in place then and refusing the whole write would gain nothing.
void syncFolder(int fd, const QString& path)
{
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        throwErrno(path);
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

// Every entry below the open folder as a marker lists it: its path relative to the folder
// (folders before what they hold; the staging folder's note is none) and, for a file, the
// proof the write's list (`proofs`, paths below `prefix`) holds of it. A file the list holds no
// proof of that fits its size is left out: no clearing may take it.
QList<ListedEntry> entriesBelow(int folderFd, const ListedEntries& proofs, const QByteArray& prefix, const QString& path)
{
    QList<ListedEntry> entries;
    for (const QByteArray& name : movingEntries(folderFd, {}, path)) {
        struct stat status {};
        if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throwErrno(path);
        if (!S_ISDIR(status.st_mode)) {
            const Listed found = proofs.value(prefix + name);
            if (found.proof && found.proof->size == status.st_size)
                entries.append(ListedEntry{name, found});
            continue;
        }
        entries.append(ListedEntry{name, Listed{Listed::Kind::folder, std::nullopt}});
        const FileDescriptor inner(::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner)
            throwErrno(path);
        for (const ListedEntry& below : entriesBelow(inner.fd, proofs, prefix + name + '/', path))
            entries.append(ListedEntry{name + '/' + below.first, below.second});
    }
    return entries;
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

// Refuses the name as taken when something is at it; a look-up that fails tells nothing of the
// name (a medium that went answers every look-up so) and is the error it is.
void refuseTaken(int folderFd, const QByteArray& name, const QString& path)
{
    struct stat status {};
    if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        throw FolderPublicationError(Kind::destinationTaken);
    if (errno != ENOENT)
        throwErrno(path);
}

// Checks that the entry moved into the folder is still there: another entry at its name (or
// none) means someone else's took its place; a look-up that fails is the error it is.
void checkMoved(int folderFd, const MovedEntry& entry, const QString& path)
{
    struct stat status {};
    if (::fstatat(folderFd, entry.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT)
        throwErrno(path);
    if (!isEntry(folderFd, entry))
        throw FolderPublicationError(Kind::destinationTaken);
}

// Makes the marker of a folder, naming the write and what will move into the folder, locked
// before it is written so that no clearing finds it unlocked while the write runs.
FileDescriptor makeMarker(int folderFd, const QByteArray& id, const QList<ListedEntry>& entries, const QString& path)
{
    FileDescriptor marker(::openat(folderFd, markerName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!marker)
        throwErrno(path);
    FileLocks::take(marker.fd, LOCK_EX);
    const QByteArray bytes = encodedMarker(id, entries);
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
// its entries moved into it in turn. Then checks that `to` holds every entry moved, each the one
// that was moved, and syncs it. An entry that another write or the user put into `to` meanwhile
// (another copy of the program exporting into a batch folder while it fills) is theirs: it
// stays, and does not keep this write from finishing its own.
void moveEntries(int from, int to, const QList<QByteArray>& names, const QByteArray& last, const QByteArray& id,
                 const ListedEntries& proofs, const QByteArray& prefix, const QString& path, std::vector<MovedEntry>& moved)
{
    for (const QByteArray& name : names) {
        FileDescriptor held(::openat(from, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!held || ::fstat(held.fd, &status) != 0)
            throwErrno(path);
        refuseTaken(to, name, path);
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
        entry.marker = makeMarker(made.fd, id, entriesBelow(source.fd, proofs, prefix + name + '/', path), path);
        moveEntries(source.fd, made.fd, inner, last, id, proofs, prefix + name + '/', path, entry.inside);
        entry.held = std::move(made);
        // Empty now; the staging folder's removal takes it should this fail.
        ::unlinkat(from, name.constData(), AT_REMOVEDIR);
    }
    for (const MovedEntry& e : moved)
        checkMoved(to, e, path);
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

// The lists of the running writes of this process, by path, each with the descriptor of the
// write whose list it is and where it ends (-1 once an addition failed).
struct OpenList {
    int fd = -1;
    qint64 end = 0;
};
QMutex openListsMutex;
QHash<QByteArray, OpenList> openLists;
std::optional<std::optional<QString>> recordFolderSet;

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
    try {
        refuseTaken(m_parentFd, m_name, m_destination);
    } catch (const FolderPublicationError& error) {
        closeQuietly(m_parentFd);
        throw explained(error);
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
            // A medium that went in the moment after the folder was made is named as gone, as
            // at every other step of the write.
            const FolderPublicationError failure = explained(FolderPublicationError(Kind::fileSystem, error, m_destination));
            ::unlinkat(m_parentFd, m_stagingName.constData(), AT_REMOVEDIR);
            closeQuietly(m_parentFd);
            throw failure;
        }
        // A file system that cannot lock folders is written all the same; no clearing removes
        // anything there either.
        FileLocks::take(m_stagingFd, LOCK_EX);
        struct stat staging {};
        if (::fstat(m_stagingFd, &staging) == 0 && staging.st_nlink > 0)
            break;
        closeQuietly(m_stagingFd);
        if (attempt >= maximumAttempts) {
            const FolderPublicationError failure = explained(FolderPublicationError(Kind::fileSystem, EAGAIN, m_destination));
            closeQuietly(m_parentFd);
            throw failure;
        }
    }
    m_stagingPath = QFile::decodeName(m_parentPath + '/' + m_stagingName);
    beginList();
    recordWrite();
}

FolderPublication::~FolderPublication()
{
    // A write that failed takes back what it made in its staging folder, and nothing else: a
    // folder left holding what someone else put there keeps the record, for the next start to
    // name it. The list is closed first (see removeProven) and goes with the staging folder.
    const ListedEntries listed = m_published ? ListedEntries() : listedHere(m_listPath, m_listId, m_listPrefix);
    if (m_ownList) {
        const QMutexLocker lock(&openListsMutex);
        openLists.remove(m_listPath);
    }
    closeQuietly(m_listFd);
    bool stagingLeft = false;
    if (!m_published && m_parentFd >= 0 && m_stagingFd >= 0)
        stagingLeft = !clearStaging(m_parentFd, m_stagingName, FileDescriptor(std::exchange(m_stagingFd, -1)), listed).isEmpty();
    else if (m_ownList && m_parentFd >= 0)
        ::unlinkat(m_parentFd, (m_stagingName + writtenSuffix).constData(), 0);
    closeQuietly(m_stagingFd);
    closeQuietly(m_claimFd);
    closeQuietly(m_parentFd);
    // A claim that could not be removed after a failure keeps its record for the next start.
    if (m_recordFd >= 0 && !m_claimLeft && !stagingLeft)
        ::unlink(m_recordPath.constData());
    closeQuietly(m_recordFd);
}

void FolderPublication::beginList()
{
    if (m_hidden) {
        // Inside another write's staging folder: this write's files are listed in that one's
        // list, under this staging folder's name, and under the destination's once it moves.
        m_listPath = m_parentPath + writtenSuffix;
        m_listId = stagingId(QByteArrayView(m_parentPath).sliced(m_parentPath.lastIndexOf('/') + 1));
        m_listPrefix = m_stagingName + '/';
        return;
    }
    // Best effort, as the record: without a list, no clearing can prove a file of this write
    // its own, and what it leaves stays.
    const QByteArray name = m_stagingName + writtenSuffix;
    m_listPath = m_parentPath + (m_parentPath.endsWith('/') ? "" : "/") + name;
    m_listId = m_id;
    m_listFd = ::openat(m_parentFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_listFd < 0)
        return;
    m_ownList = true;
    // Held while the write runs: a running write's list is never taken for one left behind.
    FileLocks::take(m_listFd, LOCK_EX);
    {
        const QMutexLocker lock(&openListsMutex);
        openLists.insert(m_listPath, OpenList{m_listFd, 0});
    }
    appendToList(m_id + '\0' + '\0');
}

void FolderPublication::appendToList(const QByteArray& bytes)
{
    // The files of one write are written on several threads, and a write inside another adds
    // to the same list, through the descriptor of the write whose list it is (FUSE file systems
    // may take no appending writes through two descriptors). Not synced: a list cut short by a
    // power cut proves less, never more. A list that failed takes nothing more.
    const QMutexLocker lock(&openListsMutex);
    const auto list = openLists.find(m_listPath);
    if (list == openLists.end() || list->end < 0)
        return;
    const ssize_t written = ::pwrite(list->fd, bytes.constData(), size_t(bytes.size()), off_t(list->end));
    list->end = written == bytes.size() ? list->end + written : -1;
}

void FolderPublication::fail(int error) const
{
    errno = error;
    throwErrno(m_destination);
}

void FolderPublication::writeVerified(const QByteArray& name, const QByteArray& bytes, const QByteArray& digest)
{
    // Listed before it is written: a file that is there has its proof in the list. A digest
    // not in the list's form is none: the bytes are hashed.
    const QByteArray proven = isDigest(digest) ? digest : Sha256::hashHex(bytes).toLatin1();
    appendToList(encodedEntry(m_listPrefix + name, Listed{Listed::Kind::file, Proof{bytes.size(), proven}}));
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
    // A medium that went (see MediumLoss) is named as such, whatever the error said.
    if (MediumLoss::isGone(code, m_usersFolder, m_medium))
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

void FolderPublication::recordWrite()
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
    // The claim is named before it is made: by the list beside the staging folder, which stays
    // until the write ends, and by the note in it. The claim is this write's on their word, for
    // the next write into the folder to clear should this one end.
    if (m_ownList)
        appendToList(encodedClaim(m_name));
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
        // A look-up that fails is the error it is, never a sign that another took the claim.
        // The claim made stays this write's for the next start to clear.
        struct stat claim {};
        struct stat named {};
        if (::fstat(m_claimFd, &claim) != 0
            || (::fstatat(m_parentFd, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT)) {
            m_claimLeft = true;
            fail(errno);
        }
        if (stillNames(m_parentFd, m_name.constData(), claim))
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
    if (m_hidden) {
        // The enclosing write's list names what this one puts in its folder, before it moves.
        const ListedEntries listed = listedHere(m_listPath, m_listId, m_listPrefix);
        QByteArray entries = encodedEntry(m_name, Listed{Listed::Kind::folder, std::nullopt});
        for (auto it = listed.cbegin(); it != listed.cend(); ++it)
            entries += encodedEntry(m_name + '/' + it.key(), it.value());
        appendToList(entries);
    }
    refuseTaken(m_parentFd, m_name, m_destination);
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
        // would go along: it goes first (the list and the record still name the claim).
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
    ListedEntries proofs;
    FileDescriptor marker;
    try {
        names = movingEntries(m_stagingFd, m_seal, m_destination);
        proofs = listedHere(m_listPath, m_listId, m_listPrefix);
        marker = makeMarker(m_stagingFd, m_id, entriesBelow(m_stagingFd, proofs, {}, m_destination), m_destination);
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
        moveEntries(m_stagingFd, claim, names, m_seal, m_id, proofs, {}, m_destination, moved);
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

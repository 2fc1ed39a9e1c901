#include "PackageWriter.h"

#include "Document/ProjectFileAccess.h"
#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Threads/ParallelWork.h"
#include "Platform/Json/TextCodec.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/FileLocks.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Threads/MediaWork.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ExportPipeline::Failure;

[[noreturn]] void throwErrno(const char* operation, const QByteArray& path)
{
    throw FileSystemError(errno, QString::fromLatin1(operation), QFile::decodeName(path));
}

void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Syncs a folder. Some shared and network file systems cannot sync a folder at all; the
// entries are in place then and refusing the whole package would gain nothing.
void syncFolder(int fd, const QByteArray& path)
{
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        throwErrno("written", path);
}

// Reads a regular file of the folder back, without following a link, and compares it with
// the bytes that were written, block by block through one small buffer: a package of
// 100 MB is verified without a second 100 MB in memory.
bool readBackEquals(int folderFd, const QByteArray& name, const QByteArray& path, const QByteArray& expected)
{
    FileDescriptor file(::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        throwErrno("read", path);
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        throwErrno("read", path);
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
            throwErrno("read", path);
        }
        if (got == 0)
            return total == expected.size();
        // The extra byte of a short buffer, or a read past the expected end, finds a file
        // that grew.
        if (got > expected.size() - total || std::memcmp(block.constData(), expected.constData() + total, size_t(got)) != 0)
            return false;
        total += got;
    }
}

// Removes a folder and everything in it without following links. Best effort: the caller
// is already leaving, successfully or not.
void removeTree(int parentFd, const char* name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    if (DIR* dir = ::fdopendir(fd)) {
        while (dirent* entry = ::readdir(dir)) {
            const char* entryName = entry->d_name;
            if (qstrcmp(entryName, ".") == 0 || qstrcmp(entryName, "..") == 0)
                continue;
            if (::unlinkat(fd, entryName, 0) != 0 && (errno == EISDIR || errno == EPERM))
                removeTree(fd, entryName);
        }
        ::closedir(dir); // closes fd
    } else {
        ::close(fd);
    }
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// Claims the destination's name with an empty folder created exclusively, so that nothing
// that appeared there meanwhile is replaced.
void claimName(int parentFd, const QByteArray& name, const QByteArray& destinationPath)
{
    if (::mkdirat(parentFd, name.constData(), 0777) != 0) {
        if (errno == EEXIST)
            throw Failure::destinationExists();
        throwErrno("written", destinationPath);
    }
}

// Whether a rename of a folder over the empty folder that claims its name failed because the
// file system does not rename over folders (FAT through FUSE refuses with EPERM), rather
// than because something appeared in the claim.
bool cannotRenameOverFolder(int error)
{
    return error == EPERM || error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// The entries of an open folder, in name order with `last` (when present) moved to the end.
QList<QByteArray> folderEntries(int folderFd, const QByteArray& last, const QByteArray& path)
{
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        const int error = errno;
        if (listFd >= 0)
            ::close(listFd);
        errno = error;
        throwErrno("written", path);
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir))
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    std::stable_partition(names.begin(), names.end(), [&](const QByteArray& name) { return name != last; });
    return names;
}

// An entry moved into a claimed folder: its name and what it is, held open (without being
// read) while its folder's move is checked, so that the file system keeps its identity.
struct MovedEntry {
    QByteArray name;
    FileDescriptor held;
    dev_t device = 0;
    ino_t inode = 0;
    bool folder = false;
    std::vector<MovedEntry> inside; // of a folder
};

bool isEntry(int folderFd, const MovedEntry& entry)
{
    struct stat status {};
    return ::fstatat(folderFd, entry.name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == entry.device
        && status.st_ino == entry.inode;
}

using UnfinishedPackages::markerName;

// Marks a folder made anew as unfinished, before anything moves into it.
void markMadeFolder(int folderFd, const QByteArray& path)
{
    const FileDescriptor marker(::openat(folderFd, markerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!marker)
        throwErrno("written", path);
}

// Moves every entry of the folder `from` into the empty folder `to` (marked unfinished), each
// onto a name that is free there, in name order with `last` at the end. A folder is made anew
// in `to`, marked, and its entries moved into it in turn: renaming a folder that holds entries
// loses them on some FAT drivers (fusefat). Then checks that `to` holds exactly the entries
// moved (and its marker), each the one that was moved, and syncs it. `moved` records what was
// moved, for undoing a failure.
void moveEntries(int from, int to, const QByteArray& last, const QByteArray& path, std::vector<MovedEntry>& moved)
{
    for (const QByteArray& name : folderEntries(from, last, path)) {
        FileDescriptor held(::openat(from, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!held || ::fstat(held.fd, &status) != 0)
            throwErrno("written", path);
        // `to` is this write's own fresh folder; a name taken in it all the same is never
        // replaced.
        struct stat there {};
        if (::fstatat(to, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            throw Failure::destinationExists();
        if (errno != ENOENT)
            throwErrno("written", path);
        if (!S_ISDIR(status.st_mode)) {
            if (::renameat(from, name.constData(), to, name.constData()) != 0)
                throwErrno("written", path);
            moved.push_back(MovedEntry{name, std::move(held), status.st_dev, status.st_ino, false, {}});
            continue;
        }
        if (::mkdirat(to, name.constData(), 0777) != 0) {
            if (errno == EEXIST)
                throw Failure::destinationExists();
            throwErrno("written", path);
        }
        FileDescriptor made(::openat(to, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat madeStatus {};
        if (!made || ::fstat(made.fd, &madeStatus) != 0) {
            const int error = errno;
            ::unlinkat(to, name.constData(), AT_REMOVEDIR);
            errno = error;
            throwErrno("written", path);
        }
        MovedEntry& entry = moved.emplace_back(MovedEntry{name, FileDescriptor(), madeStatus.st_dev, madeStatus.st_ino, true, {}});
        markMadeFolder(made.fd, path);
        const FileDescriptor source(::openat(from, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!source)
            throwErrno("written", path);
        moveEntries(source.fd, made.fd, last, path, entry.inside);
        entry.held = std::move(made);
        // Empty now; the staging folder's removal takes it should this fail.
        ::unlinkat(from, name.constData(), AT_REMOVEDIR);
    }
    QList<QByteArray> present = folderEntries(to, {}, path);
    present.removeOne(QByteArray(markerName));
    if (present.size() != qsizetype(moved.size())
        || !std::all_of(moved.cbegin(), moved.cend(), [&](const MovedEntry& e) { return isEntry(to, e); }))
        throw Failure::destinationExists();
    syncFolder(to, path);
    // Checked: the identities are kept for an undo, the descriptors no longer needed.
    for (MovedEntry& e : moved)
        e.held = FileDescriptor();
}

// Removes from `folder` what moveEntries moved there, while each name still names the entry
// moved; anything else put there stays.
void removeMoved(int folder, const std::vector<MovedEntry>& moved)
{
    for (auto it = moved.crbegin(); it != moved.crend(); ++it) {
        if (!isEntry(folder, *it))
            continue;
        if (!it->folder) {
            ::unlinkat(folder, it->name.constData(), 0);
            continue;
        }
        const FileDescriptor inner(::openat(folder, it->name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner) {
            removeMoved(inner.fd, it->inside);
            ::unlinkat(inner.fd, markerName, 0);
        }
        ::unlinkat(folder, it->name.constData(), AT_REMOVEDIR);
    }
}

// Removes the markers of the folders moveEntries made anew, the deepest first, each folder
// synced after, so that none is left marked once its enclosing folder's marker goes.
void unmarkMoved(int folder, const std::vector<MovedEntry>& moved, const QByteArray& path)
{
    for (const MovedEntry& e : moved) {
        if (!e.folder)
            continue;
        const FileDescriptor inner(::openat(folder, e.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner)
            throwErrno("written", path);
        unmarkMoved(inner.fd, e.inside, path);
        if (::unlinkat(inner.fd, markerName, 0) != 0)
            throwErrno("written", path);
        syncFolder(inner.fd, path);
    }
}

// Staging folders are named by their prefix and a UUID; these are the prefixes of every
// writer that stages beside its destination.
constexpr const char* stagingPrefixes[] = {".corvello-export-", ".corvello-batch-"};

bool isStagingName(const char* name)
{
    const QByteArrayView view(name);
    constexpr qsizetype uuidLength = 36;
    for (const char* prefix : stagingPrefixes) {
        const QByteArrayView p(prefix);
        if (view.size() == p.size() + uuidLength && view.startsWith(p)
            && !QUuid::fromString(view.sliced(p.size())).isNull())
            return true;
    }
    return false;
}

// The names of the entries of the open folder that `wanted` takes; none when it cannot be read.
template <typename Wanted>
QList<QByteArray> entryNames(int parentFd, Wanted wanted)
{
    const int listFd = ::openat(parentFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return {};
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir))
        if (wanted(entry))
            names.append(QByteArray(entry->d_name));
    ::closedir(dir);
    return names;
}

// Removes the staging folder `name` when no running write holds it (see
// removeStaleStagingFolders), while the lock is held and only while its name still names the
// folder that was locked. True when it was removed.
bool removeStagingIfLeft(int parentFd, const QByteArray& name)
{
    const FileDescriptor folder(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat locked {}, named {};
    if (!folder || ::fstat(folder.fd, &locked) != 0 || ::flock(folder.fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    if (::fstatat(parentFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != locked.st_dev
        || named.st_ino != locked.st_ino)
        return false;
    removeTree(parentFd, name.constData());
    return true;
}

// A write that was killed leaves its staging folder behind. Every write holds an exclusive
// flock on its staging folder from its creation to its end, so a staging folder whose lock
// can be taken belongs to no running write and is removed, while the lock is held and only
// while its name still names the folder that was locked. Failures are ignored: this is
// housekeeping. Where a file system cannot lock folders nothing is removed.
void removeStaleStagingFolders(int parentFd)
{
    const QList<QByteArray> candidates = entryNames(parentFd, [](const dirent* entry) { return isStagingName(entry->d_name); });
    for (const QByteArray& name : candidates)
        removeStagingIfLeft(parentFd, name);
}

// Whether the marker of the open folder belongs to no running write: a running write holds
// an exclusive flock on it. Where the file system keeps no locks, only a marker naming `id`
// (the ended write whose record is being settled) counts as left.
bool markerIsLeft(int folderFd, const QByteArray& id)
{
    const FileDescriptor marker(::openat(folderFd, markerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!marker || ::fstat(marker.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const int error = FileLocks::take(marker.fd, LOCK_EX | LOCK_NB);
    if (error == 0)
        return true;
    if (id.isEmpty() || !FileLocks::unsupported(error))
        return false;
    char named[64] = {};
    const ssize_t got = ::read(marker.fd, named, sizeof named);
    return got == id.size() && QByteArrayView(named, got) == id;
}

// Removes the entry `name` of the parent when it is a folder marked unfinished that no running
// write holds (see markerIsLeft), while its name still names the folder looked at. True when
// it was removed.
bool removeIfLeftUnfinished(int parentFd, const QByteArray& name, const QByteArray& id = {})
{
    const FileDescriptor folder(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat looked {}, named {};
    if (!folder || ::fstat(folder.fd, &looked) != 0 || !markerIsLeft(folder.fd, id))
        return false;
    if (::fstatat(parentFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != looked.st_dev
        || named.st_ino != looked.st_ino)
        return false;
    removeTree(parentFd, name.constData());
    return ::fstatat(parentFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// The folders of the parent that ended writes left marked unfinished are removed, as their
// staging folders are (see removeStaleStagingFolders). Each entry costs one look for its
// marker. Failures are ignored: this is housekeeping.
void removeLeftUnfinishedFolders(int parentFd)
{
    const QList<QByteArray> candidates = entryNames(parentFd, [](const dirent* entry) {
        return entry->d_name[0] != '.' && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
    });
    for (const QByteArray& name : candidates) {
        struct stat marker {};
        if (::fstatat(parentFd, (name + '/' + markerName).constData(), &marker, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(marker.st_mode))
            removeIfLeftUnfinished(parentFd, name);
    }
}

// A write's record (see UnfinishedPackages): its identifier, its destination, its staging
// folder's name and where the medium the destination lies on is mounted
// (MediaWork::mountPointOf), separated by NUL, which no path holds.
struct WriteRecord {
    QString file;
    QByteArray id;
    QByteArray destination;
    QByteArray stagingName;
    QString medium;
    QByteArray parent() const { return destination.left(std::max<qsizetype>(1, destination.lastIndexOf('/'))); }
    QByteArray name() const { return destination.mid(destination.lastIndexOf('/') + 1); }
};

QByteArray encodedRecord(const QByteArray& id, const QByteArray& destination, const QByteArray& stagingName)
{
    const QString parent = QFile::decodeName(destination.left(std::max<qsizetype>(1, destination.lastIndexOf('/'))));
    return id + '\0' + destination + '\0' + stagingName + '\0' + QFile::encodeName(MediaWork::mountPointOf(parent));
}

// The records in the folder, oldest first. Malformed ones are left out (and removed when no
// running write holds them).
QList<WriteRecord> readRecords(const QString& folder)
{
    QList<WriteRecord> records;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> parts = file.read(64 * 1024).split('\0');
        if (parts.size() != 4 || parts[0] != QFile::encodeName(info.fileName()) || !parts[1].startsWith('/')
            || parts[1].endsWith('/') || parts[2].isEmpty()) {
            // A write ended while it made its record; it never claimed its name.
            if (FileLocks::take(file.handle(), LOCK_EX | LOCK_NB) == 0)
                file.remove();
            continue;
        }
        records.append(WriteRecord{info.filePath(), parts[0], parts[1], parts[2], QFile::decodeName(parts[3])});
    }
    return records;
}

// Settles one record: what its write left is cleared unless a running write holds it.
// Returns whether the record was settled, and sets `missing` when nothing is left at the
// destination's name then (a package that was published after all, or published again,
// is there; a folder that is not this write's stays).
bool settleRecord(const WriteRecord& record, bool& missing)
{
    missing = false;
    const FileDescriptor recordFile(::open(QFile::encodeName(record.file).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!recordFile)
        return false;
    const int lock = FileLocks::take(recordFile.fd, LOCK_EX | LOCK_NB);
    if (lock != 0 && !FileLocks::unsupported(lock))
        return false; // its write is running
    // The medium is not there (a stick not plugged in, whose bare mount point may stand in
    // its place): the next start looks again.
    const QString medium = MediaWork::mountPointOf(QFile::decodeName(record.parent()));
    if (!record.medium.isEmpty() && !medium.isEmpty() && medium != record.medium)
        return false;
    const FileDescriptor parent(::open(record.parent().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return false;
    const QByteArray name = record.name();
    if (!removeIfLeftUnfinished(parent.fd, name, record.id))
        ::unlinkat(parent.fd, name.constData(), AT_REMOVEDIR); // an empty claim; a folder that holds anything stays
    removeStagingIfLeft(parent.fd, record.stagingName);
    struct stat status {};
    missing = ::fstatat(parent.fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    ::unlink(QFile::encodeName(record.file).constData());
    return true;
}

QStringList settleRecords(const QList<WriteRecord>& records)
{
    QStringList cleared;
    for (const WriteRecord& record : records) {
        bool missing = false;
        if (settleRecord(record, missing) && missing)
            cleared.append(QFile::decodeName(record.destination));
    }
    return cleared;
}

QMutex recordFolderMutex;
std::optional<std::optional<QString>> recordFolderSet;

} // namespace

namespace ExportPipeline {

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0));
}

QString proposedFileName(const QString& designName, const QString& extension)
{
    constexpr qsizetype maximumNameBytes = 200;
    QString cleaned;
    cleaned.reserve(designName.size());
    for (const QChar c : designName)
        cleaned.append(c == QLatin1Char('/') || c.category() == QChar::Other_Control ? QLatin1Char('-') : c);
    cleaned = cleaned.trimmed();
    qsizetype dots = 0;
    while (dots < cleaned.size() && cleaned[dots] == QLatin1Char('.'))
        ++dots;
    cleaned = cleaned.mid(dots).trimmed();
    // Every character takes at least one byte, so the byte budget bounds the characters too.
    cleaned = withinNameBudget(cleaned, maximumNameBytes, maximumNameBytes);
    return cleaned + extension;
}

QString withinNameBudget(const QString& name, qsizetype maximumCharacters, qsizetype maximumBytes)
{
    QString cut = Graphemes::prefix(name, maximumCharacters);
    qsizetype characters = Graphemes::count(cut);
    while (cut.toUtf8().size() > maximumBytes)
        cut = Graphemes::prefix(cut, --characters);
    cut = cut.trimmed();
    return cut.isEmpty() ? QStringLiteral("Untitled") : cut;
}

QUrl writePackage(const PreparedExport& package, const QUrl& destination, StagingFolder::Move move)
{
    StagingFolder staging(destination, ".corvello-export-", manifestFileName);
    for (auto it = package.files.cbegin(); it != package.files.cend(); ++it)
        if (!isPlainFileName(it.key()))
            throw Failure::changedPackage();
    Cancellation::checkCancelled();

    // The files are written, synced and read back at once, on as many threads as can be
    // had: their syncs then share the file system's commits instead of waiting for
    // one another. A failure is reported for the first file in name order that failed, as a
    // write one file after another would report it; nothing is published after a failure.
    const QList<QString> names = package.files.keys();
    std::vector<std::exception_ptr> failures(size_t(names.size()));
    ParallelWork::forEach(names.size(), [&](qsizetype i) {
        try {
            Cancellation::checkCancelled();
            staging.writeVerified(names[i], package.files.value(names[i]));
        } catch (...) {
            failures[size_t(i)] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    Cancellation::checkCancelled();
    staging.publish(move);
    return destination;
}

} // namespace ExportPipeline

namespace UnfinishedPackages {

bool isUnfinished(int folderFd)
{
    struct stat marker {};
    if (::fstatat(folderFd, markerName, &marker, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    const int listFd = ::dup(folderFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return false;
    }
    ::rewinddir(dir);
    bool empty = true;
    while (const dirent* entry = ::readdir(dir))
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            empty = false;
    ::closedir(dir);
    return empty;
}

void setRecordFolder(std::optional<QString> folder)
{
    const QMutexLocker lock(&recordFolderMutex);
    recordFolderSet = std::move(folder);
}

std::optional<QString> recordFolder()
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

QStringList clearLeftovers()
{
    const std::optional<QString> folder = recordFolder();
    return folder ? settleRecords(readRecords(*folder)) : QStringList();
}

QString clearedMessage(const QStringList& destinations)
{
    if (destinations.size() == 1)
        return QStringLiteral("The production package \u201C%1\u201D was not finished when its export or publication "
                              "ended, and nothing of it is left there. Export or publish it again.")
            .arg(destinations.first());
    return QStringLiteral("These production packages were not finished when their exports or publications ended, and "
                          "nothing of them is left there. Export or publish them again:\n")
        + destinations.join(QLatin1Char('\n'));
}

void clearAtStart(std::function<void(const QString& message)> tell)
{
    const std::optional<QString> folder = recordFolder();
    if (!folder)
        return;
    MediaWork::start(*folder, [folder = *folder, tell = std::move(tell)] {
        // One task per medium, so that a silent one holds only its own records.
        QHash<QString, QList<WriteRecord>> byMedium;
        QStringList media;
        for (const WriteRecord& record : readRecords(folder)) {
            const QString medium = MediaWork::mountPointOf(QFile::decodeName(record.parent()));
            if (!byMedium.contains(medium))
                media.append(medium);
            byMedium[medium].append(record);
        }
        for (const QString& medium : media) {
            const QList<WriteRecord> records = byMedium.value(medium);
            MediaWork::start(QFile::decodeName(records.first().parent()), [records, tell] {
                const QStringList cleared = settleRecords(records);
                if (!cleared.isEmpty())
                    MediaWork::report([tell, message = clearedMessage(cleared)] { tell(message); });
            });
        }
    });
}

} // namespace UnfinishedPackages

StagingFolder::StagingFolder(const QUrl& destination, const char* prefix, const QString& seal)
    : m_seal(QFile::encodeName(seal))
{
    const QString path = destination.isLocalFile() ? destination.toLocalFile() : QString();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (path.isEmpty() || slash < 0 || slash == path.size() - 1 || path.contains(QChar(0)))
        throw Failure::invalidDestination();
    m_parentPath = QFile::encodeName(slash == 0 ? QStringLiteral("/") : path.left(slash));
    m_name = QFile::encodeName(path.mid(slash + 1));

    m_destinationPath = m_parentPath + '/' + m_name;

    m_parentFd = ::open(m_parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_parentFd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Failure::invalidDestination();
        throwErrno("opened", m_parentPath);
    }
    // A folder that an ended write left unfinished under the name is no package: it goes.
    // Anything else there stays, and so does an unfinished folder a running write holds.
    struct stat status {};
    if (::fstatat(m_parentFd, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && !removeIfLeftUnfinished(m_parentFd, m_name)) {
        closeQuietly(m_parentFd);
        throw Failure::destinationExists();
    }
    // Inside another write's staging folder, this write is part of that one's: the
    // enclosing write keeps the record.
    const qsizetype parentSlash = m_parentPath.lastIndexOf('/');
    m_hidden = isStagingName(m_parentPath.mid(parentSlash + 1).constData());

    removeStaleStagingFolders(m_parentFd);
    removeLeftUnfinishedFolders(m_parentFd);

    // The staging folder is locked from its creation to the end of the write (see
    // `removeStaleStagingFolders`). Another write's sweep may remove a fresh folder in the
    // moment before its lock is taken; the folder then has no name left and a new one is made.
    // Its failures name the package: the staging folder is no name the user knows.
    constexpr int maximumAttempts = 8;
    for (int attempt = 0;; ++attempt) {
        m_stagingName = QByteArray(prefix) + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        if (::mkdirat(m_parentFd, m_stagingName.constData(), 0777) != 0) {
            const int error = errno;
            closeQuietly(m_parentFd);
            errno = error;
            throwErrno("written", m_destinationPath);
        }
        m_stagingFd = ::openat(m_parentFd, m_stagingName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_stagingFd < 0) {
            const int error = errno;
            if (error == ENOENT && attempt < maximumAttempts)
                continue;
            ::unlinkat(m_parentFd, m_stagingName.constData(), AT_REMOVEDIR);
            closeQuietly(m_parentFd);
            errno = error;
            throwErrno("written", m_destinationPath);
        }
        // A file system that cannot lock folders is written all the same; no sweep removes
        // anything there either.
        FileLocks::take(m_stagingFd, LOCK_EX);
        struct stat staging {};
        if (::fstat(m_stagingFd, &staging) == 0 && staging.st_nlink > 0)
            break;
        closeQuietly(m_stagingFd);
        if (attempt >= maximumAttempts) {
            closeQuietly(m_parentFd);
            errno = EAGAIN;
            throwErrno("written", m_destinationPath);
        }
    }
    m_stagingPath = QFile::decodeName(m_parentPath + '/' + m_stagingName);
    m_id = m_stagingName.mid(qsizetype(std::strlen(prefix)));
}

StagingFolder::~StagingFolder()
{
    closeQuietly(m_stagingFd);
    if (!m_published && m_parentFd >= 0)
        removeTree(m_parentFd, m_stagingName.constData());
    closeQuietly(m_parentFd);
    // A claim that could not be removed after a failure keeps its record for the next start.
    if (m_recordFd >= 0 && !m_claimLeft)
        ::unlink(m_recordPath.constData());
    closeQuietly(m_recordFd);
}

void StagingFolder::recordClaim()
{
    const std::optional<QString> folder = m_hidden ? std::nullopt : UnfinishedPackages::recordFolder();
    if (!folder || !QDir().mkpath(*folder))
        return;
    // Best effort: without a record, the next write into the folder still clears a marked
    // folder; only the next start cannot name it.
    m_recordPath = QFile::encodeName(QDir(*folder).filePath(QString::fromLatin1(m_id)));
    m_recordFd = ::open(m_recordPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_recordFd < 0)
        return;
    FileLocks::take(m_recordFd, LOCK_EX);
    const QByteArray record = encodedRecord(m_id, m_destinationPath, m_stagingName);
    if (::write(m_recordFd, record.constData(), size_t(record.size())) != record.size() || ::fsync(m_recordFd) != 0) {
        ::unlink(m_recordPath.constData());
        closeQuietly(m_recordFd);
    }
}

bool StagingFolder::removeEmptyClaim()
{
    if (::unlinkat(m_parentFd, m_name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        m_claimLeft = false;
    return !m_claimLeft;
}

QByteArray StagingFolder::writeVerified(const QString& name, const QByteArray& bytes)
{
    const QByteArray fileName = QFile::encodeName(name);
    // A failure names the package, which is what the user chose and will look for; the
    // file inside it lives in the hidden staging folder, which is gone by then.
    const QByteArray& path = m_destinationPath;
    try {
        // The staging folder is synced once, when every file is in it (publish()).
        AtomicFileWrite::Options options;
        options.syncsFolder = false;
        AtomicFileWrite file(m_stagingFd, fileName, options);
        file.append(bytes);
        file.commit();
    } catch (const AtomicFileWriteError& error) {
        throw FileSystemError(error.errorCode(), QStringLiteral("written"), QFile::decodeName(path));
    }
    // Equal bytes are what equal SHA-256 digests stand for; comparing the bytes themselves
    // is the same check without hashing the package twice more.
    if (!readBackEquals(m_stagingFd, fileName, path, bytes))
        throw Failure::changedPackage();
    return bytes;
}

void StagingFolder::publish(Move move)
{
    const QByteArray& destinationPath = m_destinationPath;
    syncFolder(m_stagingFd, destinationPath);
    struct stat status {};
    if (::fstatat(m_parentFd, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        throw Failure::destinationExists();
    if (move == Move::exclusiveRename) {
        if (::renameat2(m_parentFd, m_stagingName.constData(), m_parentFd, m_name.constData(), RENAME_NOREPLACE) == 0) {
            m_published = true;
            syncFolder(m_parentFd, m_parentPath);
            return;
        }
        if (errno == EEXIST)
            throw Failure::destinationExists();
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            throwErrno("written", destinationPath);
        move = Move::claimedFolder;
    }
    recordClaim();
    claimName(m_parentFd, m_name, destinationPath);
    m_claimLeft = true;
    if (move == Move::claimedFolder) {
        // A plain rename replaces an empty folder in one step and fails when anything has
        // appeared in it, so a crash leaves either the empty claim or the whole package.
        if (::renameat(m_parentFd, m_stagingName.constData(), m_parentFd, m_name.constData()) == 0) {
            m_published = true;
            m_claimLeft = false;
            syncFolder(m_parentFd, m_parentPath);
            return;
        }
        const int error = errno;
        if (!cannotRenameOverFolder(error)) {
            // Removes the claim only while it is still the empty folder made above.
            removeEmptyClaim();
            if (error == ENOTEMPTY || error == EEXIST || error == ENOTDIR || error == EISDIR)
                throw Failure::destinationExists();
            errno = error;
            throwErrno("written", destinationPath);
        }
    }
    moveEntriesIntoClaim();
    m_published = true;
    m_claimLeft = false;
    // Empty now; should its removal fail, the next write's sweep removes it.
    ::unlinkat(m_parentFd, m_stagingName.constData(), AT_REMOVEDIR);
    syncFolder(m_parentFd, m_parentPath);
}

void StagingFolder::moveEntriesIntoClaim()
{
    const FileDescriptor claim(::openat(m_parentFd, m_name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!claim) {
        const int error = errno;
        removeEmptyClaim();
        errno = error;
        throwErrno("written", m_destinationPath);
    }
    // The marker comes first and goes last; a running write holds it locked, so that no
    // other write takes the folder for one that ended. It is made and locked in the staging
    // folder and moved into the claim with its lock, so that no other write's sweep finds it
    // there unlocked; it names this write, for file systems that keep no locks (see
    // markerIsLeft).
    const FileDescriptor marker(::openat(m_stagingFd, markerName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    bool marked = false;
    if (marker) {
        FileLocks::take(marker.fd, LOCK_EX);
        const ssize_t named = ::write(marker.fd, m_id.constData(), size_t(m_id.size()));
        if (named >= 0 && named != m_id.size())
            errno = EIO;
        marked = named == m_id.size() && ::renameat(m_stagingFd, markerName, claim.fd, markerName) == 0;
    }
    if (!marked) {
        const int error = errno;
        ::unlinkat(m_stagingFd, markerName, 0);
        removeEmptyClaim();
        errno = error;
        throwErrno("written", m_destinationPath);
    }
    std::vector<MovedEntry> moved;
    try {
        moveEntries(m_stagingFd, claim.fd, m_seal, m_destinationPath, moved);
        unmarkMoved(claim.fd, moved, m_destinationPath);
        if (::unlinkat(claim.fd, markerName, 0) != 0)
            throwErrno("written", m_destinationPath);
        // The marker's removal is part of the package: a package reported as written is not
        // taken for an unfinished one after a power cut.
        syncFolder(claim.fd, m_destinationPath);
    } catch (...) {
        // What was moved is this write's own (the staging folder is removed after a failure
        // anyway); then the marker and the claim go, unless something else has been put into it.
        removeMoved(claim.fd, moved);
        ::unlinkat(claim.fd, markerName, 0);
        removeEmptyClaim();
        throw;
    }
}

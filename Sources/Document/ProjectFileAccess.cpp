#include "ProjectFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Document/ProjectHistory.h"
#include "Platform/Json/ParseBuffer.h"
#include "Model/VantorError.h"
#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/FileLocks.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Files/MediumLoss.h"
#include "Platform/Core/MountTable.h"
#include "Platform/Crypto/Sha256.h"

FileSystemError::FileSystemError(int errorCode, const QString& operation, const QString& path)
    : UserFacingError(QStringLiteral("The file \u201C%1\u201D could not be %2: %3.")
                          .arg(QFileInfo(path).fileName(), operation,
                               QString::fromStdString(std::generic_category().message(errorCode)))),
      m_errorCode(errorCode)
{
}

FileSystemError::FileSystemError(int errorCode, Sentence sentence) : UserFacingError(std::move(sentence.text)), m_errorCode(errorCode) {}

FileSystemError FileSystemError::folderNotCreated(int errorCode, const QString& path, const QString& blocking)
{
    // The whole path: a folder's own name ("Recovery") does not tell the user where it is.
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!blocking.isEmpty())
        return FileSystemError(errorCode, Sentence{QStringLiteral("The folder \u201C%1\u201D could not be created: a file named "
                                                                  "\u201C%2\u201D is in the way. Move or rename that file.")
                                                       .arg(folder, QFileInfo(blocking).fileName())});
    return FileSystemError(errorCode, Sentence{QStringLiteral("The folder \u201C%1\u201D could not be created: %2.")
                                                   .arg(folder, QString::fromStdString(std::generic_category().message(errorCode)))});
}

ProjectFileGoneError::ProjectFileGoneError(const QString& path)
    : UserFacingError(QStringLiteral("\u201C%1\u201D is no longer where it was opened: another program moved or deleted it.")
                          .arg(QFileInfo(path).fileName()))
{
}

namespace ProjectFileAccess {

namespace {

constexpr qint64 kChunkBytes = 1048576; // 1 MiB
constexpr qsizetype kWriteRunBytes = 4194304; // 4 MiB
constexpr int kMaximumReopenAttempts = 100;
constexpr int kMaximumLinkHops = 40;

const char* const kTooLarge = "This file exceeds the 128 MB import limit.";
const char* const kNotReadSafely = "The file could not be read safely.";
const char* const kChangedOnDisk = "This project changed on disk after you opened it. Use Save As to keep your edits "
                                   "without overwriting the other version.";

[[noreturn]] void throwErrno(const char* operation, const QByteArray& path)
{
    throw FileSystemError(errno, QString::fromLatin1(operation), QFile::decodeName(path));
}

// The name a message gives a path: its last part, or the whole path when it has none ("/").
QString shownName(const QByteArray& path)
{
    const QString clean = QDir::cleanPath(QFile::decodeName(path));
    const QString name = QFileInfo(clean).fileName();
    return name.isEmpty() ? clean : name;
}


// A descriptor closed when it goes out of scope. Closing also drops its flock.
struct LockedFile {
    FileDescriptor descriptor;
    struct stat status {};
};

enum class Missing { fail, allow };

// Opens a regular file and takes an advisory flock on it. The lock excludes other users of
// this program only; other programs are not excluded, since Linux has no coordination that
// every program honours. The file is opened non-blocking and judged by fstat on the open
// descriptor before any byte is read or any lock is waited for, so a FIFO or a device can
// neither hang the call nor feed the reader. Writers replace files by rename, so after
// the lock is granted the path must still name the locked file; otherwise open again.
LockedFile openLocked(const QByteArray& path, int lockOperation, int extraFlags, Missing missing, bool forWriting)
{
    for (int attempt = 0; attempt < kMaximumReopenAttempts; ++attempt) {
        LockedFile file;
        file.descriptor = FileDescriptor(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags));
        if (!file.descriptor) {
            if (errno == ENOENT && missing == Missing::allow)
                return LockedFile{};
            throwErrno(forWriting ? "replaced" : "opened", path);
        }
        if (::fstat(file.descriptor.fd, &file.status) != 0)
            throwErrno("examined", path);
        if (!S_ISREG(file.status.st_mode)) {
            if (forWriting) {
                errno = S_ISDIR(file.status.st_mode) ? EISDIR : EINVAL;
                throwErrno("replaced", path);
            }
            if (S_ISDIR(file.status.st_mode))
                throw VantorError(QStringLiteral("\u201C%1\u201D is a folder, not a file.").arg(shownName(path)));
            throw VantorError(QString::fromUtf8(kNotReadSafely));
        }
        // A file system that keeps no locks is read and written unlocked (see FileLocks).
        const int lockError = FileLocks::take(file.descriptor.fd, lockOperation);
        if (lockError != 0 && !FileLocks::unsupported(lockError)) {
            errno = lockError;
            throwErrno("locked", path);
        }

        struct stat current {};
        const int flags = (extraFlags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
        if (::fstatat(AT_FDCWD, path.constData(), &current, flags) == 0 && current.st_dev == file.status.st_dev
            && current.st_ino == file.status.st_ino) {
            // The size may have changed while the lock was awaited.
            if (::fstat(file.descriptor.fd, &file.status) != 0)
                throwErrno("examined", path);
            return file;
        }
    }
    throw VantorError(QString::fromUtf8(kNotReadSafely));
}

// Reads the whole file from the start of the descriptor under the 128 MiB cap. The size
// comes from the descriptor, and the running total holds the cap when the file grows
// while it is read or reports a wrong size.
QByteArray boundedRead(const LockedFile& file, const QByteArray& path)
{
    if (file.status.st_size > maximumFileBytes)
        throw VantorError(QString::fromUtf8(kTooLarge));
    ParseBuffer::ReadResult read = ParseBuffer::readToEnd(file.descriptor.fd, file.status.st_size, maximumFileBytes, kChunkBytes);
    if (read.error != 0) {
        errno = read.error;
        throwErrno("read", path);
    }
    if (read.overCap)
        throw VantorError(QString::fromUtf8(kTooLarge));
    return std::move(read.bytes);
}

// ProjectFingerprint::hash of the whole file from the start of the descriptor, read a chunk at
// a time under the 128 MiB cap: the file is never held whole beside the text about to replace it.
QString boundedHash(const LockedFile& file, const QByteArray& path)
{
    if (file.status.st_size > maximumFileBytes)
        throw VantorError(QString::fromUtf8(kTooLarge));
    Sha256 hasher;
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(file.descriptor.fd, chunk.data(), size_t(chunk.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("read", path);
        }
        if (n == 0)
            break;
        total += n;
        if (total > maximumFileBytes)
            throw VantorError(QString::fromUtf8(kTooLarge));
        hasher.update(QByteArrayView(chunk.constData(), n));
    }
    return hasher.finishHex();
}

// Follows symbolic links at the last component until it names something that is not a
// link (or nothing yet), so that the file behind a link is replaced and the link kept.
QByteArray resolveLinks(QByteArray path)
{
    for (int hop = 0; hop < kMaximumLinkHops; ++hop) {
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0) {
            if (errno == ENOENT)
                return path;
            throwErrno("examined", path);
        }
        if (!S_ISLNK(status.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        if (n < 0)
            throwErrno("examined", path);
        if (static_cast<size_t>(n) >= sizeof target) {
            errno = ENAMETOOLONG;
            throwErrno("examined", path);
        }
        QByteArray next(target, static_cast<qsizetype>(n));
        if (!next.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            next.prepend(slash < 0 ? QByteArray() : path.left(slash + 1));
        }
        path = next;
    }
    errno = ELOOP;
    throwErrno("examined", path);
}

} // namespace

namespace {

FileIdentity identityOf(const struct stat& status)
{
    return FileIdentity{Device(status.st_dev), quint64(status.st_ino),
                        qint64(status.st_mtim.tv_sec) * 1000000000 + qint64(status.st_mtim.tv_nsec)};
}

} // namespace

void throwUnavailable(const QString& path)
{
    throw VantorError(QStringLiteral("\u201C%1\u201D could not be saved: its drive or folder is no longer available. "
                                     "Connect the drive again, or use Save As to keep your edits elsewhere.")
                          .arg(shownName(QFile::encodeName(path))));
}

Examined examine(const QString& path)
{
    Examined examined;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        examined.kind = errno == ENOENT ? Examined::Kind::missing : Examined::Kind::failed;
        return examined;
    }
    if (!S_ISREG(status.st_mode)) {
        examined.kind = Examined::Kind::other;
        return examined;
    }
    examined.kind = Examined::Kind::regular;
    examined.identity = identityOf(status);
    examined.resolvedPath = QFileInfo(path).canonicalFilePath();
    return examined;
}

QByteArray read(const QString& path, FileIdentity* identity)
{
    // A text that may stand for a name that is not UTF-8 would read another file.
    LocalFileName::requireFaithful(path);
    const QByteArray native = QFile::encodeName(path);
    const LockedFile file = openLocked(native, LOCK_SH, 0, Missing::fail, false);
    QByteArray bytes = boundedRead(file, native);
    if (identity)
        *identity = identityOf(file.status);
    return bytes;
}

Device write(const QByteArray& bytes, const QString& path, const std::optional<QString>& expectedFingerprint,
             std::optional<Device> expectedDevice)
{
    return write(QList<QByteArray>{bytes}, path, expectedFingerprint, expectedDevice).device;
}

namespace {

Written writeInFolder(const QList<QByteArray>& pieces, const QByteArray& destination, const QByteArray& folder,
                      const std::optional<QString>& expectedFingerprint, std::optional<Device> expectedDevice,
                      const QString& medium)
{
    const QByteArray baseName = destination.mid(destination.lastIndexOf('/') + 1);

    // A save in place writes only where the file was: a folder that is gone, or that now
    // lies on another file system (the drive was pulled and its mount point is left), is no
    // place for it.
    const bool inPlace = expectedFingerprint || expectedDevice;
    const FileDescriptor directory(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int openError = errno;
    // The medium is compared once the folder is open: opened before a stick went, the folder
    // is the stick's, and what is written through it fails rather than landing on the disk
    // beneath; opened after, the table no longer lists the stick there.
    if (!medium.isEmpty() && !MountTable::holdsStill(QFile::decodeName(folder), medium))
        throwUnavailable(QFile::decodeName(destination));
    if (!directory) {
        if (inPlace && (openError == ENOENT || openError == ENOTDIR))
            throwUnavailable(QFile::decodeName(destination));
        errno = openError;
        throwErrno("written", destination);
    }
    struct stat folderStatus {};
    if (::fstat(directory.fd, &folderStatus) != 0)
        throwErrno("written", destination);
    const bool otherDevice = expectedDevice && Device(folderStatus.st_dev) != *expectedDevice;

    // Held until the new file is in place, so no other writer of ours slips in between the
    // comparison and the replacement. A new file has nothing to lock or compare.
    LockedFile existing;
    try {
        existing = openLocked(destination, LOCK_EX, O_NOFOLLOW, Missing::allow, true);
    } catch (const FileSystemError& error) {
        // A file this user may not open is still replaced by the rename when no comparison
        // needs its bytes (replacing needs only the folder's permission); there is no
        // descriptor to lock then.
        if (expectedFingerprint || (error.errorCode() != EACCES && error.errorCode() != EPERM)
            || ::lstat(destination.constData(), &existing.status) != 0 || !S_ISREG(existing.status.st_mode))
            throw;
    }
    // On another file system only the file itself, proven by its fingerprint below, shows
    // that the drive came back (a drive mounted again may get another device number).
    if (otherDevice && (!existing.descriptor || !expectedFingerprint))
        throwUnavailable(QFile::decodeName(destination));
    // With a fingerprint the file is expected there; a file that is gone is not made anew
    // without the user's word.
    if (!existing.descriptor && expectedFingerprint)
        throw ProjectFileGoneError(QFile::decodeName(destination));
    if (existing.descriptor && expectedFingerprint
        && !ProjectFingerprint::matches(boundedHash(existing, destination), *expectedFingerprint))
        throw VantorError(QString::fromUtf8(kChangedOnDisk));

    AtomicFileWrite::removeAbandonedTemporaryFiles(directory.fd, baseName);
    // The lock on the file replaced is held until the new one is in place; closing it
    // afterwards drops the lock.
    Written written;
    try {
        AtomicFileWrite file(directory.fd, baseName);
        // A few megabytes at a time: each run of pieces is hashed just before it is written,
        // while it is still in the processor's caches.
        Sha256 hasher;
        QList<QByteArray> run;
        qsizetype runBytes = 0;
        const auto flush = [&] {
            file.append(run);
            run.clear();
            runBytes = 0;
        };
        for (const QByteArray& piece : pieces) {
            hasher.update(piece);
            run.append(piece);
            runBytes += piece.size();
            if (runBytes >= kWriteRunBytes)
                flush();
        }
        flush();
        file.commit();
        written.fingerprint = hasher.finishHex();
    } catch (const AtomicFileWriteError& error) {
        throw FileSystemError(error.errorCode(), QStringLiteral("written"), QFile::decodeName(destination));
    }
    written.device = Device(folderStatus.st_dev);
    return written;
}

} // namespace

Written write(const QList<QByteArray>& pieces, const QString& path, const std::optional<QString>& expectedFingerprint,
              std::optional<Device> expectedDevice, const QString& medium)
{
    // A text that may stand for a name that is not UTF-8 would replace another file.
    LocalFileName::requireFaithful(path);
    QByteArray destination = QFile::encodeName(path);
    const auto folderOf = [&destination] {
        const qsizetype slash = destination.lastIndexOf('/');
        return slash < 0 ? QByteArrayLiteral(".") : (slash == 0 ? QByteArrayLiteral("/") : destination.left(slash));
    };
    // An error that says the medium went, while the file is checked or written, is named as a
    // drive that is gone, as a pulled stick is, never in the system's bare words.
    try {
        // Resolved once: the check below and the replacement judge the same file.
        destination = resolveLinks(destination);
        return writeInFolder(pieces, destination, folderOf(), expectedFingerprint, expectedDevice, medium);
    } catch (const FileSystemError& error) {
        if (MediumLoss::isGone(error.errorCode(), QFile::decodeName(folderOf()), medium))
            throwUnavailable(QFile::decodeName(destination));
        throw;
    }
}

} // namespace ProjectFileAccess

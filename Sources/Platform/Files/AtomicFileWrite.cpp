#include "Platform/Files/AtomicFileWrite.h"

#include "Platform/Files/FileLocks.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using Stage = AtomicFileWriteError::Stage;

// A fresh temporary file can be removed by another write's clean-up in the moment before its
// lock is taken, and a random name can be taken already; a new one is made then, this many
// times at most.
constexpr int kMaximumTemporaryAttempts = 100;
constexpr qsizetype kUuidLength = 36;

// The temporary name is ".corvello-", 16 random hexadecimal digits and ".tmp": short and of
// one length, so that it fits in a folder wherever the name it stands in for fits. 64
// random bits make a clash between writes negligible; an exclusive create settles it anyway.
constexpr QByteArrayView kTemporaryPrefix = ".corvello-";
constexpr QByteArrayView kTemporarySuffix = ".tmp";
constexpr qsizetype kRandomDigits = 16;

QByteArray freshTemporaryName()
{
    QByteArray digits = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    digits.prepend(QByteArray(kRandomDigits - digits.size(), '0'));
    return kTemporaryPrefix.toByteArray() + digits + kTemporarySuffix.toByteArray();
}

bool isCurrentTemporaryName(QByteArrayView entry)
{
    if (entry.size() != kTemporaryPrefix.size() + kRandomDigits + kTemporarySuffix.size()
        || !entry.startsWith(kTemporaryPrefix) || !entry.endsWith(kTemporarySuffix))
        return false;
    const QByteArrayView digits = entry.sliced(kTemporaryPrefix.size(), kRandomDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Earlier versions named the temporary file after the file it was written for:
// ".<name>.<UUID>.tmp".
bool isEarlierTemporaryNameOf(QByteArrayView entry, const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    const QByteArray prefix = "." + name + ".";
    if (entry.size() != prefix.size() + kUuidLength + kTemporarySuffix.size() || !entry.startsWith(prefix)
        || !entry.endsWith(kTemporarySuffix))
        return false;
    return !QUuid::fromString(entry.sliced(prefix.size(), kUuidLength)).isNull();
}

// Whether a failed fchmod of the write's own fresh file says that the file system cannot
// store the permissions: it leaves the call out (ENOSYS, from FUSE), does not support it
// (EOPNOTSUPP, which is ENOTSUP on Linux), or refuses a mode it cannot represent (EPERM, from the kernel's FAT and exFAT
// drivers; the file is the caller's own, so no lack of ownership stands behind it).
bool refusesPermissions(int error)
{
    return error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

// Whether a failed hard link says that the file system has none: FAT and exFAT refuse it with
// EPERM (the file linked is the caller's own), FUSE file systems that leave the call out
// with ENOSYS.
bool hasNoHardLinks(int error)
{
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

[[noreturn]] void fail(int errorCode, Stage stage)
{
    throw AtomicFileWriteError(errorCode, stage);
}

// Some shared and network file systems cannot sync a folder at all; the entries are in place
// then all the same.
void syncFolder(int folderFd)
{
    if (::fsync(folderFd) != 0 && errno != EINVAL && errno != ENOTSUP)
        fail(errno, Stage::folderSync);
}

} // namespace

AtomicFileWriteError::AtomicFileWriteError(int errorCode, Stage stage)
    : std::system_error(errorCode, std::generic_category()), m_stage(stage)
{
}

AtomicFileWrite::AtomicFileWrite(const QString& folder, const QString& name, Options options)
    : m_ownedFolder(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      m_folder(m_ownedFolder.fd), m_name(QFile::encodeName(name)), m_options(options)
{
    if (!m_ownedFolder)
        fail(errno, Stage::create);
    begin();
}

AtomicFileWrite::AtomicFileWrite(int folderFd, const QByteArray& name, Options options)
    : m_folder(folderFd), m_name(name), m_options(options)
{
    begin();
}

AtomicFileWrite::~AtomicFileWrite()
{
    if (m_temporaryExists)
        ::unlinkat(m_folder, m_temporary.constData(), 0);
}

bool AtomicFileWrite::checkName(Stage stage, mode_t* permissions) const
{
    struct stat status {};
    if (::fstatat(m_folder, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return false;
        fail(errno, stage);
    }
    if (m_options.existing == Existing::refuse)
        fail(EEXIST, Stage::create);
    if (S_ISLNK(status.st_mode))
        fail(ELOOP, stage);
    if (S_ISDIR(status.st_mode))
        fail(EISDIR, stage);
    if (!S_ISREG(status.st_mode))
        fail(EINVAL, stage);
    if (permissions)
        *permissions = status.st_mode & 07777;
    return true;
}

void AtomicFileWrite::begin()
{
    // The constructor that calls this has not finished, so no destructor would remove a
    // temporary file made here.
    try {
        mode_t permissions = 0;
        const bool replaces = checkName(Stage::create, &permissions);
        for (int attempt = 0;; ++attempt) {
            m_temporary = freshTemporaryName();
            m_output = FileDescriptor(::openat(m_folder, m_temporary.constData(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                               m_options.newFileMode));
            if (!m_output) {
                if (errno == EEXIST && attempt < kMaximumTemporaryAttempts)
                    continue;
                fail(errno, Stage::create);
            }
            m_temporaryExists = true;
            // Where the file system keeps no locks the write goes on unlocked: no clean-up
            // can take a lock there either, so none removes this file (see
            // removeAbandonedTemporaryFiles).
            if (const int error = FileLocks::take(m_output.fd, LOCK_EX); error != 0 && !FileLocks::unsupported(error))
                fail(error, Stage::create);
            struct stat status {};
            if (::fstat(m_output.fd, &status) != 0)
                fail(errno, Stage::create);
            if (status.st_nlink > 0)
                break;
            m_temporaryExists = false; // already removed
            if (attempt >= kMaximumTemporaryAttempts)
                fail(EAGAIN, Stage::create);
        }
        // A file system that stores no permissions (FAT and exFAT on USB sticks, some FUSE and
        // network file systems) refuses them; the new file keeps what it gives new files.
        if (replaces && ::fchmod(m_output.fd, permissions) != 0 && !refusesPermissions(errno))
            fail(errno, Stage::create);
    } catch (...) {
        if (m_temporaryExists)
            ::unlinkat(m_folder, m_temporary.constData(), 0);
        m_temporaryExists = false;
        throw;
    }
}

void AtomicFileWrite::append(QByteArrayView bytes)
{
    if (!m_output)
        fail(EBADF, Stage::write);
    const char* data = bytes.data();
    qsizetype remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t n = ::write(m_output.fd, data, size_t(std::min<qsizetype>(remaining, qsizetype(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, Stage::write);
        }
        data += n;
        remaining -= n;
    }
}

void AtomicFileWrite::append(const QList<QByteArray>& pieces)
{
    if (!m_output)
        fail(EBADF, Stage::write);
    std::vector<iovec> vectors;
    vectors.reserve(size_t(pieces.size()));
    for (const QByteArray& piece : pieces)
        if (!piece.isEmpty())
            vectors.push_back(iovec{const_cast<char*>(piece.constData()), size_t(piece.size())});
    size_t next = 0;
    while (next < vectors.size()) {
        const int count = int(std::min<size_t>(vectors.size() - next, IOV_MAX));
        ssize_t written = ::writev(m_output.fd, vectors.data() + next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, Stage::write);
        }
        // A short write leaves the rest of a piece for the next call.
        while (written > 0 && next < vectors.size()) {
            iovec& v = vectors[next];
            const size_t used = std::min(size_t(written), v.iov_len);
            v.iov_base = static_cast<char*>(v.iov_base) + used;
            v.iov_len -= used;
            written -= ssize_t(used);
            if (v.iov_len == 0)
                ++next;
        }
    }
}

void AtomicFileWrite::commit()
{
    if (!m_output)
        fail(EBADF, Stage::write);
    if (::fsync(m_output.fd) != 0)
        fail(errno, Stage::write);
    // Some network file systems report a failed write-back only when a descriptor is closed.
    // A duplicate is closed, so that the lock of the original stays until the file is in place.
    const int duplicate = ::fcntl(m_output.fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0 || ::close(duplicate) != 0)
        fail(errno, Stage::write);

    if (m_options.existing == Existing::replace) {
        // A link, folder or other entry that took the name meanwhile is refused as well.
        checkName(Stage::write);
        if (::renameat(m_folder, m_temporary.constData(), m_folder, m_name.constData()) != 0)
            fail(errno, Stage::write);
    } else if (::renameat2(m_folder, m_temporary.constData(), m_folder, m_name.constData(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            fail(EEXIST, Stage::create);
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            fail(errno, Stage::write);
        // A file system without the exclusive rename: a second name for the file, which
        // cannot replace anything, and the temporary name goes.
        if (::linkat(m_folder, m_temporary.constData(), m_folder, m_name.constData(), 0) == 0)
            ::unlinkat(m_folder, m_temporary.constData(), 0);
        else if (errno == EEXIST)
            fail(EEXIST, Stage::create);
        else if (hasNoHardLinks(errno))
            moveOverClaim();
        else
            fail(errno, Stage::write);
    }
    m_temporaryExists = false;
    m_output = FileDescriptor(); // drops the lock
    if (m_options.syncsFolder)
        syncFolder(m_folder);
}

void AtomicFileWrite::moveOverClaim()
{
    // The empty file is created exclusively, so it takes the name only while nothing is there;
    // the rename then replaces that file alone, in one step. A crash in between leaves the
    // empty file at the name, never part of the content.
    const FileDescriptor claim(::openat(m_folder, m_name.constData(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!claim)
        fail(errno, errno == EEXIST ? Stage::create : Stage::write);
    struct stat claimed {}, named {};
    const bool stillClaimed = ::fstat(claim.fd, &claimed) == 0
        && ::fstatat(m_folder, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == claimed.st_dev
        && named.st_ino == claimed.st_ino && named.st_size == 0;
    // Something that took the claim's place is left where it is.
    if (!stillClaimed)
        fail(EEXIST, Stage::create);
    if (::renameat(m_folder, m_temporary.constData(), m_folder, m_name.constData()) != 0) {
        const int error = errno;
        if (::fstatat(m_folder, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == claimed.st_dev
            && named.st_ino == claimed.st_ino)
            ::unlinkat(m_folder, m_name.constData(), 0);
        fail(error, Stage::write);
    }
}

void AtomicFileWrite::exchange(const QString& first, const QString& second)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD, QFile::encodeName(second).constData(),
                    RENAME_EXCHANGE)
        != 0)
        fail(errno, Stage::write);
    QStringList folders{QFileInfo(first).absolutePath()};
    if (const QString other = QFileInfo(second).absolutePath(); other != folders.first())
        folders.append(other);
    for (const QString& folder : folders) {
        const FileDescriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd)
            fail(errno, Stage::folderSync);
        syncFolder(fd.fd);
    }
}

bool AtomicFileWrite::isTemporaryName(const QByteArray& entry, const QByteArray& name)
{
    return isCurrentTemporaryName(entry) || isEarlierTemporaryNameOf(entry, name);
}

void AtomicFileWrite::failWritesPastTheFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

void AtomicFileWrite::removeAbandonedTemporaryFiles(int folderFd, const QByteArray& name)
{
    const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    QList<QByteArray> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (isTemporaryName(entryName, name))
            candidates.append(entryName);
    }
    ::closedir(dir);
    for (const QByteArray& candidate : candidates) {
        const FileDescriptor file(
            ::openat(folderFd, candidate.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat locked {}, named {};
        if (!file || ::fstat(file.fd, &locked) != 0 || !S_ISREG(locked.st_mode)
            || ::flock(file.fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat(folderFd, candidate.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == locked.st_dev
            && named.st_ino == locked.st_ino)
            ::unlinkat(folderFd, candidate.constData(), 0);
    }
}

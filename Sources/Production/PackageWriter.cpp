#include "PackageWriter.h"

#include "Document/ProjectFileAccess.h"
#include "Platform/Cancellation.h"
#include "Platform/TextCodec.h"

#include <QFile>
#include <QUuid>
#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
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

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f = -1) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { closeQuietly(fd); }
    explicit operator bool() const { return fd >= 0; }
};

// Syncs a folder. Some shared and network file systems cannot sync a folder at all; the
// entries are in place then and refusing the whole package would gain nothing.
void syncFolder(int fd, const QByteArray& path)
{
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        throwErrno("written", path);
}

void writeAll(int fd, const QByteArray& bytes, const QByteArray& path)
{
    const char* data = bytes.constData();
    qint64 remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(remaining, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("written", path);
        }
        data += n;
        remaining -= n;
    }
}

// Reads a regular file of the folder back whole, without following a link.
QByteArray readBack(int folderFd, const QByteArray& name, const QByteArray& path, qint64 expectedSize)
{
    Descriptor file(::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        throwErrno("read", path);
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        throwErrno("read", path);
    if (!S_ISREG(status.st_mode) || status.st_size != expectedSize)
        throw Failure::changedPackage();
    QByteArray data;
    data.resize(qsizetype(expectedSize) + 1); // the extra byte finds a file that grew
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(file.fd, data.data() + total, size_t(data.size() - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("read", path);
        }
        if (got == 0)
            break;
        total += got;
        if (total > expectedSize)
            throw Failure::changedPackage();
    }
    data.resize(qsizetype(total));
    return data;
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

// Where exclusive renames are not supported: create the destination folder exclusively
// (so nothing that appeared meanwhile is replaced) and move every entry into it.
void publishEntryByEntry(int parentFd, int stagingFd, const QByteArray& stagingName, const QByteArray& name,
                         const QByteArray& destinationPath)
{
    if (::mkdirat(parentFd, name.constData(), 0777) != 0) {
        if (errno == EEXIST)
            throw Failure::destinationExists();
        throwErrno("written", destinationPath);
    }
    Descriptor destination(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!destination) {
        const int error = errno;
        ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR);
        errno = error;
        throwErrno("written", destinationPath);
    }
    QList<QByteArray> entries;
    {
        int listFd = ::dup(stagingFd);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            closeQuietly(listFd);
            throwErrno("written", destinationPath);
        }
        ::rewinddir(dir);
        while (dirent* entry = ::readdir(dir))
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                entries.append(QByteArray(entry->d_name));
        ::closedir(dir);
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (::renameat(stagingFd, entries[i].constData(), destination.fd, entries[i].constData()) != 0) {
            const int error = errno;
            for (qsizetype back = 0; back < i; ++back)
                ::renameat(destination.fd, entries[back].constData(), stagingFd, entries[back].constData());
            ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR);
            errno = error;
            throwErrno("written", destinationPath);
        }
    }
    syncFolder(destination.fd, destinationPath);
    ::unlinkat(parentFd, stagingName.constData(), AT_REMOVEDIR);
}

} // namespace

namespace ExportPipeline {

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0));
}

QUrl writePackage(const PreparedExport& package, const QUrl& destination)
{
    StagingFolder staging(destination, ".corvello-export-");
    for (auto it = package.files.cbegin(); it != package.files.cend(); ++it) {
        if (!isPlainFileName(it.key()))
            throw Failure::changedPackage();
        Cancellation::checkCancelled();
        staging.writeVerified(it.key(), it.value());
    }
    Cancellation::checkCancelled();
    staging.publish();
    return destination;
}

} // namespace ExportPipeline

StagingFolder::StagingFolder(const QUrl& destination, const char* prefix)
{
    const QString path = destination.isLocalFile() ? destination.toLocalFile() : QString();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (path.isEmpty() || slash < 0 || slash == path.size() - 1 || path.contains(QChar(0)))
        throw Failure::invalidDestination();
    m_parentPath = QFile::encodeName(slash == 0 ? QStringLiteral("/") : path.left(slash));
    m_name = QFile::encodeName(path.mid(slash + 1));

    m_parentFd = ::open(m_parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_parentFd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Failure::invalidDestination();
        throwErrno("opened", m_parentPath);
    }
    struct stat status {};
    if (::fstatat(m_parentFd, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        closeQuietly(m_parentFd);
        throw Failure::destinationExists();
    }

    m_stagingName = QByteArray(prefix) + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    if (::mkdirat(m_parentFd, m_stagingName.constData(), 0777) != 0) {
        const int error = errno;
        closeQuietly(m_parentFd);
        errno = error;
        throwErrno("created", m_parentPath + '/' + m_stagingName);
    }
    m_stagingFd = ::openat(m_parentFd, m_stagingName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_stagingFd < 0) {
        const int error = errno;
        ::unlinkat(m_parentFd, m_stagingName.constData(), AT_REMOVEDIR);
        closeQuietly(m_parentFd);
        errno = error;
        throwErrno("created", m_parentPath + '/' + m_stagingName);
    }
    m_stagingPath = QFile::decodeName(m_parentPath + '/' + m_stagingName);
}

StagingFolder::~StagingFolder()
{
    closeQuietly(m_stagingFd);
    if (!m_published && m_parentFd >= 0)
        removeTree(m_parentFd, m_stagingName.constData());
    closeQuietly(m_parentFd);
}

QByteArray StagingFolder::writeVerified(const QString& name, const QByteArray& bytes)
{
    const QByteArray fileName = QFile::encodeName(name);
    const QByteArray path = QFile::encodeName(m_stagingPath) + '/' + fileName;
    const QByteArray temporary = "." + fileName + "." + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + ".tmp";
    {
        Descriptor output(::openat(m_stagingFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!output)
            throwErrno("written", path);
        try {
            writeAll(output.fd, bytes, path);
            if (::fsync(output.fd) != 0)
                throwErrno("written", path);
            const int fd = output.fd;
            output.fd = -1;
            if (::close(fd) != 0)
                throwErrno("written", path);
            if (::renameat(m_stagingFd, temporary.constData(), m_stagingFd, fileName.constData()) != 0)
                throwErrno("written", path);
        } catch (...) {
            ::unlinkat(m_stagingFd, temporary.constData(), 0);
            throw;
        }
    }
    // Equal bytes are what equal SHA-256 digests stand for; comparing the bytes themselves
    // is the same check without hashing the package twice more.
    const QByteArray stored = readBack(m_stagingFd, fileName, path, bytes.size());
    if (stored != bytes)
        throw Failure::changedPackage();
    return stored;
}

void StagingFolder::publish(Move move)
{
    const QByteArray destinationPath = m_parentPath + '/' + m_name;
    syncFolder(m_stagingFd, QFile::encodeName(m_stagingPath));
    struct stat status {};
    if (::fstatat(m_parentFd, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        throw Failure::destinationExists();
    if (move == Move::exclusiveFolder) {
        publishEntryByEntry(m_parentFd, m_stagingFd, m_stagingName, m_name, destinationPath);
    } else if (::renameat2(m_parentFd, m_stagingName.constData(), m_parentFd, m_name.constData(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            throw Failure::destinationExists();
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            throwErrno("written", destinationPath);
        publishEntryByEntry(m_parentFd, m_stagingFd, m_stagingName, m_name, destinationPath);
    }
    m_published = true;
    syncFolder(m_parentFd, m_parentPath);
}

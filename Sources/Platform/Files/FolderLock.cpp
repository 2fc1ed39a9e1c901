#include "Platform/Files/FolderLock.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Files/FileDescriptor.h"

struct FolderLock::Entry {
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
    int users = 0;
};

namespace {

// The locks this process holds, by lock file. Every change of an entry's users, and the
// closing of its descriptor, happens under the mutex, so an acquire never sees a lock that
// is being dropped as held by someone else.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<FolderLock::Entry*>& registry()
{
    static std::vector<FolderLock::Entry*> entries;
    return entries;
}

bool locksUnsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

} // namespace

FolderLock FolderLock::acquire(const QString& folder, const QString& name)
{
    FolderLock lock;
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    FileDescriptor file(::open(path.constData(), O_RDWR | O_CREAT | kFlags, 0600));
    // An existing lock file in a folder or on a file system this process may not write is
    // still locked through a descriptor for reading (a local flock needs no more).
    if (!file && (errno == EACCES || errno == EROFS)) {
        const int refused = errno;
        file = FileDescriptor(::open(path.constData(), O_RDONLY | kFlags));
        if (!file)
            errno = refused;
    }
    struct stat status {};
    if (!file || ::fstat(file.fd, &status) != 0) {
        lock.m_state = State::failed;
        lock.m_errorCode = errno;
        return lock;
    }
    if (!S_ISREG(status.st_mode)) {
        lock.m_state = State::failed;
        lock.m_errorCode = EINVAL;
        return lock;
    }
    const std::lock_guard guard(registryMutex());
    std::vector<Entry*>& entries = registry();
    const auto known = std::find_if(entries.begin(), entries.end(), [&status](const Entry* entry) {
        return entry->device == status.st_dev && entry->inode == status.st_ino;
    });
    if (known != entries.end()) {
        ++(*known)->users;
        lock.m_entry = *known;
        lock.m_state = State::held;
        return lock;
    }
    int locked;
    do {
        locked = ::flock(file.fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        lock.m_errorCode = errno;
        lock.m_state = lock.m_errorCode == EWOULDBLOCK ? State::heldElsewhere
                       : locksUnsupported(lock.m_errorCode) ? State::unsupported
                                                            : State::failed;
        return lock;
    }
    auto* entry = new Entry{status.st_dev, status.st_ino, std::exchange(file.fd, -1), 1};
    entries.push_back(entry);
    lock.m_entry = entry;
    lock.m_state = State::held;
    return lock;
}

void FolderLock::release()
{
    if (!m_entry)
        return;
    const std::lock_guard guard(registryMutex());
    if (--m_entry->users == 0) {
        std::erase(registry(), m_entry);
        ::close(m_entry->fd); // drops the lock
        delete m_entry;
    }
    m_entry = nullptr;
}

FolderLock::~FolderLock()
{
    release();
}

FolderLock::FolderLock(const FolderLock& other) : m_state(other.m_state), m_errorCode(other.m_errorCode)
{
    if (other.m_entry) {
        const std::lock_guard guard(registryMutex());
        ++other.m_entry->users;
        m_entry = other.m_entry;
    }
}

FolderLock& FolderLock::operator=(const FolderLock& other)
{
    if (this != &other) {
        FolderLock copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_state(std::exchange(other.m_state, State::none))
    , m_errorCode(std::exchange(other.m_errorCode, 0))
    , m_entry(std::exchange(other.m_entry, nullptr))
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    std::swap(m_state, other.m_state);
    std::swap(m_errorCode, other.m_errorCode);
    std::swap(m_entry, other.m_entry);
    return *this;
}

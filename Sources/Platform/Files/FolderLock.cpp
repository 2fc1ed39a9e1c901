#include "Platform/Files/FolderLock.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/FileLocks.h"

struct FolderLock::Entry {
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
    int users = 0;
    // The owner file this process made where the file system keeps no locks (empty otherwise).
    QByteArray ownerFile;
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

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// An owner file is a few lines; anything longer is not one.
constexpr qsizetype kOwnerFileBytes = 4096;
const QByteArray kReleased = QByteArrayLiteral("released\n");
// How often an acquire starts over after another process changed the owner files under it.
constexpr int kOwnerFileAttempts = 16;

// The first line of a small system file, without its line end; empty when it cannot be read.
QByteArray firstLine(const char* path)
{
    FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file)
        return {};
    char buffer[512];
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got <= 0)
        return {};
    const QByteArray text(buffer, qsizetype(got));
    return text.left(text.indexOf('\n')).trimmed();
}

// When the process started, in clock ticks after boot; 0 when it does not run or cannot be read.
quint64 startOf(qint64 pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    FileDescriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return 0;
    char buffer[1024];
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got <= 0)
        return 0;
    // The command name in parentheses may hold spaces and parentheses: count after the last.
    const QByteArray text(buffer, qsizetype(got));
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0)
        return 0;
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    // After the name come the state (field 3) and so on: the start time is field 22.
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

// A regular file of at most kOwnerFileBytes, read without following a link; none when it is
// gone or is something else. `ageSeconds` is how long ago it was last changed.
std::optional<QByteArray> readOwnerFile(const QByteArray& path, qint64& ageSeconds)
{
    FileDescriptor file(::open(path.constData(), O_RDONLY | kOpenFlags));
    struct stat status {};
    if (!file || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    ageSeconds = qint64(std::time(nullptr)) - qint64(status.st_mtime);
    QByteArray bytes(kOwnerFileBytes, '\0');
    qsizetype size = 0;
    while (size < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + size, size_t(bytes.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += qsizetype(got);
    }
    bytes.truncate(size);
    return bytes;
}

// The generations of the owner files "<name>.owner-<N>" in the folder.
QList<quint64> ownerGenerations(const QByteArray& folder, const QByteArray& prefix)
{
    QList<quint64> generations;
    DIR* directory = ::opendir(folder.constData());
    if (!directory)
        return generations;
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray entryName(entry->d_name);
        if (!entryName.startsWith(prefix))
            continue;
        const QByteArray digits = entryName.mid(prefix.size());
        bool ok = false;
        const quint64 generation = digits.toULongLong(&ok);
        // Only the digits this program writes: no sign, no leading zero.
        if (ok && generation > 0 && digits == QByteArray::number(generation))
            generations.append(generation);
    }
    ::closedir(directory);
    return generations;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += qsizetype(wrote);
    }
    return true;
}

// What the owner file of the highest generation says about the folder.
enum class Claim { free, heldElsewhere, undecided, gone };

Claim judge(const QByteArray& path, std::optional<FolderLock::Process>& holder)
{
    qint64 ageSeconds = 0;
    const std::optional<QByteArray> bytes = readOwnerFile(path, ageSeconds);
    if (!bytes)
        return Claim::gone;
    if (*bytes == kReleased)
        return Claim::free;
    holder = FolderLock::Process::decode(*bytes);
    if (!holder) // its owner is still writing it, or ended while it did
        return ageSeconds < FolderLock::unwrittenOwnerFileSeconds ? Claim::heldElsewhere : Claim::free;
    const std::optional<bool> running = holder->isRunning();
    if (!running)
        return Claim::undecided;
    // This process, which no longer holds the folder (its file could not be marked let go).
    if (*running && holder->pid == qint64(::getpid()))
        return Claim::free;
    return *running ? Claim::heldElsewhere : Claim::free;
}

} // namespace

FolderLock::Process FolderLock::Process::current()
{
    Process process;
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        process.host = QByteArray(host);
    process.machine = firstLine("/etc/machine-id");
    if (process.machine.isEmpty())
        process.machine = process.host;
    process.boot = firstLine("/proc/sys/kernel/random/boot_id");
    process.pid = qint64(::getpid());
    process.started = startOf(process.pid);
    return process;
}

bool FolderLock::Process::onThisComputer() const
{
    static const QByteArray here = current().machine;
    return !machine.isEmpty() && machine == here;
}

std::optional<bool> FolderLock::Process::isRunning() const
{
    if (!onThisComputer())
        return std::nullopt;
    static const QByteArray thisBoot = current().boot;
    if (boot != thisBoot || pid <= 0 || pid > qint64(INT_MAX))
        return false; // the computer has restarted since
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    // Another process may have the number now.
    return started == 0 || startOf(pid) == started;
}

QByteArray FolderLock::Process::encoded() const
{
    return "host=" + host + "\nmachine=" + machine + "\nboot=" + boot + "\npid=" + QByteArray::number(pid)
           + "\nstarted=" + QByteArray::number(started) + "\n";
}

std::optional<QByteArray> FolderLock::Process::field(const QByteArray& record, const QByteArray& key)
{
    if (!record.endsWith('\n')) // cut short
        return std::nullopt;
    const QByteArray start = key + '=';
    for (const QByteArray& line : record.split('\n'))
        if (line.startsWith(start))
            return line.mid(start.size());
    return std::nullopt;
}

std::optional<FolderLock::Process> FolderLock::Process::decode(const QByteArray& record)
{
    const std::optional<QByteArray> host = field(record, "host"), machine = field(record, "machine"),
                                    boot = field(record, "boot"), pid = field(record, "pid"),
                                    started = field(record, "started");
    if (!host || !machine || !boot || !pid || !started || machine->isEmpty())
        return std::nullopt;
    Process process{*host, *machine, *boot, 0, 0};
    bool pidOK = false, startedOK = false;
    process.pid = pid->toLongLong(&pidOK);
    process.started = started->toULongLong(&startedOK);
    if (!pidOK || !startedOK || process.pid <= 0)
        return std::nullopt;
    return process;
}

namespace {

// Owns the folder through an owner file (see the class's comment); `made` is the file made.
// The lock file stays open in the registry's entry, which names it as for a flock.
FolderLock::State claimByOwnerFile(const QByteArray& folder, const QByteArray& name, QByteArray& made,
                                   std::optional<FolderLock::Process>& holder, QString& ownerFile, int& error)
{
    const QByteArray prefix = name + ".owner-";
    const auto pathOf = [&](quint64 generation) { return folder + '/' + prefix + QByteArray::number(generation); };
    const QByteArray record = FolderLock::Process::current().encoded();
    for (int attempt = 0; attempt < kOwnerFileAttempts; ++attempt) {
        holder.reset();
        const QList<quint64> generations = ownerGenerations(folder, prefix);
        const quint64 highest = generations.isEmpty() ? 0 : *std::max_element(generations.begin(), generations.end());
        if (highest > 0) {
            ownerFile = QFile::decodeName(pathOf(highest));
            switch (judge(pathOf(highest), holder)) {
            case Claim::gone:
                continue; // taken away while it was read: look again
            case Claim::heldElsewhere:
                error = EWOULDBLOCK;
                return FolderLock::State::heldElsewhere;
            case Claim::undecided:
                return FolderLock::State::undecided;
            case Claim::free:
                break;
            }
        }
        const quint64 next = highest + 1;
        const QByteArray path = pathOf(next);
        FileDescriptor file(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0600));
        if (!file) {
            if (errno == EEXIST)
                continue; // another process made it first
            error = errno;
            return FolderLock::State::failed;
        }
        if (!writeAll(file.fd, record) || (::fsync(file.fd) != 0 && errno != EINVAL)) {
            error = errno;
            ::unlink(path.constData());
            return FolderLock::State::failed;
        }
        file = FileDescriptor();
        // A process that judged an older file and was held up may make a generation after a
        // higher one exists: the higher one owns, and this one gives way.
        const QList<quint64> after = ownerGenerations(folder, prefix);
        if (std::any_of(after.begin(), after.end(), [next](quint64 g) { return g > next; })) {
            ::unlink(path.constData());
            continue;
        }
        for (const quint64 generation : after)
            if (generation < next)
                ::unlink(pathOf(generation).constData());
        made = path;
        ownerFile = QFile::decodeName(path);
        return FolderLock::State::held;
    }
    error = EWOULDBLOCK;
    return FolderLock::State::heldElsewhere;
}

} // namespace

FolderLock FolderLock::acquire(const QString& folder, const QString& name)
{
    FolderLock lock;
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
    FileDescriptor file(::open(path.constData(), O_RDWR | O_CREAT | kOpenFlags, 0600));
    // An existing lock file in a folder or on a file system this process may not write is
    // still locked through a descriptor for reading (a local flock needs no more).
    if (!file && (errno == EACCES || errno == EROFS)) {
        const int refused = errno;
        file = FileDescriptor(::open(path.constData(), O_RDONLY | kOpenFlags));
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
        lock.m_ownerFile = QFile::decodeName((*known)->ownerFile);
        return lock;
    }
    QByteArray made;
    if (const int error = FileLocks::take(file.fd, LOCK_EX | LOCK_NB); error != 0) {
        if (!FileLocks::unsupported(error)) {
            lock.m_errorCode = error;
            lock.m_state = error == EWOULDBLOCK ? State::heldElsewhere : State::failed;
            return lock;
        }
        lock.m_state = claimByOwnerFile(QFile::encodeName(folder), QFile::encodeName(name), made, lock.m_holder,
                                        lock.m_ownerFile, lock.m_errorCode);
        if (lock.m_state != State::held)
            return lock;
    }
    auto* entry = new Entry{status.st_dev, status.st_ino, std::exchange(file.fd, -1), 1, made};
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
        if (!m_entry->ownerFile.isEmpty()) {
            // The owner file stays, marked as let go: the highest generation is never removed,
            // so a process held up on an older one cannot make a second owner.
            FileDescriptor owner(::open(m_entry->ownerFile.constData(), O_WRONLY | kOpenFlags));
            if (owner && writeAll(owner.fd, kReleased)) {
                [[maybe_unused]] const int cut = ::ftruncate(owner.fd, off_t(kReleased.size()));
            }
        }
        ::close(m_entry->fd); // drops the lock
        delete m_entry;
    }
    m_entry = nullptr;
}

FolderLock::~FolderLock()
{
    release();
}

FolderLock::FolderLock(const FolderLock& other)
    : m_state(other.m_state)
    , m_errorCode(other.m_errorCode)
    , m_holder(other.m_holder)
    , m_ownerFile(other.m_ownerFile)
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
    , m_holder(std::exchange(other.m_holder, std::nullopt))
    , m_ownerFile(std::exchange(other.m_ownerFile, QString()))
    , m_entry(std::exchange(other.m_entry, nullptr))
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    std::swap(m_state, other.m_state);
    std::swap(m_errorCode, other.m_errorCode);
    std::swap(m_holder, other.m_holder);
    std::swap(m_ownerFile, other.m_ownerFile);
    std::swap(m_entry, other.m_entry);
    return *this;
}

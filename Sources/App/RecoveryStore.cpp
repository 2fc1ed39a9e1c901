#include "RecoveryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <future>
#include <memory>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Json/ErrorDescription.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectFileAccess.h"
#include "Document/ProjectValidation.h"
#include "Model/VantorError.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Threads/ParallelWork.h"
#include "Platform/Json/ParseBuffer.h"
#include "Platform/Json/TextCodec.h"
#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/LocalFileName.h"

namespace {

const char* const kTooLargeToRead = "Recovery data exceeds 256 MB.";
const char* const kUnsupported = "Unsupported recovery session.";
const char* const kInvalidState = "Recovery contains invalid workspace state.";
const char* const kTooLargeToWrite = "Recovery storage exceeds 256 MB. Save and close some designs.";

[[noreturn]] void throwErrno(const char* operation, const QString& path)
{
    throw FileSystemError(errno, QString::fromLatin1(operation), path);
}

bool exists(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Makes the folder and every missing one above it. An entry on the way that is not a
// folder (a file where the folder should be, or a link to one) is named as the cause;
// any other failure gives the system's own reason.
void createFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    for (qsizetype end = 1; end <= native.size(); ++end) {
        if (end < native.size() && native[end] != '/')
            continue;
        const QByteArray prefix = native.left(end);
        if (::mkdir(prefix.constData(), 0777) == 0)
            continue;
        const int error = errno;
        struct stat status {};
        const bool found = ::stat(prefix.constData(), &status) == 0;
        if (found && S_ISDIR(status.st_mode))
            continue;
        if (error == EEXIST || error == ENOTDIR || found)
            throw FileSystemError::folderNotCreated(error == EEXIST ? ENOTDIR : error, path, QFile::decodeName(prefix));
        throw FileSystemError::folderNotCreated(error, path);
    }
}

void move(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throwErrno("moved", from);
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Reads a regular file under a byte cap, chunk by chunk. A FIFO, device or folder is
// refused before anything is read, without waiting for a writer, and a symbolic link is
// never followed: the recovery folder's files are this program's own, and a link there
// would make it read (and later write) a file somewhere else.
QByteArray boundedRead(const QString& path, qint64 cap, const QString& tooLarge)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throwErrno("opened", path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throwErrno("examined", path);
    if (!S_ISREG(status.st_mode))
        throw VantorError(QStringLiteral("The file could not be read safely."));
    if (status.st_size > cap)
        throw VantorError(tooLarge);
    ParseBuffer::ReadResult read = ParseBuffer::readToEnd(fd, status.st_size, cap, RecoveryStore::readChunkBytes);
    if (read.error != 0) {
        errno = read.error;
        throwErrno("read", path);
    }
    if (read.overCap)
        throw VantorError(tooLarge);
    return std::move(read.bytes);
}

// Writes the file `name` in `folder`, atomically (see AtomicFileWrite), with the content
// `produce` appends. The folder's files are this program's own: a symbolic link standing at
// the name is removed, never followed, and the new file takes its place, so nothing outside
// the folder is ever written. When `produce` throws, nothing takes the name.
void writeAtomically(const QString& folder, const QString& name, const std::function<void(AtomicFileWrite&)>& produce)
{
    const QString path = QDir(folder).filePath(name);
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) == 0 && S_ISLNK(status.st_mode) && ::unlink(native.constData()) != 0)
        throwErrno("written", path);
    try {
        AtomicFileWrite file(folder, name);
        produce(file);
        file.commit();
    } catch (const AtomicFileWriteError& error) {
        throw FileSystemError(error.errorCode(), QStringLiteral("written"), path);
    }
}

void writeAtomically(const QString& folder, const QString& name, const QList<QByteArray>& pieces)
{
    writeAtomically(folder, name, [&](AtomicFileWrite& file) { file.append(pieces); });
}

// Posts `done` to the main thread, where it runs only if `receiver` still exists. The
// event goes to the application object, which outlives every job; the receiver may be
// destroyed at any moment until then and is only looked at on its own thread.
template <typename Done>
void deliver(const QPointer<QObject>& receiver, Done done)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [receiver, done = std::move(done)]() mutable {
            if (receiver)
                done();
        },
        Qt::QueuedConnection);
}

// Temporary files of an atomic write that a killed process left behind: those the atomic
// write recognises by its own naming, and, from earlier versions, ".<name>.<suffix>.tmp" of
// the folder's files.
void removeAbandonedTemporaryFiles(const QString& folder)
{
    if (const FileDescriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd)
        AtomicFileWrite::removeAbandonedTemporaryFiles(fd.fd);
    const QStringList names{RecoveryStore::sessionFileName, RecoveryStore::previousSessionFileName,
                            RecoveryStore::recentProjectsFileName};
    QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (!entry.endsWith(QLatin1String(".tmp")))
            continue;
        for (const QString& name : names) {
            if (entry.startsWith(QLatin1Char('.') + name + QLatin1Char('.'))) {
                dir.remove(entry);
                break;
            }
        }
    }
}

// `parser` serves every project decoded for the check.
void validateSession(const RecoverySession& session, const QList<bool>& validatedProjects, JsonParser& parser);

} // namespace

std::optional<QString> RecoveryStore::defaultDirectory()
{
    // A data folder whose name is not UTF-8 reaches Qt as text with U+FFFD in it, which
    // names a sibling folder: recovery stays off rather than going there.
    if (!LocalFileName::userFolderIsValid(LocalFileName::UserFolder::data))
        return std::nullopt;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(base).filePath(QStringLiteral("BREVANT Corvello/Recovery"));
}

RecoveryStore::RecoveryStore(QString directory) : m_directory(std::move(directory)) {}

RecoveryStore::~RecoveryStore()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void RecoveryStore::workerLoop()
{
    ParallelWork::becomeBackgroundThread();
    // Writing a draft allocates from a heap arena of this thread's own, trimmed when asked.
    MemoryAdvice::ArenaOwner arena(m_mutex, m_wake);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            arena.waiting();
            for (;;) {
                m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty() || arena.asked(); });
                if (!arena.asked())
                    break;
                lock.unlock();
                arena.trimOwnArena();
                lock.lock();
            }
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            arena.working();
        }
        const std::lock_guard running(m_running);
        job();
    }
}

// The worker starts with the first job. When the system refuses it a thread, the job runs
// here, on the caller's thread, rather than not at all: a session not written is work the
// user may lose. The next job tries for a worker again.
void RecoveryStore::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_worker.joinable())
            m_worker = ParallelWork::tryStartThread([this] { workerLoop(); });
        if (m_worker.joinable()) {
            m_jobs.push_back(std::move(job));
            job = nullptr;
        }
    }
    if (!job) {
        m_wake.notify_one();
        return;
    }
    const std::lock_guard running(m_running);
    job();
}

void RecoveryStore::runAndWait(const std::function<void()>& job)
{
    std::promise<void> finished;
    std::future<void> result = finished.get_future();
    post([&] {
        try {
            job();
            finished.set_value();
        } catch (...) {
            finished.set_exception(std::current_exception());
        }
    });
    result.get();
}

namespace {

// Errors of making the lock file in a folder this user may not change: no other copy of the
// user's program can write there either, so reading without the lock is safe.
bool folderIsReadOnly(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

} // namespace

FolderLock RecoveryStore::claim(const QString& directory)
{
    QDir().mkpath(directory); // a failure shows in the lock's state
    return FolderLock::acquire(directory, lockFileName);
}

QString RecoveryStore::ownedElsewhereMessage(const QString& directory)
{
    return QStringLiteral("The recovery folder \u201C%1\u201D is in use by another copy of Tavolin Vantor.")
        .arg(QDir::toNativeSeparators(directory));
}

QString RecoveryStore::undecidedOwnerMessage(const QString& directory, const FolderLock& lock)
{
    const QString host = lock.holder() ? QString::fromUtf8(lock.holder()->host) : QString();
    const QString computer = host.isEmpty() ? QStringLiteral("another computer") : QStringLiteral("\u201C%1\u201D").arg(host);
    return QStringLiteral("The recovery folder \u201C%1\u201D is claimed by a copy of Tavolin Vantor on %2, and its file "
                          "system keeps no locks, so whether that copy still runs cannot be told from here. Its recovery "
                          "data was left untouched. If that copy no longer runs, start Tavolin Vantor once on %2, or remove "
                          "\u201C%3\u201D.")
        .arg(QDir::toNativeSeparators(directory), computer, QDir::toNativeSeparators(lock.ownerFile()));
}

bool RecoveryStore::ownFolder(bool create)
{
    if (m_ownership.isHeld())
        return true;
    if (create)
        createFolder(m_directory);
    else if (!QFileInfo(m_directory).isDir())
        return false;
    FolderLock lock = FolderLock::acquire(m_directory, lockFileName);
    switch (lock.state()) {
    case FolderLock::State::held:
        m_ownership = std::move(lock);
        return true;
    case FolderLock::State::heldElsewhere:
        throw VantorError(ownedElsewhereMessage(m_directory));
    case FolderLock::State::undecided:
        throw VantorError(undecidedOwnerMessage(m_directory, lock));
    case FolderLock::State::none:
    case FolderLock::State::failed:
        break;
    }
    if (!create && folderIsReadOnly(lock.errorCode()))
        return true;
    errno = lock.errorCode();
    throwErrno("locked", QDir(m_directory).filePath(lockFileName));
}

std::int64_t RecoveryStore::latestSequence()
{
    std::int64_t value = -1;
    runAndWait([&] { value = m_latestSequence; });
    return value;
}

QByteArray RecoveryStore::readSnapshot(const QString& path)
{
    return boundedRead(path, maximumSessionBytes, QString::fromUtf8(kTooLargeToRead));
}

void RecoveryStore::validate(const RecoverySession& session)
{
    JsonParser parser;
    validateSession(session, {}, parser);
}

namespace {

void validateSession(const RecoverySession& session, const QList<bool>& validatedProjects, JsonParser& parser)
{
    if (session.version != RecoverySession::currentVersion || session.sequence < 0
        || session.sequence > RecoveryStore::maximumSequence || session.documents.size() > RecoveryStore::maximumDocuments)
        throw VantorError(QString::fromUtf8(kUnsupported));
    std::set<QUuid> ids;
    for (const RecoveryDocument& d : session.documents)
        ids.insert(d.id);
    if (qsizetype(ids.size()) != session.documents.size())
        throw VantorError(QString::fromUtf8(kUnsupported));
    for (qsizetype i = 0; i < session.documents.size(); ++i) {
        const RecoveryDocument& d = session.documents[i];
        if (d.projectData.size() > RecoveryStore::maximumProjectBytes || !std::isfinite(d.zoom) || !std::isfinite(d.panX)
            || !std::isfinite(d.panY))
            throw VantorError(QString::fromUtf8(kInvalidState));
        if (i < validatedProjects.size() && validatedProjects[i])
            continue;
        ProjectValidation::validate(ProjectFile::decode(QByteArray(d.projectData), parser)); // shared, not copied
    }
}

} // namespace

RecoveryStore::Timing RecoveryStore::write(const RecoverySession& session, const QList<bool>& validatedProjects,
                                           const QList<QList<QByteArray>>& projects)
{
    if (session.sequence < m_latestSequence)
        return {};
    JsonParser parser;
    validateSession(session, validatedProjects, parser);
    // The size of the project strings alone, without the escapes of "/", is less than the
    // text's: already past the limit, the session is refused before anything is touched.
    // Within it, the count goes on as the text is made.
    qint64 least = 0;
    for (qsizetype i = 0; i < session.documents.size(); ++i) {
        qint64 bytes = 0;
        if (i < projects.size() && !projects[i].isEmpty()) {
            for (const QByteArray& piece : projects[i])
                bytes += piece.size();
        } else {
            bytes = session.documents[i].projectData.size();
        }
        least += (bytes + 2) / 3 * 4 + 2;
    }
    if (least > maximumSessionBytes)
        throw VantorError(QString::fromUtf8(kTooLargeToWrite));
    QElapsedTimer started;
    started.start();
    createFolder(m_directory);
    ownFolder(true);
    const QDir dir(m_directory);
    const QString current = dir.filePath(sessionFileName);
    if (exists(current))
        rotate(current, dir.filePath(previousSessionFileName));
    const qint64 rotatedNS = started.nsecsElapsed();
    qint64 appendNS = 0, madeNS = 0;
    // The text goes to the file block by block as it is made, never whole in memory.
    writeAtomically(m_directory, sessionFileName, [&](AtomicFileWrite& file) {
        qint64 size = 0;
        session.writeEncoded(projects, [&](QByteArrayView block) {
            size += block.size();
            if (size > maximumSessionBytes)
                throw VantorError(QString::fromUtf8(kTooLargeToWrite));
            QElapsedTimer append;
            append.start();
            file.append(block);
            appendNS += append.nsecsElapsed();
        });
        madeNS = started.nsecsElapsed();
    });
    m_validCurrent = identityOf(current);
    m_latestSequence = session.sequence;
    // Rotation, each block's write, and the sync and move of the file count as writing.
    const qint64 totalNS = started.nsecsElapsed();
    const qint64 writingNS = rotatedNS + appendNS + (totalNS - madeNS);
    return Timing{double(totalNS - writingNS) / 1e9, double(writingNS) / 1e9};
}

std::optional<RecoveryStore::FileIdentity> RecoveryStore::identityOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                        qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// Keeps the current session as the previous one when it is valid. A session this store
// wrote (or restored) and that nobody has touched since is known to be valid: it becomes
// the previous session through a second link to the same bytes, without reading back
// hundreds of megabytes. Any other file is read, decoded and validated first; a damaged one
// never replaces the last good copy.
void RecoveryStore::rotate(const QString& current, const QString& previous)
{
    const std::optional<FileIdentity> identity = identityOf(current);
    if (identity && m_validCurrent && *identity == *m_validCurrent) {
        const QString link = QDir(m_directory).filePath(QStringLiteral(".%1.%2.tmp").arg(
            previousSessionFileName, QUuid::createUuid().toString(QUuid::WithoutBraces)));
        const QByteArray linkPath = QFile::encodeName(link);
        if (::link(QFile::encodeName(current).constData(), linkPath.constData()) == 0) {
            if (::rename(linkPath.constData(), QFile::encodeName(previous).constData()) != 0) {
                const int error = errno;
                ::unlink(linkPath.constData());
                errno = error;
                throwErrno("written", previous);
            }
            syncFolder(m_directory);
            return;
        }
        // A file system without hard links: copy below.
    }
    std::optional<QByteArray> valid;
    try {
        QByteArray bytes = readSnapshot(current);
        JsonParser parser;
        validateSession(RecoverySession::decode(bytes, parser), {}, parser);
        valid = std::move(bytes);
    } catch (...) {
        // A damaged current session never replaces the last good copy.
    }
    if (valid)
        writeAtomically(m_directory, previousSessionFileName, {*valid});
}

RecoveryStore::Loaded RecoveryStore::load()
{
    Loaded loaded;
    runAndWait([&] {
        if (!ownFolder(false))
            return; // no folder: nothing stored yet
        removeAbandonedTemporaryFiles(m_directory);
        const QDir dir(m_directory);
        const QString current = dir.filePath(sessionFileName);
        const QString previous = dir.filePath(previousSessionFileName);
        std::exception_ptr firstError;
        for (const QString& candidate : {current, previous}) {
            if (!exists(candidate))
                continue;
            RecoverySession session;
            try {
                // One parser for the session and then each of its projects: they are
                // parsed into the buffers the session's parse already touched.
                JsonParser parser;
                session = RecoverySession::decode(readSnapshot(candidate), parser);
                validateSession(session, {}, parser);
            } catch (...) {
                if (!firstError)
                    firstError = std::current_exception();
                continue;
            }
            m_latestSequence = session.sequence;
            const bool fromBackup = candidate == previous;
            if (!fromBackup)
                m_validCurrent = identityOf(current);
            if (fromBackup && exists(current)) {
                try {
                    move(current, dir.filePath(QStringLiteral("unreadable-%1.json").arg(TextCodec::uuidText(QUuid::createUuid()))));
                    syncFolder(m_directory);
                } catch (...) {
                    std::rethrow_exception(firstError ? firstError : std::current_exception());
                }
            }
            loaded.session = std::move(session);
            loaded.usedBackup = fromBackup;
            return;
        }
        if (firstError)
            std::rethrow_exception(firstError);
    });
    return loaded;
}

void RecoveryStore::save(RecoverySession session, QObject* context, std::function<void(std::exception_ptr)> done)
{
    QPointer<QObject> receiver(context);
    post([this, session = std::move(session), receiver, done = std::move(done)] {
        std::exception_ptr error;
        try {
            write(session);
        } catch (...) {
            error = std::current_exception();
        }
        deliver(receiver, [done, error] { done(error); });
    });
}

void RecoveryStore::saveSynchronously(RecoverySession session)
{
    runAndWait([&] { write(session); });
}

RecoveryOutcome RecoveryStore::writeDraft(RecoveryDraft& draft)
{
    QElapsedTimer encoding;
    encoding.start();
    RecoveryOutcome outcome;
    RecoverySession session = std::move(draft.session);
    // The first designs in window order are protected; the rest are named, so the user
    // knows which to save and close, and every design within the limit stays protected.
    for (qsizetype i = maximumDocuments; i < session.documents.size(); ++i)
        outcome.beyondLimit.append(draft.names.value(i));
    if (session.documents.size() > maximumDocuments)
        session.documents.resize(maximumDocuments);
    const qsizetype count = session.documents.size();

    // Each design is either taken as it was last written (unchanged since) or checked and
    // its text made again, from the parts of it that the edits since left alone; the designs
    // are made side by side. Their text becomes the session's strings as it is written.
    struct Work {
        DocumentText* text = nullptr;
        std::unique_ptr<DocumentText> own; // for an identifier that repeats (refused below)
        QList<QByteArray> pieces;
        qsizetype formattedBytes = 0;
        std::exception_ptr error;
    };
    std::vector<Work> work(static_cast<size_t>(count));
    std::vector<qsizetype> toEncode;
    std::set<QUuid> seen;
    for (qsizetype i = 0; i < count; ++i) {
        Work& w = work[size_t(i)];
        const QUuid id = session.documents[i].id;
        if (seen.insert(id).second) {
            w.text = &m_documentTexts[id];
            if (const std::shared_ptr<SharedProjectText>& shared = draft.texts.value(i))
                w.text->text = shared;
        } else {
            w.own = std::make_unique<DocumentText>();
            w.text = w.own.get();
        }
        if (!w.text->text)
            w.text->text = std::make_shared<SharedProjectText>();
        const quint64 generation = draft.contentGenerations.value(i, 0);
        if (generation != 0 && w.text->writtenGeneration == generation)
            w.pieces = w.text->written;
        else
            toEncode.push_back(i);
    }
    ParallelWork::forEach(qsizetype(toEncode.size()), [&](qsizetype k) {
        const qsizetype i = toEncode[size_t(k)];
        Work& w = work[size_t(i)];
        try {
            // Read through a const list: the draft may share it, and detaching it from two
            // threads at once would free what the other reads.
            const ProjectFile& project = std::as_const(draft.projects)[i];
            SharedProjectText::Checked checked = w.text->text->checkedPieces(project);
            w.pieces = std::move(checked.pieces);
            w.formattedBytes = checked.formattedBytes;
        } catch (...) {
            w.error = std::current_exception();
            w.pieces.clear();
        }
    });
    draft.projects.clear();

    QList<RecoveryDocument> kept;
    QList<QList<QByteArray>> strings;
    kept.reserve(count);
    strings.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        RecoveryDocument document = std::move(session.documents[i]);
        const Work& w = work[size_t(i)];
        if (w.error) {
            outcome.leftOut.append(QStringLiteral("\u201C%1\u201D is not protected by recovery: %2")
                                       .arg(draft.names.value(i), errorDescription(w.error)));
            continue;
        }
        outcome.formattedBytes += w.formattedBytes;
        strings.append(w.pieces);
        outcome.writtenIDs.append(document.id);
        kept.append(std::move(document));
    }
    session.documents = std::move(kept);
    const double preparingSeconds = double(encoding.nsecsElapsed()) / 1e9;
    try {
        const Timing timing = write(session, QList<bool>(session.documents.size(), true), strings);
        outcome.encodingSeconds = preparingSeconds + timing.encodingSeconds;
        outcome.writingSeconds = timing.writingSeconds;
        // Only what was written may be taken as it was next time.
        for (qsizetype i = 0; i < count; ++i) {
            Work& w = work[size_t(i)];
            if (!w.error && !w.own) {
                w.text->writtenGeneration = draft.contentGenerations.value(i, 0);
                w.text->written = w.pieces;
            }
        }
    } catch (...) {
        outcome.error = std::current_exception();
        outcome.writtenIDs.clear();
    }
    // What is kept of closed designs is forgotten.
    std::erase_if(m_documentTexts, [&seen](const auto& entry) { return !seen.contains(entry.first); });
    return outcome;
}

void RecoveryStore::save(RecoveryDraft draft, QObject* context, std::function<void(RecoveryOutcome)> done)
{
    QPointer<QObject> receiver(context);
    post([this, draft = std::move(draft), receiver, done = std::move(done)]() mutable {
        RecoveryOutcome outcome = writeDraft(draft);
        deliver(receiver, [done, outcome] { done(outcome); });
    });
}

RecoveryOutcome RecoveryStore::saveSynchronously(RecoveryDraft draft)
{
    RecoveryOutcome outcome;
    runAndWait([&] { outcome = writeDraft(draft); });
    return outcome;
}

void RecoveryStore::archiveUnreadableSession()
{
    runAndWait([&] {
        ownFolder(true);
        const QDir dir(m_directory);
        const QString archive = dir.filePath(QStringLiteral("Unrestored-%1").arg(TextCodec::uuidText(QUuid::createUuid())));
        createFolder(archive);
        for (const QString& name : {sessionFileName, previousSessionFileName}) {
            const QString from = dir.filePath(name);
            if (exists(from))
                move(from, QDir(archive).filePath(name));
        }
        syncFolder(archive);
        syncFolder(m_directory);
        m_latestSequence = -1;
        m_validCurrent.reset();
    });
}

QList<RecentProject> RecoveryStore::loadRecents()
{
    QList<RecentProject> recents;
    runAndWait([&] {
        try {
            if (!ownFolder(false))
                return;
            const QString path = QDir(m_directory).filePath(recentProjectsFileName);
            recents = RecentProject::decodeList(
                boundedRead(path, maximumRecentProjectsBytes, QStringLiteral("The recent projects list is too large.")));
            if (recents.size() > maximumRecentProjects)
                recents.resize(maximumRecentProjects);
        } catch (...) {
            recents.clear();
        }
    });
    return recents;
}

namespace {

void writeRecents(const QString& directory, const QList<RecentProject>& recents)
{
    writeAtomically(directory, RecoveryStore::recentProjectsFileName, {RecentProject::encodeList(recents)});
}

} // namespace

void RecoveryStore::saveRecents(const QList<RecentProject>& recents)
{
    runAndWait([&] {
        createFolder(m_directory);
        ownFolder(true);
        writeRecents(m_directory, recents);
    });
}

void RecoveryStore::saveRecents(QList<RecentProject> recents, QObject* context, std::function<void(std::exception_ptr)> done)
{
    QPointer<QObject> receiver(context);
    post([this, recents = std::move(recents), receiver, done = std::move(done)] {
        std::exception_ptr error;
        try {
            createFolder(m_directory);
            ownFolder(true);
            writeRecents(m_directory, recents);
        } catch (...) {
            error = std::current_exception();
        }
        deliver(receiver, [done, error] { done(error); });
    });
}

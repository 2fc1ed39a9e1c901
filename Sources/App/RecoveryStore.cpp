#include "RecoveryStore.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <future>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/ErrorDescription.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectFileAccess.h"
#include "Document/ProjectValidation.h"
#include "Model/VantorError.h"
#include "Platform/TextCodec.h"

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

void createFolder(const QString& path)
{
    if (!QDir().mkpath(path)) {
        errno = EACCES;
        throwErrno("created", path);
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
// refused before anything is read, without waiting for a writer.
QByteArray boundedRead(const QString& path, qint64 cap, const QString& tooLarge)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    QByteArray data;
    data.resize(static_cast<qsizetype>(status.st_size) + 1);
    qint64 total = 0;
    for (;;) {
        const qint64 request = std::min(RecoveryStore::readChunkBytes, cap + 1 - total);
        if (data.size() < total + request)
            data.resize(static_cast<qsizetype>(std::min(cap + 1, std::max(total + request, qint64(data.size()) * 2))));
        const ssize_t got = ::read(fd, data.data() + total, static_cast<size_t>(request));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("read", path);
        }
        if (got == 0)
            break;
        total += got;
        if (total > cap)
            throw VantorError(tooLarge);
    }
    data.resize(static_cast<qsizetype>(total));
    return data;
}

// Temporary files of an atomic write that a killed process left behind: ".<name>.<uuid>.tmp".
void removeAbandonedTemporaryFiles(const QString& folder)
{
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

void validateSession(const RecoverySession& session, const QList<bool>& validatedProjects);

} // namespace

QString RecoveryStore::defaultDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(base).filePath(QStringLiteral("BREVANT Corvello/Recovery"));
}

RecoveryStore::RecoveryStore(QString directory) : m_directory(std::move(directory))
{
    m_worker = std::thread([this] { workerLoop(); });
}

RecoveryStore::~RecoveryStore()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void RecoveryStore::workerLoop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

void RecoveryStore::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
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
    validateSession(session, {});
}

namespace {

void validateSession(const RecoverySession& session, const QList<bool>& validatedProjects)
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
        ProjectValidation::validate(ProjectFile::decode(d.projectData));
    }
}

} // namespace

void RecoveryStore::write(const RecoverySession& session, const QList<bool>& validatedProjects,
                          const QList<QByteArray>* projectStrings)
{
    if (session.sequence < m_latestSequence)
        return;
    validateSession(session, validatedProjects);
    const QByteArray encoded = session.encoded(projectStrings);
    if (encoded.size() > maximumSessionBytes)
        throw VantorError(QString::fromUtf8(kTooLargeToWrite));
    createFolder(m_directory);
    const QDir dir(m_directory);
    const QString current = dir.filePath(sessionFileName);
    if (exists(current))
        rotate(current, dir.filePath(previousSessionFileName));
    ProjectFileAccess::write(encoded, current);
    m_validCurrent = identityOf(current);
    m_latestSequence = session.sequence;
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
        validate(RecoverySession::decode(bytes));
        valid = std::move(bytes);
    } catch (...) {
        // A damaged current session never replaces the last good copy.
    }
    if (valid)
        ProjectFileAccess::write(*valid, previous);
}

RecoveryStore::Loaded RecoveryStore::load()
{
    Loaded loaded;
    runAndWait([&] {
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
                session = RecoverySession::decode(readSnapshot(candidate));
                validate(session);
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
        if (receiver)
            QMetaObject::invokeMethod(receiver.data(), [receiver, done, error] {
                if (receiver)
                    done(error);
            }, Qt::QueuedConnection);
    });
}

void RecoveryStore::saveSynchronously(RecoverySession session)
{
    runAndWait([&] { write(session); });
}

RecoveryOutcome RecoveryStore::writeDraft(RecoveryDraft& draft)
{
    RecoveryOutcome outcome;
    RecoverySession session = std::move(draft.session);
    QList<RecoveryDocument> kept;
    QList<QByteArray> strings;
    QHash<QUuid, EncodedProject> encodedNow;
    kept.reserve(session.documents.size());
    strings.reserve(session.documents.size());
    for (qsizetype i = 0; i < session.documents.size(); ++i) {
        RecoveryDocument document = std::move(session.documents[i]);
        const quint64 generation = draft.contentGenerations.value(i, 0);
        const auto cached = m_encodedProjects.constFind(document.id);
        if (generation != 0 && cached != m_encodedProjects.constEnd() && cached->generation == generation) {
            // Unchanged since it was last encoded, checked and written.
            encodedNow.insert(document.id, *cached);
            strings.append(cached->string);
        } else {
            try {
                const ProjectFile& project = draft.projects[i];
                ProjectValidation::validate(project);
                document.projectData = project.encoded();
                if (document.projectData.size() > maximumProjectBytes)
                    throw VantorError(QStringLiteral("This project exceeds 128 MB. Save some revisions as separate projects."));
            } catch (...) {
                outcome.leftOut.append(QStringLiteral("\u201C%1\u201D is not protected by recovery: %2")
                                           .arg(draft.names.value(i), errorDescription(std::current_exception())));
                continue;
            }
            QByteArray string = RecoverySession::projectDataString(document.projectData);
            if (generation != 0)
                encodedNow.insert(document.id, EncodedProject{generation, string});
            strings.append(std::move(string));
            document.projectData = QByteArray(); // written from its string
        }
        outcome.writtenIDs.append(document.id);
        kept.append(std::move(document));
    }
    session.documents = std::move(kept);
    draft.projects.clear();
    try {
        write(session, QList<bool>(session.documents.size(), true), &strings);
        // Only what was written may be reused; closed documents are forgotten.
        m_encodedProjects = std::move(encodedNow);
    } catch (...) {
        outcome.error = std::current_exception();
        outcome.writtenIDs.clear();
    }
    return outcome;
}

void RecoveryStore::save(RecoveryDraft draft, QObject* context, std::function<void(RecoveryOutcome)> done)
{
    QPointer<QObject> receiver(context);
    post([this, draft = std::move(draft), receiver, done = std::move(done)]() mutable {
        RecoveryOutcome outcome = writeDraft(draft);
        if (receiver)
            QMetaObject::invokeMethod(receiver.data(), [receiver, done, outcome] {
                if (receiver)
                    done(outcome);
            }, Qt::QueuedConnection);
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

void RecoveryStore::saveRecents(const QList<RecentProject>& recents)
{
    runAndWait([&] {
        createFolder(m_directory);
        ProjectFileAccess::write(RecentProject::encodeList(recents), QDir(m_directory).filePath(recentProjectsFileName));
    });
}

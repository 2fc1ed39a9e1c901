#pragma once
#include <QHash>
#include <QList>
#include <QUuid>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "App/RecentProject.h"
#include "App/RecoverySession.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectValidation.h"
#include "Document/SharedProjectText.h"
#include "Platform/Files/FolderLock.h"

// A session whose project bytes are still to be produced: made on the main thread from
// the documents' shared data, encoded and checked on the worker.
struct RecoveryDraft {
    RecoverySession session;     // documents with empty projectData
    QList<ProjectFile> projects; // one per document, in the same order
    QStringList names;           // the designs' names, for messages
    // Per document: a number that changes whenever its content changes, so that the bytes
    // of a design unchanged since the last write are reused instead of encoded again.
    QList<quint64> contentGenerations;
    // Per document: what the writers of its text keep of it (StitchDocument::projectText), so
    // that the draft and the design's saves format and check each change once. A document
    // without one gets a text of the store's own.
    QList<std::shared_ptr<SharedProjectText>> texts;
};

// What became of a draft: the error that stopped the write (nothing written then), or the
// documents the written session holds and a sentence for each design left out.
struct RecoveryOutcome {
    std::exception_ptr error;
    QList<QUuid> writtenIDs;
    QStringList leftOut;
    // The designs past the document limit, in window order: not in the session at all.
    QStringList beyondLimit;
    // How long the worker spent making the bytes (projects encoded and checked, the
    // session's text) and putting them on disk (rotation, write, sync).
    double encodingSeconds = 0;
    double writingSeconds = 0;
    // How many bytes of project text were formatted for this write: the parts of the designs
    // that changed since the last one (the rest is taken as it was written then).
    qint64 formattedBytes = 0;
};

// The crash-recovery state on disk: "session.json" (the current workspace), a copy of the
// last valid one in "previous-session.json", sessions set aside when they could not be
// restored, and "recent-projects.json". Every file operation runs in order on one worker
// thread of its own (on the caller's thread, one at a time, when the system refuses that
// thread); the synchronous operations make their caller wait for it.
//
// The folder belongs to one process at a time: the one that holds the lock on its lock file
// (see FolderLock). A store reads, writes, moves or removes nothing in the folder before
// its process holds that lock, and keeps the lock from then on; while another process
// holds it, every operation fails with ownedElsewhereMessage (loadRecents gives an empty
// list) and the folder stays exactly as it is. Where the file system keeps no locks, the
// folder is owned through an owner file (see FolderLock); where that file names a copy on
// another computer, whether it still runs cannot be told, and every operation fails with
// undecidedOwnerMessage, leaving the folder as it is.
class RecoveryStore {
public:
    static constexpr qint64 maximumSessionBytes = 268435456;        // 256 MiB
    static constexpr qint64 maximumProjectBytes = 134217728;        // 128 MiB per document
    // Room for 60 entries, each with its path, name and job summary and a 360 × 180 PNG
    // thumbnail in Base64 (under 1 MB each, even with every character escaped).
    static constexpr qint64 maximumRecentProjectsBytes = 67108864;  // 64 MiB
    static constexpr qsizetype maximumDocuments = 100;
    static constexpr qsizetype maximumRecentProjects = 60;
    static constexpr std::int64_t maximumSequence = 4611686018427387902;
    static constexpr qint64 readChunkBytes = 1048576;

    static inline const QString sessionFileName = QStringLiteral("session.json");
    static inline const QString previousSessionFileName = QStringLiteral("previous-session.json");
    static inline const QString recentProjectsFileName = QStringLiteral("recent-projects.json");
    // Hidden, and never removed: removing a lock file would let two processes lock two files.
    static inline const QString lockFileName = QStringLiteral(".lock");

    // "BREVANT Corvello/Recovery" inside the application data folder; nothing when the data
    // folder the environment names is not valid UTF-8 (recovery is then off).
    static std::optional<QString> defaultDirectory();

    // The lock of `directory`, which is created (with its parents) when missing. The process
    // that holds it owns the folder; every store of the process shares it.
    static FolderLock claim(const QString& directory);
    // The sentence of a store whose folder another process owns.
    static QString ownedElsewhereMessage(const QString& directory);
    // The sentence of a store whose folder is claimed through an owner file by a copy on
    // another computer (`lock` is undecided): who claims it, and how to free it.
    static QString undecidedOwnerMessage(const QString& directory, const FolderLock& lock);

    // Touches no file: the folder is created by the first write.
    explicit RecoveryStore(QString directory);
    // Finishes the operations already handed over, then stops the worker.
    ~RecoveryStore();
    RecoveryStore(const RecoveryStore&) = delete;
    RecoveryStore& operator=(const RecoveryStore&) = delete;

    const QString& directory() const { return m_directory; }

    struct Loaded {
        std::optional<RecoverySession> session;
        bool usedBackup = false;
    };
    // The stored session, falling back to the previous one; a damaged current session is
    // set aside as "unreadable-<UUID>.json" when the previous one is restored. Throws the
    // first candidate's error when no candidate could be restored.
    Loaded load();

    // Writes on the worker; `done` runs afterwards on the thread of `context` (unless it is
    // gone) with the write's error, or null on success.
    void save(RecoverySession session, QObject* context, std::function<void(std::exception_ptr)> done);
    void saveSynchronously(RecoverySession session);
    // The same for a draft. A design whose project cannot be encoded within the project
    // limit or fails validation is left out; every other design is still written. Only
    // the first maximumDocuments designs are kept; the others are named in beyondLimit.
    // The projects are encoded on up to one thread per core.
    void save(RecoveryDraft draft, QObject* context, std::function<void(RecoveryOutcome)> done);
    RecoveryOutcome saveSynchronously(RecoveryDraft draft);
    // Moves the session files into a new "Unrestored-<UUID>" folder.
    void archiveUnreadableSession();

    // Never fails: a missing, oversized or damaged file gives an empty list.
    QList<RecentProject> loadRecents();
    void saveRecents(const QList<RecentProject>& recents);
    // The same on the worker, without waiting for it (after the operations handed over
    // before); `done` runs afterwards on the thread of `context` (unless it is gone) with the
    // write's error, or null on success.
    void saveRecents(QList<RecentProject> recents, QObject* context, std::function<void(std::exception_ptr)> done);

    // Reads a session file: regular files only (never through a symbolic link), at most
    // 256 MiB, in 1 MiB chunks.
    static QByteArray readSnapshot(const QString& path);
    // Throws VantorError for a session this program must not restore or write, and the
    // project decoder's or validator's error for a document that is not a valid project.
    static void validate(const RecoverySession& session);

    // The sequence of the last session loaded or written (-1 before either). Waits for the worker.
    std::int64_t latestSequence();

private:
    // `validatedProjects` marks documents whose project record was validated before it
    // was encoded, so their bytes need no second decoding. `projects` holds, per document,
    // its project text in pieces (or nothing: its projectData is written). Returns the
    // seconds spent making the text and putting it on disk.
    struct Timing {
        double encodingSeconds = 0;
        double writingSeconds = 0;
    };
    Timing write(const RecoverySession& session, const QList<bool>& validatedProjects = {},
                 const QList<QList<QByteArray>>& projects = {});
    RecoveryOutcome writeDraft(RecoveryDraft& draft);
    // Worker only: makes sure this process owns the folder, creating the folder first when
    // `create` is set. Without `create`, false when the folder does not exist (nothing in it
    // to read). Throws ownedElsewhereMessage while another process owns it, or the error
    // that kept the lock file from being opened.
    bool ownFolder(bool create);
    void post(std::function<void()> job);
    // Runs the job on the worker and waits for it, passing its exception on.
    void runAndWait(const std::function<void()>& job);
    void workerLoop();

    // Which file "session.json" was when this store last wrote or accepted it: a session
    // known to be valid, which rotation can keep by linking instead of reading it back.
    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNS = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };
    static std::optional<FileIdentity> identityOf(const QString& path);
    void rotate(const QString& current, const QString& previous);

    QString m_directory;
    FolderLock m_ownership;                       // worker thread only; kept once held
    std::int64_t m_latestSequence = -1;           // worker thread only
    std::optional<FileIdentity> m_validCurrent;   // worker thread only
    // What the worker keeps of each open design between writes (worker only): the text of
    // its project's parts and what its checks measured, so a write after an edit formats and
    // checks what the edit changed; and the text last written with its content generation,
    // taken as it is while the design is unchanged.
    struct DocumentText {
        std::shared_ptr<SharedProjectText> text;
        quint64 writtenGeneration = 0;
        QList<QByteArray> written;
    };
    std::map<QUuid, DocumentText> m_documentTexts;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::mutex m_running; // held while a job runs, so that jobs never overlap
    std::thread m_worker; // started by the first job
};

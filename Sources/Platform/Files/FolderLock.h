#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// An exclusive, advisory lock on a folder that one process holds for as long as it keeps it:
// a `flock` on a lock file inside the folder. The kernel drops the lock when the process ends
// in any way, so a lock left by a killed process is free again at once. Network file systems
// (NFS) carry the lock to the other machines that share the folder.
//
// Where the file system keeps no locks (NFS without its lock service, FUSE file systems that
// leave the call out), the folder is owned through an owner file instead: "<name>.owner-<N>",
// created exclusively, that names the owner's computer, boot and process. The owner is the
// process that made the highest N; a later process makes N + 1 only when the process named in
// N is gone (it let the folder go, or it no longer runs on this computer), and gives way again
// when it finds that a higher N was made meanwhile, so two processes never both own the
// folder. Whether a process on another computer still runs cannot be seen from here: its
// folder stays undecided until it lets the folder go, or a start on its computer finds it gone.
//
// A process holds one lock per lock file: a second acquire in the same process shares the
// first (flock would refuse a second descriptor of the same process), and the lock is dropped
// when the last FolderLock sharing it goes. Safe to use from any thread.
class FolderLock {
public:
    enum class State {
        none,          // not acquired
        held,          // this process holds the lock
        heldElsewhere, // another process (here or on a machine sharing the folder) holds it
        undecided,     // no locks, and the owner file names a process whose end cannot be seen from here
        failed,        // the lock file could not be opened or made (errorCode says why)
    };

    // A process as an owner file (and other records beside a lock) names it.
    struct Process {
        QByteArray host;    // the computer's name, for messages
        QByteArray machine; // /etc/machine-id (the host name where there is none)
        QByteArray boot;    // the kernel's boot id: another after a restart of the computer
        qint64 pid = 0;
        quint64 started = 0; // in clock ticks after boot (/proc/<pid>/stat); 0 when unknown

        static Process current();
        bool onThisComputer() const;
        // Whether the process still runs; none when it runs on another computer, where that
        // cannot be seen.
        std::optional<bool> isRunning() const;
        // "key=value" lines; a record may hold other keys beside these.
        QByteArray encoded() const;
        static std::optional<Process> decode(const QByteArray& record);
        // The value of `key` in a record of "key=value" lines; none when it has no such line.
        static std::optional<QByteArray> field(const QByteArray& record, const QByteArray& key);
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock& other);
    FolderLock& operator=(const FolderLock& other);
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;

    // Takes the lock on the file `name` in the existing folder `folder` without waiting,
    // creating the file (mode 0600) when it is missing. Never follows a link at the name and
    // refuses anything but a regular file there (failed, ELOOP or EINVAL).
    static FolderLock acquire(const QString& folder, const QString& name);

    State state() const { return m_state; }
    // errno of a failed acquire (also set for heldElsewhere).
    int errorCode() const { return m_errorCode; }
    bool isHeld() const { return m_state == State::held; }
    // Where the file system keeps no locks: the process the owner file names (heldElsewhere,
    // undecided; none while that file is still being written) and the file's path.
    const std::optional<Process>& holder() const { return m_holder; }
    const QString& ownerFile() const { return m_ownerFile; }

    // How long an owner file that does not name a process yet (its owner is writing it) keeps
    // the folder: a file left so by a process that ended at that moment is free after this.
    static constexpr int unwrittenOwnerFileSeconds = 30;

    // One lock file this process holds (defined and used only by the implementation).
    struct Entry;

private:
    void release();

    State m_state = State::none;
    int m_errorCode = 0;
    std::optional<Process> m_holder;
    QString m_ownerFile;
    Entry* m_entry = nullptr; // shared with the other FolderLocks on the same file; counted
};

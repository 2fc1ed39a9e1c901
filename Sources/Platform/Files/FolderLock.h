#pragma once
#include <QString>

// An exclusive, advisory lock on a folder that one process holds for as long as it keeps it:
// a `flock` on a lock file inside the folder. The kernel drops the lock when the process ends
// in any way, so a lock left by a killed process is free again at once. Network file systems
// (NFS) carry the lock to the other machines that share the folder.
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
        unsupported,   // the file system keeps no locks (ENOLCK, EOPNOTSUPP, ENOSYS)
        failed,        // the lock file could not be opened or made (errorCode says why)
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
    // errno of a failed acquire (also set for heldElsewhere and unsupported).
    int errorCode() const { return m_errorCode; }
    bool isHeld() const { return m_state == State::held; }

    // One lock file this process holds (defined and used only by the implementation).
    struct Entry;

private:
    void release();

    State m_state = State::none;
    int m_errorCode = 0;
    Entry* m_entry = nullptr; // shared with the other FolderLocks on the same file; counted
};

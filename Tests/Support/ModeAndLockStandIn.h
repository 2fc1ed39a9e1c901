#pragma once
// Stands in for the C library's fchmod and flock in the test program that includes it, so that
// a test can make them fail as on file systems that store no permissions (FAT, exFAT, FUSE
// file systems that leave the call out) or keep no locks (NFS without its lock service);
// every other call goes straight to the system call. It defines fchmod and flock as weak
// symbols, so several files of one test program may include it.
#include <atomic>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ModeAndLockStandIn {

// Set by a test to make every fchmod, or every flock, fail on this thread with that error.
inline thread_local int modeError = 0;
inline thread_local int lockError = 0;
// The same for flock on every thread (a store's worker thread too); 0 leaves it to lockError.
inline std::atomic<int> everyThreadLockError = 0;

// Sets both for the life of the scope.
struct Scope {
    Scope(int mode, int lock)
    {
        modeError = mode;
        lockError = lock;
    }
    ~Scope()
    {
        modeError = 0;
        lockError = 0;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

} // namespace ModeAndLockStandIn

extern "C" __attribute__((weak)) int fchmod(int fd, mode_t mode) __THROW
{
    if (const int error = ModeAndLockStandIn::modeError; error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}

extern "C" __attribute__((weak)) int flock(int fd, int operation) __THROW
{
    if (const int error = ModeAndLockStandIn::lockError != 0 ? ModeAndLockStandIn::lockError
                                                             : ModeAndLockStandIn::everyThreadLockError.load();
        error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

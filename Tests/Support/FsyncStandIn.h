#pragma once
// Stands in for the C library's fsync in the test program that includes it, so that a test
// can make a sync fail as a full disk or a file system without folder syncs does; every other
// call goes straight to the system call. It defines fsync: include it from one file of a test
// program only.
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace FsyncStandIn {

// Set by a test to make every sync of a regular file fail, on any thread, as on a disk that
// turns out to be full when the data is written back.
inline std::atomic<int> fileSyncError{0};

// Set by a test to make fsync of a folder fail on this thread, as on file systems that
// cannot sync folders.
inline thread_local int folderSyncError = 0;

} // namespace FsyncStandIn

extern "C" int fsync(int fd)
{
    struct stat status {};
    const int fileError = FsyncStandIn::fileSyncError.load();
    const int folderError = FsyncStandIn::folderSyncError;
    if ((fileError != 0 || folderError != 0) && ::fstat(fd, &status) == 0) {
        const int error = S_ISREG(status.st_mode) ? fileError : S_ISDIR(status.st_mode) ? folderError : 0;
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

#pragma once
#include <cerrno>

#include <sys/file.h>

// Advisory whole-file locks (flock), as this program's writers and readers take them.
namespace FileLocks {

// Whether a failed lock says that the file system keeps no locks at all, rather than that the
// call failed: NFS whose lock service cannot be reached (ENOLCK), file systems without them
// (EOPNOTSUPP, which is ENOTSUP on Linux) and FUSE file systems that leave the call out
// (ENOSYS). A lock that another holds never fails with one of these.
inline bool unsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

// flock(fd, operation), taken again after an interruption: 0 when the lock is held, otherwise
// the error.
inline int take(int fd, int operation)
{
    for (;;) {
        if (::flock(fd, operation) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace FileLocks

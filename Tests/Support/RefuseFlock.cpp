// Preloaded (LD_PRELOAD) into a copy of the program that a test starts: every flock fails as
// on a home folder whose file system keeps no locks (NFS without its lock service), so that
// what the program does there can be tried with real processes on any file system.
#include <cerrno>

#include <sys/file.h>

extern "C" int flock(int, int) __THROW
{
    errno = ENOLCK;
    return -1;
}

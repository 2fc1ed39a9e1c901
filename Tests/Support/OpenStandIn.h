#pragma once
// Stands in for the C library's open in the test program that includes it, so that a test can
// act at the moment a write opens the folder it writes in (a stick pulled just then, after
// every earlier check has passed): `before` runs before each call on this thread with the
// path, then the system call is made. A weak symbol, so several files of one program may
// include it.
#include <cstdarg>
#include <fcntl.h>
#include <functional>
#include <sys/syscall.h>
#include <unistd.h>

namespace OpenStandIn {

inline thread_local std::function<void(const char* path, int flags)> before;
inline thread_local bool inside = false;

} // namespace OpenStandIn

extern "C" __attribute__((weak)) int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    // What it does meanwhile (a process started, a file read) opens through the system call
    // alone.
    if (OpenStandIn::before && !OpenStandIn::inside) {
        OpenStandIn::inside = true;
        OpenStandIn::before(path, flags);
        OpenStandIn::inside = false;
    }
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

#pragma once
// Stands in for the C library's mkdirat, renameat, unlinkat and openat in the test program that
// includes it, so that a test can end a process at the very step of a folder's publication that
// it wants to look at: `before` runs before each such call on this thread (with the call's
// name, the folder it makes, moves or removes an entry in, and the entry's name there), then
// the system call is made. Weak symbols, so several files of one program may include it.
#include <cstdarg>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace FolderStepStandIn {

inline thread_local std::function<void(const char* call, int folder, const char* name)> before;

} // namespace FolderStepStandIn

extern "C" __attribute__((weak)) int mkdirat(int folder, const char* name, mode_t mode) __THROW
{
    if (FolderStepStandIn::before)
        FolderStepStandIn::before("mkdirat", folder, name);
    return static_cast<int>(::syscall(SYS_mkdirat, folder, name, mode));
}

// A program with a renameat stand-in of its own (RenameStandIn) defines
// FOLDER_STEP_STAND_IN_WITHOUT_RENAME before including this; its renames do not reach `before`.
#ifndef FOLDER_STEP_STAND_IN_WITHOUT_RENAME
extern "C" __attribute__((weak)) int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName) __THROW
{
    if (FolderStepStandIn::before)
        FolderStepStandIn::before("renameat", newFolder, newName);
    return static_cast<int>(::syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, 0));
}
#endif

extern "C" __attribute__((weak)) int unlinkat(int folder, const char* name, int flags) __THROW
{
    if (FolderStepStandIn::before)
        FolderStepStandIn::before("unlinkat", folder, name);
    return static_cast<int>(::syscall(SYS_unlinkat, folder, name, flags));
}

// Opening an entry relative to a folder (the staging folder just made, a file in it): `before`
// runs with "openat". Every openat of the program goes through here.
extern "C" __attribute__((weak)) int openat(int folder, const char* name, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    if (FolderStepStandIn::before)
        FolderStepStandIn::before("openat", folder, name);
    return static_cast<int>(::syscall(SYS_openat, folder, name, flags, mode));
}

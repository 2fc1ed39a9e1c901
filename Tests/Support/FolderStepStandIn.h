#pragma once
// Stands in for the C library's mkdirat, renameat and unlinkat in the test program that
// includes it, so that a test can end a process at the very step of a folder's publication that
// it wants to look at: `before` runs before each such call on this thread (with the call's
// name, the folder it makes, moves or removes an entry in, and the entry's name there), then
// the system call is made. Weak symbols, so several files of one program may include it.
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

extern "C" __attribute__((weak)) int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName) __THROW
{
    if (FolderStepStandIn::before)
        FolderStepStandIn::before("renameat", newFolder, newName);
    return static_cast<int>(::syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, 0));
}

extern "C" __attribute__((weak)) int unlinkat(int folder, const char* name, int flags) __THROW
{
    if (FolderStepStandIn::before)
        FolderStepStandIn::before("unlinkat", folder, name);
    return static_cast<int>(::syscall(SYS_unlinkat, folder, name, flags));
}

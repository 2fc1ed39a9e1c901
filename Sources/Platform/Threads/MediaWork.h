#pragma once
#include <QString>

#include <functional>

// Reads and writes of users' media: files being opened, saves of projects, production
// packages, the shared production library. A stick whose file system stops answering, or a share whose server went
// away, holds such a task in the kernel for as long as the medium is silent, perhaps for ever.
// So these tasks run apart from the shared pool, which the program waits for when it ends, on
// threads of their own medium: a task waits only behind tasks of the medium it reads or
// writes, never behind a medium that stopped answering elsewhere, and the program never waits
// for any of them when it ends. What is unfinished then ends with the process; every writer
// of a user's file writes beside it first and moves the result into place last, so an
// unfinished write leaves the user's files as they were.
namespace MediaWork {

// The medium `path` lies on: the device of the mount that holds it, as the system's mount
// table names it (Platform/Core/MountTable.h), found without asking the medium itself
// (anything that looks at a path on a silent medium waits with it). The path is taken as written: a symbolic link on the way
// is not followed, since reading it means asking the medium; the task then shares the
// threads of the medium the link lies on. Empty when the mount table cannot be read.
QString mediumOf(const QString& path);

// Runs task on a thread of the medium that holds `path` (the file or folder it reads or
// writes; for one that does not exist yet, the folder it is made in lies on the same medium).
// At most `threadsPerMedium` tasks of one medium run at once; more wait for them. Where the
// system gives a medium no thread at all, the caller runs the task, as the shared pool does.
void start(const QString& path, std::function<void()> task);
inline constexpr int threadsPerMedium = 8;

// Hands `report` to the main thread, which runs it when its event loop gets to it, while the
// application exists. A task's thread may outlive the application when its medium stops
// answering: once the application has gone, the report is dropped without being run or
// destroyed, since what it holds belongs to the main thread, which is taking the program
// down by then.
void report(std::function<void()> report);

// The tasks started that have not finished.
int pending();

// Whether every task started has finished within msecs. The program never waits for them;
// for tests that check what arrives after a task.
bool waitForDone(int msecs);

// How waitUnlessSilent ended.
enum class Waited { finished, silentMedium, timedOut };

// Waits, as waitForDone, for the tasks that still run, but only until what is left waits on
// media that stopped answering: every unfinished task is then asleep in the kernel in a call to
// its medium (reading, writing, opening, syncing, a page of a mapped file) and has not run
// since the last look, or waits behind such tasks of its medium. A task that waits on the
// program itself (a lock, a condition, a timer, a child process) is still running: it ends
// once what it waits for comes. For a test program, which ends once its tests have ended: as
// the program itself never waits for such a task, the test program need not either.
Waited waitUnlessSilent(int msecs);

} // namespace MediaWork

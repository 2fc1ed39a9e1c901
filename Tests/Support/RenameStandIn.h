#pragma once
// What a test program's stand-in for the C library's renameat (defined in one file of the
// program, Tests/Production/PackageWriterTests.cpp for tests_Production) does besides the
// rename: every call goes to the system call unless a test has set one of these.
#include <QByteArray>
#include <QList>

#include <functional>

namespace RenameStandIn {

// Set by a test: every rename on this thread from one folder into another is recorded (the
// name it gives), and the rename numbered `failing` (counted from 1 from the moment it is
// set) fails with `error`.
inline thread_local int failing = 0;
inline thread_local int error = 0;
inline thread_local QList<QByteArray>* record = nullptr;
// Set by a test: runs (once) before the next rename from one folder into another.
inline thread_local std::function<void()> meanwhile;
// Set by a test: runs before every rename on this thread, with the folder and the name the
// entry is given, before the rename is made.
inline thread_local std::function<void(int newFolder, const char* newName)> before;
// Set by a test: runs after every rename on this thread that was made, with the same.
inline thread_local std::function<void(int newFolder, const char* newName)> after;

} // namespace RenameStandIn

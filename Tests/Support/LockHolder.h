#pragma once
// Another process that holds a lock file, as a copy of the program on another machine
// sharing the folder would: it holds the lock and answers nothing.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include "Platform/Files/FolderLock.h"
#include "Support/Waiting.h"

class LockHolder {
public:
    // Starts util-linux's flock(1) on `name` in `folder` (the file is created when missing) and
    // waits until it holds the lock; false, with `why`, when it could not.
    bool start(const QString& folder, const QString& name, QString* why)
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("flock"));
        if (tool.isEmpty()) {
            *why = QStringLiteral("flock(1) is not installed");
            return false;
        }
        // Without a fork the process that holds the lock is the one this object ends.
        m_process.start(tool, {QStringLiteral("--no-fork"), folder + QLatin1Char('/') + name, QStringLiteral("sleep"),
                               QStringLiteral("600")});
        if (!m_process.waitForStarted()) {
            *why = QStringLiteral("flock(1) did not start");
            return false;
        }
        // Until the tool has it, a try from here may take it for a moment; it is let go at once.
        const bool held = QTest::qWaitFor(
            [&] {
                return m_process.state() == QProcess::Running
                       && FolderLock::acquire(folder, name).state() == FolderLock::State::heldElsewhere;
            },
            TestWaiting::generousMS);
        if (!held)
            *why = QStringLiteral("flock(1) did not take the lock: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
        return held;
    }

    // Ends the holder as a crash would (SIGKILL); the kernel drops its lock.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

    ~LockHolder() { kill(); }

private:
    QProcess m_process;
};

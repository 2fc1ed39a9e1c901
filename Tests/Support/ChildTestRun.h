#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>

#include <signal.h>
#include <sys/types.h>

#include "Support/Waiting.h"

// The child half of a test that ends a program while its work waits on a stopped stick: this
// test program run again as a process of its own, limited to `filter`, with `environment`
// added to the parent's. The child says a line once it is ready, then waits for "go" on its
// standard input; `output` collects what it said.
class ChildTestRun {
public:
    ChildTestRun(const QString& filter, std::initializer_list<std::pair<const char*, QString>> environment)
    {
        QProcessEnvironment added = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : environment)
            added.insert(QString::fromLatin1(name), value);
        process.setProcessEnvironment(added);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_brief=1")});
    }

    // Reads what the child says until it has said `line`, it ended or a generous while passed.
    // True when it said it.
    bool waitForSaid(const QString& line)
    {
        QDeadlineTimer deadline(TestWaiting::generousMS);
        while (!output.contains(line) && process.state() == QProcess::Running && !deadline.hasExpired()) {
            process.waitForReadyRead(100);
            output += QString::fromUtf8(process.readAllStandardOutput());
        }
        return output.contains(line);
    }

    // Tells the child to go on and waits a generous while for it to end. One that does not end
    // is ended: the stick served by `daemon` runs again first, as a process waiting on it ends
    // only once it answers. True when the child ended by itself.
    bool goAndWaitForEnd(pid_t daemon)
    {
        process.write("go\n");
        return waitForEnd(daemon);
    }

    // The same, for a child told to go on already.
    bool waitForEnd(pid_t daemon)
    {
        const bool ended = process.waitForFinished(TestWaiting::generousMS);
        output += QString::fromUtf8(process.readAllStandardOutput());
        if (!ended) {
            ::kill(daemon, SIGCONT);
            process.kill();
            process.waitForFinished();
        }
        return ended;
    }

    QProcess process;
    QString output;
};

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "Platform/Threads/MediaWork.h"
#include "Support/Waiting.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // CTest runs test cases in parallel processes; settings and application data in test mode
    // live under the home folder, so each process gets a home of its own (a child process a
    // test starts inherits it).
    QByteArray home;
    if (!qEnvironmentVariableIsSet("CORVELLO_TEST_HOME")) {
        QByteArray pattern = QDir::tempPath().toUtf8() + "/corvello-test-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            home = pattern;
            qputenv("HOME", home);
            qputenv("CORVELLO_TEST_HOME", home);
        }
    }
    // Windows fit the screen they open on: tests see them on a desktop screen (the offscreen
    // platform's own is 800 × 800) unless a test asks for another with -platform.
    if (const QByteArray folder = qgetenv("CORVELLO_TEST_HOME"); !folder.isEmpty()) {
        const QString path = QString::fromUtf8(folder) + QStringLiteral("/screen.json");
        QFile config(path);
        if (config.exists() || (config.open(QIODevice::WriteOnly)
                                && config.write(R"({"screens":[{"name":"desktop","width":1920,"height":1080}]})") > 0)) {
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toUtf8());
        }
    }
    QStandardPaths::setTestModeEnabled(true);
    int status = 0;
    {
        // A widget application, so view tests and model tests share one test main.
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
        // A test may end just as a write it held on purpose finishes on a media thread. The
        // process waits for it before the application and the statics go, since the thread
        // still uses them. A write left waiting on a stick that stopped answering (a test of
        // quitting while it waits) may never end: the process then ends at once, as the
        // program itself ends, without taking them down.
        if (MediaWork::waitUnlessSilent(TestWaiting::generousMS) != MediaWork::Waited::finished) {
            if (!home.isEmpty())
                QDir(QString::fromUtf8(home)).removeRecursively();
            std::fflush(nullptr);
            ::_exit(status);
        }
    }
    if (!home.isEmpty())
        QDir(QString::fromUtf8(home)).removeRecursively();
    return status;
}

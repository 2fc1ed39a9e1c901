#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include <signal.h>

#include "App/RecoveryStore.h"
#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Document/ProjectFile.h"
#include "Support/FatMount.h"
#include "Support/SquareProject.h"
#include "Support/Waiting.h"
#include "Workspace/WorkspaceWindow.h"

// A start whose recovered design lies on a stick that stopped answering shows its window with
// the recovered work at once, says that the file does not answer, and ends when asked, however
// long the stick keeps silent.
namespace stalled_start_tests {

namespace {

const char* const kChildFolder = "CORVELLO_STALLED_START_CHILD_FOLDER";

QString recoveryFolder(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("Recovery"));
}

} // namespace

// The child half of the test below, a program of its own: starts the application on the
// recovery folder, says what its window shows, then what it says about the file, and ends.
TEST(StalledStartChild, ShowsTheRecoveredWorkAndEnds)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of StalledStart";
    auto app = std::make_unique<CorvelloApp>(recoveryFolder(folder));
    WorkspaceWindow* window = app->launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    StitchDocument* document = app->store()->active();
    ASSERT_TRUE(document);
    std::printf("shown %d shapes, dirty %d\n", int(document->shapes().size()), int(document->isDirty()));
    std::fflush(stdout);
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return window->savingBanner()->isVisible(); }, TestWaiting::generousMS));
    std::printf("says %s\n", qPrintable(app->store()->openProgress().value_or(QString())));
    std::fflush(stdout);
    app.reset();
}

TEST(StalledStart, TheWindowShowsAtOnceWhileTheRecoveredDesignsStickIsSilent)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to read from: " << stick.whyNot().toStdString();
    const QString file = stick.filePath(QStringLiteral("X.corvelloproject"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(SquareProject::bytes(5)) > 0);
    }
    QTemporaryDir folder;
    {
        // The last session: the stick's design opened and edited, kept in recovery.
        VantorStore store(recoveryFolder(folder.path()));
        store.open(QUrl::fromLocalFile(file));
        ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !store.isOpening(); }, TestWaiting::generousMS));
        StitchDocument* document = store.active();
        ASSERT_TRUE(document && document->fileURL() == file);
        document->edit([](StitchDocument::Edit& edit) { edit.setShapes(SquareProject::squares(10)); });
        ASSERT_TRUE(store.flushRecovery());
    }

    const pid_t daemon = stick.daemon();
    ASSERT_GT(daemon, 0);
    const FatMount::Resume resume{daemon};
    ASSERT_TRUE(FatMount::stop(daemon));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolder), folder.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StalledStartChild.*"), QStringLiteral("--gtest_brief=1")});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = child.waitForFinished(TestWaiting::generousMS);
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    if (!ended) {
        // Released first: a process waiting on the stick ends only once the stick answers.
        ::kill(daemon, SIGCONT);
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the start waited for the stick: " << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("shown 10 shapes, dirty 1\n"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("says Waiting for \u201CX.corvelloproject\u201D to answer\u2026\n")))
        << output.toStdString();

    // Nothing was lost: the recovered design and the stick's file are as they were.
    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    RecoveryStore recovery(recoveryFolder(folder.path()));
    const RecoveryStore::Loaded loaded = recovery.load();
    ASSERT_TRUE(loaded.session);
    qsizetype shapes = -1;
    for (const RecoveryDocument& entry : loaded.session->documents)
        if (entry.filePath == file)
            shapes = ProjectFile::decode(entry.projectData).shapes.size();
    EXPECT_EQ(shapes, 10);
    EXPECT_EQ(SquareProject::shapesIn(file), 5);
}

} // namespace stalled_start_tests

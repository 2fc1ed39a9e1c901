/*
 * Kills a process while it writes recovery files and checks that the next start finds a whole
 * session. The parent test launches this same executable with a filter that selects the child test
 * and passes the folder through an environment variable. The child numbers its writes in the
 * document name and prints each completed number; after the kill the parent loads the folder
 * itself and compares the two. The folder and the count carry over from round to round.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <cstdio>

#include "App/RecoveryStore.h"
#include "StoreTestSupport.h"

namespace {

const char* const kChildFolder = "CORVELLO_CRASH_CHILD_FOLDER";

// The child half of the crash test: restores the workspace, then edits a large design and
// writes recovery in a loop, reporting each completed write, until it is killed.
TEST(RecoveryCrashChild, EditsAndSavesUntilKilled)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of RecoveryCrashTest";
    VantorStore store(folder);
    StitchDocument* document = store.active();
    // Numbering continues from the restored name, so "Edit 12" resumes at 13 and any other name
    // starts at 1. The parent relies on numbers that never restart.
    int edit = document->name().startsWith(QLatin1String("Edit ")) ? document->name().mid(5).toInt() : 0;
    // Only a child that restored no image builds the large content. Random bytes hardly compress,
    // which keeps each write big and gives the kill time to land inside one.
    if (!document->imageData()) {
        QByteArray image(2 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < image.size(); ++i)
            image[i] = char(QRandomGenerator::global()->generate());
        document->edit([&](StitchDocument::Edit& starting) { starting.setImageData(image); }, startingContent);
        QList<EmbroideryShape> shapes;
        for (int i = 0; i < 400; ++i) {
            EmbroideryShape shape;
            shape.polygonContours = {{{double(i), 0}, {i + 0.8, 0}, {i + 0.8, 0.8}, {double(i), 0.8}}};
            shapes.append(shape);
        }
        document->edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
    }
    for (;;) {
        ++edit;
        document->setName(QStringLiteral("Edit %1").arg(edit));
        if (store.flushRecovery()) {
            std::printf("done %d\n", edit);
            // Output to a pipe is buffered, and a killed process never flushes it, so an unflushed
            // report would be lost.
            std::fflush(stdout);
        }
        QCoreApplication::processEvents();
    }
}

TEST(RecoveryCrashTest, EveryStartAfterAKillRestoresTheLastCompletedSession)
{
    QTemporaryDir folder;
    int lastDone = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildFolder), folder.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RecoveryCrashChild.*"), QStringLiteral("--gtest_brief=1")});
        ASSERT_TRUE(child.waitForStarted());
        // Every other round the kill may come while the child is still restoring; the
        // others wait for its first write and kill it within its write loop.
        QByteArray output;
        if (round % 2 == 1) {
            QElapsedTimer waited;
            waited.start();
            while (!output.contains("done ") && waited.elapsed() < 10000)
                if (child.waitForReadyRead(100))
                    output += child.readAllStandardOutput();
        }
        // A random delay of 20 to 499 ms spreads the kills over different moments of restoring and
        // writing.
        QTest::qWait(int(QRandomGenerator::global()->bounded(20, 500)));
        child.kill(); // SIGKILL
        // The child must be gone before its remaining output is read and its folder is opened
        // here.
        ASSERT_TRUE(child.waitForFinished());
        output += child.readAllStandardOutput();
        for (const QByteArray& line : output.split('\n'))
            if (line.startsWith("done "))
                lastDone = std::max(lastDone, line.mid(5).toInt());

        RecoveryStore store(folder.path());
        // Skipping is allowed only while no write has ever been reported and no session file
        // exists; after that, a missing session fails the round.
        if (lastDone == 0 && !QFile::exists(QDir(folder.path()).filePath(QStringLiteral("session.json"))))
            continue; // killed before its first write
        const RecoveryStore::Loaded loaded = store.load();
        ASSERT_TRUE(loaded.session);
        EXPECT_FALSE(loaded.usedBackup) << "the current session must never be torn";
        ASSERT_EQ(loaded.session->documents.size(), 1);
        const QString name = ProjectFile::decode(loaded.session->documents[0].projectData).name;
        const int restored = name.mid(5).toInt();
        // The last reported write, or the one after it when the kill came before its report.
        EXPECT_TRUE(restored == lastDone || restored == lastDone + 1) << restored << " vs " << lastDone;
        // The next round counts from what is really on disk: with 41 reported but 42 restored, the
        // next child begins at 43.
        lastDone = restored;
        // Listed after the load, hidden files included, so a temporary file left by the
        // interrupted write must have been cleared by now.
        const QStringList left =
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : left)
            EXPECT_TRUE(entry == QLatin1String("session.json") || entry == QLatin1String("previous-session.json")
                        || entry == RecoveryStore::lockFileName)
                << entry.toStdString();
    }
    // Guards against an empty pass: had every round been killed before its first write, the count
    // would still be 0.
    EXPECT_GT(lastDone, 10);
}

} // namespace

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <cstdio>

#include <csignal>

#include "Platform/Files/AtomicFileWrite.h"
#include "StoreTestSupport.h"
#include "Support/FileSizeLimit.h"

namespace file_size_limit_tests {

namespace {

const char* const kChildFolder = "CORVELLO_FILE_SIZE_LIMIT_CHILD_FOLDER";

// Every entry of a folder, hidden ones too, sorted.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The child half of the test below: starts as the program does, then saves a design larger
// than the file-size limit and lets it autosave, printing what each reported.
TEST(FileSizeLimitChild, SavesAndAutosavesPastTheLimit)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of FileSizeLimitTest";
    AtomicFileWrite::failWritesPastTheFileSizeLimit();
    auto clock = std::make_shared<ManualClock>();
    auto panel = std::make_shared<ScriptedFilePanel>();
    VantorStore store(QDir(folder).filePath(QStringLiteral("Recovery")), VantorStore::defaultProjectReader(), clock);
    store.setFilePanel(panel);
    StitchDocument* document = store.newDocument();
    QByteArray image(512 * 1024, Qt::Uninitialized);
    QRandomGenerator noise(5);
    noise.fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    document->edit([&](StitchDocument::Edit& starting) { starting.setImageData(image); }, startingContent);

    ASSERT_TRUE(capFileSize(65536));

    panel->saveAnswers.push_back(QDir(folder).filePath(QStringLiteral("Jacket.corvelloproject")));
    const bool saved = store.saveAndWait(document, false);
    std::printf("save %d: %s\n", int(saved), qPrintable(store.errorMessage().value_or(QString())));
    clock->advance(VantorStore::autosaveDelayMS);
    const bool reported = waitUntil([&] { return store.recoveryError().has_value(); });
    std::printf("autosave %d: %s\n", int(reported), qPrintable(store.recoveryError().value_or(QString())));
    std::fflush(stdout);
}

// Under a file-size limit (`ulimit -f`, as a quota or a service manager sets it) a save and
// an autosave of a design larger than the limit fail with their messages instead of ending
// the program, and leave no temporary file behind.
TEST(FileSizeLimitTest, SaveAndAutosaveReportTheLimitAndLeaveNothing)
{
    QTemporaryDir folder;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolder), folder.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // The child starts with the signal's default action, as any program does.
    child.setChildProcessModifier([] { std::signal(SIGXFSZ, SIG_DFL); });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=FileSizeLimitChild.*"), QStringLiteral("--gtest_brief=1")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(TestWaiting::generousMS));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("save 0: The file \u201CJacket.corvelloproject\u201D could not be written: "
                                               "File too large.\n")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("autosave 1: Autosave could not complete: The file \u201Csession.json\u201D "
                                               "could not be written: File too large.\n")))
        << output.toStdString();
    EXPECT_EQ(entriesOf(folder.path()), QStringList{QStringLiteral("Recovery")});
    for (const QString& entry : entriesOf(QDir(folder.path()).filePath(QStringLiteral("Recovery"))))
        EXPECT_TRUE(!entry.startsWith(u'.') || entry == RecoveryStore::lockFileName) << entry.toStdString();
}

} // namespace

} // namespace file_size_limit_tests

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <signal.h>

#include "App/RecoveryStore.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectFileAccess.h"
#include "Platform/Json/TextCodec.h"
#include "Platform/Threads/MediaWork.h"
#include "StoreTestSupport.h"
#include "Support/ChildTestRun.h"
#include "Support/FatMount.h"
#include "Support/SquareProject.h"

// A medium that stops answering holds up only its own write: the design can be edited, saved
// elsewhere and kept in recovery meanwhile, and nothing is lost when the write ends or the
// program ends first.
namespace stalled_save_tests {

namespace {

QByteArray contents(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A medium that stops answering: a write into a folder named "stalled" waits until the
// medium is released, then writes as the program does (the comparison with the file on disk
// included). Shared with the writes, which may outlive the store.
class StallingMedium {
public:
    VantorStore::ProjectWriter writer(const std::shared_ptr<StallingMedium>& self)
    {
        return [self](const QList<QByteArray>& pieces, const QString& path, const std::optional<QString>& fingerprint,
                      std::optional<ProjectFileAccess::Device> device, const QString& medium) {
            if (path.contains(QStringLiteral("/stalled/"))) {
                std::unique_lock<std::mutex> lock(self->m_mutex);
                ++self->m_waiting;
                self->m_changed.notify_all();
                self->m_changed.wait(lock, [&] { return self->m_released; });
                --self->m_waiting;
            }
            struct Ended {
                StallingMedium& medium;
                ~Ended()
                {
                    const std::lock_guard<std::mutex> lock(medium.m_mutex);
                    ++medium.m_ended;
                    medium.m_changed.notify_all();
                }
            } ended{*self};
            return ProjectFileAccess::write(pieces, path, fingerprint, device, medium);
        };
    }
    // Waits until a write waits on the medium.
    void awaitStall()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_waiting > 0; });
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Waits until `count` writes have ended, whether anyone hears of it or not.
    void awaitEnded(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ended >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    int m_ended = 0;
    bool m_released = false;
};

class StalledSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("stalled")));
        makeStore();
    }
    void TearDown() override
    {
        // No write is left waiting when the folder goes.
        medium->release();
    }
    void makeStore()
    {
        store = std::make_unique<VantorStore>(recoveryFolder(), VantorStore::defaultProjectReader(), clock);
        store->setFilePanel(panel);
        store->setAlertPresenter(alerts);
        store->setProjectWriter(medium->writer(medium));
    }
    QString recoveryFolder() const { return folder.filePath(QStringLiteral("Recovery")); }
    QString stalledFile() const { return folder.filePath(QStringLiteral("stalled/X.corvelloproject")); }
    QString elsewhere() const { return folder.filePath(QStringLiteral("Elsewhere.corvelloproject")); }
    // Opens the 5-shape project at `file` and makes it 10 shapes.
    StitchDocument* openAndGrow(const QString& file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(SquareProject::bytes(5)) > 0);
        f.close();
        EXPECT_TRUE(openAndWait(*store, QUrl::fromLocalFile(file)));
        StitchDocument* document = store->active();
        EXPECT_TRUE(document && document->fileURL() == file) << store->errorMessage().value_or(QString()).toStdString();
        document->edit([](StitchDocument::Edit& edit) { edit.setShapes(SquareProject::squares(10)); });
        return document;
    }
    // What the next start restores of a design: its shape count, or -1.
    qsizetype recoveredShapes(const QUuid& id, bool* wasDirty = nullptr) const
    {
        RecoveryStore recovery(recoveryFolder());
        const RecoveryStore::Loaded loaded = recovery.load();
        if (loaded.session)
            for (const RecoveryDocument& entry : loaded.session->documents)
                if (entry.id == id) {
                    if (wasDirty)
                        *wasDirty = entry.wasDirty;
                    return ProjectFile::decode(entry.projectData).shapes.size();
                }
        return -1;
    }

    QTemporaryDir folder;
    std::shared_ptr<StallingMedium> medium = std::make_shared<StallingMedium>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::unique_ptr<VantorStore> store;
};

// While the write waits: the window says so after a moment, the design is edited, a second
// save onto the same file is refused, Save As elsewhere completes and recovery is written.
// When the medium answers again, the file holds what was saved and the later Save As keeps
// the design's link.
TEST_F(StalledSave, EditsAndSaveAsGoOnWhileAWriteWaits)
{
    StitchDocument* document = openAndGrow(stalledFile());
    const QByteArray asSaved = document->saveData(true);
    ASSERT_TRUE(store->save(document, false));
    medium->awaitStall();
    EXPECT_TRUE(store->isSaving(document));
    EXPECT_TRUE(document->isDirty()) << "unsaved until the write ends";

    clock->advance(VantorStore::saveNoticeDelayMS - 1);
    EXPECT_FALSE(store->saveProgress());
    clock->advance(1);
    EXPECT_EQ(store->saveProgress(), QStringLiteral("Saving \u201CX.corvelloproject\u201D\u2026"));

    document->edit([](StitchDocument::Edit& edit) { edit.setShapes(SquareProject::squares(11)); });
    EXPECT_EQ(document->shapes().size(), 11);

    EXPECT_FALSE(store->save(document, false));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("\u201CX.corvelloproject\u201D is still being saved. Wait until that "
                                                    "save has finished, or use Save As to keep your edits elsewhere."));
    store->setErrorMessage(std::nullopt);

    panel->saveAnswers.push_back(elsewhere());
    ASSERT_TRUE(store->saveAndWait(document, true)) << store->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(SquareProject::shapesIn(elsewhere()), 11);
    EXPECT_EQ(document->fileURL(), elsewhere());
    EXPECT_FALSE(document->isDirty());
    EXPECT_TRUE(store->isSaving(document));
    EXPECT_TRUE(store->flushRecovery());

    bool written = false;
    QObject receiver;
    QObject::connect(store.get(), &VantorStore::saveFinished, &receiver, [&](const QUuid& id, bool ok) {
        written = id == document->id() && ok;
    });
    medium->release();
    ASSERT_TRUE(waitUntil([&] { return !store->isSaving(document); }));
    EXPECT_TRUE(written);
    EXPECT_EQ(contents(stalledFile()), asSaved);
    EXPECT_EQ(document->fileURL(), elsewhere()) << "the later save keeps the link";
    EXPECT_EQ(document->fileFingerprint(), TextCodec::sha256Hex(contents(elsewhere())));
    EXPECT_FALSE(document->isDirty());
    EXPECT_FALSE(store->saveProgress());
    EXPECT_FALSE(store->errorMessage());
}

// Two spellings of one file are one file for the rule that a file still being written takes no
// second save: a design opened through a symbolic link and saved in place is not also saved as
// the file the link leads to meanwhile.
TEST_F(StalledSave, ASecondSaveThroughAnotherSpellingOfTheFileIsRefused)
{
    const QString link = folder.filePath(QStringLiteral("stalled/Link.corvelloproject"));
    ASSERT_TRUE(QFile::link(stalledFile(), link));
    StitchDocument* document = openAndGrow(link);
    ASSERT_TRUE(document);
    ASSERT_TRUE(store->save(document, false));
    medium->awaitStall();
    panel->saveAnswers.push_back(stalledFile());
    EXPECT_FALSE(store->save(document, true));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("\u201CX.corvelloproject\u201D is still being saved. Wait until that "
                                                    "save has finished, or use Save As to keep your edits elsewhere."));
    medium->release();
    ASSERT_TRUE(waitUntil([&] { return !store->isSaving(document); }));
    EXPECT_EQ(SquareProject::shapesIn(stalledFile()), 10);
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays";
    EXPECT_EQ(document->fileURL(), link);
}

// How a write that waited ends for the design: clean only when nothing changed since the save
// started; linked to the bytes written, so the next save in place goes through; a file changed
// on disk meanwhile is never overwritten, since the comparison comes right before the write.
TEST_F(StalledSave, TheDesignIsCleanOnlyWhenWhatWasWrittenIsWhatItHolds)
{
    enum class During { nothing, edit, otherProgramWrites };
    const struct Case {
        const char* what;
        During during;
    } cases[] = {
        {"nothing happens meanwhile", During::nothing},
        {"the design is edited meanwhile", During::edit},
        {"another program writes the file meanwhile", During::otherProgramWrites},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        medium = std::make_shared<StallingMedium>();
        store->setProjectWriter(medium->writer(medium));
        StitchDocument* document = openAndGrow(stalledFile());
        const QByteArray asSaved = document->saveData(true);
        const QByteArray theirs = SquareProject::bytes(3);
        store->setErrorMessage(std::nullopt);
        ASSERT_TRUE(store->save(document, false));
        medium->awaitStall();
        if (c.during == During::edit)
            document->edit([](StitchDocument::Edit& edit) { edit.setShapes(SquareProject::squares(12)); });
        if (c.during == During::otherProgramWrites) {
            QFile f(stalledFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(theirs) == theirs.size());
        }
        medium->release();
        ASSERT_TRUE(waitUntil([&] { return !store->isSaving(document); }));
        switch (c.during) {
        case During::nothing:
            EXPECT_EQ(contents(stalledFile()), asSaved);
            EXPECT_FALSE(document->isDirty());
            EXPECT_FALSE(store->errorMessage());
            break;
        case During::edit:
            EXPECT_EQ(contents(stalledFile()), asSaved);
            EXPECT_TRUE(document->isDirty());
            EXPECT_EQ(document->fileFingerprint(), TextCodec::sha256Hex(asSaved));
            // The next save in place finds the file as it was written.
            ASSERT_TRUE(store->saveAndWait(document)) << store->errorMessage().value_or(QString()).toStdString();
            EXPECT_EQ(SquareProject::shapesIn(stalledFile()), 12);
            EXPECT_FALSE(document->isDirty());
            break;
        case During::otherProgramWrites:
            EXPECT_EQ(contents(stalledFile()), theirs);
            EXPECT_TRUE(document->isDirty());
            EXPECT_EQ(store->errorMessage(), QStringLiteral("This project changed on disk after you opened it. Use Save As "
                                                            "to keep your edits without overwriting the other version."));
            break;
        }
        // Closed (unsaved edits discarded), so that the next case opens the file afresh.
        alerts->answers = {2};
        store->close(document);
        alerts->answers.clear();
        ASSERT_FALSE(store->documents().contains(document));
    }
}

// The program ends while a write waits: ending does not wait for it, the design is in
// recovery as it stands, and the write that ends afterwards completes the file.
TEST_F(StalledSave, EndingWhileAWriteWaitsLosesNothing)
{
    StitchDocument* document = openAndGrow(stalledFile());
    const QByteArray asSaved = document->saveData(true);
    const QUuid id = document->id();
    ASSERT_TRUE(store->save(document, false));
    medium->awaitStall();
    document->edit([](StitchDocument::Edit& edit) { edit.setShapes(SquareProject::squares(11)); });
    ASSERT_TRUE(store->flushRecovery());
    store.reset(); // as quitting ends the store: the write still waits

    bool wasDirty = false;
    EXPECT_EQ(recoveredShapes(id, &wasDirty), 11);
    EXPECT_TRUE(wasDirty);
    medium->release();
    medium->awaitEnded(1);
    EXPECT_EQ(contents(stalledFile()), asSaved);
    // The next start offers the design as it was last edited.
    makeStore();
    ASSERT_TRUE(store->document(id));
    EXPECT_EQ(store->document(id)->shapes().size(), 11);
    EXPECT_TRUE(store->document(id)->isDirty());
}

// The same on a real stick whose file-system process stops answering (stopped with SIGSTOP):
// the design is edited and saved elsewhere meanwhile; once the process runs again, the stick
// holds what was saved.
TEST_F(StalledSave, AStoppedStickHoldsUpOnlyItsOwnWrite)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to write on: " << stick.whyNot().toStdString();
    store->setProjectWriter(nullptr);
    const QString file = stick.filePath(QStringLiteral("X.corvelloproject"));
    StitchDocument* document = openAndGrow(file);
    const QByteArray asSaved = document->saveData(true);
    const pid_t daemon = stick.daemon();
    ASSERT_GT(daemon, 0);
    const FatMount::Resume resume{daemon};
    ASSERT_TRUE(FatMount::stop(daemon));

    ASSERT_TRUE(store->save(document, false));
    document->edit([](StitchDocument::Edit& edit) { edit.setShapes(SquareProject::squares(11)); });
    panel->saveAnswers.push_back(elsewhere());
    ASSERT_TRUE(store->saveAndWait(document, true)) << store->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(SquareProject::shapesIn(elsewhere()), 11);
    EXPECT_TRUE(store->isSaving(document)) << "the stick's write still waits";
    EXPECT_TRUE(store->flushRecovery());
    EXPECT_EQ(recoveredShapes(document->id()), 11);

    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    ASSERT_TRUE(waitUntil([&] { return !store->isSaving(document); }));
    EXPECT_FALSE(store->errorMessage()) << store->errorMessage()->toStdString();
    EXPECT_EQ(contents(file), asSaved);
    EXPECT_EQ(document->fileURL(), elsewhere());
    EXPECT_FALSE(document->isDirty());
}

// Save As onto a stopped stick again and again, more often than one medium writes at once,
// holds up no save onto the disk: it completes while they all wait, keeps the design's link,
// and once the stick answers, every file on it holds what was saved there.
TEST_F(StalledSave, SavesOntoAStoppedStickHoldUpNoSaveElsewhere)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to write on: " << stick.whyNot().toStdString();
    store->setProjectWriter(nullptr);
    StitchDocument* document = openAndGrow(folder.filePath(QStringLiteral("X.corvelloproject")));
    const pid_t daemon = stick.daemon();
    ASSERT_GT(daemon, 0);
    const FatMount::Resume resume{daemon};
    ASSERT_TRUE(FatMount::stop(daemon));

    const int stalled = MediaWork::threadsPerMedium + 1;
    QList<QByteArray> saved;
    for (int i = 0; i < stalled; ++i) {
        document->edit([i](StitchDocument::Edit& edit) { edit.setShapes(SquareProject::squares(11 + i)); });
        saved.append(document->saveData(true));
        panel->saveAnswers.push_back(stick.filePath(QStringLiteral("A%1.corvelloproject").arg(i + 1)));
        ASSERT_TRUE(store->save(document, true)) << store->errorMessage().value_or(QString()).toStdString();
    }
    panel->saveAnswers.push_back(elsewhere());
    ASSERT_TRUE(store->save(document, true)) << store->errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return document->fileURL() == elsewhere(); })) << "the save elsewhere waited for the stick";
    EXPECT_EQ(SquareProject::shapesIn(elsewhere()), 11 + stalled - 1);
    EXPECT_EQ(document->fileURL(), elsewhere());
    EXPECT_FALSE(document->isDirty());
    EXPECT_TRUE(store->isSaving(document)) << "the stick's writes still wait";

    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    ASSERT_TRUE(waitUntil([&] { return !store->isSaving(document); }));
    EXPECT_FALSE(store->errorMessage()) << store->errorMessage()->toStdString();
    for (int i = 0; i < stalled; ++i)
        EXPECT_EQ(contents(stick.filePath(QStringLiteral("A%1.corvelloproject").arg(i + 1))), saved[i]) << "A" << i + 1;
    EXPECT_EQ(document->fileURL(), elsewhere()) << "the later save keeps the link";
    EXPECT_FALSE(document->isDirty());
}

const char* const kChildFolder = "CORVELLO_STALLED_SAVE_CHILD_FOLDER";
const char* const kChildFile = "CORVELLO_STALLED_SAVE_CHILD_FILE";

// The child half of the test below, a program of its own: opens the stick's project and makes
// it 10 shapes, says so, and once told that the stick stopped answering, saves it, writes
// recovery as quitting does and ends.
TEST(StalledSaveChild, SavesOntoAStoppedStickAndEnds)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    const QString file = qEnvironmentVariable(kChildFile);
    if (folder.isEmpty() || file.isEmpty())
        GTEST_SKIP() << "runs only as the child of StalledSaveProgram";
    auto clock = std::make_shared<ManualClock>();
    VantorStore store(QDir(folder).filePath(QStringLiteral("Recovery")), VantorStore::defaultProjectReader(), clock);
    openAndWait(store, QUrl::fromLocalFile(file));
    StitchDocument* document = store.active();
    ASSERT_TRUE(document && document->fileURL() == file);
    document->edit([](StitchDocument::Edit& edit) { edit.setShapes(SquareProject::squares(10)); });
    std::printf("opened %s\n", qPrintable(document->id().toString(QUuid::WithoutBraces)));
    std::fflush(stdout);
    char word[16] = {};
    ASSERT_TRUE(std::fgets(word, sizeof word, stdin));
    std::printf("save started %d\n", int(store.save(document, false)));
    std::printf("recovery %d\n", int(store.flushRecovery()));
    std::fflush(stdout);
}

// The program ends while its save onto a stopped stick waits: it ends at once all the same,
// the next start finds the design in recovery, and the stick keeps its file as it was.
TEST(StalledSaveProgram, EndsWhileASaveWaitsAndLosesNothing)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to write on: " << stick.whyNot().toStdString();
    const QString file = stick.filePath(QStringLiteral("X.corvelloproject"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(SquareProject::bytes(5)) > 0);
    }
    QTemporaryDir folder;
    ChildTestRun run(QStringLiteral("StalledSaveChild.*"), {{kChildFolder, folder.path()},
                                                             {kChildFile, file},
                                                             {"QT_QPA_PLATFORM", QStringLiteral("offscreen")}});
    ASSERT_TRUE(run.process.waitForStarted());
    const QString& output = run.output;
    run.waitForSaid(QStringLiteral("opened "));
    const QUuid id(output.section(QStringLiteral("opened "), 1).section(QLatin1Char('\n'), 0, 0));
    ASSERT_FALSE(id.isNull()) << output.toStdString();

    const pid_t daemon = stick.daemon();
    ASSERT_GT(daemon, 0);
    const FatMount::Resume resume{daemon};
    ASSERT_TRUE(FatMount::stop(daemon));
    const bool ended = run.goAndWaitForEnd(daemon);
    ASSERT_TRUE(ended) << "the program waited for the stalled write";
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("save started 1\nrecovery 1\n"))) << output.toStdString();
    ::kill(daemon, SIGCONT);

    RecoveryStore recovery(QDir(folder.path()).filePath(QStringLiteral("Recovery")));
    const RecoveryStore::Loaded loaded = recovery.load();
    ASSERT_TRUE(loaded.session);
    qsizetype shapes = -1;
    bool wasDirty = false;
    for (const RecoveryDocument& entry : loaded.session->documents)
        if (entry.id == id) {
            shapes = ProjectFile::decode(entry.projectData).shapes.size();
            wasDirty = entry.wasDirty;
        }
    EXPECT_EQ(shapes, 10);
    EXPECT_TRUE(wasDirty);
    EXPECT_EQ(SquareProject::shapesIn(file), 5) << "the stick keeps its file whole";
}

} // namespace

} // namespace stalled_save_tests

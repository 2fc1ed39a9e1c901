#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>

#include <atomic>
#include <functional>
#include <thread>

#include "App/RecoveryStore.h"
#include "Document/ProjectFile.h"
#include "Platform/Threads/MediaWork.h"
#include "StoreTestSupport.h"
#include "Support/FatMount.h"
#include "Support/OpenStandIn.h"
#include "Support/SquareProject.h"

// A save lands only where the user chose it: a file moved or deleted by another program is
// written again only when the user says so, a pulled stick is never written beneath, and the
// design stays unsaved and in recovery until it is saved.
namespace save_destination_tests {

namespace {

bool runElsewhere(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// What the next start would restore of a design: its shape count and whether it was unsaved.
struct Recovered {
    qsizetype shapes = -1;
    bool wasDirty = false;
};

Recovered recovered(const QString& folder, const QUuid& id)
{
    RecoveryStore recovery(folder);
    const RecoveryStore::Loaded loaded = recovery.load();
    if (loaded.session)
        for (const RecoveryDocument& entry : loaded.session->documents)
            if (entry.id == id)
                return {ProjectFile::decode(entry.projectData).shapes.size(), entry.wasDirty};
    return {};
}

class SaveDestination : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<VantorStore>(recoveryFolder(), VantorStore::defaultProjectReader(), clock);
        store->setFilePanel(panel);
        store->setAlertPresenter(alerts);
    }
    QString recoveryFolder() const { return folder.filePath(QStringLiteral("Recovery")); }
    // Opens the 5-shape project at `file` and makes it 10 shapes.
    StitchDocument* openAndGrow(const QString& file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(SquareProject::bytes(5)) > 0);
        f.close();
        openAndWait(*store, QUrl::fromLocalFile(file));
        StitchDocument* document = store->active();
        EXPECT_TRUE(document && document->fileURL() == file);
        document->edit([](StitchDocument::Edit& edit) { edit.setShapes(SquareProject::squares(10)); });
        EXPECT_TRUE(document->isDirty());
        return document;
    }
    // Saves as (to the panel's answer) with `beforeOpen` called at each open the project write
    // makes, and waits for every write it leads to.
    void saveAsWatchingOpens(StitchDocument* document, std::function<void(const char*, int)> beforeOpen)
    {
        store->setProjectWriter([&](const QList<QByteArray>& pieces, const QString& path, const std::optional<QString>& fingerprint,
                                    std::optional<ProjectFileAccess::Device> device, const QString& medium) {
            OpenStandIn::before = beforeOpen;
            const struct Reset {
                ~Reset() { OpenStandIn::before = {}; }
            } reset;
            return ProjectFileAccess::write(pieces, path, fingerprint, device, medium);
        });
        ASSERT_TRUE(store->save(document, true));
        ASSERT_TRUE(waitUntil([&] { return !store->isSaving(document); }));
        store->setProjectWriter(nullptr);
    }
    // The store's sentence for a save whose drive went.
    static std::string driveGone(const QString& name)
    {
        return QStringLiteral("\u201C%1\u201D could not be saved: its drive or folder is no longer available. Connect the "
                              "drive again, or use Save As to keep your edits elsewhere.")
            .arg(name)
            .toStdString();
    }
    // Saves in place and waits for every write it leads to.
    void saveInPlace(StitchDocument* document)
    {
        ASSERT_TRUE(store->save(document, false));
        ASSERT_TRUE(waitUntil([&] { return !store->isSaving(document); }));
    }

    QTemporaryDir folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::unique_ptr<VantorStore> store;
};

// Another program deleted or renamed the file while it was open: Ctrl+S asks, and only the
// user's answer writes.
TEST_F(SaveDestination, AFileMovedOrDeletedIsWrittenOnlyWhereTheUserSays)
{
    enum class Answer { saveAgain, saveAs, cancel };
    const struct Case {
        const char* what;
        bool renamed;
        Answer answer;
    } cases[] = {
        {"deleted, saved again there", false, Answer::saveAgain},
        {"deleted, saved elsewhere", false, Answer::saveAs},
        {"deleted, cancelled", false, Answer::cancel},
        {"renamed, saved again there", true, Answer::saveAgain},
        {"renamed, cancelled", true, Answer::cancel},
    };
    int n = 0;
    QList<QUuid> unsaved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = folder.filePath(QStringLiteral("X%1.corvelloproject").arg(n));
        const QString moved = folder.filePath(QStringLiteral("Moved%1.corvelloproject").arg(n));
        const QString elsewhere = folder.filePath(QStringLiteral("Elsewhere%1.corvelloproject").arg(n));
        ++n;
        StitchDocument* document = openAndGrow(file);
        ASSERT_TRUE(c.renamed ? runElsewhere(QStringLiteral("mv"), {file, moved}) : runElsewhere(QStringLiteral("rm"), {file}));
        alerts->shown.clear();
        alerts->answers = {int(c.answer)};
        if (c.answer == Answer::saveAs)
            panel->saveAnswers.push_back(elsewhere);
        store->setErrorMessage(std::nullopt);
        saveInPlace(document);

        ASSERT_EQ(alerts->shown.size(), 1);
        EXPECT_EQ(alerts->shown[0].messageText, QStringLiteral("\u201C%1\u201D is no longer where it was opened: another "
                                                               "program moved or deleted it.")
                                                    .arg(QFileInfo(file).fileName()));
        EXPECT_EQ(alerts->shown[0].buttons,
                  (QStringList{QStringLiteral("Save Again"), QStringLiteral("Save As\u2026"), QStringLiteral("Cancel")}));
        EXPECT_FALSE(store->errorMessage()) << store->errorMessage()->toStdString();
        if (c.renamed) {
            EXPECT_EQ(SquareProject::shapesIn(moved), 5) << "the renamed file is left as it was";
        }
        switch (c.answer) {
        case Answer::saveAgain:
            EXPECT_EQ(SquareProject::shapesIn(file), 10);
            EXPECT_EQ(document->fileURL(), file);
            EXPECT_FALSE(document->isDirty());
            break;
        case Answer::saveAs:
            EXPECT_FALSE(QFileInfo::exists(file));
            EXPECT_EQ(SquareProject::shapesIn(elsewhere), 10);
            EXPECT_EQ(document->fileURL(), elsewhere);
            EXPECT_FALSE(document->isDirty());
            break;
        case Answer::cancel:
            EXPECT_FALSE(QFileInfo::exists(file));
            EXPECT_EQ(document->fileURL(), file);
            EXPECT_TRUE(document->isDirty());
            unsaved.append(document->id());
            break;
        }
    }
    // What was not saved is kept for the next start.
    ASSERT_TRUE(store->flushRecovery());
    for (const QUuid& id : unsaved) {
        const Recovered kept = recovered(recoveryFolder(), id);
        EXPECT_EQ(kept.shapes, 10);
        EXPECT_TRUE(kept.wasDirty);
    }
}

// The stick is pulled while the design is open (lazy unmount): the save is refused with a
// sentence naming the file, the bare mount-point folder stays empty, and the design stays
// unsaved and in recovery.
TEST_F(SaveDestination, APulledStickIsRefusedWithItsSentence)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to write on: " << stick.whyNot().toStdString();
    const QString file = stick.filePath(QStringLiteral("X.corvelloproject"));
    StitchDocument* document = openAndGrow(file);
    ASSERT_TRUE(stick.pull());
    saveInPlace(document);
    EXPECT_EQ(store->errorMessage(), QStringLiteral("\u201CX.corvelloproject\u201D could not be saved: its drive or folder "
                                                    "is no longer available. Connect the drive again, or use Save As to "
                                                    "keep your edits elsewhere."));
    EXPECT_TRUE(alerts->shown.isEmpty());
    EXPECT_TRUE(QDir(stick.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(document->isDirty());
    EXPECT_EQ(document->fileURL(), file);

    ASSERT_TRUE(store->flushRecovery());
    const Recovered kept = recovered(recoveryFolder(), document->id());
    EXPECT_EQ(kept.shapes, 10);
    EXPECT_TRUE(kept.wasDirty);
}

// The user saves onto the stick, through a link in the home folder (`~/stick` leading to its
// mount point) or on the mount point itself, and pulls the stick before the write starts (it
// waits behind other work of that disk): the link then leads to the bare mount point on the
// internal disk, or nowhere once the desktop has removed that folder. Nothing lands there or
// beside the link, the save is refused with the sentence of a drive that is gone, the file the
// user saved earlier is left as it was, and the design stays open, unsaved and in recovery.
// Plugged in again, the same save writes onto the stick.
TEST_F(SaveDestination, AStickPulledBeforeTheWriteStartsReceivesNothing)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to pull: " << stick.whyNot().toStdString();
    const LinkToStick linked(stick);
    ASSERT_TRUE(linked.made);
    const QString& link = linked.link;
    const QTemporaryDir& home = linked.home;
    const struct Case {
        const char* what;
        bool saveAs;      // File > Save As… into the folder; otherwise Ctrl+S of a file already there
        bool throughLink; // the folder reached through `~/stick`
        bool removed;     // the desktop removed the bare mount point
    } cases[] = {
        {"saved as through the link", true, true, false},
        {"saved as through the link, mount point removed", true, true, true},
        {"saved as on the mount point", true, false, false},
        {"saved as on the mount point, mount point removed", true, false, true},
        {"saved in place through the link", false, true, false},
        {"saved in place through the link, mount point removed", false, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("Design%1.corvelloproject").arg(n++);
        const QString target = QDir(c.throughLink ? link : stick.path()).filePath(name);
        // Save As starts from a file on the internal disk; Ctrl+S from one on the stick.
        const QString earlier = c.saveAs ? folder.filePath(name) : target;
        StitchDocument* document = openAndGrow(earlier);
        if (c.saveAs)
            panel->saveAnswers = {target, target};
        store->setErrorMessage(std::nullopt);

        // The disk's threads are busy with other work until the stick has gone.
        QSemaphore diskBusy;
        for (int i = 0; i < MediaWork::threadsPerMedium; ++i)
            MediaWork::start(target, [&diskBusy] { diskBusy.acquire(); });
        const bool started = store->save(document, c.saveAs);
        const bool pulled = stick.pull();
        const bool mountPointRemoved = pulled && c.removed && QDir().rmdir(stick.path());
        diskBusy.release(MediaWork::threadsPerMedium);
        ASSERT_TRUE(started && pulled && mountPointRemoved == c.removed);
        ASSERT_TRUE(waitUntil([&] { return !store->isSaving(document); }));

        EXPECT_EQ(store->errorMessage().value_or(QString()).toStdString(), driveGone(name));
        EXPECT_TRUE(alerts->shown.isEmpty());
        EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("stick")});
        EXPECT_EQ(QDir(stick.path()).exists(), !c.removed);
        EXPECT_TRUE(QDir(stick.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            << "written under the bare mount point";
        EXPECT_TRUE(document->isDirty());
        EXPECT_EQ(document->fileURL().value_or(QString()).toStdString(), earlier.toStdString());
        EXPECT_TRUE(store->documents().contains(document));
        ASSERT_TRUE(store->flushRecovery());
        const Recovered kept = recovered(recoveryFolder(), document->id());
        EXPECT_EQ(kept.shapes, 10);
        EXPECT_TRUE(kept.wasDirty);

        if (c.removed) {
            ASSERT_TRUE(QDir().mkdir(stick.path()));
        }
        ASSERT_TRUE(stick.plugIn());
        EXPECT_EQ(SquareProject::shapesIn(earlier), 5) << "the file saved earlier is left as it was";
        store->setErrorMessage(std::nullopt);
        ASSERT_TRUE(store->save(document, c.saveAs));
        ASSERT_TRUE(waitUntil([&] { return !store->isSaving(document); }));
        EXPECT_FALSE(store->errorMessage()) << store->errorMessage()->toStdString();
        EXPECT_EQ(SquareProject::shapesIn(stick.filePath(name)), 10);
        EXPECT_EQ(document->fileURL(), target);
        EXPECT_FALSE(document->isDirty());
    }
}

// The user saves as onto the stick, through `~/stick` or on its mount point, and the stick is
// pulled in the very moment the write opens the folder: after the folder was resolved and found
// on the stick, before the write has it open. The mount point stays as a bare folder, which the
// write's open then finds. Nothing lands there, the save is refused with the sentence of a drive
// that is gone, and the design stays unsaved and in recovery.
TEST_F(SaveDestination, AStickPulledAsTheWriteOpensItsFolderReceivesNothing)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to pull: " << stick.whyNot().toStdString();
    const LinkToStick linked(stick);
    ASSERT_TRUE(linked.made);
    const QByteArray stickFolder = QFile::encodeName(stick.path());
    int n = 0;
    for (const bool throughLink : {true, false}) {
        SCOPED_TRACE(throughLink ? "through the link" : "on the mount point");
        const QString name = QStringLiteral("Opened%1.corvelloproject").arg(n++);
        StitchDocument* document = openAndGrow(folder.filePath(name));
        panel->saveAnswers = {QDir(throughLink ? linked.link : stick.path()).filePath(name)};
        store->setErrorMessage(std::nullopt);
        // The write's first opening of the stick's folder is where the stick goes.
        std::atomic<int> opened{0};
        std::atomic<bool> pulled{false};
        saveAsWatchingOpens(document, [&](const char* opening, int flags) {
            if ((flags & O_DIRECTORY) && stickFolder == opening && ++opened == 1)
                pulled = stick.pull();
        });
        ASSERT_TRUE(pulled);
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(store->errorMessage().value_or(QString()).toStdString(), driveGone(name));
        EXPECT_TRUE(QDir(stick.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            << "written under the bare mount point";
        EXPECT_TRUE(document->isDirty());
        EXPECT_EQ(document->fileURL().value_or(QString()).toStdString(), folder.filePath(name).toStdString());
        ASSERT_TRUE(store->flushRecovery());
        EXPECT_TRUE(recovered(recoveryFolder(), document->id()).wasDirty);
        ASSERT_TRUE(stick.plugIn());
    }
}

// The stick's driver dies while a Save As writes onto it: a request in flight is aborted, and
// every later one finds the stick not connected. Either way the save is refused with the
// sentence of a drive that is gone, not the system's words, and the design stays unsaved.
TEST_F(SaveDestination, AStickWhoseDriverDiesMidWriteIsNamedGone)
{
    for (const bool inFlight : {true, false}) {
        SCOPED_TRACE(inFlight ? "a request in flight" : "killed before the request");
        FatMount stick;
        if (!stick.whyNot().isEmpty())
            GTEST_SKIP() << "No FAT file system to pull: " << stick.whyNot().toStdString();
        const pid_t daemon = stick.daemon();
        ASSERT_GT(daemon, 0);
        const QString name = QStringLiteral("Order.corvelloproject");
        StitchDocument* document = openAndGrow(folder.filePath(name));
        panel->saveAnswers = {stick.filePath(name)};
        store->setErrorMessage(std::nullopt);
        std::thread killer;
        bool killed = false;
        // The driver goes when the write looks for a file at the name on the stick.
        const QByteArray file = QFile::encodeName(stick.filePath(name));
        saveAsWatchingOpens(document, [&](const char* opening, int) {
            if (file != opening || killed)
                return;
            killed = true;
            killer = stick.killDriver(daemon, inFlight);
        });
        ASSERT_TRUE(killed);
        ASSERT_EQ(killer.joinable(), inFlight);
        if (killer.joinable())
            killer.join();
        EXPECT_EQ(store->errorMessage().value_or(QString()).toStdString(), driveGone(name));
        EXPECT_TRUE(document->isDirty());
        EXPECT_EQ(document->fileURL().value_or(QString()).toStdString(), folder.filePath(name).toStdString());
        stick.pull();
    }
}

} // namespace

} // namespace save_destination_tests

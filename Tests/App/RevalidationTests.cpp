/*
 * Checks how a restored design is compared with its project file after a start, and how the
 * background reader behind that check behaves. The outcome test writes a recovery session, changes
 * the file on disk, then builds a store on that session while the file read is held back. Results
 * come back through the event loop, so a test has to let the worker finish and then run events
 * before it looks at the document. The other tests call the reader directly, for its results and
 * for its limit on parallel reads.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <future>
#include <thread>

#include "App/RecoveryFileRevalidator.h"
#include "App/RecoveryStore.h"
#include "Document/ProjectFileAccess.h"
#include "Platform/Json/TextCodec.h"
#include "StoreTestSupport.h"
#include "Support/Waiting.h"

namespace {

QByteArray projectNamed(const QString& name)
{
    // One closed 10 by 10 square gives the project a shape; the name alone tells the variants
    // apart in the expectations.
    EmbroideryShape shape;
    shape.name = name;
    shape.polygonContours = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    StitchDocument document(QUuid::createUuid(), name, {shape});
    return document.saveData(true);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed assertion leaves only this helper, not the calling test, which goes on and fails
    // later on its own expectations.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void settleChecks()
{
    // The wait comes first: a result still being read has not been posted yet, so running events
    // earlier would miss it and the expectations would see the document before the check.
    RecoveryFileRevalidator::waitForIdle();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The table pins one rule: new disk contents replace the document only if it was saved at
// autosave, is untouched since and has no Bézier editor open. For example, "Bézier editor open"
// keeps "Original" and its old fingerprint, stays not dirty, and only raises the changed flag.
TEST(RevalidationTest, Outcomes)
{
    enum class Disk { unchanged, replaced, garbage, deleted };
    enum class Meanwhile { nothing, edit, close, openBezierEditor };
    const struct Case {
        const char* what;
        bool wasDirty;
        Disk disk;
        Meanwhile meanwhile;
        QString expectedName; // empty when the document is closed
        bool expectedDirty;
        // Expected externalFileChanged(): the file differs but was not taken over. A deleted file
        // does not raise it.
        bool expectedFlag;
        bool fingerprintFollowsDisk;
    } cases[] = {
        {"unchanged", false, Disk::unchanged, Meanwhile::nothing, QStringLiteral("Original"), false, false, false},
        {"changed on disk, clean", false, Disk::replaced, Meanwhile::nothing, QStringLiteral("Replaced"), false, false, true},
        {"changed and edited meanwhile", false, Disk::replaced, Meanwhile::edit, QStringLiteral("Edited"), true, true, false},
        {"dirty at autosave", true, Disk::replaced, Meanwhile::nothing, QStringLiteral("Original"), true, true, false},
        {"Bézier editor open", false, Disk::replaced, Meanwhile::openBezierEditor, QStringLiteral("Original"), false, true, false},
        {"not a project any more", false, Disk::garbage, Meanwhile::nothing, QStringLiteral("Original"), false, true, false},
        {"deleted", false, Disk::deleted, Meanwhile::nothing, QStringLiteral("Original"), false, false, false},
        {"closed meanwhile", false, Disk::replaced, Meanwhile::close, QString(), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString recovery = QDir(folder.path()).filePath(QStringLiteral("Recovery"));
        const QString file = QDir(folder.path()).filePath(QStringLiteral("design.corvelloproject"));
        const QByteArray original = projectNamed(QStringLiteral("Original"));
        writeFile(file, original);

        RecoveryDocument entry;
        entry.id = QUuid::createUuid();
        entry.projectData = original;
        entry.filePath = file;
        // Hashed from the original bytes before the disk is touched, so a later replacement no
        // longer matches.
        entry.fileFingerprint = TextCodec::sha256Hex(original);
        entry.wasDirty = c.wasDirty;
        entry.inspectorTab = QStringLiteral("Design");
        entry.mode = QStringLiteral("Thread");
        RecoverySession session;
        session.sequence = 1;
        session.documents = {entry};
        // Written before the store is built below, which restores its documents from this folder.
        RecoveryStore(recovery).saveSynchronously(session);

        const QByteArray replaced = projectNamed(QStringLiteral("Replaced"));
        switch (c.disk) {
        case Disk::unchanged: break;
        case Disk::replaced: writeFile(file, replaced); break;
        case Disk::garbage: writeFile(file, "not a project"); break;
        case Disk::deleted: QFile::remove(file); break;
        }

        // The read waits until the test has done what the user does meanwhile.
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        auto reader = [opened](const QString& path) {
            opened.wait();
            return ProjectFileAccess::read(path);
        };
        auto clock = std::make_shared<ManualClock>();
        VantorStore store(recovery, reader, clock);
        auto alerts = std::make_shared<ScriptedAlerts>();
        alerts->answers = {2};
        store.setAlertPresenter(alerts);
        ASSERT_EQ(store.documents().size(), 1);
        // Becomes null if the document is destroyed, so the assertion further down also shows that
        // a reload keeps the same object.
        QPointer<StitchDocument> document = store.documents().first();
        EXPECT_EQ(document->id(), entry.id);

        switch (c.meanwhile) {
        case Meanwhile::nothing: break;
        case Meanwhile::edit:
            // The empty edit only marks the document dirty; the new name then shows whether a late
            // result overwrote the user's work.
            document->edit([](StitchDocument::Edit&) {}, {EditEnd::markDirty});
            document->setName(QStringLiteral("Edited"));
            break;
        case Meanwhile::close: store.close(document); break;
        case Meanwhile::openBezierEditor: document->setShowBezierEditor(true); break;
        }
        // Must come before settling, which waits for the reader, and the reader waits for this
        // gate.
        gate.set_value();
        settleChecks();

        if (c.expectedName.isEmpty()) {
            EXPECT_FALSE(store.document(entry.id));
            continue;
        }
        ASSERT_TRUE(document);
        EXPECT_EQ(document->name(), c.expectedName);
        EXPECT_EQ(document->isDirty(), c.expectedDirty);
        EXPECT_EQ(document->externalFileChanged(), c.expectedFlag);
        EXPECT_EQ(document->fileFingerprint(),
                  c.fingerprintFollowsDisk ? TextCodec::sha256Hex(replaced) : TextCodec::sha256Hex(original));
        EXPECT_EQ(document->fileURL(), file);
    }
}

TEST(RevalidationTest, ReaderErrorsGiveNoResultAndFingerprintsMatchTheProjectForm)
{
    QObject context;
    // The outer optional tells whether the callback ran, the inner one whether the read gave a
    // result.
    std::optional<std::optional<RecoveryFileRevalidator::ReadResult>> got;
    RecoveryFileRevalidator::read(QStringLiteral("/x"), [](const QString&) -> QByteArray { throw std::runtime_error("no"); },
                                  &context, [&](auto result) { got = result; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_FALSE(*got);

    // Without this the next wait would pass at once on the first read's answer.
    got.reset();
    RecoveryFileRevalidator::read(QStringLiteral("/x"), [](const QString&) { return QByteArray(); }, &context,
                                  [&](auto result) { got = result; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    // A read that returns without throwing counts as a result, even with no bytes.
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->fingerprint, QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(RevalidationTest, AtMostTwoReadsRunAtOnce)
{
    QObject context;
    std::atomic<int> running{0}, peak{0}, finished{0};
    auto reader = [&](const QString&) {
        const int now = ++running;
        int seen = peak.load();
        // Raises the peak without losing a higher value from another thread. With now 2 and seen 1
        // the exchange stores 2; if another read stored 2 first, seen is reloaded as 2 and the
        // loop ends.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // A read stays until a second one runs beside it, however late a loaded machine
        // starts that one; then long enough for a third, were one let in, to overlap.
        QElapsedTimer waiting;
        waiting.start();
        while (peak.load() < 2 && waiting.elapsed() < TestWaiting::generousMS)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Counted down while the read still holds its slot, so a successor cannot push the count
        // above the real overlap.
        --running;
        return QByteArray("x");
    };
    for (int i = 0; i < 5; ++i)
        RecoveryFileRevalidator::read(QStringLiteral("/x"), reader, &context, [&](auto) { ++finished; });
    ASSERT_TRUE(waitUntil([&] { return finished == 5; }));
    // Equality checks both sides: 1 would mean the reads ran one after another, 3 that the limit
    // was broken.
    EXPECT_EQ(peak.load(), 2);
}

} // namespace

/*
 * Checks how the store writes open designs to a recovery folder and brings them back. A change
 * schedules a save on a hand-driven clock; advancing it past the delay starts the write, whose
 * completion sets lastRecoveryDate on the designs it covered. Tests therefore advance, wait for
 * that date and then decode session.json from disk, while flushRecovery() writes before it
 * returns. Restore tests go the other way: they put a session file into the folder first and then
 * build a store on it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>

#include "App/ProjectLoading.h"
#include "App/RecoveryStore.h"
#include "StoreTestSupport.h"
#include "Support/Waiting.h"

namespace {

// Lists four corners without repeating the first; size 10 at x 5 gives (5,0), (15,0), (15,10),
// (5,10).
EmbroideryShape square(const QString& name, double size = 10.0, double x = 0.0)
{
    EmbroideryShape shape;
    shape.name = name;
    shape.polygonContours = {{{x, 0}, {x + size, 0}, {x + size, size}, {x, size}}};
    return shape;
}

class AutosaveTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }

    // A store reads the folder while it is built, so files a test wants restored must be there
    // before this call. Store and fixture share the clock, so advancing it here drives the store's
    // delay.
    std::unique_ptr<VantorStore> makeStore()
    {
        return std::make_unique<VantorStore>(folder.path(), VantorStore::defaultProjectReader(), clock);
    }

    QString sessionPath() const { return QDir(folder.path()).filePath(QStringLiteral("session.json")); }

    // Decodes the file anew on each call, so a result kept in a variable does not follow later
    // writes; nullopt means the file could not be opened.
    std::optional<RecoverySession> written() const
    {
        QFile f(sessionPath());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return RecoverySession::decode(f.readAll());
    }
    std::int64_t writtenSequence() const
    {
        const auto s = written();
        return s ? s->sequence : -1;
    }

    // Advances past the autosave delay and waits until the write has come back.
    void autosave(StitchDocument* witness, VantorStore* store = nullptr)
    {
        // Taken before the clock moves, since the wait looks for a change. The witness must be a
        // design the write covers; one left out gets no new date and the wait would time out.
        const auto before = witness->lastRecoveryDate();
        clock->advance(VantorStore::autosaveDelayMS);
        // Given a store, a recovery error also ends the wait, so a failed write is reported with
        // its message instead of as a timeout.
        ASSERT_TRUE(waitUntil([&] { return witness->lastRecoveryDate() != before || (store && store->recoveryError()); }))
            << "no write came back";
        if (store) {
            ASSERT_FALSE(store->recoveryError()) << store->recoveryError()->toStdString();
        }
        ASSERT_EQ(written()->savedAt, *witness->lastRecoveryDate());
    }

    QTemporaryDir folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(AutosaveTest, EmptyFolderOpensTheDemoAndWritesItASecondLater)
{
    auto store = makeStore();
    StitchDocument* demo = store->active();
    EXPECT_EQ(demo->name(), QStringLiteral("BREVANT Badge"));
    // Opening the demo schedules a save without any edit, but nothing reaches the disk until the
    // delay has passed.
    EXPECT_FALSE(QFile::exists(sessionPath()));
    autosave(demo, store.get());
    const auto session = written();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->documents.size(), 1);
    EXPECT_EQ(session->documents[0].id, demo->id());
    EXPECT_EQ(session->activeID, demo->id());
    EXPECT_EQ(session->savedAt, *demo->lastRecoveryDate());
}

TEST_F(AutosaveTest, OneEditWritesOnceAboutASecondLater)
{
    auto store = makeStore();
    StitchDocument* demo = store->active();
    autosave(demo, store.get());
    const std::int64_t before = writtenSequence();

    demo->setName(QStringLiteral("Renamed"));
    EXPECT_TRUE(demo->isDirty());
    clock->advance(999);
    EXPECT_EQ(clock->pendingCount(), 1);
    autosave(demo, store.get());
    const auto session = written();
    EXPECT_EQ(session->sequence, before + 1);
    // Being autosaved does not count as being saved: the entry records that the design still had
    // unsaved changes.
    EXPECT_TRUE(session->documents[0].wasDirty);
    EXPECT_EQ(ProjectFile::decode(session->documents[0].projectData).name, QStringLiteral("Renamed"));
}

TEST_F(AutosaveTest, TenQuickEditsGiveOneWriteWithTheLastState)
{
    auto store = makeStore();
    StitchDocument* demo = store->active();
    autosave(demo, store.get());
    const std::int64_t before = writtenSequence();
    for (int i = 1; i <= 10; ++i) {
        demo->edit([&](StitchDocument::Edit& starting) { starting.setShapes({square(QStringLiteral("S%1").arg(i), i)}); }, startingContent);
        clock->advance(50); // the delay is not restarted by later edits
    }
    const auto before2 = demo->lastRecoveryDate();
    // Edits fall at 0, 50 and so on up to 450 ms and the loop ends at 500, so this step reaches
    // exactly one delay after the first edit. Had the last edit restarted the delay, the save
    // would be due 450 ms later and the wait would time out.
    clock->advance(VantorStore::autosaveDelayMS - 500);
    ASSERT_TRUE(waitUntil([&] { return demo->lastRecoveryDate() != before2 || store->recoveryError(); }));
    ASSERT_FALSE(store->recoveryError()) << store->recoveryError()->toStdString();
    const auto session = written();
    EXPECT_EQ(session->sequence, before + 1);
    const ProjectFile project = ProjectFile::decode(session->documents[0].projectData);
    ASSERT_EQ(project.shapes.size(), 1);
    // The content is taken when the save fires, not when S1 scheduled it.
    EXPECT_EQ(project.shapes[0].name, QStringLiteral("S10"));
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(AutosaveTest, ViewStateChangesWriteOrNotWithoutDirtying)
{
    const struct {
        const char* what;
        std::function<void(StitchDocument&)> change;
        bool writes;
    } cases[] = {
        {"inspector tab", [](StitchDocument& d) { d.setInspectorTab(QStringLiteral("Machine")); }, true},
        {"canvas mode", [](StitchDocument& d) { d.setMode(CanvasMode::artwork); }, true},
        {"zoom", [](StitchDocument& d) { d.setZoom(4.0); }, false},
        {"pan", [](StitchDocument& d) { d.setPan(QSizeF(12, -3)); }, false},
        {"selection", [](StitchDocument& d) { d.setSelectedIDs({d.shapes().first().id}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        auto store = std::make_unique<VantorStore>(dir.path(), VantorStore::defaultProjectReader(), clock);
        StitchDocument* demo = store->active();
        clock->advance(VantorStore::autosaveDelayMS);
        // The clock stands still during the write, so the saved date must equal the time right
        // after the advance.
        const Timestamp first = clock->now();
        ASSERT_TRUE(waitUntil([&] { return demo->lastRecoveryDate() == first; }));
        c.change(*demo);
        EXPECT_FALSE(demo->isDirty());
        // The cases share one clock, so the count is right because the first write is let out
        // above and a case that schedules a save also runs it. Zoom and pan are stored in a
        // session too, but do not schedule one by themselves.
        EXPECT_EQ(clock->pendingCount(), c.writes ? 1 : 0);
        if (c.writes) {
            clock->advance(VantorStore::autosaveDelayMS);
            const Timestamp second = clock->now();
            ASSERT_TRUE(waitUntil([&] { return demo->lastRecoveryDate() == second; }));
            EXPECT_FALSE(demo->isDirty());
        }
    }
}

TEST_F(AutosaveTest, ChangingTheActiveDocumentWritesIt)
{
    auto store = makeStore();
    StitchDocument* demo = store->active();
    StitchDocument* added = store->newDocument();
    autosave(added, store.get());
    EXPECT_EQ(written()->activeID, added->id());
    // The new design became active when it was made; switching back is the sole change here, and
    // it must schedule a write.
    store->setActiveID(demo->id());
    autosave(demo, store.get());
    EXPECT_EQ(written()->activeID, demo->id());
}

TEST_F(AutosaveTest, FlushWritesAtOnceAndCancelsThePendingSave)
{
    auto store = makeStore();
    StitchDocument* demo = store->active();
    StitchDocument* other = store->newDocument();
    other->setName(QStringLiteral("Other"));
    clock->advance(10);
    // The save is still pending after 10 ms. A flush writes before it returns, so the file can be
    // read without waiting.
    ASSERT_TRUE(store->flushRecovery());
    const auto session = written();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->documents.size(), 2);
    EXPECT_EQ(demo->lastRecoveryDate(), session->savedAt);
    EXPECT_EQ(other->lastRecoveryDate(), session->savedAt);
    const std::int64_t flushed = session->sequence;
    clock->advance(5000);
    ASSERT_TRUE(TestWaiting::finishBackgroundWork()); // a write, had one started, has landed
    EXPECT_EQ(writtenSequence(), flushed) << "the cancelled autosave must not write";
}

TEST_F(AutosaveTest, WithoutRecoveryFolderFlushSucceedsAndNothingIsWritten)
{
    VantorStore store(std::nullopt, VantorStore::defaultProjectReader(), clock);
    store.active()->setName(QStringLiteral("Changed"));
    // Without a folder an edit schedules nothing, and a flush with nowhere to write counts as
    // success.
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_TRUE(store.flushRecovery());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(AutosaveTest, UnreadableRecoveryBlocksUntilArchived)
{
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    {
        QFile f(sessionPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"version\":1");
    }
    auto store = makeStore();
    EXPECT_TRUE(store->recoveryBlocked());
    ASSERT_TRUE(store->recoveryError());
    EXPECT_TRUE(store->recoveryError()->startsWith(QStringLiteral("Recovery files were kept unchanged: ")));
    EXPECT_EQ(store->active()->name(), QStringLiteral("BREVANT Badge"));

    const QString error = *store->recoveryError();
    store->active()->setName(QStringLiteral("Edited"));
    // Neither the passing delay nor a flush may touch the unreadable file; the flush reports false
    // and the first error text stays.
    clock->advance(5000);
    EXPECT_FALSE(store->flushRecovery());
    EXPECT_EQ(store->recoveryError(), error);
    QFile f(sessionPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{\"version\":1"));

    // Moves the old file into an "Unrestored-" folder and writes the present designs at once, so
    // the edit made while blocked is in the new session without a clock advance.
    store->restartRecoveryKeepingOldFiles();
    EXPECT_FALSE(store->recoveryBlocked());
    EXPECT_FALSE(store->recoveryError());
    ASSERT_TRUE(written());
    EXPECT_EQ(ProjectFile::decode(written()->documents[0].projectData).name, QStringLiteral("Edited"));
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("Unrestored-*")}, QDir::Dirs).size(), 1);
}

TEST_F(AutosaveTest, ADesignThatCannotBeRecoveredIsLeftOutAndNamed)
{
    auto store = makeStore();
    StitchDocument* demo = store->active();
    StitchDocument* broken = store->newDocument();
    broken->setName(QStringLiteral("Far away"));
    // The x offset is what keeps this design out: the square spans 5,000,000 to 5,000,010, while
    // squares near zero are saved in the other tests.
    broken->edit([&](StitchDocument::Edit& starting) { starting.setShapes({square(QStringLiteral("Off the map"), 10, 5.0e6)}); }, startingContent);
    // False reports that something was left out, yet the write still happens with the designs that
    // can be kept.
    EXPECT_FALSE(store->flushRecovery());
    ASSERT_TRUE(store->recoveryError());
    EXPECT_TRUE(store->recoveryError()->startsWith(QStringLiteral("Autosave could not complete: ")));
    EXPECT_TRUE(store->recoveryError()->contains(QStringLiteral("\u201CFar away\u201D")));
    const auto session = written();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->documents.size(), 1);
    EXPECT_EQ(session->documents[0].id, demo->id());
    EXPECT_TRUE(demo->lastRecoveryDate());
    EXPECT_FALSE(broken->lastRecoveryDate());

    auto alerts = std::make_shared<ScriptedAlerts>();
    alerts->answers = {2}; // Discard
    store->setAlertPresenter(alerts);
    store->close(broken);
    EXPECT_TRUE(store->flushRecovery());
    EXPECT_FALSE(store->recoveryError());
}

// Past the document limit, autosave keeps protecting the first designs in window order and
// names the others; no design count turns it off for everyone.
TEST_F(AutosaveTest, PastTheDocumentLimitTheFirstDesignsStayProtectedAndTheOthersAreNamed)
{
    // One past the limit of 100, and well past it; with 101 open, index 100 and open - 1 are the
    // same design.
    for (const qsizetype open : {qsizetype(101), qsizetype(150)}) {
        SCOPED_TRACE(open);
        QTemporaryDir recoveryFolder;
        auto store = std::make_unique<VantorStore>(recoveryFolder.path(), VantorStore::defaultProjectReader(), clock);
        while (store->documents().size() < open)
            store->newDocument()->edit(
                [](StitchDocument::Edit& starting) { starting.setShapes({square(QStringLiteral("S"), 5)}); },
                startingContent);
        // A copy, so it keeps the original order when designs are closed below.
        const QList<StitchDocument*> documents = store->documents();
        StitchDocument* witness = documents.first();
        auto session = [&] {
            QFile f(QDir(recoveryFolder.path()).filePath(QStringLiteral("session.json")));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            return RecoverySession::decode(f.readAll());
        };
        // Built on each call because the edits rename designs: 101 open gives one name, 150 gives
        // the fifty from index 100 to 149.
        auto expectedNotice = [&] {
            QStringList names;
            for (qsizetype i = RecoveryStore::maximumDocuments; i < store->documents().size(); ++i)
                names.append(QStringLiteral("\u201C%1\u201D").arg(store->documents()[i]->name()));
            return QStringLiteral("Autosave protects at most 100 open designs. Save and close some designs to protect ")
                + names.join(QStringLiteral(", ")) + QLatin1Char('.');
        };
        // An edit inside the limit, one at its last place, one past it, then the active
        // design moved past it.
        const struct {
            qsizetype index;
            QString name;
        } edits[] = {{0, QStringLiteral("First")}, {99, QStringLiteral("Hundredth")}, {open - 1, QStringLiteral("Last")},
                     {100, QStringLiteral("Hundred and first")}};
        for (const auto& edit : edits) {
            documents[edit.index]->setName(edit.name);
            // Making a design active must not win it a place: the first 100 in window order are
            // kept whichever is active.
            store->setActiveID(documents[edit.index]->id());
            const auto before = witness->lastRecoveryDate();
            clock->advance(VantorStore::autosaveDelayMS);
            // The first design is inside the limit, so a completed write gives it a new date. The
            // notice about the others stays in recoveryError() after the first round, so the wait
            // cannot end on an error as autosave() does.
            ASSERT_TRUE(waitUntil([&] { return witness->lastRecoveryDate() != before; })) << "no write came back";
            const RecoverySession written = session();
            ASSERT_EQ(written.documents.size(), 100);
            for (qsizetype i = 0; i < 100; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(written.documents[i].id, documents[i]->id());
                EXPECT_EQ(ProjectLoading::decodeValidated(written.documents[i].projectData).name, documents[i]->name());
                EXPECT_EQ(documents[i]->lastRecoveryDate(), written.savedAt);
            }
            for (qsizetype i = 100; i < open; ++i)
                EXPECT_FALSE(documents[i]->lastRecoveryDate());
            EXPECT_EQ(store->recoveryError(), expectedNotice());
            EXPECT_FALSE(store->recoveryBlocked());
        }
        // False although the first 100 are written, because some designs remain unprotected.
        EXPECT_FALSE(store->flushRecovery());
        EXPECT_EQ(store->recoveryError(), expectedNotice());

        // Closing designs until the rest fit protects them all and clears the notice.
        auto alerts = std::make_shared<ScriptedAlerts>();
        alerts->answers = std::deque<int>(size_t(open), 2); // Discard
        store->setAlertPresenter(alerts);
        // Closing from the front moves later designs inside the limit, so documents.last(), left
        // out until now, ends in the hundredth place and must be in the file.
        while (store->documents().size() > RecoveryStore::maximumDocuments)
            store->close(store->documents().first());
        EXPECT_TRUE(store->flushRecovery());
        EXPECT_FALSE(store->recoveryError());
        const RecoverySession all = session();
        ASSERT_EQ(all.documents.size(), 100);
        EXPECT_EQ(all.documents.last().id, documents.last()->id());
        EXPECT_EQ(ProjectFile::decode(all.documents.last().projectData).name, documents.last()->name());
    }
}

// Builds a real design so that its project data decodes on restore, and gives the entry the same
// id. The zoom of 2.5 lies between the 0.1 and 20 that restore clamps to, so tests override it to
// reach a limit.
RecoveryDocument entryFor(const QString& name, QUuid id = QUuid::createUuid())
{
    StitchDocument document(id, name, {square(name)});
    RecoveryDocument entry;
    entry.id = id;
    entry.projectData = document.saveData(true);
    entry.inspectorTab = QStringLiteral("Stitch");
    entry.mode = QStringLiteral("Stitches");
    entry.zoom = 2.5;
    entry.panX = 4;
    entry.panY = -6;
    return entry;
}

// Call it before building the store; the file name decides whether this is the current session or
// the previous one.
void writeSession(const QString& folder, const RecoverySession& session, const QString& file = QStringLiteral("session.json"))
{
    QDir().mkpath(folder);
    QFile f(QDir(folder).filePath(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(session.encoded());
}

TEST_F(AutosaveTest, RestoreBringsBackDocumentsWithClampedViewState)
{
    RecoverySession session;
    session.sequence = 41;
    session.savedAt = Timestamp{799999123.0};
    RecoveryDocument a = entryFor(QStringLiteral("A"));
    // Out-of-range zooms are brought to the nearest limit, 50 to 20 and b's 0.01 to 0.1, while an
    // unknown mode falls back to thread.
    a.zoom = 50;
    a.mode = QStringLiteral("Bogus");
    a.wasDirty = true;
    RecoveryDocument b = entryFor(QStringLiteral("B"));
    b.zoom = 0.01;
    b.filePath = QStringLiteral("relative/b.corvelloproject");
    b.fileFingerprint = QString(64, QLatin1Char('a'));
    RecoveryDocument c = entryFor(QStringLiteral("C"));
    session.documents = {a, b, c};
    session.activeID = QUuid::createUuid(); // names no document
    writeSession(folder.path(), session);

    auto store = makeStore();
    ASSERT_EQ(store->documents().size(), 3);
    const auto& docs = store->documents();
    EXPECT_EQ(docs[0]->id(), a.id);
    EXPECT_EQ(docs[0]->name(), QStringLiteral("A"));
    EXPECT_EQ(docs[0]->zoom(), 20.0);
    EXPECT_EQ(docs[0]->mode(), CanvasMode::thread);
    EXPECT_TRUE(docs[0]->isDirty());
    EXPECT_EQ(docs[1]->zoom(), 0.1);
    EXPECT_FALSE(docs[1]->fileURL()) << "a relative path is not trusted";
    EXPECT_FALSE(docs[1]->isDirty());
    EXPECT_EQ(docs[2]->mode(), CanvasMode::stitches);
    EXPECT_EQ(docs[2]->inspectorTab(), QStringLiteral("Stitch"));
    EXPECT_EQ(docs[2]->pan(), QSizeF(4, -6));
    EXPECT_EQ(docs[2]->lastRecoveryDate(), session.savedAt);
    EXPECT_EQ(store->active(), docs[0]);
    // Formatted in local time with the system locale, as the message is, so the test does not
    // depend on the machine's time zone or language.
    const QString time = QLocale::system().toString(session.savedAt.toDateTime().toLocalTime().time(), QLocale::ShortFormat);
    EXPECT_EQ(store->recoveryMessage(), QStringLiteral("Restored 3 designs from ") + time + QStringLiteral("."));

    // The next session continues the sequence.
    autosave(docs[0], store.get());
    // The restored session held 41, so the first write after it is 42.
    EXPECT_EQ(writtenSequence(), 42);
}

TEST_F(AutosaveTest, RestoreMessages)
{
    const QString backup =
        QStringLiteral("Recovered the previous complete workspace. The unreadable snapshot was kept for recovery.");
    const struct {
        const char* what;
        int documents;
        bool fromBackup;
        std::optional<QString> messageStart;
    } cases[] = {
        {"one design", 1, false, QStringLiteral("Restored 1 design from ")},
        {"two from the previous session", 2, true, backup},
        {"no designs", 0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        RecoverySession session;
        session.sequence = 3;
        for (int i = 0; i < c.documents; ++i)
            session.documents.append(entryFor(QStringLiteral("D%1").arg(i)));
        // The backup case has no session.json, just the previous session, and gives a different
        // message that names no count.
        writeSession(dir.path(), session, c.fromBackup ? QStringLiteral("previous-session.json") : QStringLiteral("session.json"));
        VantorStore store(dir.path(), VantorStore::defaultProjectReader(), clock);
        // A store opens with at least one design: an empty session brings up the demo, so 0
        // expects 1, while 1 and 2 stay as they are.
        EXPECT_EQ(store.documents().size(), std::max(c.documents, 1));
        if (c.documents == 0) {
            EXPECT_EQ(store.active()->name(), QStringLiteral("BREVANT Badge"));
        }
        if (c.messageStart)
            EXPECT_TRUE(store.recoveryMessage() && store.recoveryMessage()->startsWith(*c.messageStart));
        else
            EXPECT_FALSE(store.recoveryMessage());
    }
}

} // namespace

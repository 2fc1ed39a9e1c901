/*
 * Runs the recovery store against real temporary folders: sessions are saved through it or planted
 * as raw bytes, and the files left behind are then compared byte for byte or decoded. The sequence
 * number marks each session, so a test can tell which save a file came from. Most cases turn on
 * the pair session.json and previous-session.json, where a newer session pushes the current one
 * back. The draft tests hand over projects instead of encoded bytes and demand the same text as a
 * whole encoding, with a bound on how much was formatted again. The last suite checks the
 * session's encoding without a store.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <random>
#include <span>

#include <sys/stat.h>
#include <unistd.h>

#include "App/RecoveryStore.h"
#include "Platform/Json/JsonWriter.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectTestSupport.h"
#include "Document/SharedProjectText.h"
#include "Model/VantorError.h"
#include "Support/ThrownMessage.h"

namespace {

// A real encoded project rather than filler, because validation also decodes the bytes:
// ProjectDataSizeBoundary shows blanks being refused even when their length is allowed.
QByteArray projectBytes(const QString& name)
{
    ProjectFile project;
    project.name = name;
    return project.encoded();
}

// The default identifier is drawn anew on each call, so documents differ unless a test passes the
// same id on purpose, as SessionLimits does.
RecoveryDocument document(const QString& name, QUuid id = QUuid::createUuid())
{
    RecoveryDocument d;
    d.id = id;
    d.projectData = projectBytes(name);
    d.inspectorTab = QStringLiteral("Design");
    d.mode = QStringLiteral("Thread");
    return d;
}

// The save time follows the sequence, so session(5) is stamped 800000005.0. Identifiers are
// random, so two calls with equal arguments encode to different bytes; a test that compares bytes
// must keep the ones it wrote.
RecoverySession session(std::int64_t sequence, qsizetype documents = 1)
{
    RecoverySession s;
    s.sequence = sequence;
    s.savedAt.secondsSinceReference = 800000000.0 + double(sequence);
    for (qsizetype i = 0; i < documents; ++i)
        s.documents.append(document(QStringLiteral("Design %1").arg(i)));
    return s;
}

// A file that cannot be opened reads as empty, just like an empty file. Where that difference
// matters, the test must also check that the file exists or list its folder.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A failed ASSERT leaves only this helper: the failure is recorded, but the calling test carries
// on with the file unwritten.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class RecoveryStoreTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    // The folder's files besides the lock file its owner keeps there.
    QStringList entries() const
    {
        // Hidden brings in names with a leading dot and System brings in dangling links and pipes,
        // so leftovers of those kinds cannot go unnoticed. Sorting by name lets tests compare
        // against a fixed list.
        QStringList all =
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        all.removeOne(RecoveryStore::lockFileName);
        return all;
    }
    QTemporaryDir folder;
};

// Loads from folders whose two files are missing, valid or cut short. Sequence 5 marks the current
// file and 4 the previous one, so the restored number tells which was used. A missing current file
// counts as using the backup too, but only a damaged one with a valid backup is set aside; with no
// valid file to fall back on, load throws and leaves the damaged files in place.
TEST_F(RecoveryStoreTest, LoadMatrix)
{
    enum class File { missing, valid, damaged };
    const struct Case {
        const char* what;
        File current;
        File previous;
        bool fails;
        std::optional<std::int64_t> restoredSequence;
        bool usedBackup;
        bool currentSetAside;
    } cases[] = {
        {"no session", File::missing, File::missing, false, std::nullopt, false, false},
        {"only the current session", File::valid, File::missing, false, 5, false, false},
        {"only the previous session", File::missing, File::valid, false, 4, true, false},
        {"damaged current, valid previous", File::damaged, File::valid, false, 4, true, true},
        {"both damaged", File::damaged, File::damaged, true, std::nullopt, false, false},
        {"only a damaged current", File::damaged, File::missing, true, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString current = QDir(dir.path()).filePath(QStringLiteral("session.json"));
        const QString previous = QDir(dir.path()).filePath(QStringLiteral("previous-session.json"));
        // The first 200 bytes of a valid session are JSON that breaks off midway. They are kept in
        // a variable because another call of session(5) would give other identifiers, and the
        // set-aside file is compared with them later.
        const QByteArray damaged = session(5).encoded().left(200);
        if (c.current != File::missing)
            writeAll(current, c.current == File::valid ? session(5).encoded() : damaged);
        if (c.previous != File::missing)
            writeAll(previous, c.previous == File::valid ? session(4).encoded() : damaged + "x");
        // Listed before the store opens the folder, so a file moved by either the constructor or
        // load shows up as a difference.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);

        RecoveryStore store(dir.path());
        // Stays at its defaults when load throws, so the rows that fail can share the expectations
        // below: no session and no backup used.
        RecoveryStore::Loaded loaded;
        bool failed = false;
        try {
            loaded = store.load();
        } catch (...) {
            failed = true;
        }
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(loaded.session ? std::optional<std::int64_t>(loaded.session->sequence) : std::nullopt, c.restoredSequence);
        EXPECT_EQ(loaded.usedBackup, c.usedBackup);
        // -1 means that no sequence is known, which holds both for an empty folder and after a
        // failed load.
        EXPECT_EQ(store.latestSequence(), c.restoredSequence.value_or(-1));
        const QStringList after = QDir(dir.path()).entryList(QDir::Files);
        if (c.currentSetAside) {
            EXPECT_FALSE(QFile::exists(current));
            // The damaged file is renamed, not deleted, and its bytes must survive unchanged. Its
            // name carries 36 characters between prefix and suffix: "unreadable-.json" has 16, so
            // the whole name has 52.
            const QStringList unreadable = QDir(dir.path()).entryList({QStringLiteral("unreadable-*.json")});
            ASSERT_EQ(unreadable.size(), 1);
            EXPECT_EQ(readAll(QDir(dir.path()).filePath(unreadable.first())), damaged);
            EXPECT_EQ(unreadable.first().size(), QStringLiteral("unreadable-.json").size() + 36);
        } else {
            EXPECT_EQ(after, before) << "no file may move";
        }
    }
}

// Saves one session per row and compares the message thrown, where an empty one means the session
// was accepted. Sequences from 0 through maximumSequence and up to 100 documents pass; identifiers
// must be unique within a session.
TEST_F(RecoveryStoreTest, SessionLimits)
{
    const QUuid shared = QUuid::createUuid();
    // Starts without documents, so the list holds just the two that share an identifier.
    RecoverySession duplicate = session(1, 0);
    duplicate.documents = {document(QStringLiteral("A"), shared), document(QStringLiteral("B"), shared)};
    RecoverySession infiniteZoom = session(1);
    infiniteZoom.documents[0].zoom = std::numeric_limits<double>::infinity();
    RecoverySession nanPan = session(1);
    nanPan.documents[0].panY = std::nan("");
    RecoverySession zeroZoom = session(1);
    // -3 is finite, and the "negative zoom" row expects it to be saved. The zoom and pan rows that
    // are refused hold infinity and NaN.
    zeroZoom.documents[0].zoom = -3;
    RecoverySession version2 = session(1);
    version2.version = 2;

    const QString unsupported = QStringLiteral("Unsupported recovery session.");
    const QString invalidState = QStringLiteral("Recovery contains invalid workspace state.");
    const struct {
        const char* what;
        RecoverySession session;
        QString error;
    } cases[] = {
        {"sequence 0", session(0), {}},
        {"largest sequence", session(RecoveryStore::maximumSequence), {}},
        {"negative sequence", session(-1), unsupported},
        {"sequence past half the range", session(RecoveryStore::maximumSequence + 1), unsupported},
        {"100 documents", session(1, 100), {}},
        {"101 documents", session(1, 101), unsupported},
        {"shared identifier", duplicate, unsupported},
        {"version 2", version2, unsupported},
        {"negative zoom", zeroZoom, {}},
        {"infinite zoom", infiniteZoom, invalidState},
        {"NaN pan", nanPan, invalidState},
    };
    for (const auto& c : cases) {
        // A new folder for each row, because a store drops sessions older than its last: after the
        // row with the largest sequence, the later rows with sequence 1 would not be written at
        // all.
        QTemporaryDir dir;
        RecoveryStore store(dir.path());
        EXPECT_EQ(thrownMessage([&] { store.saveSynchronously(c.session); }), c.error) << c.what;
        // A refused session must not leave a file behind, so validation has to come before
        // anything is put in place.
        EXPECT_EQ(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("session.json"))), c.error.isEmpty()) << c.what;
    }
}

// The limit itself is allowed. At maximumProjectBytes the blanks get past the size check and fail
// with another message; one byte more brings the workspace state message, although the blanks
// would not decode either, so size is checked before decoding.
TEST_F(RecoveryStoreTest, ProjectDataSizeBoundary)
{
    RecoverySession atLimit = session(1);
    atLimit.documents[0].projectData = QByteArray(RecoveryStore::maximumProjectBytes, ' ');
    const QString atLimitError = thrownMessage([&] { RecoveryStore::validate(atLimit); });
    EXPECT_NE(atLimitError, QStringLiteral("Recovery contains invalid workspace state.")); // passes the size check, fails decoding
    EXPECT_FALSE(atLimitError.isEmpty());
    atLimit.documents[0].projectData.append(' ');
    EXPECT_EQ(thrownMessage([&] { RecoveryStore::validate(atLimit); }), QStringLiteral("Recovery contains invalid workspace state."));
}

TEST_F(RecoveryStoreTest, RotationKeepsTheLastValidSessionByteForByte)
{
    RecoveryStore store(folder.path());
    store.saveSynchronously(session(1));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("session.json")});
    const QByteArray first = readAll(path(QStringLiteral("session.json")));
    store.saveSynchronously(session(2));
    EXPECT_EQ(readAll(path(QStringLiteral("previous-session.json"))), first);
    EXPECT_EQ(RecoverySession::decode(readAll(path(QStringLiteral("session.json")))).sequence, 2);

    // A damaged current session never replaces the good copy.
    const QByteArray second = readAll(path(QStringLiteral("session.json")));
    // Changes the file behind the back of the store that wrote it. The store may not assume its
    // own last file is still good: it has to check the content before rotating, and here it keeps
    // session 1 as the backup.
    writeAll(path(QStringLiteral("session.json")), "{not json");
    store.saveSynchronously(session(3));
    EXPECT_EQ(readAll(path(QStringLiteral("previous-session.json"))), first);
    EXPECT_EQ(RecoverySession::decode(readAll(path(QStringLiteral("session.json")))).sequence, 3);
    // The exact listing also shows that no temporary or set-aside file stays behind.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("previous-session.json"), QStringLiteral("session.json")}));
    Q_UNUSED(second);
}

// With 7 on disk, a save of 6 is ignored without an error and without rotating, while another 7 is
// written. The comparison is therefore strictly older, not older or equal.
TEST_F(RecoveryStoreTest, StaleSessionsAreDroppedAndEqualOnesRewritten)
{
    RecoveryStore store(folder.path());
    store.saveSynchronously(session(7));
    const QByteArray seven = readAll(path(QStringLiteral("session.json")));
    store.saveSynchronously(session(6));
    EXPECT_EQ(readAll(path(QStringLiteral("session.json"))), seven);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("previous-session.json"))));
    // Two documents instead of one tell the rewritten session apart from the first with the same
    // sequence.
    RecoverySession again = session(7, 2);
    store.saveSynchronously(again);
    EXPECT_EQ(RecoverySession::decode(readAll(path(QStringLiteral("session.json")))).documents.size(), 2);
}

TEST_F(RecoveryStoreTest, ArchivingMovesBothFilesAndForgetsTheSequence)
{
    RecoveryStore store(folder.path());
    store.saveSynchronously(session(9));
    store.saveSynchronously(session(10));
    const QByteArray current = readAll(path(QStringLiteral("session.json")));
    const QByteArray previous = readAll(path(QStringLiteral("previous-session.json")));
    store.archiveUnreadableSession();
    const QStringList archives = QDir(folder.path()).entryList({QStringLiteral("Unrestored-*")}, QDir::Dirs);
    // Must stop the test on failure, since first() on an empty list is not allowed.
    ASSERT_EQ(archives.size(), 1);
    const QDir archive(path(archives.first()));
    EXPECT_EQ(readAll(archive.filePath(QStringLiteral("session.json"))), current);
    EXPECT_EQ(readAll(archive.filePath(QStringLiteral("previous-session.json"))), previous);
    EXPECT_EQ(store.latestSequence(), -1);
    // Sequence 0 is below the 10 saved earlier and would be dropped as stale if archiving had not
    // reset the sequence to -1. No previous file appears, because archiving left no current one to
    // rotate.
    store.saveSynchronously(session(0));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("session.json"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("previous-session.json"))));
}

TEST_F(RecoveryStoreTest, OversizedAndSpecialFilesAreRefusedWithoutReading)
{
    const QString big = path(QStringLiteral("session.json"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(RecoveryStore::maximumSessionBytes + 1)); // sparse: nothing to read
    }
    EXPECT_EQ(thrownMessage([&] { RecoveryStore::readSnapshot(big); }), QStringLiteral("Recovery data exceeds 256 MB."));
    RecoveryStore store(folder.path());
    EXPECT_EQ(thrownMessage([&] { store.load(); }), QStringLiteral("Recovery data exceeds 256 MB."));

    QTemporaryDir other;
    const QString fifo = QDir(other.path()).filePath(QStringLiteral("session.json"));
    // Opening a pipe for reading normally waits until something opens it for writing, so a store
    // that simply opened the file would hang here instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    RecoveryStore fifoStore(other.path());
    EXPECT_EQ(thrownMessage([&] { fifoStore.load(); }), QStringLiteral("The file could not be read safely."));
    // The same kind of file has a different outcome here: load throws, but loadRecents answers
    // with an empty list.
    ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(other.path()).filePath(QStringLiteral("recent-projects.json"))).constData(), 0600), 0);
    EXPECT_TRUE(fifoStore.loadRecents().isEmpty());
}

TEST_F(RecoveryStoreTest, RecentProjectsRoundTripAndDamagedFilesLoadEmpty)
{
    RecoveryStore store(folder.path());
    EXPECT_TRUE(store.loadRecents().isEmpty());
    RecentProject bare{QStringLiteral("/tmp/a.corvelloproject"), QStringLiteral("A"), Timestamp{812345678.25}, std::nullopt, std::nullopt};
    // Quotes, a character outside ASCII and thumbnail bytes that are not valid UTF-8 check that
    // escaping and binary data survive the round trip.
    RecentProject full{QStringLiteral("/tmp/b.corvelloproject"), QStringLiteral("B \u00B7 \"quoted\""), Timestamp{1.5},
                       QByteArray("\x89PNG\r\n", 6), QStringLiteral("Acme \u00B7 J-7")};
    store.saveRecents({bare, full});
    const QByteArray text = readAll(path(QStringLiteral("recent-projects.json")));
    // The bare entry comes first and holds no brace of its own, so the first closing brace ends
    // it. Absent optional values must leave out their keys altogether.
    const qsizetype firstEntryEnd = text.indexOf('}');
    EXPECT_FALSE(text.left(firstEntryEnd).contains("thumbnail"));
    EXPECT_FALSE(text.left(firstEntryEnd).contains("jobSummary"));
    EXPECT_EQ(store.loadRecents(), (QList<RecentProject>{bare, full}));

    QList<RecentProject> many;
    for (int i = 0; i < 70; ++i)
        many.append({QStringLiteral("/p/%1.corvelloproject").arg(i), QStringLiteral("P"), Timestamp{}, std::nullopt, std::nullopt});
    // Written directly instead of through saveRecents, so the cut from 70 entries to 60 is shown
    // to happen on loading.
    writeAll(path(QStringLiteral("recent-projects.json")), RecentProject::encodeList(many));
    EXPECT_EQ(store.loadRecents().size(), 60);

    // Well-formed JSON with a number where the path should be text: a wrong type empties the list
    // instead of throwing.
    writeAll(path(QStringLiteral("recent-projects.json")), "[{\"path\":1}]");
    EXPECT_TRUE(store.loadRecents().isEmpty());
}

// A symbolic link in the recovery folder is never followed: not to read a session or the
// recent projects from somewhere else, and not to write one there. Each of the store's
// files is tried as a link to a file outside the folder (holding valid content of its
// kind) and as a dangling link to a place outside.
TEST_F(RecoveryStoreTest, LinksInTheFolderAreNeverFollowed)
{
    // Sequence 50 lies above the 1 to 3 saved below. A store that took its sequence from the
    // linked file would drop those saves as stale, and the checks on the decoded sequences would
    // fail.
    const QByteArray outsideSession = session(50).encoded();
    const QByteArray outsideRecents = RecentProject::encodeList(
        {{QStringLiteral("/elsewhere/a.corvelloproject"), QStringLiteral("A"), Timestamp{1}, std::nullopt, std::nullopt}});
    const QString current = QStringLiteral("session.json");
    const QString previous = QStringLiteral("previous-session.json");
    const QString recents = QStringLiteral("recent-projects.json");
    for (const QString& name : {current, previous, recents}) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE((name + (dangling ? QStringLiteral(", dangling") : QString())).toStdString());
            QTemporaryDir recovery, outside;
            const QDir recoveryFolder(recovery.path());
            const QString target = QDir(outside.path()).filePath(QStringLiteral("target.json"));
            const QByteArray content = name == recents ? outsideRecents : outsideSession;
            if (!dangling)
                writeAll(target, content);
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(recoveryFolder.filePath(name)).constData()), 0);

            if (name == recents) {
                RecoveryStore store(recovery.path());
                EXPECT_TRUE(store.loadRecents().isEmpty()) << "the list was read through the link";
                const RecentProject own{QStringLiteral("/here/b.corvelloproject"), QStringLiteral("B"), Timestamp{2},
                                        std::nullopt, std::nullopt};
                // Has to replace the link itself. As links are not read, getting the entry back
                // below shows that the name now belongs to a plain file.
                store.saveRecents({own});
                EXPECT_EQ(store.loadRecents(), QList<RecentProject>{own});
            } else {
                {
                    // This store is gone before the next one opens the folder, so the next knows
                    // session 1 only from the file on disk.
                    RecoveryStore store(recovery.path());
                    // A link is an error and not a missing file, even when it dangles or stands in
                    // for the previous session. The inner check names the worse outcome, a session
                    // that was actually read.
                    EXPECT_NE(thrownMessage([&] { EXPECT_FALSE(store.load().session) << "a session was read through the link"; }),
                              QString());
                    // Saving still works after the failed load, so a link in the folder does not
                    // stop recovery data from being written.
                    store.saveSynchronously(session(1));
                }
                // A store that did not write the current session reads and copies it to
                // rotate it; the one that did links it.
                RecoveryStore store(recovery.path());
                store.saveSynchronously(session(2));
                store.saveSynchronously(session(3));
                EXPECT_EQ(RecoverySession::decode(readAll(recoveryFolder.filePath(current))).sequence, 3);
                EXPECT_EQ(RecoverySession::decode(readAll(recoveryFolder.filePath(previous))).sequence, 2);
            }
            // Nothing outside changed or appeared; the names in the folder are plain files.
            EXPECT_EQ(readAll(target), dangling ? QByteArray() : content);
            // Needed besides the content check above, because readAll cannot tell a missing target
            // from an empty one that was created by following a dangling link.
            EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                      dangling ? QStringList() : QStringList{QStringLiteral("target.json")});
            for (const QString& entry : recoveryFolder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                // lstat describes the link itself. With stat, a link to a plain file would pass as
                // a plain file.
                struct stat status {};
                ASSERT_EQ(::lstat(QFile::encodeName(recoveryFolder.filePath(entry)).constData(), &status), 0);
                EXPECT_TRUE(S_ISREG(status.st_mode)) << entry.toStdString();
            }
        }
    }
}

// A draft is written from the text each design kept of its unchanged parts, streamed to the
// file: after every edit in turn, the file holds exactly the session encoded whole with each
// project encoded whole, and only what the edit changed was formatted again. The design left
// unchanged is taken as it was last written.
TEST_F(RecoveryStoreTest, DraftsAreTheWholeEncodingByteForByteAfterEveryEdit)
{
    // A fixed seed, so each run works on the same commands and the formatting bounds below are
    // tested against the same text.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
    QList<StitchPoint> commands;
    for (int i = 0; i < 60000; ++i)
        commands.append(StitchPoint{coordinate(random), i % 5 ? coordinate(random) : 1.0, StitchCommand::stitch, 0});
    ProjectFile large;
    large.name = QStringLiteral("Large");
    large.importedStitches = StitchList(commands);
    for (int i = 0; i < 20; ++i) {
        EmbroideryShape shape;
        shape.name = QStringLiteral("Shape %1").arg(i);
        shape.polygonContours = {{{0, 0}, {10.0 + i, 0}, {10, 10}}};
        large.shapes.append(shape);
    }
    ProjectFile small;
    small.name = QStringLiteral("Small");
    // Kept for the last step, which assigns it back over all the edits made by then.
    const ProjectFile opened = large;
    auto commandsOf = [](ProjectFile& p) -> StitchList& { return *p.importedStitches; };

    // The edits pile up on one project, so their order matters. mostFormatted is a share of the
    // large design's encoded size: if that were 3,000,000 bytes, moving one command could format
    // at most 600,000. The first step allows 1.1 because nothing is kept yet and the small design
    // is formatted as well. The removal takes three commands before the start of chunk 7 and seven
    // from there on.
    const struct Step {
        const char* name;
        std::function<void(ProjectFile&)> edit;
        double mostFormatted; // of the large design's text
    } steps[] = {
        {"opened", [](ProjectFile&) {}, 1.1},
        {"one command moved",
         [&](ProjectFile& p) { commandsOf(p).replace(31000, StitchPoint{1.5, -2.25, StitchCommand::jump, 0}); }, 0.2},
        {"commands inserted across a chunk boundary",
         [&](ProjectFile& p) {
             const QList<StitchPoint> inserted(5, StitchPoint{3, 4, StitchCommand::stitch, 0});
             // Removes nothing and inserts five commands one position before chunk 4 starts, so
             // they land ahead of the last command of chunk 3.
             commandsOf(p).splice(commandsOf(p).chunkStart(4) - 1, 0,
                                  std::span<const StitchPoint>(inserted.constData(), size_t(inserted.size())));
         },
         0.25},
        {"commands removed across a chunk boundary",
         [&](ProjectFile& p) { commandsOf(p).remove(commandsOf(p).chunkStart(7) - 3, 10); }, 0.25},
        {"a shape edited", [](ProjectFile& p) { p.shapes.edit(4).offsetY = -7; }, 0.05},
        {"undone to the design as it was opened", [&](ProjectFile& p) { p = opened; }, 0.6},
    };
    // One store serves all the steps, as the text kept from one save is what makes the next one
    // cheap.
    RecoveryStore store(folder.path());
    const QUuid largeID = QUuid::createUuid(), smallID = QUuid::createUuid();
    ProjectFile project = large;
    std::int64_t sequence = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit(project);
        // Must rise with each step, otherwise the draft could be dropped as stale and the file
        // would still hold the step before.
        ++sequence;
        RecoveryDraft draft;
        draft.session.sequence = sequence;
        draft.session.savedAt.secondsSinceReference = 800000000.5 + double(sequence);
        draft.session.activeID = largeID;
        RecoveryDocument first = document(QString(), largeID), second = document(QString(), smallID);
        // Left empty on purpose: the bytes come from draft.projects, which matches the documents
        // by position, as do the names and generations.
        first.projectData = second.projectData = QByteArray();
        first.wasDirty = true;
        first.zoom = 2.5;
        draft.session.documents = {first, second};
        draft.projects = {project, small};
        draft.names = {QStringLiteral("Large"), QStringLiteral("Small")};
        // The large design gets a new generation at each step, 101 and then 102, while the small
        // one stays at 7 and so counts as unchanged.
        draft.contentGenerations = {quint64(100 + sequence), 7};

        // The expected session differs from the draft only in its project bytes, encoded whole
        // here, so any difference in the file comes from how the store joined the pieces.
        RecoverySession whole = draft.session;
        whole.documents[0].projectData = project.encoded();
        whole.documents[1].projectData = small.encoded();
        const RecoveryOutcome outcome = store.saveSynchronously(draft);
        ASSERT_FALSE(outcome.error);
        ASSERT_TRUE(outcome.leftOut.isEmpty());
        EXPECT_EQ(outcome.writtenIDs, (QList<QUuid>{largeID, smallID}));
        ASSERT_EQ(readAll(path(QStringLiteral("session.json"))), whole.encoded());
        EXPECT_LE(double(outcome.formattedBytes), step.mostFormatted * double(whole.documents[0].projectData.size()));
    }
}

// The draft and the saves of a design share what they keep of its text: a save right after the
// draft formats only the project's own members around the kept parts, and so does the draft
// after a save that took an edit; the session still holds the whole encoding.
TEST_F(RecoveryStoreTest, TheDraftAndTheSavesOfADesignFormatEachChangeOnce)
{
    ProjectFile project = ProjectTestSupport::everyPartProject(60000);
    const auto text = std::make_shared<SharedProjectText>();
    RecoveryStore store(folder.path());
    const QUuid id = QUuid::createUuid();
    std::int64_t sequence = 0;
    // Captures the project by reference, so each call takes it as it stands then. The generation
    // changes with every draft, so the low count after the save is owed to the shared text and not
    // to a design marked as unchanged.
    const auto draft = [&] {
        ++sequence;
        RecoveryDraft d;
        d.session.sequence = sequence;
        RecoveryDocument entry = document(QString(), id);
        entry.projectData = QByteArray();
        d.session.documents = {entry};
        d.projects = {project};
        d.names = {QStringLiteral("Jacket")};
        d.contentGenerations = {quint64(sequence)};
        d.texts = {text};
        return d;
    };
    const qsizetype ownMembers = 16384; // far below one chunk of commands
    const RecoveryOutcome opened = store.saveSynchronously(draft());
    ASSERT_FALSE(opened.error);
    // The first draft finds nothing kept and must format most of the design; without this check,
    // the small counts that follow would prove little.
    EXPECT_GT(opened.formattedBytes, project.encoded().size() / 2);
    EXPECT_LE(text->checkedPieces(project).formattedBytes, ownMembers) << "a save right after the draft";

    project.importedStitches->replace(30000, ProjectTestSupport::stitch(1.5, -2.25));
    // More than a check: this call formats the changed chunk and leaves it in the shared text.
    // Without it, the next draft would have to format that chunk and exceed its bound.
    EXPECT_GT(text->checkedPieces(project).formattedBytes, ownMembers) << "the save formats the chunk it changed";
    const RecoveryOutcome drafted = store.saveSynchronously(draft());
    ASSERT_FALSE(drafted.error);
    EXPECT_LE(drafted.formattedBytes, ownMembers) << "the draft after that save";
    const RecoverySession written = RecoverySession::decode(readAll(path(QStringLiteral("session.json"))));
    ASSERT_EQ(written.documents.size(), 1);
    EXPECT_EQ(written.documents[0].projectData, project.encoded());
}

TEST_F(RecoveryStoreTest, LoadRemovesTemporaryFilesOfAnInterruptedWrite)
{
    RecoveryStore store(folder.path());
    store.saveSynchronously(session(3));
    // Two forms of temporary name, both with a leading dot, must go, while notes.tmp shows that
    // the ending alone does not get a file deleted. entries() lists hidden files, so one left
    // behind would be seen.
    writeAll(path(QStringLiteral(".session.json.1234.tmp")), "half");
    writeAll(path(QStringLiteral(".corvello-0123456789abcdef.tmp")), "half");
    writeAll(path(QStringLiteral("notes.tmp")), "not ours");
    RecoveryStore next(folder.path());
    ASSERT_TRUE(next.load().session);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("notes.tmp"), QStringLiteral("session.json")}));
}

} // namespace

namespace {

TEST(RecoverySessionTest, ProjectBytesAreWrittenAsCanonicalBase64Strings)
{
    // The sizes cover all three remainders of division by 3, and so each Base64 ending: no
    // padding, one "=" for 2 bytes and two for 1 byte.
    for (int size : {0, 1, 2, 3, 4, 5, 63, 64, 65, 1000}) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 97 + 251) & 0xFF); // plenty of "/" and "+" in the text
        RecoverySession s;
        RecoveryDocument d;
        d.projectData = bytes;
        s.documents = {d};
        JsonWriter reference;
        reference.valueBase64(bytes);
        const QByteArray encoded = s.encoded();
        // The quoted text and the comma after it are part of the match, so extra characters at the
        // end of the value would be noticed.
        EXPECT_TRUE(encoded.contains("\"projectData\":" + reference.bytes() + ",")) << size;
        // These bytes are no project, yet they come back intact: encoding and decoding a session
        // do not look inside, unlike RecoveryStore::validate.
        EXPECT_EQ(RecoverySession::decode(encoded).documents[0].projectData, bytes) << size;
    }
}

// The session is written as a stream, each project's bytes arriving in pieces of any
// length: whatever the split, and whatever the blocks the text is handed over in, the
// blocks join into exactly the text encoded whole.
TEST(RecoverySessionTest, StreamedTextIsTheWholeEncoding)
{
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        RecoverySession s = session(round);
        s.activeID = round % 2 ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt;
        s.documents.clear();
        const int documents = int(random() % 4);
        QList<QList<QByteArray>> projects;
        for (int d = 0; d < documents; ++d) {
            // The qualification is required: the variable's own name already hides the helper
            // within its initializer.
            RecoveryDocument document = ::document(QStringLiteral("D%1").arg(d));
            // Now and then larger than the blocks the text goes out in.
            const qsizetype size = round % 10 == 3 && d == 0 ? 3 * 1048576 + 1 : qsizetype(random() % 200);
            document.projectData = QByteArray(size, Qt::Uninitialized);
            for (char& c : document.projectData)
                c = char(random());
            if (d % 2)
                document.filePath = QStringLiteral("/p/\"quoted\"/%1.corvelloproject").arg(d);
            // Pieces of random lengths, empty ones among them, or none: the projectData then.
            QList<QByteArray> pieces;
            if (random() % 3) {
                qsizetype begin = 0;
                // The body runs at least once, so a project of size 0 gets one empty piece instead
                // of an empty list, which would mean that projectData is to be used. A random
                // length of 0 adds an empty piece and makes no progress, and the loop simply tries
                // again.
                do {
                    const qsizetype end = std::min(size, begin + qsizetype(random() % 20));
                    pieces.append(document.projectData.sliced(begin, end - begin));
                    begin = end;
                } while (begin < size);
                // Once there are pieces, they alone decide what is written, so it must not matter
                // whether projectData still holds the bytes or is empty.
                document.projectData = random() % 2 ? QByteArray() : document.projectData;
            }
            projects.append(pieces);
            s.documents.append(document);
        }
        QByteArray streamed;
        qsizetype blocks = 0;
        s.writeEncoded(projects, [&](QByteArrayView block) {
            streamed.append(block);
            ++blocks;
        });
        // Filled in only after streaming, so the writer saw the session as it was; encoded() then
        // needs the joined bytes in place.
        for (qsizetype d = 0; d < projects.size(); ++d)
            if (!projects[d].isEmpty())
                s.documents[d].projectData = projects[d].join();
        EXPECT_EQ(streamed, s.encoded()) << round;
        // Keeps the writer from handing over a block for each small piece: for 200,000 bytes of
        // text, at most 2 + 3 = 5 blocks are allowed.
        EXPECT_LE(blocks, 2 + streamed.size() / 65536) << round;
    }
}

} // namespace

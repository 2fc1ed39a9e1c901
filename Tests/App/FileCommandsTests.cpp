/*
 * Drives a store through opening, saving and closing files in a temporary folder, and checks its
 * documents, its error message and the bytes on disk. A test typically builds a file's bytes with
 * the helpers, writes them, has the store open the file and then works on the active document. The
 * file panel and the alerts are scripted: answers are queued before the command that asks for
 * them, and what was shown is read afterwards. Reading, tracing and writing can go on in the
 * background, so tests wait for them to end before they look at the outcome.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include "Document/ProjectFile.h"
#include "Document/ProjectTestSupport.h"
#include "Document/ProjectValidation.h"
#include "Engine/DST.h"
#include "Engine/StitchBufferReserve.h"
#include "Platform/Images/ImageCodec.h"
#include "Platform/Json/TextCodec.h"
#include "StoreTestSupport.h"
#include "SharedViews/WorkspaceSettings.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace file_commands_tests {

namespace {

// A 10 by 10 square starting at x. Squares at 0 and 20 cover 0 to 10 and 20 to 30, so a design of
// both has two shapes that do not touch.
EmbroideryShape square(const QString& name, double x = 0.0)
{
    EmbroideryShape shape;
    shape.name = name;
    shape.polygonContours = {{{x, 0}, {x + 10, 0}, {x + 10, 10}, {x, 10}}};
    return shape;
}

// An encoded project with one shape. Without an identifier the file carries none; a test passes
// one when it has to tell whether the opened design kept it.
QByteArray projectBytes(const QString& name, std::optional<QUuid> projectID = std::nullopt)
{
    ProjectFile project;
    project.name = name;
    project.shapes = {square(QStringLiteral("Square"))};
    project.projectID = projectID;
    return project.encoded();
}

// Twenty stitches half a unit apart that zigzag between y 0 and 1. The last, i = 19, lies at (9.5,
// 1), and the end command is put on that same point so that it adds no movement.
QByteArray dstBytes()
{
    QList<StitchPoint> plan;
    for (int i = 0; i < 20; ++i)
        plan.append(StitchPoint{i * 0.5, (i % 2) * 1.0, StitchCommand::stitch, 0});
    plan.append(StitchPoint{9.5, 1.0, StitchCommand::end, 0});
    return EmbroideryEngine::encodeDST(plan, QStringLiteral("T"));
}

// A red rectangle in the middle of a white image, which gives the trace an outline to find. At 48
// by 32 it covers x 12 to 35 and y 8 to 23.
QByteArray pngBytes(int width = 48, int height = 32)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = height / 4; y < 3 * height / 4; ++y)
        for (int x = width / 4; x < 3 * width / 4; ++x)
            image.setPixelColor(x, y, QColor(200, 20, 30));
    return ImageCodec::encodePng(image);
}

// Keeps the store's recovery folder inside the same temporary folder as the test's files. The
// panel and the alerts are shared with the store, so a test can queue answers and read titles
// while the store uses them.
class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        // The shared settings object outlives a test, so clearing the stored settings is not
        // enough: it has to read them again or it would keep the values of the test before.
        WorkspaceSettings::shared().reload();
        store = std::make_unique<VantorStore>(QDir(folder.path()).filePath(QStringLiteral("Recovery")),
                                              VantorStore::defaultProjectReader(), clock);
        store->setFilePanel(panel);
        store->setAlertPresenter(alerts);
    }
    // Creates the file or replaces what it held, which is how tests play another program changing
    // it. The file is closed on return, so the bytes are complete before the store opens it.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(folder.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    // Gives empty bytes for a file that cannot be opened, so a missing file and an empty one look
    // the same here.
    QByteArray read(const QString& file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::unique_ptr<VantorStore> store;
};

// Opens one file for each row. An accepted file has to add one active document of the expected
// kind; a refused one has to leave the documents and the active one as they were and report the
// exact sentence.
TEST_F(FileCommandsTest, OpeningRoutesByExtensionAndRefusesBadInputWithItsSentence)
{
    ProjectFile newer;
    newer.name = QStringLiteral("Future");
    newer.version = 9;
    // A DST header takes 512 bytes, so the inserted record becomes the first command of the
    // design. The length 3 is given because the bytes contain zeros, at which a plain C string
    // would end.
    QByteArray sequin = dstBytes();
    sequin.insert(512, QByteArray("\x00\x00\x43", 3));

    const QString notReadSafely = QStringLiteral("The file could not be read safely.");
    const QString unreadableImage = QStringLiteral("The image could not be opened. Choose a PNG, JPEG, TIFF, or HEIC image.");
    enum class Kind { project, stitches, image, refused };
    const struct Case {
        const char* file;
        QByteArray bytes;
        Kind kind;
        // The full error message for a refused file, otherwise the new document's name. A project
        // takes the name stored in it, a DST file or picture the file's name without its
        // extension: Logo.dst gives Logo.
        QString nameOrMessage;
    } cases[] = {
        {"Badge.corvelloproject", projectBytes(QStringLiteral("Stored name")), Kind::project, QStringLiteral("Stored name")},
        {"Upper.CORVELLOPROJECT", projectBytes(QStringLiteral("Upper")), Kind::project, QStringLiteral("Upper")},
        {"Logo.dst", dstBytes(), Kind::stitches, QStringLiteral("Logo")},
        {"Mixed.Dst", dstBytes(), Kind::stitches, QStringLiteral("Mixed")},
        {"Flower.png", pngBytes(), Kind::image, QStringLiteral("Flower")},
        {"Photo.PNG", pngBytes(), Kind::image, QStringLiteral("Photo")},
        // Malformed data has no sentence of its own: the message names the file. A sentence
        // of its own is given after the file's name.
        {"Truncated.corvelloproject", projectBytes(QStringLiteral("T")).left(40), Kind::refused,
         QStringLiteral("The file \u201CTruncated.corvelloproject\u201D could not be opened: The data couldn\u2019t be "
                        "read because it isn\u2019t in the correct format.")},
        {"No name.corvelloproject", QByteArray("{\"version\":3}"), Kind::refused,
         QStringLiteral("The file \u201CNo name.corvelloproject\u201D could not be opened: The data couldn\u2019t be "
                        "read because it isn\u2019t in the correct format.")},
        {"Newer.corvelloproject", newer.encoded(), Kind::refused,
         QStringLiteral("Newer.corvelloproject: This project requires a newer version of Tavolin Vantor.")},
        {"Sequin.dst", sequin, Kind::refused, QStringLiteral("Sequin.dst: Sequin DST commands are not supported.")},
        {"Short.dst", dstBytes().left(100), Kind::refused, QStringLiteral("Short.dst: This file is not a complete Tajima DST design.")},
        {"Empty.png", QByteArray(), Kind::refused, "Empty.png: " + unreadableImage},
        {"Notes.png", QByteArray("just some text\n"), Kind::refused, "Notes.png: " + unreadableImage},
        {"Notes.txt", QByteArray("just some text\n"), Kind::refused, "Notes.txt: " + unreadableImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        store->setErrorMessage(std::nullopt);
        // Documents of earlier rows stay open, so the checks compare with the state just before
        // this file and not with fixed counts.
        const QList<StitchDocument*> before = store->documents();
        const auto activeBefore = store->activeID();
        openAndWait(*store, QUrl::fromLocalFile(write(QString::fromLatin1(c.file), c.bytes)));
        if (c.kind == Kind::refused) {
            EXPECT_EQ(store->errorMessage(), c.nameOrMessage);
            EXPECT_EQ(store->documents(), before);
            EXPECT_EQ(store->activeID(), activeBefore);
            continue;
        }
        // The text after the check is evaluated only when the check fails, which is when there is
        // a message to dereference.
        EXPECT_FALSE(store->errorMessage()) << store->errorMessage()->toStdString();
        ASSERT_EQ(store->documents().size(), before.size() + 1);
        StitchDocument* opened = store->active();
        ASSERT_EQ(opened, store->documents().last());
        EXPECT_EQ(opened->name(), c.nameOrMessage);
        // A picture's design is the trace's: unsaved once the traced artwork is in.
        EXPECT_EQ(opened->isDirty(), c.kind == Kind::image && !store->isImporting());
        // Only a project stays linked to its file. A design from a DST file or a picture has no
        // project file yet.
        EXPECT_EQ(opened->fileURL().has_value(), c.kind == Kind::project);
        if (c.kind == Kind::project) {
            // The fingerprint is the SHA-256 of the bytes that were read. A later save in place
            // compares it with the file to notice changes made elsewhere.
            EXPECT_EQ(opened->fileFingerprint(), TextCodec::sha256Hex(c.bytes));
        }
        if (c.kind == Kind::stitches) {
            EXPECT_TRUE(opened->rawStitches());
            EXPECT_EQ(opened->mode(), CanvasMode::stitches);
            EXPECT_TRUE(opened->shapes().isEmpty());
        }
        if (c.kind == Kind::image) {
            // Traced in the background, which may already have ended while the file was read.
            ASSERT_TRUE(waitUntil([&] { return !store->isImporting(); }));
            // The document keeps the picture's original bytes, not a new encoding of the decoded
            // image.
            EXPECT_EQ(opened->imageData(), c.bytes);
            EXPECT_EQ(opened->sourceName(), QString::fromLatin1(c.file));
        }
    }
    EXPECT_EQ(store->recentProjects().size(), 2); // the two projects, not the DST or image documents
    ASSERT_TRUE(waitUntil([&] { return !store->isImporting(); }));
}

TEST_F(FileCommandsTest, SpecialAndOversizedFilesAreRefusedWithoutBlocking)
{
    const QString fifo = path(QStringLiteral("Pipe.corvelloproject"));
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here. A store that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = path(QStringLiteral("Huge.png"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit: 128 * 1024 * 1024 is 134217728.
        ASSERT_TRUE(f.resize(134217729)); // sparse
    }
    const qsizetype count = store->documents().size();
    openAndWait(*store, QUrl::fromLocalFile(fifo));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Pipe.corvelloproject: The file could not be read safely."));
    store->setErrorMessage(std::nullopt); // the user saw it off
    openAndWait(*store, QUrl::fromLocalFile(big));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Huge.png: This file exceeds the 128 MB import limit."));
    store->setErrorMessage(std::nullopt);
    // A folder is named as one.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Designs")));
    openAndWait(*store, QUrl::fromLocalFile(path(QStringLiteral("Designs"))));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("\u201CDesigns\u201D is a folder, not a file."));
    store->setErrorMessage(std::nullopt);
    // An address that is not a local file is passed over without a message, unlike the three
    // refusals before it.
    openAndWait(*store, QUrl(QStringLiteral("https://example.com/a.corvelloproject")));
    EXPECT_FALSE(store->errorMessage());
    EXPECT_EQ(store->documents().size(), count);
}

TEST_F(FileCommandsTest, AProjectAlreadyOpenIsActivatedAndAnIdentifierClashGetsAFreshOne)
{
    const QUuid designID = QUuid::createUuid();
    // The identifier is written into the file so that the byte copy made later carries the same
    // one and brings about the clash.
    const QString file = write(QStringLiteral("Badge.corvelloproject"), projectBytes(QStringLiteral("Badge"), designID));
    openAndWait(*store, QUrl::fromLocalFile(file));
    StitchDocument* first = store->active();
    EXPECT_EQ(first->id(), designID);
    // Makes another document active; otherwise the next check would hold even if opening the file
    // again did nothing.
    store->newDocument();
    openAndWait(*store, QUrl::fromLocalFile(folder.path() + QStringLiteral("/.//Badge.corvelloproject")));
    EXPECT_EQ(store->active(), first) << "the same file under another spelling only activates";
    const qsizetype count = store->documents().size();

    const QString copy = write(QStringLiteral("Copy.corvelloproject"), read(file));
    openAndWait(*store, QUrl::fromLocalFile(copy));
    ASSERT_EQ(store->documents().size(), count + 1);
    // Two open documents cannot share an identifier, because the store finds and activates them by
    // it. The copy gets a new one and the design opened first keeps its own.
    EXPECT_NE(store->active()->id(), designID);
    EXPECT_EQ(store->active()->name(), QStringLiteral("Badge"));
    EXPECT_TRUE(store->document(designID));

    // An open file that has become invalid reports its error and is not activated.
    store->setActiveID(store->documents().first()->id());
    // A lone brace is not complete JSON. The file is read again although its design is open, so
    // the error appears instead of a switch to that design.
    write(QStringLiteral("Badge.corvelloproject"), "{");
    openAndWait(*store, QUrl::fromLocalFile(file));
    EXPECT_TRUE(store->errorMessage());
    EXPECT_NE(store->active(), first);
}

TEST_F(FileCommandsTest, WorkingAndDiskCopiesAreNewUnsavedDocuments)
{
    // Exactly 128 MB, the largest size allowed. Spaces are no project, so this may fail for
    // another reason; the check only rules out the size message. One byte more has to bring it.
    QByteArray atLimit(134217728, ' ');
    store->openSharedWorkingCopy(atLimit);
    EXPECT_NE(store->errorMessage(), QStringLiteral("This project exceeds the 128 MB import limit.")); // size passes
    atLimit.append(' ');
    store->openSharedWorkingCopy(atLimit);
    EXPECT_EQ(store->errorMessage(), QStringLiteral("This project exceeds the 128 MB import limit."));
    // Lets go of the 128 MB before the rest of the test.
    atLimit = QByteArray();

    const QUuid designID = QUuid::createUuid();
    store->openSharedWorkingCopy(projectBytes(QStringLiteral("Cap"), designID));
    StitchDocument* working = store->active();
    EXPECT_EQ(working->name(), QStringLiteral("Cap \u00B7 working copy"));
    // The working copy gets an identifier of its own, so it can be open beside the original
    // design. It has no file and is dirty from the start, as its content is not saved anywhere as
    // a project yet.
    EXPECT_NE(working->id(), designID);
    EXPECT_TRUE(working->isDirty());
    EXPECT_FALSE(working->fileURL());

    const QString file = write(QStringLiteral("Disk.corvelloproject"), projectBytes(QStringLiteral("Disk")));
    openAndWait(*store, QUrl::fromLocalFile(file));
    StitchDocument* linked = store->active();
    // The file changes after it was opened, so the two versions can be told apart: the disk copy
    // has to show the new name while the linked document keeps Disk.
    write(QStringLiteral("Disk.corvelloproject"), projectBytes(QStringLiteral("Changed elsewhere")));
    store->openDiskCopy(linked);
    ASSERT_TRUE(waitUntil([&] { return !store->isOpening(); }));
    StitchDocument* copy = store->active();
    EXPECT_NE(copy, linked);
    EXPECT_EQ(copy->name(), QStringLiteral("Changed elsewhere \u00B7 disk copy"));
    EXPECT_TRUE(copy->isDirty());
    EXPECT_FALSE(copy->fileURL());
    EXPECT_EQ(linked->name(), QStringLiteral("Disk"));
    // Only the project opened from its file counts as recent; the working copy and the disk copy
    // add nothing.
    EXPECT_EQ(store->recentProjects().size(), 1);

    const qsizetype count = store->documents().size();
    store->openDiskCopy(working); // no file: nothing
    EXPECT_EQ(store->documents().size(), count);
}

// Follows one document through the cases in which a save may or may not replace the file:
// unchanged on disk, changed by another program, saved elsewhere, and linked without a
// fingerprint. Each step starts from the link and fingerprint that the one before left.
TEST_F(FileCommandsTest, SavingGuardsTheFileOnDisk)
{
    const QString file = write(QStringLiteral("Jacket.corvelloproject"), projectBytes(QStringLiteral("Jacket")));
    openAndWait(*store, QUrl::fromLocalFile(file));
    StitchDocument* document = store->active();
    document->edit([&](StitchDocument::Edit& starting) { starting.setShapes({square(QStringLiteral("A")), square(QStringLiteral("B"), 20)}); }, startingContent);
    ASSERT_TRUE(store->saveAndWait(document, false));
    EXPECT_FALSE(document->isDirty());
    // The save has to replace the fingerprint with that of the bytes it wrote. With the old one,
    // the next save in place would take the store's own write for a change made elsewhere.
    EXPECT_EQ(document->fileFingerprint(), TextCodec::sha256Hex(read(file)));
    EXPECT_TRUE(panel->titles.isEmpty()) << "an in-place save asks nothing";
    document->setName(QStringLiteral("Jacket 2"));
    ASSERT_TRUE(store->saveAndWait(document, false)) << "the first save renewed the fingerprint";

    // Another program changes the file: the in-place save is refused and the file kept.
    const QByteArray theirs = projectBytes(QStringLiteral("Theirs"));
    // The document still has the fingerprint of its own last save, so these bytes no longer match
    // it.
    write(QStringLiteral("Jacket.corvelloproject"), theirs);
    document->setName(QStringLiteral("Mine"));
    EXPECT_FALSE(store->saveAndWait(document, false));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("This project changed on disk after you opened it. Use Save As to keep "
                                                    "your edits without overwriting the other version."));
    EXPECT_EQ(read(file), theirs);
    EXPECT_TRUE(document->isDirty());

    // Save As writes elsewhere, keeps the name and links the new file.
    panel->saveAnswers.push_back(path(QStringLiteral("Other name.corvelloproject")));
    // The second argument asks for a new place even though the document has a file. The link then
    // moves to that file, and the one changed by the other program stays as it is.
    ASSERT_TRUE(store->saveAndWait(document, true));
    EXPECT_EQ(panel->titles.last(), QStringLiteral("Save editable project"));
    EXPECT_EQ(panel->suggestedNames.last(), QStringLiteral("Mine"));
    EXPECT_EQ(document->name(), QStringLiteral("Mine"));
    EXPECT_EQ(document->fileURL(), path(QStringLiteral("Other name.corvelloproject")));
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(read(file), theirs);

    // A link without a verified fingerprint is never overwritten in place.
    FileLink unverified = *document->fileLink();
    // Keeps the link's path but drops the fingerprint, so the store has nothing to compare the
    // file with and has to refuse, although the file is in fact the one it wrote.
    unverified.fingerprint.reset();
    document->setFileLink(unverified);
    EXPECT_FALSE(store->saveAndWait(document, false));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("The saved file has not been verified against this recovered project. "
                                                    "Use Save As to preserve both versions."));

    // A cancelled panel reports nothing.
    store->setErrorMessage(std::nullopt);
    StitchDocument* fresh = store->newDocument();
    // A new document has no file, so even a plain save asks the panel. No answer is queued, which
    // counts as cancelling.
    EXPECT_FALSE(store->saveAndWait(fresh, false));
    EXPECT_FALSE(store->errorMessage());
}

// The store remembers which write of a design was applied last only while the design is open:
// a day of designs saved and closed leaves nothing behind, and saving again after a reopen
// still links the file.
TEST_F(FileCommandsTest, ClosedDesignsLeaveNoRecordOfTheirSaves)
{
    const QString file = write(QStringLiteral("Cap.corvelloproject"), projectBytes(QStringLiteral("Cap")));
    // Five rounds on the same file: a record left by a closed design would show as a count above 1
    // after the next save or above 0 after the next close.
    for (int round = 0; round < 5; ++round) {
        openAndWait(*store, QUrl::fromLocalFile(file));
        StitchDocument* document = store->active();
        document->setName(QStringLiteral("Cap %1").arg(round));
        ASSERT_TRUE(store->saveAndWait(document, false));
        EXPECT_EQ(store->rememberedSaves(), 1);
        EXPECT_EQ(document->fileFingerprint(), TextCodec::sha256Hex(read(file)));
        // Closing with Save: the design goes once its write has ended.
        document->setName(QStringLiteral("Cap closed %1").arg(round));
        // Answer 0 is the alert's first button, Save.
        alerts->answers.push_back(0);
        store->close(document);
        // The pointer is only compared as an address here. The document may already be deleted, so
        // it must not be dereferenced after the close.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store->documents().contains(document); }));
        EXPECT_EQ(store->rememberedSaves(), 0);
        EXPECT_EQ(ProjectFile::decode(read(file)).name, QStringLiteral("Cap closed %1").arg(round));
    }
}

// A design with every part a file holds, saved in place after an edit and after its recovery
// draft: the file holds the encoder's bytes of the design as it stood when the save was asked
// for, byte for byte, though the design is edited again before the write is done, and the
// design's fingerprint is theirs, so the next save in place goes through.
TEST_F(FileCommandsTest, TheSavedFileIsTheDesignAsItStoodAtTheSave)
{
    const QString file = write(QStringLiteral("Jacket.corvelloproject"), ProjectTestSupport::everyPartProject(50000).encoded());
    ASSERT_TRUE(openAndWait(*store, QUrl::fromLocalFile(file)));
    StitchDocument* document = store->active();
    ASSERT_TRUE(document && document->fileURL() == file);
    // Moves one command as one edit, on a copy of the list. The design must have raw stitches and
    // the index must lie within them.
    const auto moveCommand = [&](qsizetype index, double x) {
        document->edit([&](StitchDocument::Edit& edit) {
            StitchList commands = *document->rawStitches();
            StitchPoint moved = commands.at(index);
            moved.x = x;
            commands.replace(index, moved);
            edit.setRawStitches(commands);
        });
    };
    moveCommand(20000, 12.5);
    ASSERT_TRUE(store->flushRecovery());
    // Comes after the recovery draft, so content encoded for the draft is out of date when the
    // save starts. A save that wrote it unchanged would miss this move.
    moveCommand(40000, -3.25);
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        // Taken before the save is asked for, since the name changes right after. In the second
        // round these bytes hold the name Edited while saving 0, and the file must not hold Edited
        // while saving 1.
        const QByteArray atSave = document->projectFile(true).encoded();
        ASSERT_EQ(document->projectFile(true).revisions->size(), 2);
        // This call returns without waiting for the write, which leaves room for the edit on the
        // next line.
        ASSERT_TRUE(store->save(document, false));
        document->setName(QStringLiteral("Edited while saving %1").arg(save));
        ASSERT_TRUE(waitUntil([&] { return !store->isSaving(document); }));
        EXPECT_FALSE(store->errorMessage()) << store->errorMessage().value_or(QString()).toStdString();
        EXPECT_EQ(read(file), atSave);
        // The fingerprint belongs to the bytes written, not to the design as edited since. The
        // second round depends on it: with any other value its save in place would be refused.
        EXPECT_EQ(document->fileFingerprint(), TextCodec::sha256Hex(atSave));
        EXPECT_TRUE(document->isDirty()) << "the edit made while saving is not in the file";
    }
}

// The room kept for reading and inspecting plans again follows the largest plan open: the
// opened file's, a larger one edited in another design, none once every design is closed.
TEST_F(FileCommandsTest, TheRoomKeptForReadingFollowsTheLargestPlanOpen)
{
    ASSERT_TRUE(openAndWait(*store, QUrl::fromLocalFile(write(QStringLiteral("Logo.dst"), dstBytes()))));
    StitchDocument* opened = store->active();
    ASSERT_TRUE(opened && opened->stitches().size() > 1);
    // With one design open, the room kept is the size of its plan.
    EXPECT_EQ(StitchBufferReserve::limit(), opened->stitches().size());

    StitchDocument* larger = store->newDocument();
    QList<StitchPoint> commands;
    // 99 stitches and the end command make 100, well above the twenty stitches of the DST file, so
    // this plan has to become the one that sets the limit.
    for (int i = 0; i < 99; ++i)
        commands.append(StitchPoint{i * 0.5, 0, StitchCommand::stitch, 0});
    commands.append(StitchPoint{49.5, 0, StitchCommand::end, 0});
    larger->edit([&](StitchDocument::Edit& edit) { edit.setRawStitches(StitchList(commands)); });
    larger->setMode(CanvasMode::stitches);
    larger->regenerate();
    // The new plan is not ready when regenerate returns, so the limit is awaited and not read at
    // once.
    ASSERT_TRUE(waitUntil([&] { return StitchBufferReserve::limit() == larger->stitches().size(); }));
    EXPECT_EQ(larger->stitches().size(), commands.size());

    alerts->answers.push_back(2); // Discard
    store->close(larger);
    // The limit has to fall back to the smaller plan still open, not stay at the largest ever
    // seen.
    EXPECT_EQ(StitchBufferReserve::limit(), opened->stitches().size());
    store->close(opened);
    EXPECT_EQ(StitchBufferReserve::limit(), 0);
}

// Every name the file system holds is saved, new and in place: Chinese and Latin names of
// 200, 240 and 255 bytes (the extension included). Nothing but the projects is left beside
// them.
TEST_F(FileCommandsTest, SavesUnderEveryNameTheFileSystemHolds)
{
    const QString extension = QStringLiteral(".corvelloproject");
    QStringList saved;
    for (const bool chinese : {true, false}) {
        for (const qsizetype bytes : {200, 240, 255}) {
            // This character takes three bytes in UTF-8 and the extension 16. For 200 bytes, 184 /
            // 3 gives 61 characters or 183 bytes, and one b fills the gap. The Latin names need no
            // filler.
            QString name = chinese ? QStringLiteral("\u5F69").repeated((bytes - extension.size()) / 3)
                                   : QStringLiteral("a").repeated(bytes - extension.size());
            name += QStringLiteral("b").repeated(bytes - extension.size() - name.toUtf8().size()) + extension;
            ASSERT_EQ(name.toUtf8().size(), bytes);
            SCOPED_TRACE(bytes);
            SCOPED_TRACE(chinese ? "Chinese" : "Latin");
            StitchDocument* document = store->newDocument();
            document->edit([&](StitchDocument::Edit& starting) { starting.setShapes({square(QStringLiteral("A"))}); }, startingContent);
            panel->saveAnswers.push_back(path(name));
            // The document has no file yet, so the queued path is used up here. The second save
            // below has no answer waiting and has to write over the same file.
            ASSERT_TRUE(store->saveAndWait(document, false)) << store->errorMessage().value_or(QString()).toStdString();
            EXPECT_EQ(document->fileURL(), path(name));
            EXPECT_EQ(document->fileFingerprint(), TextCodec::sha256Hex(read(path(name))));
            document->edit([&](StitchDocument::Edit& starting) { starting.setShapes({square(QStringLiteral("A")), square(QStringLiteral("B"), 20)}); }, startingContent);
            ASSERT_TRUE(store->saveAndWait(document, false)) << store->errorMessage().value_or(QString()).toStdString();
            EXPECT_EQ(ProjectFile::decode(read(path(name))).shapes.size(), 2);
            EXPECT_FALSE(document->isDirty());
            saved.append(name);
        }
    }
    saved.append(QStringLiteral("Recovery"));
    saved.sort();
    // Hidden and system entries are listed too, so a temporary file left by a save would be seen.
    // Both lists are sorted before they are compared, since the names were collected in the order
    // of saving.
    QStringList entries
        = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.sort();
    EXPECT_EQ(entries, saved);
}

TEST_F(FileCommandsTest, SaveRefusesAProjectThatCouldNotBeOpenedAgain)
{
    StitchDocument* document = store->newDocument();
    // Five million units from the origin, which is beyond what the check made on opening accepts.
    document->edit([&](StitchDocument::Edit& starting) { starting.setShapes({square(QStringLiteral("Far"), 5.0e6)}); }, startingContent);
    panel->saveAnswers.push_back(path(QStringLiteral("Far.corvelloproject")));
    QString refusal;
    // Runs the same check directly to learn its sentence, so the test does not repeat the wording.
    // If the check let the design pass, the text would stay empty and the assertion after it would
    // stop the test.
    try {
        ProjectValidation::validate(document->projectFile(true));
    } catch (const UserFacingError& error) {
        refusal = error.message();
    }
    ASSERT_FALSE(refusal.isEmpty());
    EXPECT_FALSE(store->saveAndWait(document, false));
    EXPECT_EQ(store->errorMessage(), refusal) << "the sentence of opening's check";
    // The refusal has to come before anything is written: no file, no link, and the document still
    // dirty.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Far.corvelloproject"))));
    EXPECT_TRUE(document->isDirty());
    EXPECT_FALSE(document->fileURL());
}

TEST_F(FileCommandsTest, CloseAlertButtons)
{
    // What to queue for the file panel: nothing, an empty answer that cancels it, or a path. Only
    // the Save button leads to the panel, so the other rows queue nothing.
    enum class Panel { none, cancel, choose };
    const struct Case {
        const char* what;
        // The place of the button in the alert's list: 0 Save, 1 Cancel, 2 Discard. An alert
        // dismissed without a button gives -1 and has to act like Cancel.
        int button;
        Panel panelAnswer;
        bool closes;
    } cases[] = {
        {"Save, then cancel the panel", 0, Panel::cancel, false},
        {"Save to a file", 0, Panel::choose, true},
        {"Cancel", 1, Panel::none, false},
        {"Discard", 2, Panel::none, true},
        {"dismissed", -1, Panel::none, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StitchDocument* document = store->newDocument();
        // The name appears in the alert's question, and setting it makes the document dirty, as
        // the next line requires before the close.
        document->setName(QStringLiteral("Patch"));
        ASSERT_TRUE(document->isDirty());
        alerts->answers.push_back(c.button);
        if (c.panelAnswer == Panel::cancel)
            panel->saveAnswers.push_back(std::nullopt);
        // Numbered by row, so a file saved by one row cannot satisfy or spoil the check of
        // another: the row that saves is the second and writes close1.
        const QString file = path(QStringLiteral("close%1.corvelloproject").arg(n++));
        if (c.panelAnswer == Panel::choose)
            panel->saveAnswers.push_back(file);
        store->setErrorMessage(std::nullopt);
        // Becomes null when the document is deleted. From the close on, the document is reached
        // only through this guard, since two of the rows end with it closed.
        QPointer<StitchDocument> guard(document);
        store->close(document);
        // A document saved on closing closes when its write has ended.
        ASSERT_TRUE(waitUntil([&] { return !guard || !store->isSaving(guard.data()); }));
        const Alert& alert = alerts->shown.last();
        EXPECT_EQ(alert.messageText, QStringLiteral("Save changes to \u201CPatch\u201D?"));
        EXPECT_EQ(alert.informativeText, QStringLiteral("Your edits have not been saved."));
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Discard")}));
        // For a closed document the guard may be null, which the list does not contain, so the
        // check holds either way.
        EXPECT_EQ(store->documents().contains(guard.data()), !c.closes);
        EXPECT_FALSE(store->errorMessage());
        if (!c.closes) {
            EXPECT_TRUE(guard && guard->isDirty());
        }
        EXPECT_EQ(QFile::exists(file), c.panelAnswer == Panel::choose);
    }
}

} // namespace

} // namespace file_commands_tests

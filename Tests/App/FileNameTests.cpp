#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <cstdio>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "App/RecoveryStore.h"
#include "Application/QuitGuard.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectFileAccess.h"
#include "Platform/Core/SettingsStatus.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Json/TextCodec.h"
#include "SharedViews/WorkspaceSettings.h"
#include "StoreTestSupport.h"
#include "Support/ByteNamedFiles.h"
#include "Support/ReadOnlyFolder.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace file_name_tests {

namespace {

// Set in the child run: the home folder's bytes, percent-encoded.
const char* const kChildHome = "CORVELLO_FILE_NAME_CHILD_HOME";

// The middle of a file name: valid UTF-8 and three kinds of bytes that are not.
struct NameCase {
    const char* label;
    QByteArray bytes;
    const char* shown;
};

const NameCase kNames[] = {
    {"valid UTF-8", QByteArray("\xC3\xA9t\xC3\xA9"), nullptr},
    {"bytes 0xff 0xfe", QByteArray("\xFF\xFE"), "\\xFF\\xFE"},
    {"overlong sequence", QByteArray("\xC0\xAF"), "\\xC0\\xAF"},
    {"lone continuation byte", QByteArray("\x80"), "\\x80"},
};

// What Qt makes of the bytes; for valid UTF-8, a name with U+FFFD in it all the same.
QByteArray siblingOf(const QByteArray& middle)
{
    const QByteArray lossy = QFile::encodeName(QFile::decodeName(middle));
    return lossy == middle ? QByteArray("\xEF\xBF\xBD") : lossy;
}

QByteArray projectBytes(const QString& name)
{
    ProjectFile project;
    project.name = name;
    EmbroideryShape shape;
    shape.name = QStringLiteral("Square");
    shape.polygonContours = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    project.shapes = {shape};
    return project.encoded();
}

QString sentence(const QString& shownPath)
{
    return QStringLiteral("\u201C%1\u201D is not a valid UTF-8 file name; rename it to open it.").arg(shownPath);
}

class FileNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.dir.isValid());
        QSettings().clear();
        WorkspaceSettings::shared().reload();
        store = std::make_unique<VantorStore>(std::nullopt, VantorStore::defaultProjectReader(), clock);
        store->setFilePanel(panel);
    }

    // The project named by `middle` and its U+FFFD sibling, each with a project of its own.
    struct Pair {
        QByteArray real;
        QByteArray sibling;
        QByteArray realBytes;
        QByteArray siblingBytes;
        QString shownReal;
    };
    Pair makePair(const NameCase& name, const QByteArray& extension = ".corvelloproject")
    {
        Pair pair;
        pair.real = folder.bytes() + "/a" + name.bytes + extension;
        pair.sibling = folder.bytes() + "/a" + siblingOf(name.bytes) + extension;
        pair.realBytes = projectBytes(QStringLiteral("Real"));
        pair.siblingBytes = projectBytes(QStringLiteral("Sibling"));
        EXPECT_TRUE(ByteNamedFiles::write(pair.real, pair.realBytes));
        EXPECT_TRUE(ByteNamedFiles::write(pair.sibling, pair.siblingBytes));
        if (name.shown)
            pair.shownReal = folder.dir.path() + QStringLiteral("/a") + QString::fromUtf8(name.shown) + QString::fromUtf8(extension);
        return pair;
    }
    // Both files hold what they held.
    void expectUntouched(const Pair& pair)
    {
        EXPECT_TRUE(ByteNamedFiles::read(pair.sibling) == pair.siblingBytes) << "the U+FFFD sibling was written";
        EXPECT_TRUE(ByteNamedFiles::read(pair.real) == pair.realBytes) << "the named file was written";
    }
    QStringList documentNames() const
    {
        QStringList names;
        for (StitchDocument* d : store->documents())
            names.append(d->name());
        return names;
    }

    ByteNamedFiles::Folder folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    std::unique_ptr<VantorStore> store;
};

// Every door a name comes in by: the command line, an address with its bytes (a drop, the
// desktop's hand-over) and Qt's text of the name (the open panel, a recent project).
TEST_F(FileNameTest, OpeningANameThatIsNotUtf8RefusesItAndOpensNoOtherFile)
{
    enum class Door { argument, address, text };
    for (const NameCase& name : kNames) {
        for (const Door door : {Door::argument, Door::address, Door::text}) {
            SCOPED_TRACE(name.label);
            SCOPED_TRACE(int(door));
            const Pair pair = makePair(name);
            store->setErrorMessage(std::nullopt);
            const QStringList before = documentNames();
            switch (door) {
            case Door::argument: {
                // As the program's start judges argv: relative to the working folder.
                const LocalFileName::Checked checked =
                    LocalFileName::fromArgument(QByteArray("a") + name.bytes + ".corvelloproject", folder.bytes());
                if (checked.path)
                    openAndWait(*store, QUrl::fromLocalFile(*checked.path));
                else
                    store->setErrorMessage(checked.refusal);
                break;
            }
            case Door::address:
                openAndWait(*store, QUrl::fromEncoded("file://" + pair.real.toPercentEncoding("/")));
                break;
            case Door::text:
                openAndWait(*store, QUrl::fromLocalFile(QFile::decodeName(pair.real)));
                break;
            }
            if (!name.shown) {
                EXPECT_FALSE(store->errorMessage());
                ASSERT_TRUE(store->active());
                EXPECT_EQ(store->active()->name(), QStringLiteral("Real"));
                store->close(store->active());
            } else {
                EXPECT_EQ(store->errorMessage(), sentence(pair.shownReal));
                EXPECT_EQ(documentNames(), before) << "no document may open in its place";
            }
            expectUntouched(pair);
            ByteNamedFiles::clear(folder.bytes());
        }
    }
}

// Saving onto a name chosen in the save panel (Qt's text of it), and Ctrl+S of a document
// whose link is such a text (a session kept by an earlier version): the file with U+FFFD in its
// name is never written in its place.
TEST_F(FileNameTest, SavingToANameThatIsNotUtf8WritesNoOtherFile)
{
    for (const NameCase& name : kNames) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(name.label);
            SCOPED_TRACE(inPlace ? "in place" : "save panel");
            const Pair pair = makePair(name);
            const QString text = QFile::decodeName(pair.real);
            StitchDocument* document = store->newDocument();
            document->setName(QStringLiteral("Edited"));
            if (inPlace) {
                // What an earlier version kept: the text, and the fingerprint of what it read through it.
                document->setFileLink(FileLink{text, std::nullopt,
                                               TextCodec::sha256Hex(name.shown ? pair.siblingBytes : pair.realBytes), QString()});
            } else {
                panel->saveAnswers.push_back(text);
            }
            store->setErrorMessage(std::nullopt);
            const bool saved = store->saveAndWait(document, false);
            if (!name.shown) {
                EXPECT_TRUE(saved) << store->errorMessage().value_or(QString()).toStdString();
                EXPECT_EQ(ProjectFile::decode(*ByteNamedFiles::read(pair.real)).name, QStringLiteral("Edited"));
                EXPECT_TRUE(ByteNamedFiles::read(pair.sibling) == pair.siblingBytes) << "the U+FFFD sibling was written";
            } else {
                EXPECT_FALSE(saved);
                EXPECT_EQ(store->errorMessage(), sentence(pair.shownReal));
                expectUntouched(pair);
                EXPECT_TRUE(document->isDirty());
            }
            store->close(document);
            ByteNamedFiles::clear(folder.bytes());
        }
    }
}

// A home folder named with such bytes: recovery goes into it or nowhere, never into a folder
// beside it named with U+FFFD, which holds a session of its own that must stay as it is.
TEST_F(FileNameTest, RecoveryGoesOnlyToTheFolderTheEnvironmentNames)
{
    const QByteArray savedHome = qgetenv("HOME");
    for (const NameCase& name : kNames) {
        SCOPED_TRACE(name.label);
        const QByteArray home = folder.bytes() + "/h" + name.bytes;
        const QByteArray sibling = folder.bytes() + "/h" + siblingOf(name.bytes);
        ASSERT_EQ(::mkdir(home.constData(), 0755), 0);
        ASSERT_EQ(::mkdir(sibling.constData(), 0755), 0);
        const QByteArray kept = sibling + "/session.json";
        ASSERT_TRUE(ByteNamedFiles::write(kept, "{}"));
        qputenv("HOME", home);
        {
            const std::optional<QString> directory = RecoveryStore::defaultDirectory();
            VantorStore withRecovery(directory, VantorStore::defaultProjectReader(), clock);
            StitchDocument* document = withRecovery.newDocument();
            document->setName(QStringLiteral("Kept"));
            withRecovery.flushRecovery();
            if (!name.shown) {
                ASSERT_TRUE(directory);
                EXPECT_TRUE(QFile::encodeName(*directory).startsWith(home + '/'));
                EXPECT_TRUE(QFile::exists(QDir(*directory).filePath(RecoveryStore::sessionFileName)));
            } else {
                EXPECT_FALSE(directory) << directory->toStdString();
                EXPECT_TRUE(ByteNamedFiles::tree(home).isEmpty());
                // As the program's start leaves it: blocked, with the sentence, so that quitting
                // asks to save what nothing else keeps.
                withRecovery.setRecoveryBlocked(true);
                withRecovery.setRecoveryError(LocalFileName::userFolderProblem());
                EXPECT_FALSE(withRecovery.flushRecovery());
                QuitGuard::StoreDocuments documents(withRecovery);
                ScriptedAlerts prompt;
                prompt.answers.push_back(1); // Cancel
                EXPECT_EQ(QuitGuard::decide(&documents, prompt), QuitGuard::Reply::cancel);
                ASSERT_EQ(prompt.shown.size(), 1);
                EXPECT_EQ(prompt.shown.first().informativeText, withRecovery.recoveryError());
            }
        }
        qputenv("HOME", savedHome);
        EXPECT_EQ(ByteNamedFiles::tree(sibling), QList<QByteArray>{"session.json"});
        EXPECT_EQ(ByteNamedFiles::read(kept), QByteArray("{}"));
        ByteNamedFiles::clear(folder.bytes());
    }
}

// Run in a child process whose home folder the parent names: the program's start with it,
// settings written and a session flushed, before anything else reads the platform's paths.
TEST(FileNameChild, WritesSettingsAndRecovery)
{
    const QByteArray home = qgetenv(kChildHome);
    if (home.isEmpty())
        GTEST_SKIP() << "run by FileNameHome.SettingsAndRecoveryStayInTheNamedHomeOrNowhere";
    qputenv("HOME", QByteArray::fromPercentEncoding(home));
    const std::optional<QString> problem = LocalFileName::holdSettingsToTheNamedFolder();
    std::printf("problem: %s\n", problem ? problem->toUtf8().constData() : "none");
    {
        QSettings settings;
        settings.setValue(QStringLiteral("probe"), 7);
        settings.sync();
        std::printf("settings: %d\n", int(settings.status()));
        EXPECT_EQ(QSettings().value(QStringLiteral("probe")).toInt(), 7) << "kept for the session";
    }
    // A change of a setting says why it is not kept, in the same words as the start.
    SettingsStatus::store(QStringLiteral("units"), QStringLiteral("mm"));
    const std::optional<QString> notice = SettingsStatus::shared().notice();
    std::printf("notice: %s\n", notice ? notice->toUtf8().constData() : "none");
    VantorStore store(RecoveryStore::defaultDirectory(), VantorStore::defaultProjectReader());
    store.newDocument();
    store.flushRecovery();
    std::fflush(stdout);
}

TEST(FileNameHome, SettingsAndRecoveryStayInTheNamedHomeOrNowhere)
{
    for (const NameCase& name : kNames) {
        SCOPED_TRACE(name.label);
        ByteNamedFiles::Folder folder;
        const QByteArray home = folder.bytes() + "/h" + name.bytes;
        ASSERT_EQ(::mkdir(home.constData(), 0755), 0);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildHome), QString::fromLatin1(home.toPercentEncoding()));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=FileNameChild.*"), QStringLiteral("--gtest_brief=1")});
        ASSERT_TRUE(child.waitForFinished(TestWaiting::generousMS));
        const QByteArray output = child.readAllStandardOutput();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();

        // Nothing beside the home folder, whatever happened inside it.
        QList<QByteArray> beside = ByteNamedFiles::tree(folder.bytes());
        beside.removeIf([](const QByteArray& path) { return path.contains('/'); });
        EXPECT_EQ(beside, QList<QByteArray>{QByteArray("h") + name.bytes});
        const QList<QByteArray> inside = ByteNamedFiles::tree(home);
        if (!name.shown) {
            EXPECT_TRUE(output.contains("problem: none")) << output.toStdString();
            EXPECT_TRUE(output.contains("notice: none")) << output.toStdString();
            EXPECT_TRUE(inside.contains(".qttest/config")) << "the settings are kept in the named home";
            EXPECT_TRUE(std::any_of(inside.begin(), inside.end(), [](const QByteArray& p) { return p.endsWith("Recovery/session.json"); }));
        } else {
            EXPECT_TRUE(output.contains(QStringLiteral("the folder \u201C%1/h%2\u201D is not a valid UTF-8 file name")
                                            .arg(folder.dir.path(), QString::fromUtf8(name.shown))
                                            .toUtf8()))
                << output.toStdString();
            EXPECT_TRUE(inside.isEmpty()) << inside.join(' ').toStdString();
            const QByteArray problem = output.mid(output.indexOf("problem: ") + 9).split('\n').value(0);
            EXPECT_TRUE(output.contains("notice: " + problem)) << output.toStdString();
        }
    }
}

TEST_F(FileNameTest, AProjectReachedThroughALinkAndItsPathOpensOnce)
{
    const QByteArray root = folder.bytes();
    ASSERT_TRUE(ByteNamedFiles::write(root + "/Badge.corvelloproject", projectBytes(QStringLiteral("Badge"))));
    ASSERT_EQ(::symlink("Badge.corvelloproject", (root + "/Link.corvelloproject").constData()), 0);
    ASSERT_EQ(::mkdir((root + "/designs").constData(), 0755), 0);
    ASSERT_EQ(::symlink("..", (root + "/designs/up").constData()), 0);
    ASSERT_EQ(::link((root + "/Badge.corvelloproject").constData(), (root + "/Hard.corvelloproject").constData()), 0);

    const QString path = folder.dir.path();
    openAndWait(*store, QUrl::fromLocalFile(path + QStringLiteral("/Link.corvelloproject")));
    ASSERT_TRUE(store->active());
    StitchDocument* first = store->active();
    const qsizetype count = store->documents().size();
    for (const QString& other : {QStringLiteral("/Badge.corvelloproject"), QStringLiteral("/designs/up/Badge.corvelloproject"),
                                 QStringLiteral("/designs/up/Link.corvelloproject"), QStringLiteral("/Hard.corvelloproject")}) {
        SCOPED_TRACE(other.toStdString());
        store->newDocument();
        openAndWait(*store, QUrl::fromLocalFile(path + other));
        EXPECT_EQ(store->active(), first) << "the same file only activates its tab";
        EXPECT_EQ(store->documents().size(), count + 1);
        store->close(store->documents().last());
    }
}

// A recovery folder that cannot be made is named by its whole path, with what stands in the
// way: a file where a folder should be, or a folder above it that takes no new entries (a
// read-only home).
TEST_F(FileNameTest, ARecoveryFolderThatCannotBeMadeIsNamedWholeWithTheCause)
{
    const QString root = folder.dir.path();
    struct Case {
        const char* label;
        QString blocking; // made as a file
        QString readOnly; // made as a folder that refuses new entries
        QString recovery;
        QString message; // %1: the recovery folder's whole path
    };
    const Case cases[] = {
        {"the folder itself", QStringLiteral("/Recovery"), QString(), QStringLiteral("/Recovery"),
         QStringLiteral("The folder \u201C%1\u201D could not be created: a file named \u201CRecovery\u201D is in the way. "
                        "Move or rename that file.")},
        {"a folder above it", QStringLiteral("/BREVANT Corvello"), QString(), QStringLiteral("/BREVANT Corvello/Recovery"),
         QStringLiteral("The folder \u201C%1\u201D could not be created: a file named \u201CBREVANT Corvello\u201D is in "
                        "the way. Move or rename that file.")},
        {"a read-only home", QString(), QStringLiteral("/home"), QStringLiteral("/home/.local/share/BREVANT Corvello/Recovery"),
         QStringLiteral("The folder \u201C%1\u201D could not be created: Permission denied.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<ReadOnlyFolder> readOnly;
        if (!c.readOnly.isEmpty()) {
            readOnly.emplace(root + c.readOnly);
            if (!readOnly->skipReason().isEmpty()) {
                std::printf("%s skipped: %s\n", c.label, qPrintable(readOnly->skipReason()));
                continue;
            }
        } else {
            ASSERT_TRUE(ByteNamedFiles::write(QFile::encodeName(root + c.blocking), "not a folder"));
        }
        const QString message = c.message.arg(root + c.recovery);
        RecoveryStore recovery(root + c.recovery);
        try {
            recovery.saveRecents({});
            ADD_FAILURE() << "the list was written";
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.message(), message);
            EXPECT_EQ(error.errorCode(), c.blocking.isEmpty() ? EACCES : ENOTDIR);
        }
        // The store says the same after its autosave.
        VantorStore withRecovery(root + c.recovery, VantorStore::defaultProjectReader(), clock);
        withRecovery.newDocument()->setName(QStringLiteral("Changed"));
        EXPECT_FALSE(withRecovery.flushRecovery());
        EXPECT_EQ(withRecovery.recoveryError(), QStringLiteral("Autosave could not complete: ") + message);
        if (!c.blocking.isEmpty()) {
            EXPECT_EQ(ByteNamedFiles::read(QFile::encodeName(root + c.blocking)), QByteArray("not a folder"));
        }
        readOnly.reset();
        ByteNamedFiles::clear(folder.bytes());
    }
}

} // namespace

} // namespace file_name_tests

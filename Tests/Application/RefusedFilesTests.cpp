#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <optional>

#include <sys/stat.h>

#include "App/VantorStore.h"
#include "Application/SingleInstance.h"
#include "Document/ProjectFile.h"
#include "Platform/Files/LocalFileName.h"
#include "Support/ByteNamedFiles.h"
#include "Support/CaseNames.h"
#include "Support/FatMount.h"
#include "Support/LaunchedWindow.h"
#include "Support/Waiting.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/EditorArea.h"
#include "Workspace/ProjectLibraryController.h"

namespace refused_files_tests {

namespace {

QByteArray project(const QString& name)
{
    ProjectFile file;
    file.name = name;
    EmbroideryShape shape;
    shape.polygonContours = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    file.shapes = {shape};
    return file.encoded();
}

// A file of the batch: its name's bytes, what it holds (nothing: it is missing), and why it is
// refused (empty for a file that opens).
struct File {
    QByteArray name;
    std::optional<QByteArray> content;
    QString reason;
};

const QString kUnreadableImage = QStringLiteral("The image could not be opened. Choose a PNG, JPEG, TIFF, or HEIC image.");

// Five files in `folder` as a user hands them over together: one opens, four are refused, each
// for a reason of its own kind.
QList<File> fiveFiles(const QByteArray& folder)
{
    const QByteArray notUtf8 = QByteArrayLiteral("Badge \xFF\xFE.corvelloproject");
    return {
        {"Gone.corvelloproject", std::nullopt,
         QStringLiteral("The file \u201CGone.corvelloproject\u201D could not be opened: No such file or directory.")},
        {"Good.corvelloproject", project(QStringLiteral("Good")), QString()},
        {"Notes.corvelloproject", QByteArray("just some notes\n"),
         QStringLiteral("The file \u201CNotes.corvelloproject\u201D could not be opened: The data couldn\u2019t be read because it "
                        "isn\u2019t in the correct format.")},
        {"Scan.png", QByteArray("not an image\n"), kUnreadableImage},
        {notUtf8, project(QStringLiteral("Badge")), LocalFileName::notUtf8Sentence(folder + '/' + notUtf8)},
    };
}

// The ways several files reach the running copy at once.
enum class Way { commandLine, laterStart, drop, recentProjects };

struct Row {
    const char* name;
    Way way;
};

void PrintTo(const Row& row, std::ostream* os) { CaseNames::print(row.name, os); }

std::string rowName(const ::testing::TestParamInfo<Row>& row) { return row.param.name; }

class RefusedFiles : public LaunchedWindow, public ::testing::WithParamInterface<Row> {
protected:
    std::shared_ptr<StoreClock> storeClock() const override { return std::make_shared<HeldClock>(); }

    void SetUp() override
    {
        LaunchedWindow::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(::mkdir((files.bytes() + "/designs").constData(), 0700), 0);
    }

    QByteArray folder() const { return files.bytes() + "/designs"; }

    void write(const QList<File>& batch) const
    {
        for (const File& file : batch) {
            if (file.content) {
                ASSERT_TRUE(ByteNamedFiles::write(folder() + '/' + file.name, *file.content));
            }
        }
    }

    // Opens the files the way the row names, and waits until the store has said what it
    // refused (or, where nothing is refused, until every file that opens has).
    void open(Way way, const QList<File>& batch)
    {
        QList<QByteArray> names;
        for (const File& file : batch)
            names.append(file.name);
        switch (way) {
        case Way::commandLine:
            app->openArguments(names, folder());
            break;
        case Way::laterStart:
            handOver(names);
            break;
        case Way::drop: {
            QList<QUrl> urls;
            for (const QByteArray& name : names)
                urls.append(QUrl::fromEncoded("file://" + (folder() + '/' + name).toPercentEncoding("/")));
            QMimeData data;
            data.setUrls(urls);
            // Dragged in from a file manager and let go over the design.
            DesignCanvas* canvas = window->editorArea()->canvas();
            const QPoint at = canvas->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &enter);
            EXPECT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &drop);
            EXPECT_TRUE(drop.isAccepted());
            break;
        }
        case Way::recentProjects: {
            // One card after the other, as the paths the recent list keeps as text.
            ProjectLibraryController library(app->store());
            for (const QByteArray& name : names)
                library.openRecent(QFile::decodeName(folder() + '/' + name));
            break;
        }
        }
        // Files are read in the background: their refusals join the alert as their reads end.
        const VantorStore* store = app->store();
        ASSERT_TRUE(TestWaiting::runEventsUntil(
            [&] {
                return window->errorAlert() && !store->isImporting() && !store->isOpening()
                    && window->errorAlert()->text() == store->errorMessage();
            },
            TestWaiting::generousMS));
    }

    // A later start from a terminal in the folder, with the same home: it hands its arguments
    // to the running copy (the owner below, wired as the program's start wires it) and ends.
    void handOver(const QList<QByteArray>& names)
    {
        const QString home = files.dir.path() + QStringLiteral("/home");
        if (!owner) {
            owner.emplace(home + QStringLiteral("/.local/share/Corvello/Corvello/BREVANT Corvello/Recovery"));
            ASSERT_EQ(owner->start({}, SingleInstance::currentWorkingDirectory()), SingleInstance::Outcome::primary);
            owner->listen({});
            QObject::connect(&*owner, &SingleInstance::argumentsReceived, app.get(),
                             [this](const QList<QByteArray>& handed, const QByteArray& workingDirectory) {
                                 app->openArguments(handed, workingDirectory);
                             });
        }
        QStringList quoted;
        for (const QByteArray& name : names) {
            QString escaped;
            for (const char byte : name)
                escaped += QStringLiteral("\\%1").arg(uint(static_cast<unsigned char>(byte)), 3, 8, QLatin1Char('0'));
            quoted.append(QStringLiteral("\"$(printf '%1')\"").arg(escaped));
        }
        QProcess later;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.remove(QString::fromLatin1(variable));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        later.setProcessEnvironment(environment);
        later.setWorkingDirectory(QFile::decodeName(folder()));
        // The names' bytes as a shell passes them; QProcess would hand them over as UTF-8.
        later.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + quoted.join(QLatin1Char(' ')), QStringLiteral(CORVELLO_EXECUTABLE)});
        ASSERT_TRUE(later.waitForStarted());
        ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return later.state() == QProcess::NotRunning; }, TestWaiting::generousMS));
        ASSERT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    }

    QStringList documentNames() const
    {
        QStringList names;
        for (const StitchDocument* document : app->store()->documents())
            names.append(document->name());
        return names;
    }

    void dismissAlert()
    {
        QPointer<QMessageBox> alert = window->errorAlert();
        ASSERT_TRUE(alert);
        alert->button(QMessageBox::Ok)->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(app->store()->errorMessage());
        EXPECT_FALSE(window->errorAlert());
    }

    ByteNamedFiles::Folder files;
    std::optional<SingleInstance> owner;
};

// Every file of the batch that could not be opened has a line of its own in one alert, which
// names the file and gives its reason; the file that could be opened is open. A file refused on
// its own is said in its own sentence, as before.
TEST_P(RefusedFiles, EachRefusedFileIsNamedWithItsReasonInOneAlert)
{
    const Way way = GetParam().way;
    const QList<File> batch = fiveFiles(folder());
    write(batch);
    open(way, batch);

    QMessageBox* alert = window->errorAlert();
    ASSERT_TRUE(alert);
    const QStringList lines = alert->text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("4 files could not be opened:"));
    EXPECT_EQ(lines.size(), 5) << alert->text().toStdString();
    for (const File& file : batch) {
        if (file.reason.isEmpty())
            continue;
        const QString name = LocalFileName::shown(file.name);
        const qsizetype said = std::count_if(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return line.startsWith(QStringLiteral("\u2022 ")) && line.endsWith(file.reason) && line.contains(name);
        });
        EXPECT_EQ(said, 1) << name.toStdString() << " in\n" << alert->text().toStdString();
    }
    EXPECT_TRUE(alert->detailedText().isEmpty());
    EXPECT_TRUE(documentNames().contains(QStringLiteral("Good")));
    EXPECT_FALSE(documentNames().contains(QStringLiteral("Badge")));
    dismissAlert();

    open(way, {batch.first()});
    ASSERT_TRUE(window->errorAlert());
    EXPECT_EQ(window->errorAlert()->text(), batch.first().reason);
    dismissAlert();
}

INSTANTIATE_TEST_SUITE_P(Ways, RefusedFiles,
                         ::testing::Values(Row{"CommandLine", Way::commandLine}, Row{"LaterStart", Way::laterStart},
                                           Row{"Drop", Way::drop}, Row{"RecentProjects", Way::recentProjects}),
                         rowName);

class ManyRefusedFiles : public RefusedFiles {};

File missing(const QString& name)
{
    return {name.toUtf8(), std::nullopt, QStringLiteral("The file \u201C%1\u201D could not be opened: No such file or directory.").arg(name)};
}

// A long list: the alert lists the first refused files, as many as fit, and how many more there
// are; its details list every one, and it stays within the screen.
TEST_F(ManyRefusedFiles, ALongListIsGivenWholeInTheDetails)
{
    struct Case {
        const char* what;
        QList<File> batch;
        qsizetype listed;
    };
    QList<File> twenty;
    for (int i = 1; i <= 10; ++i) {
        twenty.append(missing(QStringLiteral("Missing %1.corvelloproject").arg(i)));
        twenty.append({QStringLiteral("Present %1.corvelloproject").arg(i).toUtf8(), project(QStringLiteral("Present %1").arg(i)), QString()});
    }
    QList<File> longNames;
    for (const QChar letter : {u'a', u'b', u'c', u'd'})
        longNames.append(missing(QString(230, letter) + QStringLiteral(".corvelloproject")));
    const Case cases[] = {
        {"twenty arguments, ten of them missing", twenty, 8},
        {"four missing files with names of 246 characters", longNames, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.batch);
        open(Way::commandLine, c.batch);

        QMessageBox* alert = window->errorAlert();
        ASSERT_TRUE(alert);
        QStringList lines;
        for (const File& file : c.batch) {
            if (!file.reason.isEmpty())
                lines.append(QStringLiteral("\u2022 ") + file.reason);
        }
        EXPECT_EQ(alert->text(), QStringLiteral("%1 files could not be opened:\n").arg(lines.size())
                                     + lines.mid(0, c.listed).join(QLatin1Char('\n'))
                                     + QStringLiteral("\nand %1 more (see the details).").arg(lines.size() - c.listed));
        EXPECT_EQ(alert->detailedText(), lines.join(QLatin1Char('\n')));
        for (const File& file : c.batch) {
            if (file.reason.isEmpty()) {
                EXPECT_TRUE(documentNames().contains(QFileInfo(QString::fromUtf8(file.name)).completeBaseName()));
            }
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
        EXPECT_LE(alert->frameGeometry().height(), alert->screen()->availableGeometry().height());
        dismissAlert();
    }
}

class SilentStickHandOver : public RefusedFiles {};

// Eight projects handed over from a stick that stopped answering wait for the stick, and nothing
// else does: a later start's project from the internal disk opens and its missing file is said
// in the window while the stick is silent. Once the stick answers, its projects open in the
// order they were handed over.
TEST_F(SilentStickHandOver, EightProjectsWaitingOnASilentStickLeaveTheNextHandOverFree)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to read from: " << stick.whyNot().toStdString();
    QList<QByteArray> onStick;
    QStringList stickNames;
    for (int i = 1; i <= 8; ++i) {
        stickNames.append(QStringLiteral("Stick %1").arg(i));
        onStick.append(QFile::encodeName(stick.filePath(stickNames.last() + QStringLiteral(".corvelloproject"))));
        ASSERT_TRUE(ByteNamedFiles::write(onStick.last(), project(stickNames.last())));
    }
    const QList<File> fromDisk = {{"Good.corvelloproject", project(QStringLiteral("Good")), QString()}, missing(QStringLiteral("Gone.corvelloproject"))};
    write(fromDisk);
    const pid_t daemon = stick.daemon();
    ASSERT_GT(daemon, 0);
    const FatMount::Resume resume{daemon};
    ASSERT_TRUE(FatMount::stop(daemon));

    handOver(onStick);
    handOver({fromDisk[0].name, fromDisk[1].name});
    const VantorStore* store = app->store();
    ASSERT_TRUE(TestWaiting::runEventsUntil(
        [&] { return documentNames().contains(QStringLiteral("Good")) && window->errorAlert(); }, TestWaiting::generousMS))
        << "the internal disk's files waited for the stick";
    EXPECT_EQ(window->errorAlert()->text(), fromDisk[1].reason);
    EXPECT_TRUE(store->isOpening());
    for (const QString& name : stickNames)
        EXPECT_FALSE(documentNames().contains(name));

    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !store->isOpening(); }, TestWaiting::generousMS));
    const QStringList names = documentNames();
    EXPECT_EQ(names.mid(names.indexOf(QStringLiteral("Good")) + 1), stickNames);
}

class HeldHandOver : public RefusedFiles {};

// A later start hands over five files, two of them on a stick whose reads are held: one opens,
// two are refused at once and shown in an alert, and the held ones (a file that is no project,
// a missing one) are refused once the stick answers. Whether the user answers the alert before
// their reads end, or as they end, before the alert could show them, every refused file reaches
// the user: what the alert did not show comes in an alert of its own, and nothing twice.
TEST_F(HeldHandOver, EveryRefusedFileIsNamedHoweverTheReadsEndAroundTheAnswer)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to hold the reads: " << stick.whyNot().toStdString();
    const QByteArray notUtf8 = QByteArrayLiteral("Badge \xFF\xFE.corvelloproject");
    const QList<File> onDisk = {{"X.corvelloproject", project(QStringLiteral("X")), QString()},
                                missing(QStringLiteral("missing1.corvelloproject")),
                                {notUtf8, project(QStringLiteral("Badge")), LocalFileName::notUtf8Sentence(folder() + '/' + notUtf8)}};
    write(onDisk);
    const QByteArray bad = QFile::encodeName(stick.filePath(QStringLiteral("bad.corvelloproject")));
    const QByteArray missing2 = QFile::encodeName(stick.filePath(QStringLiteral("missing2.corvelloproject")));
    ASSERT_TRUE(ByteNamedFiles::write(bad, QByteArray("not a project")));
    VantorStore* store = app->store();
    for (const bool answeredFirst : {true, false}) {
        SCOPED_TRACE(answeredFirst ? "answered before the held reads end" : "answered as they end");
        const pid_t daemon = stick.daemon();
        ASSERT_GT(daemon, 0);
        const FatMount::Resume resume{daemon};
        ASSERT_TRUE(FatMount::stop(daemon));
        handOver({onDisk[0].name, onDisk[1].name, bad, onDisk[2].name, missing2});
        // The files on the disk are refused while the stick's are held.
        ASSERT_TRUE(TestWaiting::runEventsUntil(
            [&] {
                return window->errorAlert() && window->errorAlert()->text() == store->errorMessage()
                    && window->errorAlert()->text().startsWith(QStringLiteral("2 files could not be opened:"));
            },
            TestWaiting::generousMS));
        const QString first = window->errorAlert()->text();
        EXPECT_TRUE(first.contains(QStringLiteral("missing1")) && first.contains(LocalFileName::shown(notUtf8)));
        EXPECT_TRUE(store->isOpening()) << "the stick's files were not held";

        QPointer<QMessageBox> alert = window->errorAlert();
        if (answeredFirst) {
            alert->button(QMessageBox::Ok)->click();
            ASSERT_EQ(::kill(daemon, SIGCONT), 0);
        } else {
            // The user answers in the moment the store names a held file, before the alert shows it.
            bool answered = false;
            const QMetaObject::Connection watching = QObject::connect(store, &VantorStore::objectDidChange, [&] {
                const QString message = store->errorMessage().value_or(QString());
                if (!answered && alert && (message.contains(QStringLiteral("missing2")) || message.contains(QStringLiteral("bad.")))) {
                    answered = true;
                    EXPECT_EQ(alert->text(), first) << "the alert showed them already";
                    alert->button(QMessageBox::Ok)->click();
                }
            });
            ASSERT_EQ(::kill(daemon, SIGCONT), 0);
            ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return answered; }, TestWaiting::generousMS));
            QObject::disconnect(watching);
        }
        ASSERT_TRUE(TestWaiting::runEventsUntil(
            [&] {
                return !store->isOpening() && window->errorAlert() && window->errorAlert() != alert
                    && window->errorAlert()->text() == store->errorMessage();
            },
            TestWaiting::generousMS));
        const QString second = window->errorAlert()->text();
        EXPECT_TRUE(second.startsWith(QStringLiteral("2 files could not be opened:"))) << second.toStdString();
        EXPECT_TRUE(second.contains(QStringLiteral("bad.corvelloproject")) && second.contains(QStringLiteral("missing2")))
            << second.toStdString();
        EXPECT_FALSE(second.contains(QStringLiteral("missing1"))) << "named twice";
        dismissAlert();
        EXPECT_TRUE(documentNames().contains(QStringLiteral("X")));
    }
}

} // namespace

} // namespace refused_files_tests

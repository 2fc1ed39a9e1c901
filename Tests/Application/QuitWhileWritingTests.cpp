#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>

#include <signal.h>

#include "App/RecoveryStore.h"
#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Application/TerminationSignals.h"
#include "Document/ProjectFile.h"
#include "Production/PackageWritesUnderWay.h"
#include "Production/SharedLibrary.h"
#include "ProductionWindows/ExportReview.h"
#include "ProductionWindows/SharedLibraryView.h"
#include "SharedViews/WorkspaceSettings.h"
#include "Support/ChildTestRun.h"
#include "Support/ClickedWindow.h"
#include "Support/FatMount.h"
#include "Support/ShownSheet.h"
#include "Support/Waiting.h"
#include "Workspace/ProjectVersionsController.h"
#include "Workspace/WorkspaceActions.h"
#include "Workspace/WorkspaceWindow.h"

// Quitting the application as a user does (Ctrl+Q in the sheet or the window, the window's
// close, the menu) while a production package or a publication waits on a stick that stopped
// answering: the user is asked first, and once they agree the program ends, its edits in
// recovery, whatever the stick keeps waiting.
namespace quit_while_writing_tests {

namespace {

const char* const kFolder = "CORVELLO_QUIT_WHILE_WRITING_FOLDER";
const char* const kDestination = "CORVELLO_QUIT_WHILE_WRITING_DESTINATION";
const char* const kCase = "CORVELLO_QUIT_WHILE_WRITING_CASE";

const QString editedName = QStringLiteral("Quit while writing");

QString recoveryFolder(const QString& folder) { return QDir(folder).filePath(QStringLiteral("Recovery")); }

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Answers the modal windows as they come: the save panel with a destination typed into it,
// and each alert with the next scripted button, saying what the alert said.
class Answers : public QObject {
public:
    Answers(QString destination, std::deque<QString> buttons) : m_destination(std::move(destination)), m_buttons(std::move(buttons))
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Answers::answer);
        timer->start(20);
    }

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* panel = qobject_cast<QFileDialog*>(modal)) {
            // Typed without completion, and taken without the panel's own look at the folder:
            // the stick no longer answers, and what a panel of the toolkit does on the
            // window's thread is beyond this program (see the README).
            auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name)
                return;
            {
                const QSignalBlocker quiet(name);
                name->setText(m_destination);
            }
            panel->QDialog::accept();
        } else if (auto* alert = qobject_cast<QMessageBox*>(modal); alert && alert != m_said) {
            m_said = alert;
            say(QStringLiteral("alert ") + alert->text());
            say(QStringLiteral("details ") + alert->informativeText().section(QLatin1Char('\n'), 0, 0));
            if (m_buttons.empty())
                return; // left open, as nobody is there
            const QString wanted = m_buttons.front();
            m_buttons.pop_front();
            for (QAbstractButton* button : alert->buttons())
                if (button->text() == wanted) {
                    button->click();
                    return;
                }
            ADD_FAILURE() << "no button " << wanted.toStdString();
        }
    }

    QString m_destination;
    std::deque<QString> m_buttons;
    QPointer<QMessageBox> m_said;
};

// Presses Ctrl+Q in `window`, as the user does in the window that has the focus.
void pressQuit(QWidget* window)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
}

void pressEscape(QWidget* sheet)
{
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Escape);
}

} // namespace

// The child half of the test below, a program of its own: the application with its window,
// the export review or the shared library on a stick's folder, ready while the stick answers;
// once told that the stick stopped, it starts the package and quits as the case says, in the
// application's own event loop, and says when that loop has ended.
TEST(QuitWhileWritingChild, QuitsTheWindowWhileAPackageWaits)
{
    const QString folder = qEnvironmentVariable(kFolder);
    const QString destination = qEnvironmentVariable(kDestination);
    const QString how = qEnvironmentVariable(kCase);
    if (folder.isEmpty() || destination.isEmpty() || how.isEmpty())
        GTEST_SKIP() << "runs only as the child of QuitWhileWriting";
    const bool publishing = how.startsWith(QLatin1String("library"));
    QSettings().clear();
    WorkspaceSettings::shared().reload();
    auto app = std::make_unique<CorvelloApp>(recoveryFolder(folder));
    WorkspaceWindow* window = app->launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const bool signalled = how == QLatin1String("export-signal") || how == QLatin1String("export-asked-signal");
    if (signalled) {
        // As the program itself takes the system's signals.
        TerminationSignals::note();
        TerminationSignals::endOnSignal(*app);
    }
    StitchDocument* document = app->store()->active();
    ASSERT_TRUE(document);
    document->setName(editedName);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->isGenerating() && !document->stitches().isEmpty(); },
                                TestWaiting::generousMS));

    QPointer<QDialog> sheet;
    if (publishing) {
        ProjectVersionsController versions(document, app->store());
        versions.setTitle(QStringLiteral("Spring order"));
        versions.setApprove(true);
        versions.setApprover(QStringLiteral("Dana"));
        ASSERT_TRUE(versions.save());
        QSettings defaults;
        SharedLibraryPreferences::remember(QUrl::fromLocalFile(destination), defaults);
        app->store()->setShowSharedLibrary(true);
        auto* library = qobject_cast<SharedLibraryView*>(shownSheet(window));
        ASSERT_TRUE(library);
        sheet = library;
        SharedLibraryController* c = library->controller();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c->isLoading() && !c->isReviewing(); }, TestWaiting::generousMS));
        ASSERT_TRUE(c->assessment().has_value());
        if (library->acknowledgeBox()->isVisibleTo(library))
            library->acknowledgeBox()->click();
        ASSERT_TRUE(library->publishButton()->isEnabled());
    } else {
        document->setShowExportReview(true);
        auto* review = qobject_cast<ExportReview*>(shownSheet(window));
        ASSERT_TRUE(review);
        sheet = review;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !review->controller()->reviewing(); }, TestWaiting::generousMS));
        if (review->acknowledgementBox()->isVisible())
            review->acknowledgementBox()->click();
        ASSERT_TRUE(review->exportButton()->isEnabled());
    }
    say(QStringLiteral("ready"));
    char word[16] = {};
    ASSERT_TRUE(std::fgets(word, sizeof word, stdin));

    // The first question of the sheet case is turned down: the program goes on. Nobody answers
    // a question while the system ends the program.
    std::deque<QString> buttons{QStringLiteral("Quit Anyway")};
    if (signalled)
        buttons.clear();
    if (how == QLatin1String("export-sheet"))
        buttons.push_front(QStringLiteral("Cancel"));
    Answers answers(destination + QStringLiteral("/Design.corvelloexport"), buttons);
    const auto steps = [&] {
        if (publishing) {
            auto* library = qobject_cast<SharedLibraryView*>(sheet.data());
            library->publishButton()->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return library->waitingLabel()->isVisibleTo(library); }, TestWaiting::generousMS));
            say(QStringLiteral("says ") + library->waitingLabel()->text());
            say(QStringLiteral("done %1").arg(library->doneButton()->isEnabled()));
        } else {
            auto* review = qobject_cast<ExportReview*>(sheet.data());
            review->exportButton()->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !PackageWritesUnderWay::current().isEmpty(); }, TestWaiting::generousMS));
            say(QStringLiteral("button ") + review->exportButton()->text());
        }
        say(QStringLiteral("writes %1").arg(PackageWritesUnderWay::current().size()));
        if (how == QLatin1String("export-asked-signal")) {
            pressQuit(sheet); // asks, and nobody answers
            return;
        }
        if (signalled) {
            say(QStringLiteral("waiting for the signal"));
            return;
        }
        if (how == QLatin1String("export-behind")) {
            // The window behind the review is clicked, and Ctrl+Q pressed where the keys then are.
            ASSERT_TRUE(clickWindow(window));
            ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() != window->windowHandle(); },
                                        TestWaiting::generousMS));
            QWindow* keys = QGuiApplication::focusWindow();
            ASSERT_TRUE(keys);
            say(QStringLiteral("keys at the review %1").arg(keys == sheet->windowHandle()));
            QTest::keyClick(keys, Qt::Key_Q, Qt::ControlModifier);
            return;
        }
        if (how == QLatin1String("export-sheet") || how == QLatin1String("library-sheet")) {
            pressQuit(sheet);
            if (how == QLatin1String("export-sheet")) {
                // Turned down: everything stays as it was.
                say(QStringLiteral("still shown %1").arg(window->isVisible() && sheet && sheet->isVisible()));
                pressQuit(sheet);
            }
            return;
        }
        // The sheet left (Cancel, Escape, Done), the export or publication goes on without it.
        pressEscape(sheet);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, TestWaiting::generousMS));
        say(QStringLiteral("sheet left, writes %1").arg(PackageWritesUnderWay::current().size()));
        if (how == QLatin1String("export-cancel-keys"))
            pressQuit(window);
        else if (how == QLatin1String("export-cancel-close"))
            window->close();
        else
            window->actions()->quitAction()->trigger(); // the menu's Quit
    };
    QTimer::singleShot(0, window, [&] {
        steps();
        if (::testing::Test::HasFailure())
            QCoreApplication::quit(); // said already; the parent sees the failure
    });
    QApplication::exec();
    say(QStringLiteral("loop ended"));
    app.reset();
    say(QStringLiteral("app ended"));
}

// One way of quitting: what the child does (`how`) and the lines it prints, in order.
struct QuitCase {
    const char* what;
    const char* how;
    QStringList said;
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << '"' << c.what << '"'; }

const QuitCase quitCases[] = {
    {"Ctrl+Q in the export review: turned down once, then agreed",
     "export-sheet",
     {QStringLiteral("button Exporting\u2026"), QStringLiteral("writes 1"),
      QStringLiteral("alert A production package is still being written"), QStringLiteral("still shown 1"),
      QStringLiteral("alert A production package is still being written"), QStringLiteral("loop ended")}},
    {"the window behind the export review clicked, then Ctrl+Q",
     "export-behind",
     {QStringLiteral("button Exporting\u2026"), QStringLiteral("writes 1"), QStringLiteral("keys at the review 1"),
      QStringLiteral("alert A production package is still being written"), QStringLiteral("loop ended")}},
    {"the system ends the program (SIGTERM) while it exports: no question",
     "export-signal",
     {QStringLiteral("button Exporting\u2026"), QStringLiteral("writes 1"), QStringLiteral("waiting for the signal"),
      QStringLiteral("loop ended")}},
    {"Ctrl+Q in the export review, left unanswered, then the system ends the program",
     "export-asked-signal",
     {QStringLiteral("button Exporting\u2026"), QStringLiteral("writes 1"),
      QStringLiteral("alert A production package is still being written"), QStringLiteral("loop ended")}},
    {"Cancel, then Ctrl+Q in the window",
     "export-cancel-keys",
     {QStringLiteral("sheet left, writes 1"), QStringLiteral("alert A production package is still being written"),
      QStringLiteral("loop ended")}},
    {"Cancel, then the window's close",
     "export-cancel-close",
     {QStringLiteral("sheet left, writes 1"), QStringLiteral("alert A production package is still being written"),
      QStringLiteral("loop ended")}},
    {"Ctrl+Q in the shared library while it publishes",
     "library-sheet",
     {QStringLiteral("done 1"), QStringLiteral("writes 1"), QStringLiteral("alert A production package is still being written"),
      QStringLiteral("details \u201CSpring order\u201D to "), QStringLiteral("loop ended")}},
    {"the shared library left while it publishes, then the menu's Quit",
     "library-left",
     {QStringLiteral("sheet left, writes 1"), QStringLiteral("alert A production package is still being written"),
      QStringLiteral("loop ended")}},
};

// Each way is a test of its own: a run of the program on a stick that stops answering takes a
// while on a busy machine, and each gets its own stick.
class QuitOnASilentStick : public ::testing::TestWithParam<QuitCase> {};

// Each way of quitting while a package waits on a stopped stick asks first and then ends the
// program: the next start finds the edits in recovery, and the stick holds nothing of the
// package.
TEST_P(QuitOnASilentStick, QuitEndsTheProgramWhileAPackageWaits)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to write on: " << stick.whyNot().toStdString();
    const pid_t daemon = stick.daemon();
    ASSERT_GT(daemon, 0);
    const FatMount::Resume resume{daemon};

    const QuitCase& c = GetParam();
    const QString destination = stick.filePath(QString::fromLatin1(c.how));
    ASSERT_TRUE(QDir().mkpath(destination));
    QTemporaryDir folder;
    ChildTestRun run(QStringLiteral("QuitWhileWritingChild.*"),
                     {{kFolder, folder.path()}, {kDestination, destination}, {kCase, QString::fromLatin1(c.how)}});
    ASSERT_TRUE(run.process.waitForStarted());
    const QString& output = run.output;
    ASSERT_TRUE(run.waitForSaid(QStringLiteral("ready\n"))) << output.toStdString();

    ASSERT_TRUE(FatMount::stop(daemon));
    const bool signalled = QByteArray(c.how).endsWith("-signal");
    if (signalled) {
        run.process.write("go\n");
        const bool asked = qstrcmp(c.how, "export-asked-signal") == 0;
        ASSERT_TRUE(run.waitForSaid(asked ? QStringLiteral("alert A production package is still being written\n")
                                          : QStringLiteral("waiting for the signal\n")))
            << output.toStdString();
        ASSERT_EQ(::kill(pid_t(run.process.processId()), SIGTERM), 0);
    }
    const bool ended = signalled ? run.waitForEnd(daemon) : run.goAndWaitForEnd(daemon);
    ASSERT_EQ(::kill(daemon, SIGCONT), 0);
    ASSERT_TRUE(ended) << "the program did not end: " << output.toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << output.toStdString() << run.process.readAllStandardError().toStdString();
    if (qstrcmp(c.how, "export-signal") == 0) {
        EXPECT_FALSE(output.contains(QStringLiteral("alert "))) << "asked: " << output.toStdString();
    }
    qsizetype from = 0;
    for (const QString& line : c.said) {
        const qsizetype at = output.indexOf(line, from);
        EXPECT_GE(at, 0) << "missing, or out of order: " << line.toStdString() << "\n" << output.toStdString();
        if (at >= 0)
            from = at + line.size();
    }

    RecoveryStore recovery(recoveryFolder(folder.path()));
    const RecoveryStore::Loaded loaded = recovery.load();
    ASSERT_TRUE(loaded.session);
    ASSERT_EQ(loaded.session->documents.size(), 1);
    EXPECT_EQ(ProjectFile::decode(loaded.session->documents.first().projectData).name, editedName);
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList())
        << "no package, whole or in part, and no staging folder";
}

INSTANTIATE_TEST_SUITE_P(QuitWhileWriting, QuitOnASilentStick, ::testing::ValuesIn(quitCases), [](const auto& test) {
    std::string name(test.param.how); // "export-sheet" → "export_sheet"
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace quit_while_writing_tests

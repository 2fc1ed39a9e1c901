#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <iostream>

#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Application/SettingsWindow.h"
#include "SharedViews/ScreenFit.h"
#include "Support/ShownSheet.h"
#include "Support/Waiting.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceWindow.h"

// The first window, its sheets and the settings window on screens smaller than the window's
// designed size: each run is a program of its own on an offscreen screen of the given size
// and scale (a screen is fixed when the program starts), or on a virtual X display under a
// real window manager, which frames each window with a title bar and borders that become
// known only once the window is on screen.

namespace window_on_screen_tests {

// A frame stored on a 2560 × 1600 screen.
const QRect largeStoredFrame(60, 40, 2400, 1500);

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString insideScreen(const QWidget* window, const char* what)
{
    const QRect available = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (available.contains(frame))
        return {};
    return QStringLiteral("%1 frame %2 is outside the available %3").arg(QLatin1String(what), describe(frame), describe(available));
}

// Under a window manager a window is framed a moment after it shows, and fitted then: waits
// until its frame is known and inside the available area. Without one there is no frame to
// wait for. A window manager frames a window within milliseconds and the fit follows on the
// next turn; the bounds are far past that, and small enough that a run checking five windows
// reports within the parent's wait for it.
constexpr int frameWaitMS = 10000;
constexpr int fitWaitMS = 5000;

QString settledInside(QWidget* window, const char* what, bool framed)
{
    if (framed) {
        if (!QTest::qWaitFor([window] { return window->frameGeometry() != window->geometry(); }, frameWaitMS))
            return QStringLiteral("%1 got no frame from the window manager").arg(QLatin1String(what));
        (void)QTest::qWaitFor([&] { return insideScreen(window, what).isEmpty(); }, fitWaitMS);
        // And stays there.
        QTest::qWait(200);
    }
    return insideScreen(window, what);
}

// One run of the program, started by the tables below with a step and a recovery folder.
TEST(DISABLED_WindowOnScreenRun, Step)
{
    const QByteArray step = qgetenv("CORVELLO_SCREEN_STEP");
    const QString recovery = qEnvironmentVariable("CORVELLO_SCREEN_RECOVERY");
    const bool framed = qEnvironmentVariableIsSet("CORVELLO_SCREEN_FRAMED");
    ASSERT_FALSE(step.isEmpty());
    ASSERT_FALSE(recovery.isEmpty());
    if (step == "first")
        QSettings().remove(WorkspaceWindow::storedFrameKey());
    else if (step == "stored")
        QSettings().setValue(WorkspaceWindow::storedFrameKey(), largeStoredFrame);
    QSettings().sync();

    CorvelloApp app(recovery);
    WorkspaceWindow* window = app.launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    const QScreen* screen = window->screen();
    std::cout << "screen " << describe(screen->geometry()).toStdString() << " at scale " << screen->devicePixelRatio()
              << ", available " << describe(screen->availableGeometry()).toStdString() << "; window frame "
              << describe(window->frameGeometry()).toStdString() << "\n";

    // The screen the table asked for, in device-independent pixels.
    EXPECT_EQ(QStringLiteral("%1x%2").arg(screen->geometry().width()).arg(screen->geometry().height()),
              qEnvironmentVariable("CORVELLO_SCREEN_LOGICAL"));

    if (step == "leave") {
        // A larger screen: the window is made larger still and the program ends without
        // closing anything, as in a crash, leaving the stored frame and a recovery session.
        window->resize(largeStoredFrame.size());
        window->move(largeStoredFrame.topLeft());
        (void)QTest::qWaitFor([] { return QSettings().value(WorkspaceWindow::storedFrameKey()).toRect().size() == largeStoredFrame.size(); },
                              frameWaitMS);
        EXPECT_EQ(QSettings().value(WorkspaceWindow::storedFrameKey()).toRect().size(), largeStoredFrame.size());
        ASSERT_TRUE(app.store()->flushRecovery());
        QSettings().sync();
        std::cout.flush();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }

    EXPECT_EQ(settledInside(window, "window", framed), QString());
    const QSize room = screen->availableGeometry().size();
    const QRect f = window->frameGeometry(), g = window->geometry();
    const QMargins m(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    const bool holdsDesign = WorkspaceWindow::designedSize.width() + m.left() + m.right() <= room.width()
        && WorkspaceWindow::designedSize.height() + m.top() + m.bottom() <= room.height();
    if (step == "first" && holdsDesign) {
        EXPECT_EQ(window->size(), WorkspaceWindow::designedSize);
    }
    // With CORVELLO_GRAB_DIR set, the first window is saved there in both themes.
    if (const QString folder = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !folder.isEmpty() && step == "first")
        for (const AppTheme theme : {AppTheme::light, AppTheme::dark}) {
            app.store()->setTheme(theme);
            QCoreApplication::processEvents();
            window->grab().save(QStringLiteral("%1/first-window-%2-scale%3-%4.png")
                                    .arg(folder, qEnvironmentVariable("CORVELLO_SCREEN_LOGICAL"))
                                    .arg(screen->devicePixelRatio())
                                    .arg(rawValue(theme)));
        }
    if (step == "recovered") {
        EXPECT_TRUE(app.store()->recoveryMessage().has_value() || app.store()->recoveryError().has_value())
            << "the session was not restored";
    }

    // A sheet and the settings window open inside the window's screen, centred on the window.
    app.store()->setShowLibrary(true);
    QDialog* sheet = shownSheet(window);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(settledInside(sheet, "sheet", framed), QString());
    EXPECT_LE((sheet->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 4)
        << describe(sheet->frameGeometry()).toStdString() << " over " << describe(window->frameGeometry()).toStdString();
    sheet->reject();
    QCoreApplication::processEvents();
    app.showSettings();
    SettingsWindow* settings = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<SettingsWindow*>(top); s && s->isVisible())
            settings = s;
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    EXPECT_EQ(settledInside(settings, "settings window", framed), QString());
    EXPECT_LE((settings->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 4);
    settings->close();

    // The two tallest sheets, designed taller than a laptop screen.
    struct Tall {
        const char* what;
        void (WorkspaceController::*show)(bool);
    };
    for (const Tall& tall : {Tall{"AI assistant sheet", &WorkspaceController::setShowAI},
                             Tall{"Create sheet", &WorkspaceController::setShowCreation}}) {
        (window->controller()->*tall.show)(true);
        QDialog* shown = shownSheet(window);
        ASSERT_NE(shown, nullptr) << tall.what;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        EXPECT_EQ(settledInside(shown, tall.what, framed), QString());
        std::cout << tall.what << " frame " << describe(shown->frameGeometry()).toStdString() << "\n";
        shown->reject();
        QCoreApplication::processEvents();
    }
}

// An X display of its own (Xvfb on the first free display number) with openbox managing its
// windows; both are stopped when it goes.
class VirtualDisplay {
public:
    explicit VirtualDisplay(QString folder)
        : m_folder(std::move(folder))
    {
    }
    ~VirtualDisplay()
    {
        for (QProcess* p : {&m_manager, &m_server}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString name() const { return m_name; }

    // Starts the display at `size` and its window manager; false, saying why, when either is
    // not installed or does not start.
    bool start(QSize size, QString* why)
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString manager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (server.isEmpty() || manager.isEmpty()) {
            *why = QStringLiteral("Xvfb or openbox is not installed (scripts/install-deps installs both)");
            return false;
        }
        if (!QDir().mkpath(m_folder)) {
            *why = QStringLiteral("no folder for the window manager");
            return false;
        }
        // Xvfb picks a free display and writes its number to the descriptor given.
        m_server.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
        QByteArray number;
        while (!number.endsWith('\n') && m_server.waitForReadyRead(TestWaiting::generousMS))
            number += m_server.readAllStandardOutput();
        if (number.trimmed().isEmpty()) {
            *why = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        // Openbox with its default configuration (not the user's), saying when it manages the
        // screen by creating a file.
        const QString ready = m_folder + QStringLiteral("/ready");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        env.insert(QStringLiteral("HOME"), m_folder);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_folder + QStringLiteral("/cache"));
        m_manager.setProcessEnvironment(env);
        m_manager.setProcessChannelMode(QProcess::MergedChannels);
        m_manager.start(manager, {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("touch '%1'").arg(ready)});
        if (!QTest::qWaitFor([&] { return QFile::exists(ready) || m_manager.state() == QProcess::NotRunning; }, TestWaiting::generousMS)
            || !QFile::exists(ready)) {
            *why = QStringLiteral("openbox did not start: ") + QString::fromLocal8Bit(m_manager.readAll());
            return false;
        }
        return true;
    }

private:
    QString m_folder;
    QString m_name;
    QProcess m_server;
    QProcess m_manager;
};

struct Screen {
    const char* name;
    int width;
    int height;
    double scale;
};

const Screen laptop{"1366×768", 1366, 768, 1};
const Screen desktop{"1920×1080", 1920, 1080, 1};
const Screen scaled{"2732×1536 at scale 2", 2732, 1536, 2};
const Screen large{"2560×1600", 2560, 1600, 1};
// A larger system font (a desktop's 125 % and 150 %) scales the laptop's screen to 1093 × 614
// and 911 × 512 device-independent pixels.
const Screen laptopLargerFont{"1366×768 at 125 %", 1366, 768, 1.25};
const Screen laptopLargestFont{"1366×768 at 150 %", 1366, 768, 1.5};

class WindowOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QSettings().clear();
    }
    void TearDown() override { QSettings().clear(); }

    // Runs one step on `screen`, in the recovery folder `recovery`; on `display` (an X display
    // with a window manager of that screen's size) when given.
    void run(const Screen& screen, const char* step, const QString& recovery, const VirtualDisplay* display = nullptr)
    {
        SCOPED_TRACE(std::string(screen.name) + ", " + step + (display ? ", under a window manager" : ""));
        const QString config = home.filePath(QStringLiteral("screen-%1x%2.json").arg(screen.width).arg(screen.height));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The scale comes from the screen's logical DPI over the platform's base of 96, as on an
        // X11 or Wayland desktop set to 200 %.
        file.write(QStringLiteral(R"({"screens":[{"name":"s","width":%1,"height":%2,"logicalDpi":%3}]})")
                       .arg(screen.width)
                       .arg(screen.height)
                       .arg(qRound(96 * screen.scale))
                       .toUtf8());
        file.close();
        QSettings().sync();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVELLO_SCREEN_STEP"), QString::fromLatin1(step));
        env.insert(QStringLiteral("CORVELLO_SCREEN_RECOVERY"), recovery);
        env.insert(QStringLiteral("CORVELLO_SCREEN_LOGICAL"),
                   QStringLiteral("%1x%2").arg(qRound(screen.width / screen.scale)).arg(qRound(screen.height / screen.scale)));
        QString platform = QStringLiteral("offscreen:configfile=") + config;
        if (display) {
            // The X display is as large as the screen in device pixels; the scale is Qt's.
            platform = QStringLiteral("xcb");
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
            env.insert(QStringLiteral("DISPLAY"), display->name());
            env.insert(QStringLiteral("CORVELLO_SCREEN_FRAMED"), QStringLiteral("1"));
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(screen.scale));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("-platform"), platform, QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=DISABLED_WindowOnScreenRun.Step")});
        const bool finished = child.waitForFinished(TestWaiting::generousMS);
        if (!finished) {
            child.kill();
            child.waitForFinished();
        }
        const QByteArray output = child.readAll();
        ASSERT_TRUE(finished) << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        QSettings().sync();
    }

    QTemporaryDir home;
};

TEST_F(WindowOnScreen, TheFirstWindowLiesInsideTheScreenOnFirstStartAndWithALargerStoredFrame)
{
    for (const Screen& screen : {laptop, desktop, scaled, laptopLargerFont, laptopLargestFont}) {
        QTemporaryDir recovery;
        ASSERT_TRUE(recovery.isValid());
        run(screen, "first", recovery.path());
        run(screen, "stored", recovery.path());
    }
}

TEST_F(WindowOnScreen, AfterARecoveryRestartFromALargerScreen)
{
    for (const Screen& screen : {laptop, scaled}) {
        QTemporaryDir recovery;
        ASSERT_TRUE(recovery.isValid());
        run(large, "leave", recovery.path());
        run(screen, "recovered", recovery.path());
    }
}

// The same under a real window manager (openbox on Xvfb, when both are installed): the frame
// it adds is known only after the window shows, and the whole frame must lie on the screen.
TEST_F(WindowOnScreen, UnderAWindowManagerTheWholeFrameLiesInsideTheScreen)
{
    QString why;
    VirtualDisplay laptopDisplay(home.filePath(QStringLiteral("laptop-display")));
    if (!laptopDisplay.start(QSize(laptop.width, laptop.height), &why))
        GTEST_SKIP() << why.toStdString();
    VirtualDisplay scaledDisplay(home.filePath(QStringLiteral("scaled-display")));
    ASSERT_TRUE(scaledDisplay.start(QSize(scaled.width, scaled.height), &why)) << why.toStdString();

    QTemporaryDir recovery;
    ASSERT_TRUE(recovery.isValid());
    run(laptop, "first", recovery.path(), &laptopDisplay);
    run(laptop, "stored", recovery.path(), &laptopDisplay);
    run(laptopLargestFont, "first", recovery.path(), &laptopDisplay);
    run(scaled, "first", recovery.path(), &scaledDisplay);
    QTemporaryDir restarted;
    ASSERT_TRUE(restarted.isValid());
    run(large, "leave", restarted.path());
    run(laptop, "recovered", restarted.path(), &laptopDisplay);
}

TEST(ScreenFit, FitsAFrameIntoTheAvailableArea)
{
    const QRect available(0, 0, 1366, 740);
    struct Row {
        QRect frame;
        QRect expected;
    };
    const QList<Row> rows{
        {{100, 50, 800, 600}, {100, 50, 800, 600}},     // inside: kept
        {{0, 0, 1440, 920}, {0, 0, 1366, 740}},         // larger: shrunk to the area
        {{900, 500, 800, 600}, {566, 140, 800, 600}},   // past the right and bottom edges: moved in
        {{-200, -40, 600, 400}, {0, 0, 600, 400}},      // past the left and top: moved in
        {{60, 40, 2400, 1500}, {0, 0, 1366, 740}},      // stored on a larger screen
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ScreenFit::fitted(row.frame, available), row.expected) << describe(row.frame).toStdString();
    }
    // Never below what the window needs; it then starts at the area's top left.
    EXPECT_EQ(ScreenFit::fitted({0, 0, 1440, 920}, available, {1400, 600}), QRect(0, 0, 1400, 740));
}

} // namespace window_on_screen_tests

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "App/RecoverySession.h"
#include "App/RecoveryStore.h"
#include "Document/ProjectFile.h"
#include "Support/Waiting.h"
#include "Updates/AppInfo.h"

namespace command_line_launch_tests {

namespace {

// A home folder of its own for each start, and no display at all unless the start opens a
// window: a start that tried to open one would end with Qt's complaint instead.
struct Start {
    QTemporaryDir home;
    QProcess program;

    QString recovery() const { return home.path() + QStringLiteral("/data/Corvello/Corvello/BREVANT Corvello/Recovery"); }

    void run(const QStringList& arguments, bool display)
    {
        QDir(home.path()).mkpath(QStringLiteral("run"));
        ::chmod(QFile::encodeName(home.path() + QStringLiteral("/run")).constData(), 0700);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), display ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(CORVELLO_EXECUTABLE), arguments);
    }

    bool ended()
    {
        if (program.waitForFinished(TestWaiting::generousMS))
            return true;
        program.kill();
        program.waitForFinished();
        return false;
    }
};

QStringList sessionNames(const QString& recovery)
{
    try {
        QStringList names;
        for (const RecoveryDocument& document :
             RecoverySession::decode(RecoveryStore::readSnapshot(QDir(recovery).filePath(RecoveryStore::sessionFileName))).documents)
            names.append(ProjectFile::decode(document.projectData).name);
        return names;
    } catch (...) {
        return {};
    }
}

// --help and --version answer on standard output and end with success, needing no display
// and touching no recovery folder; an option the program does not know is named on standard
// error and ends the start with failure, with a display and without one, and a name beginning
// with "-" is an option unless it follows "--".
TEST(CommandLineLaunch, OptionsAreAnsweredAndUnknownOnesRefused)
{
    const QVariantMap info = AppInfo::bundleSettings();
    const QString version = QStringLiteral("Tavolin Vantor %1 (build %2)\n")
                                .arg(info.value(QStringLiteral("CFBundleShortVersionString")).toString(),
                                     info.value(QStringLiteral("CFBundleVersion")).toString());
    const struct Case {
        QStringList arguments;
        int exitCode;
        QString output; // the start of standard output
        QString errors; // contained in standard error
    } cases[] = {
        {{QStringLiteral("--help")}, 0, QStringLiteral("Usage: corvello [options] [--] [file ...]\n"), QString()},
        {{QStringLiteral("-h")}, 0, QStringLiteral("Usage: corvello [options] [--] [file ...]\n"), QString()},
        {{QStringLiteral("a.corvelloproject"), QStringLiteral("--help")}, 0, QStringLiteral("Usage: corvello"), QString()},
        {{QStringLiteral("--version")}, 0, version, QString()},
        {{QStringLiteral("-v")}, 0, version, QString()},
        {{QStringLiteral("--foo")}, 2, QString(), QStringLiteral("corvello: unknown option \u201C--foo\u201D.")},
        {{QStringLiteral("-x.corvelloproject")}, 2, QString(), QStringLiteral("unknown option \u201C-x.corvelloproject\u201D")},
        {{QStringLiteral("a.corvelloproject"), QStringLiteral("--foo")}, 2, QString(), QStringLiteral("unknown option \u201C--foo\u201D")},
        // An empty argument is a name, not an option to take apart.
        {{QString(), QStringLiteral("--help")}, 0, QStringLiteral("Usage: corvello"), QString()},
        {{QString(), QStringLiteral("--foo")}, 2, QString(), QStringLiteral("unknown option \u201C--foo\u201D")},
    };
    for (const bool display : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString() + (display ? " with a display" : " without a display"));
            Start start;
            start.run(c.arguments, display);
            ASSERT_TRUE(start.ended()) << "the start did not end";
            const QString output = QString::fromUtf8(start.program.readAllStandardOutput());
            const QString errors = QString::fromUtf8(start.program.readAllStandardError());
            EXPECT_EQ(start.program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
            EXPECT_EQ(start.program.exitCode(), c.exitCode) << errors.toStdString();
            EXPECT_TRUE(output.startsWith(c.output)) << output.toStdString();
            EXPECT_TRUE(errors.contains(c.errors)) << errors.toStdString();
            EXPECT_FALSE(QFileInfo::exists(start.recovery())) << "a recovery folder was made";
        }
    }
}

// After "--" every argument is a file, also one whose name begins with "-".
TEST(CommandLineLaunch, ANameBeginningWithADashIsAFileAfterTheDoubleDash)
{
    Start start;
    ProjectFile project;
    project.name = QStringLiteral("Dash");
    QFile file(start.home.path() + QStringLiteral("/-x.corvelloproject"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(project.encoded());
    file.close();
    start.run({QStringLiteral("--"), QStringLiteral("-x.corvelloproject")}, true);
    const bool opened =
        QTest::qWaitFor([&] { return sessionNames(start.recovery()).contains(QStringLiteral("Dash")); }, TestWaiting::generousMS);
    start.program.kill();
    start.program.waitForFinished();
    EXPECT_TRUE(opened) << start.program.readAllStandardError().toStdString();
}

} // namespace

} // namespace command_line_launch_tests

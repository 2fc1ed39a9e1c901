#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

#include "App/RecoverySession.h"
#include "App/RecoveryStore.h"
#include "Document/ProjectFile.h"
#include "Support/ByteNamedFiles.h"
#include "Support/Waiting.h"

namespace argument_name_launch_tests {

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

// Bytes as printf's octal escapes ("\377"), which every shell's printf understands.
QString octalEscapes(const QByteArray& bytes)
{
    QString escaped;
    for (const char byte : bytes)
        escaped += QStringLiteral("\\%1").arg(uint(static_cast<unsigned char>(byte)), 3, 8, QLatin1Char('0'));
    return escaped;
}

// The names of the designs in the program's recovery session, once it holds "Marker".
QStringList sessionNames(const QString& recovery)
{
    if (!QFile::exists(QDir(recovery).filePath(RecoveryStore::sessionFileName)))
        return {};
    try {
        // The running program owns the folder: its session file is read, not the folder claimed.
        const RecoverySession session =
            RecoverySession::decode(RecoveryStore::readSnapshot(QDir(recovery).filePath(RecoveryStore::sessionFileName)));
        QStringList names;
        for (const RecoveryDocument& document : session.documents)
            names.append(ProjectFile::decode(document.projectData).name);
        return names;
    } catch (...) {
        return {}; // caught between two writes: read again
    }
}

// The program started from a file manager or a terminal with a project whose name is not
// UTF-8 and, beside it, the project Qt's text of that name would open: the first is refused,
// the other never opened or written. A second argument, "Marker", shows the start has read
// every argument (its autosave then holds the open designs).
TEST(ArgumentNameLaunch, AnArgumentThatIsNotUtf8OpensNoOtherFile)
{
    struct Case {
        const char* label;
        QByteArray middle;
        bool opens;
    };
    const Case cases[] = {
        {"valid UTF-8", QByteArray("\xC3\xA9t\xC3\xA9"), true},
        {"bytes 0xff 0xfe", QByteArray("\xFF\xFE"), false},
        {"overlong sequence", QByteArray("\xC0\xAF"), false},
        {"lone continuation byte", QByteArray("\x80"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ByteNamedFiles::Folder folder;
        const QByteArray root = folder.bytes();
        ASSERT_EQ(::mkdir((root + "/home").constData(), 0700), 0);
        ASSERT_EQ(::mkdir((root + "/run").constData(), 0700), 0);
        ASSERT_EQ(::mkdir((root + "/designs").constData(), 0700), 0);
        const QByteArray named = root + "/designs/a" + c.middle + ".corvelloproject";
        const QByteArray lossy = QFile::encodeName(QFile::decodeName(c.middle));
        const QByteArray sibling = root + "/designs/a" + (lossy == c.middle ? QByteArray("\xEF\xBF\xBD") : lossy) + ".corvelloproject";
        ASSERT_TRUE(ByteNamedFiles::write(named, project(QStringLiteral("Named"))));
        ASSERT_TRUE(ByteNamedFiles::write(sibling, project(QStringLiteral("Sibling"))));
        ASSERT_TRUE(ByteNamedFiles::write(root + "/designs/Marker.corvelloproject", project(QStringLiteral("Marker"))));
        const std::optional<QByteArray> siblingBefore = ByteNamedFiles::read(sibling);

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder.dir.path() + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.dir.path() + QStringLiteral("/run"));
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.remove(QString::fromLatin1(variable));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder.dir.path() + QStringLiteral("/designs"));
        // argv's bytes as a terminal passes them: QProcess hands its arguments over in UTF-8,
        // so the name that is not UTF-8 goes through the shell, which passes bytes unchanged.
        program.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                                  QStringLiteral("exec \"$0\" \"$(printf 'a%1.corvelloproject')\" Marker.corvelloproject")
                                                      .arg(octalEscapes(c.middle)),
                                                  QStringLiteral(CORVELLO_EXECUTABLE)});
        ASSERT_TRUE(program.waitForStarted());

        const QString recovery = folder.dir.path()
                                 + QStringLiteral("/home/.local/share/Corvello/Corvello/BREVANT Corvello/Recovery");
        QStringList names;
        QElapsedTimer waited;
        waited.start();
        while (!names.contains(QStringLiteral("Marker")) && waited.elapsed() < TestWaiting::generousMS) {
            QTest::qWait(100);
            names = sessionNames(recovery);
        }
        program.kill();
        program.waitForFinished();
        ASSERT_TRUE(names.contains(QStringLiteral("Marker"))) << program.readAllStandardError().toStdString();
        EXPECT_EQ(names.contains(QStringLiteral("Named")), c.opens) << names.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(names.contains(QStringLiteral("Sibling"))) << "the U+FFFD sibling was opened in its place";
        EXPECT_TRUE(ByteNamedFiles::read(sibling) == siblingBefore);
    }
}

} // namespace

} // namespace argument_name_launch_tests

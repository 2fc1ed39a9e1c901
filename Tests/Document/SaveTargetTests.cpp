#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "Document/ProjectFileAccess.h"
#include "Document/ProjectHistory.h"
#include "Support/FatMount.h"
#include "Support/ThrownMessage.h"

// A save writes only to the file the user opened or chose: a file another program moved or
// deleted is not made anew without the user's word, and a file whose drive is gone is never
// written into the folder left behind.
namespace save_target_tests {

namespace {

const QString kOpened = QStringLiteral("what was opened");

QString unavailable(const QString& name)
{
    return QStringLiteral("\u201C%1\u201D could not be saved: its drive or folder is no longer available. Connect the "
                          "drive again, or use Save As to keep your edits elsewhere.")
        .arg(name);
}

QString gone(const QString& name)
{
    return QStringLiteral("\u201C%1\u201D is no longer where it was opened: another program moved or deleted it.").arg(name);
}

bool put(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray contents(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a command in a process of its own, as another program changes the user's files.
bool runElsewhere(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(SaveTarget, AFileGoneFromItsPlaceIsNotMadeAnew)
{
    enum class Change { none, deleted, renamed, folderRemoved, otherDevice, otherDeviceDeleted };
    enum class Outcome { written, gone, unavailable, noFolder };
    const struct Case {
        const char* what;
        Change change;
        bool fingerprint; // in place, as opened
        bool device;      // the device it was read from
        Outcome outcome;
    } cases[] = {
        {"saved in place", Change::none, true, true, Outcome::written},
        {"deleted by another program", Change::deleted, true, true, Outcome::gone},
        {"renamed by another program", Change::renamed, true, true, Outcome::gone},
        {"deleted, no device known", Change::deleted, true, false, Outcome::gone},
        {"deleted, then saved again there by the user's word", Change::deleted, false, true, Outcome::written},
        {"its folder removed", Change::folderRemoved, true, true, Outcome::unavailable},
        {"its folder removed, no device known", Change::folderRemoved, true, false, Outcome::unavailable},
        {"its folder removed, saved again there", Change::folderRemoved, false, true, Outcome::unavailable},
        {"its drive mounted again under another number", Change::otherDevice, true, true, Outcome::written},
        {"its folder now on another file system, the file gone", Change::otherDeviceDeleted, true, true, Outcome::unavailable},
        {"on another file system, saved again there", Change::otherDevice, false, true, Outcome::unavailable},
        {"its folder removed, Save As there", Change::folderRemoved, false, false, Outcome::noFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Designs"));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString file = folder + QStringLiteral("/Logo.corvelloproject");
        ASSERT_TRUE(put(file, kOpened.toUtf8()));
        ProjectFileAccess::FileIdentity identity;
        ASSERT_EQ(ProjectFileAccess::read(file, &identity), kOpened.toUtf8());
        ProjectFileAccess::Device device = identity.device;
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
        EXPECT_EQ(device, ProjectFileAccess::Device(status.st_dev));

        switch (c.change) {
        case Change::none: break;
        case Change::deleted: ASSERT_TRUE(runElsewhere(QStringLiteral("rm"), {file})); break;
        case Change::renamed:
            ASSERT_TRUE(runElsewhere(QStringLiteral("mv"), {file, folder + QStringLiteral("/Logo old.corvelloproject")}));
            break;
        case Change::folderRemoved: ASSERT_TRUE(runElsewhere(QStringLiteral("rm"), {QStringLiteral("-r"), folder})); break;
        case Change::otherDevice: device += 1; break;
        case Change::otherDeviceDeleted:
            device += 1;
            ASSERT_TRUE(runElsewhere(QStringLiteral("rm"), {file}));
            break;
        }
        const QStringList before = QFileInfo::exists(folder) ? entries(folder) : QStringList();
        const std::optional<QString> fingerprint
            = c.fingerprint ? std::optional<QString>(ProjectFingerprint::hash(kOpened.toUtf8())) : std::nullopt;
        const std::optional<ProjectFileAccess::Device> expectedDevice
            = c.device ? std::optional<ProjectFileAccess::Device>(device) : std::nullopt;
        const QString thrown = thrownMessage([&] { ProjectFileAccess::write("mine", file, fingerprint, expectedDevice); });
        switch (c.outcome) {
        case Outcome::written:
            EXPECT_TRUE(thrown.isEmpty()) << thrown.toStdString();
            EXPECT_EQ(contents(file), QByteArray("mine"));
            break;
        case Outcome::gone:
            EXPECT_EQ(thrown, gone(QStringLiteral("Logo.corvelloproject")));
            EXPECT_EQ(entries(folder), before) << "nothing was written";
            break;
        case Outcome::unavailable:
            EXPECT_EQ(thrown, unavailable(QStringLiteral("Logo.corvelloproject")));
            EXPECT_EQ(QFileInfo::exists(folder) ? entries(folder) : QStringList(), before) << "nothing was written";
            break;
        case Outcome::noFolder:
            // Save As into a folder that is not there: the file system's own sentence.
            EXPECT_EQ(thrown, QStringLiteral("The file \u201CLogo.corvelloproject\u201D could not be written: No such "
                                             "file or directory."));
            EXPECT_FALSE(QFileInfo::exists(folder));
            break;
        }
    }
}

TEST(SaveTarget, AFolderIsNamedWhereAFileWasExpected)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Jacket.corvelloproject"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString said = QStringLiteral("\u201CJacket.corvelloproject\u201D is a folder, not a file.");
    for (const QString& path : {folder, folder + QLatin1Char('/'), folder + QStringLiteral("/.")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(thrownMessage([&] { ProjectFileAccess::read(path); }), said);
    }
    EXPECT_EQ(thrownMessage([] { ProjectFileAccess::read(QStringLiteral("/")); }),
              QStringLiteral("\u201C/\u201D is a folder, not a file."));
    // Other things that are not files keep the general sentence.
    EXPECT_EQ(thrownMessage([] { ProjectFileAccess::read(QStringLiteral("/dev/null")); }),
              QStringLiteral("The file could not be read safely."));
}

// The stick as users pull it: the file was read from a FAT stick, the stick goes with a lazy
// unmount and leaves its bare mount-point folder on the disk beneath. The save in place is
// refused, also when the user asks to write the file there again; the folder stays empty.
// Once the stick is back, the save goes through.
TEST(SaveTarget, APulledStickIsNeverWrittenBeneath)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to write on: " << stick.whyNot().toStdString();
    const QString file = stick.filePath(QStringLiteral("X.corvelloproject"));
    ASSERT_TRUE(put(file, kOpened.toUtf8()));
    ProjectFileAccess::FileIdentity identity;
    ASSERT_EQ(ProjectFileAccess::read(file, &identity), kOpened.toUtf8());
    const ProjectFileAccess::Device device = identity.device;
    // Saved once while the stick is there: the device written is the one read.
    EXPECT_EQ(ProjectFileAccess::write("five shapes", file, ProjectFingerprint::hash(kOpened.toUtf8()), device), device);
    ASSERT_TRUE(stick.pull());
    ASSERT_TRUE(QFileInfo(stick.path()).isDir()) << "the mount point is left behind";

    const std::optional<QString> fingerprints[] = {ProjectFingerprint::hash(QByteArray("five shapes")), std::nullopt};
    for (const std::optional<QString>& fingerprint : fingerprints) {
        SCOPED_TRACE(fingerprint ? "in place" : "saved again there");
        EXPECT_EQ(thrownMessage([&] { ProjectFileAccess::write("ten shapes", file, fingerprint, device); }),
                  unavailable(QStringLiteral("X.corvelloproject")));
        EXPECT_TRUE(entries(stick.path()).isEmpty());
    }

    // Plugged in again (the device number may differ; the table above covers that): the save
    // goes through.
    ASSERT_TRUE(stick.plugIn());
    const ProjectFileAccess::Device mountedAgain
        = ProjectFileAccess::write("ten shapes", file, ProjectFingerprint::hash(QByteArray("five shapes")), device);
    EXPECT_EQ(contents(file), QByteArray("ten shapes"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(stick.path()).constData(), &status), 0);
    EXPECT_EQ(mountedAgain, ProjectFileAccess::Device(status.st_dev));
}

} // namespace

} // namespace save_target_tests

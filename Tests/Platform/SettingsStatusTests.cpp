#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <iostream>

#include "Platform/Core/SettingsStatus.h"
#include "Support/CaseNames.h"
#include "Support/FullDisk.h"
#include "Support/SettingsFolder.h"

namespace {

// The organisation the program names, as its start does: without one, Qt reports an access
// error for every QSettings, and the status tells nothing about a write.
class NamedOrganisation {
public:
    NamedOrganisation() { QCoreApplication::setOrganizationName(QStringLiteral("Corvello")); }
    ~NamedOrganisation() { QCoreApplication::setOrganizationName(QString()); }
    NamedOrganisation(const NamedOrganisation&) = delete;
    NamedOrganisation& operator=(const NamedOrganisation&) = delete;
};

struct Row {
    const char* name;
    SettingsFolder::State state;
    // What the sentence gives as the reason; empty where the folder works.
    const char* reason;
};

void PrintTo(const Row& row, std::ostream* os) { CaseNames::print(row.name, os); }

std::string rowName(const ::testing::TestParamInfo<Row>& row) { return row.param.name; }

class SettingsStatusTest : public ::testing::TestWithParam<Row> {};

// Three changes in a row: a working folder keeps each of them and says nothing; a folder that
// refuses them says so once, in a sentence naming the folder and what stands in the way. Once
// the folder works, the next change writes it together with every change refused before, and
// the sentence goes. The session reads its changes back either way.
TEST_P(SettingsStatusTest, ChangesThatCannotBeWrittenAreReportedOnceUntilWritingWorks)
{
    const Row row = GetParam();
    const NamedOrganisation organisation;
    SettingsFolder folder(row.state);
    if (!folder.skipReason().isEmpty())
        GTEST_SKIP() << folder.skipReason().toStdString();
    SettingsStatus& status = SettingsStatus::shared();
    ASSERT_FALSE(status.notice());
    QSignalSpy announced(&status, &SettingsStatus::noticeChanged);

    SettingsStatus::store(QStringLiteral("useInches"), false);
    SettingsStatus::store(QStringLiteral("workspaceLayout"), QStringLiteral("Canvas"));
    SettingsStatus::store(QStringLiteral("useInches"), true);
    // The session reads what it was given, written or not.
    EXPECT_TRUE(SettingsStatus::value(QStringLiteral("useInches")).toBool());
    EXPECT_EQ(SettingsStatus::value(QStringLiteral("workspaceLayout")).toString(), QStringLiteral("Canvas"));

    if (!*row.reason) {
        EXPECT_FALSE(status.notice());
        EXPECT_EQ(announced.count(), 0);
        EXPECT_TRUE(folder.onDisk().contains("workspaceLayout=Canvas")) << folder.onDisk().toStdString();
        EXPECT_TRUE(folder.onDisk().contains("useInches=true")) << folder.onDisk().toStdString();
        return;
    }
    QString reason = QString::fromUtf8(row.reason);
    if (reason.contains(QLatin1String("%1")))
        reason = reason.arg(QFileInfo(folder.folder()).absolutePath());
    ASSERT_TRUE(status.notice());
    EXPECT_EQ(*status.notice(),
              QStringLiteral("Settings could not be saved in \u201C%1\u201D: %2 Changes last until you quit.").arg(folder.folder(), reason));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_TRUE(folder.onDisk().isEmpty());

    folder.repair();
    SettingsStatus::store(QStringLiteral("theme"), QStringLiteral("Dark"));
    EXPECT_FALSE(status.notice());
    EXPECT_EQ(announced.count(), 2);
    for (const char* line : {"workspaceLayout=Canvas", "useInches=true", "theme=Dark"})
        EXPECT_TRUE(folder.onDisk().contains(line)) << line << " in " << folder.onDisk().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Folders, SettingsStatusTest,
                         ::testing::Values(Row{"Working", SettingsFolder::State::working, ""},
                                           Row{"FileInTheWay", SettingsFolder::State::fileInTheWay, "a file of that name is in the way."},
                                           // %1: the folder above the settings folder.
                                           Row{"FileAbove", SettingsFolder::State::fileAbove, "\u201C%1\u201D is a file, not a folder."},
                                           Row{"ReadOnly", SettingsFolder::State::readOnly, "Permission denied."}),
                         rowName);

// Closed by the user, the sentence stays away while writes keep failing; it comes back only
// when a write has worked and a later one fails again.
TEST(SettingsStatus, ADismissedNoticeReturnsOnlyAfterWritingWorkedAgain)
{
    const NamedOrganisation organisation;
    SettingsStatus& status = SettingsStatus::shared();
    {
        SettingsFolder folder(SettingsFolder::State::fileInTheWay);
        SettingsStatus::store(QStringLiteral("useInches"), false);
        ASSERT_TRUE(status.notice());
        QSignalSpy announced(&status, &SettingsStatus::noticeChanged);
        status.dismiss();
        EXPECT_FALSE(status.notice());
        SettingsStatus::store(QStringLiteral("useInches"), true);
        EXPECT_FALSE(status.notice());
        EXPECT_EQ(announced.count(), 1);

        folder.repair();
        SettingsStatus::store(QStringLiteral("useInches"), false);
        EXPECT_FALSE(status.notice());
        EXPECT_EQ(announced.count(), 1);
    }
    SettingsFolder again(SettingsFolder::State::fileInTheWay);
    SettingsStatus::store(QStringLiteral("useInches"), true);
    ASSERT_TRUE(status.notice());
    EXPECT_TRUE(status.notice()->contains(again.folder()));
}

// A damaged settings file reads with a format error, which Qt keeps in place of a later access
// error: a damaged file that is written over is kept; one in a folder that refuses the write is not.
TEST(SettingsStatus, ADamagedFileIsJudgedByWhetherItWasWritten)
{
    const NamedOrganisation organisation;
    for (const bool writable : {true, false}) {
        SettingsFolder folder(writable ? SettingsFolder::State::working : SettingsFolder::State::readOnly,
                              "[General\nuseInches=true\n");
        if (!folder.skipReason().isEmpty()) {
            std::cout << "read-only row skipped: " << folder.skipReason().toStdString() << "\n";
            continue;
        }
        QSettings settings;
        settings.setValue(QStringLiteral("useInches"), false);
        SettingsStatus::shared().written(settings, QStringLiteral("useInches"));
        EXPECT_EQ(settings.status(), QSettings::FormatError);
        EXPECT_EQ(SettingsStatus::shared().notice().has_value(), !writable) << writable;
        EXPECT_EQ(folder.onDisk().contains("useInches=false"), writable) << folder.onDisk().toStdString();
    }
}

// A settings folder on a full disk: nothing refuses the write but the space, and the sentence
// gives that reason as the autosave's does. Once there is space again, the next change is kept.
TEST(SettingsStatus, AFullDiskIsGivenAsTheReason)
{
    const NamedOrganisation organisation;
    const FullDisk disk;
    if (!disk.whyNot().isEmpty())
        GTEST_SKIP() << "No full disk to write on: " << disk.whyNot().toStdString();

    const QString previous = QSettings().fileName();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, disk.path() + QStringLiteral("/config"));
    const QString file = QSettings().fileName();
    SettingsStatus& status = SettingsStatus::shared();
    SettingsStatus::store(QStringLiteral("useInches"), true);
    ASSERT_TRUE(status.notice());
    EXPECT_EQ(*status.notice(), QStringLiteral("Settings could not be saved in \u201C%1\u201D: the file \u201C%2\u201D could not be "
                                               "written: No space left on device. Changes last until you quit.")
                                    .arg(QFileInfo(file).absolutePath(), QFileInfo(file).fileName()));
    EXPECT_TRUE(SettingsStatus::value(QStringLiteral("useInches")).toBool());

    ASSERT_TRUE(disk.makeRoom());
    SettingsStatus::store(QStringLiteral("theme"), QStringLiteral("Dark"));
    EXPECT_FALSE(status.notice());
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("useInches=true"));

    // Back to the settings of the other tests.
    const QString relative = file.mid((disk.path() + QStringLiteral("/config")).size());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, previous.chopped(relative.size()));
}

} // namespace

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "Platform/Core/MountTable.h"
#include "Support/FatMount.h"

namespace mount_table_tests {

// A folder chosen on a stick lies on it while it is mounted, no longer once it is pulled (its
// bare mount point is left on the disk beneath), and again once it is plugged in at the same
// place, though the medium then has another device number.
TEST(MountTable, AFolderLiesOnItsMediumUntilTheStickIsPulledAndAgainOnceItIsBack)
{
    FatMount stick;
    if (!stick.whyNot().isEmpty())
        GTEST_SKIP() << "No FAT file system to pull: " << stick.whyNot().toStdString();
    QTemporaryDir disk;
    const QString library = stick.filePath(QStringLiteral("Team library"));
    ASSERT_TRUE(QDir().mkpath(library));
    const MountTable::Mount chosen = MountTable::holding(library);
    EXPECT_EQ(chosen.point, stick.path());
    EXPECT_FALSE(chosen.device.isEmpty());
    EXPECT_NE(MountTable::holding(disk.path()).point, stick.path());

    const QString gone = QStringLiteral("\u201C%1\u201D is not available: the disk or share it is on is not connected. Connect it and "
                                        "try again.");
    const auto refusal = [](const QString& folder, const QString& recorded) {
        try {
            MountTable::requireMedium(folder, recorded);
        } catch (const MountTable::MediumGoneError& error) {
            return error.message();
        }
        return QString();
    };
    struct Case {
        const char* what;
        QString folder;
        QString recorded;
        bool holds;
    };
    const auto check = [&](const QList<Case>& cases) {
        for (const Case& c : cases) {
            EXPECT_EQ(MountTable::holdsStill(c.folder, c.recorded), c.holds) << c.what;
            EXPECT_EQ(refusal(c.folder, c.recorded), c.holds ? QString() : gone.arg(c.folder)) << c.what;
        }
    };
    check({{"a folder on the stick", library, chosen.point, true},
           {"the stick's top folder", stick.path(), chosen.point, true},
           {"nothing recorded", library, QString(), true},
           {"recorded on the disk, now on the stick", library, MountTable::holding(disk.path()).point, false}});

    ASSERT_TRUE(stick.pull());
    EXPECT_TRUE(QDir(stick.path()).exists()); // the bare mount point stays
    check({{"a folder of the pulled stick", library, chosen.point, false},
           {"the pulled stick's mount point", stick.path(), chosen.point, false},
           {"nothing recorded", stick.path(), QString(), true}});

    ASSERT_TRUE(stick.plugIn());
    check({{"a folder of the stick plugged in again", library, chosen.point, true}});
}

} // namespace mount_table_tests

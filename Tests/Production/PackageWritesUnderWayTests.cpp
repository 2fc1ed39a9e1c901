/*
 * Holds a background package write open on a semaphore so that the list of writes under way can be
 * read mid-write, then lets it finish and checks that the list is empty again, once for a write
 * that returns and once for one that throws.
 */
#include <gtest/gtest.h>

#include <QSemaphore>
#include <QTemporaryDir>
#include <stdexcept>

#include "Production/PackageWritesUnderWay.h"
#include "Production/ProductionTask.h"
#include "Support/Waiting.h"

// A package write is listed from the moment it is handed to its medium until it has ended,
// however it ends, and only then.
TEST(PackageWritesUnderWay, AWriteIsListedUntilItEndsHoweverItEnds)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct Case {
        const char* what;
        bool fails;
    } cases[] = {{"written", false}, {"failed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSemaphore release;
        QObject context;
        int results = 0;
        const PackageWritesUnderWay::Write write{QStringLiteral("Hoodie"), folder.filePath(QStringLiteral("Hoodie.corvelloexport"))};
        ProductionTask::writeOnMedium<int>(
            folder.path(), write, &context, CancellationToken(),
            [&release, fails = c.fails] {
                release.acquire();
                if (fails)
                    throw std::runtime_error("The medium refused the write.");
                return 1;
            },
            [&results](ProductionTask::Result<int>) { ++results; });
        EXPECT_EQ(PackageWritesUnderWay::current(), QList<PackageWritesUnderWay::Write>{write});
        // The list has to be read before this release, since the write may end at any moment after
        // it. The result callback is expected exactly once even when the writer throws.
        release.release();
        ASSERT_TRUE(TestWaiting::finishBackgroundWork());
        EXPECT_EQ(results, 1);
        EXPECT_TRUE(PackageWritesUnderWay::current().isEmpty());
    }
}

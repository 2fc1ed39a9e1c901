#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "Document/ProjectFile.h"
#include "Document/ProjectFileAccess.h"
#include "Support/LaunchedWindow.h"
#include "Support/SquareShape.h"
#include "Support/Waiting.h"
#include "Workspace/WorkspaceWindow.h"

namespace saving_banner_tests {

namespace {

// A drive that holds every write until it is released.
struct HeldDrive {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int held = 0;
};

class SavingBannerTest : public LaunchedWindow {
protected:
    void TearDown() override
    {
        release();
        LaunchedWindow::TearDown();
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(drive->mutex);
        drive->released = true;
        drive->changed.notify_all();
    }
    std::shared_ptr<HeldDrive> drive = std::make_shared<HeldDrive>();
};

// Ctrl+S onto a drive that does not answer: after a moment the window says it is saving, and
// stays usable; once the drive answers, the line goes and the design is saved.
TEST_F(SavingBannerTest, ASaveThatWaitsIsShownAndTheWindowKeepsWorking)
{
    const QString file = QDir(dir.path()).filePath(QStringLiteral("X.corvelloproject"));
    ProjectFile project;
    project.name = QStringLiteral("X");
    project.shapes = {SquareShape::square(0, 0, 10)};
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(project.encoded()) > 0);
    }
    VantorStore* store = app->store();
    store->setProjectWriter([held = drive](const QList<QByteArray>& pieces, const QString& path, const std::optional<QString>& fingerprint,
                                           std::optional<ProjectFileAccess::Device> device) {
        {
            std::unique_lock<std::mutex> lock(held->mutex);
            ++held->held;
            held->changed.wait(lock, [&] { return held->released; });
        }
        return ProjectFileAccess::write(pieces, path, fingerprint, device);
    });
    store->open(QUrl::fromLocalFile(file));
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !store->isOpening(); }, TestWaiting::generousMS));
    StitchDocument* document = store->active();
    ASSERT_TRUE(document && document->fileURL() == file);
    document->edit([](StitchDocument::Edit& edit) { edit.setShapes({SquareShape::square(0, 0, 10), SquareShape::square(20, 0, 10)}); });
    EXPECT_FALSE(window->savingBanner()->isVisible());

    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(store->isSaving(document));
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return window->savingBanner()->isVisible(); }, TestWaiting::generousMS));
    EXPECT_EQ(window->savingBannerText()->text(), QStringLiteral("Saving \u201CX.corvelloproject\u201D\u2026"));
    if (const QByteArray shots = qgetenv("CORVELLO_SCREENSHOTS"); !shots.isEmpty())
        window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/saving-banner.png"));

    // The window answers: an edit goes through and the design shows it.
    document->edit([](StitchDocument::Edit& edit) { edit.setShapes({SquareShape::square(0, 0, 10)}); });
    QCoreApplication::processEvents();
    EXPECT_EQ(document->shapes().size(), 1);
    EXPECT_TRUE(document->isDirty());

    release();
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !store->isSaving(document) && !window->savingBanner()->isVisible(); },
                                            TestWaiting::generousMS));
    EXPECT_TRUE(document->isDirty()) << "edited after the save started";
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(ProjectFile::decode(saved.readAll()).shapes.size(), 2);
}

} // namespace

} // namespace saving_banner_tests

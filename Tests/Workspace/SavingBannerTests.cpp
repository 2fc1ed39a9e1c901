#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "Document/ProjectFile.h"
#include "Document/ProjectFileAccess.h"
#include "Support/LaunchedWindow.h"
#include "Support/SquareShape.h"
#include "Support/ThemeGrabs.h"
#include "Support/Waiting.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceWindow.h"
#include "Support/PaintLog.h"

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
    // The drive holds the next write again.
    void hold()
    {
        const std::lock_guard<std::mutex> lock(drive->mutex);
        drive->released = false;
    }
    // The project X, opened from a file on the held drive; nothing when it could not be opened.
    StitchDocument* openHeldProject(const QString& file)
    {
        ProjectFile project;
        project.name = QStringLiteral("X");
        project.shapes = {SquareShape::square(0, 0, 10)};
        {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly) || f.write(project.encoded()) <= 0)
                return nullptr;
        }
        VantorStore* store = app->store();
        store->setProjectWriter([held = drive](const QList<QByteArray>& pieces, const QString& path, const std::optional<QString>& fingerprint,
                                               std::optional<ProjectFileAccess::Device> device, const QString& medium) {
            {
                std::unique_lock<std::mutex> lock(held->mutex);
                ++held->held;
                held->changed.wait(lock, [&] { return held->released; });
            }
            return ProjectFileAccess::write(pieces, path, fingerprint, device, medium);
        });
        store->open(QUrl::fromLocalFile(file));
        if (!TestWaiting::runEventsUntil([&] { return !store->isOpening(); }, TestWaiting::generousMS))
            return nullptr;
        StitchDocument* document = store->active();
        return document && document->fileURL() == file ? document : nullptr;
    }
    std::shared_ptr<HeldDrive> drive = std::make_shared<HeldDrive>();
};

// Ctrl+S onto a drive that does not answer: after a moment the window says it is saving, and
// stays usable; once the drive answers, the line goes and the design is saved.
TEST_F(SavingBannerTest, ASaveThatWaitsIsShownAndTheWindowKeepsWorking)
{
    const QString file = QDir(dir.path()).filePath(QStringLiteral("X.corvelloproject"));
    StitchDocument* document = openHeldProject(file);
    ASSERT_TRUE(document);
    VantorStore* store = app->store();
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

// The notice floats over the canvas's free corner, at a laptop's and a desktop's window size:
// coming and going it leaves the canvas its size and repaints only what it covers, never the
// whole design (at 1,000,000 needle commands, a drawing of the whole view each time, in the
// middle of the save), and it covers none of the canvas's own cards.
TEST_F(SavingBannerTest, TheNoticeComesAndGoesOverTheCanvasWithoutDrawingTheDesignAgain)
{
    StitchDocument* document = openHeldProject(QDir(dir.path()).filePath(QStringLiteral("X.corvelloproject")));
    ASSERT_TRUE(document);
    VantorStore* store = app->store();
    DesignCanvas* canvas = window->editorArea()->canvas();
    PaintLog log(canvas);
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        hold();
        document->edit([n = size.width()](StitchDocument::Edit& edit) {
            edit.setShapes({SquareShape::square(0, 0, 10), SquareShape::square(n / 50.0, 0, 10)});
        });
        // The edit's plan drawn and everything it repaints painted.
        ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !document->isGenerating(); }, TestWaiting::generousMS));
        ASSERT_TRUE(TestWaiting::finishComputations());
        const QSize canvasSize = canvas->size();
        log.clear();

        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(store->isSaving(document));
        ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return window->savingBanner()->isVisible(); }, TestWaiting::generousMS));
        ASSERT_TRUE(TestWaiting::finishComputations()); // what showing it repaints, painted (the save is held)
        const QRect notice(canvas->mapFrom(window->savingBanner()->parentWidget(), window->savingBanner()->pos()),
                           window->savingBanner()->size());
        EXPECT_EQ(canvas->size(), canvasSize);
        EXPECT_TRUE(canvas->overlayArea().contains(notice)) << "over the canvas, beside its rulers";
        EXPECT_GE(notice.right(), canvas->overlayArea().right() - 1) << "in its top right";
        EXPECT_TRUE(window->savingBannerText()->text().startsWith(QStringLiteral("Saving")));
        for (QWidget* card : canvas->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (card->isVisible()) {
                EXPECT_FALSE(card->geometry().intersects(notice)) << card->metaObject()->className();
            }
        EXPECT_TRUE((log.region - notice).isEmpty()) << "the canvas repainted beyond the notice: " << log.region.boundingRect().width()
                                                     << " x " << log.region.boundingRect().height();
        grabInBothThemes(store, window, QStringLiteral("saving-notice-%1").arg(size.width()));

        log.clear();
        release();
        ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !store->isSaving(document) && !window->savingBanner()->isVisible(); },
                                                TestWaiting::generousMS));
        ASSERT_TRUE(TestWaiting::finishBackgroundWork()); // what hiding it repaints, painted
        EXPECT_EQ(canvas->size(), canvasSize);
        EXPECT_TRUE((log.region - notice).isEmpty()) << "the canvas repainted beyond the notice: " << log.region.boundingRect().width()
                                                     << " x " << log.region.boundingRect().height();
        EXPECT_FALSE(document->isDirty());
    }
}

} // namespace

} // namespace saving_banner_tests

#include <gtest/gtest.h>

#include <future>

#include "App/RecoveryFileRevalidator.h"
#include "App/RecoveryStore.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Images/ImageCodec.h"
#include "StoreTestSupport.h"

namespace {

// Counts the queued calls that reach the application object itself.
class ApplicationCalls : public QObject {
public:
    ApplicationCalls() { QCoreApplication::instance()->installEventFilter(this); }
    ~ApplicationCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
    int count = 0;
};

void settle()
{
    BackgroundWork::waitForDone();
    RecoveryFileRevalidator::waitForIdle();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

RecoverySession smallSession(std::int64_t sequence)
{
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Design"), {});
    RecoveryDocument entry;
    entry.id = document.id();
    entry.projectData = document.saveData(true);
    entry.inspectorTab = QStringLiteral("Design");
    entry.mode = QStringLiteral("Thread");
    RecoverySession session;
    session.sequence = sequence;
    session.documents = {entry};
    return session;
}

// A worker's result is posted through the application object, which outlives every job,
// and the receiver is looked at only there, on the main thread. Each background job whose
// receiver may go away is started, its receiver destroyed while the job runs (or after it
// finished but before its result is handled), and the result must still arrive at the
// application and then be dropped without touching the receiver. A worker that looked at
// the receiver itself and posted to it could post to an object freed in between.
TEST(ResultDeliveryTest, AResultForAReceiverDestroyedMeanwhileArrivesAndIsDropped)
{
    QTemporaryDir folder;
    RecoveryStore recovery(folder.path());
    enum class When { whileRunning, afterFinishing };
    const struct Case {
        const char* what;
        // Starts the job for `receiver`; `delivered` is raised if its result is handled.
        // A job that can be held waits for `release` before it ends; a recovery write is
        // destroyed under while the worker writes and syncs the file.
        std::function<void(QObject* receiver, std::shared_future<void> release, bool* delivered)> start;
    } cases[] = {
        {"restored file check",
         [](QObject* receiver, std::shared_future<void> release, bool* delivered) {
             RecoveryFileRevalidator::read(
                 QStringLiteral("/x"),
                 [release](const QString&) {
                     release.wait();
                     return QByteArray("bytes");
                 },
                 receiver, [delivered](auto) { *delivered = true; });
         }},
        {"recovery session write",
         [&recovery](QObject* receiver, std::shared_future<void>, bool* delivered) {
             static std::int64_t sequence = 1;
             recovery.save(smallSession(sequence++), receiver, [delivered](std::exception_ptr) { *delivered = true; });
         }},
        {"autosave draft write",
         [&recovery](QObject* receiver, std::shared_future<void>, bool* delivered) {
             static std::int64_t sequence = 1000;
             RecoverySession session = smallSession(sequence++);
             StitchDocument document(session.documents[0].id, QStringLiteral("Draft"), {});
             RecoveryDraft draft;
             draft.session = session;
             draft.session.documents[0].projectData.clear();
             draft.projects = {document.projectFile(true)};
             draft.names = {document.name()};
             recovery.save(std::move(draft), receiver, [delivered](const RecoveryOutcome&) { *delivered = true; });
         }},
    };
    for (const Case& c : cases) {
        for (const When when : {When::whileRunning, When::afterFinishing}) {
            SCOPED_TRACE(std::string(c.what) + (when == When::whileRunning ? ", while running" : ", after finishing"));
            settle();
            ApplicationCalls calls;
            std::promise<void> gate;
            std::shared_future<void> release = gate.get_future().share();
            bool delivered = false;
            auto* receiver = new QObject;
            if (when == When::whileRunning) {
                c.start(receiver, release, &delivered);
                delete receiver;
                gate.set_value();
                recovery.latestSequence(); // waits for the recovery worker
            } else {
                gate.set_value();
                c.start(receiver, release, &delivered);
                recovery.latestSequence(); // the recovery worker has finished its jobs
                RecoveryFileRevalidator::waitForIdle();
                delete receiver;
            }
            settle();
            EXPECT_FALSE(delivered);
            EXPECT_GE(calls.count, 1) << "the result did not come back through the application";
        }
    }
}

QByteArray artwork()
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 60; y < 240; ++y)
        for (int x = 80; x < 320; ++x)
            if ((x / 20 + y / 20) % 2)
                image.setPixelColor(x, y, QColor(20, 40, 200));
    return ImageCodec::encodePng(image);
}

// The store does not wait for its traces when it is destroyed: a trace running or just
// finished when the store goes comes back through the application and is dropped there.
TEST(ResultDeliveryTest, DestroyingTheStoreDuringATraceIsSafe)
{
    const QByteArray png = artwork();
    for (const bool finishedFirst : {false, true}) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(finishedFirst ? "trace finished first" : "trace running");
            auto store = std::make_unique<VantorStore>(std::nullopt, VantorStore::defaultProjectReader(),
                                                       std::make_shared<ManualClock>());
            ASSERT_TRUE(waitUntil([&] { return !store->active()->isGenerating(); }));
            settle();
            ApplicationCalls calls;
            store->importImage(png, QStringLiteral("art.png"));
            ASSERT_TRUE(store->isImporting());
            if (finishedFirst)
                BackgroundWork::waitForDone();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
            store.reset();
            settle();
            EXPECT_GE(calls.count, 1) << "the trace's result did not come back through the application";
        }
    }
    // A store that stays gets its trace.
    VantorStore store(std::nullopt, VantorStore::defaultProjectReader(), std::make_shared<ManualClock>());
    store.importImage(png, QStringLiteral("art.png"));
    ASSERT_TRUE(waitUntil([&] { return !store.isImporting(); }));
    EXPECT_FALSE(store.active()->shapes().isEmpty());
}

} // namespace

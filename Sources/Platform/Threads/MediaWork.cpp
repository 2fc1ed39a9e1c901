#include "Platform/Threads/MediaWork.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Core/MountTable.h"
#include "Platform/Threads/BackgroundWork.h"

namespace MediaWork {

namespace {

// The threads of each medium met so far, and the count of unfinished tasks. Never destroyed:
// a thread of a silent medium may still run when the program's statics are taken down.
struct Media {
    std::mutex mutex;
    std::condition_variable finished;
    std::map<QString, BackgroundWork::Pool*> pools;
    int pending = 0;
};

Media& media()
{
    static auto* instance = new Media;
    return *instance;
}

// The object on the main thread through which reports arrive, and whether it has gone with
// the application. A report is posted under the lock, and the object is deleted under it, so
// a task never posts to an object being deleted. Never destroyed, for the same reason as Media.
struct Reports {
    std::mutex mutex;
    QObject* receiver = nullptr;
    bool gone = false;
    std::vector<std::function<void()>> dropped; // kept, never destroyed: see the header
};

Reports& reports()
{
    static auto* instance = new Reports;
    return *instance;
}

// Deletes the receiver as the application goes (Qt calls its post routines first thing in
// the application's destructor, on the main thread): later reports are dropped.
void dropReceiver()
{
    Reports& r = reports();
    const std::lock_guard lock(r.mutex);
    delete r.receiver;
    r.receiver = nullptr;
    r.gone = true;
}

// Makes the receiver on the application's thread, once an application exists.
void prepareReceiver()
{
    Reports& r = reports();
    const std::lock_guard lock(r.mutex);
    QCoreApplication* application = QCoreApplication::instance();
    if (r.receiver || r.gone || !application)
        return;
    r.receiver = new QObject;
    r.receiver->moveToThread(application->thread());
    qAddPostRoutine(&dropReceiver);
}

} // namespace

QString mediumOf(const QString& path)
{
    return QString::fromLatin1(MountTable::holding(path).device);
}

void start(const QString& path, std::function<void()> task)
{
    prepareReceiver();
    const QString medium = mediumOf(path);
    Media& m = media();
    BackgroundWork::Pool* pool = nullptr;
    {
        const std::lock_guard lock(m.mutex);
        BackgroundWork::Pool*& slot = m.pools[medium];
        if (!slot)
            slot = new BackgroundWork::Pool(threadsPerMedium);
        pool = slot;
        ++m.pending;
    }
    pool->start([task = std::move(task)]() mutable {
        task();
        task = nullptr; // lets go of what the task holds before it counts as finished
        Media& all = media();
        const std::lock_guard lock(all.mutex);
        if (--all.pending == 0)
            all.finished.notify_all();
    });
}

void report(std::function<void()> report)
{
    Reports& r = reports();
    const std::lock_guard lock(r.mutex);
    if (!r.receiver) {
        r.dropped.push_back(std::move(report));
        return;
    }
    QMetaObject::invokeMethod(r.receiver, std::move(report), Qt::QueuedConnection);
}

int pending()
{
    Media& m = media();
    const std::lock_guard lock(m.mutex);
    return m.pending;
}

bool waitForDone(int msecs)
{
    Media& m = media();
    std::unique_lock lock(m.mutex);
    return m.finished.wait_for(lock, std::chrono::milliseconds(msecs), [&] { return m.pending == 0; });
}

} // namespace MediaWork

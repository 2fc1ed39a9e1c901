#include "Platform/Threads/MediaWork.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "Platform/Core/MountTable.h"
#include "Platform/Threads/BackgroundWork.h"

namespace MediaWork {

namespace {

// A medium's threads, its unfinished tasks and the system's ids of the threads running them.
struct Medium {
    BackgroundWork::Pool* pool = nullptr;
    int pending = 0;
    std::vector<pid_t> running;
};

// The media met so far, and the count of unfinished tasks. Never destroyed: a thread of a
// silent medium may still run when the program's statics are taken down.
struct Media {
    std::mutex mutex;
    std::condition_variable finished;
    std::map<QString, Medium> media;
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
    Medium* own = nullptr;
    {
        const std::lock_guard lock(m.mutex);
        own = &m.media[medium];
        if (!own->pool)
            own->pool = new BackgroundWork::Pool(threadsPerMedium);
        ++own->pending;
        ++m.pending;
    }
    own->pool->start([own, task = std::move(task)]() mutable {
        Media& all = media();
        const auto thread = pid_t(::syscall(SYS_gettid));
        {
            const std::lock_guard lock(all.mutex);
            own->running.push_back(thread);
        }
        task();
        task = nullptr; // lets go of what the task holds before it counts as finished
        const std::lock_guard lock(all.mutex);
        std::erase(own->running, thread);
        --own->pending;
        if (--all.pending == 0)
            all.finished.notify_all();
    });
}

void report(std::function<void()> report)
{
    // Also from work that was not started here (a task run by a caller of its own).
    prepareReceiver();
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

namespace {

// What a look at a task's thread finds: the call it sleeps in ("running" while it runs) and
// how often it has left the processor, which grows whenever it runs.
struct Look {
    QByteArray call;
    QByteArray switches;
    bool operator==(const Look&) const = default;
};

Look look(pid_t thread)
{
    const QString task = QStringLiteral("/proc/self/task/%1/").arg(thread);
    Look found;
    QFile call(task + QStringLiteral("syscall"));
    if (call.open(QIODevice::ReadOnly))
        found.call = call.readAll().trimmed();
    QFile status(task + QStringLiteral("status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:"))
                found.switches += line;
    return found;
}

// Whether a thread found so sleeps in a call to its medium: any call but a wait on the program
// itself (a lock or condition, a timer, a poll, a child), or no call at all while it sleeps
// (a page of a mapped file being read).
bool asksItsMedium(const Look& found)
{
    if (found.call.isEmpty() || found.call == "running")
        return false;
    bool number = false;
    const long call = found.call.left(found.call.indexOf(' ')).toLong(&number);
    if (!number)
        return false;
    static const std::set<long> waitsOnTheProgram{
        SYS_futex, SYS_nanosleep, SYS_clock_nanosleep, SYS_ppoll, SYS_pselect6, SYS_epoll_pwait, SYS_wait4, SYS_waitid,
#ifdef SYS_futex_waitv
        SYS_futex_waitv,
#endif
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
    };
    return !waitsOnTheProgram.contains(call);
}

} // namespace

Waited waitUnlessSilent(int msecs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
    Media& m = media();
    std::map<pid_t, Look> before; // each thread asleep in a call to its medium at the last look
    for (;;) {
        std::vector<std::pair<int, std::vector<pid_t>>> unfinished; // per medium: tasks, threads
        {
            std::unique_lock lock(m.mutex);
            // Looks a few times a second: a silent medium is seen within two looks.
            if (m.finished.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
                                      [&] { return m.pending == 0; }))
                return Waited::finished;
            if (std::chrono::steady_clock::now() >= deadline)
                return Waited::timedOut;
            for (const auto& [name, medium] : m.media)
                if (medium.pending > 0)
                    unfinished.emplace_back(medium.pending, medium.running);
        }
        std::map<pid_t, Look> now;
        bool silent = true;
        for (const auto& [tasks, threads] : unfinished) {
            // A task of a medium that runs fewer than it may is about to start.
            if (threads.empty() || (tasks > int(threads.size()) && int(threads.size()) < threadsPerMedium))
                silent = false;
            for (const pid_t thread : threads) {
                const Look found = look(thread);
                if (!asksItsMedium(found)) {
                    silent = false;
                    continue;
                }
                const auto earlier = before.find(thread);
                silent = silent && earlier != before.end() && earlier->second == found;
                now.emplace(thread, found);
            }
        }
        if (silent)
            return Waited::silentMedium;
        before = std::move(now);
    }
}

} // namespace MediaWork

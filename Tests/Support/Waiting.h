#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <functional>

#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Threads/MediaWork.h"

// How tests wait for what runs beside them (background tasks, timers, other processes).
namespace TestWaiting {

// The bound of a wait for a condition a test expects: far past what any run needs, so that
// only a fault reaches it, never a busy machine. A wait that succeeds returns at once.
inline constexpr int generousMS = 120000;

// Waits until every background task (those reading or writing users' media included) has
// finished and what they posted to the main thread has been delivered: a late result, had
// one been sent, has arrived by then. For tests that check that a stale result is dropped.
inline void deliverPosted()
{
    for (int i = 0; i < 3; ++i) { // a delivery may post one more step
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

inline bool finishBackgroundWork()
{
    const bool finished = BackgroundWork::waitForDone(generousMS) && MediaWork::waitForDone(generousMS);
    deliverPosted();
    return finished;
}

// As finishBackgroundWork, but leaves the tasks on users' media alone: for a test that holds a
// save or an opening on purpose while it looks at the window (drawing and plans still finish).
inline bool finishComputations()
{
    const bool finished = BackgroundWork::waitForDone(generousMS);
    deliverPosted();
    return finished;
}

// Runs the event loop until `done` holds or `timeoutMS` pass; returns `done()`. For what
// arrives through the event loop (network replies, queued results), which a plain wait on a
// condition would not deliver between its checks.
inline bool runEventsUntil(const std::function<bool()>& done, int timeoutMS)
{
    QDeadlineTimer deadline(timeoutMS);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

} // namespace TestWaiting

#pragma once
#include <QCoreApplication>

#include "Platform/Threads/BackgroundWork.h"

// How tests wait for what runs beside them (background tasks, timers, other processes).
namespace TestWaiting {

// The bound of a wait for a condition a test expects: far past what any run needs, so that
// only a fault reaches it, never a busy machine. A wait that succeeds returns at once.
inline constexpr int generousMS = 120000;

// Waits until every background task has finished and what they posted to the main thread
// has been delivered: a late result, had one been sent, has arrived by then. For tests that
// check that a stale result is dropped.
inline bool finishBackgroundWork()
{
    const bool finished = BackgroundWork::waitForDone(generousMS);
    for (int i = 0; i < 3; ++i) { // a delivery may post one more step
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return finished;
}

} // namespace TestWaiting

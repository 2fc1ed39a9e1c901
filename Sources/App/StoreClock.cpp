/*
 * Backs the default clock with one-shot Qt timers, whose actions run in the thread of `context`.
 */
#include "StoreClock.h"

#include <QPointer>
#include <QTimer>

Timestamp StoreClock::now() const
{
    return Timestamp::now();
}

void StoreClock::after(int milliseconds, QObject* context, std::function<void()> action)
{
    QTimer::singleShot(milliseconds, context, std::move(action));
}

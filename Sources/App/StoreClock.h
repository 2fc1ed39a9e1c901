#pragma once
#include <QObject>
#include <functional>

#include "Platform/Core/Timestamp.h"

// Time as the store sees it: the current moment and delayed calls on the main thread.
// The default uses the wall clock and Qt timers; tests install one they advance by hand.
class StoreClock {
public:
    virtual ~StoreClock() = default;
    virtual Timestamp now() const;
    // Calls `action` on the main thread after `milliseconds`, unless `context` is gone.
    virtual void after(int milliseconds, QObject* context, std::function<void()> action);
};

#include "Engine/StitchBufferReserve.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace StitchBufferReserve {
namespace {

struct Reserve {
    std::mutex mutex;
    qsizetype limit = 0;
    // A place without a list holds a list without room.
    std::array<QList<StitchPoint>, 2> lists;
};

// Never destroyed: a background task may let a list go while the program ends.
Reserve& reserve()
{
    static Reserve* const shared = new Reserve;
    return *shared;
}

// Whether a list with `room` suits a request for `commands`: no more room than a read gives
// back afterwards (DST reading and inspection squeeze a list an eighth too large), so the
// list taken is the list returned.
bool suits(qsizetype room, qsizetype commands) { return room >= commands && room - commands <= commands / 8; }

// Whether a list with `room` may be kept under `limit`: a file of a plan holds a few more
// records than the plan has commands (a trim takes three, a long move several).
bool within(qsizetype room, qsizetype limit) { return room <= limit + limit / 8; }

} // namespace

void setLimit(qsizetype commands)
{
    Reserve& r = reserve();
    std::array<QList<StitchPoint>, 2> dropped;
    {
        const std::lock_guard lock(r.mutex);
        r.limit = commands;
        for (std::size_t i = 0; i < r.lists.size(); ++i)
            if (!within(r.lists[i].capacity(), commands))
                dropped[i] = std::exchange(r.lists[i], {});
    }
    // The blocks go back to the heap here, outside the lock.
}

qsizetype limit()
{
    Reserve& r = reserve();
    const std::lock_guard lock(r.mutex);
    return r.limit;
}

QList<StitchPoint> take(qsizetype commands)
{
    QList<StitchPoint> list;
    if (commands >= smallestKept) {
        Reserve& r = reserve();
        const std::lock_guard lock(r.mutex);
        QList<StitchPoint>* best = nullptr;
        for (QList<StitchPoint>& held : r.lists)
            if (held.capacity() > 0 && held.isDetached() && suits(held.capacity(), commands)
                && (!best || held.capacity() < best->capacity()))
                best = &held;
        if (best) {
            list = std::exchange(*best, {});
            // The last other holder may have let the list go on another thread: what it read
            // there comes before what is written here.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
    }
    // Only this thread holds the list now: clearing it keeps its room, and its pages.
    list.clear();
    list.reserve(commands);
    return list;
}

QList<StitchPoint> kept(QList<StitchPoint> list)
{
    const qsizetype room = list.capacity();
    if (room < smallestKept)
        return list;
    Reserve& r = reserve();
    QList<StitchPoint> dropped;
    {
        const std::lock_guard lock(r.mutex);
        if (!within(room, r.limit))
            return list;
        QList<StitchPoint>* place = nullptr;
        for (QList<StitchPoint>& held : r.lists) {
            if (held.capacity() > 0 && held.isSharedWith(list))
                return list;
            if (held.capacity() == 0)
                place = &held;
        }
        // Both places taken: a list no one holds any more gives its place to the newer one,
        // whose size the next request more likely has.
        for (QList<StitchPoint>& held : r.lists)
            if (!place && held.isDetached())
                place = &held;
        if (!place)
            return list;
        dropped = std::exchange(*place, list);
    }
    return list;
}

qsizetype keptBytes()
{
    Reserve& r = reserve();
    const std::lock_guard lock(r.mutex);
    qsizetype bytes = 0;
    for (const QList<StitchPoint>& held : r.lists)
        bytes += held.capacity() * qsizetype(sizeof(StitchPoint));
    return bytes;
}

} // namespace StitchBufferReserve

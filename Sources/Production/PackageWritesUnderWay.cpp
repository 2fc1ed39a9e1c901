#include "Production/PackageWritesUnderWay.h"

#include <map>
#include <mutex>

namespace PackageWritesUnderWay {

namespace {

// Never destroyed: a write on a silent medium may end after the program's statics are gone.
struct Writes {
    std::mutex mutex;
    quint64 next = 0;
    std::map<quint64, Write> running;
};

Writes& writes()
{
    static auto* instance = new Writes;
    return *instance;
}

} // namespace

Handle::Handle(Write write)
{
    Writes& w = writes();
    const std::lock_guard lock(w.mutex);
    m_key = w.next++;
    w.running.emplace(m_key, std::move(write));
}

Handle::~Handle()
{
    Writes& w = writes();
    const std::lock_guard lock(w.mutex);
    w.running.erase(m_key);
}

std::shared_ptr<Handle> begin(Write write) { return std::make_shared<Handle>(std::move(write)); }

QList<Write> current()
{
    Writes& w = writes();
    const std::lock_guard lock(w.mutex);
    QList<Write> list;
    for (const auto& [key, write] : w.running)
        list.append(write);
    return list;
}

} // namespace PackageWritesUnderWay

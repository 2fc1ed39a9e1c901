#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/types.h>

#include "Support/FatMount.h"
#include "Support/Waiting.h"

// Stops a FAT stick's process for a test that runs in this process and makes sure it runs
// again: when the test ends, however it ends, and after a generous while, should the main
// thread be found waiting for it (then `hadToResume` tells the test that it waited).
class StoppedStick {
public:
    explicit StoppedStick(pid_t daemon) : m_daemon(daemon)
    {
        stopped = FatMount::stop(daemon);
        m_watchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_ended.wait_for(lock, std::chrono::milliseconds(TestWaiting::generousMS), [this] { return m_resumed; })) {
                hadToResume = true;
                ::kill(m_daemon, SIGCONT);
            }
        });
    }
    ~StoppedStick()
    {
        resume();
        m_watchdog.join();
    }
    StoppedStick(const StoppedStick&) = delete;
    StoppedStick& operator=(const StoppedStick&) = delete;

    void resume()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ::kill(m_daemon, SIGCONT);
        m_resumed = true;
        m_ended.notify_all();
    }

    bool stopped = false;
    std::atomic<bool> hadToResume = false;

private:
    pid_t m_daemon;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_resumed = false;
    std::thread m_watchdog;
};

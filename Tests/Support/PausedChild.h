#pragma once
// Another copy of the program in a test: `work` runs in a child process, which may call the
// pause it is handed to stop there until the test lets it go on. The child ends with 0 when
// `work` returns, `thrownStatus` when it throws and 4 when the test is gone.
#include <functional>

#include <csignal>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/Waiting.h"

class PausedChild {
public:
    static constexpr int thrownStatus = 3;

    explicit PausedChild(const std::function<void(const std::function<void()>& pause)>& work)
    {
        if (::pipe(m_ready) != 0 || ::pipe(m_go) != 0)
            return;
        m_child = ::fork();
        if (m_child != 0)
            return;
        ::close(m_ready[0]);
        ::close(m_go[1]);
        const std::function<void()> pause = [this] {
            char byte = 1;
            if (::write(m_ready[1], &byte, 1) != 1 || ::read(m_go[0], &byte, 1) != 1)
                ::_exit(4);
        };
        try {
            work(pause);
        } catch (...) {
            ::_exit(thrownStatus);
        }
        ::_exit(0);
    }
    ~PausedChild()
    {
        if (m_child > 0 && !m_ended) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        for (int* pipe : {m_ready, m_go})
            for (int i = 0; i < 2; ++i)
                if (pipe[i] >= 0)
                    ::close(pipe[i]);
    }
    PausedChild(const PausedChild&) = delete;
    PausedChild& operator=(const PausedChild&) = delete;

    // Waits (a generous while) until the child pauses. True when it did.
    bool paused()
    {
        if (m_child <= 0)
            return false;
        pollfd reached{m_ready[0], POLLIN, 0};
        char byte = 0;
        return ::poll(&reached, 1, TestWaiting::generousMS) == 1 && ::read(m_ready[0], &byte, 1) == 1;
    }

    // Lets the child go on and waits for its end: its exit status, -1 when it did not exit.
    int resumedToItsEnd()
    {
        char byte = 1;
        if (m_child <= 0 || ::write(m_go[1], &byte, 1) != 1)
            return -1;
        int status = 0;
        m_ended = ::waitpid(m_child, &status, 0) == m_child;
        return m_ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int m_ready[2] = {-1, -1};
    int m_go[2] = {-1, -1};
    pid_t m_child = -1;
    bool m_ended = false;
};

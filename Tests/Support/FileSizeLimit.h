#pragma once
// A limit on the size of any file this process writes (`ulimit -f`, as a quota or a service
// manager sets it), so that a write fails part-way as on a full disk.
#include <csignal>
#include <sys/resource.h>

// Lowers the limit to `bytes`, keeping the hard limit; false where it could not.
inline bool capFileSize(rlim_t bytes)
{
    rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// The limit for as long as it lives, with the signal that would end the process ignored
// (a write past the limit fails with EFBIG instead); both come back when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_applied = capFileSize(bytes);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool applied() const { return m_applied; }

private:
    void (*m_previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit m_previous {};
    bool m_applied = false;
};

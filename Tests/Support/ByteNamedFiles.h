#pragma once
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

// Files named by their bytes, for names Qt cannot hold as text: Qt's own file classes would
// read, write or remove the file named with U+FFFD instead.
namespace ByteNamedFiles {

inline bool write(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// The file's bytes, or nothing when it cannot be read.
inline std::optional<QByteArray> read(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

// Every path below `root` (bytes, relative to it), sorted.
inline QList<QByteArray> tree(const QByteArray& root)
{
    QList<QByteArray> paths;
    const std::function<void(const QByteArray&)> walk = [&](const QByteArray& relative) {
        DIR* dir = ::opendir((relative.isEmpty() ? root : root + '/' + relative).constData());
        if (!dir)
            return;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
            paths.append(path);
            struct stat status {};
            if (::lstat((root + '/' + path).constData(), &status) == 0 && S_ISDIR(status.st_mode))
                walk(path);
        }
        ::closedir(dir);
    };
    walk(QByteArray());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Removes what lies below `root` whatever its names' bytes.
inline void clear(const QByteArray& root)
{
    ::nftw(
        root.constData(),
        [](const char* path, const struct stat*, int, FTW* level) { return level->level == 0 ? 0 : ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A temporary folder whose contents are removed by their bytes before QTemporaryDir removes it.
struct Folder {
    QTemporaryDir dir;
    QByteArray bytes() const { return QFile::encodeName(dir.path()); }
    ~Folder() { clear(bytes()); }
};

} // namespace ByteNamedFiles

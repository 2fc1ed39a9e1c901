/*
 * Ties a descriptor to one owner: copying is barred, and moving hands it on, so two objects don't
 * close the same number.
 */
#pragma once
#include <unistd.h>

#include <utility>

// A POSIX file descriptor closed when it goes out of scope (-1: none).
struct FileDescriptor {
    int fd = -1;
    FileDescriptor() = default;
    explicit FileDescriptor(int f) : fd(f) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    // The old descriptor passes to `other` and closes when that ends: assigning a temporary
    // `FileDescriptor()` closes it within that statement.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~FileDescriptor()
    {
        // 0 is a valid descriptor too.
        if (fd >= 0)
            ::close(fd);
    }
    explicit operator bool() const { return fd >= 0; }
};

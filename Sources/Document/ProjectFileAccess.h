#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

#include "Platform/Core/UserFacingError.h"

// An operating-system failure while reading or writing a file, passed to the user as it is.
class FileSystemError : public UserFacingError {
public:
    FileSystemError(int errorCode, const QString& operation, const QString& path);
    // A folder that could not be made at `path`, named by its whole path. When `blocking` is given, it is the entry on
    // the way that is not a folder (a file lies where a folder should be): the message says so
    // instead of the system's text.
    static FileSystemError folderNotCreated(int errorCode, const QString& path, const QString& blocking = QString());
    int errorCode() const noexcept { return m_errorCode; }

private:
    struct Sentence {
        QString text;
    };
    FileSystemError(int errorCode, Sentence sentence);
    int m_errorCode;
};

// The single place where the bytes of project files are read from or written to disk.
// Reads are capped at 128 MiB and refuse anything but a regular file; writes are atomic and
// refuse to overwrite a file that changed since this system last read or wrote it.
namespace ProjectFileAccess {

inline constexpr qint64 maximumFileBytes = 134217728; // 128 MiB

// Throws VantorError "This file exceeds the 128 MB import limit.", VantorError "The file
// could not be read safely." for something that is not a regular file, FileSystemError, or
// LocalFileName::NotUtf8Error when the path may stand for a name that is not UTF-8 (it holds
// U+FFFD where a folder on its way has such a name): then nothing is read.
QByteArray read(const QString& path);

// expectedFingerprint: ProjectFingerprint::hash of the file as this system last read or
// wrote it, or nothing when saving to another destination. A symbolic link at the path
// is resolved once: the file it points to is checked and replaced, the link stays. A path
// that may stand for a name that is not UTF-8 is refused as read() refuses it; nothing is written.
void write(const QByteArray& bytes, const QString& path, const std::optional<QString>& expectedFingerprint = std::nullopt);

} // namespace ProjectFileAccess

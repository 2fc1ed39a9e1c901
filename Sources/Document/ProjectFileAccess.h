#pragma once
#include <QByteArray>
#include <QList>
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

// A save in place that found no file where the project was, while its folder is still on the
// file system it was on: another program moved or deleted the file. The user decides whether
// it is written there again.
class ProjectFileGoneError : public UserFacingError {
public:
    explicit ProjectFileGoneError(const QString& path);
};

// The single place where the bytes of project files are read from or written to disk.
// Reads are capped at 128 MiB and refuse anything but a regular file; writes are atomic and
// refuse to overwrite a file that changed since this system last read or wrote it, and a save
// in place writes only to the file that was read or written there.
namespace ProjectFileAccess {

inline constexpr qint64 maximumFileBytes = 134217728; // 128 MiB

// The file system a project file lay on when it was read or written (its device number). A
// save in place compares it with its folder's: a pulled stick leaves its bare mount-point
// folder on the internal disk, where a file written would hide under the stick.
using Device = quint64;

// Which file a name led to: its file system, its number there and when its bytes were last
// written, as recorded when the file was read or written. Two names with one identity are one
// file, however they are spelled (a symbolic link and its target, a hard link); the program
// compares recorded identities so that it need not ask a medium that may not answer. The time
// tells a file apart from a later one that was given the number of a file removed meanwhile.
struct FileIdentity {
    Device device = 0;
    quint64 inode = 0;
    qint64 modifiedNS = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a path names now, examined by following its links: nothing, a regular file (with its
// identity and the path it resolves to), something else (a folder, a device), or a failure
// (permission, a medium gone). Touches the file system: never on the main thread.
struct Examined {
    enum class Kind { missing, regular, other, failed };
    Kind kind = Kind::failed;
    FileIdentity identity;
    QString resolvedPath; // the path with every link resolved; empty unless regular
};
Examined examine(const QString& path);

// Throws VantorError "This file exceeds the 128 MB import limit.", a VantorError that names a
// folder given instead of a file, VantorError "The file could not be read safely." for any
// other thing that is not a regular file, FileSystemError, or LocalFileName::NotUtf8Error
// when the path may stand for a name that is not UTF-8 (it holds U+FFFD where a folder on its
// way has such a name): then nothing is read. `identity`, when given, receives the file's.
QByteArray read(const QString& path, FileIdentity* identity = nullptr);

// expectedFingerprint: ProjectFingerprint::hash of the file as this system last read or
// wrote it, or nothing when saving to another destination. With a fingerprint the file must
// still be there: when it is not, ProjectFileGoneError is thrown and nothing is written.
// expectedDevice: the file system the file lay on when it was read or last written. When the
// folder is gone while either is expected, or now lies on another file system where no file
// is there for the fingerprint to vouch for (a drive mounted again may get another number:
// then its file shows it is back), a VantorError names the file and says its drive or folder
// is no longer available. A symbolic link at the path is resolved once: the file it points to
// is checked and replaced, the link stays. A path that may stand for a name that is not UTF-8
// is refused as read() refuses it; nothing is written. Returns the device of the file written.
Device write(const QByteArray& bytes, const QString& path, const std::optional<QString>& expectedFingerprint = std::nullopt,
             std::optional<Device> expectedDevice = std::nullopt);

// Refuses a save of the file `path` whose drive or folder is no longer available (a stick
// pulled, a share unmounted), with the VantorError write() gives then, naming the file.
[[noreturn]] void throwUnavailable(const QString& path);

// What a write put on disk: the file system it lies on and ProjectFingerprint::hash of the bytes.
struct Written {
    Device device = 0;
    QString fingerprint;
};
// write() of a text given in pieces, which are written one after another as they are, never
// joined into one copy of the file; the fingerprint is computed from them as they are written.
// The same checks and the same failures. `medium`, when given, is the mount point the folder
// lay on when it was chosen (ChosenFolder::resolve): compared once the folder is open, so that
// a stick pulled just before lets nothing land on the disk beneath its mount point. Either way,
// a failure that means the folder's medium went (MediumLoss::isGone) is named as a drive that
// is no longer available (throwUnavailable), never in the system's bare words.
Written write(const QList<QByteArray>& pieces, const QString& path,
              const std::optional<QString>& expectedFingerprint = std::nullopt,
              std::optional<Device> expectedDevice = std::nullopt, const QString& medium = {});

} // namespace ProjectFileAccess

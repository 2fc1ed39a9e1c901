#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <system_error>

#include <sys/types.h>

#include "Platform/Files/FileDescriptor.h"

// The operating system's error (errno) of a failed atomic write, and how far the write got.
// Callers turn it into their own message.
class AtomicFileWriteError : public std::system_error {
public:
    enum class Stage {
        create,     // the file could not be begun, or its name was taken; nothing was written
        write,      // writing, syncing or moving the file failed; the name still holds what it held
        folderSync, // the file is in place, but its folder could not be synced
    };
    AtomicFileWriteError(int errorCode, Stage stage);
    int errorCode() const noexcept { return code().value(); }
    Stage stage() const noexcept { return m_stage; }

private:
    Stage m_stage;
};

// Puts one file in place so that its name holds either what it held before or the whole new
// content, also after a crash or a power cut. The bytes go to a hidden temporary file beside
// the name (".corvello-" and 16 random hexadecimal digits, then ".tmp": 30 bytes whatever the
// length of the name, so every name the file system accepts can be written; created
// exclusively, never through a link, and locked until it is in place where the file system
// keeps locks), which is synced, closed with its errors checked, moved onto the name and
// followed by a sync of the folder (unless the caller syncs it). The name is replaced only
// while it holds a regular file or nothing: a symbolic link there is refused, never followed
// or replaced, and so are a folder and any other kind of entry. A replaced file's permissions
// pass to the new one where the file system stores permissions (FAT and exFAT do not: the
// write goes on there). The temporary file is removed on every failure, and when the write is
// abandoned (destroyed before commit()). Every failure throws AtomicFileWriteError.
class AtomicFileWrite {
public:
    enum class Existing {
        replace, // a regular file at the name is replaced
        // Anything at the name fails the write with EEXIST; nothing is replaced. Where the file
        // system has neither the exclusive rename nor hard links (FAT, exFAT), a crash in the
        // moment of the move can leave an empty file at the name.
        refuse,
    };
    struct Options {
        Existing existing = Existing::replace;
        // Of a new file, before the process's umask applies.
        mode_t newFileMode = 0666;
        // Whether commit() syncs the folder. Off for a caller that writes several files into
        // one folder and syncs it itself once they are all in place.
        bool syncsFolder = true;
    };

    // Writes `name` in the folder `folder` (the folder's own path may pass through links).
    AtomicFileWrite(const QString& folder, const QString& name, Options options);
    AtomicFileWrite(const QString& folder, const QString& name) : AtomicFileWrite(folder, name, Options()) {}
    // The same in an open folder, which must stay open until the write is done.
    AtomicFileWrite(int folderFd, const QByteArray& name, Options options);
    AtomicFileWrite(int folderFd, const QByteArray& name) : AtomicFileWrite(folderFd, name, Options()) {}
    ~AtomicFileWrite();
    AtomicFileWrite(const AtomicFileWrite&) = delete;
    AtomicFileWrite& operator=(const AtomicFileWrite&) = delete;

    // Appends to the new content; interrupted and short writes are continued.
    void append(QByteArrayView bytes);
    void append(const QList<QByteArray>& pieces);
    // Puts the file in place. Some shared and network file systems cannot sync a folder: the
    // file is in place then and the write counts as done.
    void commit();

    // Swaps two entries of the file system in one step (renameat2 RENAME_EXCHANGE), then
    // syncs the folders that hold them. Neither entry is followed if it is a link.
    static void exchange(const QString& first, const QString& second);

    // A write that was killed leaves its temporary file behind. Every write holds its
    // temporary file locked until the file is in place, so a temporary file in the folder
    // whose lock can be taken belongs to no running write and is removed: every temporary
    // file of this program's writes, whatever name they were writing, and those that earlier
    // versions named after the file they wrote (".<name>.<UUID>.tmp") when they wrote `name`.
    // Only regular files are touched, never through a link, and only while the name still
    // names the file that was locked. Failures are ignored: this is housekeeping.
    static void removeAbandonedTemporaryFiles(int folderFd, const QByteArray& name = {});
    // Whether `entry` is the name of a temporary file of a write: of any write of this
    // version, or of an earlier version's write of `name`.
    static bool isTemporaryName(const QByteArray& entry, const QByteArray& name = {});

    // A write past the process's file-size limit (`ulimit -f`, as a quota or a service
    // manager sets it) raises SIGXFSZ, which ends the process without a word and leaves its
    // temporary files behind. Ignored, the write fails with EFBIG instead, which every writer
    // reports and cleans up after like any other failed write. Process-wide; called once at
    // startup.
    static void failWritesPastTheFileSizeLimit();

private:
    void begin();
    // Puts the file at a name that must stay unreplaced where the file system has neither
    // the exclusive rename nor hard links: claims the name with an empty file created
    // exclusively, then moves the file over that claim.
    void moveOverClaim();
    // Whether the name holds a regular file (whose permissions it gives, when `permissions`
    // is set); false for nothing. Throws, at `stage`, for anything else there.
    bool checkName(AtomicFileWriteError::Stage stage, mode_t* permissions = nullptr) const;

    FileDescriptor m_ownedFolder;
    int m_folder = -1;
    QByteArray m_name;
    QByteArray m_temporary;
    FileDescriptor m_output;
    Options m_options;
    bool m_temporaryExists = false;
};

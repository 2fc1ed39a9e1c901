#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include "Platform/Core/UserFacingError.h"

// Why a folder publication failed. Callers that have their own words for a case (a taken
// name, a destination that is no folder's entry, a changed file, the operating system's
// error) turn the case into them; the unwritable folder, the medium that is gone and the full
// disk carry their own sentences, which name the folder and what the user can do.
class FolderPublicationError : public UserFacingError {
public:
    enum class Kind {
        invalidDestination, // no absolute path with a last component, or no folder above it
        destinationTaken,   // something is at the destination's name (or appeared in it)
        changed,            // a file read back differs from the bytes written
        fileSystem,         // the operating system's error `errorCode()` on `path()`
        unwritableFolder,   // the destination's folder takes no new entries (read-only, no permission)
        notConnected,       // the destination's folder is not on the medium it was chosen on, or that medium went
        diskFull,           // the disk the destination's folder is on has no room left
    };
    FolderPublicationError(Kind kind, int errorCode = 0, QString path = {}, const char* operation = "written");
    Kind kind() const noexcept { return m_kind; }
    int errorCode() const noexcept { return m_errorCode; }
    const QString& path() const noexcept { return m_path; }
    const char* operation() const noexcept { return m_operation; }

private:
    Kind m_kind;
    int m_errorCode;
    QString m_path;
    const char* m_operation;
};

// Puts a folder in place beside the user's own files so that its name holds either the whole
// folder or, after a crash, nothing a reader takes for it, and clears what an ended write left
// without ever touching anything the write did not make. The rules of each step are stated
// once, beside its code: what a write makes and what survives each of its steps in
// FolderPublication.cpp, what proves an entry a write's own in FolderPublicationProof.h, what
// a clearing may remove in FolderPublicationClearing.h.
class FolderPublication {
public:
    // How the folder is moved into place, each chosen by itself where the one before it is
    // unsupported: one rename that refuses to replace anything; the claim, renamed over in one
    // step; entry by entry into the claim, the seal last (FAT through FUSE has neither the
    // exclusive rename nor a rename over a folder, and loses the content of a folder it renames,
    // so a folder inside is made anew and filled in the same way).
    enum class Move { exclusiveRename, claimedFolder, entryByEntry };

    static constexpr char markerName[] = ".corvello-unfinished";
    static constexpr char noteName[] = ".corvello-claim";

    // Checks the destination (an absolute path with a last component, in an existing folder;
    // `medium`, when given, is the mount point the folder was chosen on, which it must still lie
    // on once the folder is open, so that nothing is written onto the disk beneath a medium that
    // went), clears what ended writes left in the destination's folder (see above), refuses a name
    // that is still taken, and makes the staging folder. `seal` names the entry that moves last.
    FolderPublication(const QString& destination, const char* prefix, const QByteArray& seal = {},
                      const std::optional<QString>& medium = std::nullopt);
    ~FolderPublication();
    FolderPublication(const FolderPublication&) = delete;
    FolderPublication& operator=(const FolderPublication&) = delete;

    const QString& stagingPath() const { return m_stagingPath; }
    const QString& destinationPath() const { return m_destination; }

    // Writes one file atomically into the staging folder, syncs it, reads it back without
    // following links and compares it with the bytes given (`changed` when they differ).
    // `digest`, when the caller has it, is the SHA-256 of `bytes` (64 lower-case hexadecimal
    // digits), which the write's proof of the file takes instead of hashing the bytes again.
    void writeVerified(const QByteArray& name, const QByteArray& bytes, const QByteArray& digest = {});

    // Syncs the staging folder and moves it into place without replacing anything, then syncs
    // the parent.
    void publish(Move move = Move::exclusiveRename);

    // `error`, thrown by this write, in the words of what the user can do where the system's
    // error says so: the disk that is full (also as FAT through FUSE says it, "Operation not
    // permitted", when the disk has no room for `needed` bytes), the medium that is gone (not
    // connected, or no longer where the folder was). Either names the folder the user chose:
    // the destination's, or the one the enclosing write's staging folder lies in. Any other
    // error is given back as it is. Asks the medium: on its threads.
    FolderPublicationError explained(const FolderPublicationError& error, qint64 needed = 0) const;

    // Whether an open folder is an entry an ended or a running write left unfinished: it holds
    // a marker, or it is empty (a claim never filled); `beingWritten` when a running write holds
    // it.
    enum class State { other, unfinished, beingWritten };
    static State stateOf(int folderFd);

    // What a clearing found: the destinations where nothing of their ended writes is left now,
    // those left because they hold what their write did not put there (with what that is), and
    // the records that do not match the program's own naming, which were put aside unread.
    struct Clearing {
        QStringList cleared;
        QStringList left;   // "<folder>: <names>"
        QStringList ignored;
        bool isEmpty() const { return cleared.isEmpty() && left.isEmpty() && ignored.isEmpty(); }
    };

    // Where writes keep their records while they claim a name: set by tests, else
    // "BREVANT Corvello/Unfinished writes" in the user's data folder (none when that folder
    // cannot be named; writes then keep no record).
    static void setRecordFolder(std::optional<QString> folder);
    static std::optional<QString> recordFolder();

    // Settles the records of writes that ended (or all of them with `records` empty): each one
    // whose medium is there is cleared as above and removed; one whose medium is not stays for
    // the next start. Waits on the media it looks at.
    struct Record;
    static QList<Record> records();
    static Clearing clear(const QList<Record>& records);
    // The folder the record's destination lies in, for grouping records by medium.
    static QString parentOf(const Record& record);

    // What a seal a write made (a package's manifest, named `name` in each folder it makes)
    // says of the files beside it: each one's path below the seal's folder, size and SHA-256 (64
    // lower-case hexadecimal digits); none when the bytes are no such seal. A seal that gives no
    // size (-1) seals other seals (a batch's manifest gives the digest of each package's
    // manifest): it holds only when each file it names was proven by a seal set before it, with
    // the digest it gives. Writes of an earlier version kept no list and marked their folders with
    // names alone: a file of theirs is proven by the seals they wrote too (see
    // FolderPublicationProof.h). Set by the writers whose folders carry a seal, one reader a name.
    struct SealedFile {
        QByteArray name;
        qint64 size = -1;
        QByteArray sha256;
    };
    using SealReader = std::optional<QList<SealedFile>> (*)(const QByteArray& bytes);
    static void setSealReader(const QByteArray& name, SealReader read);

private:
    void beginList();
    void appendToList(const QByteArray& bytes);
    void recordWrite();
    void claimName();
    void moveEntriesIntoClaim();
    bool removeEmptyClaim();
    [[noreturn]] void fail(int error) const;

    int m_parentFd = -1;
    int m_stagingFd = -1;
    int m_claimFd = -1;       // held locked while the claim is this write's
    QByteArray m_parentPath;
    QByteArray m_name;        // of the destination inside the parent
    QString m_destination;    // what every failure names
    QString m_usersFolder;    // the folder the user chose, named where the disk is full or gone
    QString m_medium;         // the mount point the parent lay on when the write started
    QByteArray m_stagingName; // inside the parent
    QString m_stagingPath;
    QByteArray m_seal;
    QByteArray m_id;          // the staging folder's UUID, which names the write
    bool m_published = false;
    bool m_hidden = false;    // written inside another write's staging folder
    int m_recordFd = -1;      // this write's record while its name is claimed
    QByteArray m_recordPath;
    bool m_claimLeft = false; // the claim is there and not finished
    int m_listFd = -1;        // the list this write adds its files to, open for appending
    QByteArray m_listPath;
    QByteArray m_listId;      // the id of the write whose list it is
    QByteArray m_listPrefix;  // of this write's paths in it
    bool m_ownList = false;   // the list is this write's (beside its staging folder)
};

// A write's record as read from the record folder (see FolderPublication).
struct FolderPublication::Record {
    QString file;
    QByteArray id;
    QByteArray destination;
    QByteArray stagingName;
    QByteArray medium;
    bool claimed = false; // the write made its claim
    bool valid = false;   // matches the program's own naming
};

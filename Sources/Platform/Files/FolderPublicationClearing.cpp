#include "Platform/Files/FolderPublicationClearing.h"

#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Files/FileLocks.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Core/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace FolderPublicationProof;

namespace FolderPublicationClearing {

namespace {

// Whether the file `name` of the staging folder of the write `id` is one of that write's notes
// (the note of its claim, or a marker made there before it moved into the claim), whole or cut
// short where the write ended while writing it.
bool isStagingNote(int stagingFd, const QByteArray& name, const QByteArray& id)
{
    if (name != noteName && name != markerName)
        return false;
    const std::optional<QByteArray> bytes = readOwnFile(stagingFd, name.constData(), largestList);
    if (!bytes)
        return false;
    if (name == markerName)
        return decodedList(*bytes, id).has_value();
    // The id and the claimed name, NUL after each.
    const QByteArray head = id + '\0';
    if (head.startsWith(*bytes))
        return true;
    const QByteArray claimed = bytes->mid(head.size());
    return bytes->startsWith(head) && (!claimed.contains('\0') || claimed.indexOf('\0') == claimed.size() - 1);
}

// Removes the marker of an open folder that holds nothing else, when it is one this program
// wrote (of the write `id`, or of any write when `id` is empty) and no running write holds it.
void removeLastMarker(int folderFd, const QByteArray& id)
{
    if (allEntries(folderFd) != QList<QByteArray>{QByteArray(markerName)})
        return;
    bool held = false;
    const std::optional<Marker> marker = leftMarker(folderFd, held);
    if (marker && (id.isEmpty() || marker->id == id))
        ::unlinkat(folderFd, markerName, 0);
}

// Removes from an open folder what a write listed as its own (paths below the folder), each
// found by its exact name as the folder lists it, never by a lookup that a medium folding case
// answers with another name (FAT takes "design.dst" for the user's "DESIGN.DST"), and never
// through a link: a file only when it holds, byte for byte, what the write made (one the user
// saved under a listed name stays, whatever its time); a folder once it is empty, with its own
// marker of the write `markerId` (any write of this program when empty). What is not the
// write's stays, and so does a folder holding it. Inside a staging folder (`staging`: the id
// of the staging folder at hand) the write's notes, its temporary files that no running write
// holds and the staging folders of writes inside it go too.
void removeProven(int folderFd, const ListedEntries& listed, const QByteArray& prefix, const QByteArray& markerId,
                  bool inStaging, const QByteArray& staging = {})
{
    if (inStaging)
        AtomicFileWrite::removeAbandonedTemporaryFiles(folderFd);
    for (const QByteArray& name : allEntries(folderFd)) {
        const QByteArray path = prefix + name;
        const auto found = listed.constFind(path);
        FileDescriptor entry(::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (!entry || ::fstat(entry.fd, &status) != 0)
            continue;
        if (S_ISREG(status.st_mode)) {
            const bool proven = found != listed.cend() && found->proof && holdsProven(entry.fd, *found->proof);
            const bool note = !staging.isEmpty() && isStagingNote(folderFd, name, staging);
            // Closed first: some FUSE file systems keep a file removed while open as a hidden
            // file of its own.
            entry = FileDescriptor();
            if ((proven || note) && stillNames(folderFd, name.constData(), status))
                ::unlinkat(folderFd, name.constData(), 0);
            continue;
        }
        if (!S_ISDIR(status.st_mode))
            continue;
        const QByteArray inner = inStaging ? stagingId(name) : QByteArray();
        if (!inner.isEmpty() ? tryLock(entry.fd) != Lock::taken
                             : found == listed.cend() || found->kind == Listed::Kind::file)
            continue;
        removeProven(entry.fd, listed, path + '/', markerId, inStaging, inner);
        removeLastMarker(entry.fd, markerId);
        entry = FileDescriptor();
        ::unlinkat(folderFd, name.constData(), AT_REMOVEDIR);
    }
}

// What clearing an ended write's claim found.
enum class ClaimFound { absent, cleared, left, notTheWrites, held };

// Clears the claim `name` of the parent that the ended write `id` made: a folder whose marker
// names the id loses the entries the marker lists and then the marker and itself when nothing
// else is in it; an empty folder goes only when `emptyIsTheWrites` (its staging folder's note
// names it, or its record says the claim was made) and its lock can be taken. A claim that a
// running write holds locked is never touched. `left` receives what a folder left behind holds.
// The marker of an earlier version names paths alone: its files are proven by the write's seal
// (in the claim or the staging folder `stagingFd`), and `sealed` receives those proofs, for the
// staging folder, which such a write kept no list of; a folder it leaves stays marked, so that
// it is named unfinished, as it is, rather than taken for a package.
ClaimFound clearClaim(int parentFd, const QByteArray& name, const QByteArray& id, bool emptyIsTheWrites,
                      bool unmarkWhenLeft, QList<QByteArray>* left = nullptr, int stagingFd = -1,
                      std::optional<ListedEntries>* sealed = nullptr)
{
    // Looked for by its exact name as the folder lists it: a medium folding case would answer
    // for another folder of the user's.
    bool listed = false;
    if (!allEntries(parentFd, &listed).contains(name))
        return listed ? ClaimFound::absent : ClaimFound::notTheWrites;
    const FileDescriptor claim(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!claim) {
        struct stat status {};
        return ::fstatat(parentFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT
            ? ClaimFound::absent
            : ClaimFound::notTheWrites;
    }
    struct stat looked {};
    if (::fstat(claim.fd, &looked) != 0)
        return ClaimFound::notTheWrites;
    const Lock lock = tryLock(claim.fd);
    if (lock == Lock::held)
        return ClaimFound::held;
    bool markerHeld = false;
    const std::optional<Marker> marker = leftMarker(claim.fd, markerHeld);
    if (markerHeld)
        return ClaimFound::held;
    if (marker) {
        if (marker->id != id)
            return ClaimFound::notTheWrites;
        const bool earlier = provesNoFile(marker->entries);
        const ListedEntries entries = earlier ? withSealedProofs(marker->entries, {claim.fd, stagingFd}) : marker->entries;
        if (earlier && sealed)
            *sealed = entries;
        removeProven(claim.fd, entries, {}, id, false);
        QList<QByteArray> rest = allEntries(claim.fd);
        rest.removeAll(QByteArray(markerName));
        if (rest.isEmpty() && stillNames(parentFd, name.constData(), looked)) {
            ::unlinkat(claim.fd, markerName, 0);
            if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0)
                return ClaimFound::cleared;
        }
        if (unmarkWhenLeft && !earlier)
            ::unlinkat(claim.fd, markerName, 0);
        std::sort(rest.begin(), rest.end());
        if (left)
            *left = rest;
        return ClaimFound::left;
    }
    // An empty folder is the write's claim only on its own word, and only where locks tell
    // that no running write holds it.
    bool readable = false;
    if (!emptyIsTheWrites || lock != Lock::taken || !allEntries(claim.fd, &readable).isEmpty() || !readable
        || !stillNames(parentFd, name.constData(), looked))
        return ClaimFound::notTheWrites;
    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 ? ClaimFound::cleared : ClaimFound::notTheWrites;
}

// The staging folder `name` of the parent while no running write holds it: opened, locked and
// checked to be what the name still names. None otherwise (where folders take no locks too:
// nothing is removed there).
FileDescriptor endedStaging(int parentFd, const QByteArray& name)
{
    FileDescriptor folder(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat locked {};
    if (!folder || ::fstat(folder.fd, &locked) != 0 || tryLock(folder.fd) != Lock::taken
        || !stillNames(parentFd, name.constData(), locked))
        return {};
    return folder;
}

// The name a staging folder's note says its write claimed; none for a note that is not its own.
std::optional<QByteArray> claimedName(int stagingFd, const QByteArray& id)
{
    const std::optional<QByteArray> note = readOwnFile(stagingFd, noteName);
    if (!note || !note->endsWith('\0'))
        return std::nullopt;
    const QList<QByteArray> fields = note->chopped(1).split('\0');
    if (fields.size() != 2 || fields[0] != id || !isClaimableName(fields[1]))
        return std::nullopt;
    return fields[1];
}

// The list beside an ended write's staging folder `name`: what it proves the write made there
// (and in `claim`, the name it claimed, if any); none for a list that is missing, held by a
// running write or not the write's own.
std::optional<ListedEntries> endedList(int parentFd, const QByteArray& name, QByteArray* claim = nullptr)
{
    const QByteArray list = name + writtenSuffix;
    const FileDescriptor file(::openat(parentFd, list.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file || tryLock(file.fd, LOCK_SH) != Lock::taken)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readOwnFile(parentFd, list.constData(), largestList);
    return bytes ? decodedList(*bytes, stagingId(name), claim) : std::nullopt;
}

// Removes the list `name` of the parent when its staging folder is gone (its write finished, or
// a clearing removed the folder) and no running write holds it: a list of this program's,
// naming the id its name carries.
void removeStrayList(int parentFd, const QByteArray& name, const QList<QByteArray>& entries)
{
    const QByteArray stagingName = name.chopped(qsizetype(sizeof(writtenSuffix)) - 1);
    if (!name.endsWith(writtenSuffix) || stagingId(stagingName).isEmpty() || entries.contains(stagingName))
        return;
    FileDescriptor file(::openat(parentFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file || ::fstat(file.fd, &status) != 0 || tryLock(file.fd) != Lock::taken)
        return;
    const std::optional<QByteArray> bytes = readOwnFile(parentFd, name.constData(), largestList);
    file = FileDescriptor();
    if (bytes && decodedList(*bytes, stagingId(stagingName)) && stillNames(parentFd, name.constData(), status))
        ::unlinkat(parentFd, name.constData(), 0);
}

} // namespace

QList<QByteArray> clearStaging(int parentFd, const QByteArray& name, FileDescriptor staging,
                               const std::optional<ListedEntries>& listed)
{
    const QByteArray id = stagingId(name);
    removeProven(staging.fd, listed.value_or(ListedEntries()), {}, {}, true, id);
    if (listed)
        ::unlinkat(parentFd, (name + writtenSuffix).constData(), 0);
    bool readable = false;
    QList<QByteArray> rest = allEntries(staging.fd, &readable);
    staging = FileDescriptor();
    if (!readable)
        return {QByteArray()};
    if (rest.isEmpty() && (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT))
        return {};
    std::sort(rest.begin(), rest.end());
    return rest;
}

void clearEndedWrites(int parentFd)
{
    const QList<QByteArray> entries = allEntries(parentFd);
    for (const QByteArray& name : entries) {
        const QByteArray id = stagingId(name);
        if (id.isEmpty())
            continue;
        FileDescriptor staging = endedStaging(parentFd, name);
        if (!staging)
            continue;
        // The claim, on the word of the note in the staging folder or of the list beside it
        // (which names it also once the note is gone, just before the folder's rename).
        QByteArray listedClaim;
        const std::optional<ListedEntries> listed = endedList(parentFd, name, &listedClaim);
        const QByteArray claimed = claimedName(staging.fd, id).value_or(listedClaim);
        std::optional<ListedEntries> sealed;
        if (!claimed.isEmpty())
            clearClaim(parentFd, claimed, id, true, false, nullptr, staging.fd, &sealed);
        clearStaging(parentFd, name, std::move(staging), listed ? listed : sealed);
    }
    const QList<QByteArray> now = allEntries(parentFd);
    for (const QByteArray& name : now)
        removeStrayList(parentFd, name, now);
}

} // namespace FolderPublicationClearing

using namespace FolderPublicationClearing;

FolderPublication::State FolderPublication::stateOf(int folderFd)
{
    // A running write holds its folders locked, and their markers. The probes share the lock,
    // so that two readers never take each other for a write.
    auto folderHeld = [folderFd] {
        const FileDescriptor again(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return again && tryLock(again.fd, LOCK_SH) == Lock::held;
    };
    bool held = false;
    struct stat marker {};
    if (::fstatat(folderFd, markerName, &marker, AT_SYMLINK_NOFOLLOW) == 0) {
        leftMarker(folderFd, held);
        return held || folderHeld() ? State::beingWritten : State::unfinished;
    }
    bool readable = false;
    if (!allEntries(folderFd, &readable).isEmpty() || !readable)
        return State::other;
    return folderHeld() ? State::beingWritten : State::unfinished;
}

QList<FolderPublication::Record> FolderPublication::records()
{
    const std::optional<QString> folder = recordFolder();
    if (!folder)
        return {};
    QList<Record> records;
    const QFileInfoList files = QDir(*folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
    for (const QFileInfo& info : files) {
        if (info.fileName().endsWith(QLatin1String(".ignored")) || info.isSymLink())
            continue;
        QFile file(info.filePath());
        records.append(decodedRecord(info.filePath(), file.open(QIODevice::ReadOnly) ? file.read(largestOwnFile) : QByteArray()));
    }
    return records;
}

QString FolderPublication::parentOf(const Record& record)
{
    return record.valid ? QFile::decodeName(parentOfDestination(record.destination)) : QFileInfo(record.file).path();
}

FolderPublication::Clearing FolderPublication::clear(const QList<Record>& records)
{
    Clearing clearing;
    for (const Record& given : records) {
        const QByteArray path = QFile::encodeName(given.file);
        const FileDescriptor file(::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!file || tryLock(file.fd) == Lock::held)
            continue; // its write is running
        // Read again under the lock: the record is input like any other.
        const std::optional<QByteArray> bytes = [&]() -> std::optional<QByteArray> {
            QFile again(given.file);
            if (!again.open(QIODevice::ReadOnly))
                return std::nullopt;
            return again.read(largestOwnFile + 1);
        }();
        if (!bytes)
            continue;
        const Record record = decodedRecord(given.file, *bytes);
        if (!record.valid) {
            if (isUnfinishedRecord(given.file, *bytes)) {
                // Its write ended while making it, before it claimed anything.
                ::unlink(path.constData());
                continue;
            }
            // Not this program's record: never followed, put aside and said once.
            const QByteArray aside = path + ".ignored";
            if (::access(aside.constData(), F_OK) != 0 && ::rename(path.constData(), aside.constData()) == 0)
                clearing.ignored.append(given.file);
            continue;
        }
        // The medium is not there (a stick not plugged in, whose bare mount point may stand in
        // its place): the next start looks again.
        const QByteArray parentPath = parentOfDestination(record.destination);
        if (!MountTable::holdsStill(QFile::decodeName(parentPath), QFile::decodeName(record.medium)))
            continue;
        const FileDescriptor parent(::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent)
            continue;
        const QByteArray name = record.destination.mid(record.destination.lastIndexOf('/') + 1);
        FileDescriptor staging = endedStaging(parent.fd, record.stagingName);
        QList<QByteArray> left;
        // An empty folder is the claim on the record's word that it was made, or on the note
        // of the staging folder the write left, or on its list.
        QByteArray listedClaim;
        const std::optional<ListedEntries> listed =
            staging ? endedList(parent.fd, record.stagingName, &listedClaim) : std::nullopt;
        const bool claimed =
            record.claimed || (staging && (claimedName(staging.fd, record.id) == name || listedClaim == name));
        std::optional<ListedEntries> sealed;
        const ClaimFound claim = clearClaim(parent.fd, name, record.id, claimed, true, &left, staging ? staging.fd : -1, &sealed);
        if (claim == ClaimFound::held)
            continue;
        QList<QByteArray> stagingLeft;
        if (staging) {
            stagingLeft = clearStaging(parent.fd, record.stagingName, std::move(staging), listed ? listed : sealed);
        } else {
            const QList<QByteArray> entries = allEntries(parent.fd);
            removeStrayList(parent.fd, record.stagingName + writtenSuffix, entries);
        }
        auto nameLeft = [&](const QByteArray& folder, const QList<QByteArray>& entries) {
            QStringList names;
            for (const QByteArray& entry : entries)
                names.append(LocalFileName::shown(entry));
            clearing.left.append(QFile::decodeName(folder) + QStringLiteral(": ") + names.join(QStringLiteral(", ")));
        };
        if (claim == ClaimFound::left)
            nameLeft(record.destination, left);
        if (!stagingLeft.isEmpty())
            nameLeft(parentPath + (parentPath.endsWith('/') ? "" : "/") + record.stagingName, stagingLeft);
        else if (claim == ClaimFound::cleared || claim == ClaimFound::absent)
            clearing.cleared.append(QFile::decodeName(record.destination));
        ::unlink(path.constData());
    }
    return clearing;
}

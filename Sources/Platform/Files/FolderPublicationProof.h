#pragma once
// What proves that an entry is a write's own, and how the write's own notes say so. Every step
// of a folder publication (FolderPublication) finds, reads and judges entries through these.
//
// Every entry is found by its exact name as its folder lists it (never by a lookup that a medium
// folding case answers with another name) and never through a link. A file is the write's only
// when it holds, byte for byte, what its write made (size and digest, as its list or marker
// gives them), so that one the user saved under a listed name is not, whatever its time. A
// marker or list without digests (of an earlier version) proves no file. A running write holds
// its staging folder, list, claim and markers locked: what can be locked is an ended write's.
// A write of an earlier version kept no list, and its markers name paths alone: a file of such
// a write is its own when the seal it wrote (the package's manifest), listed by the same marker
// and found in the claim or the staging folder, gives the file's size and digest and the file
// holds them; the seal itself when every file it seals that is there holds what it says. A
// batch's manifest, which gives only the digest of each of its packages' manifests, is the
// write's own when every package manifest it lists is there, proven so, with that digest.
// Nothing else: a marker copied along with a user's folder, an empty folder of the user's and
// a record that does not match the program's own naming (its file name, its id, its staging
// folder's name, its medium) prove nothing.

#include "Platform/Files/FolderPublication.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace FolderPublicationProof {

constexpr const char* markerName = FolderPublication::markerName;
constexpr const char* noteName = FolderPublication::noteName;
constexpr qsizetype uuidLength = 36;
constexpr qint64 largestOwnFile = 64 * 1024; // a marker, a note, a record

// A name that stands for exactly one entry of a folder.
bool isPlainName(const QByteArray& name);

// The write id a name ends in, when it is a UUID in the form this program writes.
bool isWriteId(QByteArrayView text);

// A staging folder's name: ".corvello-", a word of lower-case letters, "-" and the write's id.
// Returns the id; empty for any other name.
QByteArray stagingId(QByteArrayView name);

// Whether a lock on the open file can be had now: it is taken (and kept) when it can. `held`
// when another open of it holds the lock, `unsupported` where the file system keeps none.
enum class Lock { taken, held, unsupported };
Lock tryLock(int fd, int operation = LOCK_EX);

// Whether `name` in the folder still names the entry `looked` (dev and inode as fstat saw it).
bool stillNames(int folderFd, const char* name, const struct stat& looked);

// Reads a small regular file of the folder without following a link; none when it is not one.
std::optional<QByteArray> readOwnFile(int folderFd, const char* name, qint64 largest = largestOwnFile);

inline bool isDotOrDotDot(const char* name) { return qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0; }

// The names of the entries of the open folder that `wanted` takes; none when it cannot be read.
template <typename Wanted>
QList<QByteArray> entryNames(int folderFd, Wanted wanted, bool* readable = nullptr)
{
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (readable)
        *readable = dir != nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return {};
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir))
        if (!isDotOrDotDot(entry->d_name) && wanted(entry))
            names.append(QByteArray(entry->d_name));
    ::closedir(dir);
    return names;
}

QList<QByteArray> allEntries(int folderFd, bool* readable = nullptr);

// What proves that a file is the one a write made: its size and the SHA-256 of its bytes (64
// lower-case hexadecimal characters), recorded when the write made it. A file's time proves
// nothing: copies, moves and unpacking keep older times, and a clock may be behind.
struct Proof {
    qint64 size = -1;
    QByteArray digest;
};

// An entry a write lists as its own, by its exact path below the folder its list is about: a
// file with its proof, or a folder. A marker of an earlier version named paths only: such an
// entry may be either and proves no file.
struct Listed {
    enum class Kind { file, folder, either };
    Kind kind = Kind::either;
    std::optional<Proof> proof;
};
using ListedEntries = QHash<QByteArray, Listed>;
using ListedEntry = std::pair<QByteArray, Listed>;

// Beside a staging folder, under its name and this ending: the list of what the write made in
// it, each file with its proof, added to before each file is written.
constexpr char writtenSuffix[] = ".written";
// A list names every file of a batch's packages; a marker every entry below its folder.
constexpr qint64 largestList = 16 * 1024 * 1024;

// A SHA-256 digest as proofs hold it: 64 lower-case hexadecimal digits.
bool isDigest(QByteArrayView text);

// One entry as lists and markers hold it, NUL after it: "f", the size, " ", the digest, " " and
// the path for a file; "d" and the path for a folder.
QByteArray encodedEntry(const QByteArray& path, const Listed& entry);

// A marker's content: the write's id, an empty field (which earlier versions refuse, so that
// they never clear by a marker they cannot read), then the entries that move into its folder.
QByteArray encodedMarker(const QByteArray& id, const QList<ListedEntry>& entries);

struct Marker {
    QByteArray id;
    ListedEntries entries;
};

// A marker as this program writes it, or as earlier versions did (the id alone, or the id and
// the paths, which prove no file); none for anything else.
std::optional<Marker> decodedMarker(const QByteArray& bytes);

// A staging folder's list: the write's id and an empty field, then its entries, and the name
// the write claims (`encodedClaim`), added before the claim is made. A list its write was still
// adding to when it ended reads as far as its last whole entry (the file an entry cut short
// names was not begun; a claim cut short was not made). `claim` receives the claimed name, if
// any.
std::optional<ListedEntries> decodedList(const QByteArray& bytes, const QByteArray& id, QByteArray* claim = nullptr);

// The name a write claims, as its list holds it, NUL after it: "c" and the name. Unlike the note
// in the staging folder, which would move along with it, the list stays beside the folder until
// the write ends, so that it names an empty claim a write left in any step up to its last rename.
QByteArray encodedClaim(const QByteArray& name);

// A name a write may claim: one entry of the folder, and no staging folder's.
bool isClaimableName(const QByteArray& name);

// What the list at `path` (of the write `id`) proves was made below `prefix`, with paths below
// it; nothing when the list cannot be read or is not the write's.
ListedEntries listedHere(const QByteArray& path, const QByteArray& id, const QByteArray& prefix);

// The marker of an open folder, while no running write holds it; `held` tells when one does.
std::optional<Marker> leftMarker(int folderFd, bool& held);

// Whether the open file is a regular file holding, byte for byte, what the proof was taken of.
bool holdsProven(int fd, const Proof& proof);

// Whether the entries are an earlier version's, named without digests: they prove no file.
bool provesNoFile(const ListedEntries& listed);

// The entries of an earlier version's marker, each file proven by the seal of the write (see
// above) where it can be; `folders` are the claim and the staging folder the write left (-1
// for none), where the seals and the files they seal are looked for.
ListedEntries withSealedProofs(const ListedEntries& listed, const QList<int>& folders);

// A record: the id, the destination, the staging folder's name and the mount point of the
// destination's medium, NUL after each but the last; `claimedField` follows once the write has
// made its claim and holds it.
constexpr char claimedField[] = "claimed";

QByteArray encodedRecord(const QByteArray& id, const QByteArray& destination, const QByteArray& stagingName,
                         const QByteArray& medium);

QByteArray parentOfDestination(const QByteArray& destination);

FolderPublication::Record decodedRecord(const QString& file, const QByteArray& bytes);

// A record a write ended while making: named by a write id, holding the start of a record (its
// id and perhaps more, but not all four fields).
bool isUnfinishedRecord(const QString& file, const QByteArray& bytes);

} // namespace FolderPublicationProof

#include "Platform/Files/FolderPublication.h"

#include "Platform/Files/AtomicFileWrite.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/FileLocks.h"
#include "Platform/Files/LocalFileName.h"
#include "Platform/Files/MediumLoss.h"
#include "Platform/Core/MountTable.h"
#include "Platform/Crypto/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

FolderPublicationError::FolderPublicationError(Kind kind, int errorCode, QString path, const char* operation)
    : UserFacingError([&] {
          switch (kind) {
          case Kind::unwritableFolder:
              return errorCode == EROFS
                  ? QStringLiteral("Nothing can be written in the folder \u201C%1\u201D: the disk it is on is read-only "
                                   "or write-protected. Choose another folder, or remove the disk's write protection "
                                   "and try again.")
                        .arg(path)
                  : QStringLiteral("You do not have permission to write in the folder \u201C%1\u201D. Choose another "
                                   "folder, or ask for write access to this one and try again.")
                        .arg(path);
          case Kind::notConnected:
              return MountTable::MediumGoneError(path).message();
          case Kind::diskFull:
              return QStringLiteral("Nothing more can be written in the folder \u201C%1\u201D: the disk it is on is full. "
                                    "Free some space on it or choose another folder, and try again.")
                  .arg(path);
          case Kind::fileSystem:
              return QStringLiteral("The file \u201C%1\u201D could not be %2: %3.")
                  .arg(QFileInfo(path).fileName(), QString::fromLatin1(operation),
                       QString::fromLocal8Bit(std::strerror(errorCode)));
          default:
              return QStringLiteral("The folder \u201C%1\u201D could not be put in place.").arg(path);
          }
      }()),
      m_kind(kind), m_errorCode(errorCode), m_path(std::move(path)), m_operation(operation)
{
}

namespace {

using Kind = FolderPublicationError::Kind;
constexpr const char* markerName = FolderPublication::markerName;
constexpr const char* noteName = FolderPublication::noteName;
constexpr qsizetype uuidLength = 36;
constexpr qint64 largestOwnFile = 64 * 1024; // a marker, a note, a record

[[noreturn]] void throwErrno(const QString& path, const char* operation = "written")
{
    throw FolderPublicationError(Kind::fileSystem, errno, path, operation);
}

void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool isDotOrDotDot(const char* name) { return qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0; }

// A name that stands for exactly one entry of a folder.
bool isPlainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// The write id a name ends in, when it is a UUID in the form this program writes.
bool isWriteId(QByteArrayView text)
{
    return text.size() == uuidLength && QUuid::fromString(text).toByteArray(QUuid::WithoutBraces) == text;
}

// A staging folder's name: ".corvello-", a word of lower-case letters, "-" and the write's id.
// Returns the id; empty for any other name.
QByteArray stagingId(QByteArrayView name)
{
    constexpr QByteArrayView lead(".corvello-");
    if (name.size() < lead.size() + 2 + uuidLength || !name.startsWith(lead))
        return {};
    const QByteArrayView id = name.last(uuidLength);
    const QByteArrayView word = name.sliced(lead.size(), name.size() - lead.size() - uuidLength - 1);
    if (name.at(name.size() - uuidLength - 1) != '-' || !isWriteId(id))
        return {};
    for (const char c : word)
        if (c < 'a' || c > 'z')
            return {};
    return id.toByteArray();
}

// Syncs a folder. Some shared and network file systems cannot sync a folder at all; the
// entries are in place then and refusing the whole write would gain nothing.
void syncFolder(int fd, const QString& path)
{
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        throwErrno(path);
}

// Whether a lock on the open file can be had now: it is taken (and kept) when it can. `held`
// when another open of it holds the lock, `unsupported` where the file system keeps none.
enum class Lock { taken, held, unsupported };
Lock tryLock(int fd, int operation = LOCK_EX)
{
    const int error = FileLocks::take(fd, operation | LOCK_NB);
    if (error == 0)
        return Lock::taken;
    return FileLocks::unsupported(error) ? Lock::unsupported : Lock::held;
}

// Whether `name` in the folder still names the entry `looked` (dev and inode as fstat saw it).
bool stillNames(int folderFd, const char* name, const struct stat& looked)
{
    struct stat named {};
    return ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == looked.st_dev
        && named.st_ino == looked.st_ino;
}

// Reads a small regular file of the folder without following a link; none when it is not one.
std::optional<QByteArray> readOwnFile(int folderFd, const char* name, qint64 largest = largestOwnFile)
{
    const FileDescriptor file(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largest)
        return std::nullopt;
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype total = 0;
    while (total < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        total += got;
    }
    return bytes;
}

// Writes one of the write's own small files (a note) in its own folder, and syncs it.
void writeOwnFile(int folderFd, const char* name, const QByteArray& bytes, const QString& path)
{
    const FileDescriptor file(::openat(folderFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file)
        throwErrno(path);
    const ssize_t written = ::write(file.fd, bytes.constData(), size_t(bytes.size()));
    if (written != bytes.size()) {
        if (written >= 0)
            errno = EIO;
        throwErrno(path);
    }
    if (::fsync(file.fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        throwErrno(path);
}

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

QList<QByteArray> allEntries(int folderFd, bool* readable = nullptr)
{
    return entryNames(folderFd, [](const dirent*) { return true; }, readable);
}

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

// A path below a folder as a list names it: plain components, none a name of the program's own
// notes.
bool isListedPath(const QByteArray& path)
{
    const QList<QByteArray> parts = path.split('/');
    return std::all_of(parts.cbegin(), parts.cend(), [](const QByteArray& part) {
        return isPlainName(part) && part != markerName && part != noteName;
    });
}

bool isDigest(QByteArrayView text)
{
    return text.size() == 2 * 32
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One entry as lists and markers hold it, NUL after it: "f", the size, " ", the digest, " " and
// the path for a file; "d" and the path for a folder.
QByteArray encodedEntry(const QByteArray& path, const Listed& entry)
{
    if (entry.kind == Listed::Kind::folder || !entry.proof)
        return "d" + path + '\0';
    return "f" + QByteArray::number(entry.proof->size) + ' ' + entry.proof->digest + ' ' + path + '\0';
}

std::optional<ListedEntry> decodedEntry(const QByteArray& field)
{
    if (field.startsWith('d') && isListedPath(field.mid(1)))
        return ListedEntry{field.mid(1), Listed{Listed::Kind::folder, std::nullopt}};
    constexpr qsizetype largestSizeDigits = 18;
    const qsizetype space = field.indexOf(' ');
    if (!field.startsWith('f') || space < 2 || space > 1 + largestSizeDigits || field.size() < space + 2 * 32 + 3
        || field.at(space + 2 * 32 + 1) != ' ')
        return std::nullopt;
    const QByteArray size = field.mid(1, space - 1);
    const QByteArray digest = field.mid(space + 1, 2 * 32);
    const QByteArray path = field.mid(space + 2 * 32 + 2);
    if (!std::all_of(size.cbegin(), size.cend(), [](char c) { return c >= '0' && c <= '9'; })
        || (size.size() > 1 && size.startsWith('0')) || !isDigest(digest) || !isListedPath(path))
        return std::nullopt;
    return ListedEntry{path, Listed{Listed::Kind::file, Proof{size.toLongLong(), digest}}};
}

// Entries, NUL after each; none when one of them is not as this program writes it.
std::optional<ListedEntries> decodedEntries(const QByteArray& bytes)
{
    ListedEntries entries;
    if (bytes.isEmpty())
        return entries;
    if (!bytes.endsWith('\0'))
        return std::nullopt;
    for (const QByteArray& field : bytes.chopped(1).split('\0')) {
        const std::optional<ListedEntry> entry = decodedEntry(field);
        if (!entry)
            return std::nullopt;
        entries.insert(entry->first, entry->second); // written again: the later holds
    }
    return entries;
}

// A marker's content: the write's id, an empty field (which earlier versions refuse, so that
// they never clear by a marker they cannot read), then the entries that move into its folder.
QByteArray encodedMarker(const QByteArray& id, const QList<ListedEntry>& entries)
{
    QByteArray bytes = id + '\0' + '\0';
    for (const ListedEntry& entry : entries)
        bytes += encodedEntry(entry.first, entry.second);
    return bytes;
}

struct Marker {
    QByteArray id;
    ListedEntries entries;
};

// A marker as this program writes it, or as earlier versions did (the id alone, or the id and
// the paths, which prove no file); none for anything else.
std::optional<Marker> decodedMarker(const QByteArray& bytes)
{
    if (!bytes.endsWith('\0') && isWriteId(bytes))
        return Marker{bytes, {}};
    const qsizetype end = bytes.indexOf('\0');
    if (end < 0 || !isWriteId(QByteArrayView(bytes).first(end)))
        return std::nullopt;
    Marker marker{bytes.left(end), {}};
    if (bytes.size() > end + 1 && bytes.at(end + 1) == '\0') {
        std::optional<ListedEntries> entries = decodedEntries(bytes.mid(end + 2));
        if (!entries)
            return std::nullopt;
        marker.entries = std::move(*entries);
        return marker;
    }
    const QByteArray paths = bytes.mid(end + 1);
    if (!paths.isEmpty()) {
        if (!paths.endsWith('\0'))
            return std::nullopt;
        for (const QByteArray& path : paths.chopped(1).split('\0')) {
            if (!isListedPath(path))
                return std::nullopt;
            marker.entries.insert(path, Listed{});
        }
    }
    return marker;
}

// A staging folder's list: the write's id and an empty field, then its entries. A list its
// write was still adding to when it ended reads as far as its last whole entry (the file an
// entry cut short names was not begun).
std::optional<ListedEntries> decodedList(const QByteArray& bytes, const QByteArray& id)
{
    const QByteArray head = id + '\0' + '\0';
    if (bytes.size() < head.size())
        return head.startsWith(bytes) ? std::optional<ListedEntries>(ListedEntries()) : std::nullopt;
    if (!bytes.startsWith(head))
        return std::nullopt;
    return decodedEntries(bytes.mid(head.size(), bytes.lastIndexOf('\0') + 1 - head.size()));
}

// What the list at `path` (of the write `id`) proves was made below `prefix`, with paths below
// it; nothing when the list cannot be read or is not the write's.
ListedEntries listedHere(const QByteArray& path, const QByteArray& id, const QByteArray& prefix)
{
    const std::optional<QByteArray> bytes = path.isEmpty() ? std::nullopt : readOwnFile(AT_FDCWD, path.constData(), largestList);
    const std::optional<ListedEntries> all = bytes ? decodedList(*bytes, id) : std::nullopt;
    ListedEntries below;
    if (all)
        for (auto it = all->cbegin(); it != all->cend(); ++it)
            if (it.key().startsWith(prefix))
                below.insert(it.key().mid(prefix.size()), it.value());
    return below;
}

// The marker of an open folder, while no running write holds it; `held` tells when one does.
std::optional<Marker> leftMarker(int folderFd, bool& held)
{
    held = false;
    const FileDescriptor marker(::openat(folderFd, markerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!marker || ::fstat(marker.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestList)
        return std::nullopt;
    if (tryLock(marker.fd, LOCK_SH) == Lock::held) {
        held = true;
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = readOwnFile(folderFd, markerName, largestList);
    return bytes ? decodedMarker(*bytes) : std::nullopt;
}

// Whether the open file is a regular file holding, byte for byte, what the proof was taken of.
bool holdsProven(int fd, const Proof& proof)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != proof.size)
        return false;
    Sha256 hash;
    QByteArray block(qsizetype(std::min<qint64>(1 << 20, proof.size + 1)), Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), size_t(block.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        total += got;
        if (total > proof.size)
            return false;
        hash.update(QByteArrayView(block.constData(), got));
    }
    return total == proof.size && hash.finishHex().toLatin1() == proof.digest;
}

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
ClaimFound clearClaim(int parentFd, const QByteArray& name, const QByteArray& id, bool emptyIsTheWrites,
                      bool unmarkWhenLeft, QList<QByteArray>* left = nullptr)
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
        removeProven(claim.fd, marker->entries, {}, id, false);
        QList<QByteArray> rest = allEntries(claim.fd);
        rest.removeAll(QByteArray(markerName));
        if (rest.isEmpty() && stillNames(parentFd, name.constData(), looked)) {
            ::unlinkat(claim.fd, markerName, 0);
            if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0)
                return ClaimFound::cleared;
        }
        if (unmarkWhenLeft)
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
    if (fields.size() != 2 || fields[0] != id || !isPlainName(fields[1]) || !stagingId(fields[1]).isEmpty())
        return std::nullopt;
    return fields[1];
}

// The list beside an ended write's staging folder `name`: what it proves the write made there;
// none for a list that is missing, held by a running write or not the write's own.
std::optional<ListedEntries> endedList(int parentFd, const QByteArray& name)
{
    const QByteArray list = name + writtenSuffix;
    const FileDescriptor file(::openat(parentFd, list.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file || tryLock(file.fd, LOCK_SH) != Lock::taken)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readOwnFile(parentFd, list.constData(), largestList);
    return bytes ? decodedList(*bytes, stagingId(name)) : std::nullopt;
}

// Clears the staging folder `name` of the parent (open as `staging`, which no running write
// holds but the one clearing its own) of what `listed` proves its write made, its note and its
// temporary files (see removeProven), then its list (which proves nothing left) and the folder
// when nothing else is in it. Returns what stays in it, in name order; nothing when it went.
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

// What the writes that ended in the parent left there: each staging folder no running write
// holds, and the claim its note names, each cleared of what its write made; then the lists
// whose staging folders are gone. A folder left holding anything else stays (a claim with its
// marker), so that the write's record can still name it at the next start.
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
        if (const std::optional<QByteArray> claimed = claimedName(staging.fd, id))
            clearClaim(parentFd, *claimed, id, true, false);
        clearStaging(parentFd, name, std::move(staging), endedList(parentFd, name));
    }
    const QList<QByteArray> now = allEntries(parentFd);
    for (const QByteArray& name : now)
        removeStrayList(parentFd, name, now);
}

// Reads a regular file of the folder back, without following a link, and compares it with
// the bytes that were written, block by block through one small buffer.
bool readBackEquals(int folderFd, const QByteArray& name, const QString& path, const QByteArray& expected)
{
    FileDescriptor file(::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        throwErrno(path, "read");
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        throwErrno(path, "read");
    if (!S_ISREG(status.st_mode) || status.st_size != expected.size())
        return false;
    constexpr qsizetype blockBytes = 1 << 20;
    QByteArray block(std::min<qsizetype>(blockBytes, expected.size() + 1), Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        const ssize_t got = ::read(file.fd, block.data(), size_t(block.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(path, "read");
        }
        if (got == 0)
            return total == expected.size();
        if (got > expected.size() - total || std::memcmp(block.constData(), expected.constData() + total, size_t(got)) != 0)
            return false;
        total += got;
    }
}

// Whether a rename of a folder over the empty claim failed because the file system does not
// rename over folders (FAT through FUSE refuses with EPERM), rather than because something
// appeared in the claim.
bool cannotRenameOverFolder(int error)
{
    return error == EPERM || error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// The entries of an open folder, in name order with `last` (when present) moved to the end;
// the staging folder's note is no entry.
QList<QByteArray> movingEntries(int folderFd, const QByteArray& last, const QString& path)
{
    bool readable = false;
    QList<QByteArray> names =
        entryNames(folderFd, [](const dirent* entry) { return qstrcmp(entry->d_name, noteName) != 0; }, &readable);
    if (!readable)
        throwErrno(path);
    std::sort(names.begin(), names.end());
    std::stable_partition(names.begin(), names.end(), [&](const QByteArray& name) { return name != last; });
    return names;
}

// Every entry below the open folder as a marker lists it: its path relative to the folder
// (folders before what they hold; the staging folder's note is none) and, for a file, the
// proof the write's list (`proofs`, paths below `prefix`) holds of it. A file the list holds no
// proof of that fits its size is left out: no clearing may take it.
QList<ListedEntry> entriesBelow(int folderFd, const ListedEntries& proofs, const QByteArray& prefix, const QString& path)
{
    QList<ListedEntry> entries;
    for (const QByteArray& name : movingEntries(folderFd, {}, path)) {
        struct stat status {};
        if (::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throwErrno(path);
        if (!S_ISDIR(status.st_mode)) {
            const Listed found = proofs.value(prefix + name);
            if (found.proof && found.proof->size == status.st_size)
                entries.append(ListedEntry{name, found});
            continue;
        }
        entries.append(ListedEntry{name, Listed{Listed::Kind::folder, std::nullopt}});
        const FileDescriptor inner(::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner)
            throwErrno(path);
        for (const ListedEntry& below : entriesBelow(inner.fd, proofs, prefix + name + '/', path))
            entries.append(ListedEntry{name + '/' + below.first, below.second});
    }
    return entries;
}

// An entry moved into the claim: its name and identity, and for a folder made anew its marker,
// held locked until the write ends.
struct MovedEntry {
    QByteArray name;
    FileDescriptor held;
    dev_t device = 0;
    ino_t inode = 0;
    bool folder = false;
    FileDescriptor marker;
    std::vector<MovedEntry> inside;
};

bool isEntry(int folderFd, const MovedEntry& entry)
{
    struct stat status {};
    return ::fstatat(folderFd, entry.name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == entry.device
        && status.st_ino == entry.inode;
}

// Makes the marker of a folder, naming the write and what will move into the folder, locked
// before it is written so that no clearing finds it unlocked while the write runs.
FileDescriptor makeMarker(int folderFd, const QByteArray& id, const QList<ListedEntry>& entries, const QString& path)
{
    FileDescriptor marker(::openat(folderFd, markerName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!marker)
        throwErrno(path);
    FileLocks::take(marker.fd, LOCK_EX);
    const QByteArray bytes = encodedMarker(id, entries);
    const ssize_t written = ::write(marker.fd, bytes.constData(), size_t(bytes.size()));
    if (written != bytes.size()) {
        if (written >= 0)
            errno = EIO;
        const int error = errno;
        ::unlinkat(folderFd, markerName, 0);
        errno = error;
        throwErrno(path);
    }
    return marker;
}

// Moves every entry of the folder `from` into the marked folder `to`, each onto a name that is
// free there, in name order with `last` at the end. A folder is made anew in `to`, marked, and
// its entries moved into it in turn. Then checks that `to` holds every entry moved, each the one
// that was moved, and syncs it. An entry that another write or the user put into `to` meanwhile
// (another copy of the program exporting into a batch folder while it fills) is theirs: it
// stays, and does not keep this write from finishing its own.
void moveEntries(int from, int to, const QList<QByteArray>& names, const QByteArray& last, const QByteArray& id,
                 const ListedEntries& proofs, const QByteArray& prefix, const QString& path, std::vector<MovedEntry>& moved)
{
    for (const QByteArray& name : names) {
        FileDescriptor held(::openat(from, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!held || ::fstat(held.fd, &status) != 0)
            throwErrno(path);
        struct stat there {};
        if (::fstatat(to, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            throw FolderPublicationError(Kind::destinationTaken);
        if (errno != ENOENT)
            throwErrno(path);
        if (!S_ISDIR(status.st_mode)) {
            if (::renameat(from, name.constData(), to, name.constData()) != 0)
                throwErrno(path);
            moved.push_back(MovedEntry{name, std::move(held), status.st_dev, status.st_ino, false, {}, {}});
            continue;
        }
        if (::mkdirat(to, name.constData(), 0777) != 0) {
            if (errno == EEXIST)
                throw FolderPublicationError(Kind::destinationTaken);
            throwErrno(path);
        }
        FileDescriptor made(::openat(to, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat madeStatus {};
        if (!made || ::fstat(made.fd, &madeStatus) != 0) {
            const int error = errno;
            ::unlinkat(to, name.constData(), AT_REMOVEDIR);
            errno = error;
            throwErrno(path);
        }
        // Held locked, as the claim is, until the write ends.
        FileLocks::take(made.fd, LOCK_EX);
        MovedEntry& entry =
            moved.emplace_back(MovedEntry{name, FileDescriptor(), madeStatus.st_dev, madeStatus.st_ino, true, {}, {}});
        const FileDescriptor source(::openat(from, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!source)
            throwErrno(path);
        const QList<QByteArray> inner = movingEntries(source.fd, last, path);
        entry.marker = makeMarker(made.fd, id, entriesBelow(source.fd, proofs, prefix + name + '/', path), path);
        moveEntries(source.fd, made.fd, inner, last, id, proofs, prefix + name + '/', path, entry.inside);
        entry.held = std::move(made);
        // Empty now; the staging folder's removal takes it should this fail.
        ::unlinkat(from, name.constData(), AT_REMOVEDIR);
    }
    if (!std::all_of(moved.cbegin(), moved.cend(), [&](const MovedEntry& e) { return isEntry(to, e); }))
        throw FolderPublicationError(Kind::destinationTaken);
    syncFolder(to, path);
    for (MovedEntry& e : moved)
        if (!e.folder)
            e.held = FileDescriptor();
}

// Removes from `folder` what moveEntries moved there, while each name still names the entry
// moved; anything else put there stays.
void removeMoved(int folder, std::vector<MovedEntry>& moved)
{
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        if (!isEntry(folder, *it))
            continue;
        if (!it->folder) {
            ::unlinkat(folder, it->name.constData(), 0);
            continue;
        }
        const FileDescriptor inner(::openat(folder, it->name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner) {
            removeMoved(inner.fd, it->inside);
            // Closed first: some FUSE file systems keep a file removed while open as a hidden
            // file of its own, which would keep the folder from going.
            it->marker = FileDescriptor();
            ::unlinkat(inner.fd, markerName, 0);
        }
        ::unlinkat(folder, it->name.constData(), AT_REMOVEDIR);
    }
}

// Removes the markers of the folders moveEntries made anew, the deepest first, each folder
// synced after, so that none is left marked once its enclosing folder's marker goes.
void unmarkMoved(int folder, std::vector<MovedEntry>& moved, const QString& path)
{
    for (MovedEntry& e : moved) {
        if (!e.folder)
            continue;
        const FileDescriptor inner(::openat(folder, e.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner)
            throwErrno(path);
        unmarkMoved(inner.fd, e.inside, path);
        // Closed first (see removeMoved); the folder's own lock holds it meanwhile.
        e.marker = FileDescriptor();
        if (::unlinkat(inner.fd, markerName, 0) != 0)
            throwErrno(path);
        syncFolder(inner.fd, path);
    }
}

QMutex recordFolderMutex;

// The lists of the running writes of this process, by path, each with the descriptor of the
// write whose list it is and where it ends (-1 once an addition failed).
struct OpenList {
    int fd = -1;
    qint64 end = 0;
};
QMutex openListsMutex;
QHash<QByteArray, OpenList> openLists;
std::optional<std::optional<QString>> recordFolderSet;

// A record: the id, the destination, the staging folder's name and the mount point of the
// destination's medium, NUL after each but the last; `claimedField` follows once the write has
// made its claim and holds it.
constexpr char claimedField[] = "claimed";

QByteArray encodedRecord(const QByteArray& id, const QByteArray& destination, const QByteArray& stagingName,
                         const QByteArray& medium)
{
    return id + '\0' + destination + '\0' + stagingName + '\0' + medium;
}

QByteArray parentOfDestination(const QByteArray& destination)
{
    return destination.left(std::max<qsizetype>(1, destination.lastIndexOf('/')));
}

FolderPublication::Record decodedRecord(const QString& file, const QByteArray& bytes)
{
    FolderPublication::Record record;
    record.file = file;
    const QList<QByteArray> parts = bytes.split('\0');
    if (parts.size() != 4 && (parts.size() != 5 || parts[4] != claimedField))
        return record;
    record.id = parts[0];
    record.destination = parts[1];
    record.stagingName = parts[2];
    record.medium = parts[3];
    record.claimed = parts.size() == 5;
    const QByteArray fileName = QFile::encodeName(QFileInfo(file).fileName());
    const QByteArray name = record.destination.mid(record.destination.lastIndexOf('/') + 1);
    record.valid = isWriteId(record.id) && fileName == record.id && stagingId(record.stagingName) == record.id
        && record.destination.startsWith('/') && !record.destination.contains("//") && isPlainName(name)
        && !record.destination.split('/').contains("..") && record.medium.startsWith('/');
    return record;
}

// A record a write ended while making: named by a write id, holding the start of a record (its
// id and perhaps more, but not all four fields).
bool isUnfinishedRecord(const QString& file, const QByteArray& bytes)
{
    const QByteArray fileName = QFile::encodeName(QFileInfo(file).fileName());
    return isWriteId(fileName) && bytes.split('\0').size() < 4 && fileName.startsWith(bytes.left(uuidLength));
}

} // namespace

FolderPublication::FolderPublication(const QString& destination, const char* prefix, const QByteArray& seal,
                                     const std::optional<QString>& medium)
    : m_destination(destination), m_seal(seal)
{
    const qsizetype slash = destination.lastIndexOf(QLatin1Char('/'));
    if (!destination.startsWith(QLatin1Char('/')) || slash == destination.size() - 1 || destination.contains(QChar(0)))
        throw FolderPublicationError(Kind::invalidDestination);
    m_parentPath = QFile::encodeName(slash == 0 ? QStringLiteral("/") : destination.left(slash));
    m_name = QFile::encodeName(destination.mid(slash + 1));
    if (!isPlainName(m_name))
        throw FolderPublicationError(Kind::invalidDestination);
    const QString parent = QFile::decodeName(m_parentPath);
    // Inside another write's staging folder, this write is part of that one's: the
    // enclosing write keeps the record, and the folder the user chose is the one above.
    m_hidden = !stagingId(QByteArrayView(m_parentPath).sliced(m_parentPath.lastIndexOf('/') + 1)).isEmpty();
    m_usersFolder = m_hidden ? QFileInfo(parent).path() : parent;
    m_medium = medium.value_or(QString());

    m_parentFd = ::open(m_parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int openError = errno;
    // The medium is compared once the folder is open: opened before a stick went, the folder
    // is the stick's, and what is written through it fails rather than landing on the disk
    // beneath; opened after, the table no longer lists the stick there.
    if (medium && !MountTable::holdsStill(parent, *medium)) {
        closeQuietly(m_parentFd);
        throw FolderPublicationError(Kind::notConnected, ENODEV, parent);
    }
    if (m_parentFd < 0) {
        if (openError == ENOENT || openError == ENOTDIR)
            throw FolderPublicationError(Kind::invalidDestination);
        throw explained(FolderPublicationError(Kind::fileSystem, openError, parent, "opened"));
    }
    if (m_medium.isEmpty())
        m_medium = MountTable::holding(parent).point;

    // What ended writes left goes first: the claim of one of them may hold the name.
    clearEndedWrites(m_parentFd);
    struct stat status {};
    if (::fstatat(m_parentFd, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        closeQuietly(m_parentFd);
        throw FolderPublicationError(Kind::destinationTaken);
    }

    // The staging folder is locked from its creation to the end of the write. Another write's
    // clearing may remove a fresh folder in the moment before its lock is taken; the folder then
    // has no name left and a new one is made.
    constexpr int maximumAttempts = 8;
    for (int attempt = 0;; ++attempt) {
        m_id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        m_stagingName = QByteArray(prefix) + m_id;
        Q_ASSERT(stagingId(m_stagingName) == m_id);
        if (::mkdirat(m_parentFd, m_stagingName.constData(), 0777) != 0) {
            // A full disk, a medium gone and a folder that takes no new entries are named as
            // such, with what the user can do; the staging folder is no name the user knows.
            const FolderPublicationError failure = explained(FolderPublicationError(Kind::fileSystem, errno, m_destination));
            // FAT through FUSE on a full disk enters the folder's name before it finds no cluster
            // for it, and refuses: the name, new with this write's id, is this write's own.
            ::unlinkat(m_parentFd, m_stagingName.constData(), AT_REMOVEDIR);
            closeQuietly(m_parentFd);
            const int error = failure.errorCode();
            if (failure.kind() == Kind::fileSystem && (error == EROFS || error == EACCES || error == EPERM))
                throw FolderPublicationError(Kind::unwritableFolder, error, parent);
            throw failure;
        }
        m_stagingFd = ::openat(m_parentFd, m_stagingName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_stagingFd < 0) {
            const int error = errno;
            if (error == ENOENT && attempt < maximumAttempts)
                continue;
            ::unlinkat(m_parentFd, m_stagingName.constData(), AT_REMOVEDIR);
            closeQuietly(m_parentFd);
            errno = error;
            throwErrno(m_destination);
        }
        // A file system that cannot lock folders is written all the same; no clearing removes
        // anything there either.
        FileLocks::take(m_stagingFd, LOCK_EX);
        struct stat staging {};
        if (::fstat(m_stagingFd, &staging) == 0 && staging.st_nlink > 0)
            break;
        closeQuietly(m_stagingFd);
        if (attempt >= maximumAttempts) {
            closeQuietly(m_parentFd);
            errno = EAGAIN;
            throwErrno(m_destination);
        }
    }
    m_stagingPath = QFile::decodeName(m_parentPath + '/' + m_stagingName);
    beginList();
    recordWrite();
}

FolderPublication::~FolderPublication()
{
    // A write that failed takes back what it made in its staging folder, and nothing else: a
    // folder left holding what someone else put there keeps the record, for the next start to
    // name it. The list is closed first (see removeProven) and goes with the staging folder.
    const ListedEntries listed = m_published ? ListedEntries() : listedHere(m_listPath, m_listId, m_listPrefix);
    if (m_ownList) {
        const QMutexLocker lock(&openListsMutex);
        openLists.remove(m_listPath);
    }
    closeQuietly(m_listFd);
    bool stagingLeft = false;
    if (!m_published && m_parentFd >= 0 && m_stagingFd >= 0)
        stagingLeft = !clearStaging(m_parentFd, m_stagingName, FileDescriptor(std::exchange(m_stagingFd, -1)), listed).isEmpty();
    else if (m_ownList && m_parentFd >= 0)
        ::unlinkat(m_parentFd, (m_stagingName + writtenSuffix).constData(), 0);
    closeQuietly(m_stagingFd);
    closeQuietly(m_claimFd);
    closeQuietly(m_parentFd);
    // A claim that could not be removed after a failure keeps its record for the next start.
    if (m_recordFd >= 0 && !m_claimLeft && !stagingLeft)
        ::unlink(m_recordPath.constData());
    closeQuietly(m_recordFd);
}

void FolderPublication::beginList()
{
    if (m_hidden) {
        // Inside another write's staging folder: this write's files are listed in that one's
        // list, under this staging folder's name, and under the destination's once it moves.
        m_listPath = m_parentPath + writtenSuffix;
        m_listId = stagingId(QByteArrayView(m_parentPath).sliced(m_parentPath.lastIndexOf('/') + 1));
        m_listPrefix = m_stagingName + '/';
        return;
    }
    // Best effort, as the record: without a list, no clearing can prove a file of this write
    // its own, and what it leaves stays.
    const QByteArray name = m_stagingName + writtenSuffix;
    m_listPath = m_parentPath + (m_parentPath.endsWith('/') ? "" : "/") + name;
    m_listId = m_id;
    m_listFd = ::openat(m_parentFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_listFd < 0)
        return;
    m_ownList = true;
    // Held while the write runs: a running write's list is never taken for one left behind.
    FileLocks::take(m_listFd, LOCK_EX);
    {
        const QMutexLocker lock(&openListsMutex);
        openLists.insert(m_listPath, OpenList{m_listFd, 0});
    }
    appendToList(m_id + '\0' + '\0');
}

void FolderPublication::appendToList(const QByteArray& bytes)
{
    // The files of one write are written on several threads, and a write inside another adds
    // to the same list, through the descriptor of the write whose list it is (FUSE file systems
    // may take no appending writes through two descriptors). Not synced: a list cut short by a
    // power cut proves less, never more. A list that failed takes nothing more.
    const QMutexLocker lock(&openListsMutex);
    const auto list = openLists.find(m_listPath);
    if (list == openLists.end() || list->end < 0)
        return;
    const ssize_t written = ::pwrite(list->fd, bytes.constData(), size_t(bytes.size()), off_t(list->end));
    list->end = written == bytes.size() ? list->end + written : -1;
}

void FolderPublication::fail(int error) const
{
    errno = error;
    throwErrno(m_destination);
}

void FolderPublication::writeVerified(const QByteArray& name, const QByteArray& bytes)
{
    // Listed before it is written: a file that is there has its proof in the list.
    appendToList(encodedEntry(m_listPrefix + name,
                              Listed{Listed::Kind::file, Proof{bytes.size(), Sha256::hashHex(bytes).toLatin1()}}));
    try {
        // The staging folder is synced once, when every file is in it (publish()).
        AtomicFileWrite::Options options;
        options.syncsFolder = false;
        AtomicFileWrite file(m_stagingFd, name, options);
        file.append(bytes);
        file.commit();
    } catch (const AtomicFileWriteError& error) {
        throw explained(FolderPublicationError(Kind::fileSystem, error.errorCode(), m_destination), bytes.size());
    }
    if (!readBackEquals(m_stagingFd, name, m_destination, bytes))
        throw FolderPublicationError(Kind::changed);
}

FolderPublicationError FolderPublication::explained(const FolderPublicationError& error, qint64 needed) const
{
    if (error.kind() != Kind::fileSystem)
        return error;
    const int code = error.errorCode();
    // A medium that went (see MediumLoss) is named as such, whatever the error said.
    if (MediumLoss::isGone(code, m_usersFolder, m_medium))
        return FolderPublicationError(Kind::notConnected, code, m_usersFolder);
    if (code == ENOSPC || code == EDQUOT)
        return FolderPublicationError(Kind::diskFull, code, m_usersFolder);
    // FAT through FUSE (fusefat) refuses a write that finds no free cluster with EPERM, and
    // gives no count of its space at all (no blocks). A disk that counts its space is full when
    // it has no room for what was written; one that counts none, and answers EPERM (it keeps
    // no permissions to refuse), is taken as full.
    if (code == EPERM && m_parentFd >= 0) {
        struct statvfs disk {};
        if (::fstatvfs(m_parentFd, &disk) == 0) {
            const quint64 unit = disk.f_frsize ? disk.f_frsize : disk.f_bsize;
            const quint64 room = quint64(disk.f_bavail) * unit;
            if (disk.f_blocks == 0 || room < std::max<quint64>(quint64(std::max<qint64>(needed, 0)), disk.f_bsize))
                return FolderPublicationError(Kind::diskFull, code, m_usersFolder);
        }
    }
    return error;
}

void FolderPublication::recordWrite()
{
    const std::optional<QString> folder = m_hidden ? std::nullopt : recordFolder();
    if (!folder || !QDir().mkpath(*folder))
        return;
    // Best effort: without a record, the next write into the folder still clears the claim
    // through the staging folder's note; only the next start cannot name it.
    m_recordPath = QFile::encodeName(QDir(*folder).filePath(QString::fromLatin1(m_id)));
    m_recordFd = ::open(m_recordPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_recordFd < 0)
        return;
    FileLocks::take(m_recordFd, LOCK_EX);
    const QByteArray medium = QFile::encodeName(MountTable::holding(QFile::decodeName(m_parentPath)).point);
    const QByteArray record = encodedRecord(m_id, m_parentPath + (m_parentPath.endsWith('/') ? "" : "/") + m_name,
                                            m_stagingName, medium);
    if (::write(m_recordFd, record.constData(), size_t(record.size())) != record.size() || ::fsync(m_recordFd) != 0) {
        ::unlink(m_recordPath.constData());
        closeQuietly(m_recordFd);
    }
}

void FolderPublication::claimName()
{
    // The note goes into the staging folder before the name is claimed: the claim is this
    // write's on its word, for the next write into the folder to clear should this one end.
    writeOwnFile(m_stagingFd, noteName, m_id + '\0' + m_name + '\0', m_destination);
    constexpr int maximumAttempts = 8;
    for (int attempt = 0;; ++attempt) {
        if (::mkdirat(m_parentFd, m_name.constData(), 0777) != 0) {
            if (errno == EEXIST)
                throw FolderPublicationError(Kind::destinationTaken);
            throwErrno(m_destination);
        }
        m_claimFd = ::openat(m_parentFd, m_name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_claimFd < 0) {
            // Another's clearing took the fresh claim for an ended write's: claimed again.
            if (errno == ENOENT && attempt < maximumAttempts)
                continue;
            fail(errno);
        }
        // Held while the write runs: a claim that a running write holds is never cleared.
        FileLocks::take(m_claimFd, LOCK_EX);
        struct stat claim {};
        if (::fstat(m_claimFd, &claim) == 0 && stillNames(m_parentFd, m_name.constData(), claim))
            break;
        closeQuietly(m_claimFd);
        if (attempt >= maximumAttempts)
            fail(EAGAIN);
    }
    m_claimLeft = true;
}

bool FolderPublication::removeEmptyClaim()
{
    if (::unlinkat(m_parentFd, m_name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        m_claimLeft = false;
    closeQuietly(m_claimFd);
    return !m_claimLeft;
}

void FolderPublication::publish(Move move)
{
    syncFolder(m_stagingFd, m_destination);
    if (m_hidden) {
        // The enclosing write's list names what this one puts in its folder, before it moves.
        const ListedEntries listed = listedHere(m_listPath, m_listId, m_listPrefix);
        QByteArray entries = encodedEntry(m_name, Listed{Listed::Kind::folder, std::nullopt});
        for (auto it = listed.cbegin(); it != listed.cend(); ++it)
            entries += encodedEntry(m_name + '/' + it.key(), it.value());
        appendToList(entries);
    }
    struct stat status {};
    if (::fstatat(m_parentFd, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        throw FolderPublicationError(Kind::destinationTaken);
    if (move == Move::exclusiveRename) {
        if (::renameat2(m_parentFd, m_stagingName.constData(), m_parentFd, m_name.constData(), RENAME_NOREPLACE) == 0) {
            m_published = true;
            syncFolder(m_parentFd, QFile::decodeName(m_parentPath));
            return;
        }
        if (errno == EEXIST)
            throw FolderPublicationError(Kind::destinationTaken);
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            throwErrno(m_destination);
        move = Move::claimedFolder;
    }
    claimName();
    if (m_recordFd >= 0) {
        // Best effort, as the record: without it, the staging folder's note still names the claim.
        const QByteArray field = QByteArray(1, '\0') + claimedField;
        if (::write(m_recordFd, field.constData(), size_t(field.size())) == field.size())
            ::fsync(m_recordFd);
    }
    if (move == Move::claimedFolder) {
        // A plain rename replaces an empty folder in one step and fails when anything has
        // appeared in it, so a crash leaves either the empty claim or the whole folder. The note
        // would go along: it goes first (the record still names the claim).
        ::unlinkat(m_stagingFd, noteName, 0);
        if (::renameat(m_parentFd, m_stagingName.constData(), m_parentFd, m_name.constData()) == 0) {
            m_published = true;
            m_claimLeft = false;
            closeQuietly(m_claimFd);
            syncFolder(m_parentFd, QFile::decodeName(m_parentPath));
            return;
        }
        const int error = errno;
        if (!cannotRenameOverFolder(error)) {
            removeEmptyClaim();
            if (error == ENOTEMPTY || error == EEXIST || error == ENOTDIR || error == EISDIR)
                throw FolderPublicationError(Kind::destinationTaken);
            fail(error);
        }
        try {
            writeOwnFile(m_stagingFd, noteName, m_id + '\0' + m_name + '\0', m_destination);
        } catch (...) {
            removeEmptyClaim();
            throw;
        }
    }
    moveEntriesIntoClaim();
    m_published = true;
    m_claimLeft = false;
    closeQuietly(m_claimFd);
    // Empty now but for the note; should its removal fail, the next write's clearing removes it.
    ::unlinkat(m_stagingFd, noteName, 0);
    ::unlinkat(m_parentFd, m_stagingName.constData(), AT_REMOVEDIR);
    syncFolder(m_parentFd, QFile::decodeName(m_parentPath));
}

void FolderPublication::moveEntriesIntoClaim()
{
    const int claim = m_claimFd;
    // The marker comes first and goes last; it is made and locked in the staging folder and
    // moved into the claim with its lock, so that no clearing finds it there unlocked.
    QList<QByteArray> names;
    ListedEntries proofs;
    FileDescriptor marker;
    try {
        names = movingEntries(m_stagingFd, m_seal, m_destination);
        proofs = listedHere(m_listPath, m_listId, m_listPrefix);
        marker = makeMarker(m_stagingFd, m_id, entriesBelow(m_stagingFd, proofs, {}, m_destination), m_destination);
    } catch (...) {
        removeEmptyClaim();
        throw;
    }
    if (::renameat(m_stagingFd, markerName, claim, markerName) != 0) {
        const int error = errno;
        ::unlinkat(m_stagingFd, markerName, 0);
        removeEmptyClaim();
        fail(error);
    }
    std::vector<MovedEntry> moved;
    try {
        moveEntries(m_stagingFd, claim, names, m_seal, m_id, proofs, {}, m_destination, moved);
        unmarkMoved(claim, moved, m_destination);
        marker = FileDescriptor(); // the claim's own lock holds it meanwhile
        if (::unlinkat(claim, markerName, 0) != 0)
            throwErrno(m_destination);
        // The marker's removal is part of the folder: a folder reported as written is not
        // taken for an unfinished one after a power cut.
        syncFolder(claim, m_destination);
    } catch (...) {
        // What was moved is this write's own; then the marker and the claim go, unless
        // something else has been put into it.
        removeMoved(claim, moved);
        marker = FileDescriptor();
        ::unlinkat(claim, markerName, 0);
        removeEmptyClaim();
        throw;
    }
}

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

void FolderPublication::setRecordFolder(std::optional<QString> folder)
{
    const QMutexLocker lock(&recordFolderMutex);
    recordFolderSet = std::move(folder);
}

std::optional<QString> FolderPublication::recordFolder()
{
    {
        const QMutexLocker lock(&recordFolderMutex);
        if (recordFolderSet)
            return *recordFolderSet;
    }
    // Named once: a data folder whose name is not UTF-8 reaches Qt as text that names a
    // sibling folder, so no record is kept then.
    static const std::optional<QString> standard = []() -> std::optional<QString> {
        if (!LocalFileName::userFolderIsValid(LocalFileName::UserFolder::data))
            return std::nullopt;
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QStringLiteral("BREVANT Corvello/Unfinished writes"));
    }();
    return standard;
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
        // of the staging folder the write left.
        const bool claimed = record.claimed || (staging && claimedName(staging.fd, record.id) == name);
        const ClaimFound claim = clearClaim(parent.fd, name, record.id, claimed, true, &left);
        if (claim == ClaimFound::held)
            continue;
        QList<QByteArray> stagingLeft;
        if (staging) {
            stagingLeft = clearStaging(parent.fd, record.stagingName, std::move(staging), endedList(parent.fd, record.stagingName));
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

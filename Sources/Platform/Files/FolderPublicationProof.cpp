/*
 * Turns the notes a write keeps (marker, list and record) into bytes and back, and decides whether
 * a file on disk is what such a note says. Markers and lists share one entry format, so both pass
 * through decodedEntries; input that breaks the format gives no value rather than a partial guess.
 * A marker that names bare paths gets its proofs from withSealedProofs, which runs the readers
 * registered through setSealReader over the seals it finds. That registry is the only shared state
 * and has its own mutex. The proofs end in holdsProven, which compares size and SHA-256. Nothing
 * here writes or removes a file.
 */
#include "Platform/Files/FolderPublicationProof.h"

#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/FileLocks.h"
#include "Platform/Crypto/Sha256.h"

#include <QFile>
#include <QMutex>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace FolderPublicationProof {

namespace {

// A path below a folder as a list names it: plain components, none a name of the program's own
// notes.
bool isListedPath(const QByteArray& path)
{
    // Splitting keeps empty parts, so "", "/a", "a//b" and "a/" each yield an empty name and are
    // refused. Refusing ".." as well keeps a listed path below its folder.
    const QList<QByteArray> parts = path.split('/');
    return std::all_of(parts.cbegin(), parts.cend(), [](const QByteArray& part) {
        return isPlainName(part) && part != markerName && part != noteName;
    });
}

// Reads "d<path>" as a folder and "f<size> <digest> <path>" as a file with its proof. For a file
// of size 5 the first space is at index 2, the digest fills 3 to 66, the second space is at 67 and
// the path starts at 68, so the field needs at least 69 bytes.
std::optional<ListedEntry> decodedEntry(const QByteArray& field)
{
    if (field.startsWith('d') && isListedPath(field.mid(1)))
        return ListedEntry{field.mid(1), Listed{Listed::Kind::folder, std::nullopt}};
    // Eighteen nines still fit in a signed 64-bit integer, so toLongLong below cannot overflow.
    constexpr qsizetype largestSizeDigits = 18;
    const qsizetype space = field.indexOf(' ');
    if (!field.startsWith('f') || space < 2 || space > 1 + largestSizeDigits || field.size() < space + 2 * 32 + 3
        || field.at(space + 2 * 32 + 1) != ' ')
        return std::nullopt;
    const QByteArray size = field.mid(1, space - 1);
    const QByteArray digest = field.mid(space + 1, 2 * 32);
    const QByteArray path = field.mid(space + 2 * 32 + 2);
    // Each size has one accepted spelling: "0" passes, "05" does not. The digit check also keeps
    // out signs, which toLongLong would accept.
    if (!std::all_of(size.cbegin(), size.cend(), [](char c) { return c >= '0' && c <= '9'; })
        || (size.size() > 1 && size.startsWith('0')) || !isDigest(digest) || !isListedPath(path))
        return std::nullopt;
    return ListedEntry{path, Listed{Listed::Kind::file, Proof{size.toLongLong(), digest}}};
}

// Entries, NUL after each; none when one of them is not as this program writes it. Where
// `claim` is given (a list), the name the write claimed may be among them, and goes there.
std::optional<ListedEntries> decodedEntries(const QByteArray& bytes, QByteArray* claim = nullptr)
{
    ListedEntries entries;
    // An empty entry section is a valid list of nothing. Without this return it would fail the
    // test for a final NUL.
    if (bytes.isEmpty())
        return entries;
    if (!bytes.endsWith('\0'))
        return std::nullopt;
    // The last NUL is dropped first, as split would otherwise add an empty field after it and the
    // whole list would be refused.
    for (const QByteArray& field : bytes.chopped(1).split('\0')) {
        // Without `claim`, as for a marker, a field starting with 'c' falls through to
        // decodedEntry and makes the decoding fail. Of several claims the last one counts.
        if (claim && field.startsWith('c')) {
            if (!isClaimableName(field.mid(1)))
                return std::nullopt;
            *claim = field.mid(1);
            continue;
        }
        const std::optional<ListedEntry> entry = decodedEntry(field);
        if (!entry)
            return std::nullopt;
        entries.insert(entry->first, entry->second); // written again: the later holds
    }
    return entries;
}

// The seals writers set, in the order they were set (see withSealedProofs).
QMutex sealMutex;
QList<std::pair<QByteArray, FolderPublication::SealReader>> sealReaders;

// A path below a folder as seals name them: one or more plain names joined by "/".
bool isPlainPath(const QByteArray& path)
{
    // Unlike isListedPath, this lets the names of the program's own notes through.
    const QList<QByteArray> parts = path.split('/');
    return std::all_of(parts.cbegin(), parts.cend(), [](const QByteArray& part) { return isPlainName(part); });
}

// Opens the regular file at a listed path below the folder, one component after another and
// never through a link; none when it is not there as such.
FileDescriptor openListed(int folderFd, const QByteArray& path)
{
    // Callers pass -1 when there is no staging folder.
    if (folderFd < 0)
        return {};
    const QList<QByteArray> parts = path.split('/');
    // Keeps the folder that `at` refers to open. The next component is opened from the old
    // descriptor before the assignment replaces it.
    FileDescriptor folder;
    int at = folderFd;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folder = FileDescriptor(::openat(at, parts[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder)
            return {};
        at = folder.fd;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO of that name; the type check then refuses
    // it.
    FileDescriptor file(::openat(at, parts.last().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return file;
}

} // namespace

bool isPlainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

bool isWriteId(QByteArrayView text)
{
    // Parsing and printing again accepts only the spelling Qt itself writes: lower case, hyphens,
    // no braces. Ids can therefore be compared as plain bytes everywhere else.
    return text.size() == uuidLength && QUuid::fromString(text).toByteArray(QUuid::WithoutBraces) == text;
}

// Returns the id at the end of a staging folder's name, or an empty array for another name, which
// callers use as the test. The form is the lead, a word of lower-case letters, a hyphen and the
// id.
QByteArray stagingId(QByteArrayView name)
{
    constexpr QByteArrayView lead(".corvello-");
    // The 2 stands for at least one letter of the word and the hyphen, so the slices below stay in
    // range. With the word "ab" the name has 10 + 2 + 1 + 36 = 49 bytes, and the word's length
    // comes out as 49 - 10 - 36 - 1 = 2.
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

// Does not wait for the lock. An error other than "unsupported" counts as held, so an unclear
// failure makes callers keep their hands off.
Lock tryLock(int fd, int operation)
{
    const int error = FileLocks::take(fd, operation | LOCK_NB);
    if (error == 0)
        return Lock::taken;
    return FileLocks::unsupported(error) ? Lock::unsupported : Lock::held;
}

// Compares device and inode, without following a link, so a file or folder put under the same name
// since `looked` was taken is noticed before anything is unlinked.
bool stillNames(int folderFd, const char* name, const struct stat& looked)
{
    struct stat named {};
    return ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == looked.st_dev
        && named.st_ino == looked.st_ino;
}

// Reads a whole regular file of at most `largest` bytes, checked before the buffer is allocated.
// An empty file gives an empty array, not an absent value.
std::optional<QByteArray> readOwnFile(int folderFd, const char* name, qint64 largest)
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
        // End of file before the measured size means the file shrank meanwhile; a partial note is
        // not returned.
        if (got <= 0)
            return std::nullopt;
        total += got;
    }
    return bytes;
}

QList<QByteArray> allEntries(int folderFd, bool* readable)
{
    return entryNames(folderFd, [](const dirent*) { return true; }, readable);
}

bool isDigest(QByteArrayView text)
{
    // Upper-case hex is refused because digests are compared as text.
    return text.size() == 2 * 32
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

QByteArray encodedEntry(const QByteArray& path, const Listed& entry)
{
    // An entry without a proof is written as a folder whatever its kind, so a file must carry its
    // proof to be read back as a file.
    if (entry.kind == Listed::Kind::folder || !entry.proof)
        return "d" + path + '\0';
    return "f" + QByteArray::number(entry.proof->size) + ' ' + entry.proof->digest + ' ' + path + '\0';
}

QByteArray encodedMarker(const QByteArray& id, const QList<ListedEntry>& entries)
{
    // The second NUL is an empty field where the path-only form has its first path. As no listed
    // path is empty, decodedMarker can tell the two forms apart by it.
    QByteArray bytes = id + '\0' + '\0';
    for (const ListedEntry& entry : entries)
        bytes += encodedEntry(entry.first, entry.second);
    return bytes;
}

// Accepts three forms: the bare id, the id followed by NUL-terminated paths without proofs, and
// the id with two NULs followed by full entries. Unlike decodedList it does not forgive a cut-off
// last entry: the whole marker is then refused.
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

// Accepts a list whose writing stopped at any point. Cut within the head it counts as an empty
// list; cut later, the entries completed before the cut still count.
std::optional<ListedEntries> decodedList(const QByteArray& bytes, const QByteArray& id, QByteArray* claim)
{
    const QByteArray head = id + '\0' + '\0';
    if (bytes.size() < head.size())
        return head.startsWith(bytes) ? std::optional<ListedEntries>(ListedEntries()) : std::nullopt;
    if (!bytes.startsWith(head))
        return std::nullopt;
    // Decoded into a local first, so the caller's `claim` is untouched when the list is refused. A
    // valid list without a claim sets it to empty.
    QByteArray claimed;
    std::optional<ListedEntries> entries =
        decodedEntries(bytes.mid(head.size(), bytes.lastIndexOf('\0') + 1 - head.size()), &claimed);
    if (entries && claim)
        *claim = claimed;
    return entries;
}

QByteArray encodedClaim(const QByteArray& name) { return 'c' + name + '\0'; }

// Staging names are refused so that a note cannot pass off another write's staging folder as its
// claim.
bool isClaimableName(const QByteArray& name) { return isPlainName(name) && stagingId(name).isEmpty(); }

// Gives the entries below `prefix` with the prefix cut off: with "a/", the entry "a/b" becomes
// "b". A list that is missing, unreadable or of another id gives the same empty result as one with
// no match.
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

// An absent result has two meanings, so callers must look at `held`: true means a running write
// has the marker, false that there is no usable marker.
std::optional<Marker> leftMarker(int folderFd, bool& held)
{
    held = false;
    const FileDescriptor marker(::openat(folderFd, markerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!marker || ::fstat(marker.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestList)
        return std::nullopt;
    // A shared lock lets several readers probe at once. Where locks are unsupported the marker is
    // still read.
    if (tryLock(marker.fd, LOCK_SH) == Lock::held) {
        held = true;
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = readOwnFile(folderFd, markerName, largestList);
    return bytes ? decodedMarker(*bytes) : std::nullopt;
}

// Reads from the descriptor's current position, so `fd` must be freshly opened, and it is left at
// the end afterwards.
bool holdsProven(int fd, const Proof& proof)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != proof.size)
        return false;
    Sha256 hash;
    // At most 1 MiB at a time. The extra byte reveals a file that grew after fstat: for size 5 the
    // buffer has 6 bytes, and a sixth byte read makes the total exceed the proof. It also gives an
    // empty file a usable buffer.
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

QByteArray encodedRecord(const QByteArray& id, const QByteArray& destination, const QByteArray& stagingName,
                         const QByteArray& medium)
{
    // No NUL follows the medium, so the record splits into exactly four fields; decodedRecord
    // takes a fifth as the word that the claim was made.
    return id + '\0' + destination + '\0' + stagingName + '\0' + medium;
}

QByteArray parentOfDestination(const QByteArray& destination)
{
    // The minimum of 1 keeps the root: "/a" gives "/", while "/a/b" gives "/a".
    return destination.left(std::max<qsizetype>(1, destination.lastIndexOf('/')));
}

// Always returns a record with `file` set. The other fields may be filled in even when `valid` is
// false, so callers must test `valid` before following a path.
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
    // The file name, the id and the staging name must all agree, so a renamed or mixed-up record
    // is not followed. Refusing "//" and ".." keeps the destination from climbing, and a trailing
    // slash fails because the last name is then empty.
    record.valid = isWriteId(record.id) && fileName == record.id && stagingId(record.stagingName) == record.id
        && record.destination.startsWith('/') && !record.destination.contains("//") && isPlainName(name)
        && !record.destination.split('/').contains("..") && record.medium.startsWith('/');
    return record;
}

bool isUnfinishedRecord(const QString& file, const QByteArray& bytes)
{
    const QByteArray fileName = QFile::encodeName(QFileInfo(file).fileName());
    // Fewer than four fields means the writing stopped before the medium. What is there must agree
    // with the id in the file name; an empty file passes too.
    return isWriteId(fileName) && bytes.split('\0').size() < 4 && fileName.startsWith(bytes.left(uuidLength));
}

bool provesNoFile(const ListedEntries& listed)
{
    // One entry of undecided kind is enough. An empty list gives false, so a marker that lists
    // nothing is not treated as the path-only form.
    return std::any_of(listed.cbegin(), listed.cend(),
                       [](const Listed& entry) { return entry.kind == Listed::Kind::either; });
}

// Returns `listed` with a proof added for each path a readable seal vouches for. It adds no paths:
// a file named by a seal but not by the list is passed over.
ListedEntries withSealedProofs(const ListedEntries& listed, const QList<int>& folders)
{
    QList<std::pair<QByteArray, FolderPublication::SealReader>> seals;
    {
        // Copied under the mutex so that the readers run without holding it.
        const QMutexLocker lock(&sealMutex);
        seals = sealReaders;
    }
    // Changes go to this copy, while `listed` stays as it was for the iteration and for telling
    // which entries were undecided.
    ListedEntries proven = listed;
    // Each kind of seal in turn, in the order they were set: a seal of seals (a batch's
    // manifest, which gives the digests of its packages' manifests) after the seals it names.
    for (const auto& [name, read] : seals) {
        for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
            const QByteArray& path = it.key();
            // The slash makes the name match as a whole component: "m" matches "m" and "a/m", but
            // not "am".
            if (it->kind != Listed::Kind::either || (path != name && !path.endsWith('/' + name)))
                continue;
            // Keeps the trailing slash, or is empty at the top: "a/b/m" gives "a/b/", so a sealed
            // name can simply be appended.
            const QByteArray folder = path.chopped(name.size());
            // The seal moves last: it is in the staging folder, or already in the claim.
            std::optional<QByteArray> bytes;
            for (const int at : folders) {
                const FileDescriptor seal = openListed(at, path);
                struct stat status {};
                // The first folder with a readable seal supplies the bytes; later ones are
                // skipped.
                if (bytes || !seal || ::fstat(seal.fd, &status) != 0 || status.st_size > largestList)
                    continue;
                QByteArray content(qsizetype(status.st_size), Qt::Uninitialized);
                if (::pread(seal.fd, content.data(), size_t(content.size()), 0) == content.size())
                    bytes = content;
            }
            const std::optional<QList<FolderPublication::SealedFile>> sealed = bytes ? read(*bytes) : std::nullopt;
            if (!sealed)
                continue;
            // Tells whether the seal itself may be proven. Proofs for its files are kept even when
            // this turns false.
            bool holds = true;
            for (const FolderPublication::SealedFile& file : *sealed) {
                const QByteArray sealedPath = folder + file.name;
                if (!isPlainPath(file.name) || !isDigest(file.sha256)) {
                    holds = false;
                    continue;
                }
                // A seal that gives no size holds only what an earlier seal proved, with the
                // digest it gives: every file it names must have been proven so.
                if (file.size < 0) {
                    const auto entry = proven.constFind(sealedPath);
                    if (entry == proven.cend() || entry->kind != Listed::Kind::file || !entry->proof
                        || entry->proof->digest != file.sha256)
                        holds = false;
                    continue;
                }
                const auto entry = listed.constFind(sealedPath);
                if (entry == listed.cend() || entry->kind != Listed::Kind::either)
                    continue;
                const Proof proof{file.size, file.sha256};
                proven.insert(sealedPath, Listed{Listed::Kind::file, proof});
                // A missing file does no harm, but one that differs from its proof in either
                // folder does. The seal then stays unproven, so a clearing leaves it beside the
                // changed file.
                for (const int at : folders)
                    if (const FileDescriptor there = openListed(at, sealedPath); there && !holdsProven(there.fd, proof))
                        holds = false;
            }
            // The seal's proof is made from the bytes just read, and a later seal that names this
            // one by digest can build on it.
            if (holds)
                proven.insert(path, Listed{Listed::Kind::file, Proof{bytes->size(), Sha256::hashHex(*bytes).toLatin1()}});
        }
    }
    return proven;
}

} // namespace FolderPublicationProof

// A name already set keeps its place in the order and only its reader changes; a new one goes
// last. A seal that relies on others must therefore be set after them.
void FolderPublication::setSealReader(const QByteArray& name, SealReader read)
{
    const QMutexLocker lock(&FolderPublicationProof::sealMutex);
    auto& readers = FolderPublicationProof::sealReaders;
    const auto set = std::find_if(readers.begin(), readers.end(), [&name](const auto& reader) { return reader.first == name; });
    if (set != readers.end())
        set->second = read;
    else if (!name.isEmpty() && read)
        readers.append({name, read});
}

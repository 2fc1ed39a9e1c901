#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Core/MountTable.h"
#include "Platform/Files/FolderPublication.h"
#include "Production/PackageAssembly.h"

// A package folder built beside its destination and moved into place whole, through the
// folder-publication protocol (FolderPublication: what a write makes, holds and may remove).
// Shared by the package and batch writers and the library publication; reports the protocol's
// failures in the production pipeline's words. Not copyable; removes itself on destruction
// unless published.
class StagingFolder {
public:
    using Move = FolderPublication::Move;

    // Checks the destination (a local file URL with a last component, in an existing folder,
    // on the medium `medium` names when given, with nothing at its name once what ended writes
    // left there is cleared) and creates the staging folder `prefix` + UUID beside it. `seal`
    // names the entry that moves last (the manifest). Throws `invalidDestination`,
    // `destinationExists`, FileSystemError naming the package, or the protocol's own sentence
    // for a folder that takes no new entries or a medium that is gone.
    StagingFolder(const QUrl& destination, const char* prefix, const QString& seal = {},
                  const std::optional<QString>& medium = std::nullopt);

    // The staging folder's own path, for writers that build entries inside it.
    const QString& path() const { return m_publication->stagingPath(); }

    // Writes one file atomically into the staging folder, syncs it, reads it back without
    // following links and compares it with the bytes given (`changedPackage` when they
    // differ). Returns the bytes, verified equal to what is on disk. `sha256`, when the caller
    // has it (a package's manifest holds it), is the bytes' digest, so they are not hashed again.
    QByteArray writeVerified(const QString& name, const QByteArray& bytes, const QString& sha256 = {});

    // Moves the folder into place without replacing anything (see FolderPublication::Move).
    void publish(Move move = Move::exclusiveRename);

private:
    std::unique_ptr<FolderPublication> m_publication;
};

namespace ExportPipeline {

// Puts a prepared package on disk so that the folder at `destination` is either complete
// and verified or absent. The files are written into a staging folder beside the
// destination (".corvello-export-" and a new UUID), each one synced, read back and compared
// byte for byte; the folder is synced and moved into place without ever replacing anything,
// and the parent is synced after the move, so a package reported as written survives a
// power cut. (Where the file system can only move the folder entry by entry, see
// StagingFolder::Move, a cut in the moment of the move leaves a folder marked unfinished,
// which the next start or the next write into the same folder clears of what the write put
// there.) The staging folder is removed on every exit, and one that a killed write left behind
// is removed by the next write into the same folder. Throws `invalidDestination`,
// `destinationExists`, `changedPackage`, FileSystemError (naming the package, whichever of
// its files failed), the sentence naming a folder that takes no new entries or whose medium is
// gone, or CancellationError (polled between files). Returns the destination.
// `move` chooses how the folder is moved into place (tests take the fallbacks on purpose);
// `medium`, when given, is the mount point the destination's folder was chosen on: a folder
// whose medium is gone since (a stick pulled leaves its bare mount point) receives nothing.
QUrl writePackage(const PreparedExport& package, const QUrl& destination,
                  StagingFolder::Move move = StagingFolder::Move::exclusiveRename,
                  const std::optional<QString>& medium = std::nullopt);

// A destination as it is written: its folder with every symbolic link on the way resolved, and
// the mount point of the medium that folder lay on when it was chosen. A folder reached through
// a link (`~/stick` leading to a stick's mount point) lies, as written, on the medium of the
// link; the write checks the medium of the folder it writes in.
struct Destination {
    QUrl url;
    std::optional<QString> medium;
};

// Resolves the folder of `destination` once, at the start of its write (ChosenFolder::resolve):
// that one folder is written in, and it must lie on the medium it lay on by `whenChosen`, the
// mount table read on the window's thread when the destination was chosen. Throws
// MountTable::MediumGoneError when it no longer does (a stick pulled since leaves its bare mount
// point on the internal disk). Asks the media on the way: on their threads. A folder that is not
// there is given back with its links resolved as far as they lead, for the write to refuse.
Destination resolved(const QUrl& destination, const MountTable::Table& whenChosen);

// A name that stands for exactly one entry of a folder: not empty, not "." or "..", and
// without "/" or NUL.
bool isPlainFileName(const QString& name);

// The name a save panel proposes for the package of the design `designName`: one plain
// entry of the chosen folder, never a path. "/", NUL and other control characters become
// "-", leading dots (hidden names, "..") and surrounding white space go, the rest is cut to
// 200 UTF-8 bytes on a character boundary ("Untitled" when nothing is left), and
// `extension` (".corvelloexport") follows.
QString proposedFileName(const QString& designName, const QString& extension);

// `name` cut to at most `maximumCharacters` characters and `maximumBytes` UTF-8 bytes (a cut
// never splits a character, so the name stays valid UTF-8), trimmed, "Untitled" when
// nothing is left: file systems hold 255 bytes per name.
QString withinNameBudget(const QString& name, qsizetype maximumCharacters, qsizetype maximumBytes);

} // namespace ExportPipeline

// What a package write that ended before it finished (the program killed or ended, the medium
// gone silent or pulled) leaves under the package's name, and how it is cleared: the
// folder-publication protocol's rules (FolderPublication), in the production pipeline's words.
namespace UnfinishedPackages {

inline constexpr const char* markerName = FolderPublication::markerName;

// The folder where writes keep their records while they claim a name (see FolderPublication).
void setRecordFolder(std::optional<QString> folder);
std::optional<QString> recordFolder();

// Clears what the writes that ended without finishing left at their destinations, from their
// records (see FolderPublication::clear). Waits on the media it looks at: run it on their
// threads (clearAtStart does).
FolderPublication::Clearing clearLeftovers();

// The sentence naming the cleared destinations.
QString clearedMessage(const QStringList& destinations);
// The sentences of a whole clearing: the cleared destinations, the folders left because they
// hold what their write did not put there, the records ignored. Empty when it found nothing.
QString clearingMessage(const FolderPublication::Clearing& clearing);

// Runs clearLeftovers in the background, on threads of the media it looks at (one silent
// medium holds only its own), and hands `tell` the sentence (one per medium) on the main
// thread when it has one; nothing otherwise.
void clearAtStart(std::function<void(const QString& message)> tell);

} // namespace UnfinishedPackages

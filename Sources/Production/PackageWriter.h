#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include "Production/PackageAssembly.h"

// A folder built beside its destination and moved into place whole. Shared by the package
// and batch writers. Not copyable; removes itself on destruction unless published.
class StagingFolder {
public:
    // Checks the destination (a local file URL with a last component, in an existing folder,
    // with nothing at its name, not even a dangling link, unless it is an unfinished folder
    // that no running write holds, which goes), removes the staging folders and unfinished
    // folders that ended writes left in the destination's parent (those no running write holds
    // locked), and creates the staging folder `prefix` + UUID there, locked while it lives
    // where the file system keeps locks. `seal` names the entry whose presence marks the folder
    // complete (its manifest): where the folder has to be moved entry by entry, it moves last.
    StagingFolder(const QUrl& destination, const char* prefix, const QString& seal = {});
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // The staging folder's own path, for writers that build entries inside it.
    const QString& path() const { return m_stagingPath; }

    // Writes one file atomically into the staging folder, syncs it, reads it back without
    // following links and compares it with the bytes given (`changedPackage` when
    // they differ). Returns the bytes, verified equal to what is on disk.
    QByteArray writeVerified(const QString& name, const QByteArray& bytes);

    // How the folder is moved into place, each chosen by itself where the one before it is
    // unsupported:
    // - exclusiveRename: one rename that refuses to replace anything;
    // - claimedFolder: the name is claimed by an exclusively created empty folder that the
    //   staging folder is then renamed over in one step;
    // - entryByEntry (FAT through FUSE, which has neither and refuses to rename over the
    //   claim): the staging folder's files are renamed into the claimed folder one by one,
    //   each onto a name that is free there, the seal last; a folder inside is made anew
    //   there and its files moved in the same way (never renamed whole: fusefat loses the
    //   content of a folder it renames). Each folder is checked to hold exactly the entries
    //   moved into it. Before the first entry moves, the claim (and each folder made anew in
    //   it) gets the hidden marker UnfinishedPackages::markerName, which goes only once every
    //   entry is in place and checked: a folder that an ended write left half filled is marked
    //   unfinished and cleared later (see UnfinishedPackages). A failure removes what was
    //   moved, the markers and the claim.
    // Before a fallback claims the name, the write records itself in UnfinishedPackages'
    // record folder until the claim is filled or gone, so that the next start finds what an
    // ended write left at its name.
    enum class Move { exclusiveRename, claimedFolder, entryByEntry };

    // Syncs the staging folder, checks that the destination is still free and moves the
    // folder there without replacing anything, then syncs the parent.
    void publish(Move move = Move::exclusiveRename);

private:
    // The entry-by-entry move into the claimed destination folder (see Move).
    void moveEntriesIntoClaim();
    // Records this write in the record folder before its name is claimed (see Move).
    void recordClaim();
    // Removes the claim while it is still empty; true when it is gone.
    bool removeEmptyClaim();

    int m_parentFd = -1;
    int m_stagingFd = -1;
    QByteArray m_parentPath;
    QByteArray m_name;        // of the destination inside the parent
    QByteArray m_destinationPath; // what every failure names
    QByteArray m_stagingName; // inside the parent
    QString m_stagingPath;
    QByteArray m_seal;
    QByteArray m_id;          // the staging folder's UUID, which names the write
    bool m_published = false;
    bool m_hidden = false;    // written inside another write's staging folder
    int m_recordFd = -1;      // this write's record while its name is claimed
    QByteArray m_recordPath;
    bool m_claimLeft = false; // the claim is there and not finished
};

namespace ExportPipeline {

// Puts a prepared package on disk so that the folder at `destination` is either complete
// and verified or absent. The files are written into a staging folder beside the
// destination (".corvello-export-" and a new UUID), each one synced, read back and compared
// byte for byte; the folder is synced and moved into place without ever replacing anything,
// and the parent is synced after the move, so a package reported as written survives a
// power cut. (Where the file system can only move the folder entry by entry, see
// StagingFolder::Move, a cut in the moment of the move leaves a folder marked unfinished,
// which the next start or the next write into the same folder clears.) The staging folder is
// removed on every exit, and one that a killed write left behind is removed by the next write
// into the same folder. Throws `invalidDestination`,
// `destinationExists`, `changedPackage`, FileSystemError (naming the package, whichever of
// its files failed) or CancellationError (polled between files). Returns the destination.
// `move` chooses how the folder is moved into place (tests take the fallbacks on purpose).
QUrl writePackage(const PreparedExport& package, const QUrl& destination,
                  StagingFolder::Move move = StagingFolder::Move::exclusiveRename);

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
// gone silent or pulled) leaves under the package's name, and how it is cleared. Only the
// fallback moves (StagingFolder::Move) make the package's folder before it is whole: an
// empty folder claiming the name, then, moved entry by entry, a folder marked by the hidden
// file `markerName` until its last entry is in place and checked. A marked folder that no
// running write holds is cleared by the next write into its parent folder, and a library
// publication of its revision replaces it; the next start clears what each ended write left,
// from the record it kept, and says where.
namespace UnfinishedPackages {

inline constexpr char markerName[] = ".corvello-unfinished";

// Whether the open folder is a package folder whose write did not finish: it holds the
// marker, or nothing at all (a claim never filled).
bool isUnfinished(int folderFd);

// The folder where writes keep their records while they claim a name: set by tests, else
// "BREVANT Corvello/Unfinished writes" in the user's data folder (none when that folder
// cannot be named; writes then keep no record).
void setRecordFolder(std::optional<QString> folder);
std::optional<QString> recordFolder();

// Clears what the writes that ended without finishing left at their destinations: a marked
// folder (when no running write holds it), an empty claim and the write's staging folder,
// never anything else. Removes each record it settles; a record whose folder cannot be
// reached (a stick not plugged in) stays for the next start. Returns the destinations of the
// settled records where nothing is left now (not those where a package was published after
// all, or published again), oldest first. Waits on the media it looks at: run it on their
// threads (clearAtStart does).
QStringList clearLeftovers();

// The sentence naming the cleared destinations.
QString clearedMessage(const QStringList& destinations);

// Runs clearLeftovers in the background, on threads of the media it looks at (one silent
// medium holds only its own), and hands `tell` the sentence (one per medium) on the main
// thread when it names a destination; nothing otherwise.
void clearAtStart(std::function<void(const QString& message)> tell);

} // namespace UnfinishedPackages

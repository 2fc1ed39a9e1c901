#pragma once
// What a clearing may remove of what an ended write left (see FolderPublication.cpp for what a
// write makes, FolderPublicationProof.h for what proves an entry its own), when no running
// write holds it (its lock can be taken):
// - from a staging folder of this program (the prefix and a UUID, a real folder, not a link):
//   the files its list proves the write made, its note, its temporary files and the staging
//   folders of writes inside it, then the folder and its list when nothing else is in it;
// - the claim its note, its list or a valid record names: an empty folder (only on the word of
//   the note or the list, or on the record's that the claim was made), or a folder whose marker
//   names the same id, from which only the entries that marker lists go, then the marker, then
//   the folder when it is empty.
// A file goes only when the proof holds; a folder only once it is empty (with its own marker
// of the write). A folder that holds anything else stays, and the clearing through the record
// names it once. The next write into the same folder clears through the staging folders ended
// writes left there; the next start clears through the records.

#include "Platform/Files/FileDescriptor.h"
#include "Platform/Files/FolderPublicationProof.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace FolderPublicationClearing {

// Clears the staging folder `name` of the parent (open as `staging`, which no running write
// holds but the one clearing its own) of what `listed` proves its write made, its note and its
// temporary files (see removeProven), then its list (which proves nothing left) and the folder
// when nothing else is in it. Returns what stays in it, in name order; nothing when it went.
QList<QByteArray> clearStaging(int parentFd, const QByteArray& name, FileDescriptor staging,
                               const std::optional<FolderPublicationProof::ListedEntries>& listed);

// What the writes that ended in the parent left there: each staging folder no running write
// holds, and the claim its note names, each cleared of what its write made; then the lists
// whose staging folders are gone. A folder left holding anything else stays (a claim with its
// marker), so that the write's record can still name it at the next start.
void clearEndedWrites(int parentFd);

} // namespace FolderPublicationClearing

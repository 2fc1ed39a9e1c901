#pragma once
#include <QString>

#include "Platform/Core/MountTable.h"

// A folder the user chose to write into, as the write finds it. The path chosen may go through
// symbolic links (`~/stick` in the home folder leading to a stick's mount point). Following
// them asks every medium on the way, which may not answer, so they are followed off the
// window's thread, where the write starts; which medium they led to is judged by the mount
// table read when the folder was chosen, which asks no medium. A stick pulled in between
// leaves its bare mount point behind, an empty folder on the internal disk that the link now
// leads to: the table of the choice places that folder on the stick, the table of now on the
// internal disk, and the write is refused instead of landing there (and being hidden under the
// stick once it is back).
namespace ChosenFolder {

// `path` made absolute, with every symbolic link on the way followed as the system follows it
// (".." after a link leaves the folder the link led to), as far as its entries exist; what
// follows an entry that is not there is taken as written. A link that leads nowhere is followed
// too: its target is where the folder was. Gives `path` as it is when following goes round in
// a loop, for the write to fail on it. Asks the media the path crosses: on their threads.
QString linksResolved(const QString& path);

struct Resolved {
    QString path;   // the folder with its links resolved (linksResolved)
    QString medium; // mount point of the medium it lay on when chosen; empty: the table was not read
};

// The folder chosen as `folder`, standardised ("." and ".." taken away as written) and with its
// links resolved, once, and the medium it lay on by `whenChosen`, the mount table read when it
// was chosen. Throws MountTable::MediumGoneError when the folder as chosen, or the one its links
// lead to, is no longer on the medium it lay on then, or now lies on the disk beneath a medium
// it lay on in a table read while the panel was open (Table::addSeen: a stick pulled while the
// user chose, whose mount point stays as a bare folder), naming that folder. Asks the media on
// the way.
Resolved resolve(const QString& folder, const MountTable::Table& whenChosen);

} // namespace ChosenFolder

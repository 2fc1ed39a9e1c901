#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include "Platform/Core/UserFacingError.h"

// The mounts of the system as the kernel lists them for this process, read without asking any
// medium: anything that looks at a path on a medium that stopped answering waits with it, and a
// path on a medium that was taken away answers from the disk beneath. Every room may ask which
// medium a path lies on: the threads of a medium's work, and the writers that must not write
// onto the disk beneath a medium that went.
namespace MountTable {

// The mount that holds a path: its device ("major:minor", as the table names it) and the
// folder where it is mounted. Both empty when the table cannot be read.
struct Mount {
    QByteArray device;
    QString point;
};

// The table as it stood when it was read. A folder reached through a symbolic link (`~/stick`
// leading to a stick's mount point) is resolved only where its medium answers, off the window's
// thread and perhaps moments after it was chosen; by then the stick may be gone, and its bare
// mount point, an empty folder on the disk beneath, lies on that disk. The table read when the
// folder was chosen still tells which medium the link led to.
class Table {
public:
    // The table now, read without asking any medium; empty when it cannot be read.
    static Table read();

    // The mount on top that holds `path` in this table, taken as written (made absolute and
    // clean; a symbolic link on the way is not followed, since reading it means asking the
    // medium).
    Mount holding(const QString& path) const;

private:
    struct Entry {
        QByteArray device;
        QByteArray point; // as bytes, unescaped
    };
    QList<Entry> m_mounts; // in the order the kernel lists them
};

// The mount on top that holds `path` now (Table::read().holding(path)).
Mount holding(const QString& path);

// Whether a folder still lies on the medium it lay on when it was chosen, whose mount point
// (holding(folder).point) was recorded then. A stick that is pulled leaves its bare mount-point
// folder on the internal disk, and a share that is unmounted the same: the folder's path then
// lies on another mount, and whatever is written there lands on the internal disk, to be hidden
// under the medium when it comes back. A medium mounted again at the same place holds the
// folder again, whatever device number it is given this time, so the mount point is what is
// compared. True when nothing was recorded or the table cannot be read: nothing is known then.
bool holdsStill(const QString& folder, const QString& recordedPoint);

// "“<folder>” is not available: the disk or share it is on is not connected. …"
class MediumGoneError : public UserFacingError {
public:
    explicit MediumGoneError(const QString& folder);
};

// Throws MediumGoneError unless holdsStill(folder, recordedPoint).
void requireMedium(const QString& folder, const QString& recordedPoint);

} // namespace MountTable

#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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

    // A save panel is open while the user looks for the folder, and a stick may be pulled in
    // that time: its mount point, where it stays as a bare folder (listed in fstab, made by the
    // user to mount into), then lies on the disk beneath when the panel returns, and the table
    // read then places it there. The tables read while the panel was open (when it opened, and
    // whenever it showed a folder) are kept with the one read when it returned: `seen` is
    // added to them.
    void addSeen(const Table& seen);
    // The mount points that held `path` in the tables added with addSeen, other than the one
    // that holds it in this table.
    QStringList seenHolding(const QString& path) const;

private:
    struct Entry {
        QByteArray device;
        QByteArray point; // as bytes, unescaped
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    static const Entry* nearest(const QList<Entry>& mounts, const QString& path);
    QList<Entry> m_mounts;       // in the order the kernel lists them
    QList<QList<Entry>> m_seen;  // tables read before, each once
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

// Whether a folder that lay on the medium mounted at `seen` now lies on the disk beneath that
// medium's mount point: it is no longer mounted there, and the mount that holds the folder now
// is one further up, which held the mount point itself. A medium mounted since at or below the
// folder is not the disk beneath. False when the table cannot be read: nothing is known then.
bool uncoveredSince(const QString& folder, const QString& seen);

// Whether `path` lies at or beneath a folder where a medium is mounted at other times while no
// medium is mounted there now, as this machine tells it without asking any medium: the mount
// that holds the path now lies further up than that folder. Such folders are the mount points
// fstab lists, the folders under the desktop's removable-media folders (/media, /run/media,
// where a folder is made for each medium mounted) and `alsoMountedAt` (the media recorded for
// other folders). Packages or files found there may have been put on the disk beneath while
// the medium was out; they do not show that the folder is the one the user chose.
bool beneathAnAbsentMedium(const QString& path, const QStringList& alsoMountedAt = {});

// "“<folder>” is not available: the disk or share it is on is not connected. …"
class MediumGoneError : public UserFacingError {
public:
    explicit MediumGoneError(const QString& folder);
};

// Throws MediumGoneError unless holdsStill(folder, recordedPoint).
void requireMedium(const QString& folder, const QString& recordedPoint);

} // namespace MountTable

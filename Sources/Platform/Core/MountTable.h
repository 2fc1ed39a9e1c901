#pragma once
#include <QByteArray>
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

// The mount on top that holds `path`, taken as written (made absolute and clean; a symbolic
// link on the way is not followed, since reading it means asking the medium).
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

#pragma once
#include <QString>

// Which failures of a file call say that the medium the file lies on went, rather than that the
// call itself went wrong: a writer names those with the sentence of a disk or share that is not
// connected, and what the user can do, instead of the system's bare words ("Software caused
// connection abort."). Asks the medium: on its threads.
namespace MediumLoss {

// Whether the system's error `code`, met by a call on a path in `folder`, whose medium was
// mounted at `medium` (empty: not known) when the write started, means that medium went:
// - the driver of a FUSE file system went (the stick pulled under fusefat, its process killed):
//   a request in flight is aborted (ECONNABORTED), every later one finds the endpoint not
//   connected (ENOTCONN);
// - the device went (ENODEV, ENXIO);
// - the folder's medium is no longer mounted where it was (its mount point left the table, or
//   another mount stands there now), whatever the error said;
// - an input/output error (EIO) where the folder's file system no longer gives its own status
//   for one of the reasons above: a disk read that failed on a medium still there stays an
//   input/output error.
bool isGone(int code, const QString& folder, const QString& medium);

} // namespace MediumLoss

#pragma once
#include <QString>
#include <QUrl>
#include <optional>

#include "Document/ProjectFile.h"
#include "Document/ProjectHistory.h"
#include "Production/SharedLibrary.h"

// Steps shared by publishing and verifying library packages.
namespace SharedLibraryService::Detail {

// The folder as a standardised path with its links resolved; refuses anything but a
// local folder, and a folder no longer on the medium mounted at `mountPoint` when it was
// chosen (empty: not known).
QString checkedFolder(const QUrl& folder, const QString& mountPoint = {});

// Throws the failure `error` of `operation` ("opened", "listed") on the library folder: the
// sentence of a medium that is not connected where the error means it went (MediumLoss), the
// system's words otherwise.
[[noreturn]] void throwFolderFailure(int error, const char* operation, const QString& library, const QString& mountPoint);

// The mount point that the library folder `library` (checked as above) must lie on while it is
// read or written: `mountPoint` as recorded; for a folder remembered without it (empty), the
// one learned from what the folder shows now (see the rule where it is decided); with none
// given, the one it lies on now. `holdsPackages`: the folder lists a package folder.
// `mediaElsewhere`: the mount points recorded for the other libraries. Throws
// UnknownMediumError when nothing tells. Empty when the mount table cannot be read.
QString libraryMedium(const QString& library, const std::optional<QString>& mountPoint, bool holdsPackages,
                      const QStringList& mediaElsewhere = {});

// Gives `foundOn` the medium `medium` that a library remembered without one (`mountPoint`
// empty) was just read on, where that medium is one of its own: neither the disk that holds the
// system's root folder nor the one that holds the home folder, where a medium's bare mount point
// lies once it has gone. Recorded, it holds the library from then on as a folder chosen now is
// held. Leaves `foundOn` as it is otherwise.
void reportFoundOn(const std::optional<QString>& mountPoint, const QString& medium, QString* foundOn);

// The names in the open folder as their bytes, those beginning with "." left out: a name that
// is not UTF-8 has no text that names it. `path` names the folder in a failure.
QList<QByteArray> visibleNames(int folderFd, const QString& path);

// Whether the name's extension, lower-cased, is the package folder's.
bool isPackageName(const QByteArray& name);

// The revision's verified project: approved, within 128 MiB, sealed by its exact content
// hash, decodable, valid and carrying its frozen stitch plan.
ProjectFile frozenProject(const ProjectRevision& revision);

// Reads one regular file of the folder open at `folderFd`, by name, without following a
// link and without blocking on special files, holding `maximumBytes` while reading.
QByteArray readRegularFile(int folderFd, const QString& name, qint64 maximumBytes);

// inspect() of the package folder named by its path's bytes, with a parser kept by the
// caller, whose buffers serve package after package.
std::pair<SharedLibraryEntry, QByteArray> inspect(const QByteArray& package, JsonParser& parser);

} // namespace SharedLibraryService::Detail

#pragma once
#include <QString>
#include <QUrl>

#include "Document/ProjectFile.h"
#include "Document/ProjectHistory.h"
#include "Production/SharedLibrary.h"

// Steps shared by publishing and verifying library packages.
namespace SharedLibraryService::Detail {

// The folder as a standardised path with its links resolved; refuses anything but a
// local folder, and a folder no longer on the medium mounted at `mountPoint` when it was
// chosen (empty: not known).
QString checkedFolder(const QUrl& folder, const QString& mountPoint = {});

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

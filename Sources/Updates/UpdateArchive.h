#pragma once
#include <QString>

#include "Platform/Core/UserFacingError.h"
#include "Updates/ReleaseFolder.h"

// Raised when an update archive or its installation is refused; nothing is left half
// written in the installed program.
class UpdateInstallError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// Unpacks a verified update archive: a POSIX tar (ustar) file of regular files,
// directories and symbolic links. Refused, before anything of the entry is written:
// absolute names, names with "..", links whose target leaves the tree, hard links,
// devices, pipes and any other kind of entry, and writing through a link.
namespace UpdateArchive {

inline constexpr qint64 maximumEntries = 100'000;

// Extracts into `destination`, an existing empty folder, noting in `made` each entry it
// makes there (also when it fails part way). Throws UpdateInstallError: the archive refused,
// or, when the disk fails the writing (no space left, a file-size limit), a sentence that
// says so.
void extract(const QString& archivePath, const QString& destination, QList<ReleaseFolder::MadeEntry>* made = nullptr);

} // namespace UpdateArchive

// Replaces the installed program folder in one step and keeps the previous version.
namespace UpdateInstaller {

// The folders beside `installDir`: the staged new version and the kept previous one, named
// after it with ".next" and ".previous" (a name too long for the suffix is shortened the same
// way every time).
QString stagingPath(const QString& installDir);
QString previousPath(const QString& installDir);

// Throws UpdateInstallError, with a sentence for the user, unless `installDir` is wholly the
// program's own: a release signed with `publicKey` (base64) whose manifest lists every entry
// in it (see ReleaseFolder).
void checkInstalled(const QString& installDir, const QString& publicKey);

// Swaps the staged folder with the installed one atomically; the previous version is then
// kept at previousPath, where the version kept by the last update is removed first. Only
// releases signed with `publicKey`, each wholly the program's own, are swapped or removed;
// anything else is refused with a sentence before anything moves. Throws
// UpdateInstallError.
void install(const QString& installDir, const QString& publicKey);

// The sentence for something at `path` beside the installed program that no update made.
QString inTheWay(const QString& path);
// Swaps the previous version back in. Throws UpdateInstallError.
void rollBack(const QString& installDir);

} // namespace UpdateInstaller

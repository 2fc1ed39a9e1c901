#pragma once
#include <QString>
#include <optional>

#include "Document/ProjectFileAccess.h"

// A document's link to its project file, as recorded when the file was last read or written
// here: the path as the user opened or chose it, which file that path led to then, and the
// fingerprint of the bytes it held. Whether two names are one file, and whether a save in
// place still finds the file it expects, are judged from this record, so that a medium that
// stopped answering is never asked on the main thread.
struct FileLink {
    QString path;
    // Unknown for a link restored from recovery until the file has been examined.
    std::optional<ProjectFileAccess::FileIdentity> identity;
    // Unknown for a link whose file has not been verified against the document.
    std::optional<QString> fingerprint;
    // The path with every link resolved, when examined: another spelling of the same file.
    QString resolvedPath;

    friend bool operator==(const FileLink&, const FileLink&) = default;
};

#pragma once
#include <QByteArray>

#include "Document/ProjectFile.h"

class StitchDocument;

namespace ProjectLoading {

// Decodes project bytes as the project file format writes them and validates them.
// Throws the decoder's or the validator's error.
ProjectFile decodeValidated(const QByteArray& bytes);

// Replaces the document's content with the project's (machine settings, export policy and
// production job fall back to their defaults when absent; with `restoreHistory` also the
// revisions and AI task records), clears the selection, rebuilds the source preview and
// regenerates. Leaves undo, the file link and the dirty flag alone.
void apply(StitchDocument& document, const ProjectFile& project, bool restoreHistory);

} // namespace ProjectLoading

#pragma once
// Revisions a test needs in a design (a damaged one, one at the storage limit) come the one way
// a document takes revisions it did not record: from the project it opens.
#include <utility>

#include "Document/ProjectFile.h"
#include "Document/StitchDocument.h"

// The document's own content opened again with `revisions` as its revisions; its AI task
// records, undo history and dirty flag stay as they were.
inline void openWithRevisions(StitchDocument& document, QList<ProjectRevision> revisions)
{
    ProjectFile project = document.projectFile(true);
    project.revisions = std::move(revisions);
    document.applyProject(project, true);
}

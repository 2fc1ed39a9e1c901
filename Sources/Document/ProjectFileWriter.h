#pragma once
#include "Document/ProjectFile.h"
#include "Platform/Json/JsonWriter.h"

// The members of a project file in the order of its text, shared by the writers that make
// it: each large part (the image, the needle commands, the shapes, the preserved artwork and
// stitch edits, each revision) goes to `parts`, which either writes it as it is (PlainParts)
// or puts in the text it kept from an earlier write (ProjectTextCache). Both then give the
// same bytes, because the member order lives here alone.
namespace ProjectFileWriter {

template <typename Parts>
void write(JsonWriter& w, const ProjectFile& p, Parts& parts)
{
    w.beginObject();
    w.member("aiTasks", p.aiTasks);
    w.member("exportPolicy", p.exportPolicy);
    if (p.imageData) {
        w.key("imageData");
        parts.imageData(w, *p.imageData);
    }
    if (p.importedStitches) {
        w.key("importedStitches");
        parts.importedStitches(w, *p.importedStitches);
    }
    w.member("machineSettings", p.machineSettings);
    w.member("name", p.name);
    w.member("options", p.options);
    w.member("productionJob", p.productionJob);
    w.member("projectID", p.projectID);
    if (p.retainedArtwork) {
        w.key("retainedArtwork");
        parts.retainedArtwork(w, *p.retainedArtwork);
    }
    if (p.retainedStitchEdits) {
        w.key("retainedStitchEdits");
        parts.retainedStitchEdits(w, *p.retainedStitchEdits);
    }
    if (p.revisions) {
        w.key("revisions");
        w.beginArray();
        for (const ProjectRevision& revision : *p.revisions)
            parts.revision(w, revision);
        w.endArray();
    }
    w.key("shapes");
    parts.shapes(w, p.shapes);
    w.member("sourceBounds", p.sourceBounds);
    w.member("sourceName", p.sourceName);
    w.member("threadColors", p.threadColors);
    w.member("version", p.encodedVersion());
    w.endObject();
}

// Every part written as it is.
struct PlainParts {
    void imageData(JsonWriter& w, const QByteArray& bytes) { w.valueBase64(bytes); }
    void importedStitches(JsonWriter& w, const StitchList& stitches) { ModelJson::writeStitches(w, stitches); }
    void retainedArtwork(JsonWriter& w, const PreservedArtwork& artwork) { artwork.writeJson(w); }
    void retainedStitchEdits(JsonWriter& w, const PreservedStitchPlan& edits) { edits.writeJson(w); }
    void revision(JsonWriter& w, const ProjectRevision& revision) { revision.writeJson(w); }
    void shapes(JsonWriter& w, const ShapeList& shapes) { w.array(shapes); }
};

} // namespace ProjectFileWriter

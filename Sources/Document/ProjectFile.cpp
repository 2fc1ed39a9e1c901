/*
 * Turns a whole project into JSON bytes and back. Encoding reserves a buffer from a size estimate
 * and then writes through ProjectFileWriter, while the decode overloads parse under the same
 * jsonBounds and end in readProject(). The overloads that take a fingerprint also hash the very
 * bytes they write or read, which spares the caller a second pass.
 */
#include "ProjectFile.h"

#include <algorithm>
#include <optional>

#include "Document/ProjectFileWriter.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Threads/ParallelWork.h"

namespace {

// A shape without stitch settings of its own counts as not adaptive; the project's options are not
// consulted.
template <typename Shapes>
bool usesAdaptiveSatin(const Shapes& shapes)
{
    for (const EmbroideryShape& shape : shapes)
        if (shape.stitchSettings && shape.stitchSettings->satinMode == StitchSettings::SatinMode::adaptive)
            return true;
    return false;
}

// A rough size of the encoded project, so the output buffer grows once instead of
// doubling through a hundred megabytes.
qsizetype estimatedSize(const ProjectFile& p)
{
    qsizetype size = 4096;
    // Base64 turns 3 bytes into 4 characters, and the extra 4 covers a remainder: 3001 bytes give
    // 1000 * 4 + 4 = 4004. The other factors are rough; a low estimate only costs a regrowth.
    if (p.imageData)
        size += p.imageData->size() / 3 * 4 + 4;
    if (p.importedStitches)
        size += p.importedStitches->size() * 64;
    if (p.retainedStitchEdits)
        size += p.retainedStitchEdits->stitches.size() * 64;
    if (p.retainedArtwork && p.retainedArtwork->imageData)
        size += p.retainedArtwork->imageData->size() / 3 * 4 + 4;
    if (p.revisions)
        for (const ProjectRevision& r : *p.revisions)
            size += r.projectData.size() / 3 * 4 + 256;
    for (const EmbroideryShape& s : p.shapes)
        size += 512 + s.canonicalPointCount() * 48;
    return size;
}

ProjectFile readProject(const JsonValue& v);

} // namespace

std::int64_t ProjectFile::encodedVersion() const
{
    const bool adaptive = usesAdaptiveSatin(shapes) || (retainedArtwork && usesAdaptiveSatin(retainedArtwork->shapes));
    // With an adaptive shape version 3 becomes 4 and version 5 stays 5; without one the record's
    // version passes through unchanged.
    return adaptive ? std::max(version, adaptiveSatinVersion) : version;
}

void ProjectFile::writeJson(JsonWriter& w) const
{
    ProjectFileWriter::PlainParts parts;
    ProjectFileWriter::write(w, *this, parts);
}

QByteArray ProjectFile::encoded() const
{
    JsonWriter w(estimatedSize(*this));
    // Given before writeJson() fills the buffer, because the advice helps most while the pages are
    // still untouched.
    MemoryAdvice::adviseHugePages(w.bytes());
    writeJson(w);
    return w.take();
}

QByteArray ProjectFile::encoded(QString& fingerprint) const
{
    // Room for the escaped "/" of base64 text too: growing the text part way would copy it
    // into fresh pages.
    const qsizetype estimate = estimatedSize(*this);
    QByteArray text;
    text.reserve(estimate + estimate / 16);
    MemoryAdvice::adviseHugePages(text);
    // The fingerprint is assigned only once the whole text is written, so an encoding error leaves
    // the caller's string as it was.
    fingerprint = ProjectFingerprint::streamed([this](JsonWriter& w) { writeJson(w); }, &text);
    return text;
}

ProjectFile ProjectFile::fromJson(const JsonValue& v) { return readProject(v); }

namespace {

ProjectFile readProject(const JsonValue& v)
{
    Json::requireObject(v, "project");
    ProjectFile p;
    // Taken as stored, without a comparison with currentVersion. Only version, name, shapes and
    // options must be present; the remaining members stay empty when their key is missing.
    p.version = Json::requiredInt(v, "version");
    p.name = Json::requiredString(v, "name");
    p.shapes = Json::requiredRecords<EmbroideryShape>(v, "shapes");
    p.imageData = Json::optionalBase64(v, "imageData");
    p.sourceName = Json::optionalString(v, "sourceName");
    p.options = Json::requiredRecord<DigitizationOptions>(v, "options");
    if (const JsonValue* m = Json::member(v, "importedStitches"))
        p.importedStitches = ModelJson::readStitchList(*m);
    p.sourceBounds = Json::optionalRecord<Bounds2D>(v, "sourceBounds");
    p.machineSettings = Json::optionalRecord<MachineSettings>(v, "machineSettings");
    p.threadColors = Json::optionalStrings(v, "threadColors");
    p.projectID = Json::optionalUuid(v, "projectID");
    p.retainedArtwork = Json::optionalRecord<PreservedArtwork>(v, "retainedArtwork");
    p.retainedStitchEdits = Json::optionalRecord<PreservedStitchPlan>(v, "retainedStitchEdits");
    p.revisions = Json::optionalRecords<ProjectRevision>(v, "revisions");
    p.exportPolicy = Json::optionalRecord<ExportPolicy>(v, "exportPolicy");
    p.productionJob = Json::optionalRecord<ProductionJob>(v, "productionJob");
    p.aiTasks = Json::optionalRecords<VantorAITaskRecord>(v, "aiTasks");
    return p;
}

} // namespace

ProjectFile ProjectFile::decode(const QByteArray& bytes) { return fromJson(JsonDocument::parse(bytes, jsonBounds).root()); }

ProjectFile ProjectFile::decode(QByteArray&& bytes)
{
    // The move selects the parse that takes the bytes over; a plain `bytes` is an lvalue here and
    // would be passed as a copy or a const reference.
    return fromJson(JsonDocument::parse(std::move(bytes), jsonBounds).root());
}

ProjectFile ProjectFile::decode(QByteArray&& bytes, QString& fingerprint)
{
    // The text is hashed while it is decoded.
    QByteArray shared = bytes;
    // Each part writes only its own result, so the two threads need no lock. The copy above shares
    // its storage with `bytes`, so the text is not duplicated.
    QString digest;
    std::optional<ProjectFile> project;
    // The lambda captures locals by reference and both results are used right after, so this
    // relies on the call returning only when both parts are done.
    ParallelWork::forEach(2, [&](qsizetype part) {
        if (part == 0) {
            const QByteArray text = std::move(shared); // let go of the text as soon as it is hashed
            digest = ProjectFingerprint::hash(text);
        } else {
            // Calls the overload without a fingerprint, so this does not recurse.
            project = decode(std::move(bytes));
        }
    });
    fingerprint = std::move(digest);
    return std::move(*project);
}

ProjectFile ProjectFile::decode(QByteArray&& bytes, JsonParser& parser)
{
    return fromJson(parser.parse(std::move(bytes), jsonBounds).root());
}

#include "ProjectFile.h"

#include <algorithm>
#include <optional>

#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Threads/ParallelWork.h"

namespace {

template <typename Shapes>
bool usesAdaptiveSatin(const Shapes& shapes)
{
    for (const EmbroideryShape& shape : shapes)
        if (shape.stitchSettings && shape.stitchSettings->satinMode == StitchSettings::SatinMode::adaptive)
            return true;
    return false;
}

template <typename T>
QList<T> readRecords(const JsonValue& v, const char* what)
{
    Json::requireArray(v, what);
    QList<T> list;
    list.reserve(v.Size());
    for (const JsonValue& e : v.GetArray())
        list.append(T::fromJson(e));
    return list;
}

template <typename T>
void writeRecords(JsonWriter& w, const QList<T>& list)
{
    w.beginArray();
    for (const T& record : list)
        record.writeJson(w);
    w.endArray();
}

// A rough size of the encoded project, so the output buffer grows once instead of
// doubling through a hundred megabytes.
qsizetype estimatedSize(const ProjectFile& p)
{
    qsizetype size = 4096;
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
    return adaptive ? std::max(version, adaptiveSatinVersion) : version;
}

void ProjectFile::writeJson(JsonWriter& w) const
{
    w.beginObject();
    if (aiTasks) {
        w.key("aiTasks");
        writeRecords(w, *aiTasks);
    }
    if (exportPolicy) {
        w.key("exportPolicy");
        exportPolicy->writeJson(w);
    }
    if (imageData) {
        w.key("imageData");
        w.valueBase64(*imageData);
    }
    if (importedStitches) {
        w.key("importedStitches");
        ModelJson::writeStitches(w, *importedStitches);
    }
    if (machineSettings) {
        w.key("machineSettings");
        machineSettings->writeJson(w);
    }
    w.member("name", name);
    w.key("options");
    options.writeJson(w);
    if (productionJob) {
        w.key("productionJob");
        productionJob->writeJson(w);
    }
    if (projectID) {
        w.key("projectID");
        w.valueUuid(*projectID);
    }
    if (retainedArtwork) {
        w.key("retainedArtwork");
        retainedArtwork->writeJson(w);
    }
    if (retainedStitchEdits) {
        w.key("retainedStitchEdits");
        retainedStitchEdits->writeJson(w);
    }
    if (revisions) {
        w.key("revisions");
        writeRecords(w, *revisions);
    }
    w.key("shapes");
    ProjectJson::writeShapes(w, shapes);
    if (sourceBounds) {
        w.key("sourceBounds");
        sourceBounds->writeJson(w);
    }
    if (sourceName)
        w.member("sourceName", *sourceName);
    if (threadColors) {
        w.key("threadColors");
        ProjectJson::writeStrings(w, *threadColors);
    }
    w.member("version", encodedVersion());
    w.endObject();
}

QByteArray ProjectFile::encoded() const
{
    JsonWriter w(estimatedSize(*this));
    MemoryAdvice::adviseHugePages(w.bytes());
    writeJson(w);
    return w.take();
}

ProjectFile ProjectFile::fromJson(const JsonValue& v) { return readProject(v); }

namespace {

ProjectFile readProject(const JsonValue& v)
{
    Json::requireObject(v, "project");
    ProjectFile p;
    p.version = Json::requiredInt(v, "version");
    p.name = Json::requiredString(v, "name");
    p.shapes = ProjectJson::readShapes(Json::requiredMember(v, "shapes"));
    p.imageData = Json::optionalBase64(v, "imageData");
    p.sourceName = Json::optionalString(v, "sourceName");
    p.options = DigitizationOptions::fromJson(Json::requiredMember(v, "options"));
    if (const JsonValue* m = Json::member(v, "importedStitches"))
        p.importedStitches = ModelJson::readStitches(*m);
    if (const JsonValue* m = Json::member(v, "sourceBounds"))
        p.sourceBounds = Bounds2D::fromJson(*m);
    if (const JsonValue* m = Json::member(v, "machineSettings"))
        p.machineSettings = MachineSettings::fromJson(*m);
    if (const JsonValue* m = Json::member(v, "threadColors"))
        p.threadColors = ProjectJson::readStrings(*m, "threadColors");
    p.projectID = Json::optionalUuid(v, "projectID");
    if (const JsonValue* m = Json::member(v, "retainedArtwork"))
        p.retainedArtwork = PreservedArtwork::fromJson(*m);
    if (const JsonValue* m = Json::member(v, "retainedStitchEdits"))
        p.retainedStitchEdits = PreservedStitchPlan::fromJson(*m);
    if (const JsonValue* m = Json::member(v, "revisions"))
        p.revisions = readRecords<ProjectRevision>(*m, "revisions");
    if (const JsonValue* m = Json::member(v, "exportPolicy"))
        p.exportPolicy = ExportPolicy::fromJson(*m);
    if (const JsonValue* m = Json::member(v, "productionJob"))
        p.productionJob = ProductionJob::fromJson(*m);
    if (const JsonValue* m = Json::member(v, "aiTasks"))
        p.aiTasks = readRecords<VantorAITaskRecord>(*m, "aiTasks");
    return p;
}

} // namespace

ProjectFile ProjectFile::decode(const QByteArray& bytes) { return fromJson(JsonDocument::parse(bytes, jsonBounds).root()); }

ProjectFile ProjectFile::decode(QByteArray&& bytes)
{
    return fromJson(JsonDocument::parse(std::move(bytes), jsonBounds).root());
}

ProjectFile ProjectFile::decode(QByteArray&& bytes, QString& fingerprint)
{
    // The text is hashed while it is decoded.
    QByteArray shared = bytes;
    QString digest;
    std::optional<ProjectFile> project;
    ParallelWork::forEach(2, [&](qsizetype part) {
        if (part == 0) {
            const QByteArray text = std::move(shared); // let go of the text as soon as it is hashed
            digest = ProjectFingerprint::hash(text);
        } else {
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

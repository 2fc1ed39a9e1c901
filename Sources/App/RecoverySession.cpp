#include "RecoverySession.h"

#include "Platform/JsonReader.h"
#include "Platform/JsonWriter.h"

namespace {

void writeDocument(JsonWriter& w, const RecoveryDocument& d)
{
    w.beginObject();
    if (d.fileFingerprint)
        w.member("fileFingerprint", *d.fileFingerprint);
    if (d.filePath)
        w.member("filePath", *d.filePath);
    w.key("id");
    w.valueUuid(d.id);
    w.member("inspectorTab", d.inspectorTab);
    w.member("mode", d.mode);
    w.member("panX", d.panX);
    w.member("panY", d.panY);
    w.key("projectData");
    w.valueBase64(d.projectData);
    w.member("wasDirty", d.wasDirty);
    w.member("zoom", d.zoom);
    w.endObject();
}

RecoveryDocument readDocument(const JsonValue& v)
{
    Json::requireObject(v, "documents[]");
    RecoveryDocument d;
    d.id = Json::requiredUuid(v, "id");
    d.projectData = Json::requiredBase64(v, "projectData");
    d.filePath = Json::optionalString(v, "filePath");
    d.fileFingerprint = Json::optionalString(v, "fileFingerprint");
    d.wasDirty = Json::requiredBool(v, "wasDirty");
    d.inspectorTab = Json::requiredString(v, "inspectorTab");
    d.mode = Json::requiredString(v, "mode");
    d.zoom = Json::requiredDouble(v, "zoom");
    d.panX = Json::requiredDouble(v, "panX");
    d.panY = Json::requiredDouble(v, "panY");
    return d;
}

} // namespace

QByteArray RecoverySession::encoded() const
{
    qsizetype estimate = 256;
    for (const RecoveryDocument& d : documents)
        estimate += d.projectData.size() / 3 * 4 + 512;
    JsonWriter w(estimate);
    w.beginObject();
    if (activeID) {
        w.key("activeID");
        w.valueUuid(*activeID);
    }
    w.key("documents");
    w.beginArray();
    for (const RecoveryDocument& d : documents)
        writeDocument(w, d);
    w.endArray();
    w.member("savedAt", savedAt.secondsSinceReference);
    w.member("sequence", sequence);
    w.member("version", version);
    w.endObject();
    return w.take();
}

RecoverySession RecoverySession::decode(const QByteArray& bytes)
{
    // The base64 payloads are read where they lie in the text instead of being copied
    // into the parsed document first.
    QByteArray own = bytes;
    const JsonDocument document = JsonDocument::parse(std::move(own));
    const JsonValue& root = Json::requireObject(document.root(), "session");
    RecoverySession s;
    s.version = Json::requiredInt(root, "version");
    s.sequence = Json::requiredInt(root, "sequence");
    s.savedAt.secondsSinceReference = Json::requiredDouble(root, "savedAt");
    s.activeID = Json::optionalUuid(root, "activeID");
    const JsonValue& list = Json::requireArray(Json::requiredMember(root, "documents"), "documents");
    s.documents.reserve(list.Size());
    for (const JsonValue& item : list.GetArray())
        s.documents.append(readDocument(item));
    return s;
}

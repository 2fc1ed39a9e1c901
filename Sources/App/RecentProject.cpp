/*
 * Converts the recent-projects list to JSON bytes and back without touching the disk, both ways
 * using the same five keys, so a key changed in one function must change in the other.
 */
#include "RecentProject.h"

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

QByteArray RecentProject::encodeList(const QList<RecentProject>& list)
{
    JsonWriter w;
    w.beginArray();
    for (const RecentProject& r : list) {
        w.beginObject();
        // An absent optional leaves its key out instead of writing null; keys go out in
        // alphabetical order.
        if (r.jobSummary)
            w.member("jobSummary", *r.jobSummary);
        w.member("name", r.name);
        w.member("openedAt", r.openedAt.secondsSinceReference);
        w.member("path", r.path);
        if (r.thumbnail) {
            w.key("thumbnail");
            w.valueBase64(*r.thumbnail);
        }
        w.endObject();
    }
    w.endArray();
    return w.take();
}

QList<RecentProject> RecentProject::decodeList(const QByteArray& bytes)
{
    const JsonDocument document = JsonDocument::parse(bytes, JsonBounds{64 << 20, 8});
    const JsonValue& list = Json::requireArray(document.root(), "recent projects");
    QList<RecentProject> result;
    result.reserve(list.Size());
    for (const JsonValue& item : list.GetArray()) {
        // One malformed entry throws and discards the entries already decoded;
        // RecoveryStore::loadRecents then returns an empty list.
        Json::requireObject(item, "recent project");
        RecentProject r;
        r.path = Json::requiredString(item, "path");
        r.name = Json::requiredString(item, "name");
        r.openedAt.secondsSinceReference = Json::requiredDouble(item, "openedAt");
        // Only the Base64 text is decoded here; whether the bytes are a PNG is left to
        // ProjectThumbnail::decode.
        r.thumbnail = Json::optionalBase64(item, "thumbnail");
        r.jobSummary = Json::optionalString(item, "jobSummary");
        result.append(std::move(r));
    }
    return result;
}

/*
 * Turns remembered library folders and approval records into JSON and back, and keeps the list of
 * folders in the settings. Each change to that list loads it afresh, edits the copy and writes the
 * whole of it back through `store`, so the settings hold the only lasting state. Choosing a folder
 * resolves it first and then puts it at the front; a medium learned later is filled in by
 * `recordMedium`, and `asStored` lets a holder of an older copy pick it up.
 */
#include "SharedLibrary.h"

#include "Platform/Core/MountTable.h"
#include "Platform/Core/SettingsStatus.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Json/TextCodec.h"
#include "Production/PackageAssembly.h"

void SharedLibraryLocation::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.base64Member("bookmark", bookmark);
    w.member("id", id);
    // Left out when empty, which `fromJson` reads back as empty: both mean that no medium was
    // recorded.
    if (!mountPoint.isEmpty())
        w.member("mountPoint", mountPoint);
    w.member("name", name);
    w.member("path", path);
    w.endObject();
}

SharedLibraryLocation SharedLibraryLocation::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "location");
    SharedLibraryLocation l;
    l.id = Json::requiredUuid(v, "id");
    l.path = Json::requiredString(v, "path");
    l.name = Json::requiredString(v, "name");
    l.bookmark = Json::optionalBase64(v, "bookmark");
    l.mountPoint = Json::optionalString(v, "mountPoint").value_or(QString());
    return l;
}

QByteArray SharedApprovalRecord::encoded() const
{
    JsonWriter w;
    w.beginObject();
    w.member("approvedAt", PackageDate::text(approvedAt));
    w.member("approvedBy", approvedBy);
    w.member("formatVersion", formatVersion);
    w.member("projectContentHash", projectContentHash);
    w.member("projectRevisionID", projectRevisionID);
    w.member("publishedAt", PackageDate::text(publishedAt));
    w.member("title", title);
    w.endObject();
    return jsonPrettyPrinted(w.bytes());
}

SharedApprovalRecord SharedApprovalRecord::decode(const QByteArray& bytes)
{
    // An approval record is a few hundred bytes.
    const JsonDocument document = JsonDocument::parse(bytes, JsonBounds{64 << 10, 8});
    // The bound passed above, 64 << 10, is 65536 bytes, the same as `maximumApprovalBytes`.
    const JsonValue& v = Json::requireObject(document.root(), "approval");
    SharedApprovalRecord r;
    r.formatVersion = Json::requiredInt(v, "formatVersion");
    r.projectRevisionID = Json::requiredUuid(v, "projectRevisionID");
    r.projectContentHash = Json::requiredString(v, "projectContentHash");
    r.title = Json::requiredString(v, "title");
    r.approvedBy = Json::requiredString(v, "approvedBy");
    r.approvedAt = PackageDate::required(v, "approvedAt");
    r.publishedAt = PackageDate::required(v, "publishedAt");
    return r;
}

namespace SharedLibraryPreferences {

namespace {

// The folder's path as chosen, without a trailing separator.
QString chosenPath(const QUrl& folder)
{
    QString chosen = folder.toLocalFile();
    // "/srv/designs//" becomes "/srv/designs"; the size check keeps "/" itself from being cut to
    // nothing.
    while (chosen.size() > 1 && chosen.endsWith(QLatin1Char('/')))
        chosen.chop(1);
    return chosen;
}

} // namespace

ChosenFolder::Resolved resolved(const QUrl& folder, const MountTable::Table& whenChosen)
{
    return ChosenFolder::resolve(chosenPath(folder), whenChosen);
}

QList<SharedLibraryLocation> load(QSettings& defaults)
{
    const QByteArray bytes = SettingsStatus::value(defaults, key).toByteArray();
    if (bytes.isEmpty())
        return {};
    QList<SharedLibraryLocation> locations;
    try {
        const JsonDocument document = JsonDocument::parse(bytes, JsonBounds{1 << 20, 8});
        // The records decode together, so one bad location gives an empty list rather than a
        // shorter one.
        locations = Json::toRecords<SharedLibraryLocation>(document.root(), "locations");
    } catch (const JsonDecodingError&) {
        return {};
    }
    if (locations.size() > maximumLocations)
        locations.resize(maximumLocations);
    return locations;
}

// Libraries are told apart by path, not by `id`, because `remember` gives a folder chosen again a
// new `id`. Two libraries on one medium give its mount point once.
QStringList mediaElsewhere(const QList<SharedLibraryLocation>& locations, const SharedLibraryLocation& library)
{
    QStringList media;
    for (const SharedLibraryLocation& location : locations)
        if (location.path != library.path && !location.mountPoint.isEmpty() && !media.contains(location.mountPoint))
            media.append(location.mountPoint);
    return media;
}

namespace {

void store(const QList<SharedLibraryLocation>& locations, QSettings& defaults)
{
    JsonWriter w;
    w.array(locations);
    // Encoding comes before this call, so a list that fails to encode leaves the stored value as
    // it was.
    defaults.setValue(key, w.bytes());
    SettingsStatus::shared().written(defaults, key);
}

} // namespace

QList<SharedLibraryLocation> recordMedium(const SharedLibraryLocation& library, const QString& medium, QSettings& defaults)
{
    QList<SharedLibraryLocation> locations = load(defaults);
    if (medium.isEmpty())
        return locations;
    for (SharedLibraryLocation& location : locations) {
        // Both `id` and path must match: a folder chosen again since has the same path but a new
        // `id`, and is left alone. A medium already recorded is not replaced.
        if (location.id != library.id || location.path != library.path || !location.mountPoint.isEmpty())
            continue;
        location.mountPoint = medium;
        store(locations, defaults);
        break;
    }
    return locations;
}

// Reads the settings only when `library` has no medium; if its `id` and path are no longer stored
// together, it comes back unchanged.
SharedLibraryLocation asStored(const SharedLibraryLocation& library, QSettings& defaults)
{
    if (!library.mountPoint.isEmpty())
        return library;
    for (const SharedLibraryLocation& location : load(defaults))
        if (location.id == library.id && location.path == library.path)
            return location;
    return library;
}

QList<SharedLibraryLocation> remember(const QUrl& folder, QSettings& defaults)
{
    return remember(folder, resolved(folder, MountTable::Table::read()), defaults);
}

QList<SharedLibraryLocation> remember(const QUrl& folder, const ChosenFolder::Resolved& resolved, QSettings& defaults)
{
    const QString& path = resolved.path;
    const QString chosen = chosenPath(folder);
    QList<SharedLibraryLocation> locations = load(defaults);
    // Compares resolved paths, so a folder reached through a link replaces its earlier entry
    // instead of standing beside it.
    locations.removeIf([&path](const SharedLibraryLocation& l) { return l.path == path; });

    SharedLibraryLocation location;
    location.path = path;
    location.mountPoint = resolved.medium;
    // The name comes from the chosen path, not the resolved one: a link "/home/designs" to
    // "/mnt/a" is named "designs" with the path "/mnt/a".
    location.name = chosen.mid(chosen.lastIndexOf(QLatin1Char('/')) + 1);
    locations.prepend(location);
    // With 20 other folders stored, the new one makes 21 and the last, least recently chosen,
    // drops out.
    if (locations.size() > maximumLocations)
        locations.resize(maximumLocations);

    store(locations, defaults);
    return locations;
}

} // namespace SharedLibraryPreferences

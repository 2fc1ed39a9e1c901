#include "RecoverySession.h"

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

namespace {

// Part of the project bytes as a canonical JSON string in one pass: standard Base64 with
// padding, every "/" written as "\/", exactly as JsonWriter::valueBase64 writes it, without
// the intermediate Base64 text and the second scan for characters to escape. `begin` is a
// multiple of 3, so pieces of consecutive ranges join into the string of the whole.
QByteArray base64JsonString(const QByteArray& bytes, qsizetype begin, qsizetype end)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const bool opening = begin == 0;
    const bool closing = end == bytes.size();
    const qsizetype n = end - begin;
    // At most 4 output characters per 3 bytes, each "/" taking two.
    QByteArray out(2 + (n + 2) / 3 * 8, Qt::Uninitialized);
    char* o = out.data();
    if (opening)
        *o++ = '"';
    auto put = [&o](unsigned index) {
        const char c = alphabet[index];
        if (c == '/')
            *o++ = '\\';
        *o++ = c;
    };
    qsizetype i = begin;
    for (; i + 3 <= end; i += 3) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        put(v >> 18);
        put((v >> 12) & 63);
        put((v >> 6) & 63);
        put(v & 63);
    }
    if (end - i == 1) {
        const unsigned v = unsigned(in[i]) << 16;
        put(v >> 18);
        put((v >> 12) & 63);
        *o++ = '=';
        *o++ = '=';
    } else if (end - i == 2) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8);
        put(v >> 18);
        put((v >> 12) & 63);
        put((v >> 6) & 63);
        *o++ = '=';
    }
    if (closing)
        *o++ = '"';
    out.truncate(o - out.constData());
    return out;
}

QByteArray base64JsonString(const QByteArray& bytes)
{
    return base64JsonString(bytes, 0, bytes.size());
}

// `holes`, when given, receives the offset in the text where the project string belongs;
// nothing is written in its place then.
void writeDocument(JsonWriter& w, const RecoveryDocument& d, const QByteArray* projectString,
                   QList<qsizetype>* holes = nullptr)
{
    w.beginObject();
    w.member("fileFingerprint", d.fileFingerprint);
    w.member("filePath", d.filePath);
    w.member("id", d.id);
    w.member("inspectorTab", d.inspectorTab);
    w.member("mode", d.mode);
    w.member("panX", d.panX);
    w.member("panY", d.panY);
    w.key("projectData");
    if (holes) {
        w.rawValue(QByteArray());
        holes->append(w.bytes().size());
    } else {
        w.rawValue(projectString && !projectString->isEmpty() ? *projectString : base64JsonString(d.projectData));
    }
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

// The session's own members around its documents; `writeDocumentAt(i)` writes document i.
template <typename WriteDocument>
void writeSession(JsonWriter& w, const RecoverySession& s, WriteDocument writeDocumentAt)
{
    w.beginObject();
    w.member("activeID", s.activeID);
    w.key("documents");
    w.beginArray();
    for (qsizetype i = 0; i < s.documents.size(); ++i)
        writeDocumentAt(i);
    w.endArray();
    w.member("savedAt", s.savedAt.secondsSinceReference);
    w.member("sequence", s.sequence);
    w.member("version", s.version);
    w.endObject();
}

} // namespace

QByteArray RecoverySession::projectDataString(const QByteArray& projectData)
{
    return base64JsonString(projectData);
}

QByteArray RecoverySession::projectDataPiece(const QByteArray& projectData, qsizetype begin, qsizetype end)
{
    Q_ASSERT(begin % 3 == 0 && begin <= end && end <= projectData.size());
    return base64JsonString(projectData, begin, end);
}

QList<QByteArray> RecoverySession::encodedPieces(const QList<QList<QByteArray>>& projectStrings) const
{
    // The session's own members are written with an empty place for each project string;
    // the offsets of those places split the text, and the strings go in between.
    JsonWriter w(256 + documents.size() * 512);
    QList<qsizetype> holes;
    holes.reserve(documents.size());
    writeSession(w, *this, [&](qsizetype i) { writeDocument(w, documents[i], nullptr, &holes); });
    const QByteArray skeleton = w.take();

    QList<QByteArray> pieces;
    pieces.reserve(2 * documents.size() + 1);
    qsizetype from = 0;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        pieces.append(skeleton.sliced(from, holes[i] - from));
        from = holes[i];
        if (i < projectStrings.size() && !projectStrings[i].isEmpty())
            pieces.append(projectStrings[i]);
        else
            pieces.append(base64JsonString(documents[i].projectData));
    }
    pieces.append(skeleton.sliced(from));
    return pieces;
}

QByteArray RecoverySession::encoded(const QList<QByteArray>* projectStrings) const
{
    auto stringOf = [&](qsizetype i) -> const QByteArray* {
        return projectStrings && i < projectStrings->size() ? &(*projectStrings)[i] : nullptr;
    };
    qsizetype estimate = 256;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QByteArray* given = stringOf(i);
        estimate += (given && !given->isEmpty() ? given->size() : documents[i].projectData.size() / 3 * 4) + 512;
    }
    JsonWriter w(estimate);
    writeSession(w, *this, [&](qsizetype i) { writeDocument(w, documents[i], stringOf(i)); });
    return w.take();
}

namespace {

// A session holds whole projects, up to the session file's 256 MiB.
constexpr JsonBounds sessionBounds{268435456, 64};

RecoverySession fromJson(const JsonValue& value)
{
    const JsonValue& root = Json::requireObject(value, "session");
    RecoverySession s;
    s.version = Json::requiredInt(root, "version");
    s.sequence = Json::requiredInt(root, "sequence");
    s.savedAt.secondsSinceReference = Json::requiredDouble(root, "savedAt");
    s.activeID = Json::optionalUuid(root, "activeID");
    s.documents = Json::toList<RecoveryDocument>(Json::requiredMember(root, "documents"), "documents", readDocument);
    return s;
}

} // namespace

RecoverySession RecoverySession::decode(const QByteArray& bytes)
{
    return fromJson(JsonDocument::parse(bytes, sessionBounds).root());
}

RecoverySession RecoverySession::decode(const QByteArray& bytes, JsonParser& parser)
{
    return fromJson(parser.parse(bytes, sessionBounds).root());
}

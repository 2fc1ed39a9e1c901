#include "RecoverySession.h"

#include <algorithm>
#include <cstring>

#include "Platform/Json/Base64Json.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

namespace {

// `holes`, when given, receives the offset in the text where the project string belongs;
// nothing is written in its place then.
void writeDocument(JsonWriter& w, const RecoveryDocument& d, QList<qsizetype>* holes = nullptr)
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
        holes->append(w.length());
    } else {
        w.valueBase64(d.projectData);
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

namespace {

constexpr qsizetype kBlockBytes = 1048576;
// Project bytes turned into characters at a time: the characters of one go fit in a block.
constexpr qsizetype kBase64InputBytes = 3 * 32768;

// The text of writeEncoded, gathered into blocks for the sink; a large piece goes to the
// sink as it is.
class BlockOutput {
public:
    explicit BlockOutput(const std::function<void(QByteArrayView)>& sink)
        : m_sink(sink), m_block(kBlockBytes, Qt::Uninitialized)
    {
    }
    // Where `size` more bytes go, the block flushed first when they would not fit; wrote()
    // then says how many were written there.
    char* room(qsizetype size)
    {
        if (m_length + size > m_block.size())
            flush();
        return m_block.data() + m_length;
    }
    void wrote(qsizetype size) { m_length += size; }
    void put(QByteArrayView bytes)
    {
        if (bytes.size() >= kBlockBytes / 4) {
            flush();
            m_sink(bytes);
            return;
        }
        if (!bytes.isEmpty()) {
            std::memcpy(room(bytes.size()), bytes.data(), size_t(bytes.size()));
            m_length += bytes.size();
        }
    }
    void flush()
    {
        if (m_length > 0)
            m_sink(QByteArrayView(m_block.constData(), m_length));
        m_length = 0;
    }

private:
    const std::function<void(QByteArrayView)>& m_sink;
    QByteArray m_block;
    qsizetype m_length = 0;
};

} // namespace

void RecoverySession::writeEncoded(const QList<QList<QByteArray>>& projects,
                                   const std::function<void(QByteArrayView block)>& sink) const
{
    // The session's own members are written with an empty place for each project string;
    // the offsets of those places split the text, and the strings go in between.
    JsonWriter w(256 + documents.size() * 512);
    QList<qsizetype> holes;
    holes.reserve(documents.size());
    writeSession(w, *this, [&](qsizetype i) { writeDocument(w, documents[i], &holes); });
    const QByteArray skeleton = w.take();

    BlockOutput out(sink);
    qsizetype from = 0;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        out.put(QByteArrayView(skeleton).sliced(from, holes[i] - from));
        from = holes[i];
        out.put("\"");
        Base64Json::EscapedStream stream;
        auto encode = [&](const QByteArray& bytes) {
            const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
            for (qsizetype left = bytes.size(); left > 0;) {
                const qsizetype n = std::min(left, kBase64InputBytes);
                out.wrote(stream.append(in, n, out.room(Base64Json::EscapedStream::room(n))));
                in += n;
                left -= n;
            }
        };
        if (i < projects.size() && !projects[i].isEmpty()) {
            for (const QByteArray& piece : projects[i])
                encode(piece);
        } else {
            encode(documents[i].projectData);
        }
        out.wrote(stream.finish(out.room(Base64Json::EscapedStream::room(0))));
        out.put("\"");
    }
    out.put(QByteArrayView(skeleton).sliced(from));
    out.flush();
}

QByteArray RecoverySession::encoded() const
{
    qsizetype estimate = 256;
    for (const RecoveryDocument& d : documents)
        estimate += d.projectData.size() / 3 * 4 + 512;
    JsonWriter w(estimate);
    writeSession(w, *this, [&](qsizetype i) { writeDocument(w, documents[i]); });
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

#include "ProjectHistory.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Threads/ParallelWork.h"
#include "Platform/Crypto/Sha256.h"

#include "Platform/Json/TextCodec.h"

namespace ProjectJson {

namespace {

template <typename Shapes>
void writeEachShape(JsonWriter& w, const Shapes& shapes)
{
    w.beginArray();
    for (const EmbroideryShape& shape : shapes)
        shape.writeJson(w);
    w.endArray();
}

} // namespace

void writeShapes(JsonWriter& w, const QList<EmbroideryShape>& shapes) { writeEachShape(w, shapes); }

void writeShapes(JsonWriter& w, const ShapeList& shapes) { writeEachShape(w, shapes); }

QList<EmbroideryShape> readShapes(const JsonValue& v)
{
    Json::requireArray(v, "shapes");
    QList<EmbroideryShape> shapes;
    shapes.reserve(v.Size());
    for (const JsonValue& e : v.GetArray())
        shapes.append(EmbroideryShape::fromJson(e));
    return shapes;
}

void writeStrings(JsonWriter& w, const QStringList& list)
{
    w.beginArray();
    for (const QString& s : list)
        w.value(s);
    w.endArray();
}

QStringList readStrings(const JsonValue& v, const char* what)
{
    Json::requireArray(v, what);
    QStringList list;
    list.reserve(v.Size());
    for (const JsonValue& e : v.GetArray())
        list.append(Json::toString(e, what));
    return list;
}

} // namespace ProjectJson

// ProjectRevision

void ProjectRevision::writeJson(JsonWriter& w) const
{
    w.beginObject();
    if (approvedBy)
        w.member("approvedBy", *approvedBy);
    w.member("contentHash", contentHash);
    w.member("createdAt", createdAt.secondsSinceReference);
    w.key("id");
    w.valueUuid(id);
    w.key("projectData");
    w.valueBase64(projectData);
    w.member("title", title);
    w.endObject();
}

ProjectRevision ProjectRevision::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "revision");
    ProjectRevision r;
    r.id = Json::requiredUuid(v, "id");
    r.title = Json::requiredString(v, "title");
    r.createdAt = Timestamp{Json::requiredDouble(v, "createdAt")};
    r.approvedBy = Json::optionalString(v, "approvedBy");
    r.contentHash = Json::requiredString(v, "contentHash");
    r.projectData = Json::requiredBase64(v, "projectData");
    return r;
}

// PreservedArtwork

void PreservedArtwork::writeJson(JsonWriter& w) const
{
    w.beginObject();
    if (imageData) {
        w.key("imageData");
        w.valueBase64(*imageData);
    }
    w.key("options");
    options.writeJson(w);
    w.key("shapes");
    ProjectJson::writeShapes(w, shapes);
    if (sourceBounds) {
        w.key("sourceBounds");
        sourceBounds->writeJson(w);
    }
    if (sourceName)
        w.member("sourceName", *sourceName);
    w.endObject();
}

PreservedArtwork PreservedArtwork::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "retainedArtwork");
    PreservedArtwork a;
    a.shapes = ProjectJson::readShapes(Json::requiredMember(v, "shapes"));
    a.options = DigitizationOptions::fromJson(Json::requiredMember(v, "options"));
    a.imageData = Json::optionalBase64(v, "imageData");
    a.sourceName = Json::optionalString(v, "sourceName");
    if (const JsonValue* b = Json::member(v, "sourceBounds"))
        a.sourceBounds = Bounds2D::fromJson(*b);
    return a;
}

// PreservedStitchPlan

bool PreservedStitchPlan::isStale(const QString& currentOutlineFingerprint) const
{
    return outlineFingerprint && !ProjectFingerprint::matches(*outlineFingerprint, currentOutlineFingerprint);
}

void PreservedStitchPlan::writeJson(JsonWriter& w) const
{
    w.beginObject();
    if (outlineFingerprint)
        w.member("outlineFingerprint", *outlineFingerprint);
    w.member("savedAt", savedAt.secondsSinceReference);
    w.key("stitches");
    ModelJson::writeStitches(w, stitches);
    w.key("threadColors");
    ProjectJson::writeStrings(w, threadColors);
    w.endObject();
}

PreservedStitchPlan PreservedStitchPlan::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "retainedStitchEdits");
    PreservedStitchPlan p;
    p.stitches = ModelJson::readStitches(Json::requiredMember(v, "stitches"));
    p.threadColors = ProjectJson::readStrings(Json::requiredMember(v, "threadColors"), "threadColors");
    p.outlineFingerprint = Json::optionalString(v, "outlineFingerprint");
    p.savedAt = Timestamp{Json::requiredDouble(v, "savedAt")};
    return p;
}

// ProjectFingerprint

namespace ProjectFingerprint {

QString hash(QByteArrayView bytes) { return TextCodec::sha256Hex(bytes); }

namespace {

// Hashes blocks on its own thread while the writer produces the next ones: the encoding
// and the hashing of a large text then take the time of the slower of the two, not the sum.
class PipelinedHasher {
public:
    ~PipelinedHasher()
    {
        if (m_thread.joinable()) {
            push(QByteArray()); // the end
            m_thread.join();
        }
    }

    void add(QByteArrayView block)
    {
        if (!m_thread.joinable()) {
            // The first block is hashed here: a small text needs no thread. When the
            // system refuses the thread, every block is.
            if (m_hashedHere && !m_refused) {
                m_thread = ParallelWork::tryStartThread([this] { run(); });
                m_refused = !m_thread.joinable();
            }
            if (!m_thread.joinable()) {
                m_hashedHere = true;
                m_digest.update(block);
                return;
            }
        }
        QByteArray copy = spareBuffer();
        copy.resize(block.size()); // within the capacity of a recycled buffer: no allocation
        std::memcpy(copy.data(), block.data(), size_t(block.size()));
        push(std::move(copy));
    }

    QString finish()
    {
        if (m_thread.joinable()) {
            push(QByteArray());
            m_thread.join();
        }
        return m_digest.finishHex();
    }

private:
    static constexpr size_t kQueued = 8; // bounds the memory in flight to a few blocks

    // A buffer a hashed block left behind: a long text then cycles through the same few
    // blocks of memory instead of allocating its whole size afresh.
    QByteArray spareBuffer()
    {
        const std::lock_guard lock(m_mutex);
        if (m_spare.empty())
            return {};
        QByteArray buffer = std::move(m_spare.back());
        m_spare.pop_back();
        return buffer;
    }

    void push(QByteArray&& block)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_queue.size() < kQueued; });
        m_queue.push_back(std::move(block));
        m_changed.notify_all();
    }

    void run()
    {
        for (;;) {
            QByteArray block;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_queue.empty(); });
                block = std::move(m_queue.front());
                m_queue.pop_front();
                m_changed.notify_all();
            }
            if (block.isEmpty())
                return;
            m_digest.update(block);
            const std::lock_guard lock(m_mutex);
            m_spare.push_back(std::move(block));
        }
    }

    Sha256 m_digest;
    bool m_hashedHere = false; // the next block asks for the thread
    bool m_refused = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    std::vector<QByteArray> m_spare;
};

} // namespace

QString streamed(const std::function<void(JsonWriter&)>& write)
{
    PipelinedHasher hasher;
    JsonWriter w([&hasher](QByteArrayView block) {
        if (!block.isEmpty())
            hasher.add(block);
    });
    write(w);
    w.flush();
    return hasher.finish();
}

namespace {

template <typename Shapes>
QString outlinesOf(const Shapes& shapes)
{
    try {
        return streamed([&shapes](JsonWriter& w) { ProjectJson::writeShapes(w, shapes); });
    } catch (const JsonEncodingError&) {
        return QString(invalid);
    }
}

} // namespace

QString outlines(const ShapeList& shapes) { return outlinesOf(shapes); }

QString outlines(const QList<EmbroideryShape>& shapes) { return outlinesOf(shapes); }

QString outlines(std::initializer_list<EmbroideryShape> shapes) { return outlinesOf(QList<EmbroideryShape>(shapes)); }

bool matches(const QString& a, const QString& b)
{
    if (a == invalid || b == invalid)
        return false;
    return a == b;
}

} // namespace ProjectFingerprint

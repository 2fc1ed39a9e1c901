#include "ProjectHistory.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Threads/ParallelWork.h"
#include "Platform/Crypto/Sha256.h"

#include "Platform/Json/TextCodec.h"

// ProjectRevision

void ProjectRevision::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("approvedBy", approvedBy);
    w.member("contentHash", contentHash);
    w.member("createdAt", createdAt.secondsSinceReference);
    w.member("id", id);
    w.base64Member("projectData", projectData);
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
    w.base64Member("imageData", imageData);
    w.member("options", options);
    w.member("shapes", shapes);
    w.member("sourceBounds", sourceBounds);
    w.member("sourceName", sourceName);
    w.endObject();
}

PreservedArtwork PreservedArtwork::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "retainedArtwork");
    PreservedArtwork a;
    a.shapes = Json::requiredRecords<EmbroideryShape>(v, "shapes");
    a.options = Json::requiredRecord<DigitizationOptions>(v, "options");
    a.imageData = Json::optionalBase64(v, "imageData");
    a.sourceName = Json::optionalString(v, "sourceName");
    a.sourceBounds = Json::optionalRecord<Bounds2D>(v, "sourceBounds");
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
    w.member("outlineFingerprint", outlineFingerprint);
    w.member("savedAt", savedAt.secondsSinceReference);
    w.key("stitches");
    ModelJson::writeStitches(w, stitches);
    w.member("threadColors", threadColors);
    w.endObject();
}

PreservedStitchPlan PreservedStitchPlan::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "retainedStitchEdits");
    PreservedStitchPlan p;
    p.stitches = ModelJson::readStitches(Json::requiredMember(v, "stitches"));
    p.threadColors = Json::requiredStrings(v, "threadColors");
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

QString streamed(const std::function<void(JsonWriter&)>& write, QByteArray* text)
{
    PipelinedHasher hasher;
    JsonWriter w([&hasher, text](QByteArrayView block) {
        if (block.isEmpty())
            return;
        if (text)
            text->append(block);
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
        return streamed([&shapes](JsonWriter& w) { w.array(shapes); });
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

QString ResumedHash::hash(const QList<QByteArray>& pieces)
{
    // The leading pieces the two texts agree on: shared bytes are the same bytes (the held
    // piece keeps them from being changed or freed), a copy is compared.
    const qsizetype common = std::min(pieces.size(), m_pieces.size());
    qsizetype agreed = 0;
    while (agreed < common) {
        const QByteArray& now = pieces.at(agreed);
        const QByteArray& before = m_pieces.at(agreed);
        if (now.size() != before.size()
            || (now.constData() != before.constData()
                && std::memcmp(now.constData(), before.constData(), size_t(now.size())) != 0))
            break;
        ++agreed;
    }
    // The states kept within them still hold; the last one is where hashing resumes.
    while (!m_points.empty() && m_points.back().pieces > agreed)
        m_points.pop_back();
    Sha256 digest;
    qsizetype from = 0;
    if (!m_points.empty()) {
        digest = m_points.back().state;
        from = m_points.back().pieces;
    }
    std::vector<Point> points;
    qint64 hashed = 0, sincePoint = 0;
    for (qsizetype i = from; i < pieces.size(); ++i) {
        const QByteArray& piece = pieces.at(i);
        digest.update(piece);
        hashed += piece.size();
        sincePoint += piece.size();
        if (sincePoint >= pointBytes) {
            points.push_back(Point{i + 1, digest});
            sincePoint = 0;
        }
    }
    QString hex = digest.finishHex();
    // Kept only once the text is hashed whole: a failure leaves the record of the last text.
    m_pieces = pieces;
    for (Point& point : points)
        m_points.push_back(std::move(point));
    m_hashedBytes = hashed;
    return hex;
}

} // namespace ProjectFingerprint

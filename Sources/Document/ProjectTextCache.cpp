#include "Document/ProjectTextCache.h"

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "Document/ProjectFileWriter.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Threads/ParallelWork.h"

namespace {

// The same bytes: shared (the usual case, told at once) or equal.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

bool sameBytes(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b)
{
    return a.has_value() == b.has_value() && (!a || sameBytes(*a, *b));
}

// The same list, shared: a large list is never compared element by element (it is formatted
// again instead, which costs about the same and is needed anyway when it differs).
template <typename T>
bool sameList(const QList<T>& a, const QList<T>& b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}

// Equal numbers need not write the same text (0 and -0.0): small values are compared by
// the text they write, numbers by their bits.
template <typename T>
QByteArray textOf(const T& value)
{
    JsonWriter w;
    w.write(value);
    return w.take();
}

template <typename T>
bool sameText(const std::optional<T>& a, const std::optional<T>& b)
{
    return a.has_value() == b.has_value() && (!a || textOf(*a) == textOf(*b));
}

bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same(const ProjectRevision& a, const ProjectRevision& b)
{
    return a.id == b.id && a.title == b.title && sameBits(a.createdAt.secondsSinceReference, b.createdAt.secondsSinceReference)
           && a.approvedBy == b.approvedBy && a.contentHash == b.contentHash && sameBytes(a.projectData, b.projectData);
}

bool same(const PreservedArtwork& a, const PreservedArtwork& b)
{
    return sameList(a.shapes, b.shapes) && textOf(a.options) == textOf(b.options) && a.sourceName == b.sourceName
           && sameText(a.sourceBounds, b.sourceBounds) && sameBytes(a.imageData, b.imageData);
}

bool same(const PreservedStitchPlan& a, const PreservedStitchPlan& b)
{
    return sameList(a.stitches, b.stitches) && a.threadColors == b.threadColors
           && a.outlineFingerprint == b.outlineFingerprint
           && sameBits(a.savedAt.secondsSinceReference, b.savedAt.secondsSinceReference);
}

template <typename Write>
QByteArray formatted(Write write, qsizetype reserveBytes = 0)
{
    JsonWriter w(reserveBytes);
    if (reserveBytes > 0)
        MemoryAdvice::adviseHugePages(w.bytes());
    write(w);
    return w.take();
}

// Room for the base64 text of `bytes` in a JSON string and the few members around it: a
// large image or revision is written into one allocation, in huge pages where the system has
// them, instead of growing through copies and thousands of page faults. ("/" takes two
// characters; random bytes give one in 64.)
qsizetype base64Room(const QByteArray& bytes)
{
    const qsizetype characters = (bytes.size() + 2) / 3 * 4;
    return characters + characters / 32 + 1024;
}

// A chunk's commands as the elements of the command array, without its brackets: the texts
// of consecutive chunks, joined by commas, are the array's elements.
QByteArray commandsText(std::span<const StitchPoint> commands)
{
    JsonWriter w(qsizetype(commands.size()) * 64 + 2);
    w.beginArray();
    for (const StitchPoint& p : commands)
        p.writeJson(w);
    w.endArray();
    const QByteArray text = w.take();
    // An exact copy: the text is kept as long as the chunk, the writer's spare room is not.
    return QByteArray(text.constData() + 1, text.size() - 2);
}

} // namespace

// Puts each large part into the project's text as a hole: the writer leaves an empty value
// at its place and the part's text goes there when the pieces are joined. Collects what the
// cache holds after the call.
struct ProjectTextCache::Parts {
    explicit Parts(const ProjectTextCache& cache) : before(cache) {}

    const ProjectTextCache& before;
    std::vector<QByteArray> chunkTexts; // by position in the command list, made beforehand
    std::vector<QByteArray> shapeTexts; // by position in the shape list, made beforehand
    std::optional<Kept<QByteArray>> image;
    std::optional<Kept<PreservedArtwork>> artwork;
    std::optional<Kept<PreservedStitchPlan>> stitchEdits;
    QHash<QUuid, Kept<ProjectRevision>> revisions;
    qsizetype formattedBytes = 0;
    QList<qsizetype> holes; // where each text goes in the writer's own text
    QList<QByteArray> texts;

    void hole(JsonWriter& w, const QByteArray& text)
    {
        w.rawValue(QByteArrayView());
        holes.append(w.length());
        texts.append(text);
    }
    // The text kept for `value` when it is the same value, or the text `write` formats.
    template <typename T, typename Write>
    Kept<T> reuse(const std::optional<Kept<T>>& kept, const T& value, Write write, qsizetype reserveBytes = 0)
    {
        if (kept && same(kept->value, value))
            return *kept;
        Kept<T> made{value, formatted(write, reserveBytes)};
        formattedBytes += made.text.size();
        return made;
    }
    static bool same(const QByteArray& a, const QByteArray& b) { return sameBytes(a, b); }
    template <typename T>
    static bool same(const T& a, const T& b) { return ::same(a, b); }

    void imageData(JsonWriter& w, const QByteArray& bytes)
    {
        image = reuse(before.m_image, bytes, [&](JsonWriter& t) { t.valueBase64(bytes); }, base64Room(bytes));
        hole(w, image->text);
    }
    void importedStitches(JsonWriter& w, const StitchList&)
    {
        w.beginArray();
        for (const QByteArray& text : chunkTexts)
            if (!text.isEmpty())
                hole(w, text);
        w.endArray();
    }
    void retainedArtwork(JsonWriter& w, const PreservedArtwork& value)
    {
        artwork = reuse(before.m_artwork, value, [&](JsonWriter& t) { value.writeJson(t); });
        hole(w, artwork->text);
    }
    void retainedStitchEdits(JsonWriter& w, const PreservedStitchPlan& value)
    {
        stitchEdits = reuse(before.m_stitchEdits, value, [&](JsonWriter& t) { value.writeJson(t); });
        hole(w, stitchEdits->text);
    }
    void revision(JsonWriter& w, const ProjectRevision& value)
    {
        const auto kept = before.m_revisions.constFind(value.id);
        const Kept<ProjectRevision> made =
            reuse(kept == before.m_revisions.constEnd() ? std::nullopt : std::optional(*kept), value,
                  [&](JsonWriter& t) { value.writeJson(t); }, base64Room(value.projectData));
        revisions.insert(value.id, made);
        hole(w, made.text);
    }
    void shapes(JsonWriter& w, const ShapeList&)
    {
        w.beginArray();
        for (const QByteArray& text : shapeTexts)
            hole(w, text);
        w.endArray();
    }
};

QList<QByteArray> ProjectTextCache::encodedPieces(const ProjectFile& project)
{
    Parts parts(*this);
    QHash<const void*, QByteArray> chunkTexts, shapeTexts;

    // The chunks of commands and the shapes not kept are formatted first, side by side.
    const StitchList stitches = project.importedStitches.value_or(StitchList());
    parts.chunkTexts.resize(size_t(stitches.chunkCount()));
    std::vector<qsizetype> missing;
    for (qsizetype k = 0; k < stitches.chunkCount(); ++k) {
        const auto kept = m_chunkTexts.constFind(stitches.chunkIdentity(k));
        if (kept != m_chunkTexts.constEnd())
            parts.chunkTexts[size_t(k)] = *kept;
        else
            missing.push_back(k);
    }
    ParallelWork::forEach(qsizetype(missing.size()), [&](qsizetype i) {
        const qsizetype k = missing[size_t(i)];
        parts.chunkTexts[size_t(k)] = commandsText(stitches.chunk(k));
    });
    for (const qsizetype k : missing)
        parts.formattedBytes += parts.chunkTexts[size_t(k)].size();
    chunkTexts.reserve(stitches.chunkCount());
    for (qsizetype k = 0; k < stitches.chunkCount(); ++k)
        chunkTexts.insert(stitches.chunkIdentity(k), parts.chunkTexts[size_t(k)]);

    const ShapeList& shapes = project.shapes;
    parts.shapeTexts.resize(size_t(shapes.size()));
    missing.clear();
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const auto kept = m_shapeTexts.constFind(&shapes.at(i));
        if (kept != m_shapeTexts.constEnd())
            parts.shapeTexts[size_t(i)] = *kept;
        else
            missing.push_back(i);
    }
    ParallelWork::forEachRange(qsizetype(missing.size()), 64, [&](qsizetype begin, qsizetype end) {
        for (qsizetype m = begin; m < end; ++m) {
            const qsizetype i = missing[size_t(m)];
            parts.shapeTexts[size_t(i)] = formatted([&](JsonWriter& t) { t.write(shapes.at(i)); });
        }
    });
    for (const qsizetype i : missing)
        parts.formattedBytes += parts.shapeTexts[size_t(i)].size();
    shapeTexts.reserve(shapes.size());
    for (qsizetype i = 0; i < shapes.size(); ++i)
        shapeTexts.insert(&shapes.at(i), parts.shapeTexts[size_t(i)]);

    JsonWriter w;
    ProjectFileWriter::write(w, project, parts);
    const QByteArray skeleton = w.take();
    parts.formattedBytes += skeleton.size();

    // The writer's text between the holes, and each hole's text. Most of what lies between
    // two holes is the comma between two elements, shared rather than made each time.
    static const QByteArray comma(",");
    QList<QByteArray> pieces;
    pieces.reserve(2 * parts.holes.size() + 1);
    qsizetype from = 0;
    auto between = [&](qsizetype to) {
        if (to - from == 1 && skeleton[from] == ',')
            pieces.append(comma);
        else if (to > from)
            pieces.append(skeleton.sliced(from, to - from));
        from = to;
    };
    for (qsizetype h = 0; h < parts.holes.size(); ++h) {
        between(parts.holes[h]);
        pieces.append(parts.texts[h]);
    }
    between(skeleton.size());

    // Only now, with the whole text made, does the cache change: it keeps this project's
    // values and the text of their parts, and forgets the rest. A project without its
    // revisions (the text of a revision itself) leaves the revisions' texts kept for the next
    // project that holds them.
    m_stitches = stitches;
    m_chunkTexts = std::move(chunkTexts);
    m_shapes = shapes;
    m_shapeTexts = std::move(shapeTexts);
    m_image = std::move(parts.image);
    m_artwork = std::move(parts.artwork);
    m_stitchEdits = std::move(parts.stitchEdits);
    if (project.revisions)
        m_revisions = std::move(parts.revisions);
    m_formattedBytes = parts.formattedBytes;
    return pieces;
}

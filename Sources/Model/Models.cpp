/*
 * Implements the basic design records: hashing and bounding boxes for points, text names for the
 * enums, and JSON for points, bounds, stitches and digitization options. Enum names come from
 * tables indexed by enumerator value, used both for writing and for parsing. Stitch arrays have
 * their own path because they can be very long: large ones are written in parallel pieces and
 * joined in order, and they can be read straight into a StitchList chunk by chunk.
 */
#include "Models.h"
#include "Model/StitchList.h"
#include "Platform/Threads/ParallelWork.h"
#include "Platform/Core/RawValueTable.h"

#include <QHashFunctions>
#include <algorithm>
#include <cmath>

#include <iterator>
#include <string_view>
#include <vector>

size_t qHash(const Point2D& p, size_t seed) noexcept
{
    // +0.0 turns -0.0 into 0.0 so equal points hash alike.
    return qHashMulti(seed, p.x + 0.0, p.y + 0.0);
}

void Point2D::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("x", x);
    w.member("y", y);
    w.endObject();
}

Point2D Point2D::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "point");
    return Point2D{Json::requiredDouble(v, "x"), Json::requiredDouble(v, "y")};
}

Bounds2D Bounds2D::enclosing(const QList<Point2D>& points)
{
    // An empty list gives the default box, 100 by 30 mm around the origin, not a box of no size.
    if (points.isEmpty())
        return Bounds2D{};
    Bounds2D b{points.first().x, points.first().y, points.first().x, points.first().y};
    for (const Point2D& p : points) {
        if (p.x < b.minX) b.minX = p.x;
        if (p.y < b.minY) b.minY = p.y;
        // The negated test also takes the point on a tie, so of equal maxima the later is kept,
        // while the minimum keeps the earlier. This can show only between 0.0 and -0.0.
        if (!(p.x < b.maxX)) b.maxX = p.x;
        if (!(p.y < b.maxY)) b.maxY = p.y;
    }
    return b;
}

Bounds2D Bounds2D::enclosingBounds(const QList<Bounds2D>& rects)
{
    if (rects.isEmpty())
        return Bounds2D{};
    // Starts from the first rectangle, not from Bounds2D{}, whose default sides would otherwise
    // widen the result. For example, x ranges 0..10 and 5..20 give 0..20.
    Bounds2D b = rects.first();
    for (qsizetype i = 1; i < rects.size(); ++i) {
        const Bounds2D& r = rects[i];
        b.minX = std::min(b.minX, r.minX);
        b.minY = std::min(b.minY, r.minY);
        b.maxX = std::max(b.maxX, r.maxX);
        b.maxY = std::max(b.maxY, r.maxY);
    }
    return b;
}

void Bounds2D::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("maxX", maxX);
    w.member("maxY", maxY);
    w.member("minX", minX);
    w.member("minY", minY);
    w.endObject();
}

Bounds2D Bounds2D::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "bounds");
    // The braces fill the members in declaration order, minX, minY, maxX, maxY, which differs from
    // the key order writeJson uses.
    return Bounds2D{Json::requiredDouble(v, "minX"), Json::requiredDouble(v, "minY"), Json::requiredDouble(v, "maxX"),
                    Json::requiredDouble(v, "maxY")};
}

namespace {
// Each table is indexed by the enumerator's integer value, so its order and length must match the
// enum in the header: StitchCommand::trim is 2 and gives "trim". These texts are also what gets
// parsed back, so changing one makes data saved with the old text unreadable.
const char* const commandNames[] = {"stitch", "jump", "trim", "color", "end"};
const char* const stitchTypeNames[] = {"fill", "satin", "running"};
const char* const toolNames[] = {"select", "nodes", "pan", "rectangle", "ellipse", "pen", "measure"};
// Unlike the other tables, these names are capitalized and so differ from the enumerators'
// spelling.
const char* const modeNames[] = {"Thread", "Stitches", "Artwork"};
} // namespace

QString rawValue(StitchCommand c) { return QString::fromLatin1(commandNames[int(c)]); }
std::optional<StitchCommand> stitchCommandFromRaw(const QString& raw) { return RawValueTable::parse<StitchCommand>(raw, commandNames); }

QString rawValue(StitchType t) { return QString::fromLatin1(stitchTypeNames[int(t)]); }
std::optional<StitchType> stitchTypeFromRaw(const QString& raw) { return RawValueTable::parse<StitchType>(raw, stitchTypeNames); }
// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QList<StitchType>& allStitchTypes() { static const auto all = RawValueTable::allCases<StitchType>(stitchTypeNames); return all; }

QString rawValue(EditorTool t) { return QString::fromLatin1(toolNames[int(t)]); }
std::optional<EditorTool> editorToolFromRaw(const QString& raw) { return RawValueTable::parse<EditorTool>(raw, toolNames); }
const QList<EditorTool>& allEditorTools() { static const auto all = RawValueTable::allCases<EditorTool>(toolNames); return all; }

QString rawValue(CanvasMode m) { return QString::fromLatin1(modeNames[int(m)]); }
std::optional<CanvasMode> canvasModeFromRaw(const QString& raw) { return RawValueTable::parse<CanvasMode>(raw, modeNames); }
const QList<CanvasMode>& allCanvasModes() { static const auto all = RawValueTable::allCases<CanvasMode>(modeNames); return all; }


// Hands out the table's own characters, so writing a command needs no QString either.
static const char* commandLiteral(StitchCommand c) { return commandNames[int(c)]; }

// Plans hold up to a million commands: match the raw bytes without building a QString.
static StitchCommand commandFromJson(const JsonValue& v)
{
    if (!v.IsString())
        throw JsonDecodingError("command: expected a string");
    // The view borrows the characters held by v and takes their length explicitly, so the whole
    // string is compared, even past an embedded zero character.
    const std::string_view text(v.GetString(), v.GetStringLength());
    // The position of the match is the enumerator: "color" is found at 3, which is
    // StitchCommand::color.
    for (size_t i = 0; i < std::size(commandNames); ++i)
        if (text == commandNames[i])
            return StitchCommand(i);
    throw JsonDecodingError("command: unknown value \"" + std::string(text) + "\"");
}

void StitchPoint::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("colorIndex", colorIndex);
    w.member("command", commandLiteral(command));
    w.member("x", x);
    w.member("y", y);
    w.endObject();
}

StitchPoint StitchPoint::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "stitch");
    StitchPoint p;
    p.x = Json::requiredDouble(v, "x");
    p.y = Json::requiredDouble(v, "y");
    p.command = commandFromJson(Json::requiredMember(v, "command"));
    p.colorIndex = Json::requiredInt(v, "colorIndex");
    return p;
}

void DigitizationOptions::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("colorCount", colorCount);
    w.member("detail", detail);
    w.member("ignoreBackground", ignoreBackground);
    w.member("threshold", threshold);
    w.member("widthMM", widthMM);
    w.endObject();
}

DigitizationOptions DigitizationOptions::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "options");
    DigitizationOptions o;
    o.widthMM = Json::requiredDouble(v, "widthMM");
    o.threshold = Json::requiredDouble(v, "threshold");
    o.colorCount = Json::requiredInt(v, "colorCount");
    o.ignoreBackground = Json::requiredBool(v, "ignoreBackground");
    // The only optional key here; the other four are required.
    o.detail = Json::optionalRecord<DigitizationDetail>(v, "detail");
    return o;
}

namespace ModelJson {

void writePoints(JsonWriter& w, const QList<Point2D>& points) { w.array(points); }

QList<Point2D> readPoints(const JsonValue& v) { return Json::toRecords<Point2D>(v, "points"); }

namespace {

// Writes a plain list or a StitchList: the pieces read the commands through the container's
// iterator, which walks a StitchList's chunks in order.
template <typename Stitches>
void writeStitchArray(JsonWriter& w, const Stitches& stitches)
{
    // Formatting the numbers of a large plan is most of the time a project takes to write:
    // pieces of the array are written on all cores, a wave of pieces at a time so the text
    // in flight stays small, and joined in order. Every record's text is independent of
    // its neighbours, so the bytes are the same as written one after another.
    constexpr qsizetype piece = 8192;
    const int threads = ParallelWork::threadCount();
    w.beginArray();
    // Below 16384 commands there are fewer than two full pieces to share out, so the records go
    // straight to w.
    if (threads <= 1 || stitches.size() < 2 * piece) {
        for (const StitchPoint& p : stitches)
            p.writeJson(w);
        w.endArray();
        return;
    }
    // One wave gives each thread one piece. With 8 threads it holds 65536 commands, so 100000
    // commands take two waves, the second with 34464 commands in five pieces.
    const qsizetype wave = piece * threads;
    // One slot per piece of a wave, reused by the next wave; a wave never has more pieces than
    // threads.
    std::vector<QByteArray> texts(static_cast<std::size_t>(threads));
    for (qsizetype waveStart = 0; waveStart < stitches.size(); waveStart += wave) {
        const qsizetype count = std::min(wave, stitches.size() - waveStart);
        // The ranges must start at multiples of piece, because begin / piece picks the slot, and
        // all must be finished when the call returns, because the loop below reads the slots.
        ParallelWork::forEachRange(count, piece, [&](qsizetype begin, qsizetype end) {
            JsonWriter part((end - begin) * 64 + 2);
            part.beginArray();
            // begin counts from the start of the wave, so waveStart is added to reach the position
            // in the whole list.
            auto it = stitches.begin() + (waveStart + begin);
            for (qsizetype i = waveStart + begin; i < waveStart + end; ++i, ++it)
                it->writeJson(part);
            part.endArray();
            // Each piece stores into a slot of its own, so the threads need no lock and the order
            // in which they finish does not matter.
            texts[std::size_t(begin / piece)] = part.take();
        });
        for (qsizetype k = 0; k < ParallelWork::rangeCount(count, piece); ++k) {
            const QByteArray& text = texts[std::size_t(k)];
            // Dropping the first and last byte turns "[a,b]" into "a,b", so the pieces form one
            // flat array instead of nested ones.
            w.rawValue(QByteArrayView(text).sliced(1, text.size() - 2)); // without its brackets
        }
    }
    w.endArray();
}

} // namespace

void writeStitches(JsonWriter& w, const QList<StitchPoint>& stitches) { writeStitchArray(w, stitches); }

void writeStitches(JsonWriter& w, const StitchList& stitches) { writeStitchArray(w, stitches); }

QList<StitchPoint> readStitches(const JsonValue& v) { return Json::toRecords<StitchPoint>(v, "stitches"); }

StitchList readStitchList(const JsonValue& v)
{
    // The kind is checked first because GetArray may only be called on an array.
    Json::requireArray(v, "stitches");
    StitchList list;
    std::vector<StitchPoint> piece;
    piece.reserve(size_t(StitchList::chunkSize));
    for (const JsonValue& e : v.GetArray()) {
        piece.push_back(StitchPoint::fromJson(e));
        if (qsizetype(piece.size()) == StitchList::chunkSize) {
            list.append(piece);
            // clear() keeps the reserved capacity, so one buffer serves every chunk.
            piece.clear();
        }
    }
    // Adds the remainder shorter than a chunk; it is empty when the count is a multiple of
    // chunkSize or the array has no elements.
    list.append(piece);
    return list;
}

} // namespace ModelJson

std::optional<Bounds2D> needleBounds(const QList<StitchPoint>& commands)
{
    PointBounds box;
    // Jumps, trims, color changes and the end command do not widen the box. The finite check
    // matters because a NaN in the first point would stay in the box: std::min and std::max keep
    // their first argument when a comparison with NaN fails.
    for (const StitchPoint& p : commands)
        if (p.command == StitchCommand::stitch && std::isfinite(p.x) && std::isfinite(p.y))
            box.include(Point2D{p.x, p.y});
    return box.box();
}

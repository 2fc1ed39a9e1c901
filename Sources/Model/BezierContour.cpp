/*
 * Turns curve nodes and contours into JSON objects and back. A contour writes its nodes as a
 * nested list and reads them back through BezierNode::fromJson, so both directions must use the
 * same keys. Node modes travel as text taken from one shared name table.
 */
#include "BezierContour.h"

namespace {
// Indexed by the numeric value of BezierNodeMode, so the order here must follow the enum;
// reordering either one would change the meaning of stored modes.
const char* const nodeModeNames[] = {"corner", "smooth", "symmetric"};
}

QString rawValue(BezierNodeMode m) { return QString::fromLatin1(nodeModeNames[int(m)]); }

std::optional<BezierNodeMode> bezierNodeModeFromRaw(const QString& raw)
{
    // The bound is the table's length and must grow with it. Matching is exact and case-sensitive:
    // "Smooth" yields nothing.
    for (int i = 0; i < 3; ++i)
        if (raw == QLatin1String(nodeModeNames[i]))
            return BezierNodeMode(i);
    return std::nullopt;
}

// Members go out in ascending key order: the canonical writer requires it, so the
// bytes of a saved outline never depend on the order fields were declared in.
void BezierNode::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("anchor", anchor);
    w.member("id", id);
    w.member("incoming", incoming);
    w.member("mode", nodeModeNames[int(mode)]);
    w.member("outgoing", outgoing);
    w.endObject();
}

BezierNode BezierNode::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "node");
    BezierNode n;
    n.id = Json::requiredUuid(v, "id");
    n.anchor = Json::requiredRecord<Point2D>(v, "anchor");
    n.incoming = Json::requiredRecord<Point2D>(v, "incoming");
    n.outgoing = Json::requiredRecord<Point2D>(v, "outgoing");
    n.mode = Json::requiredEnum<BezierNodeMode>(v, "mode", bezierNodeModeFromRaw);
    return n;
}

void BezierContour::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("id", id);
    w.member("nodes", nodes);
    w.endObject();
}

BezierContour BezierContour::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "contour");
    BezierContour c;
    c.id = Json::requiredUuid(v, "id");
    c.nodes = Json::requiredRecords<BezierNode>(v, "nodes");
    return c;
}

#include "BezierContour.h"

namespace {
const char* const nodeModeNames[] = {"corner", "smooth", "symmetric"};
}

QString rawValue(BezierNodeMode m) { return QString::fromLatin1(nodeModeNames[int(m)]); }

std::optional<BezierNodeMode> bezierNodeModeFromRaw(const QString& raw)
{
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
    w.key("anchor");
    anchor.writeJson(w);
    w.key("id");
    w.valueUuid(id);
    w.key("incoming");
    incoming.writeJson(w);
    w.member("mode", nodeModeNames[int(mode)]);
    w.key("outgoing");
    outgoing.writeJson(w);
    w.endObject();
}

BezierNode BezierNode::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "node");
    BezierNode n;
    n.id = Json::requiredUuid(v, "id");
    n.anchor = Point2D::fromJson(Json::requiredMember(v, "anchor"));
    n.incoming = Point2D::fromJson(Json::requiredMember(v, "incoming"));
    n.outgoing = Point2D::fromJson(Json::requiredMember(v, "outgoing"));
    n.mode = Json::toEnum<BezierNodeMode>(Json::requiredMember(v, "mode"), bezierNodeModeFromRaw, "mode");
    return n;
}

void BezierContour::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.key("id");
    w.valueUuid(id);
    w.key("nodes");
    w.beginArray();
    for (const BezierNode& n : nodes)
        n.writeJson(w);
    w.endArray();
    w.endObject();
}

BezierContour BezierContour::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "contour");
    BezierContour c;
    c.id = Json::requiredUuid(v, "id");
    const JsonValue& list = Json::requireArray(Json::requiredMember(v, "nodes"), "nodes");
    c.nodes.reserve(list.Size());
    for (const JsonValue& e : list.GetArray())
        c.nodes.append(BezierNode::fromJson(e));
    return c;
}

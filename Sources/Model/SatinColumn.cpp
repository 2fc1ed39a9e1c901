/*
 * Compares and maps satin columns and moves them to and from JSON. A column hands its sections to
 * the JSON helpers, and a section writes and reads its own members. Reading looks members up by
 * name, so a key renamed in writeJson() must be renamed in fromJson() too.
 */
#include "SatinColumn.h"

// The id counts: two sections with the same rails but different ids are unequal.
bool operator==(const SatinSection& a, const SatinSection& b)
{
    return a.id == b.id && a.name == b.name && a.left == b.left && a.right == b.right
        && a.reverseDirection == b.reverseDirection && a.startOnRight == b.startOnRight;
}

void SatinSection::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("id", id);
    w.member("left", left);
    w.member("name", name);
    w.member("reverseDirection", reverseDirection);
    w.member("right", right);
    w.member("startOnRight", startOnRight);
    w.endObject();
}

SatinSection SatinSection::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "satin section");
    SatinSection s;
    s.id = Json::requiredUuid(v, "id");
    s.name = Json::requiredString(v, "name");
    s.left = ModelJson::readPoints(Json::requiredMember(v, "left"));
    s.right = ModelJson::readPoints(Json::requiredMember(v, "right"));
    s.reverseDirection = Json::requiredBool(v, "reverseDirection");
    s.startOnRight = Json::requiredBool(v, "startOnRight");
    return s;
}

// Works on a copy and moves points one by one, so ids, names, flags and the pairing of the rails
// stay as they were.
SatinColumn SatinColumn::mapped(const std::function<Point2D(const Point2D&)>& transform) const
{
    SatinColumn out = *this;
    for (SatinSection& section : out.sections) {
        for (Point2D& p : section.left)
            p = transform(p);
        for (Point2D& p : section.right)
            p = transform(p);
    }
    return out;
}

void SatinColumn::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("sections", sections);
    w.endObject();
}

SatinColumn SatinColumn::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "satin column");
    SatinColumn column;
    column.sections = Json::requiredRecords<SatinSection>(v, "sections");
    return column;
}

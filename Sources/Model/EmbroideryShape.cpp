/*
 * Answers every geometric question about a shape from its stored outline and placement, and
 * converts shapes to and from JSON and thread colours to and from hex text. Geometry queries look
 * at the curves first and use the polygons only when there are none. A ShapePlacement is built
 * afresh from the shape on each call and nothing is cached, so an edited member takes effect at
 * the next query. validatedTransformedContours is the strict route and throws; on the polygon
 * branch, bounds and path catch its GeometryError and settle for the default box or an empty path.
 */
#include "EmbroideryShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Model/BezierGeometry.h"
#include "Model/ShapePlacement.h"
#include "Platform/Geometry/GeometryPath.h"

namespace {

// Largest absolute x or y a polygon point may have, in either direction and inclusive. It is
// applied to the stored points and again to the placed ones.
constexpr double coordinateLimit = 100000.0;

bool withinLimit(const Point2D& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) <= coordinateLimit
        && std::abs(p.y) <= coordinateLimit;
}

// Handles are absolute positions like the anchor, so all three go through the same placement.
// Scaling, rotating and shifting the control points moves the whole Bézier curve exactly, with no
// flattening.
QList<BezierContour> placeCurves(const QList<BezierContour>& contours, const ShapePlacement& placement)
{
    // Works on a copy, so the shape's own curves stay unplaced.
    QList<BezierContour> out = contours;
    for (BezierContour& contour : out) {
        for (BezierNode& node : contour.nodes) {
            node.anchor = placement.apply(node.anchor);
            node.incoming = placement.apply(node.incoming);
            node.outgoing = placement.apply(node.outgoing);
        }
    }
    return out;
}

// Bounds2D::enclosing of all points of all contours taken together, in order.
Bounds2D enclosingAll(const QList<Contour>& contours)
{
    Bounds2D b;
    bool any = false;
    for (const Contour& contour : contours) {
        for (const Point2D& p : contour) {
            // The first point seeds all four sides, whichever contour it comes from; leading empty
            // contours are simply passed over.
            if (!any) {
                b = Bounds2D{p.x, p.y, p.x, p.y};
                any = true;
                continue;
            }
            if (p.x < b.minX) b.minX = p.x;
            if (p.y < b.minY) b.minY = p.y;
            // The negated test also lets an equal or NaN value replace the maximum, whereas the
            // minimum tests above keep their old value in both cases.
            if (!(p.x < b.maxX)) b.maxX = p.x;
            if (!(p.y < b.maxY)) b.maxY = p.y;
        }
    }
    return any ? b : Bounds2D::defaultBounds();
}

} // namespace

// The rotation is stored in degrees, and its cosine and sine are taken once here for all points.
// The pivot must come from baseBounds: bounds builds a ShapePlacement itself, so using it here
// would recurse without end.
ShapePlacement::ShapePlacement(const EmbroideryShape& shape)
    : pivot(shape.baseBounds().center()), cosA(std::cos(shape.rotation * std::numbers::pi / 180.0)),
      sinA(std::sin(shape.rotation * std::numbers::pi / 180.0)), scaleX(shape.scaleX), scaleY(shape.scaleY),
      offsetX(shape.offsetX), offsetY(shape.offsetY)
{
}

// Box of the outline as stored. It must not depend on offset, rotation or scale, because the
// placement takes its pivot from it.
Bounds2D EmbroideryShape::baseBounds() const
{
    if (bezierContours)
        return BezierGeometry::bounds(*bezierContours);
    return enclosingAll(polygonContours);
}

// Box of the placed outline. Curves are measured without validation, while polygons pass the full
// checks, so one bad polygon coordinate or transform value yields the default box for the whole
// shape.
Bounds2D EmbroideryShape::bounds() const
{
    if (bezierContours)
        return BezierGeometry::bounds(placeCurves(*bezierContours, ShapePlacement(*this)));
    try {
        return enclosingAll(validatedTransformedContours());
    } catch (const GeometryError&) {
        return Bounds2D::defaultBounds();
    }
}

// Counts stored points, not flattened ones: a curve node counts once, without its two handles, and
// placement plays no part.
qsizetype EmbroideryShape::canonicalPointCount() const
{
    qsizetype count = 0;
    if (bezierContours) {
        for (const BezierContour& contour : *bezierContours)
            count += contour.nodes.size();
    } else {
        for (const Contour& contour : polygonContours)
            count += contour.size();
    }
    return count;
}

// nullopt means the shape is a polygon shape; an empty list means it has curves but no contours.
// Callers can rely on a value whenever bezierContours is set.
std::optional<QList<BezierContour>> EmbroideryShape::transformedBezierContours() const
{
    if (!bezierContours)
        return std::nullopt;
    return placeCurves(*bezierContours, ShapePlacement(*this));
}

QList<Contour> EmbroideryShape::validatedTransformedContours() const
{
    // Comes before either outline is looked at, so a NaN or infinite placement value throws even
    // for an empty outline.
    if (!std::isfinite(offsetX) || !std::isfinite(offsetY) || !std::isfinite(rotation) || !std::isfinite(scaleX)
        || !std::isfinite(scaleY))
        throw GeometryError::invalid(QStringLiteral("An outline transform contains an invalid value."));

    if (bezierContours) {
        // An empty curve list is an empty outline, not a broken one: it sews nothing and
        // must not block the rest of the design.
        if (bezierContours->isEmpty())
            return {};
        // The curves are validated as stored and then placed before flattening, so the tolerance
        // applies at the final size: an enlarged shape is flattened from its enlarged curves.
        if (std::optional<QString> issue = BezierGeometry::validationIssue(*bezierContours))
            throw GeometryError::invalid(*issue);
        return BezierGeometry::flatten(placeCurves(*bezierContours, ShapePlacement(*this)),
                                       BezierGeometry::standardTolerance, BezierGeometry::standardMaxPoints);
    }

    // The stored points need their own check because the pivot is computed from them and a small
    // scale could hide a bad one. Points at x = -150000 and 150000 have their centre at 0, and a
    // scale of 0.5 would bring them to an acceptable 75000.
    for (const Contour& contour : polygonContours)
        for (const Point2D& p : contour)
            if (!withinLimit(p))
                throw GeometryError::invalid(QStringLiteral("An outline contains invalid coordinates."));

    const ShapePlacement placement(*this);
    QList<Contour> placed = polygonContours;
    for (Contour& contour : placed) {
        for (Point2D& p : contour) {
            p = placement.apply(p);
            // Points within the limit can still be carried past it. With no scale or rotation, x =
            // 50000 and an offset of 60000 give 110000, which throws.
            if (!withinLimit(p))
                throw GeometryError::invalid(QStringLiteral("An outline transform exceeds the coordinate limit."));
        }
    }
    return placed;
}

// Each call walks the whole outline again to find the pivot. For many points, build one
// ShapePlacement and reuse it, as placeCurves' callers do.
Point2D EmbroideryShape::transformedPoint(const Point2D& p) const { return ShapePlacement(*this).apply(p); }

GeometryPath EmbroideryShape::path() const
{
    if (bezierContours)
        return BezierGeometry::path(placeCurves(*bezierContours, ShapePlacement(*this)));
    GeometryPath path;
    QList<Contour> placed;
    try {
        placed = validatedTransformedContours();
    } catch (const GeometryError&) {
        // Still empty at this point, so a failing outline draws nothing rather than a part of
        // itself.
        return path;
    }
    for (const Contour& contour : placed) {
        // Two points or fewer enclose no area.
        if (contour.size() <= 2)
            continue;
        path.moveTo(QPointF(contour.first().x, contour.first().y));
        for (qsizetype i = 1; i < contour.size(); ++i)
            path.lineTo(QPointF(contour[i].x, contour[i].y));
        path.closeSubpath();
    }
    return path;
}

// Keys are written in alphabetical order, and the polygon outline goes under "contours". fromJson
// looks members up by these same names, so a key must change in both places.
void EmbroideryShape::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("angle", angle);
    w.member("bezierContours", bezierContours);
    w.member("colorHex", colorHex);
    w.member("contours", polygonContours);
    w.member("id", id);
    w.member("lettering", lettering);
    w.member("locked", locked);
    w.member("name", name);
    w.member("offsetX", offsetX);
    w.member("offsetY", offsetY);
    w.member("rotation", rotation);
    w.member("satinColumn", satinColumn);
    w.member("scaleX", scaleX);
    w.member("scaleY", scaleY);
    w.member("spacing", spacing);
    w.member("stitchSettings", stitchSettings);
    w.member("stitchType", rawValue(stitchType));
    w.member("underlay", underlay);
    w.member("visible", visible);
    w.endObject();
}

EmbroideryShape EmbroideryShape::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "shape");
    EmbroideryShape s;
    s.id = Json::requiredUuid(v, "id");
    s.name = Json::requiredString(v, "name");
    s.bezierContours = Json::optionalRecords<BezierContour>(v, "bezierContours");
    QList<Contour> polygons;
    // A missing "contours" key leaves the list empty. A present one is parsed even if curves then
    // take its place.
    if (const JsonValue* list = Json::member(v, "contours"))
        polygons = Json::toList<Contour>(*list, "contours", ModelJson::readPoints);
    // Curves win: a shape with curves keeps no polygons, even when the curve list is empty.
    if (!s.bezierContours)
        s.polygonContours = std::move(polygons);
    s.colorHex = Json::requiredString(v, "colorHex");
    s.stitchType = Json::requiredEnum<StitchType>(v, "stitchType", stitchTypeFromRaw);
    s.spacing = Json::requiredDouble(v, "spacing");
    s.angle = Json::requiredDouble(v, "angle");
    s.underlay = Json::requiredBool(v, "underlay");
    s.visible = Json::requiredBool(v, "visible");
    s.locked = Json::requiredBool(v, "locked");
    s.offsetX = Json::requiredDouble(v, "offsetX");
    s.offsetY = Json::requiredDouble(v, "offsetY");
    s.rotation = Json::requiredDouble(v, "rotation");
    s.scaleX = Json::requiredDouble(v, "scaleX");
    s.scaleY = Json::requiredDouble(v, "scaleY");
    s.stitchSettings = Json::optionalRecord<StitchSettings>(v, "stitchSettings");
    s.satinColumn = Json::optionalRecord<SatinColumn>(v, "satinColumn");
    s.lettering = Json::optionalRecord<LetteringMetadata>(v, "lettering");
    return s;
}

namespace ThreadColor {

// Strips everything but letters and digits from both ends, then reads the rest as one hexadecimal
// number whose low 24 bits are the colour. "#A8A8A8" and " a8a8a8;" read alike, and in "#FF102030"
// the leading FF is dropped, leaving 16, 32 and 48 out of 255.
Rgb fromHex(const QString& text)
{
    constexpr Rgb grey{168.0 / 255.0, 168.0 / 255.0, 168.0 / 255.0};
    // Whole code points, so a character outside the basic plane is tested as one letter and not as
    // two surrogate halves.
    const QList<uint> scalars = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    while (begin < end && !QChar::isLetterOrNumber(char32_t(scalars[begin])))
        ++begin;
    while (end > begin && !QChar::isLetterOrNumber(char32_t(scalars[end - 1])))
        --end;
    if (begin == end)
        return grey;
    std::uint64_t value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const uint c = scalars[i];
        std::uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return grey;
        // Tested before the shift, which would otherwise push the top four bits out unnoticed.
        // Sixteen significant digits fit and a seventeenth fails; leading zeros cost nothing.
        if (value > (UINT64_MAX >> 4))
            return grey; // does not fit in 64 bits
        value = (value << 4) | digit;
    }
    return Rgb{double((value >> 16) & 255) / 255.0, double((value >> 8) & 255) / 255.0, double(value & 255) / 255.0};
}

QString hexString(const Rgb& rgb)
{
    // A colour without usable components counts as medium grey, as an unconvertible colour does.
    Rgb c = rgb;
    // One NaN or infinite component discards all three. The grey then comes out as "#7F7F7F",
    // since 0.5 * 255 = 127.5 is truncated to 127.
    if (!std::isfinite(c.red) || !std::isfinite(c.green) || !std::isfinite(c.blue))
        c = Rgb{0.5, 0.5, 0.5};
    auto component = [](double v) {
        // Truncated toward zero; extended-range components are held to one byte.
        const double scaled = std::trunc(v * 255.0);
        // Clamping before the conversion to int keeps each component to two digits: -0.1 gives -25
        // and then 0, and anything above 1 ends at 255.
        return int(std::clamp(scaled, 0.0, 255.0));
    };
    // Padded to two digits, so 10 becomes "0A" and the text is seven characters long.
    return QStringLiteral("#%1%2%3")
        .arg(component(c.red), 2, 16, QLatin1Char('0'))
        .arg(component(c.green), 2, 16, QLatin1Char('0'))
        .arg(component(c.blue), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace ThreadColor

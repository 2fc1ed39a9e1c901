/*
 * Rebuilds a lettering group from new options while keeping the place, size and slant the group
 * has on the canvas. updatedGroup first checks the members, then groupTransform rebuilds the
 * stored options as a reference and fits one affine map from it onto the members, and that map is
 * applied to the newly laid out glyphs. A refusal leaves through fail as a LetteringEditError,
 * before anything is returned. reidentifyGroups works on its own and separates copied groups from
 * their originals. No state is kept between calls.
 */
#include "LetteringGroupEditor.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "Generators/LetteringGeometry.h"
#include "Model/BezierGeometry.h"
#include "Model/GeometryTools.h"

LetteringEditError::LetteringEditError(Kind kind) : UserFacingError(description(kind)), m_kind(kind) {}

QString LetteringEditError::description(Kind kind)
{
    // There is no default branch, so a compiler can warn when a new kind has no sentence; the
    // return after the switch covers values outside the enumerators.
    switch (kind) {
    case Kind::missingGroup:
        return QStringLiteral("This lettering group is no longer available.");
    case Kind::incompleteGroup:
        return QStringLiteral("Some glyphs were removed from this group. Add the revised text as new lettering to "
                              "preserve those edits.");
    case Kind::locked:
        return QStringLiteral("Unlock every glyph in this lettering group before replacing its outlines.");
    case Kind::invalidGeometry:
        return QStringLiteral("The lettering group has invalid dimensions. Add the revised text as new lettering "
                              "instead.");
    case Kind::customizedGeometry:
        return QStringLiteral("Individual glyphs or outline points were changed, or their original font is "
                              "unavailable. Add the revised text as new lettering to keep those edits.");
    case Kind::emptyText:
        return QStringLiteral("Type text that produces visible glyphs.");
    case Kind::tooManyGlyphs:
        return LetteringGeometry::tooManyGlyphsMessage();
    }
    return QString();
}

namespace LetteringGroupEditor {

namespace {

using Kind = LetteringEditError::Kind;

[[noreturn]] void fail(Kind kind) { throw LetteringEditError(kind); }

// The affine map q0 + L·(p − p0) from the group's reference frame to where it stands now.
struct GroupPlacement {
    Point2D p0;
    Point2D q0;
    double m11 = 1.0, m12 = 0.0, m21 = 0.0, m22 = 1.0;

    // With p0 = (10, 0), q0 = (50, 20), m11 = m22 = 2 and the other two 0, the point (13, 4) is 3
    // and 4 away from p0 and lands at (56, 28).
    Point2D operator()(const Point2D& p) const
    {
        const double x = p.x - p0.x;
        const double y = p.y - p0.y;
        return Point2D{q0.x + m11 * x + m12 * y, q0.y + m21 * x + m22 * y};
    }
};

// An absent version equals only another absent one, so a member without a version does not match a
// member with version 0, although groupTransform rebuilds both as 0.
bool sameVersion(const LetteringMetadata& a, const LetteringMetadata& b) { return a.geometryVersion == b.geometryVersion; }

QList<Contour> placedPolygons(const EmbroideryShape& shape)
{
    try {
        return shape.validatedTransformedContours();
    } catch (const GeometryError&) {
        // An unusable outline counts as having no contours, which collectPair then sees as a
        // differing contour count when the other side has some.
        return {};
    }
}

// Appends one glyph pair's outline points: anchors and both handles for Bézier glyphs, the
// placed polygon points otherwise. The two outlines must have the same structure.
void collectPair(const EmbroideryShape& reference, const EmbroideryShape& member, QList<Point2D>& R, QList<Point2D>& M)
{
    const bool refCurves = reference.bezierContours.has_value();
    const bool memberCurves = member.bezierContours.has_value();
    if (refCurves != memberCurves)
        fail(Kind::customizedGeometry);
    if (refCurves) {
        const QList<BezierContour> rc = reference.transformedBezierContours().value_or(QList<BezierContour>());
        const QList<BezierContour> mc = member.transformedBezierContours().value_or(QList<BezierContour>());
        if (rc.size() != mc.size())
            fail(Kind::customizedGeometry);
        // The loop below uses the same c and n on both sides, so unequal node counts must be
        // refused first or mc would be read past its end.
        for (qsizetype c = 0; c < rc.size(); ++c)
            if (rc[c].nodes.size() != mc[c].nodes.size())
                fail(Kind::customizedGeometry);
        for (qsizetype c = 0; c < rc.size(); ++c)
            for (qsizetype n = 0; n < rc[c].nodes.size(); ++n) {
                const BezierNode& r = rc[c].nodes[n];
                const BezierNode& m = mc[c].nodes[n];
                // Both lists grow in the same order, so index i names the same outline point in R
                // and M; the fit depends on this. Handles are included because an affine map
                // carries them like anchors, and a single moved handle then shows up as a
                // customized glyph.
                R << r.anchor << r.incoming << r.outgoing;
                M << m.anchor << m.incoming << m.outgoing;
            }
        return;
    }
    const QList<Contour> rc = placedPolygons(reference);
    const QList<Contour> mc = placedPolygons(member);
    if (rc.size() != mc.size())
        fail(Kind::customizedGeometry);
    for (qsizetype c = 0; c < rc.size(); ++c)
        if (rc[c].size() != mc[c].size())
            fail(Kind::customizedGeometry);
    for (qsizetype c = 0; c < rc.size(); ++c) {
        R << rc[c];
        M << mc[c];
    }
}

// The group placement map of `members`: the rebuild of the stored options, fitted onto the
// members through three well-spread reference points and checked at every point.
GroupPlacement groupTransform(const QList<EmbroideryShape>& members, const LetteringMetadata& metadata)
{
    const QList<EmbroideryShape> reference =
        LetteringGeometry::shapes(metadata.options, metadata.geometryVersion.value_or(0));
    // Equal counts are also what lets the pairing loop further down index `ordered` by the
    // reference's positions.
    if (reference.size() != members.size() || reference.isEmpty())
        fail(Kind::customizedGeometry);
    for (const EmbroideryShape& member : members)
        if (!member.lettering || !(member.lettering->options == metadata.options)
            || !sameVersion(*member.lettering, metadata))
            fail(Kind::customizedGeometry);

    // Pointers are sorted instead of shapes, so the caller's list keeps its order; they stay valid
    // because `members` is not modified here.
    QList<const EmbroideryShape*> ordered;
    ordered.reserve(members.size());
    for (const EmbroideryShape& member : members)
        ordered.append(&member);
    const bool indexed = std::all_of(members.cbegin(), members.cend(),
                                     [](const EmbroideryShape& m) { return m.lettering->glyphIndex.has_value(); });
    // Glyph indices decide the pairing only when every member has one; otherwise the list order
    // must already match the rebuild. With n members, in-range indices without repeats are exactly
    // 0 to n-1: 2, 0, 1 is accepted and sorted, while 0, 0, 2 and 0, 1, 3 are refused.
    if (indexed) {
        QSet<std::int64_t> seen;
        for (const EmbroideryShape& member : members) {
            const std::int64_t index = *member.lettering->glyphIndex;
            if (index < 0 || index >= members.size() || seen.contains(index))
                fail(Kind::incompleteGroup);
            seen.insert(index);
        }
        std::sort(ordered.begin(), ordered.end(), [](const EmbroideryShape* a, const EmbroideryShape* b) {
            return *a->lettering->glyphIndex < *b->lettering->glyphIndex;
        });
    }

    QList<Point2D> R;
    QList<Point2D> M;
    for (qsizetype i = 0; i < reference.size(); ++i)
        collectPair(reference[i], *ordered[i], R, M);
    // An affine map in the plane needs three point pairs to be determined.
    if (R.size() <= 2)
        fail(Kind::invalidGeometry);
    // A NaN would slip through the final tolerance test, because a comparison with NaN is false.
    for (const Point2D& p : M)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            fail(Kind::invalidGeometry);

    GroupPlacement map;
    map.p0 = R[0];
    map.q0 = M[0];
    // The second fitting point is the one farthest from the first, since a long baseline keeps
    // rounding errors small.
    qsizetype a = 0;
    double best = -1.0;
    for (qsizetype i = 0; i < R.size(); ++i) {
        const double d = std::hypot(R[i].x - map.p0.x, R[i].y - map.p0.y);
        if (d > best) {
            best = d;
            a = i;
        }
    }
    const Point2D v{R[a].x - map.p0.x, R[a].y - map.p0.y};
    // The third point maximizes the cross product with v, which is its distance from the line
    // through the first two times the length of v.
    qsizetype b = 0;
    best = -1.0;
    for (qsizetype i = 0; i < R.size(); ++i) {
        const double d = std::abs(v.x * (R[i].y - map.p0.y) - v.y * (R[i].x - map.p0.x));
        if (d > best) {
            best = d;
            b = i;
        }
    }
    const Point2D w{R[b].x - map.p0.x, R[b].y - map.p0.y};
    const double det = v.x * w.y - v.y * w.x;
    // Reference points on one line give 0 here and cannot fix a map. The negated comparison also
    // rejects NaN.
    if (!(std::abs(det) > 1e-6))
        fail(Kind::invalidGeometry);
    const Point2D mv{M[a].x - map.q0.x, M[a].y - map.q0.y};
    const Point2D mw{M[b].x - map.q0.x, M[b].y - map.q0.y};
    // Solves L·v = mv and L·w = mw by Cramer's rule. For v = (4, 0), w = (0, 3), mv = (0, 4) and
    // mw = (-3, 0), det is 12 and the rows become (0, -1) and (1, 0), a quarter turn.
    map.m11 = (mv.x * w.y - mw.x * v.y) / det;
    map.m12 = (v.x * mw.x - w.x * mv.x) / det;
    map.m21 = (mv.y * w.y - mw.y * v.y) / det;
    map.m22 = (v.x * mw.y - w.x * mv.y) / det;
    // A determinant near zero means the group was flattened to a line. The absolute value lets
    // mirrored groups through, whose determinant is negative.
    if (!std::isfinite(map.m11) || !std::isfinite(map.m12) || !std::isfinite(map.m21) || !std::isfinite(map.m22)
        || !(std::abs(map.m11 * map.m22 - map.m12 * map.m21) > 1e-6))
        fail(Kind::invalidGeometry);

    const Bounds2D box = Bounds2D::enclosing(M);
    // The tolerance grows with the group: a 200 by 50 box allows 0.0002, while a box of 5 would
    // give 0.000005 and is raised to 0.00001.
    const double tolerance = std::max(1e-6 * std::max(box.width(), box.height()), 1e-5);
    // The three fitting points match by construction, so it is the remaining points that reveal a
    // glyph or node edited on its own.
    for (qsizetype i = 0; i < R.size(); ++i) {
        const Point2D q = map(R[i]);
        if (std::hypot(q.x - M[i].x, q.y - M[i].y) > tolerance)
            fail(Kind::customizedGeometry);
    }
    return map;
}

} // namespace

QList<EmbroideryShape> reidentifyGroups(const QList<EmbroideryShape>& shapes)
{
    // Sizes are counted over the whole input before any metadata is dropped, so the outcome for a
    // group does not depend on the order of its shapes.
    QHash<QUuid, qsizetype> groupSizes;
    for (const EmbroideryShape& shape : shapes)
        if (shape.lettering)
            ++groupSizes[shape.lettering->groupID];

    QList<EmbroideryShape> result = shapes;
    QHash<QUuid, QUuid> replacements;
    for (EmbroideryShape& shape : result) {
        if (!shape.lettering)
            continue;
        const QUuid old = shape.lettering->groupID;
        // A group recorded with 5 glyphs of which 3 are in the list loses its metadata on all 3.
        // Shapes without a recorded count are kept as a group.
        if (shape.lettering->glyphCount && *shape.lettering->glyphCount != groupSizes.value(old)) {
            shape.lettering.reset();
            continue;
        }
        auto it = replacements.find(old);
        if (it == replacements.end())
            it = replacements.insert(old, QUuid::createUuid());
        shape.lettering->groupID = *it;
    }
    return result;
}

QList<EmbroideryShape> updatedGroup(const LetteringOptions& options, const QList<EmbroideryShape>& members)
{
    if (members.isEmpty() || !members.first().lettering)
        fail(Kind::missingGroup);
    const LetteringMetadata metadata = *members.first().lettering;
    for (const EmbroideryShape& member : members)
        if (!member.lettering || member.lettering->groupID != metadata.groupID)
            fail(Kind::missingGroup);
    // A group without a recorded count passes here; groupTransform still compares its size with
    // the rebuild.
    if (metadata.glyphCount && *metadata.glyphCount != members.size())
        fail(Kind::incompleteGroup);
    if (std::any_of(members.cbegin(), members.cend(), [](const EmbroideryShape& m) { return m.locked; }))
        fail(Kind::locked);
    const auto usable = [](double v) { return std::isfinite(v) && v > 0.0; };
    if (!usable(metadata.referenceWidthMM) || !usable(metadata.referenceHeightMM))
        fail(Kind::invalidGeometry);

    // The old group is verified before the new text is laid out, so a customized group is reported
    // ahead of empty or overlong text.
    const GroupPlacement map = groupTransform(members, metadata);
    LetteringGeometry::Layout layout = LetteringGeometry::layout(options, 1);
    if (layout.shapes.isEmpty())
        fail(layout.glyphLimitMessage ? Kind::tooManyGlyphs : Kind::emptyText);
    QList<EmbroideryShape> glyphs = std::move(layout.shapes);

    const EmbroideryShape& first = members.first();
    for (EmbroideryShape& glyph : glyphs) {
        glyph = GeometryTools::applying(map, glyph);
        // Relies on each laid out glyph carrying lettering metadata. Reusing the old identifier
        // keeps the new glyphs together as the same group for the next edit.
        glyph.lettering->groupID = metadata.groupID;
        glyph.spacing = first.spacing;
        glyph.angle = first.angle;
        glyph.underlay = first.underlay;
        glyph.stitchSettings = first.stitchSettings;
    }
    return glyphs;
}

} // namespace LetteringGroupEditor

// A pattern plan applied to a copy of a design: the group transform and overrides, then
// each target cut into a sewable base and the pattern that covers the rest of it.
#include "AIEditing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "AIModel/AITargeting.h"
#include "AIModel/PathCleaning.h"
#include "Model/BezierGeometry.h"
#include "Model/GeometryTools.h"
#include "Model/VantorError.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Geometry/PathOps.h"

namespace VantorAIEditing {

namespace {

using PathOps::FillRule;

// Boxes that merely touch count as overlapping, so a borderline cover is still cut rather than
// skipped.
bool overlaps(const Bounds2D& a, const Bounds2D& b)
{
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// Takes the box over the stored points without flattening curves. A Bézier curve stays within the
// hull of its control points, so the box may be too large but misses no part of it. An empty path
// gives a zero box, so the caller tests for emptiness first.
Bounds2D pathBox(const GeometryPath& path)
{
    Bounds2D box{0, 0, 0, 0};
    bool any = false;
    for (const GeometryPath::Element& e : path.elements()) {
        for (int k = 0; k < e.pointCount(); ++k) {
            const QPointF& p = e.points[k];
            if (!any) {
                box = Bounds2D{p.x(), p.y(), p.x(), p.y()};
                any = true;
            }
            box.minX = std::min(box.minX, p.x());
            box.minY = std::min(box.minY, p.y());
            box.maxX = std::max(box.maxX, p.x());
            box.maxY = std::max(box.maxY, p.y());
        }
    }
    return box;
}

[[noreturn]] void tooComplex()
{
    throw VantorError(QStringLiteral("That pattern is too complex. Try a larger pattern scale or select a smaller area."));
}

} // namespace

// An absent value leaves the shape's own setting alone, and a stitch type that stitchTypeFromRaw
// does not know is ignored without an error.
void applyStitchOverrides(EmbroideryShape& shape, const std::optional<double>& spacingMM,
                          const std::optional<double>& angleDegrees, const std::optional<QString>& stitchType)
{
    if (spacingMM)
        shape.spacing = *spacingMM;
    if (angleDegrees)
        shape.angle = *angleDegrees;
    if (stitchType) {
        if (const std::optional<StitchType> type = stitchTypeFromRaw(*stitchType)) {
            shape.stitchType = *type;
            // Satin column data is dropped when the type becomes anything else, so it cannot
            // outlive the stitch type it belongs to.
            if (*type != StitchType::satin)
                shape.satinColumn.reset();
        }
    }
}

bool withinResultLimits(const QList<EmbroideryShape>& shapes)
{
    if (shapes.size() > 2000)
        return false;
    qsizetype points = 0;
    for (const EmbroideryShape& shape : shapes)
        points += shape.canonicalPointCount();
    return points <= 100000;
}

// Resolves the targets, bakes transform and overrides into copies, splits the copies into layers
// and puts them back among the untouched shapes. The input list also serves as the stacking order
// for finding covers. Failures leave by exception, so no partial result is returned.
VantorAIEditResult preparePatternFill(const VantorAIPlan& plan, const QList<EmbroideryShape>& shapes,
                                      const QSet<QUuid>& selected, bool allowLocked)
{
    plan.validate();
    Cancellation::checkCancelled();

    const QSet<QUuid> resolved = VantorAITargeting::resolve(plan, shapes, selected, allowLocked);
    if (resolved.isEmpty())
        throw VantorError(QStringLiteral("Select visible, unlocked artwork to edit."));
    QList<EmbroideryShape> targets;
    qsizetype firstTarget = -1;
    for (qsizetype i = 0; i < shapes.size(); ++i)
        if (resolved.contains(shapes[i].id)) {
            if (firstTarget < 0)
                firstTarget = i;
            targets.append(shapes[i]);
        }
    if (targets.size() > 250)
        throw VantorError(QStringLiteral("Select fewer objects for this AI variation."));
    qsizetype points = 0;
    for (const EmbroideryShape& target : targets)
        points += target.canonicalPointCount();
    if (points >= 50001)
        throw VantorError(QStringLiteral("Select fewer objects for this AI variation."));

    QList<Bounds2D> boxes;
    for (const EmbroideryShape& target : targets)
        boxes.append(target.bounds());
    const Bounds2D group = Bounds2D::enclosingBounds(boxes);
    const double w = group.width(), h = group.height();
    // Written as a negated range so that a NaN size is refused too. The lower bound also protects
    // the divisions by w and h below.
    if (!(w > 0.01 && w <= 2000.0 && h > 0.01 && h <= 2000.0))
        throw VantorError(QStringLiteral("This design is outside the supported AI size range."));

    double s = 1.0;
    if (plan.widthMM || plan.heightMM) {
        // Starting from infinity lets whichever limits are given compete, and the smaller factor
        // wins, so proportions hold. A 100 by 50 group with width 80 and height 60 gives min(0.8,
        // 1.2) = 0.8, hence 80 by 40 before rotation.
        s = std::numeric_limits<double>::infinity();
        if (plan.widthMM)
            s = std::min(s, *plan.widthMM / w);
        if (plan.heightMM)
            s = std::min(s, *plan.heightMM / h);
    }
    const double theta = plan.rotationDegrees.value_or(0.0) * std::numbers::pi / 180.0;
    const double cosT = std::cos(theta), sinT = std::sin(theta);
    const Point2D c = group.center();
    // Scales and turns about the group's centre, so several targets keep their arrangement. With s
    // = 1 and 90 degrees, a point 10 to the right of the centre ends 10 further along y, which is
    // downward in the design.
    const auto map = [=](const Point2D& p) {
        const double a = s * (p.x - c.x), b = s * (p.y - c.y);
        return Point2D{c.x + a * cosT - b * sinT, c.y + a * sinT + b * cosT};
    };

    QList<EmbroideryShape> baked;
    baked.reserve(targets.size());
    for (const EmbroideryShape& target : targets) {
        EmbroideryShape shape = GeometryTools::applying(map, target);
        if (plan.recolor)
            shape.colorHex = plan.baseColor;
        applyStitchOverrides(shape, plan.spacingMM, plan.angleDegrees, plan.stitchType);
        baked.append(shape);
    }

    VantorAIEditResult result;
    QList<EmbroideryShape> produced;
    if (plan.pattern == QLatin1StringView("none")) {
        produced = baked;
        for (const EmbroideryShape& shape : baked)
            result.replacements.insert(shape.id, {shape.id});
    } else {
        QList<Bounds2D> bakedBoxes;
        for (const EmbroideryShape& shape : baked)
            bakedBoxes.append(shape.bounds());
        // The mask is built once, from the box around all baked targets after scaling, and shared
        // by them instead of restarted for each object.
        const GeometryPath mask = patternMask(plan, Bounds2D::enclosingBounds(bakedBoxes));
        const bool background = plan.target == QStringLiteral("background");
        bool anyBase = false, anyPattern = false;

        for (const EmbroideryShape& target : baked) {
            Cancellation::checkCancelled();
            // The entry exists even if no part of the target survives; its list then stays empty.
            // The reference holds through the iteration because no other entry is inserted
            // meanwhile.
            QList<QUuid>& standing = result.replacements[target.id];
            standing.clear();
            GeometryPath region = PathCleaning::evenOddRegion(target.path());

            if (background) {
                qsizetype index = -1;
                for (qsizetype i = 0; i < shapes.size(); ++i)
                    if (shapes[i].id == target.id) {
                        index = i;
                        break;
                    }
                if (index >= 0) {
                    // Every covering shape is cut away. Each is normalised even-odd on its own,
                    // which orients its outlines consistently, so together under the non-zero
                    // rule they cover their union, and one subtraction removes them all: the
                    // same region as cutting them out one by one, without re-cutting the
                    // growing region hundreds of times.
                    const Bounds2D regionBox = pathBox(region);
                    GeometryPath covers;
                    // Later shapes in the list lie on top, so the search starts just above the
                    // target. Other targets and hidden shapes do not count as covers.
                    for (qsizetype k = index + 1; k < shapes.size(); ++k) {
                        const EmbroideryShape& cover = shapes[k];
                        if (!cover.visible || resolved.contains(cover.id))
                            continue;
                        Cancellation::checkCancelled();
                        // A shape wholly outside the region takes nothing away.
                        if (region.isEmpty() || !overlaps(regionBox, cover.bounds()))
                            continue;
                        covers.append(PathOps::normalized(cover.path(), FillRule::evenOdd));
                    }
                    if (!covers.isEmpty())
                        region = PathCleaning::cleaned(
                            PathOps::subtract(region, FillRule::evenOdd, covers, FillRule::nonZero));
                }
            }

            const GeometryPath patternPart =
                PathCleaning::cleaned(PathOps::intersect(region, FillRule::evenOdd, mask, FillRule::evenOdd));
            Cancellation::checkCancelled();
            // Pattern material that productionMotifs does not keep falls to the base, which is the
            // region minus the kept motifs. The base is then sifted the same way, and its
            // leftovers go to the final pattern, the region minus the kept base. Subtracting from
            // the full region each time makes the two layers complements, apart from what cleaning
            // removes.
            const ProductionMotifs motifs = productionMotifs(patternPart);
            const GeometryPath basePart =
                PathCleaning::cleaned(PathOps::subtract(region, FillRule::evenOdd, motifs.path, FillRule::evenOdd));
            const ProductionMotifs base = productionMotifs(basePart);
            const GeometryPath finalPattern =
                PathCleaning::cleaned(PathOps::subtract(region, FillRule::evenOdd, base.path, FillRule::evenOdd));
            result.consolidatedMotifs += motifs.dropped + base.dropped;
            anyBase = anyBase || !base.path.isEmpty();
            anyPattern = anyPattern || !finalPattern.isEmpty();

            const struct {
                const GeometryPath& path;
                const QString& color;
                const char* role;
                // The extra 90 degrees turn the pattern rows across the base rows: a target angle
                // of 30 gives 30 for the base and 120 for the pattern.
                double extraAngle;
            } parts[] = {{base.path, plan.baseColor, "base", 0.0}, {finalPattern, plan.accentColor, "pattern", 90.0}};
            for (const auto& part : parts) {
                if (part.path.isEmpty())
                    continue;
                const QList<BezierContour> contours = BezierGeometry::fromPath(part.path);
                if (contours.isEmpty())
                    continue;
                EmbroideryShape shape;
                shape.id = QUuid::createUuid();
                // The ending carries meaning beyond display: parsePatternLayerName reads the
                // source name, pattern word and role from it, so the two must change together.
                shape.name = target.name + QStringLiteral(" \u00B7 ") + plan.pattern + QLatin1Char(' ')
                    + QLatin1StringView(part.role);
                shape.bezierContours = contours;
                shape.colorHex = part.color;
                shape.stitchType = StitchType::fill;
                shape.spacing = plan.spacingMM.value_or(target.spacing);
                shape.angle = plan.angleDegrees.value_or(target.angle) + part.extraAngle;
                shape.underlay = target.underlay;
                shape.locked = target.locked;
                shape.visible = true;
                shape.stitchSettings = target.stitchSettings;
                produced.append(shape);
                standing.append(shape.id);
            }
        }
        // Tested over all targets together: one object may end up with a single layer as long as
        // both layers occur somewhere.
        if (!anyBase || !anyPattern)
            throw VantorError(QStringLiteral("This pattern cannot retain sewable details at the current size. Enlarge "
                                             "the artwork or try a different pattern scale."));
        // Every base part is sewn before every pattern part.
        const QString baseUpper = plan.baseColor.toUpper();
        // Layers are told apart by colour alone, ignoring case. With two different colours, A
        // base, A pattern, B base, B pattern becomes A base, B base, A pattern, B pattern; the
        // stable form keeps target order within each layer.
        std::stable_partition(produced.begin(), produced.end(),
                              [&baseUpper](const EmbroideryShape& shape) { return shape.colorHex.toUpper() == baseUpper; });
    }

    QList<EmbroideryShape> assembled;
    assembled.reserve(shapes.size() - targets.size() + produced.size());
    for (const EmbroideryShape& shape : shapes)
        if (!resolved.contains(shape.id))
            assembled.append(shape);
    // No target precedes firstTarget, so that index still fits the list without targets. For X,
    // T1, Y, T2 the result is X, the produced shapes, Y: everything produced gathers at the lowest
    // target's place.
    const qsizetype at = std::min(firstTarget, assembled.size());
    assembled = assembled.mid(0, at) + produced + assembled.mid(at);

    if (produced.isEmpty() || !withinResultLimits(assembled))
        tooComplex();
    for (const EmbroideryShape& shape : produced) {
        try {
            // Called for its checks alone, so a shape it rejects fails the whole edit here.
            shape.validatedTransformedContours();
        } catch (const GeometryError& error) {
            throw VantorError(error.message());
        }
    }

    result.shapes = assembled;
    result.summary = VantorAITargeting::appliedSummary(plan, targets.size());
    return result;
}

} // namespace VantorAIEditing

/*
 * Builds a patch as a list of shapes whose order is the sewing order. build checks the options,
 * floors the size to the machine grid and derives the layers as rounded rectangles nested around
 * the origin, each inset from the patch edge. fitArtwork filters, scales and centres the artwork
 * in between, so the trim and border are sewn after it. At the end the shapes are shifted together
 * onto the grid if needed and pass GenerationPreflight. Bad options or artwork end in a
 * PatchBuildError.
 */
#include "PatchBuilder.h"

#include <algorithm>
#include <cmath>

#include "Engine/GenerationPreflight.h"
#include "Generators/LetteringGroupEditor.h"
#include "Model/BezierGeometry.h"
#include "Model/DemoDesign.h"
#include "Model/GeometryTools.h"

namespace PatchBuilder {

namespace {

constexpr double minimumSideMM = 12.0;
constexpr double maximumSideMM = 500.0;
constexpr double minimumInteriorMM = 2.0;
// With this cap the margin that fitArtwork keeps free is at most 10 × 0.6 + 0.2 = 6.2 mm.
constexpr double maximumPullCompensationMM = 0.6;
// Sizes floor to DST's 0.1 mm grid; the nudge lets a value a hair below a tenth (as unit
// conversions produce) count as that tenth.
constexpr double gridFloorNudge = 0.000001;
// With fitting off, artwork this close to the interior still counts as fitting.
constexpr double fitTolerance = 0.999999;

// Some messages contain en dashes, so the bytes must be read as UTF-8.
[[noreturn]] void fail(const char* message) { throw PatchBuildError(QString::fromUtf8(message)); }

// Both ends are included, and NaN is never within a range.
bool within(double v, double low, double high) { return v >= low && v <= high; }

double floorToTenth(double mm) { return std::floor(mm * 10.0 + gridFloorNudge) / 10.0; }

StitchSettings settings(double maxStitchLength, StitchSettings::UnderlayStyle underlay)
{
    StitchSettings s;
    s.maxStitchLength = maxStitchLength;
    s.pullCompensation = 0.0;
    s.underlayStyle = underlay;
    s.tieInOut = true;
    s.fillPattern = StitchSettings::FillPattern::staggered;
    s.runningPasses = 1;
    s.satinMode.reset();
    s.fabricProfile.reset();
    return s;
}

// One contour describes a line or a solid area; the trim and the border pass an outer and an inner
// contour to form a ring.
EmbroideryShape patchObject(const QString& name, QList<Contour> contours, const QString& colorHex, StitchType type,
                            double spacing, bool underlay, const StitchSettings& stitchSettings)
{
    EmbroideryShape s;
    s.name = name;
    s.polygonContours = std::move(contours);
    s.colorHex = colorHex;
    s.stitchType = type;
    s.spacing = spacing;
    s.angle = 0.0;
    s.underlay = underlay;
    s.visible = true;
    s.locked = false;
    s.stitchSettings = stitchSettings;
    return s;
}

Contour rounded(double w, double h, double r) { return DemoDesign::roundedRectangle(w, h, r); }

// Curves take precedence: when they are present the polygon contours are not looked at. Curves
// that cannot be flattened count as no outline, so fitArtwork leaves that shape out instead of
// refusing the artwork.
bool hasOutline(const EmbroideryShape& shape)
{
    if (shape.bezierContours) {
        try {
            return !BezierGeometry::flatten(*shape.bezierContours, BezierGeometry::standardTolerance,
                                            BezierGeometry::standardMaxPoints)
                        .isEmpty();
        } catch (const GeometryError&) {
            return false;
        }
    }
    return !shape.polygonContours.isEmpty();
}

// Infinity and NaN become 0 rather than the cap, so a broken value does not enlarge the margin.
double pullCompensation(const EmbroideryShape& shape)
{
    const double value = shape.effectiveSettings().pullCompensation;
    return std::isfinite(value) ? std::clamp(value, 0.0, maximumPullCompensationMM) : 0.0;
}

struct FittedArtwork {
    QList<EmbroideryShape> shapes;
    double scale = 1.0;
};

// The default result, no shapes and scale 1, stands for a patch without artwork. Otherwise the
// copies come back centred on the origin, where the patch layers are centred too.
FittedArtwork fitArtwork(const QList<EmbroideryShape>& artwork, const PatchOptions& options, double interiorW,
                         double interiorH)
{
    QList<EmbroideryShape> kept;
    for (const EmbroideryShape& shape : artwork)
        if (shape.visible && hasOutline(shape))
            kept.append(shape);
    // This has to follow the filter. If one glyph of a five-glyph group is hidden, four remain,
    // the count no longer matches and they lose their lettering metadata; run earlier, they would
    // still claim to be a whole group.
    kept = LetteringGroupEditor::reidentifyGroups(kept);

    bool anyPoint = false;
    for (const EmbroideryShape& shape : kept) {
        QList<Contour> placed;
        try {
            placed = shape.validatedTransformedContours();
        } catch (const GeometryError&) {
            // An object whose placed outline is unusable would vanish from the patch and
            // distort the artwork box; refuse it like any other invalid point.
            fail("Artwork contains invalid outline points.");
        }
        for (const Contour& contour : placed)
            for (const Point2D& p : contour) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y))
                    fail("Artwork contains invalid outline points.");
                anyPoint = true;
            }
    }
    if (!anyPoint)
        return {};

    const Bounds2D box = GeometryTools::enclosingBounds(kept);
    const double artW = box.maxX - box.minX;
    const double artH = box.maxY - box.minY;
    // A perfectly straight horizontal or vertical line has a zero side, which the fit below would
    // divide by.
    if (!(artW > 0.0) || !(artH > 0.0))
        fail("Artwork must have both width and height.");

    double largestPull = 0.0;
    for (const EmbroideryShape& shape : kept)
        largestPull = std::max(largestPull, pullCompensation(shape));
    // The interior keeps free ten times the largest pull compensation plus 0.2 mm.
    const double margin = 10.0 * largestPull + 0.2;
    // The strict comparison keeps both numerators of the fit positive, so the scale cannot become
    // zero or negative.
    if (!(margin < interiorW && margin < interiorH))
        fail("Reduce artwork pull compensation or increase the patch's interior area.");

    // The tighter side decides. Artwork of 50 by 10 mm without pull compensation in a 91.6 by 17
    // mm interior gives 91.4 / 50 = 1.828 and 16.8 / 10 = 1.68, so it is scaled by 1.68 to 84 by
    // 16.8 mm.
    const double fit = std::min((interiorW - margin) / artW, (interiorH - margin) / artH);
    double scale = 1.0;
    if (options.scaleArtworkToFit)
        scale = fit;
    else if (fit < fitTolerance)
        fail("Artwork does not fit at its current size. Enable Fit artwork, enlarge the patch, or reduce the padding.");

    const Point2D c = box.center();
    FittedArtwork out;
    out.scale = scale;
    out.shapes.reserve(kept.size());
    for (const EmbroideryShape& shape : kept) {
        // Moves the centre of the artwork box to the origin, also when the scale stays 1.
        EmbroideryShape copy = GeometryTools::applying(
            [scale, c](const Point2D& p) { return Point2D{scale * (p.x - c.x), scale * (p.y - c.y)}; }, shape);
        copy.id = QUuid::createUuid();
        // The prefix puts the artwork between the 02 and 04 layers that build names.
        copy.name = QStringLiteral("03 \u00B7 ") + shape.name;
        copy.locked = false;
        out.shapes.append(std::move(copy));
    }
    return out;
}

} // namespace

PatchBuildResult build(const PatchOptions& options, const QList<EmbroideryShape>& artwork)
{
    // The corner radius depends on this check: it has no range test through within, and both of
    // its later comparisons would be false for NaN.
    const double numbers[] = {options.widthMM,       options.heightMM,         options.cornerRadiusMM,
                              options.outerBorderMM, options.innerTrimMM,      options.artworkPaddingMM,
                              options.fillSpacingMM};
    for (double v : numbers)
        if (!std::isfinite(v))
            fail("Patch dimensions must be finite numbers.");
    if (!within(options.widthMM, minimumSideMM, maximumSideMM) || !within(options.heightMM, minimumSideMM, maximumSideMM))
        fail("Use a patch width and height between 12 and 500 mm.");
    if (!within(options.outerBorderMM, 1.0, 5.0) || !within(options.innerTrimMM, 0.4, 3.0)
        || !within(options.artworkPaddingMM, 0.0, 30.0) || !within(options.fillSpacingMM, 0.25, 0.6))
        fail("Use a 1\u20135 mm outer border, 0.4\u20133 mm trim, 0\u201330 mm padding, and 0.25\u20130.6 mm fill spacing.");
    const double W = floorToTenth(options.widthMM);
    const double H = floorToTenth(options.heightMM);
    const double r = options.cornerRadiusMM;
    // Compared with the floored sides, since those are the ones drawn: a 12.09 mm side counts as
    // 12.0 and allows a radius up to 6.
    if (r < 0.0 || r > std::min(W, H) / 2.0)
        fail("Corner radius must fit within half the shorter patch edge.");
    const double b = options.outerBorderMM;
    // F is the distance from the patch edge to the inner edge of the trim. The default options
    // give F = 3.0 and an interior of 101.6 - 10 = 91.6 by 27 - 10 = 17 mm.
    const double F = b + options.innerTrimMM;
    const double interiorW = W - 2.0 * (F + options.artworkPaddingMM);
    const double interiorH = H - 2.0 * (F + options.artworkPaddingMM);
    if (interiorW < minimumInteriorMM || interiorH < minimumInteriorMM)
        fail("The border, trim, and padding leave no room for artwork. Increase the patch height or reduce their "
             "widths.");

    const StitchSettings placement = settings(2.5, StitchSettings::UnderlayStyle::off);
    const StitchSettings background = settings(3.0, StitchSettings::UnderlayStyle::edge);
    const StitchSettings ring = settings(7.0, StitchSettings::UnderlayStyle::edge);

    QList<EmbroideryShape> shapes;
    // The line runs 0.4 mm inside the patch edge. As with the other layers, the radius shrinks by
    // the same inset so that corners stay concentric, and stops at 0 when the inset exceeds it.
    if (options.includePlacement)
        shapes.append(patchObject(QStringLiteral("01 \u00B7 Placement line"),
                                  {rounded(W - 0.8, H - 0.8, std::max(r - 0.4, 0.0))}, options.backgroundHex,
                                  StitchType::running, 0.4, false, placement));
    const double underBorder = b - 0.3; // the background reaches 0.3 mm under the border
    // With the default options underBorder is 1.9, giving a background of 97.8 by 23.2 mm with a
    // radius of 2.1.
    shapes.append(patchObject(QStringLiteral("02 \u00B7 Fully stitched background"),
                              {rounded(W - 2 * underBorder, H - 2 * underBorder, std::max(r - underBorder, 0.0))},
                              options.backgroundHex, StitchType::fill, options.fillSpacingMM, true, background));
    FittedArtwork fitted = fitArtwork(artwork, options, interiorW, interiorH);
    shapes.append(fitted.shapes);
    const double trimOuter = b - 0.1; // the trim overlaps the border by 0.1 mm
    // The default options put this ring between 2.1 and 3.0 mm from the patch edge, so it is the
    // trim width plus the overlap.
    shapes.append(patchObject(QStringLiteral("04 \u00B7 Inner trim"),
                              {rounded(W - 2 * trimOuter, H - 2 * trimOuter, std::max(r - trimOuter, 0.0)),
                               rounded(W - 2 * F, H - 2 * F, std::max(r - F, 0.0))},
                              options.trimHex, StitchType::satin, 0.4, true, ring));
    shapes.append(patchObject(QStringLiteral("05 \u00B7 Outer finishing border"),
                              {rounded(W, H, r), rounded(W - 2 * b, H - 2 * b, std::max(r - b, 0.0))}, options.edgeHex,
                              StitchType::satin, 0.4, true, ring));

    // A side of an odd number of tenths centred on the origin has its edges on the 0.05 mm
    // half-grid; shifting by half a tenth puts both edges on the 0.1 mm grid.
    const double dx = std::llround(W * 10.0) % 2 != 0 ? 0.05 : 0.0;
    // Each axis is decided separately. A side of 27.3 is 273 tenths, with edges at ±13.65 that
    // move to -13.60 and 13.70. Rounding is needed because the product may fall just short of a
    // whole number.
    const double dy = std::llround(H * 10.0) % 2 != 0 ? 0.05 : 0.0;
    // Everything moves by the same amount, so the artwork stays centred inside the rings.
    if (dx != 0.0 || dy != 0.0)
        for (EmbroideryShape& shape : shapes)
            shape = GeometryTools::applying([dx, dy](const Point2D& p) { return Point2D{p.x + dx, p.y + dy}; }, shape);

    // Runs after the shift, so the check sees the coordinates that are returned.
    if (const std::optional<QString> message = GenerationPreflight::issue(shapes))
        throw PatchBuildError(*message);
    return PatchBuildResult{shapes, W, H, fitted.scale};
}

} // namespace PatchBuilder

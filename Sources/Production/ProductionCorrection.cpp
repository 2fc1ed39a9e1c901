/*
 * Tries two repairs on copies of a design, wider fill spacing and then centring and shrinking into
 * the hoop, and writes an accepted result into the document. Each step changes the shapes,
 * regenerates the stitches and reviews them. An accepted step overwrites the shapes, stitches and
 * `after` figures of the proposal, so fitting starts from the relaxed design when relaxing
 * succeeded. A rejected step leaves those fields alone and at most adds a note.
 * applyProductionCorrection() later takes the shapes, scale and centre from the proposal and
 * stores them as one document edit.
 */
#include "ProductionCorrection.h"

#include "Document/StitchDocument.h"
#include "Engine/EmbroideryEngine.h"
#include "Engine/GenerationPreflight.h"
#include "Model/GeometryTools.h"
#include "Model/ShapePlacement.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/NumberFormat.h"
#include "Engine/ExportPipeline.h"

#include <algorithm>
#include <cmath>

namespace ProductionCorrection {

namespace {

// One name for the input and the candidates alike, so it cannot account for a difference between
// two reviews.
const QString reviewName = QStringLiteral("Auto-correction");

// Collects the errors as a set of ids, so that two reviews can be compared regardless of order.
// Several errors with the same id count once.
QSet<QString> errorIDs(const ExportAssessment& a)
{
    QSet<QString> ids;
    for (const MachineWarning& e : a.errors())
        ids.insert(e.id);
    return ids;
}

double relaxedSpacing(double spacing, double base)
{
    return std::max(spacing, std::min(0.55, std::max(base, spacing * 1.15)));
}

bool relaxationAccepted(const ExportAssessment& candidate, const ExportAssessment& before)
{
    const MachineAnalysis::Result& a = candidate.analysis;
    const MachineAnalysis::Result& b = before.analysis;
    // The candidate's errors must be a subset of the earlier ones: an old error may remain, but a
    // new id rejects it. Hotspots must strictly drop, while trims, tiny stitches, long stitches
    // and peaks may only stay equal or fall. Going from 5 hotspots to 3 with one extra trim is
    // therefore rejected. The 0.001 on peak thread absorbs rounding in a floating-point sum.
    return candidate.encodedDST && errorIDs(before).contains(errorIDs(candidate)) && a.density.complete && a.stitchCount >= 1
        && a.density.hotspotCount < b.density.hotspotCount && a.trimCount <= b.trimCount
        && a.tinyStitchCount <= b.tinyStitchCount && a.longStitchCount <= b.longStitchCount
        && a.density.peakPenetrations <= b.density.peakPenetrations && a.density.peakThreadMM <= b.density.peakThreadMM + 0.001;
}

// The box of the plan's needle points. The machine starts at the hoop centre, so a box of
// every movement would always hold the origin and could never be centred.
EmbroideryShape fitted(const EmbroideryShape& shape, const Point2D& c, double s)
{
    const ShapePlacement placement(shape);
    // Applies the shape's own placement first, then moves `c` to the origin and scales about it.
    // With c = (10, -5) and s = 0.5, a placed point (30, 15) lands on (10, 10).
    auto map = [&](const Point2D& p) {
        const Point2D placed = placement.apply(p);
        return Point2D{(placed.x - c.x) * s, (placed.y - c.y) * s};
    };
    EmbroideryShape out = shape;
    if (shape.bezierContours) {
        QList<BezierContour> contours = *shape.bezierContours;
        for (BezierContour& contour : contours)
            for (BezierNode& node : contour.nodes) {
                // The handles go through the same map as their anchor, so the curve keeps its
                // form.
                node.anchor = map(node.anchor);
                node.incoming = map(node.incoming);
                node.outgoing = map(node.outgoing);
            }
        out.bezierContours = contours;
        out.polygonContours.clear();
    } else {
        out.bezierContours.reset();
        try {
            // These contours arrive already transformed, so only the shift and scale are applied
            // here; using `map` would apply the placement twice.
            QList<Contour> contours = shape.validatedTransformedContours();
            for (Contour& contour : contours)
                for (Point2D& p : contour)
                    p = Point2D{(p.x - c.x) * s, (p.y - c.y) * s};
            out.polygonContours = contours;
        } catch (const UserFacingError&) {
            // A broken outline is left without contours; the candidate's review judges it.
            out.polygonContours.clear();
        }
    }
    // The satin column is mapped separately from the outline and has to use the same map to stay
    // aligned with it.
    if (shape.satinColumn)
        out.satinColumn = shape.satinColumn->mapped(map);
    // The coordinates above now contain the placement, so it is reset last; left in place, it
    // would move the shape a second time.
    GeometryTools::resetPlacement(out);
    return out;
}

} // namespace

namespace {
// Declared ahead because propose() calls it before its definition. Both unnamed namespace blocks
// are the same namespace within this source, so the two declarations name one function.
Proposal proposeUncancelled(const QList<EmbroideryShape>& shapes, const QList<StitchPoint>& stitches, bool raw,
                            const MachineSettings& settings, const ExportPolicy& policy, bool fit);
}

Proposal propose(const QList<EmbroideryShape>& shapes, const QList<StitchPoint>& stitches, bool raw,
                 const MachineSettings& settings, const ExportPolicy& policy, bool fit)
{
    // A superseded proposal stops at its next review and accepts nothing.
    try {
        return proposeUncancelled(shapes, stitches, raw, settings, policy, fit);
    } catch (const CancellationError&) {
        // Built afresh from the inputs, since the interrupted proposal is lost with the exception.
        // `before` and `after` keep their default values here, and `changed` stays false.
        Proposal unchanged;
        unchanged.shapes = shapes;
        unchanged.stitches = stitches;
        return unchanged;
    }
}

namespace {

Proposal proposeUncancelled(const QList<EmbroideryShape>& shapes, const QList<StitchPoint>& stitches, bool raw,
                            const MachineSettings& settings, const ExportPolicy& policy, bool fit)
{
    // Reviewed ahead of the guards, so that even a refused proposal carries the figures of its
    // input. The same review is the yardstick for the relaxed candidate.
    const ExportAssessment beforeReview = ExportPipeline::review(reviewName, stitches, settings, policy);
    Proposal proposal;
    proposal.shapes = shapes;
    proposal.stitches = stitches;
    proposal.before = beforeReview.analysis;
    proposal.after = beforeReview.analysis;

    // A NaN or infinite coordinate would spread into the box, the centre and the scale computed
    // below.
    const bool finite = std::all_of(stitches.cbegin(), stitches.cend(),
                                    [](const StitchPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    if (!settings.valid() || !policy.valid() || proposal.before.stitchCount < 1 || !proposal.before.density.complete
        || stitches.size() > 1'000'000 || !finite) {
        proposal.notes << QStringLiteral("Correct invalid machine settings or incomplete stitch data manually first.");
        return proposal;
    }
    // Tested before the general raw case, whose advice to restore outlines would be useless
    // without shapes.
    if (raw && shapes.isEmpty()) {
        // An opened machine file has needle commands only: there are no outlines to restore.
        proposal.notes << QStringLiteral("This design is made of imported needle commands and has no outlines to re-digitize, "
                                         "so it cannot be corrected automatically. Its stitches are unchanged; edit the needle "
                                         "commands or the machine settings instead.");
        return proposal;
    }
    if (raw) {
        proposal.notes << QStringLiteral("This file contains edited or imported needle commands. Automatic re-digitizing "
                                         "would replace those edits. Restore editable outlines first; existing stitches are "
                                         "preserved.");
        return proposal;
    }
    // Stops before any regeneration, as both steps generate from these outlines.
    if (GenerationPreflight::issue(shapes)) {
        proposal.notes << QStringLiteral("Repair invalid outlines before automatic correction.");
        return proposal;
    }

    // Set by either step. If it is still false at the end, the closing note is added even when
    // fitting has already explained why it was skipped or rejected.
    bool accepted = false;
    if (proposal.before.density.hotspotCount >= 1) {
        // Hoodie and fleece fabrics get a slightly wider minimum spacing than the others.
        const double base = (settings.fabric == FabricType::cottonHoodie || settings.fabric == FabricType::fleece) ? 0.42 : 0.40;
        QList<EmbroideryShape> relaxed = shapes;
        // Hidden, locked and non-fill shapes keep their spacing, but the whole design is
        // regenerated, so the review sees the relaxed fills together with their neighbours.
        for (EmbroideryShape& shape : relaxed)
            if (shape.visible && !shape.locked && shape.stitchType == StitchType::fill)
                shape.spacing = relaxedSpacing(shape.spacing, base);
        const QList<StitchPoint> generated = EmbroideryEngine::generate(relaxed);
        const ExportAssessment candidate = ExportPipeline::review(reviewName, generated, settings, policy);
        if (!Cancellation::isCancelled() && relaxationAccepted(candidate, beforeReview)) {
            proposal.shapes = relaxed;
            proposal.stitches = generated;
            proposal.after = candidate.analysis;
            proposal.changed = true;
            accepted = true;
            proposal.notes << QStringLiteral("Relaxed fill spacing and regenerated covered travel paths. Outlines, lettering, "
                                             "colors, layer order and lock stitches are preserved.");
        }
    }

    if (fit) {
        // Measured on the stitches accepted so far, which are the relaxed ones if the first step
        // succeeded.
        const std::optional<Bounds2D> box = needleBounds(proposal.stitches);
        const bool lockedVisible = std::any_of(proposal.shapes.cbegin(), proposal.shapes.cend(),
                                               [](const EmbroideryShape& s) { return s.visible && s.locked; });
        if (box && lockedVisible) {
            proposal.notes << QStringLiteral("Hoop fitting skipped: unlock the locked layers to resize the complete design "
                                             "together.");
        } else if (box) {
            // The usable side less 1 mm, which leaves 0.5 mm at each edge once centred. A 100 mm
            // hoop side with a 10 mm margin gives 79; a policy maximum of 60 lowers that to 59.
            auto limit = [](double hoopSide, double margin, const std::optional<double>& maximum) {
                const double available = hoopSide - 2 * margin;
                return std::min(maximum.value_or(available), available) - 1.0;
            };
            const double widthLimit = limit(settings.hoopWidth, settings.margin, policy.maximumWidthMM);
            const double heightLimit = limit(settings.hoopHeight, settings.margin, policy.maximumHeightMM);
            // A design that is a single point or a straight line has no extent on some axis; the
            // floor of 0.1 avoids a division by zero.
            const double width = std::max(0.1, box->maxX - box->minX);
            const double height = std::max(0.1, box->maxY - box->minY);
            // One factor for both axes keeps the proportions, and the 1.0 means a design is never
            // enlarged. Limits of 79 by 79 and a box of 158 by 100 give min(0.5, 0.79, 1.0) = 0.5.
            const double s = std::min({widthLimit / width, heightLimit / height, 1.0});
            const Point2D c = box->center();
            const bool alreadyFits = s >= 0.999999 && std::fabs(c.x) <= 0.05 && std::fabs(c.y) <= 0.05;
            // A margin that uses up the hoop makes a limit, and so `s`, zero or negative; fitting
            // is then skipped, since such a scale would collapse or mirror the design.
            if (s > 0 && !alreadyFits) {
                QList<EmbroideryShape> placed;
                placed.reserve(proposal.shapes.size());
                // Hidden layers move with the visible ones so that every layer stays aligned.
                for (const EmbroideryShape& shape : proposal.shapes)
                    placed.append(fitted(shape, c, s));
                const QList<StitchPoint> generated = EmbroideryEngine::generate(placed);
                const ExportAssessment candidate = ExportPipeline::review(reviewName, generated, settings, policy);
                // Stricter than the relaxing step: the fitted plan must be exportable outright, so
                // an error that was there before is not excused.
                if (!Cancellation::isCancelled() && candidate.canExport() && candidate.analysis.density.complete) {
                    proposal.shapes = placed;
                    proposal.stitches = generated;
                    proposal.after = candidate.analysis;
                    proposal.changed = true;
                    proposal.scale = s;
                    proposal.center = c;
                    accepted = true;
                    const std::optional<Bounds2D>& sewn = candidate.analysis.sewnBounds;
                    // Reports the size of the regenerated sewing in inches, not the computed
                    // target: 101.6 mm is shown as 4.000.
                    proposal.notes << QStringLiteral("Centered and proportionally fitted to ")
                            + NumberFormat::fixed(sewn ? sewn->width() / 25.4 : 0.0, 3) + QStringLiteral(" \u00D7 ")
                            + NumberFormat::fixed(sewn ? sewn->height() / 25.4 : 0.0, 3)
                            + QStringLiteral(" in. Stitch spacing is regenerated at physical size.");
                } else {
                    proposal.notes << QStringLiteral("Automatic hoop fitting did not pass export validation. Choose a larger "
                                                     "hoop or adjust the design manually.");
                }
            }
        }
    }

    if (!accepted)
        proposal.notes << QStringLiteral("No safe automatic improvement found. Inspect overlaps, disconnected islands and "
                                         "small details manually.");
    proposal.notes << QStringLiteral("Necessary trims and short tie stitches remain. Remaining warnings still require review "
                                     "and a sew-out.");
    return proposal;
}

} // namespace

} // namespace ProductionCorrection

bool applyProductionCorrection(StitchDocument& document, const ProductionCorrection::Proposal& proposal)
{
    // Raw stitches and generation are checked again because the document may have changed since
    // the proposal was computed.
    if (!proposal.changed || document.rawStitches() || document.isGenerating())
        return false;
    // Declared before the edit and therefore destroyed after it, so the batch spans both the
    // commit and the canvas fitting.
    const StitchDocument::ChangeBatch batch(&document);
    StitchDocument::Edit edit(document);
    edit.setShapes(proposal.shapes);
    // Moves the source image's box with the same shift and scale as the shapes. The test lets a
    // pure centring through (scale 1.0, centre not zero) and skips a proposal that only relaxed
    // spacing.
    if (const std::optional<Bounds2D>& b = edit.sourceBounds(); b && (proposal.scale != 1.0 || proposal.center != Point2D{}))
        edit.setSourceBounds(Bounds2D{(b->minX - proposal.center.x) * proposal.scale, (b->minY - proposal.center.y) * proposal.scale,
                                      (b->maxX - proposal.center.x) * proposal.scale, (b->maxY - proposal.center.y) * proposal.scale});
    DigitizationOptions options = edit.options();
    // Read after setShapes(), so that the width option follows the bounds of the new shapes.
    options.widthMM = edit.bounds().width();
    edit.setOptions(options);
    if (edit.commit() != EditResult::stored)
        return false;
    document.fitCanvas(false);
    return true;
}

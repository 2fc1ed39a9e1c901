#include "Engine/EmbroideryEngine.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <numbers>
#include <vector>

#include "Engine/AutomaticSatin.h"
#include "Engine/FillTravelRouter.h"
#include "Engine/SatinColumnPlanner.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Threads/ParallelWork.h"
#include "Platform/Core/UnexpectedErrors.h"

namespace EmbroideryEngine {

namespace {

constexpr qsizetype componentPipelineLimit = 10000;
constexpr double underlayInset = 0.3;
constexpr double underlayRowSpacing = 1.2;
constexpr double underlaySatinSpacing = 2.4;

// The values a shape is sewn with, every invalid number replaced by its fallback.
struct Effective {
    StitchSettings settings;
    double maxLength = 3.0;
    double underlayRun = 2.0;
    double pull = 0.0;
    double angle = 0.0;
    double fillSpacing = 0.4;
    double scanSpacing = 0.4;
    int passes = 1;
    StitchSettings::SatinMode satinMode = StitchSettings::SatinMode::fixed;
    bool edgeUnderlay = false;
    bool zigzagUnderlay = false;
};

Effective effectiveValues(const EmbroideryShape& shape)
{
    Effective e;
    e.settings = shape.effectiveSettings();
    const StitchSettings& s = e.settings;
    e.maxLength = std::isfinite(s.maxStitchLength) ? std::clamp(s.maxStitchLength, 0.8, 7.0) : 3.0;
    e.underlayRun = std::min(2.0, e.maxLength);
    e.pull = std::isfinite(s.pullCompensation) && s.pullCompensation >= 0 ? std::min(s.pullCompensation, 0.6) : 0.0;
    e.angle = std::isfinite(shape.angle) ? shape.angle * std::numbers::pi / 180.0 : 0.0;
    e.fillSpacing = std::isfinite(shape.spacing) ? std::clamp(shape.spacing, 0.2, 2.0) : 0.4;
    const double spacing = std::isfinite(shape.spacing) ? shape.spacing : 0.4;
    const double least = shape.stitchType == StitchType::satin ? 0.16 : 0.2;
    e.scanSpacing = std::min(std::max(spacing, least), 2.0);
    e.passes = int(std::clamp<std::int64_t>(s.runningPasses, 1, 3));
    e.satinMode = s.satinMode.value_or(StitchSettings::SatinMode::fixed);
    if (shape.underlay) {
        using U = StitchSettings::UnderlayStyle;
        e.edgeUnderlay = s.underlayStyle == U::edge || s.underlayStyle == U::both;
        e.zigzagUnderlay = s.underlayStyle == U::zigzag || s.underlayStyle == U::both;
    }
    return e;
}

qsizetype pointCount(const QList<Contour>& contours)
{
    qsizetype n = 0;
    for (const Contour& c : contours)
        n += c.size();
    return n;
}

void runningPasses(const QList<Contour>& grown, const Effective& e, PathBuilder& builder)
{
    for (const Contour& contour : grown)
        for (int k = 0; k < e.passes; ++k) {
            if (k % 2 == 0)
                builder.outline(contour, e.maxLength);
            else
                builder.outline(Contour(contour.rbegin(), contour.rend()), e.maxLength);
        }
}

// Fill of at most the component limit: islands in nearest-first order, each with covered
// travel inside it, its underlay and its top rows.
//
// The normalised outline covers the grown outline's even-odd region, so it serves as the
// outline of every inside test and of the travel coverage here too: rows, travel and the
// inside tests then agree on one outline, up to the last bit, and a row end is never
// judged outside the outline it was cut from.
void fillComponentsPipeline(const QList<Contour>& grown, const Effective& e, PathBuilder& builder)
{
    const QList<Contour> normalized = normalizedFillContours(grown);
    if (normalized.isEmpty())
        return;
    builder.setInsideIndex(std::make_shared<InsideIndex>(normalized));
    QList<QList<Contour>> remaining = fillComponents(normalized);
    // Each island's centre once, not once per island sewn before it.
    QList<Point2D> centres;
    centres.reserve(remaining.size());
    for (const QList<Contour>& component : remaining) {
        QList<Point2D> all;
        all.reserve(pointCount(component));
        for (const Contour& c : component)
            all.append(c);
        centres.append(all.isEmpty() ? Point2D{0, 0} : Bounds2D::enclosing(all).center());
    }
    while (!remaining.isEmpty()) {
        Point2D reference;
        if (!builder.points.isEmpty())
            reference = Point2D{builder.points.last().x, builder.points.last().y};
        else if (!remaining.first().isEmpty() && !remaining.first().first().isEmpty())
            reference = remaining.first().first().first();
        qsizetype nearest = 0;
        double nearestDistance = INFINITY;
        for (qsizetype i = 0; i < remaining.size(); ++i) {
            const Point2D& centre = centres[i];
            const double d = EmbroideryEngine::planarLength(centre.x - reference.x, centre.y - reference.y);
            if (d < nearestDistance) {
                nearestDistance = d;
                nearest = i;
            }
        }
        const QList<Contour> component = remaining.takeAt(nearest);
        centres.removeAt(nearest);
        builder.continuous = true;
        // An island over the router's point limit is routed on a copy of its outline within a
        // quarter of a row's spacing, its travel still held inside the real outline.
        builder.setRouter(std::make_shared<FillTravelRouter>(
                              FillTravelRouter::forIsland(component, builder.insideIndex(), e.fillSpacing / 4.0)),
                          true);
        const double across = e.angle + std::numbers::pi / 2.0;
        if (e.edgeUnderlay)
            for (const Contour& c : offsetContours(component, underlayInset))
                builder.outline(c, e.underlayRun);
        if (e.zigzagUnderlay)
            sewTracks(scanTracks(component, across, underlayRowSpacing, false), across, underlayRowSpacing, true,
                      underlayInset, e.settings, builder);
        sewTracks(scanTracks(component, e.angle, e.fillSpacing, false), e.angle, e.fillSpacing, false, 0, e.settings,
                  builder);
        builder.finish();
    }
}

void sewSatinColumn(const SatinColumn& column, const EmbroideryShape& shape, const Effective& e, PathBuilder& builder)
{
    const InsideIndex& grown = *builder.insideIndex();
    for (const SatinSection& section : column.sections) {
        if (e.edgeUnderlay)
            for (const QList<Point2D>& run : SatinColumnPlanner::edgePaths(section, grown.contours()))
                builder.sew(run);
        if (e.zigzagUnderlay)
            builder.sew(SatinColumnPlanner::path(section, underlaySatinSpacing, underlayInset, 0, grown));
        builder.sew(SatinColumnPlanner::path(section, shape.spacing, 0, e.pull, grown));
    }
}

void scanRowsPipeline(const QList<Contour>& grown, bool satin, double angle, bool splitBranches, const Effective& e,
                      PathBuilder& builder)
{
    if (e.edgeUnderlay)
        for (const Contour& c : offsetContours(grown, underlayInset))
            builder.outline(c, e.underlayRun);
    if (e.zigzagUnderlay) {
        std::optional<QList<Point2D>> ring;
        if (satin)
            ring = contourSatinPath(grown, underlaySatinSpacing, underlayInset);
        if (ring)
            builder.sew(*ring);
        else
            sewTracks(scanTracks(grown, angle, underlayRowSpacing, false), angle, underlayRowSpacing, true,
                      underlayInset, e.settings, builder);
    }
    const double s = e.scanSpacing;
    if (!satin) {
        sewTracks(scanTracks(grown, angle, s, splitBranches), angle, s, false, 0, e.settings, builder);
    } else if (std::optional<QList<Point2D>> ring = contourSatinPath(grown, s, 0)) {
        builder.sew(*ring);
    } else {
        // Each satin row gives one needle point, so rows lie half the spacing apart.
        sewTracks(scanTracks(grown, angle, s / 2.0, splitBranches), angle, s, true, 0, e.settings, builder);
    }
    if (builder.continuous)
        builder.finish();
}

// The commands of one visible shape; throws when its outline or fill cannot be made.
QList<StitchPoint> shapeCommands(const EmbroideryShape& shape, const QList<Contour>& placed, std::int64_t block)
{
    const Effective e = effectiveValues(shape);
    const QList<Contour> grown = offsetContours(placed, -e.pull);
    PathBuilder builder(std::make_shared<InsideIndex>(grown), block, e.maxLength, e.settings.tieInOut);
    switch (shape.stitchType) {
    case StitchType::running:
        runningPasses(grown, e, builder);
        break;
    case StitchType::fill:
        if (pointCount(grown) <= componentPipelineLimit)
            fillComponentsPipeline(grown, e, builder);
        else
            scanRowsPipeline(grown, false, e.angle, false, e, builder);
        break;
    case StitchType::satin:
        if (shape.satinColumn) {
            const SatinColumn column =
                shape.satinColumn->mapped([&shape](const Point2D& p) { return shape.transformedPoint(p); });
            sewSatinColumn(column, shape, e, builder);
        } else if (e.satinMode == StitchSettings::SatinMode::adaptive) {
            builder.continuous = true;
            builder.setRouter(std::make_shared<FillTravelRouter>(grown, builder.insideIndex()));
            if (std::optional<SatinColumn> column = AutomaticSatin::proposal(grown, shape.spacing)) {
                sewSatinColumn(*column, shape, e, builder);
                builder.finish();
            } else {
                scanRowsPipeline(grown, true, adaptiveSatinAngle(grown, e.angle), true, e, builder);
            }
        } else {
            scanRowsPipeline(grown, true, e.angle, false, e, builder);
        }
        break;
    }
    return builder.points;
}

} // namespace

qsizetype PlanPieces::size() const
{
    qsizetype total = 0;
    for (const QList<StitchPoint>& piece : pieces)
        total += piece.size();
    return total;
}

QList<StitchPoint> PlanPieces::joined()
{
    if (pieces.empty())
        return {};
    const qsizetype total = size();
    QList<StitchPoint> plan = std::move(pieces.front());
    plan.reserve(total);
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        plan.append(pieces[k]);
        pieces[k] = {};
    }
    pieces.clear();
    return plan;
}

QList<StitchPoint> generate(const QList<EmbroideryShape>& shapes) { return generatePieces(shapes).joined(); }

PlanPieces generatePieces(const QList<EmbroideryShape>& shapes)
{
    // Each shape is sewn on its own: its commands start and end within its own outline and
    // depend on no other shape, except for the thread block they carry, which follows from
    // which shapes before it gave commands. So the shapes are sewn on all cores in block 0,
    // and the plan is joined in design order, where each shape's commands take their block
    // and the colour changes between blocks are added: the plan is the one a shape-by-shape
    // pass gives.
    struct Sewn {
        enum class Outcome { notSewn, refused, failed, sewn } outcome = Outcome::notSewn;
        QList<StitchPoint> commands;
        std::exception_ptr error;
    };
    const qsizetype count = shapes.size();
    std::vector<Sewn> sewn(std::size_t(count), Sewn{});
    // A shape after the first refused or failed one cannot change the (empty) plan.
    std::atomic<qsizetype> firstFailure{count};
    auto noteFailure = [&firstFailure](qsizetype i) {
        qsizetype seen = firstFailure.load();
        while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
        }
    };
    ParallelWork::forEach(count, [&](qsizetype i) {
        const EmbroideryShape& shape = shapes[i];
        Sewn& result = sewn[std::size_t(i)];
        if (!shape.visible || i > firstFailure.load() || Cancellation::isCancelled())
            return;
        try {
            if (SatinColumnPlanner::issue(shape)) {
                result.outcome = Sewn::Outcome::refused;
                noteFailure(i);
                return;
            }
            const QList<Contour> placed = transformedContours(shape);
            if (!placed.isEmpty()) {
                result.commands = shapeCommands(shape, placed, 0);
                result.commands.squeeze();
            }
            result.outcome = Sewn::Outcome::sewn;
        } catch (...) {
            result.outcome = Sewn::Outcome::failed;
            result.error = std::current_exception();
            noteFailure(i);
        }
    });
    if (Cancellation::isCancelled())
        return {};

    PlanPieces plan;
    std::optional<QString> lastKey;
    std::int64_t block = -1;
    try {
        plan.pieces.reserve(std::size_t(count) + 1);
        for (qsizetype i = 0; i < count; ++i) {
            Sewn& result = sewn[std::size_t(i)];
            if (result.outcome == Sewn::Outcome::refused)
                return {};
            if (result.outcome == Sewn::Outcome::failed)
                std::rethrow_exception(result.error);
            if (result.commands.isEmpty())
                continue;
            const QString key = shapes[i].colorHex.toUpper();
            const std::int64_t index = key == lastKey ? block : block + 1;
            if (index != 0)
                for (StitchPoint& p : result.commands)
                    p.colorIndex = index;
            if (block >= 0 && index != block) {
                const StitchPoint& last = plan.pieces.back().last();
                plan.pieces.push_back({StitchPoint{last.x, last.y, StitchCommand::color, index}});
            }
            plan.pieces.push_back(std::move(result.commands));
            result.commands = {};
            lastKey = key;
            block = index;
        }
    } catch (...) {
        // A placement, normalisation or cancellation failure spoils the whole plan. Anything
        // else is a fault: it is logged, so that "nothing to sew" never hides it.
        UnexpectedErrors::logCurrent("EmbroideryEngine::generate");
        return {};
    }
    if (Cancellation::isCancelled())
        return {};
    if (!plan.pieces.empty()) {
        const StitchPoint last = plan.pieces.back().last();
        plan.pieces.push_back({StitchPoint{last.x, last.y, StitchCommand::end, last.colorIndex}});
    }
    return plan;
}

} // namespace EmbroideryEngine

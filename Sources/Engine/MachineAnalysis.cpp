#include "MachineAnalysis.h"

#include "Platform/Core/Cancellation.h"
#include "Platform/Core/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>

namespace {

constexpr double edgeToleranceMM = 0.00001;
constexpr double tinyFloorMM = 0.0001;
constexpr double jumpFlagMM = 0.1;
constexpr std::int64_t frequentTrims = 50;
constexpr double defaultNeedleLimit = 16.0;
constexpr double defaultThreadLimit = 8.0;

// Grows a box point by point exactly as Bounds2D::enclosing does over the same points.
struct BoundsBuilder {
    bool any = false;
    Bounds2D box;

    void add(double x, double y)
    {
        if (!any) {
            box = Bounds2D{x, y, x, y};
            any = true;
            return;
        }
        if (x < box.minX) box.minX = x;
        if (y < box.minY) box.minY = y;
        if (!(x < box.maxX)) box.maxX = x;
        if (!(y < box.maxY)) box.maxY = y;
    }
    std::optional<Bounds2D> result() const { return any ? std::optional<Bounds2D>(box) : std::nullopt; }
};

MachineWarning machineFinding(const char* id, MachineWarning::Severity severity, QString title, QString message)
{
    return MachineWarning{QString::fromLatin1(id), std::move(title), std::move(message), severity};
}

} // namespace

namespace MachineAnalysis {

std::int64_t Result::warningCount() const
{
    std::int64_t n = 0;
    for (const MachineWarning& w : warnings)
        if (w.severity != MachineWarning::Severity::info)
            ++n;
    return n;
}

namespace {

// The walk over the commands in order (see analyze). It reads them a run at a time, so a plan
// kept in chunks is read where it lies.
class Walk {
public:
    Walk(Result& result, const MachineSettings& setup) : r(result), settings(setup), settingsValid(setup.valid())
    {
        const double availW = std::max(setup.hoopWidth - 2 * setup.margin, 0.0);
        const double availH = std::max(setup.hoopHeight - 2 * setup.margin, 0.0);
        r.hoopAvailableWidthMM = availW;
        r.hoopAvailableHeightMM = availH;
        halfW = availW / 2 + edgeToleranceMM;
        halfH = availH / 2 + edgeToleranceMM;
    }

    // Takes the commands that start at `start` in the plan; false once the walk has ended (an
    // end command, or the task was cancelled: its caller discards the result).
    bool visit(std::span<const StitchPoint> commands, qsizetype start)
    {
        for (std::size_t from = 0; from < commands.size(); from += pollStride) {
            if (Cancellation::isCancelled())
                return false;
            const std::size_t to = std::min(commands.size(), from + pollStride);
            for (std::size_t i = from; i < to; ++i)
                if (!take(commands[i], start + qsizetype(i)))
                    return false;
        }
        return true;
    }

    BoundsBuilder sewn;
    BoundsBuilder travel;

private:
    // Commands walked between two looks at the task's cancellation.
    static constexpr std::size_t pollStride = 4096;

    void record(qsizetype index, StitchInspectionIssue::Kind kind, double length)
    {
        if (r.issues.size() < maximumIssues)
            r.issues.append(StitchInspectionIssue{std::int64_t(index), kind, length});
    }

    bool take(const StitchPoint& point, qsizetype index)
    {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
            r.invalidCoordinateCount += 1;
            return true;
        }
        if (point.command == StitchCommand::end)
            return false;
        if (point.command == StitchCommand::trim) {
            r.trimCount += 1;
            breakPending = true;
            return true;
        }
        if (point.command == StitchCommand::color) {
            r.colorChangeCount += 1;
            breakPending = true;
            return true;
        }
        const double segment = std::hypot(point.x - needleX, point.y - needleY);
        if (point.command == StitchCommand::stitch) {
            r.stitchCount += 1;
            if (segment > r.longestStitchMM)
                r.longestStitchMM = segment;
            sewn.add(needleX, needleY);
            sewn.add(point.x, point.y);
            travel.add(needleX, needleY);
            travel.add(point.x, point.y);
            r.sewingLengthMM += segment;
            if (segment > settings.longStitchThreshold) {
                r.longStitchCount += 1;
                record(index, StitchInspectionIssue::Kind::longStitch, segment);
            }
            if (segment > tinyFloorMM && segment < settings.shortStitchThreshold) {
                r.tinyStitchCount += 1;
                record(index, StitchInspectionIssue::Kind::tinyStitch, segment);
            }
            hasSewn = true;
            breakPending = false;
        } else { // jump
            r.jumpCount += 1;
            travel.add(needleX, needleY);
            travel.add(point.x, point.y);
            r.travelLengthMM += segment;
            if (segment > jumpFlagMM) {
                if (hasSewn && !breakPending) {
                    r.untrimmedJumpCount += 1;
                    record(index, StitchInspectionIssue::Kind::untrimmedJump, segment);
                } else {
                    record(index, StitchInspectionIssue::Kind::jump, segment);
                }
            }
        }
        needleX = point.x;
        needleY = point.y;
        if (settingsValid && (std::fabs(point.x) > halfW || std::fabs(point.y) > halfH)) {
            r.outsideHoopCount += 1;
            record(index, StitchInspectionIssue::Kind::outsideHoop, segment);
        }
        return true;
    }

    Result& r;
    const MachineSettings& settings;
    const bool settingsValid;
    double halfW = 0.0;
    double halfH = 0.0;
    double needleX = 0.0;
    double needleY = 0.0;
    bool hasSewn = false;
    bool breakPending = true;
};

// Everything after the walk: bounds, fit, estimates, density and findings.
template <typename Plan>
Result analyzed(const Plan& stitches, const MachineSettings& settings)
{
    using Severity = MachineWarning::Severity;
    Result r;
    Walk walk(r, settings);
    if constexpr (std::is_same_v<Plan, StitchList>)
        stitches.forEachSpan([&walk](std::span<const StitchPoint> commands, qsizetype start) { return walk.visit(commands, start); });
    else
        walk.visit(std::span<const StitchPoint>(stitches.constData(), std::size_t(stitches.size())), 0);
    const BoundsBuilder& sewn = walk.sewn;
    const BoundsBuilder& travel = walk.travel;
    const bool settingsValid = settings.valid();
    const double availW = r.hoopAvailableWidthMM;
    const double availH = r.hoopAvailableHeightMM;

    r.sewnBounds = sewn.result();
    r.travelBounds = travel.result();
    r.fitsHoop = settingsValid && r.stitchCount > 0 && r.outsideHoopCount == 0 && r.invalidCoordinateCount == 0;

    if (r.stitchCount > 0) {
        double speed = 650.0;
        if (std::isfinite(settings.speedSPM))
            speed = settings.speedSPM <= 1 ? 1.0 : settings.speedSPM;
        r.estimatedMinutes = double(r.stitchCount) / speed * 1.15 + double(r.trimCount) * 2 / 60
            + double(r.colorChangeCount) * 8 / 60 + r.travelLengthMM / 500;
        r.topThreadMetersEstimate = (1.15 * r.sewingLengthMM + 1.0 * double(r.stitchCount) + 8.0 * double(r.trimCount)) / 1000;
        r.bobbinMetersEstimate = (0.45 * r.sewingLengthMM + 0.5 * double(r.stitchCount)) / 1000;
    }

    const double needleLimit = settings.densityNeedleLimit.value_or(defaultNeedleLimit);
    const double threadLimit = settings.densityThreadLimit.value_or(defaultThreadLimit);
    r.density = StitchDensity::analyze(stitches, needleLimit, threadLimit);

    QList<MachineWarning>& w = r.warnings;
    if (!settingsValid)
        w.append(machineFinding("settings", Severity::error, QStringLiteral("Check machine settings"),
                         QStringLiteral("Use positive hoop dimensions and speed. The safety margin must leave a usable sewing area.")));
    if (r.invalidCoordinateCount > 0)
        w.append(machineFinding("invalid", Severity::error, QStringLiteral("Invalid needle positions"),
                         NumberFormat::counted(r.invalidCoordinateCount, QStringLiteral("command contains"), QStringLiteral("commands contain"))
                             + QStringLiteral(" invalid coordinates. Repair the source before exporting.")));
    if (r.stitchCount == 0)
        w.append(machineFinding("empty", Severity::info, QStringLiteral("No stitches to sew"),
                         QStringLiteral("Add or show an object, or wait for digitization to finish.")));
    if (r.outsideHoopCount > 0)
        w.append(machineFinding("hoop", Severity::error, QStringLiteral("Design exceeds the safe hoop area"),
                         NumberFormat::counted(r.outsideHoopCount, QStringLiteral("needle or travel position is"),
                                               QStringLiteral("needle or travel positions are"))
                             + QStringLiteral(" outside the centered ")
                             + NumberFormat::fixed(availW, 1) + QStringLiteral(" \u00D7 ") + NumberFormat::fixed(availH, 1)
                             + QStringLiteral(" mm safe area. Recenter, resize, or select a larger hoop.")));
    if (r.longStitchCount > 0)
        w.append(machineFinding("long", Severity::warning, NumberFormat::counted(r.longStitchCount, QStringLiteral("long stitch"), QStringLiteral("long stitches")),
                         QStringLiteral("Sewn segments exceed ") + NumberFormat::fixed(settings.longStitchThreshold, 1)
                             + QStringLiteral(" mm. Adjust stitch type or angle, divide the object, or edit the stitch positions.")));
    if (r.untrimmedJumpCount > 0)
        w.append(machineFinding("jumps", Severity::warning, NumberFormat::counted(r.untrimmedJumpCount, QStringLiteral("untrimmed jump"), QStringLiteral("untrimmed jumps")),
                         QStringLiteral("Travel after sewing has no preceding trim or thread change. Inspect the connecting "
                                        "threads and add trims where needed.")));
    if (r.tinyStitchCount > 0)
        w.append(machineFinding("tiny", Severity::info, NumberFormat::counted(r.tinyStitchCount, QStringLiteral("short stitch"), QStringLiteral("short stitches")),
                         QStringLiteral("Segments under ") + NumberFormat::fixed(settings.shortStitchThreshold, 1)
                             + QStringLiteral(" mm may be intentional tie stitches. Inspect clusters before removing them.")));
    if (r.trimCount > frequentTrims)
        w.append(machineFinding("trims", Severity::info, QStringLiteral("Frequent trims"),
                         QStringLiteral("This plan has ") + NumberFormat::counted(r.trimCount, QStringLiteral("trim"), QStringLiteral("trims"))
                             + QStringLiteral(". Review object order and travel paths to reduce sewing interruptions.")));
    if (!r.density.complete)
        w.append(machineFinding("density-incomplete", Severity::warning, QStringLiteral("Density map incomplete"),
                         QStringLiteral("This design exceeds the density analysis budget or contains invalid positions. No "
                                        "density clearance is implied; inspect it in smaller sections.")));
    if (r.density.hotspotCount > 0)
        w.append(machineFinding("density", Severity::warning, NumberFormat::counted(r.density.hotspotCount, QStringLiteral("density hotspot"), QStringLiteral("density hotspots")),
                         QStringLiteral("One-millimetre cells exceed ") + NumberFormat::fixed(needleLimit, 0)
                             + QStringLiteral(" needle penetrations or ") + NumberFormat::fixed(threadLimit, 1)
                             + QStringLiteral(" mm of sewn thread. Ties and underlay are included. Review overlaps and "
                                              "corners; these are advisory thresholds, not a sew-out prediction.")));
    return r;
}

} // namespace

Result analyze(const QList<StitchPoint>& stitches, const MachineSettings& settings)
{
    return analyzed(stitches, settings);
}

Result analyze(const StitchList& stitches, const MachineSettings& settings)
{
    return analyzed(stitches, settings);
}

} // namespace MachineAnalysis

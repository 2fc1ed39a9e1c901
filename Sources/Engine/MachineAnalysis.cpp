#include "MachineAnalysis.h"

#include "Platform/Core/Cancellation.h"
#include "Platform/Core/NumberFormat.h"

#include <QHash>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

// The walk's parts, named apart from the files this one may be compiled with.
namespace machine_walk {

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

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Grows `box` by the box of the points that came after those it holds, as adding those points one
// by one would: a low edge keeps the first of equal values, a high edge takes the last.
void grow(BoundsBuilder& box, const BoundsBuilder& later)
{
    if (!later.any)
        return;
    if (!box.any) {
        box = later;
        return;
    }
    if (later.box.minX < box.box.minX) box.box.minX = later.box.minX;
    if (later.box.minY < box.box.minY) box.box.minY = later.box.minY;
    if (!(later.box.maxX < box.box.maxX)) box.box.maxX = later.box.maxX;
    if (!(later.box.maxY < box.box.maxY)) box.box.maxY = later.box.maxY;
}

// A sum of lengths (non-negative doubles, perhaps infinite) kept exactly: each term goes into a
// fixed-point number wide enough for every double, which is rounded to the nearest double only
// when it is read. So the sum does not depend on the order of its terms: the sum of the sums of
// a plan's chunks is the sum of the plan, however the plan is cut.
class ExactSum {
public:
    void add(double length)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &length, sizeof bits);
        std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
        int exponent = int((bits >> 52) & 0x7FF);
        if (exponent == 0x7FF) {
            m_infinite = true;
            return;
        }
        if (exponent == 0) {
            if (mantissa == 0)
                return;
            exponent = 1;
        } else {
            mantissa |= std::uint64_t(1) << 52;
        }
        // The mantissa's lowest bit, counted from 2^-1074 (the limbs' lowest bit).
        const int position = exponent - 1;
        const int limb = position >> 5;
        const int shift = position & 31;
        m_limbs[limb] += (mantissa << shift) & lowBits;
        m_limbs[limb + 1] += (mantissa >> (32 - shift)) & lowBits;
        if (shift > 0)
            m_limbs[limb + 2] += mantissa >> (64 - shift);
        if (++m_pending >= carryInterval)
            carry();
    }

    void add(const ExactSum& other)
    {
        m_infinite = m_infinite || other.m_infinite;
        for (int i = 0; i < limbCount; ++i)
            m_limbs[i] += other.m_limbs[i];
        m_pending += other.m_pending + 1;
        if (m_pending >= carryInterval)
            carry();
    }

    double value() const
    {
        if (m_infinite)
            return std::numeric_limits<double>::infinity();
        ExactSum n = *this;
        n.carry();
        int top = limbCount - 1;
        while (top >= 0 && n.m_limbs[top] == 0)
            --top;
        if (top < 0)
            return 0.0;
        if (top == limbCount - 1) // far past the largest double
            return std::numeric_limits<double>::infinity();
        // The 64 bits from the highest set bit down, the lowest of them set when anything
        // below them is: the conversion then rounds as the exact value would round.
        const std::uint64_t a = n.m_limbs[top];
        const std::uint64_t b = top >= 1 ? n.m_limbs[top - 1] : 0;
        const std::uint64_t c = top >= 2 ? n.m_limbs[top - 2] : 0;
        const int lead = std::countl_zero(std::uint32_t(a));
        std::uint64_t high = (a << (32 + lead)) | (b << lead) | (c >> (32 - lead));
        bool below = (c & ((std::uint64_t(1) << (32 - lead)) - 1)) != 0;
        for (int i = 0; !below && i < top - 2; ++i)
            below = n.m_limbs[i] != 0;
        if (below)
            high |= 1;
        return std::ldexp(double(high), 32 * (top - 2) + 32 - lead - 1074);
    }

private:
    // 32 bits a limb, from 2^-1074 past 2^1024, with room for the carries.
    static constexpr int limbCount = 68;
    static constexpr std::uint64_t lowBits = 0xFFFFFFFFu;
    // Terms a limb takes before its carries are passed up (each adds less than 2^32).
    static constexpr std::int64_t carryInterval = std::int64_t(1) << 30;

    void carry()
    {
        for (int i = 0; i + 1 < limbCount; ++i) {
            m_limbs[i + 1] += m_limbs[i] >> 32;
            m_limbs[i] &= lowBits;
        }
        m_pending = 0;
    }

    std::uint64_t m_limbs[limbCount] = {};
    std::int64_t m_pending = 0;
    bool m_infinite = false;
};

} // namespace machine_walk

namespace MachineAnalysis {

std::int64_t Result::warningCount() const
{
    std::int64_t n = 0;
    for (const MachineWarning& w : warnings)
        if (w.severity != MachineWarning::Severity::info)
            ++n;
    return n;
}

namespace walk {

using namespace machine_walk;

// All a run of commands needs to know of the commands before it: where the needle is, whether
// anything was sewn and whether a trim or thread change came since the last stitch.
struct Needle {
    double x = 0.0;
    double y = 0.0;
    bool hasSewn = false;
    bool breakPending = true;
    bool same(const Needle& other) const
    {
        return sameBits(x, other.x) && sameBits(y, other.y) && hasSewn == other.hasSewn
            && breakPending == other.breakPending;
    }
};

// What a run of the plan's commands adds to the analysis: its counts, lengths, boxes and flagged
// commands, the needle before and after it.
struct Run {
    Needle entry;
    Needle exit;
    std::int64_t stitches = 0;
    std::int64_t jumps = 0;
    std::int64_t trims = 0;
    std::int64_t colorChanges = 0;
    std::int64_t longStitches = 0;
    std::int64_t tinyStitches = 0;
    std::int64_t untrimmedJumps = 0;
    std::int64_t outsideHoop = 0;
    std::int64_t invalidCoordinates = 0;
    ExactSum sewing;
    ExactSum travel;
    double longestStitch = 0.0;
    BoundsBuilder sewn;
    BoundsBuilder travelled;
    // Numbered from the run's first command; at most maximumIssues. A run whose commands come
    // after the listed issues may drop them (issuesKept false) and find them again when asked.
    QList<StitchInspectionIssue> issues;
    bool issuesKept = true;
    // It holds an end command, where the walk stops, after `walked` commands.
    bool ended = false;
    qsizetype walked = 0;
    // Where the run's first end command is whose position is not finite, or -1: the walk counts
    // it as an invalid command and goes on, but the density walk ends there, as at any end.
    qsizetype invalidEnd = -1;

    // The commands the density walk reads of the run, and whether it ends in the run.
    qsizetype densityWalked() const { return invalidEnd >= 0 ? invalidEnd : walked; }
    bool densityEnded() const { return ended || invalidEnd >= 0; }

    // Takes `later`, the run that follows, whose first command is this run's command `start`.
    void append(const Run& later, qsizetype start)
    {
        stitches += later.stitches;
        jumps += later.jumps;
        trims += later.trims;
        colorChanges += later.colorChanges;
        longStitches += later.longStitches;
        tinyStitches += later.tinyStitches;
        untrimmedJumps += later.untrimmedJumps;
        outsideHoop += later.outsideHoop;
        invalidCoordinates += later.invalidCoordinates;
        sewing.add(later.sewing);
        travel.add(later.travel);
        longestStitch = std::max(longestStitch, later.longestStitch);
        grow(sewn, later.sewn);
        grow(travelled, later.travelled);
        for (const StitchInspectionIssue& issue : later.issues) {
            if (issues.size() >= maximumIssues)
                break;
            issues.append(StitchInspectionIssue{issue.index + start, issue.kind, issue.lengthMM});
        }
        if (invalidEnd < 0 && later.invalidEnd >= 0)
            invalidEnd = start + later.invalidEnd;
        exit = later.exit;
        ended = later.ended;
        walked = start + later.walked;
    }
};

// The walk over the commands in order (see analyze), a run at a time.
class Walker {
public:
    explicit Walker(const MachineSettings& setup) : settings(setup), settingsValid(setup.valid())
    {
        availW = std::max(setup.hoopWidth - 2 * setup.margin, 0.0);
        availH = std::max(setup.hoopHeight - 2 * setup.margin, 0.0);
        halfW = availW / 2 + edgeToleranceMM;
        halfH = availH / 2 + edgeToleranceMM;
    }

    // Walks `commands` on from where `run` stands (its exit), the first of them being the run's
    // command `offset`; false once the run has ended (an end command) or the task was cancelled.
    bool walk(Run& run, std::span<const StitchPoint> commands, qsizetype offset) const
    {
        for (std::size_t from = 0; from < commands.size(); from += pollStride) {
            if (Cancellation::isCancelled())
                return false;
            const std::size_t to = std::min(commands.size(), from + pollStride);
            for (std::size_t i = from; i < to; ++i) {
                if (!take(run, commands[i], offset + qsizetype(i))) {
                    run.ended = true;
                    run.walked = offset + qsizetype(i);
                    return false;
                }
            }
        }
        run.walked = offset + qsizetype(commands.size());
        return true;
    }

    double availW = 0.0;
    double availH = 0.0;

private:
    // Commands walked between two looks at the task's cancellation.
    static constexpr std::size_t pollStride = 4096;

    static void record(Run& run, qsizetype index, StitchInspectionIssue::Kind kind, double length)
    {
        if (run.issues.size() < maximumIssues)
            run.issues.append(StitchInspectionIssue{std::int64_t(index), kind, length});
    }

    bool take(Run& run, const StitchPoint& point, qsizetype index) const
    {
        Needle& needle = run.exit;
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
            run.invalidCoordinates += 1;
            if (point.command == StitchCommand::end && run.invalidEnd < 0)
                run.invalidEnd = index;
            return true;
        }
        if (point.command == StitchCommand::end)
            return false;
        if (point.command == StitchCommand::trim) {
            run.trims += 1;
            needle.breakPending = true;
            return true;
        }
        if (point.command == StitchCommand::color) {
            run.colorChanges += 1;
            needle.breakPending = true;
            return true;
        }
        const double segment = std::hypot(point.x - needle.x, point.y - needle.y);
        if (point.command == StitchCommand::stitch) {
            run.stitches += 1;
            if (segment > run.longestStitch)
                run.longestStitch = segment;
            run.sewn.add(needle.x, needle.y);
            run.sewn.add(point.x, point.y);
            run.travelled.add(needle.x, needle.y);
            run.travelled.add(point.x, point.y);
            run.sewing.add(segment);
            if (segment > settings.longStitchThreshold) {
                run.longStitches += 1;
                record(run, index, StitchInspectionIssue::Kind::longStitch, segment);
            }
            if (segment > tinyFloorMM && segment < settings.shortStitchThreshold) {
                run.tinyStitches += 1;
                record(run, index, StitchInspectionIssue::Kind::tinyStitch, segment);
            }
            needle.hasSewn = true;
            needle.breakPending = false;
        } else { // jump
            run.jumps += 1;
            run.travelled.add(needle.x, needle.y);
            run.travelled.add(point.x, point.y);
            run.travel.add(segment);
            if (segment > jumpFlagMM) {
                if (needle.hasSewn && !needle.breakPending) {
                    run.untrimmedJumps += 1;
                    record(run, index, StitchInspectionIssue::Kind::untrimmedJump, segment);
                } else {
                    record(run, index, StitchInspectionIssue::Kind::jump, segment);
                }
            }
        }
        needle.x = point.x;
        needle.y = point.y;
        if (settingsValid && (std::fabs(point.x) > halfW || std::fabs(point.y) > halfH)) {
            run.outsideHoop += 1;
            record(run, index, StitchInspectionIssue::Kind::outsideHoop, segment);
        }
        return true;
    }

    const MachineSettings& settings;
    const bool settingsValid;
    double halfW = 0.0;
    double halfH = 0.0;
};

// Whether the walk under `a` and under `b` finds other things (the speed and the density limits
// only weigh what it found).
bool walkDiffers(const MachineSettings& a, const MachineSettings& b)
{
    return !sameBits(a.hoopWidth, b.hoopWidth) || !sameBits(a.hoopHeight, b.hoopHeight) || !sameBits(a.margin, b.margin)
        || !sameBits(a.longStitchThreshold, b.longStitchThreshold)
        || !sameBits(a.shortStitchThreshold, b.shortStitchThreshold) || a.valid() != b.valid();
}

double needleLimitOf(const MachineSettings& settings) { return settings.densityNeedleLimit.value_or(defaultNeedleLimit); }
double threadLimitOf(const MachineSettings& settings) { return settings.densityThreadLimit.value_or(defaultThreadLimit); }

// The result of the walk of the whole plan (`total`) and its density grid: bounds, fit,
// estimates and findings.
Result finished(const Run& total, const MachineSettings& settings, StitchDensityReport density)
{
    using Severity = MachineWarning::Severity;
    Result r;
    const Walker walker(settings);
    const bool settingsValid = settings.valid();
    const double availW = walker.availW;
    const double availH = walker.availH;
    r.hoopAvailableWidthMM = availW;
    r.hoopAvailableHeightMM = availH;
    r.stitchCount = total.stitches;
    r.jumpCount = total.jumps;
    r.trimCount = total.trims;
    r.colorChangeCount = total.colorChanges;
    r.sewingLengthMM = total.sewing.value();
    r.travelLengthMM = total.travel.value();
    r.longestStitchMM = total.longestStitch;
    r.longStitchCount = total.longStitches;
    r.tinyStitchCount = total.tinyStitches;
    r.untrimmedJumpCount = total.untrimmedJumps;
    r.outsideHoopCount = total.outsideHoop;
    r.invalidCoordinateCount = total.invalidCoordinates;
    r.issues = total.issues;
    r.sewnBounds = total.sewn.result();
    r.travelBounds = total.travelled.result();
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

    const double needleLimit = needleLimitOf(settings);
    const double threadLimit = threadLimitOf(settings);
    r.density = std::move(density);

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

template <typename Plan>
Result analyzed(const Plan& stitches, const MachineSettings& settings)
{
    const Walker walker(settings);
    Run total;
    if constexpr (std::is_same_v<Plan, StitchList>)
        stitches.forEachSpan([&walker, &total](std::span<const StitchPoint> commands, qsizetype start) {
            return walker.walk(total, commands, start);
        });
    else
        walker.walk(total, std::span<const StitchPoint>(stitches.constData(), std::size_t(stitches.size())), 0);
    return finished(total, settings, StitchDensity::analyze(stitches, needleLimitOf(settings), threadLimitOf(settings)));
}

} // namespace walk

Result analyze(const QList<StitchPoint>& stitches, const MachineSettings& settings)
{
    return walk::analyzed(stitches, settings);
}

Result analyze(const StitchList& stitches, const MachineSettings& settings)
{
    return walk::analyzed(stitches, settings);
}

// ---- Following a plan's edits ----

struct Follower::State {
    // The plan last followed and the settings it was walked with.
    bool any = false;
    StitchList plan;
    MachineSettings settings;
    // One run per chunk of `plan`, up to the chunk that holds its first end command.
    std::vector<walk::Run> runs;
    // The room of the runs before them, for the next follow's runs.
    std::vector<walk::Run> spare;
    // The density of the first gridRuns runs, which the analysis' walk takes whole (each
    // counting gridWork[k] units of its work), when it holds exactly those (gridHoldsRuns).
    StitchDensity::Grid grid;
    bool gridHoldsRuns = false;
    qsizetype gridRuns = 0;
    std::vector<std::int64_t> gridWork;
    qsizetype lastWalked = 0;
    bool lastFollowedGrid = false;
};

Follower::Follower() : m_state(std::make_unique<State>()) {}
Follower::~Follower() = default;

qsizetype Follower::lastWalkedCommands() const
{
    return m_state->lastWalked;
}

bool Follower::lastFollowedGrid() const
{
    return m_state->lastFollowedGrid;
}

Result Follower::follow(const StitchList& stitches, const MachineSettings& settings)
{
    using namespace walk;
    const std::lock_guard<std::mutex> lock(m_mutex);
    State& s = *m_state;
    const Walker walker(settings);
    qsizetype walked = 0;
    const auto walkChunk = [&](qsizetype k, const Needle& entry, Run& run) {
        run = Run();
        run.entry = entry;
        run.exit = entry;
        walker.walk(run, stitches.chunk(k), 0);
        walked += run.walked;
        return run.ended || !Cancellation::isCancelled();
    };

    // The runs of the plan followed before, by the chunk they walked: a chunk the new plan
    // shares, reached by the needle as before, adds what it added then.
    QHash<const void*, qsizetype> before;
    const bool sameWalk = s.any && !walkDiffers(s.settings, settings);
    if (sameWalk) {
        before.reserve(qsizetype(s.runs.size()));
        for (qsizetype k = 0; k < qsizetype(s.runs.size()); ++k)
            before.insert(s.plan.chunkIdentity(k), k);
    }
    std::vector<Run> runs = std::move(s.spare);
    runs.clear();
    runs.reserve(std::size_t(stitches.chunkCount()));
    std::vector<bool> kept(s.runs.size(), false); // old runs the new plan still holds
    std::vector<qsizetype> from;                  // the old run each new one is, or -1: walked now
    Needle needle;
    for (qsizetype k = 0; k < stitches.chunkCount(); ++k) {
        const auto found = before.constFind(stitches.chunkIdentity(k));
        if (found != before.constEnd() && !kept[std::size_t(*found)] && s.runs[std::size_t(*found)].entry.same(needle)) {
            kept[std::size_t(*found)] = true;
            runs.push_back(s.runs[std::size_t(*found)]);
            from.push_back(*found);
        } else {
            runs.emplace_back();
            from.push_back(-1);
            if (!walkChunk(k, needle, runs.back()))
                return Result(); // cancelled: what was kept stands
        }
        needle = runs.back().exit;
        if (runs.back().ended)
            break;
    }

    // The sum of the runs. A run after the listed flagged commands lets its own go; one whose
    // flagged commands are listed again after an edit before it finds them again.
    Run total;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        Run& run = runs[k];
        if (total.issues.size() >= maximumIssues) {
            run.issues.clear();
            run.issuesKept = false;
        } else if (!run.issuesKept) {
            Run again;
            if (!walkChunk(qsizetype(k), run.entry, again))
                return Result();
            run.issues = again.issues;
            run.issuesKept = true;
        }
        total.append(run, stitches.chunkStart(qsizetype(k)));
    }

    // The density. The grid holds the runs the walk takes whole; it takes out those the plan no
    // longer holds there and puts in the new ones, unless most changed (it is walked again
    // then). The run the walk stops in, if any, is put in for the report and taken out again,
    // so an edit past that point changes nothing and one before it costs what it changed.
    // The density walk ends at the first end command, also at one the walk above passes over
    // as invalid: the runs after it add nothing.
    const auto runCommands = [](const StitchList& plan, qsizetype k, const Run& run) {
        return plan.chunk(k).first(std::size_t(run.densityWalked()));
    };
    const auto entry = [](const Run& run) { return std::pair{run.entry.x, run.entry.y}; };
    const qsizetype count = [&runs] {
        for (std::size_t k = 0; k < runs.size(); ++k)
            if (runs[k].densityEnded())
                return qsizetype(k) + 1;
        return qsizetype(runs.size());
    }();
    std::vector<std::int64_t> work(std::size_t(count), 0);
    qsizetype whole = 0;     // the first runs, which the walk takes whole
    std::int64_t counted = 0; // the work it counts for them
    bool followGrid = s.gridHoldsRuns && sameWalk;
    if (followGrid) {
        // The runs surely taken whole: the grid's and the new ones among them, while their work
        // stays below the budget (the cells are checked once they are in). The walk goes on
        // from the first run the grid did not hold whole.
        std::vector<bool> staying(std::size_t(s.gridRuns), false);
        qsizetype putIn = 0;
        for (qsizetype k = 0; k < count && followGrid; ++k) {
            const qsizetype j = from[std::size_t(k)];
            std::optional<std::int64_t> w;
            if (j >= s.gridRuns) {
                break;
            } else if (j >= 0) {
                w = s.gridWork[std::size_t(j)];
            } else {
                const auto [x, y] = entry(runs[std::size_t(k)]);
                w = StitchDensity::Grid::work(runCommands(stitches, k, runs[std::size_t(k)]), x, y);
            }
            if (!w || counted + *w >= StitchDensity::workBudget)
                break;
            if (j >= 0 && j < s.gridRuns)
                staying[std::size_t(j)] = true;
            else
                ++putIn;
            work[std::size_t(k)] = *w;
            counted += *w;
            whole = k + 1;
            followGrid = putIn * 2 <= count;
        }
        qsizetype takenOut = 0;
        for (const bool stays : staying)
            takenOut += stays ? 0 : 1;
        followGrid = followGrid && (putIn + takenOut) * 2 <= std::max(whole, s.gridRuns);
        if (followGrid) {
            s.gridHoldsRuns = false;
            for (qsizetype j = 0; j < s.gridRuns; ++j)
                if (!staying[std::size_t(j)]) {
                    const auto [x, y] = entry(s.runs[std::size_t(j)]);
                    s.grid.add(runCommands(s.plan, j, s.runs[std::size_t(j)]), x, y, -1);
                }
            for (qsizetype k = 0; k < whole; ++k) {
                const qsizetype j = from[std::size_t(k)];
                if (j < 0 || j >= s.gridRuns) {
                    const auto [x, y] = entry(runs[std::size_t(k)]);
                    s.grid.add(runCommands(stitches, k, runs[std::size_t(k)]), x, y, 1);
                }
            }
            // Past the cell budget the walk may stop in those runs: the last ones come out again
            // until the cells are below it (the cells only grow along the walk).
            while (whole > 0 && s.grid.cellCount() >= StitchDensity::cellBudget) {
                --whole;
                const auto [x, y] = entry(runs[std::size_t(whole)]);
                s.grid.add(runCommands(stitches, whole, runs[std::size_t(whole)]), x, y, -1);
                counted -= work[std::size_t(whole)];
            }
        }
    }
    if (!followGrid) {
        s.gridHoldsRuns = false;
        s.grid.clear();
        whole = 0;
        counted = 0;
    }
    // The walk from there on, run by run, as far as it goes.
    std::optional<std::pair<qsizetype, StitchDensity::Grid::Taken>> stop;
    for (qsizetype k = whole; k < count; ++k) {
        const auto [x, y] = entry(runs[std::size_t(k)]);
        const StitchDensity::Grid::Taken taken = s.grid.take(runCommands(stitches, k, runs[std::size_t(k)]), x, y, counted);
        if (taken.stopped) {
            stop.emplace(k, taken);
            break;
        }
        work[std::size_t(k)] = taken.work;
        counted += taken.work;
        whole = k + 1;
    }
    if (Cancellation::isCancelled())
        return Result(); // the grid is walked again next time
    const double needleLimit = needleLimitOf(settings);
    const double threadLimit = threadLimitOf(settings);
    StitchDensityReport density = s.grid.report(needleLimit, threadLimit, !stop);
    if (stop) {
        const auto [x, y] = entry(runs[std::size_t(stop->first)]);
        s.grid.takeOut(runCommands(stitches, stop->first, runs[std::size_t(stop->first)]), x, y, stop->second);
    }
    work.resize(std::size_t(whole));
    s.gridWork = std::move(work);
    s.gridRuns = whole;
    s.gridHoldsRuns = true;
    s.lastFollowedGrid = followGrid;
    s.lastWalked = walked;
    s.plan = stitches;
    s.settings = settings;
    s.spare = std::move(s.runs);
    s.runs = std::move(runs);
    s.any = true;
    return finished(total, settings, std::move(density));
}

} // namespace MachineAnalysis

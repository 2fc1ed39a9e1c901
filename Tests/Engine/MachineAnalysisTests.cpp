#include <gtest/gtest.h>

#include "Engine/MachineAnalysis.h"
#include "Platform/Core/Cancellation.h"
#include "Support/CaseNames.h"
#include "Support/FollowedEdits.h"

#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <vector>

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace machine_analysis_tests {

namespace {

StitchPoint S(double x, double y) { return StitchPoint{x, y, StitchCommand::stitch, 0}; }
StitchPoint J(double x, double y) { return StitchPoint{x, y, StitchCommand::jump, 0}; }
StitchPoint T() { return StitchPoint{0, 0, StitchCommand::trim, 0}; }
StitchPoint C() { return StitchPoint{0, 0, StitchCommand::color, 1}; }
StitchPoint E() { return StitchPoint{0, 0, StitchCommand::end, 0}; }

const double notANumber = std::numeric_limits<double>::quiet_NaN();

QStringList ids(const MachineAnalysis::Result& r)
{
    QStringList out;
    for (const MachineWarning& w : r.warnings)
        out << w.id;
    return out;
}

QStringList issueIds(const MachineAnalysis::Result& r)
{
    QStringList out;
    for (const StitchInspectionIssue& i : r.issues)
        out << i.id();
    return out;
}

const MachineWarning* warning(const MachineAnalysis::Result& r, const char* id)
{
    for (const MachineWarning& w : r.warnings)
        if (w.id == QLatin1String(id))
            return &w;
    return nullptr;
}

// Whether `r` warns under `id` with exactly this severity, title and message.
::testing::AssertionResult warns(const MachineAnalysis::Result& r, const char* id, MachineWarning::Severity severity,
                                 const QString& title, const QString& message)
{
    const MachineWarning* w = warning(r, id);
    if (w == nullptr)
        return ::testing::AssertionFailure() << "no warning " << id;
    if (w->severity != severity)
        return ::testing::AssertionFailure() << id << ": severity " << int(w->severity) << ", expected " << int(severity);
    if (w->title != title)
        return ::testing::AssertionFailure() << id << ": title \"" << w->title.toStdString() << '"';
    if (w->message != message)
        return ::testing::AssertionFailure() << id << ": message \"" << w->message.toStdString() << '"';
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(MachineAnalysis, EmptyPlan)
{
    const MachineAnalysis::Result r = MachineAnalysis::analyze({}, MachineSettings{});
    EXPECT_EQ(r.stitchCount + r.jumpCount + r.trimCount + r.colorChangeCount, 0);
    EXPECT_FALSE(r.sewnBounds);
    EXPECT_FALSE(r.travelBounds);
    EXPECT_EQ(r.estimatedMinutes, 0.0);
    EXPECT_EQ(r.topThreadMetersEstimate, 0.0);
    EXPECT_EQ(r.bobbinMetersEstimate, 0.0);
    EXPECT_FALSE(r.fitsHoop);
    EXPECT_TRUE(r.density.complete);
    EXPECT_EQ(r.density.cellCount, 0);
    ASSERT_EQ(ids(r), QStringList{"empty"});
    EXPECT_EQ(r.warnings[0].severity, MachineWarning::Severity::info);
    EXPECT_EQ(r.warnings[0].title, "No stitches to sew");
    EXPECT_EQ(r.warnings[0].message, "Add or show an object, or wait for digitization to finish.");
    EXPECT_EQ(r.warningCount(), 0);

    MachineSettings invalid;
    invalid.hoopWidth = -1;
    EXPECT_EQ(ids(MachineAnalysis::analyze({}, invalid)), (QStringList{"settings", "empty"}));
}

TEST(MachineAnalysis, SingleStitchFiguresAndEstimates)
{
    const MachineAnalysis::Result r = MachineAnalysis::analyze({S(3, 4)}, MachineSettings{});
    EXPECT_EQ(r.stitchCount, 1);
    EXPECT_DOUBLE_EQ(r.sewingLengthMM, 5.0);
    EXPECT_DOUBLE_EQ(r.longestStitchMM, 5.0);
    ASSERT_TRUE(r.sewnBounds);
    ASSERT_TRUE(r.travelBounds);
    for (const Bounds2D& b : {*r.sewnBounds, *r.travelBounds}) {
        EXPECT_EQ(b.minX, 0.0);
        EXPECT_EQ(b.minY, 0.0);
        EXPECT_EQ(b.maxX, 3.0);
        EXPECT_EQ(b.maxY, 4.0);
    }
    EXPECT_DOUBLE_EQ(r.estimatedMinutes, 1.0 / 650 * 1.15);
    EXPECT_DOUBLE_EQ(r.topThreadMetersEstimate, (5.75 + 1) / 1000);
    EXPECT_DOUBLE_EQ(r.bobbinMetersEstimate, (2.25 + 0.5) / 1000);
    EXPECT_TRUE(r.fitsHoop);
    EXPECT_EQ(r.hoopAvailableWidthMM, 304.0);
    EXPECT_EQ(r.hoopAvailableHeightMM, 174.0);
    EXPECT_TRUE(r.warnings.isEmpty());
    EXPECT_TRUE(r.issues.isEmpty());
    EXPECT_EQ(r.density.peakPenetrations, 1);
}

TEST(MachineAnalysis, EstimatesCountTrimsColorsAndTravel)
{
    // 2 stitches, 1 trim, 1 colour change, a 10 mm jump.
    const MachineAnalysis::Result r = MachineAnalysis::analyze({S(1, 0), S(2, 0), T(), C(), J(12, 0)}, MachineSettings{});
    EXPECT_DOUBLE_EQ(r.travelLengthMM, 10.0);
    EXPECT_DOUBLE_EQ(r.estimatedMinutes, 2.0 / 650 * 1.15 + 2.0 / 60 + 8.0 / 60 + 10.0 / 500);
    EXPECT_DOUBLE_EQ(r.topThreadMetersEstimate, (1.15 * 2 + 2 + 8) / 1000);
    EXPECT_DOUBLE_EQ(r.bobbinMetersEstimate, (0.45 * 2 + 1) / 1000);
    ASSERT_TRUE(r.travelBounds);
    EXPECT_EQ(r.travelBounds->maxX, 12.0);
    EXPECT_EQ(r.sewnBounds->maxX, 2.0);
}

TEST(MachineAnalysis, JumpsAfterSewingNeedATrimOrThreadChange)
{
    struct Case {
        const char* name;
        QList<StitchPoint> plan;
        std::int64_t untrimmed;
        QStringList issues;
    };
    const std::vector<Case> cases = {
        {"stitch then jump", {S(1, 0), J(6, 0)}, 1, {"Untrimmed jump-1"}},
        {"trim before the jump", {S(1, 0), T(), J(6, 0)}, 0, {"Jump travel-2"}},
        {"colour change before the jump", {S(1, 0), C(), J(6, 0)}, 0, {"Jump travel-2"}},
        {"jump before sewing", {J(5, 0), S(5.5, 0)}, 0, {"Jump travel-0"}},
        {"0.1 mm jump after sewing", {S(1, 0), J(1, 0.1)}, 0, {}},
        {"two jumps after sewing", {S(1, 0), J(6, 0), J(11, 0)}, 2, {"Untrimmed jump-1", "Untrimmed jump-2"}},
        {"sewing again re-arms", {S(1, 0), T(), J(6, 0), S(6.5, 0), J(11, 0)}, 1, {"Jump travel-2", "Untrimmed jump-4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MachineAnalysis::Result r = MachineAnalysis::analyze(c.plan, MachineSettings{});
        EXPECT_EQ(r.untrimmedJumpCount, c.untrimmed);
        EXPECT_EQ(issueIds(r), c.issues);
        EXPECT_EQ(ids(r).contains("jumps"), c.untrimmed > 0);
    }
    const MachineAnalysis::Result r = MachineAnalysis::analyze({S(1, 0), J(6, 0), J(11, 0)}, MachineSettings{});
    EXPECT_TRUE(warns(r, "jumps", MachineWarning::Severity::warning, "2 untrimmed jumps",
                      "Travel after sewing has no preceding trim or thread change. Inspect the connecting threads and add "
                      "trims where needed."));
    EXPECT_DOUBLE_EQ(r.issues[0].lengthMM, 5.0);
}

TEST(MachineAnalysis, SafeAreaEdgeAndHoopFinding)
{
    // Approach in short steps so only the edge position is in question.
    auto plan = [](double x) { return QList<StitchPoint>{J(x - 1, 0), S(x, 0)}; };
    const MachineAnalysis::Result inside = MachineAnalysis::analyze(plan(152.0), MachineSettings{});
    EXPECT_EQ(inside.outsideHoopCount, 0);
    EXPECT_TRUE(inside.fitsHoop);

    const MachineAnalysis::Result outside = MachineAnalysis::analyze(plan(152.1), MachineSettings{});
    EXPECT_EQ(outside.outsideHoopCount, 1);
    EXPECT_FALSE(outside.fitsHoop);
    EXPECT_EQ(issueIds(outside), (QStringList{"Jump travel-0", "Outside hoop-1"}));
    EXPECT_NEAR(outside.issues[1].lengthMM, 1.0, 1e-9);
    EXPECT_TRUE(warns(outside, "hoop", MachineWarning::Severity::error, "Design exceeds the safe hoop area",
                      QString::fromUtf8("1 needle or travel position is outside the centered 304.0 \u00D7 174.0 mm safe "
                                        "area. Recenter, resize, or select a larger hoop.")));

    // A jump outside counts too, and a long stitch that leaves the hoop carries both issues.
    const MachineAnalysis::Result both = MachineAnalysis::analyze({J(140, 0), S(160, 0)}, MachineSettings{});
    EXPECT_EQ(issueIds(both), (QStringList{"Jump travel-0", "Long stitch-1", "Outside hoop-1"}));
    EXPECT_EQ(MachineAnalysis::analyze({J(0, -90), S(0, -89), S(0, -87)}, MachineSettings{}).outsideHoopCount, 2);
}

TEST(MachineAnalysis, InvalidSetupCountsNothingOutsideAndUsesSpeedOne)
{
    MachineSettings settings;
    settings.speedSPM = 0;
    const MachineAnalysis::Result r = MachineAnalysis::analyze({S(500, 0)}, settings);
    EXPECT_EQ(r.outsideHoopCount, 0);
    EXPECT_FALSE(r.fitsHoop);
    ASSERT_FALSE(r.warnings.isEmpty());
    EXPECT_EQ(r.warnings[0].id, "settings");
    EXPECT_EQ(r.warnings[0].severity, MachineWarning::Severity::error);
    EXPECT_EQ(r.warnings[0].title, "Check machine settings");
    EXPECT_EQ(r.warnings[0].message,
              "Use positive hoop dimensions and speed. The safety margin must leave a usable sewing area.");
    EXPECT_DOUBLE_EQ(r.estimatedMinutes, 1.0 * 1.15);

    settings.speedSPM = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(MachineAnalysis::analyze({S(1, 0)}, settings).estimatedMinutes, 1.0 / 650 * 1.15);
}

TEST(MachineAnalysis, InvalidCoordinatesAreCountedAndSkipped)
{
    const MachineAnalysis::Result r = MachineAnalysis::analyze(
        {S(1, 0), StitchPoint{notANumber, 0, StitchCommand::trim, 0}, StitchPoint{0, notANumber, StitchCommand::end, 0}, J(6, 0), S(7, 0)},
        MachineSettings{});
    EXPECT_EQ(r.invalidCoordinateCount, 2);
    EXPECT_EQ(r.trimCount, 0);       // the broken trim does not count as a trim ...
    EXPECT_EQ(r.untrimmedJumpCount, 1); // ... so the jump after it is untrimmed
    EXPECT_EQ(r.stitchCount, 2);     // the broken End does not stop the walk
    EXPECT_FALSE(r.fitsHoop);
    EXPECT_EQ(ids(r).first(), "invalid");
    EXPECT_EQ(r.warnings.first().message,
              "2 commands contain invalid coordinates. Repair the source before exporting.");
    EXPECT_EQ(r.warnings.first().title, "Invalid needle positions");
    EXPECT_EQ(r.warnings.first().severity, MachineWarning::Severity::error);
    // The density walk stops at the first broken command.
    EXPECT_TRUE(ids(r).contains("density-incomplete"));
    EXPECT_FALSE(r.density.complete);
}

TEST(MachineAnalysis, ThresholdsAreStrict)
{
    MachineSettings settings;
    // Exactly 7.0 mm is not long; 7.01 is. 0.00005 is not tiny; 0.2 is.
    const MachineAnalysis::Result r = MachineAnalysis::analyze({S(7, 0), S(14.01, 0), S(14.01005, 0), S(14.21005, 0)}, settings);
    EXPECT_EQ(r.longStitchCount, 1);
    EXPECT_EQ(r.tinyStitchCount, 1);
    EXPECT_EQ(issueIds(r), (QStringList{"Long stitch-1", "Tiny stitch-3"}));
    EXPECT_EQ(ids(r), (QStringList{"long", "tiny"}));
    EXPECT_EQ(r.warnings[0].title, "1 long stitch");
    EXPECT_EQ(r.warnings[0].severity, MachineWarning::Severity::warning);
    EXPECT_EQ(r.warnings[0].message,
              "Sewn segments exceed 7.0 mm. Adjust stitch type or angle, divide the object, or edit the stitch positions.");
    EXPECT_EQ(r.warnings[1].title, "1 short stitch");
    EXPECT_EQ(r.warnings[1].severity, MachineWarning::Severity::info);
    EXPECT_EQ(r.warnings[1].message,
              "Segments under 0.3 mm may be intentional tie stitches. Inspect clusters before removing them.");
    EXPECT_EQ(r.warningCount(), 1);
}

TEST(MachineAnalysis, FrequentTrimsFromFiftyOne)
{
    QList<StitchPoint> plan{S(1, 0)};
    for (int i = 0; i < 50; ++i)
        plan << T();
    EXPECT_FALSE(ids(MachineAnalysis::analyze(plan, MachineSettings{})).contains("trims"));
    plan << T();
    const MachineAnalysis::Result r = MachineAnalysis::analyze(plan, MachineSettings{});
    EXPECT_TRUE(warns(r, "trims", MachineWarning::Severity::info, "Frequent trims",
                      "This plan has 51 trims. Review object order and travel paths to reduce sewing interruptions."));
}

TEST(MachineAnalysis, IssueListIsCappedButCountersGoOn)
{
    QList<StitchPoint> plan;
    for (int i = 0; i < 3000; ++i)
        plan << S(i % 2 == 0 ? 8 : 0, 0);
    const MachineAnalysis::Result r = MachineAnalysis::analyze(plan, MachineSettings{});
    EXPECT_EQ(r.longStitchCount, 3000);
    EXPECT_EQ(r.issues.size(), 2000);
    EXPECT_EQ(r.issues.last().index, 1999);
    EXPECT_EQ(r.warnings.first().title, "3000 long stitches");
}

TEST(MachineAnalysis, CommandsAfterTheFirstEndDoNotCount)
{
    const MachineAnalysis::Result r = MachineAnalysis::analyze({S(1, 0), E(), S(2, 0), T(), J(50, 0)}, MachineSettings{});
    EXPECT_EQ(r.stitchCount, 1);
    EXPECT_EQ(r.trimCount, 0);
    EXPECT_EQ(r.jumpCount, 0);
    EXPECT_EQ(r.density.cellCount, 2); // thread in (0, 0), the penetration in (1, 0)
}

TEST(MachineAnalysis, DensityFindingsUseTheLimitsInUse)
{
    QList<StitchPoint> plan{J(0.5, 0.5)};
    for (int i = 0; i < 17; ++i)
        plan << S(0.5, 0.5);
    const MachineAnalysis::Result defaults = MachineAnalysis::analyze(plan, MachineSettings{});
    EXPECT_TRUE(warns(defaults, "density", MachineWarning::Severity::warning, "1 density hotspot",
                      "One-millimetre cells exceed 16 needle penetrations or 8.0 mm of sewn thread. Ties and underlay are "
                      "included. Review overlaps and corners; these are advisory thresholds, not a sew-out prediction."));

    MachineSettings settings;
    settings.densityNeedleLimit = 20;
    settings.densityThreadLimit = 12.5;
    EXPECT_EQ(warning(MachineAnalysis::analyze(plan, settings), "density"), nullptr);
    settings.densityNeedleLimit = 12;
    const MachineAnalysis::Result custom = MachineAnalysis::analyze(plan, settings);
    ASSERT_NE(warning(custom, "density"), nullptr);
    EXPECT_TRUE(warning(custom, "density")->message.startsWith("One-millimetre cells exceed 12 needle penetrations or 12.5 mm"));

    const MachineAnalysis::Result incomplete = MachineAnalysis::analyze({S(1, 0), J(20000, 0)}, MachineSettings{});
    EXPECT_TRUE(warns(incomplete, "density-incomplete", MachineWarning::Severity::warning, "Density map incomplete",
                      "This design exceeds the density analysis budget or contains invalid positions. No density "
                      "clearance is implied; inspect it in smaller sections."));
}

TEST(MachineAnalysis, FindingsFollowTheFixedOrder)
{
    MachineSettings settings;
    settings.hoopWidth = 20;
    settings.hoopHeight = 20;
    settings.margin = 0;
    QList<StitchPoint> plan{S(notANumber, 0), J(0.5, 0.5)};
    for (int i = 0; i < 17; ++i)
        plan << S(0.5, 0.5);
    plan << S(0.55, 0.5) << S(15, 0.5) << J(20, 0.5);
    for (int i = 0; i < 51; ++i)
        plan << T();
    const MachineAnalysis::Result r = MachineAnalysis::analyze(plan, settings);
    EXPECT_EQ(ids(r), (QStringList{"invalid", "hoop", "long", "jumps", "tiny", "trims", "density-incomplete"}));
    const MachineAnalysis::Result dense = MachineAnalysis::analyze(plan.mid(1), settings);
    EXPECT_EQ(ids(dense), (QStringList{"hoop", "long", "jumps", "tiny", "trims", "density"}));
}

namespace {

// A plan of `count` commands that gives every kind of finding: rows of short and tiny
// stitches, jumps after sewing and after trims, long stitches, colour changes, positions
// outside the default hoop, dense corners and, near the end, a command with no position.
QList<StitchPoint> mixedPlan(int count)
{
    QList<StitchPoint> plan;
    for (int i = 0; i < count; ++i) {
        const double x = double(i % 300) * 0.4 - 60;
        const double y = double(i / 300) * 0.3 - 40;
        if (i % 499 == 0)
            plan << T();
        else if (i % 1499 == 0)
            plan << C();
        else if (i % 401 == 0)
            plan << J(x + 5, y);
        else if (i % 613 == 0)
            plan << S(x + 12, y);
        else if (i % 5003 == 0)
            plan << S(200, y);
        else if (i == count - 50)
            plan << S(notANumber, y);
        else if (i % 29 == 0)
            plan << S(plan.last().x + 0.05, plan.last().y);
        else
            plan << S(x, y);
    }
    return plan;
}

} // namespace

// The figures, findings, flagged commands and density grid do not depend on how the plan is
// held: a list kept in chunks, also one whose chunks an edit has cut unevenly, is read where
// it lies and gives what the plain list gives, up to the first end command.
TEST(MachineAnalysis, APlanKeptInChunksGivesThePlainListsResult)
{
    const QList<StitchPoint> mixed = mixedPlan(30000);
    QList<StitchPoint> ended = mixed;
    ended.insert(21000, E());
    struct Case {
        const char* name;
        QList<StitchPoint> plan;
        QStringList findings;
    };
    const Case cases[] = {
        {"empty", {}, {"empty"}},
        {"one stitch", {S(3, 4)}, {}},
        {"every finding over several chunks", mixed, {"invalid", "hoop", "long", "jumps", "tiny", "trims", "density-incomplete", "density"}},
        {"an end in a later chunk", ended, {"hoop", "long", "jumps", "tiny", "density"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MachineAnalysis::Result plain = MachineAnalysis::analyze(c.plan, MachineSettings{});
        StitchList chunked(c.plan);
        EXPECT_EQ(MachineAnalysis::analyze(chunked, MachineSettings{}), plain);
        EXPECT_EQ(ids(plain), c.findings);
        if (c.plan.size() < 10000)
            continue;
        EXPECT_GT(plain.issues.size(), 100);
        // Cut unevenly by two edits: a stretch repeated after itself, then the repeat taken out.
        chunked.splice(100, 0, std::span<const StitchPoint>(c.plan.constData() + 100, 5000));
        chunked.splice(5100, 5000, std::span<const StitchPoint>());
        ASSERT_EQ(chunked.size(), c.plan.size());
        ASSERT_NE(chunked.chunkStart(1), StitchList(c.plan).chunkStart(1));
        EXPECT_EQ(MachineAnalysis::analyze(chunked, MachineSettings{}), plain);
    }
}

// A task that is cancelled stops the walk: an analysis superseded before it starts does no work.
TEST(MachineAnalysis, ACancelledTaskStopsTheWalk)
{
    const StitchList plan(mixedPlan(30000));
    const CancellationToken token;
    token.cancel();
    const Cancellation::Scope scope(token);
    const MachineAnalysis::Result r = MachineAnalysis::analyze(plan, MachineSettings{});
    EXPECT_EQ(r.stitchCount + r.jumpCount + r.trimCount + r.colorChangeCount + r.invalidCoordinateCount, 0);
    EXPECT_EQ(r.density.cellCount, 0);
}

} // namespace machine_analysis_tests

namespace machine_analysis_tests {

// The sewn length is the exact sum of the stitches rounded once: it does not depend on the
// order in which they come, also where adding them one by one would lose the small ones.
TEST(MachineAnalysis, TheSewnLengthDoesNotDependOnTheOrderOfTheStitches)
{
    const double tiny = std::ldexp(1.0, -60);
    QList<StitchPoint> small;
    for (int i = 0; i < 512; ++i)
        small << S(tiny, 0) << S(0, 0);
    const QList<StitchPoint> large{S(1, 0), S(0, 0)};
    const double exact = 2 + std::ldexp(1.0, -50);
    EXPECT_EQ(MachineAnalysis::analyze(large + small, MachineSettings{}).sewingLengthMM, exact);
    EXPECT_EQ(MachineAnalysis::analyze(small + large, MachineSettings{}).sewingLengthMM, exact);
}

// The analysis that follows a plan's edits gives after every edit what a fresh analysis of the
// whole plan gives (which does not depend on how the plan is cut into chunks), and an edit of
// one command walks only the chunk it lies in and the next one.
TEST(MachineAnalysis, AFollowingAnalysisEqualsAFreshOneAfterRandomEdits)
{
    QList<StitchPoint> start = mixedPlan(100000);
    start[start.size() - 50] = S(1, 1); // every position usable: the density grid follows
    StitchList plan(start);
    MachineSettings settings;
    MachineAnalysis::Follower follower;
    ASSERT_EQ(follower.follow(plan, settings), MachineAnalysis::analyze(plan, settings));

    std::mt19937 random(20261217);
    const auto below = [&random](qsizetype n) { return qsizetype(std::uniform_int_distribution<qsizetype>(0, n - 1)(random)); };
    const auto offset = [&random] { return std::uniform_real_distribution<double>(-3, 3)(random); };
    const auto somewhere = [&](StitchCommand command) {
        return StitchPoint{offset() * 20, offset() * 15, command, 0};
    };
    const StitchCommand kinds[] = {StitchCommand::stitch, StitchCommand::jump, StitchCommand::trim, StitchCommand::color};
    QList<StitchList> history{plan};
    int isolated = 0, followedGrid = 0, unusable = 0, unpositionedEnds = 0;
    bool undoNext = false;
    for (int step = 0; step < 160; ++step) {
        // An unusable position is taken back by the next edit, as a user would.
        const int what = undoNext ? 10 : int(below(14));
        SCOPED_TRACE(::testing::Message() << "step " << step << ", edit " << what);
        bool oneCommand = false;
        const MachineSettings settingsBefore = settings;
        switch (what) {
        case 0:
        case 1:
        case 2:
        case 3: { // a command dragged a little, often the last of its chunk
            const qsizetype k = below(plan.chunkCount());
            const qsizetype i = what == 3 ? plan.chunkStart(k) + qsizetype(plan.chunk(k).size()) - 1 : below(plan.size());
            StitchPoint p = plan.at(i);
            p.x += offset();
            p.y += offset();
            plan.replace(i, p);
            oneCommand = true;
            break;
        }
        case 4: { // a few commands inserted
            std::vector<StitchPoint> added(std::size_t(1 + below(5)));
            for (StitchPoint& p : added)
                p = somewhere(kinds[below(4)]);
            plan.splice(below(plan.size() + 1), 0, added);
            break;
        }
        case 5: // a few commands deleted, or a stretch of up to 3,000
            if (plan.size() > 10) {
                const qsizetype at = below(plan.size() - 5);
                plan.remove(at, std::min(plan.size() - at, below(4) == 0 ? 1 + below(3000) : 1 + below(5)));
            }
            break;
        case 6: { // a command of another kind, often the last of its chunk: the needle the next
                  // chunk starts from changes
            const qsizetype k = below(plan.chunkCount());
            const qsizetype i = below(2) == 0 ? plan.chunkStart(k) + qsizetype(plan.chunk(k).size()) - 1 : below(plan.size());
            StitchPoint p = plan.at(i);
            p.command = kinds[below(4)];
            plan.replace(i, p);
            oneCommand = true;
            break;
        }
        case 7: { // an end command put in, or the first one taken out
            const qsizetype end = plan.firstEndIndex();
            if (end < plan.size())
                plan.removeAt(end);
            else
                plan.insert(below(plan.size()), StitchPoint{0, 0, StitchCommand::end, 0});
            break;
        }
        case 8: { // a position the density grid cannot hold, or none at all, also on an end
                  // command (the walk counts one without a position as invalid and goes on; the
                  // density walk ends there); often taken back by the next edit
            const qsizetype end = plan.firstEndIndex();
            const qsizetype i = below(3) == 0 ? below(plan.size()) : below(plan.size() / 2);
            StitchPoint p = plan.at(i);
            if (unusable++ % 2 == 0) { // every other time an end command without a position
                p.command = StitchCommand::end;
                p.x = notANumber;
                ++unpositionedEnds;
                if (end < plan.size() && below(2) == 0)
                    plan.replace(end, StitchPoint{0, 0, StitchCommand::stitch, 0});
            } else {
                p.x = below(2) == 0 ? 12000.0 : notANumber;
            }
            plan.replace(i, p);
            undoNext = below(2) == 0;
            break;
        }
        case 9: { // a long stretch replaced by another part of the plan
            const qsizetype at = below(plan.size() / 2);
            const qsizetype from = below(plan.size() / 2);
            const QList<StitchPoint> copy = plan.mid(from, 10000).toList();
            plan.splice(at, std::min<qsizetype>(8000, plan.size() - at), copy);
            break;
        }
        case 10: // undone: an older plan comes back with its chunks
            plan = history[undoNext ? history.size() - 2 : below(history.size())];
            undoNext = false;
            break;
        case 11: // a setting the walk reads, or only weighs with
            switch (below(7)) {
            case 0: settings.longStitchThreshold = 3 + double(below(8)); break;
            case 1: settings.densityThreadLimit = 2 + double(below(8)); break;
            case 2: settings.speedSPM = 400 + double(below(800)); break;
            case 3: settings.densityNeedleLimit = below(3) == 0 ? std::nullopt : std::optional<double>(double(below(20))); break;
            case 4: settings.shortStitchThreshold = double(below(10)) / 10; break;
            case 5: settings.hoopWidth = 100 + double(below(300)); break;
            default: settings.margin = double(below(20)); break;
            }
            break;
        default: { // a colour change or a trim put in
            plan.insert(below(plan.size()), somewhere(below(2) == 0 ? StitchCommand::color : StitchCommand::trim));
            break;
        }
        }
        history.append(plan);
        const MachineAnalysis::Result before = MachineAnalysis::analyze(history[history.size() - 2], settingsBefore);
        const MachineAnalysis::Result followed = follower.follow(plan, settings);
        const MachineAnalysis::Result fresh = MachineAnalysis::analyze(plan, settings);
        ASSERT_EQ(followed, fresh);
        if (step % 8 == 0) {
            ASSERT_EQ(MachineAnalysis::analyze(plan.toList(), settings), fresh);
        }
        if (oneCommand) {
            ++isolated;
            EXPECT_LE(follower.lastWalkedCommands(), 4 * StitchList::chunkSize);
            // A grid the walk covered whole before and after follows the edit, unless the plan
            // ends within a few chunks (it is walked whole then).
            if (before.density.complete && fresh.density.complete && before.invalidCoordinateCount == 0
                && fresh.invalidCoordinateCount == 0 && plan.firstEndIndex() > 8 * StitchList::chunkSize) {
                EXPECT_TRUE(follower.lastFollowedGrid()) << plan.firstEndIndex();
                followedGrid += follower.lastFollowedGrid() ? 1 : 0;
            }
        }
    }
    // The random edits reached the cases that matter.
    EXPECT_GT(isolated, 30);
    EXPECT_GT(followedGrid, 10);
    EXPECT_GT(unpositionedEnds, 1);
}

// A follow the task cancels keeps what the follower had: the next one still equals a fresh
// analysis.
TEST(MachineAnalysis, ACancelledFollowKeepsWhatTheFollowerHad)
{
    StitchList plan(mixedPlan(30000));
    const MachineSettings settings;
    MachineAnalysis::Follower follower;
    follower.follow(plan, settings);
    plan.replace(12000, S(3, 3));
    {
        const CancellationToken token;
        token.cancel();
        const Cancellation::Scope scope(token);
        follower.follow(plan, settings);
    }
    plan.replace(20000, S(4, 4));
    EXPECT_EQ(follower.follow(plan, settings), MachineAnalysis::analyze(plan, settings));
}

} // namespace machine_analysis_tests

namespace machine_analysis_tests {

// A plan whose density walk stops early (past the work or the cell budget, or at a position the
// grid cannot hold) is followed as a fresh analysis gives it, and the grid follows a one-command
// edit on either side of where the walk stops: it holds the commands before that place, so an
// edit before it costs what it changed and one after it changes nothing.
TEST(MachineAnalysis, AFollowedPlanPastTheDensityBudgetsGivesTheFreshResult)
{
    QList<StitchPoint> overWork{J(-9999.5, 0.5)};
    for (int i = 0; i < 300; ++i)
        overWork << S(i % 2 == 0 ? 9999.5 : -9999.5, 0.5);
    QList<StitchPoint> overCells;
    for (int row = 0; row < 11; ++row)
        overCells << J(-9999.5, row + 0.5) << S(9999.5, row + 0.5);
    const QList<StitchPoint> farOut{J(0, 0), S(1, 1), S(10000.5, 1), S(2, 2)};
    struct Case {
        const char* name;
        QList<StitchPoint> unusable;
    };
    const Case cases[] = {{"past the work budget", overWork}, {"past the cell budget", overCells}, {"a position far out", farOut}};
    QList<StitchPoint> sane;
    for (int i = 0; i < 10 * int(StitchList::chunkSize); ++i)
        sane << S(double(i % 50) * 0.7, double(i / 500) * 0.4);
    const MachineSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StitchList plan(sane);
        MachineAnalysis::Follower follower;
        follower.follow(plan, settings);
        const qsizetype at = plan.size() / 2;
        plan.splice(at, 0, c.unusable);
        const MachineAnalysis::Result unusable = follower.follow(plan, settings);
        EXPECT_FALSE(unusable.density.complete);
        EXPECT_EQ(unusable, MachineAnalysis::analyze(plan, settings));
        // One command moved before the place the walk stops, then one after it.
        for (const qsizetype moved : {qsizetype(10), at - 100, at + c.unusable.size() + 100, plan.size() - 10}) {
            SCOPED_TRACE(moved);
            StitchPoint p = plan.at(moved);
            p.x += 0.35;
            plan.replace(moved, p);
            EXPECT_EQ(follower.follow(plan, settings), MachineAnalysis::analyze(plan, settings));
            EXPECT_TRUE(follower.lastFollowedGrid());
        }
        // Work put in before that place and taken out again moves it.
        const QList<StitchPoint> across{S(-40, 0), S(40, 0), S(-40, 0)};
        plan.splice(100, 0, across);
        EXPECT_EQ(follower.follow(plan, settings), MachineAnalysis::analyze(plan, settings));
        plan.remove(100, across.size());
        EXPECT_EQ(follower.follow(plan, settings), MachineAnalysis::analyze(plan, settings));
        plan.remove(at, c.unusable.size());
        const MachineAnalysis::Result usable = follower.follow(plan, settings);
        EXPECT_TRUE(usable.density.complete);
        EXPECT_EQ(usable, MachineAnalysis::analyze(plan, settings));
        plan.replace(plan.size() - 10, S(4, 4));
        EXPECT_EQ(follower.follow(plan, settings), MachineAnalysis::analyze(plan, settings));
        EXPECT_TRUE(follower.lastFollowedGrid());
    }
}

// A plan whose density walk stops at the work budget near its end, as a large opened design's
// does: each step of a drag of one command before that place equals a fresh analysis and
// follows the grid.
TEST(MachineAnalysis, ADragBeforeTheWorkBudgetStopsFollowsTheGrid)
{
    // Rows of stitches each crossing three cells: about 5.5 units a command.
    QList<StitchPoint> rows;
    for (int i = 0; i < 1'000'000; ++i)
        rows << S(-100 + (i % 2000) * 0.1, -75 + (i / 2000) * 0.3 + ((i & 1) ? 2.5 : 0));
    StitchList plan(rows);
    const MachineSettings settings;
    MachineAnalysis::Follower follower;
    const MachineAnalysis::Result opened = follower.follow(plan, settings);
    ASSERT_FALSE(opened.density.complete);
    ASSERT_EQ(opened, MachineAnalysis::analyze(plan, settings));
    for (int step = 0; step < 4; ++step) {
        StitchPoint p = plan.at(500000);
        p.x += 0.6;
        plan.replace(500000, p);
        EXPECT_EQ(follower.follow(plan, settings), MachineAnalysis::analyze(plan, settings));
        EXPECT_TRUE(follower.lastFollowedGrid());
        EXPECT_LE(follower.lastWalkedCommands(), 2 * StitchList::chunkSize);
    }
}

} // namespace machine_analysis_tests

namespace machine_analysis_tests {

namespace {

using FollowedEdits::Edit;
const double infinite = std::numeric_limits<double>::infinity();

// A plan of 5,014 commands over two chunks, ending in its end command.
QList<StitchPoint> followedStart()
{
    QList<StitchPoint> plan = FollowedEdits::plan(5013);
    plan << E();
    return plan;
}

struct FollowedSequence {
    const char* name;
    QList<Edit> edits;
};

void PrintTo(const FollowedSequence& c, std::ostream* os) { CaseNames::print(c.name, os); }

using namespace FollowedEdits;

const FollowedSequence followedSequences[] = {
    // Moves, inserts, deletes of up to 3,000, copies over the chunk border (one of them with the
    // plan's end command), limits and other settings changed between follows, a return to an
    // older plan and an end command whose position is not a number: the machine walk counts it as
    // invalid and goes on, the density walk ends there.
    {"TwentyThreeEditsOfAPlanOfTwoChunks",
     {move(1200, 0.4, -0.3), insert(4090, 3, 2, 2), limits(4, 1.0), copy(4000, 1017, 1500, false),
      move(2516, notANumber, 0), move(3000, 0.5, 0.5), remove(200, 900), limits(16, 1.2), copy(100, 2000, 3500, true),
      move(4100, -0.25, 0.75), threshold(4, 0.5), insert(10, 2, -1, -1, StitchCommand::jump), remove(3000, 3000),
      back(3), limits(-1, 1.5), move(1615, 0.1, 0.1), hoop(100, 80), copy(0, 1200, 900, false),
      insert(2000, 4, 0, 0, StitchCommand::trim), remove(50, 5), speed(900), back(1), move(1000, 1.5, -1.5)}},
    // The same edits without the end that has no position.
    {"TheSameEditsWithEveryPositionUsable",
     {move(1200, 0.4, -0.3), insert(4090, 3, 2, 2), limits(4, 1.0), copy(4000, 1017, 1500, false),
      move(3000, 0.5, 0.5), remove(200, 900), limits(16, 1.2), copy(100, 2000, 3500, true), move(4100, -0.25, 0.75),
      threshold(4, 0.5), remove(3000, 3000), back(3), limits(-1, 1.5), hoop(100, 80), copy(0, 1200, 900, false),
      speed(900), back(1), move(1000, 1.5, -1.5)}},
    // An end without a position in the first chunk, in the second, then taken out again.
    {"AnEndWithoutAPositionComesAndGoes",
     {limits(8, 1), place(700, notANumber, 1, StitchCommand::end), move(2, 0.3, 0.3), place(700, 3, 3),
      place(4500, 1, infinite, StitchCommand::end), move(4400, 0.3, 0.3), move(4600, 0.3, 0.3), remove(4500, 1)}},
    // An end far out of the grid: both walks stop there, the density walk incomplete.
    {"AnEndFarOut", {place(3000, 12000, 0, StitchCommand::end), move(100, 0.5, 0), remove(3000, 1)}},
    // Positions the density grid cannot hold or no position at all, kept for several follows.
    {"PositionsFarOutAndNotFinite",
     {move(4500, 1e300, 0), move(100, 0.2, 0), move(4500, -infinite, 0), limits(2, 0.5), move(4500, 9999.999, 0),
      move(200, 10000, 0), move(200, -12000, 0), back(5)}},
    // Settings changed with no edit between: the limits only weigh the grid, the others change
    // what the walk finds.
    {"SettingsChangedBetweenFollows",
     {limits(1, 0.5), limits(0.5, 8), limits(notANumber, 2), limits(-1, -1), threshold(2, 1), hoop(60, 40),
      hoop(310, 180), speed(0), speed(650), threshold(7, 0.3)}},
    // An older plan back after edits over both chunks, and back again.
    {"BackToOlderPlans",
     {move(10, 0.5, 0.5), copy(3000, 2000, 4000, true), remove(100, 3000), back(2), back(1), move(4096, 0.1, 0),
      insert(4096, 5, 1, 1), back(3), back(0)}},
    // Deletes of thousands and copies that cross the chunk border grow and shrink the chunks.
    {"DeletesAndCopiesOverTheChunkBorder",
     {remove(1000, 3000), copy(0, 2014, 2014, false), copy(1000, 3000, 3000, true), remove(4000, 2500),
      insert(4095, 6, 5, 5, StitchCommand::color), remove(0, 3000)}},
};

class FollowedSequences : public ::testing::TestWithParam<FollowedSequence> {};

// The analysis following a plan through a sequence of edits equals after every edit a fresh
// analysis of the same plan with the same settings, on every field.
TEST_P(FollowedSequences, EqualAFreshAnalysisAfterEveryEdit)
{
    FollowedEdits::Session session(followedStart());
    ASSERT_EQ(session.followed(), session.fresh());
    int k = 0;
    for (const Edit& edit : GetParam().edits) {
        session.apply(edit);
        const MachineAnalysis::Result fresh = session.fresh();
        ASSERT_EQ(session.followed(), fresh) << "after edit " << k << ": " << fresh.density.hotspotCount
                                             << " hotspots, peak " << fresh.density.peakThreadMM << " mm";
        ++k;
    }
}

INSTANTIATE_TEST_SUITE_P(MachineAnalysis, FollowedSequences, ::testing::ValuesIn(followedSequences), CaseNames::byName);

} // namespace

} // namespace machine_analysis_tests

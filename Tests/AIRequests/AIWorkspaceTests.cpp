/*
 * Checks what the assistant is told about a design and its past requests. Small builders make
 * shapes and task records, which go through the workspace functions to give a context, a list of
 * chat messages or a fingerprint. The context tests pin the limits on outline figures, stitch
 * settings and object counts, and the JSON form. The history tests pin how records become user and
 * assistant turns, and when a result counts as confirmed. The last test pins which project changes
 * alter the fingerprint.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "AIRequests/AIWorkspace.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectHistory.h"
#include "Model/VantorError.h"
#include "Support/QtPrinters.h"

namespace {

// Lists the four corners in order without repeating the first one, so a square counts as four
// points.
Contour square(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// The start point is not repeated at the end, so the contour holds exactly `points` points. The
// budget cases depend on that count.
Contour circle(double cx, double cy, double r, int points)
{
    Contour c;
    for (int i = 0; i < points; ++i) {
        const double a = 2.0 * std::numbers::pi * i / points;
        c.append({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
}

EmbroideryShape shape(QList<Contour> contours, QString name = "Object")
{
    EmbroideryShape s;
    s.name = std::move(name);
    s.polygonContours = std::move(contours);
    return s;
}

// 16 small separate circles holding `points` points in all.
QList<Contour> circles(int count, int points)
{
    QList<Contour> list;
    for (int i = 0; i < count; ++i) {
        // Spreads the remainder over the first circles so that the total is exact: 300 points over
        // 16 circles give 18 each with 12 left over, so twelve circles get 19 and four get 18.
        const int n = points / count + (i < points % count ? 1 : 0);
        // Centres 10 mm apart with a radius of 3 mm leave a 4 mm gap, so no circle lies inside
        // another and none can count as a hole.
        list.append(circle(i * 10.0, 0, 3, n));
    }
    return list;
}

// Fixes the arguments these tests do not vary. By default there are no stitches, the machine is
// the default one and nothing is selected.
VantorAIWorkflowContext build(const QList<EmbroideryShape>& shapes, const QList<StitchPoint>& stitches = {},
                              const MachineSettings& settings = {}, const QSet<QUuid>& selected = {})
{
    return VantorAIWorkspace::context(shapes, selected, "auto", "outlines", {}, stitches, settings);
}

// Hole count and area are given only while an outline stays within limits, per object and for the
// whole design. Sixteen outlines of 300 points use 4'800 points; a seventeenth would reach 5'100
// and gets no figures. Skipped objects use up nothing, so a later outline of 200 points still fits
// at exactly 5'000, while one of 201 does not.
TEST(AIWorkspaceContext, OutlineFiguresAndBudget)
{
    struct Case {
        const char* name;
        QList<EmbroideryShape> shapes;
        // Position in context.objects of the object to check, counted from 0, so the sixteenth of
        // twenty is 15.
        qsizetype object;
        // None means the object gets no figures at all, so its area must be absent as well.
        std::optional<std::int64_t> holes;
        // None means the area is not compared; whether it is present still follows from `holes`.
        std::optional<double> area;
    };
    QList<EmbroideryShape> twenty;
    for (int i = 0; i < 20; ++i) {
        EmbroideryShape s = shape({circle(0, 0, 5, 300)});
        s.offsetX = i * 20.0;
        twenty.append(s);
    }
    QList<EmbroideryShape> twentyAndSmall = twenty;
    twentyAndSmall.append(shape({circle(0, 50, 5, 200)}));
    QList<EmbroideryShape> twentyAndLarger = twenty;
    twentyAndLarger.append(shape({circle(0, 50, 5, 201)}));

    // A hole is subtracted and separate parts are added: 100 - 16 = 84 for the square with a hole,
    // 100 + 100 = 200 for the two squares. For a single object, 16 contours and 300 points still
    // get figures, while 17 contours or 301 points do not.
    const Case cases[] = {
        {"square with a hole", {shape({square(0, 0, 10), square(3, 3, 4)})}, 0, 1, 84.0},
        {"two squares", {shape({square(0, 0, 10), square(20, 0, 10)})}, 0, 0, 200.0},
        {"16 contours, 300 points", {shape(circles(16, 300))}, 0, 0, std::nullopt},
        {"17 contours", {shape(circles(17, 100))}, 0, std::nullopt, std::nullopt},
        {"301 points", {shape({circle(0, 0, 5, 301)})}, 0, std::nullopt, std::nullopt},
        {"sixteenth of twenty", twenty, 15, 0, std::nullopt},
        {"seventeenth of twenty", twenty, 16, std::nullopt, std::nullopt},
        {"200 points after twenty", twentyAndSmall, 20, 0, std::nullopt},
        {"201 points after twenty", twentyAndLarger, 20, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const VantorAIWorkflowContext context = build(c.shapes);
        const VantorAIObjectContext& object = context.objects.at(c.object);
        EXPECT_EQ(object.holeCount, c.holes) << c.name;
        EXPECT_EQ(object.areaMM2.has_value(), c.holes.has_value()) << c.name;
        if (c.area) {
            // The fallback of -1 makes a missing area fail the comparison instead of reading an
            // empty optional.
            EXPECT_NEAR(object.areaMM2.value_or(-1), *c.area, 1e-9) << c.name;
        }
        EXPECT_EQ(object.layerIndex, c.object);
        // Absent figures are absent keys, never null.
        const QByteArray json = context.encoded();
        // The key is searched for in the whole JSON, so the other objects matter too: the
        // seventeenth of twenty has no figures, but the first sixteen still put the key there.
        const bool anyFigures = std::any_of(context.objects.begin(), context.objects.end(),
                                            [](const VantorAIObjectContext& o) { return o.holeCount.has_value(); });
        EXPECT_EQ(json.contains("\"holeCount\""), anyFigures) << c.name;
        EXPECT_FALSE(json.contains("null")) << c.name;
    }
}

TEST(AIWorkspaceContext, StitchSettingsAreClamped)
{
    // Starts from default settings and applies one change, so each case shows the effect of a
    // single field. value() throws if the context has no stitch settings.
    const auto settingsOf = [](auto change) {
        EmbroideryShape s = shape({square(0, 0, 10)});
        StitchSettings settings;
        change(settings);
        s.stitchSettings = settings;
        return build({s}).objects.front().stitchSettings.value();
    };
    // This shape is given no stitch settings by the test, yet its context carries a full set of
    // defaults. Only fabricProfile stays empty, and its key is then left out of the JSON.
    const VantorAIStitchContext plain = build({shape({square(0, 0, 10)})}).objects.front().stitchSettings.value();
    EXPECT_EQ(plain.maxStitchLengthMM, 3.0);
    EXPECT_EQ(plain.pullCompensationMM, 0.0);
    EXPECT_EQ(plain.underlayStyle, "zigzag");
    EXPECT_EQ(plain.fillPattern, "staggered");
    EXPECT_EQ(plain.runningPasses, 1);
    EXPECT_EQ(plain.satinMode, "fixed");
    EXPECT_FALSE(plain.fabricProfile);
    EXPECT_FALSE(build({shape({square(0, 0, 10)})}).encoded().contains("fabricProfile"));

    struct Case {
        const char* name;
        VantorAIStitchContext context;
        double length, pull;
        std::int64_t passes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values outside a range move to its nearest end: stitch length to 0.8 to 7 mm, pull
    // compensation to 0 to 0.6 mm, passes to 1 to 3. NaN has no nearest end, since every ordering
    // comparison with it is false, so it becomes the default of 3 mm.
    const Case cases[] = {
        {"long", settingsOf([](auto& s) { s.maxStitchLength = 12; }), 7, 0, 1},
        {"short", settingsOf([](auto& s) { s.maxStitchLength = 0.5; }), 0.8, 0, 1},
        {"not a number", settingsOf([nan](auto& s) { s.maxStitchLength = nan; }), 3, 0, 1},
        {"pull high", settingsOf([](auto& s) { s.pullCompensation = 1.5; }), 3, 0.6, 1},
        {"pull negative", settingsOf([](auto& s) { s.pullCompensation = -0.2; }), 3, 0, 1},
        {"no passes", settingsOf([](auto& s) { s.runningPasses = 0; }), 3, 0, 1},
        {"many passes", settingsOf([](auto& s) { s.runningPasses = 5; }), 3, 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.context.maxStitchLengthMM, c.length) << c.name;
        EXPECT_EQ(c.context.pullCompensationMM, c.pull) << c.name;
        EXPECT_EQ(c.context.runningPasses, c.passes) << c.name;
    }
    const VantorAIStitchContext adaptive = settingsOf([](auto& s) {
        s.satinMode = StitchSettings::SatinMode::adaptive;
        s.fabricProfile = "Patch twill";
    });
    EXPECT_EQ(adaptive.satinMode, "adaptive");
    EXPECT_EQ(adaptive.fabricProfile, "Patch twill");
}

TEST(AIWorkspaceContext, QualityHoopColoursAndScope)
{
    EmbroideryShape a = shape({square(0, 0, 10)});
    a.colorHex = "#aabbcc";
    EmbroideryShape b = shape({square(20, 0, 10)});
    // Differs from the first colour only in letter case, so the two count as one colour. The
    // hidden shape's colour is not counted.
    b.colorHex = "#AABBCC";
    EmbroideryShape hidden = shape({square(40, 0, 10)});
    hidden.colorHex = "#112233";
    hidden.visible = false;
    MachineSettings small;
    small.hoopWidth = 100;
    small.hoopHeight = 100;
    // The margin comes off both sides: 100 - 2 * 60 = -20, which is reported as 0 and not as a
    // negative size.
    small.margin = 60;
    // Two colour changes split the stitches into three thread blocks. Blocks are counted from the
    // stitches and colours from the shapes, so 3 blocks and 1 colour can stand side by side.
    const QList<StitchPoint> stitches = {{0, 0, StitchCommand::stitch, 0},  {1, 0, StitchCommand::stitch, 0},
                                         {1, 0, StitchCommand::color, 1},   {2, 0, StitchCommand::stitch, 1},
                                         {2, 0, StitchCommand::color, 2},   {3, 0, StitchCommand::stitch, 2}};
    const VantorAIWorkflowContext context = build({a, b, hidden}, stitches, small, {hidden.id});
    EXPECT_EQ(context.objectCount, 2);
    EXPECT_EQ(context.quality.colors, 1);
    EXPECT_EQ(context.quality.threadBlocks, 3);
    EXPECT_EQ(context.quality.needleDensityLimit, 16.0);
    EXPECT_EQ(context.quality.threadDensityLimit, 8.0);
    EXPECT_EQ(context.hoop.widthMM, 0.0);
    EXPECT_EQ(context.hoop.heightMM, 0.0);
    EXPECT_EQ(context.scope, "selection"); // only the set's size decides
    // Runs from 0 to 30, across the two visible squares. Counting the hidden one, which ends at
    // 50, would give 50.
    EXPECT_EQ(context.widthMM, 30.0);
    EXPECT_EQ(context.jobFabric, "Cotton hoodie");
    EXPECT_EQ(context.stitchCapabilities, QStringList({"adaptive_satin", "density_diagnostics", "fabric_profiles"}));

    const VantorAIWorkflowContext empty = build({a});
    EXPECT_EQ(empty.quality.threadBlocks, 0);
    EXPECT_EQ(empty.scope, "all");
    EXPECT_EQ(empty.hoop.widthMM, 304.0);
}

TEST(AIWorkspaceContext, RefusesDesignsWithoutOrWithTooManyVisibleObjects)
{
    const QString refusal = "Open a design with visible editable regions first.";
    EmbroideryShape hidden = shape({square(0, 0, 10)});
    hidden.visible = false;
    QList<EmbroideryShape> many;
    // One object over the limit. Taking the last one away below leaves 2'000, which is still
    // accepted.
    for (int i = 0; i < 2'001; ++i)
        many.append(shape({{{0, 0}, {1, 0}, {0, 1}}}));
    // A design with only hidden shapes, an empty one and one that is too large are all refused
    // with the same message.
    for (const QList<EmbroideryShape>& shapes : {QList<EmbroideryShape>{hidden}, QList<EmbroideryShape>{}, many}) {
        try {
            build(shapes);
            // Without this, a design that is wrongly accepted would pass unnoticed, because the
            // check sits in the catch block.
            ADD_FAILURE() << "built";
        } catch (const VantorError& e) {
            EXPECT_EQ(e.message(), refusal);
        }
    }
    many.removeLast();
    EXPECT_EQ(build(many).objectCount, 2'000);
}

// JSON cannot express infinity, so a single bad angle makes the whole encoding fail instead of
// being written as some other value.
TEST(AIWorkspaceContext, EncodingRefusesANonFiniteNumber)
{
    EmbroideryShape s = shape({square(0, 0, 10)});
    s.angle = std::numeric_limits<double>::infinity();
    EXPECT_THROW(build({s}).encoded(), JsonEncodingError);
}

VantorAITaskRecord task(QString prompt, QString status, std::optional<QString> summary = std::nullopt)
{
    VantorAITaskRecord r;
    r.prompt = std::move(prompt);
    r.status = std::move(status);
    r.summary = std::move(summary);
    return r;
}

// Each record gives two messages, the prompt as the user and the result as the assistant. Of eight
// records the last six remain, oldest first: p2 to p7 make 12 messages, and s7 is in the last one.
TEST(AIWorkspaceHistory, LastSixRecordsAsTurns)
{
    QList<VantorAITaskRecord> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.append(task(QString("p%1").arg(i), "Failed", QString("s%1").arg(i)));
    const auto messages = VantorAIWorkspace::history(tasks, {});
    ASSERT_EQ(messages.size(), 12);
    EXPECT_EQ(messages[0].role, "user");
    EXPECT_EQ(messages[0].content, "p2");
    EXPECT_EQ(messages[1].role, "assistant");
    EXPECT_EQ(messages[1].content, "Local result: Failed. s2");
    EXPECT_EQ(messages[11].content, "Local result: Failed. s7");
    EXPECT_TRUE(VantorAIWorkspace::history({}, {}).isEmpty());
    // A long prompt is cut to 2'000 characters. A record without a summary gets a fixed sentence
    // saying that no changes are confirmed.
    EXPECT_EQ(VantorAIWorkspace::history({task(QString(2'100, 'x'), "Planning")}, {})[0].content.size(), 2'000);
    EXPECT_EQ(VantorAIWorkspace::history({task("p", "Planning")}, {})[1].content, "Local result: Planning. No confirmed changes.");
}

TEST(AIWorkspaceHistory, AppliedRecordsAreConfirmedOnlyForTheCurrentOutlines)
{
    QList<EmbroideryShape> shapes;
    QStringList ids;
    for (int i = 0; i < 20; ++i) {
        shapes.append(shape({square(i * 20.0, 0, 10)}));
        // Stored in upper case although the message lists ids in lower case, so objects must be
        // matched whatever the case of the id.
        ids.append(shapes.last().id.toString(QUuid::WithoutBraces).toUpper());
    }
    VantorAITaskRecord applied = task("Recolour", "Applied", "Done.");
    // The result counts as confirmed only while the current outlines still give this same
    // fingerprint.
    applied.resultFingerprint = ProjectFingerprint::outlines(shapes);
    // The leading id belongs to no object. It must be skipped without using up one of the twelve
    // places in the list.
    applied.affectedObjectIDs = QStringList{QUuid::createUuid().toString(QUuid::WithoutBraces)} + ids;

    const QString confirmed = VantorAIWorkspace::history({applied}, shapes)[1].content;
    QStringList expectedIDs;
    // Only the first twelve of the twenty objects still present are named.
    for (int i = 0; i < 12; ++i)
        expectedIDs.append(ids[i].toLower());
    EXPECT_EQ(confirmed, "Local result: Applied. Confirmed in the current design. Done. Referenced objects still present: "
                             + expectedIDs.join(','));

    QList<EmbroideryShape> moved = shapes;
    // Moving one object by 1 mm changes the outlines' fingerprint, so the same record becomes a
    // historical result.
    moved[0].offsetX += 1;
    EXPECT_TRUE(VantorAIWorkspace::history({applied}, moved)[1].content.startsWith(
        "Local result: Applied. Historical result in another copy or an earlier design state; do not assume it remains "
        "applied. Done."));
    VantorAITaskRecord other = applied;
    // The fingerprint still matches, but a record that is not "Applied" gets neither the confirmed
    // nor the historical remark.
    other.status = "Ready for review";
    EXPECT_TRUE(VantorAIWorkspace::history({other}, shapes)[1].content.startsWith("Local result: Ready for review. Done."));
}

TEST(AIWorkspaceHistory, RecipesFitWithin1950Characters)
{
    VantorAIWorkflow workflow;
    VantorAIOperation big;
    big.kind = "pattern";
    big.target = "background";
    // With its surrounding text this recipe no longer fits, so it is left out whole and not cut
    // short. The search goes on after it, which is why the small recipe behind it still appears.
    big.parameters.pattern = QString(1'900, 'z');
    VantorAIOperation small;
    small.kind = "recolor";
    small.target = "artwork";
    small.parameters.baseColor = "#112233";
    small.parameters.scaleMM = 2.5;
    workflow.operations = {big, small};
    VantorAITaskRecord applied = task("p", "Applied", "Done.");
    applied.workflow = workflow;
    const QString content = VantorAIWorkspace::history({applied}, {})[1].content;
    EXPECT_FALSE(content.contains("Historical recipe pattern"));
    // Only the parameters that were set appear in the recipe, so the two values give exactly two
    // keys.
    EXPECT_TRUE(content.endsWith(R"( Historical recipe recolor targeting artwork: {"baseColor":"#112233","scaleMM":2.5}.)"))
        << content.toStdString();

    VantorAITaskRecord notApplied = applied;
    // The workflow is still in the record, but recipes are not repeated for an edit that was not
    // applied.
    notApplied.status = "Not applied";
    EXPECT_FALSE(VantorAIWorkspace::history({notApplied}, {})[1].content.contains("recipe"));
}

TEST(AIWorkspaceFingerprint, IgnoresRevisionsAndTasksOnly)
{
    ProjectFile project;
    project.name = "Design";
    project.shapes = {shape({square(0, 0, 10)})};
    const QString base = VantorAIWorkspace::fingerprint(project);
    EXPECT_EQ(base.size(), 64);

    ProjectFile withHistory = project;
    ProjectRevision revision;
    revision.title = "v1";
    revision.projectData = "{}";
    revision.contentHash = QString(64, 'a');
    withHistory.revisions = QList<ProjectRevision>{revision};
    withHistory.aiTasks = QList<VantorAITaskRecord>{task("p", "Applied")};
    // Saving a revision or adding a task record must leave the fingerprint alone, since neither
    // changes the design itself.
    EXPECT_EQ(VantorAIWorkspace::fingerprint(withHistory), base);

    ProjectFile moved = project;
    moved.shapes.edit(0).offsetX = 1;
    ProjectFile machine = project;
    // Default machine settings still count as a change, because having them differs from having
    // none.
    machine.machineSettings = MachineSettings{};
    ProjectFile job = project;
    job.productionJob = ProductionJob{};
    job.productionJob->customer = "ACME";
    // Each copy differs from the base in one place only, so a failure points at the part that the
    // fingerprint misses.
    for (const ProjectFile& changed : {moved, machine, job})
        EXPECT_NE(VantorAIWorkspace::fingerprint(changed), base);
}

} // namespace

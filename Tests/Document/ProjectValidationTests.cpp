/*
 * Checks which sentence project validation fails with, at and just past each limit, and which
 * fault wins when a project has several. Changes are applied to a minimal project, and the outcome
 * is compared with the fixed sentences below. The same cases run through the plain check and
 * through a ContentCheck that lives across projects, since remembered measurements must not alter
 * a verdict. The later tests cover the limit on flattened curve points and a seeded walk of edits
 * near that limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "Document/ProjectTestSupport.h"
#include "Document/ProjectValidation.h"
#include "Model/VantorError.h"

using namespace ProjectTestSupport;

namespace {

// The sentences are written out here rather than taken from the code, so a change of wording fails
// the tests. Cases that expect another text show an error passed through from a deeper check.
const QString kHistory = QStringLiteral("The AI task history is invalid.");
const QString kReferences = QStringLiteral("The AI task history contains invalid object references.");
const QString kFingerprint = QStringLiteral("The AI task history contains an invalid revision fingerprint.");
const QString kVersion = QStringLiteral("This project requires a newer version of Tavolin Vantor.");
const QString kOutlineSize = QStringLiteral("The project exceeds the supported outline size.");
const QString kCoordinates = QStringLiteral("The project contains invalid outline coordinates.");
const QString kSampled = QStringLiteral("The project exceeds the supported sampled outline size.");
const QString kStitchPlan = QStringLiteral("The project contains an invalid or oversized stitch plan.");
const QString kRevisions = QStringLiteral("Project revision storage exceeds the supported size.");

// The sentence validate() throws (any user-facing error), or an empty text when it passes.
// The sentence validation fails with, or nothing; through `remembering` when given.
QString outcome(const ProjectFile& p, ProjectValidation::ContentCheck* remembering = nullptr)
{
    // Only user-facing errors become text. Any other exception escapes and fails the test, so it
    // cannot be mistaken for a verdict.
    try {
        if (remembering)
            ProjectValidation::validate(p, *remembering);
        else
            ProjectValidation::validate(p);
        return QString();
    } catch (const UserFacingError& e) {
        return e.message();
    }
}

// A record that passes validation as it stands, so a case has to spoil only the member it is
// about.
VantorAITaskRecord task()
{
    VantorAITaskRecord t;
    t.prompt = QStringLiteral("Make it blue");
    t.status = QStringLiteral("Applied");
    return t;
}

// Creates the list with one valid task on first use and returns the existing list afterwards, so
// index 0 exists and repeated calls in one case change the same record.
QList<VantorAITaskRecord>& tasks(ProjectFile& p)
{
    if (!p.aiTasks)
        p.aiTasks = QList<VantorAITaskRecord>{task()};
    return *p.aiTasks;
}

// Creates the record only when absent, so a case can call this twice and keep what the first call
// set.
PreservedArtwork& artwork(ProjectFile& p)
{
    if (!p.retainedArtwork)
        p.retainedArtwork = PreservedArtwork{};
    return *p.retainedArtwork;
}

QList<EmbroideryShape> copies(const EmbroideryShape& shape, qsizetype n) { return QList<EmbroideryShape>(n, shape); }

// A circle of four curve nodes, 90 m across: it flattens into many placed points.
EmbroideryShape largeCircle()
{
    const double r = 90000.0;
    // The factor is the usual handle length for drawing a quarter circle with one cubic curve.
    // With r = 90000 it gives about 49706, so anchors and handles stay inside the coordinate limit
    // of 100000.
    const double k = 0.5522847498 * r;
    BezierContour contour;
    const Point2D anchors[4] = {{r, 0}, {0, r}, {-r, 0}, {0, -r}};
    const Point2D tangents[4] = {{0, k}, {-k, 0}, {0, -k}, {k, 0}};
    for (int i = 0; i < 4; ++i) {
        BezierNode node;
        node.anchor = anchors[i];
        // The handles lie on either side of the anchor along its tangent. For the first node,
        // (90000, 0), the incoming one is near (90000, -49706) and the outgoing one near (90000,
        // 49706), pointing towards the next anchor at (0, 90000).
        node.incoming = Point2D{anchors[i].x - tangents[i].x, anchors[i].y - tangents[i].y};
        node.outgoing = Point2D{anchors[i].x + tangents[i].x, anchors[i].y + tangents[i].y};
        node.mode = BezierNodeMode::smooth;
        contour.nodes.append(node);
    }
    EmbroideryShape circle;
    circle.bezierContours = QList<BezierContour>{contour};
    return circle;
}

// Counts points after flattening and placement, over all contours. This is the number the sampled
// limit is about, as opposed to the nodes stored in the shape.
qsizetype placedPoints(const EmbroideryShape& shape)
{
    qsizetype count = 0;
    for (const Contour& c : shape.validatedTransformedContours())
        count += c.size();
    return count;
}

// A shape of `points` polygon points in one contour.
EmbroideryShape polygon(qsizetype points)
{
    EmbroideryShape s;
    Contour c;
    c.reserve(points);
    // Points run in rows of 1000 spaced 0.01 apart, so point 1000 is at (0, 0.01). Even 200001
    // points stay within 10 units, and only their number can break a limit.
    for (qsizetype i = 0; i < points; ++i)
        c.append(Point2D{double(i % 1000) * 0.01, double(i / 1000) * 0.01});
    s.polygonContours = {c};
    return s;
}

// Only the length matters to the storage limit; the cases below pass with zero bytes that are no
// project at all.
QByteArray bytes(qsizetype n) { return QByteArray(n, '\0'); }

// In UTF-16 this takes five units, so 2000 repeats have a size() of 10000 and must still pass a
// limit of 2000. The limits on prompt, summary and status therefore count visible characters, not
// units or code points.
const QString kEmoji = QStringLiteral("\U0001F469\u200D\U0001F4BB"); // one character of three code points

} // namespace

TEST(ProjectValidation, EachCheckFiresWithItsSentence)
{
    struct Case {
        const char* name;
        std::function<void(ProjectFile&)> change;
        QString expected;
    };
    // The groups follow the order in which validation checks things. Limits come in pairs, the
    // last accepted value and the first refused one, so a comparison that is off by one fails one
    // of the two.
    const std::vector<Case> cases = {
        {"empty project passes", [](ProjectFile&) {}, QString()},
        // 1. AI task history.
        {"100 tasks", [](ProjectFile& p) { p.aiTasks = QList<VantorAITaskRecord>(100, task()); }, QString()},
        {"101 tasks", [](ProjectFile& p) { p.aiTasks = QList<VantorAITaskRecord>(101, task()); }, kHistory},
        {"prompt 2000", [](ProjectFile& p) { tasks(p)[0].prompt = kEmoji.repeated(2000); }, QString()},
        {"prompt 2001", [](ProjectFile& p) { tasks(p)[0].prompt = QString(2001, 'p'); }, kHistory},
        {"status 80", [](ProjectFile& p) { tasks(p)[0].status = QString(80, 's'); }, QString()},
        {"status 81", [](ProjectFile& p) { tasks(p)[0].status = QString(81, 's'); }, kHistory},
        {"summary 2000", [](ProjectFile& p) { tasks(p)[0].summary = kEmoji.repeated(2000); }, QString()},
        {"summary 2001", [](ProjectFile& p) { tasks(p)[0].summary = QString(2001, 's'); }, kHistory},
        {"status 80 emoji", [](ProjectFile& p) { tasks(p)[0].status = kEmoji.repeated(80); }, QString()},
        {"status 81 emoji", [](ProjectFile& p) { tasks(p)[0].status = kEmoji.repeated(81); }, kHistory},
        {"requestID 120", [](ProjectFile& p) { tasks(p)[0].requestID = QString(120, 'r'); }, QString()},
        {"requestID 121", [](ProjectFile& p) { tasks(p)[0].requestID = QString(121, 'r'); }, kHistory},
        {"usage without estimate", [](ProjectFile& p) { tasks(p)[0].usage = VantorAIUsage{}; }, QString()},
        {"cost 9999.99", [](ProjectFile& p) { tasks(p)[0].usage = VantorAIUsage{.estimatedUSD = 9999.99}; }, QString()},
        {"cost 10000", [](ProjectFile& p) { tasks(p)[0].usage = VantorAIUsage{.estimatedUSD = 10000}; }, kHistory},
        {"cost -0.01", [](ProjectFile& p) { tasks(p)[0].usage = VantorAIUsage{.estimatedUSD = -0.01}; }, kHistory},
        {"cost NaN", [](ProjectFile& p) { tasks(p)[0].usage = VantorAIUsage{.estimatedUSD = std::nan("")}; }, kHistory},
        {"invalid workflow passes its own error",
         [](ProjectFile& p) { tasks(p)[0].workflow = VantorAIWorkflow{}; },
         QStringLiteral("AI returned an invalid workflow. Your original design is unchanged.")},
        {"lower-case affected id",
         [](ProjectFile& p) { tasks(p)[0].affectedObjectIDs = QStringList{"3f2504e0-4f89-11d3-9a0c-0305e82c3301"}; },
         QString()},
        {"2000 affected ids",
         [](ProjectFile& p) { tasks(p)[0].affectedObjectIDs = QStringList(2000, "3F2504E0-4F89-11D3-9A0C-0305E82C3301"); },
         QString()},
        {"2001 affected ids",
         [](ProjectFile& p) { tasks(p)[0].affectedObjectIDs = QStringList(2001, "3F2504E0-4F89-11D3-9A0C-0305E82C3301"); },
         kReferences},
        {"empty affected id", [](ProjectFile& p) { tasks(p)[0].affectedObjectIDs = QStringList{QString()}; }, kReferences},
        {"affected id without hyphens",
         [](ProjectFile& p) { tasks(p)[0].affectedObjectIDs = QStringList{"3F2504E04F8911D39A0C0305E82C3301"}; },
         kReferences},
        {"fingerprint of 63 digits", [](ProjectFile& p) { tasks(p)[0].resultFingerprint = QString(63, 'a'); }, kFingerprint},
        {"upper-case fingerprint", [](ProjectFile& p) { tasks(p)[0].resultFingerprint = QString(64, 'A'); }, kFingerprint},
        {"lower-case fingerprint", [](ProjectFile& p) { tasks(p)[0].resultFingerprint = QString(64, 'a'); }, QString()},
        {"first pass over every record before the second",
         [](ProjectFile& p) {
             // The first record has a bad reference and the second a status that is too long. The
             // status wins, so lengths are checked in all records before references are checked in
             // any; a single pass would report the reference first.
             tasks(p)[0].affectedObjectIDs = QStringList{QStringLiteral("nope")};
             p.aiTasks->append(task());
             p.aiTasks->last().status = QString(81, 's');
         },
         kHistory},
        // 2. Version.
        {"version 1", [](ProjectFile& p) { p.version = 1; }, QString()},
        {"version 4", [](ProjectFile& p) { p.version = 4; }, QString()},
        {"version 0", [](ProjectFile& p) { p.version = 0; }, kVersion},
        {"version -1", [](ProjectFile& p) { p.version = -1; }, kVersion},
        {"version 5", [](ProjectFile& p) { p.version = 5; }, kVersion},
        {"history before version",
         [](ProjectFile& p) {
             // Both faults are present, and the history sentence must win over the version
             // sentence.
             p.version = 5;
             p.aiTasks = QList<VantorAITaskRecord>(101, task());
         },
         kHistory},
        // 3. Outline objects.
        {"5000 objects", [](ProjectFile& p) { p.shapes = copies(square("s"), 4998); artwork(p).shapes = copies(square("s"), 2); }, QString()},
        {"4999 + 2 objects", [](ProjectFile& p) { p.shapes = copies(square("s"), 4999); artwork(p).shapes = copies(square("s"), 2); }, kOutlineSize},
        {"200000 raw points", [](ProjectFile& p) { p.shapes = {polygon(150000)}; artwork(p).shapes = {polygon(50000)}; }, QString()},
        {"200001 raw points", [](ProjectFile& p) { p.shapes = {polygon(150000)}; artwork(p).shapes = {polygon(50001)}; }, kOutlineSize},
        {"infinite rotation",
         [](ProjectFile& p) {
             p.shapes = {square("s")};
             p.shapes.edit(0).rotation = std::numeric_limits<double>::infinity();
         },
         kCoordinates},
        {"NaN spacing", [](ProjectFile& p) { artwork(p).shapes = {square("s")}; artwork(p).shapes[0].spacing = std::nan(""); }, kCoordinates},
        {"infinite angle", [](ProjectFile& p) { p.shapes = {square("s")}; p.shapes.edit(0).angle = -std::numeric_limits<double>::infinity(); }, kCoordinates},
        {"placement error passes through",
         [](ProjectFile& p) {
             // The value is finite but 0.001 past the limit of 100000, so the test for non-finite
             // numbers lets it through and placing the outline fails with its own sentence.
             p.shapes = {square("s")};
             p.shapes.edit(0).polygonContours[0][1].x = 100000.001;
         },
         QStringLiteral("An outline contains invalid coordinates.")},
        // 4. Stitch plans.
        {"stitch at the limit", [](ProjectFile& p) { p.importedStitches = QList<StitchPoint>{stitch(100000, -100000, 1000), stitch(0, 0, 0)}; }, QString()},
        {"stitch beyond x", [](ProjectFile& p) { p.importedStitches = QList<StitchPoint>{stitch(100000.5, 0)}; }, kStitchPlan},
        {"stitch beyond -y", [](ProjectFile& p) { p.importedStitches = QList<StitchPoint>{stitch(0, -100000.5)}; }, kStitchPlan},
        {"stitch NaN y", [](ProjectFile& p) { p.importedStitches = QList<StitchPoint>{stitch(0, std::nan(""))}; }, kStitchPlan},
        {"stitch infinite x", [](ProjectFile& p) { p.importedStitches = QList<StitchPoint>{stitch(std::numeric_limits<double>::infinity(), 0)}; }, kStitchPlan},
        {"colour -1", [](ProjectFile& p) { p.importedStitches = QList<StitchPoint>{stitch(0, 0, -1)}; }, kStitchPlan},
        {"colour 1001", [](ProjectFile& p) { p.importedStitches = QList<StitchPoint>{stitch(0, 0, 1001)}; }, kStitchPlan},
        {"1000000 stitches", [](ProjectFile& p) { p.importedStitches = QList<StitchPoint>(1000000, stitch(1, 1)); }, QString()},
        {"1000001 stitches", [](ProjectFile& p) { p.importedStitches = QList<StitchPoint>(1000001, stitch(1, 1)); }, kStitchPlan},
        {"preserved edits checked on their own",
         [](ProjectFile& p) {
             // Together the two plans hold two million stitches, twice the limit for one, and
             // still pass: the limit applies to each plan and not to their sum.
             p.importedStitches = QList<StitchPoint>(1000000, stitch(1, 1));
             p.retainedStitchEdits = PreservedStitchPlan{};
             p.retainedStitchEdits->stitches = QList<StitchPoint>(1000000, stitch(1, 1));
         },
         QString()},
        {"bad preserved edit",
         [](ProjectFile& p) {
             p.retainedStitchEdits = PreservedStitchPlan{};
             p.retainedStitchEdits->stitches = {stitch(0, 0, 1001)};
         },
         kStitchPlan},
        // 5. Revision storage.
        {"revisions 96 MiB - 1",
         [](ProjectFile& p) {
             // The sizes add up to 50000000 + 50663295 = 100663295, one byte under 96 * 1048576.
             // Neither revision is near the limit alone, so it is the sum that counts.
             p.revisions = QList<ProjectRevision>(2);
             (*p.revisions)[0].projectData = bytes(50000000);
             (*p.revisions)[1].projectData = bytes(100663295 - 50000000);
         },
         QString()},
        {"revisions 96 MiB",
         [](ProjectFile& p) {
             // One byte more makes the sum exactly 96 MiB, which is already refused: the limit
             // itself is excluded, unlike the counts of objects, points and stitches above.
             p.revisions = QList<ProjectRevision>(2);
             (*p.revisions)[0].projectData = bytes(50000000);
             (*p.revisions)[1].projectData = bytes(100663296 - 50000000);
         },
         kRevisions},
        // The order of the checks.
        {"version before outlines", [](ProjectFile& p) { p.version = 9; p.shapes = copies(square("s"), 5001); }, kVersion},
        {"outlines before stitch plans",
         [](ProjectFile& p) {
             // The bad scale and the bad colour index would each fail alone; the outline is
             // reported because outlines are checked first.
             p.shapes = {square("s")};
             p.shapes.edit(0).scaleX = std::nan("");
             p.importedStitches = QList<StitchPoint>{stitch(0, 0, -1)};
         },
         kCoordinates},
        {"stitch plans before revisions",
         [](ProjectFile& p) {
             // The revision is at the refused size, but the colour index of -1 is found before
             // revision storage is measured.
             p.importedStitches = QList<StitchPoint>{stitch(0, 0, -1)};
             p.revisions = QList<ProjectRevision>(1);
             (*p.revisions)[0].projectData = bytes(100663296);
         },
         kStitchPlan},
    };
    // A check that remembers what it measured gives every sentence too, in the same order,
    // also when it checked another project before.
    ProjectValidation::ContentCheck remembering;
    for (const Case& c : cases) {
        // Each case starts from a new project, so only the remembering check carries anything over
        // from one case to the next.
        ProjectFile p = minimalProject();
        c.change(p);
        EXPECT_EQ(outcome(p), c.expected) << c.name;
        EXPECT_EQ(outcome(p, &remembering), c.expected) << c.name << ", remembering";
    }
}

TEST(ProjectValidation, SampledOutlineBudgetCountsPlacedPoints)
{
    // A large circle of four curve nodes flattens into many placed points, so a few such
    // shapes pass the raw count and still lift the placed total above 200,000.
    const EmbroideryShape circle = largeCircle();
    // The number is measured rather than written down, so the test follows a change in how finely
    // curves are flattened.
    const qsizetype perShape = placedPoints(circle);
    ASSERT_GT(perShape, 4);
    // This is the smallest number of circles whose points exceed 200000. With 300 points each it
    // would be 666 + 1 = 667: 666 circles give 199800 and pass, 667 give 200100 and fail.
    const qsizetype needed = 200000 / perShape + 1;
    // At four nodes a circle the raw count must stay within its own limit; otherwise the outline
    // size sentence would come first and hide the one tested here.
    ASSERT_LE(needed * 4, 200000);

    ProjectFile p = minimalProject();
    p.shapes = copies(circle, needed - 1);
    EXPECT_EQ(outcome(p), QString());
    p.shapes.append(circle);
    EXPECT_EQ(outcome(p), kSampled);
}

TEST(ProjectValidation, EmptyCurveListContributesNoRawPoints)
{
    // As a plain polygon this is one point past the raw limit. A curve list that is present but
    // empty takes the place of the polygon in the raw count, which then comes to zero.
    EmbroideryShape s = polygon(200001);
    s.bezierContours = QList<BezierContour>{};
    // Past the raw count, the placement decides; its verdict passes through unchanged.
    QString placement;
    // Asks the shape itself what placement says. The text stays empty if it does not throw, so the
    // test holds whether placement accepts or refuses such a shape.
    try {
        (void)s.validatedTransformedContours();
    } catch (const UserFacingError& e) {
        placement = e.message();
    }
    ProjectFile p = minimalProject();
    p.shapes = {s};
    EXPECT_EQ(outcome(p), placement);
    EXPECT_NE(outcome(p), kOutlineSize);
}

namespace {

// The verdict of one check: its sentence and whether a coordinate failed; empty when it passes.
QString verdictOf(const std::function<void()>& check)
{
    try {
        check();
        return QString();
    } catch (const UserFacingError& e) {
        // The suffix makes the comparison cover the kind of failure as well as its sentence; two
        // checks with the same sentence but a different coordinate flag would not be equal.
        return e.message() + (ProjectValidation::isCoordinateFailure(e) ? QStringLiteral(" [coordinate]") : QString());
    }
}

} // namespace

// Edit after edit near the limits, the check that remembers what it measured gives the
// verdict of the full check, whatever the edits changed.
TEST(ProjectValidation, ARememberingCheckGivesTheFullChecksVerdictAfterEveryEdit)
{
    const EmbroideryShape circle = largeCircle();
    const qsizetype perShape = placedPoints(circle);
    // Rounded down, this is the most circles that still pass. The walk starts two below it, and
    // preserved artwork adds two, so with artwork the design sits at the limit and one more circle
    // exceeds it.
    const qsizetype atLimit = 200000 / perShape;

    // The fixed seed keeps a failure repeatable, and the step number in the assertion tells where
    // it happened.
    std::mt19937 random(7);
    ShapeList shapes(copies(circle, atLimit - 2));
    std::optional<PreservedArtwork> artwork;
    // One check serves the whole walk, so whatever it remembers from earlier steps, failed ones
    // included, is still there when the next design is checked.
    ProjectValidation::ContentCheck check;
    QStringList seen;
    for (int step = 0; step < 120; ++step) {
        // Needs at least one shape, since it divides by the size. The removal below keeps the last
        // shape for that reason.
        const auto index = [&random, &shapes] { return qsizetype(random() % shapes.size()); };
        // These edits stay in shapes and add up over the steps, moving the placed total back and
        // forth across the limit.
        switch (random() % 5) {
        case 0: shapes.edit(index()).scaleX = (random() % 2) ? 0.25 : 1.0; break; // fewer placed points, or as many
        case 1: shapes.insert(index(), circle); break;
        case 2: if (shapes.size() > 1) shapes.removeAt(index()); break;
        case 3: artwork = (random() % 2) ? std::optional<PreservedArtwork>() : PreservedArtwork{copies(circle, 2), {}, {}, {}, {}}; break;
        case 4: shapes.move(index(), index()); break;
        }
        // Now and then a candidate with one fault, sharing every other shape, as an edit's is.
        ShapeList candidate = shapes;
        // Two of six draws put a fault into the copy only, so shapes stays free of these faults.
        // An unscaled circle shifted by 20000 reaches 110000, past the limit of 100000.
        switch (random() % 6) {
        case 0: candidate.edit(index()).rotation = std::numeric_limits<double>::quiet_NaN(); break;
        case 1: candidate.edit(index()).offsetX = 20000.0; break; // beyond the coordinate limit
        default: break;
        }
        // About one step in four brings stitch commands, and half of those have the refused colour
        // index -1.
        const std::optional<QList<StitchPoint>> commands =
            (random() % 4) ? std::nullopt : std::optional<QList<StitchPoint>>({stitch(0, 0, random() % 2 ? 0 : -1)});
        // The candidate goes first, so the check often meets a failure just before the design it
        // came from and must not let that failure colour the second verdict.
        for (const ShapeList* checked : {&candidate, &shapes}) {
            // The full check works from a plain list and keeps nothing between calls, which makes
            // its verdict the reference.
            const QString full = verdictOf([&] { ProjectValidation::validateContent(checked->toList(), artwork, commands); });
            ASSERT_EQ(verdictOf([&] { check.validate(*checked, artwork, commands); }), full) << step;
            seen << full;
        }
    }
    // The walk met a passing design and each kind of failure its edits can make.
    seen.removeDuplicates();
    // The five are a pass, a non-finite number, a coordinate past the limit, too many placed
    // points and a bad stitch plan. The count is exact, so a new seed, step count or set of edits
    // may need a longer walk to meet them all.
    EXPECT_EQ(seen.size(), 5) << seen.join(u'|').toStdString();
}

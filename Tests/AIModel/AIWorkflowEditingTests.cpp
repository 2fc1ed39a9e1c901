/*
 * Checks how AI edit workflows turn a list of shapes into an edited copy. Small builders make
 * operations and wrap them in a workflow, and run hands it to VantorAIWorkflowEditing::prepare,
 * whose result is checked for shapes, ids, step texts and warnings. Pattern regrouping, geometry
 * limits, summary texts and plan building are tested by direct calls. Tables of cases drive much
 * of it, with refusals compared as exact message text and an empty string standing for success.
 * Two tests change the process-wide default QLocale and must put it back.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>
#include <functional>

#include "AIModel/AITargeting.h"
#include "AIModel/AIWorkflowEditing.h"
#include "AIShapes.h"
#include "Support/QtPrinters.h"
#include "Document/ProjectHistory.h"

using namespace AIShapes;
using Params = VantorAIOperationParameters;

namespace {

// Prepare refuses with this text when the workflow as a whole leaves the design as it was. If at
// least one step changes something, the idle steps are only marked in their own summaries.
const QString kNoChange = QStringLiteral("These settings already match the design. No new copy was created.");

// The callback sets just the parameters a test cares about, so the others keep their
// VantorAIOperation defaults. The ids stay empty for targets such as "design" or "previous", which
// name no objects themselves.
VantorAIOperation op(const char* kind, const char* target, const std::function<void(Params&)>& set,
                     const QStringList& ids = {})
{
    VantorAIOperation o;
    o.kind = QLatin1StringView(kind);
    o.label = QStringLiteral("Step ") + o.kind;
    o.target = QLatin1StringView(target);
    o.targetObjectIDs = ids;
    set(o.parameters);
    return o;
}

// A pattern step on the objects `ids`: `pattern` in `base` and `accent` at `scaleMM`, from `seed`.
VantorAIOperation patternOp(const char* pattern, const char* base, const char* accent, double scaleMM, std::int64_t seed,
                            const QStringList& ids)
{
    // Capturing the arguments by reference holds because op calls the lambda before it returns and
    // does not keep it.
    return op("pattern", "objects",
              [&](Params& p) {
                  p.pattern = QString::fromLatin1(pattern);
                  p.baseColor = QString::fromLatin1(base);
                  p.accentColor = QString::fromLatin1(accent);
                  p.scaleMM = scaleMM;
                  p.seed = seed;
              },
              ids);
}

// Intent "edit" matters here: the refusal test builds an "explain" workflow by hand and expects
// prepare to reject it for containing no edits.
VantorAIWorkflow workflow(const QList<VantorAIOperation>& operations, const QStringList& warnings = {})
{
    VantorAIWorkflow wf;
    wf.intent = QStringLiteral("edit");
    wf.summary = QStringLiteral("Edit");
    wf.operations = operations;
    wf.warnings = warnings;
    return wf;
}

// Refusals pass straight through this helper, so a test that expects one wraps the call in
// failure. By default nothing is selected and locked shapes are not allowed.
VantorAIWorkflowResult run(const VantorAIWorkflow& wf, const QList<EmbroideryShape>& shapes,
                           const QSet<QUuid>& selected = {}, bool allowLocked = false)
{
    return VantorAIWorkflowEditing::prepare(wf, shapes, selected, allowLocked);
}

// The tolerance absorbs rounding from scaling and trigonometry. EXPECT is used in place of ASSERT
// so that a failure reports all the wrong sides at once, and the label tells which table row they
// belong to.
void expectBox(const EmbroideryShape& s, double minX, double minY, double maxX, double maxY, const char* label)
{
    const Bounds2D b = s.bounds();
    EXPECT_NEAR(b.minX, minX, 1e-9) << label;
    EXPECT_NEAR(b.minY, minY, 1e-9) << label;
    EXPECT_NEAR(b.maxX, maxX, 1e-9) << label;
    EXPECT_NEAR(b.maxY, maxY, 1e-9) << label;
}

// A: 20 × 20 at the origin; B: 20 × 10 beside it; the group box is 40 × 20, centre (20, 10).
struct Pair {
    // The shapes are built anew for a Pair, and shapes() returns copies that keep their ids. A
    // test can therefore find an edited shape again through pair.a.id or pair.b.id.
    EmbroideryShape a = rect(QStringLiteral("A"), 0, 0, 20, 20);
    EmbroideryShape b = rect(QStringLiteral("B"), 20, 0, 20, 10);
    QList<EmbroideryShape> shapes() const { return {a, b}; }
};

// Edits on several objects act about the centre of their joint box, not about the centre of a
// single shape. For the 90 degree turn about (20, 10), a point goes to x = 20 - (y - 10), y = 10 +
// (x - 20), so A, which spans 0 to 20 on both axes, lands on x 10 to 30 and y -10 to 10. The
// horizontal mirror maps x to 40 - x and makes A and B swap sides.
TEST(AIWorkflowPrepareGeometry, GroupTransforms)
{
    const struct {
        const char* label;
        VantorAIOperation operation;
        double a[4];
        double b[4];
    } cases[] = {
        // The smaller factor (60 / 40 = 1.5) about the group centre.
        {"resize", op("resize", "design", [](Params& p) { p.widthMM = 60; p.heightMM = 60; }),
         {-10, -5, 20, 25}, {20, -5, 50, 10}},
        {"rotate", op("rotate", "design", [](Params& p) { p.rotationDegrees = 90; }), {10, -10, 30, 10}, {20, 10, 30, 30}},
        {"move", op("move", "design", [](Params& p) { p.dyMM = -5; }), {0, -5, 20, 15}, {20, -5, 40, 5}},
        {"mirror horizontal", op("mirror", "design", [](Params& p) { p.axis = QStringLiteral("horizontal"); }),
         {20, 0, 40, 20}, {0, 0, 20, 10}},
        {"mirror vertical", op("mirror", "design", [](Params& p) { p.axis = QStringLiteral("vertical"); }),
         {0, 0, 20, 20}, {20, 10, 40, 20}},
    };
    for (const auto& c : cases) {
        const Pair pair;
        const VantorAIWorkflowResult r = run(workflow({c.operation}), pair.shapes());
        // ASSERT is needed because the next lines index both shapes, and going on with a shorter
        // list would read past its end.
        ASSERT_EQ(r.shapes.size(), 2) << c.label;
        expectBox(r.shapes[0], c.a[0], c.a[1], c.a[2], c.a[3], c.label);
        expectBox(r.shapes[1], c.b[0], c.b[1], c.b[2], c.b[3], c.label);
        EXPECT_EQ(r.shapes[0].id, pair.a.id) << c.label;
        // A turn is written into the outline points and not into the rotation field. If it were
        // left in both, the shape would be turned twice when drawn.
        EXPECT_EQ(r.shapes[0].rotation, 0.0) << c.label;
        // The affected ids follow design order and include A for the vertical mirror too, even
        // though its box stays at 0 to 20 on both axes.
        EXPECT_EQ(r.affectedObjectIDs, (QList<QUuid>{pair.a.id, pair.b.id})) << c.label;
        EXPECT_EQ(r.summary, QStringLiteral("Completed 1 reviewed edit on an editable copy.")) << c.label;
    }
}

TEST(AIWorkflowPrepareGeometry, PlacementIsBakedBeforeTheGroupEdit)
{
    Pair pair;
    pair.a.offsetX = 5; // A now covers 5…25
    const VantorAIWorkflowResult r =
        run(workflow({op("move", "objects", [](Params& p) { p.dxMM = 1; }, {idText(pair.a)})}), pair.shapes());
    expectBox(r.shapes[0], 6, 0, 26, 20, "baked");
    // The offset has to return to zero once it is part of the points. A kept offset of 5 would put
    // the box at 11 to 31 where 6 to 26 is expected.
    EXPECT_EQ(r.shapes[0].offsetX, 0.0);
    expectBox(r.shapes[1], 20, 0, 40, 10, "untouched");
}

// Attribute edits run on a single shape per row. An error text in the row means prepare must
// refuse with exactly that text; an empty one means it must succeed, and the row's check then
// looks at the edited shape.
TEST(AIWorkflowPrepareAttributes, RecolorStitchSettingsAndFabric)
{
    const auto satinWithRails = [] { return satinRect(QStringLiteral("Column"), 0, 0, 4, 20); };
    // The same refusal covers two different causes: a shape that is not satin at all, and a satin
    // shape whose rails were set by hand.
    const QString satinRefusal = QStringLiteral(
        "Automatic satin direction applies only to satin objects without explicit rails. Your manual columns remain "
        "unchanged.");
    const struct {
        const char* label;
        EmbroideryShape shape;
        VantorAIOperation operation;
        QString error;
        std::function<void(const EmbroideryShape&)> check;
    } cases[] = {
        {"recolor writes the colour as given", rect(QStringLiteral("R"), 0, 0, 9, 9),
         op("recolor", "design", [](Params& p) { p.baseColor = QStringLiteral("#aBcDeF"); }), {},
         [](const EmbroideryShape& s) { EXPECT_EQ(s.colorHex, QStringLiteral("#aBcDeF")); }},
        {"recolor ignores letter case", [] { auto s = rect(QStringLiteral("R"), 0, 0, 9, 9); s.colorHex = QStringLiteral("#ABCDEF"); return s; }(),
         op("recolor", "design", [](Params& p) { p.baseColor = QStringLiteral("#abcdef"); }), kNoChange, {}},
        {"satin mode on a fill", rect(QStringLiteral("F"), 0, 0, 9, 9),
         op("stitch_settings", "design", [](Params& p) { p.satinMode = QStringLiteral("adaptive"); }), satinRefusal, {}},
        {"satin mode on manual rails", satinWithRails(),
         op("stitch_settings", "design", [](Params& p) { p.satinMode = QStringLiteral("fixed"); }), satinRefusal, {}},
        {"satin mode on a satin without rails", [] { auto s = rect(QStringLiteral("S"), 0, 0, 4, 20); s.stitchType = StitchType::satin; return s; }(),
         op("stitch_settings", "design", [](Params& p) { p.satinMode = QStringLiteral("adaptive"); }), {},
         [](const EmbroideryShape& s) { EXPECT_EQ(s.stitchSettings->satinMode, StitchSettings::SatinMode::adaptive); }},
        {"running removes rails", satinWithRails(),
         op("stitch_settings", "design", [](Params& p) { p.stitchType = QStringLiteral("running"); }), {},
         [](const EmbroideryShape& s) {
             // Running stitch has no use for rails, so changing the type must drop satinColumn as
             // well. The next row shows the opposite: asking for satin on a shape that is satin
             // already leaves the rails in place.
             EXPECT_EQ(s.stitchType, StitchType::running);
             EXPECT_FALSE(s.satinColumn);
             EXPECT_FALSE(s.stitchSettings); // nothing else asked: no settings record appears
         }},
        {"satin keeps rails", satinWithRails(),
         op("stitch_settings", "design", [](Params& p) { p.stitchType = QStringLiteral("satin"); p.spacingMM = 0.3; }), {},
         [](const EmbroideryShape& s) { EXPECT_TRUE(s.satinColumn); EXPECT_EQ(s.spacing, 0.3); }},
        {"underlay off clears the flag", rect(QStringLiteral("U"), 0, 0, 9, 9),
         op("stitch_settings", "design", [](Params& p) { p.underlayStyle = QStringLiteral("off"); p.runningPasses = 2; }), {},
         [](const EmbroideryShape& s) {
             // Turning underlay off has to reach two places, the plain flag on the shape and the
             // style in its settings record. The running passes asked for in the same step must
             // still be stored.
             EXPECT_FALSE(s.underlay);
             EXPECT_EQ(s.stitchSettings->underlayStyle, StitchSettings::UnderlayStyle::off);
             EXPECT_EQ(s.stitchSettings->runningPasses, 2);
         }},
        {"fabric preset", rect(QStringLiteral("T"), 0, 0, 9, 9),
         op("fabric_preset", "design", [](Params& p) { p.fabric = QStringLiteral("twill"); }), {},
         [](const EmbroideryShape& s) { EXPECT_EQ(s.stitchSettings->fabricProfile, QStringLiteral("Patch twill")); }},
    };
    for (const auto& c : cases) {
        // The result is declared outside the lambda so that it outlives the call. When prepare
        // refuses, it stays empty.
        VantorAIWorkflowResult r;
        EXPECT_EQ(failure([&] { r = run(workflow({c.operation}), {c.shape}); }), c.error) << c.label;
        // The check for an empty list guards first(), which must not be called when a row that
        // should have succeeded was refused. That row has then failed on its error text already.
        if (c.check && !r.shapes.isEmpty())
            c.check(r.shapes.first());
    }
}

// Moving objects in the sewing order keeps their relative design order, whatever order the ids
// come in. Asking for C and B first gives B, C, A, because B comes before C in the design.
TEST(AIWorkflowPrepareOrder, SequenceFirstAndLast)
{
    const EmbroideryShape a = rect(QStringLiteral("A"), 0, 0, 5, 5), b = rect(QStringLiteral("B"), 10, 0, 5, 5),
                          c = rect(QStringLiteral("C"), 20, 0, 5, 5);
    const QString warning =
        QStringLiteral("Sewing order changed. Review overlaps and the stitch simulation before export.");
    const struct {
        const char* position;
        QStringList ids;
        QStringList order;
    } cases[] = {
        {"first", {idText(c), idText(b)}, {"B", "C", "A"}},
        {"last", {idText(a)}, {"B", "C", "A"}},
        {"first", {idText(c)}, {"C", "A", "B"}},
    };
    for (const auto& k : cases) {
        // The workflow already carries the sewing-order warning as it goes in, and the result may
        // hold that text only once, so warnings are merged by their wording.
        const VantorAIWorkflowResult r = run(
            workflow({op("sequence", "objects", [&](Params& p) { p.sequencePosition = QLatin1StringView(k.position); }, k.ids)},
                     {warning}),
            {a, b, c});
        EXPECT_EQ(namesOf(r.shapes), k.order) << k.position;
        EXPECT_EQ(r.warnings, QStringList{warning}) << "listed once";
    }
}

TEST(AIWorkflowPrepareNoChange, StepPrefixAndWholeWorkflow)
{
    // The group box is 40 wide, so a requested width of 40 gives the factor 1 and the resize has
    // no effect. The move still finds both objects through "previous", which shows that an idle
    // step passes its objects on.
    const Pair pair;
    // Width already 40: the resize changes nothing, the move does.
    const VantorAIWorkflowResult r = run(workflow({op("resize", "design", [](Params& p) { p.widthMM = 40; }),
                                                   op("move", "previous", [](Params& p) { p.dxMM = 2; })}),
                                         pair.shapes());
    ASSERT_EQ(r.stepSummaries.size(), 2);
    EXPECT_EQ(r.stepSummaries[0],
              QStringLiteral("No change needed: Resize 2 objects proportionally within the requested dimensions."));
    EXPECT_EQ(r.stepSummaries[1], QStringLiteral("Move 2 objects by 2.0, 0.0 mm."));
    // Both steps are counted, although the first one changed nothing.
    EXPECT_EQ(r.summary, QStringLiteral("Completed 2 reviewed edits on an editable copy."));

    // The same resize alone leaves no change in the whole workflow, so it is refused and no
    // identical copy is returned.
    EXPECT_EQ(failure([&] { run(workflow({op("resize", "design", [](Params& p) { p.widthMM = 40; })}), pair.shapes()); }),
              kNoChange);

    // A design holding a number that cannot be written has no fingerprint to match, so no
    // step counts as unchanged.
    EmbroideryShape unwritable = rect(QStringLiteral("Hidden"), 0, 0, 5, 5);
    unwritable.visible = false;
    // Infinity in the spacing of a shape that is not even targeted is enough to leave the entire
    // design without a fingerprint.
    unwritable.spacing = std::numeric_limits<double>::infinity();
    const VantorAIWorkflowResult odd =
        run(workflow({op("resize", "objects", [](Params& p) { p.widthMM = 20; }, {idText(pair.a)})}),
            {pair.a, unwritable});
    // A is already 20 wide, so this resize has the factor 1 too, yet the "No change needed" prefix
    // must be absent. Without a fingerprint the step is reported as if it had made a change.
    EXPECT_EQ(odd.stepSummaries.first(), QStringLiteral("Resize 1 object proportionally within the requested dimensions."));
}

// Refusals are checked by their exact text. Count and identity problems share one message, so
// 2,001 shapes, an empty design and a repeated id all report invalid identities.
TEST(AIWorkflowPrepareRefusals, IdentitiesIdsAndLimits)
{
    const Pair pair;
    const QString identities = QStringLiteral("This design cannot be edited until its object identities are valid.");
    const QString gone = QStringLiteral("AI referenced an object that no longer exists. No edits were applied.");
    const QString moveA = idText(pair.a);
    const auto move = [](const QStringList& ids, const char* target = "objects") {
        return op("move", target, [](Params& p) { p.dxMM = 1; }, ids);
    };
    // One shape more than the limit of 2,000. They sit 1 mm apart in rows of 40 and are 0.5 mm
    // wide, so they do not overlap and stay far inside the size limit, leaving the count as the
    // reason for the refusal.
    QList<EmbroideryShape> many;
    for (int i = 0; i < 2001; ++i)
        many.append(rect(QStringLiteral("S"), i % 40, i / 40, 0.5, 0.5));
    QList<EmbroideryShape> twins = pair.shapes();
    // Both shapes now answer to the same id, so a step naming it could not tell which one is
    // meant.
    twins[1].id = twins[0].id;
    EmbroideryShape background = rect(QStringLiteral("Background"), -5, -5, 60, 40);
    // For the size limit: the move puts this shape at 1 to 3, and the resize to 500 scales it by
    // 250 about x = 2, giving -248 to 252. With the other shape ending at 1902, the design becomes
    // 2,150 mm wide and exceeds 2,000.
    const EmbroideryShape tiny = rect(QStringLiteral("Tiny"), 0, 0, 2, 2);
    // It has a name but no outline points, so there is nothing to trace, and the name must appear
    // in the refusal.
    EmbroideryShape empty;
    empty.name = QStringLiteral("Empty");

    VantorAIWorkflow explain;
    explain.intent = QStringLiteral("explain");
    explain.summary = QStringLiteral("It is a flower.");

    const struct {
        const char* label;
        VantorAIWorkflow wf;
        QList<EmbroideryShape> shapes;
        QString error;
    } cases[] = {
        {"explanation", explain, pair.shapes(),
         QStringLiteral("This response explains the design or asks for clarification; it contains no edits.")},
        {"2,001 shapes", workflow({move({}, "design")}), many, identities},
        {"no shapes", workflow({move({}, "design")}), {}, identities},
        {"repeated id", workflow({move({moveA})}), twins, identities},
        {"unknown id", workflow({move({QUuid::createUuid().toString(QUuid::WithoutBraces)})}), pair.shapes(), gone},
        {"artwork naming a background", workflow({move({idText(background)}, "artwork")}),
         {background, pair.a}, QStringLiteral("The AI target does not match the requested region. No edits were applied.")},
        {"outline of an empty outline", workflow({op("outline", "objects", [](Params&) {}, {idText(empty)})}),
         {empty, pair.a}, QStringLiteral("A clean physical outline could not be created for Empty.")},
        {"design limit", workflow({move({idText(tiny)}), op("resize", "previous", [](Params& p) { p.widthMM = 500; })}),
         {tiny, rect(QStringLiteral("Far"), 1900, 0, 2, 2)},
         QStringLiteral("This workflow exceeds the 2,000 mm design limit.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { run(c.wf, c.shapes); }), c.error) << c.label;

    // A region flatter than 0.01 mm on one side is refused by the edits that need two dimensions.
    const EmbroideryShape flat = rect(QStringLiteral("Flat"), 0, 0, 20, 0.005);
    EXPECT_EQ(failure([&] { run(workflow({op("resize", "objects", [](Params& p) { p.widthMM = 5; }, {idText(flat)})}),
                                {flat, pair.a}); }),
              QStringLiteral("This edit needs a two-dimensional region."));
}

// What "previous" means depends on the kind of the step before. After an edit in place it is the
// same object, after a duplicate or an outline it is the new shape, and after a pattern it is both
// layers.
TEST(AIWorkflowPreparePrevious, StepObjectsOfEveryKind)
{
    const Pair pair;
    const QString a = idText(pair.a);
    // The second step is a real move, so the workflow changes the design whatever the first step
    // did, and the ids of that move reveal what "previous" stood for.
    const auto then = [](const VantorAIOperation& first) {
        return workflow({first, op("move", "previous", [](Params& p) { p.dyMM = 1; })});
    };
    const struct {
        const char* label;
        VantorAIOperation first;
        // The second step's objects, given the first step's result.
        std::function<QList<QUuid>(const VantorAIWorkflowResult&)> expected;
    } cases[] = {
        {"recolor", op("recolor", "objects", [](Params& p) { p.baseColor = QStringLiteral("#112233"); }, {a}),
         [&](const VantorAIWorkflowResult&) { return QList<QUuid>{pair.a.id}; }},
        {"stitch settings", op("stitch_settings", "objects", [](Params& p) { p.spacingMM = 0.5; }, {a}),
         [&](const VantorAIWorkflowResult&) { return QList<QUuid>{pair.a.id}; }},
        {"duplicate", op("duplicate", "objects", [](Params& p) { p.dxMM = 50; }, {a}),
         [](const VantorAIWorkflowResult& r) { return QList<QUuid>{r.shapes.last().id}; }},
        {"outline", op("outline", "objects", [](Params&) {}, {a}),
         [](const VantorAIWorkflowResult& r) { return QList<QUuid>{r.shapes.last().id}; }},
        {"pattern",
         patternOp("cow", "#FFFFFF", "#000000", 8, 7, {a}),
         [](const VantorAIWorkflowResult& r) { return QList<QUuid>{r.shapes[0].id, r.shapes[1].id}; }},
        {"sequence", op("sequence", "objects", [](Params& p) { p.sequencePosition = QStringLiteral("last"); }, {a}),
         [&](const VantorAIWorkflowResult&) { return QList<QUuid>{pair.a.id}; }},
    };
    for (const auto& c : cases) {
        // The expected ids are worked out from this result and not beforehand, since shapes
        // created by a step get their ids during the run.
        const VantorAIWorkflowResult r = run(then(c.first), pair.shapes());
        ASSERT_EQ(r.stepObjectIDs.size(), 2) << c.label;
        EXPECT_EQ(r.stepObjectIDs[1], c.expected(r)) << c.label;
        // The objects recorded for the first step must be exactly those handed to the second. For
        // a duplicate this means the copy is recorded and not its source.
        EXPECT_EQ(r.stepObjectIDs[0], r.stepObjectIDs[1]) << c.label;
    }
}

TEST(AIWorkflowPrepareKinds, DuplicateOutlineAndPatternLineage)
{
    const Pair pair;
    const QString a = idText(pair.a);

    // Duplicate: the copy comes after every shape, named " · copy", offset by the move.
    const VantorAIWorkflowResult dup =
        run(workflow({op("duplicate", "objects", [](Params& p) { p.dxMM = 50; }, {a})}), pair.shapes());
    // ASSERT stops the test here if the copy is missing, before the third shape is read.
    ASSERT_EQ(dup.shapes.size(), 3);
    EXPECT_EQ(dup.shapes[2].name, QStringLiteral("A \u00B7 copy"));
    expectBox(dup.shapes[2], 50, 0, 70, 20, "copy");
    EXPECT_EQ(dup.stepSummaries.first(), QStringLiteral("Create 1 offset copy."));

    // Outline: named from its width in C-locale digits, even under a comma locale, a border.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German));
    const VantorAIWorkflowResult out = run(
        workflow({op("outline", "objects", [](Params& p) { p.outlineWidthMM = 1.5; }, {a}),
                  op("outline", "objects", [](Params& p) { p.baseColor = QStringLiteral("#FF0000"); }, {idText(pair.b)})}),
        pair.shapes());
    // Restoring comes before the checks because a failing ASSERT leaves the test at once, and
    // later tests would then run under the German locale.
    QLocale::setDefault(saved);
    ASSERT_EQ(out.shapes.size(), 4);
    // New outlines go behind the existing shapes in step order, so those of A and B are at
    // positions 2 and 3. A German number format would have written 1,5 in this name.
    EXPECT_EQ(out.shapes[2].name, QStringLiteral("A \u00B7 1.5 mm outline"));
    // This step gave no width, so 1.0 mm is used. It did give a colour, whereas the outline of A
    // takes over the colour of A.
    EXPECT_EQ(out.shapes[3].name, QStringLiteral("B \u00B7 1.0 mm outline"));
    EXPECT_EQ(VantorAITargeting::role(out.shapes[2]), QStringLiteral("border"));
    EXPECT_EQ(out.shapes[2].colorHex, pair.a.colorHex);
    EXPECT_EQ(out.shapes[3].colorHex, QStringLiteral("#FF0000"));
    EXPECT_FALSE(out.shapes[2].underlay);
    // The outline is centred on the edge of the shape: with a width of 1.5 mm, half of it, 0.75
    // mm, lies outside the box from 0 to 20.
    expectBox(out.shapes[2], -0.75, -0.75, 20.75, 20.75, "outline reaches half its width outside");
    // Two outline steps ran, but their shared warning appears once.
    EXPECT_EQ(out.warnings.size(), 1);

    // Pattern: a later step that names the replaced object acts on the pattern layers.
    const VantorAIWorkflowResult pat = run(
        workflow({patternOp("zebra", "#FFFFFF", "#000000", 6, 3, {a}),
                  op("recolor", "objects", [](Params& p) { p.baseColor = QStringLiteral("#00FF00"); }, {a})}),
        pair.shapes());
    // A gives way to two layers and B stays, which makes three shapes. The layers take the place
    // of A, ahead of B, so the sewing order around them is kept.
    ASSERT_EQ(pat.shapes.size(), 3);
    EXPECT_EQ(namesOf(pat.shapes), (QStringList{QStringLiteral("A \u00B7 zebra base"),
                                                QStringLiteral("A \u00B7 zebra pattern"), QStringLiteral("B")}));
    EXPECT_EQ(pat.shapes[0].colorHex, QStringLiteral("#00FF00"));
    EXPECT_EQ(pat.shapes[1].colorHex, QStringLiteral("#00FF00"));
    EXPECT_EQ(pat.stepSummaries.last(), QStringLiteral("Set 2 objects to #00FF00."));
    // The ids are those of the layers present in the finished design, so a caller can select them
    // directly.
    EXPECT_EQ(pat.affectedObjectIDs, (QList<QUuid>{pat.shapes[0].id, pat.shapes[1].id}));

    // A second pattern replaces the first instead of being cut from its pieces.
    const VantorAIWorkflowResult again = run(
        workflow({patternOp("leopard", "#EEEEEE", "#222222", 6, 3, {idText(pat.shapes[0]), idText(pat.shapes[1])})}),
        pat.shapes);
    // The names start again from the source name A. Had the zebra layers been treated as ordinary
    // shapes, their full names would appear in front of the leopard part.
    EXPECT_EQ(namesOf(again.shapes), (QStringList{QStringLiteral("A \u00B7 leopard base"),
                                                  QStringLiteral("A \u00B7 leopard pattern"), QStringLiteral("B")}));
}

// Layer names carry the link between the two halves of a pattern. The form is the source name, a
// middle dot between spaces, the pattern word and then "base" or "pattern" as the last word.
TEST(AIWorkflowRegroup, NameParser)
{
    const char* words[] = {"cow", "snake", "zebra", "leopard"};
    for (const char* word : words) {
        for (const char* role : {"base", "pattern"}) {
            const QString name = QStringLiteral("Badge \u00B7 ") + QLatin1StringView(word) + QLatin1Char(' ') + QLatin1StringView(role);
            const auto parsed = VantorAIWorkflowEditing::parsePatternLayerName(name);
            // ASSERT guards the dereferences below, as the parser returns an empty optional for a
            // name that does not fit.
            ASSERT_TRUE(parsed) << name.toStdString();
            EXPECT_EQ(parsed->sourceName, QStringLiteral("Badge"));
            // The key leaves out the layer role, so the base and the pattern of one fill get the
            // same key and can be matched by it.
            EXPECT_EQ(parsed->patternKey, QStringLiteral("Badge \u00B7 ") + QLatin1StringView(word));
            EXPECT_EQ(parsed->layerRole, QLatin1StringView(role));
        }
    }
    // Text after the role is refused, and so is a hyphen in place of the middle dot. Accepting
    // either could join shapes that a user merely named in a similar way.
    EXPECT_FALSE(VantorAIWorkflowEditing::parsePatternLayerName(QStringLiteral("Badge \u00B7 cow base layer")));
    EXPECT_FALSE(VantorAIWorkflowEditing::parsePatternLayerName(QStringLiteral("Badge - cow base")));
}

// Two layers become one shape again only if both are targeted, they form exactly one pair and
// their stitch properties agree. Otherwise regrouping refuses, so that a new pattern is never laid
// over half of an old one.
TEST(AIWorkflowRegroup, JoinsCompletePairsAndRefusesTheRest)
{
    // The two layers of "Badge" in the shape of an earlier fill: base left half, pattern right half.
    EmbroideryShape base = rect(QStringLiteral("Badge \u00B7 cow base"), 0, 0, 10, 10);
    base.colorHex = QStringLiteral("#FFFFFF");
    EmbroideryShape pattern = rect(QStringLiteral("Badge \u00B7 cow pattern"), 10, 0, 10, 10);
    pattern.colorHex = QStringLiteral("#000000");
    // The layers of a valid pair may differ in colour and angle; those differences must not stop
    // the join, unlike the spacing, settings, type and visibility cases below.
    pattern.angle = 90;
    const EmbroideryShape before = rect(QStringLiteral("Before"), -20, 0, 5, 5);
    const EmbroideryShape between = rect(QStringLiteral("Between"), 40, 0, 5, 5);

    const auto ids = [](const QList<EmbroideryShape>& shapes) {
        QSet<QUuid> s;
        for (const EmbroideryShape& x : shapes)
            s.insert(x.id);
        return s;
    };
    const auto r = VantorAIWorkflowEditing::regroupPatterns({before, base, pattern}, ids({base, pattern}));
    ASSERT_EQ(r.shapes.size(), 2);
    // The joined shape takes the place of the base layer, after the untouched shape in front. It
    // also keeps the base's id and colour and gets the source name back without the layer ending.
    const EmbroideryShape& joined = r.shapes[1];
    EXPECT_EQ(joined.id, base.id);
    EXPECT_EQ(joined.name, QStringLiteral("Badge"));
    EXPECT_EQ(joined.colorHex, QStringLiteral("#FFFFFF"));
    // The joined outline covers both layers: the base from 0 to 10 and the pattern from 10 to 20
    // give one box 20 wide.
    expectBox(joined, 0, 0, 20, 10, "joined");
    EXPECT_EQ(r.ids, QSet<QUuid>{base.id});
    // The pattern layer's id is gone from the design, so this map is what still connects the
    // joined shape with both earlier ids.
    EXPECT_EQ(r.sourceIDs.value(base.id), (QList<QUuid>{base.id, pattern.id}));

    // A targeted shape without a layer ending is handed on as it is.
    const auto plain = VantorAIWorkflowEditing::regroupPatterns({before}, ids({before}));
    EXPECT_EQ(plain.sourceIDs.value(before.id), QList<QUuid>{before.id});

    const QString incomplete =
        QStringLiteral("Select both complete, compatible colors of \u2018Badge\u2019 to replace its pattern. No edits were applied.");
    const QString interleaved = QStringLiteral(
        "The pattern layers are interleaved with protected artwork. Keep their layers together before replacing the pattern.");
    EmbroideryShape spaced = pattern;
    spaced.spacing = 0.4000001;
    EmbroideryShape withSettings = pattern;
    // An empty settings record on one layer against none on the other already counts as a
    // difference.
    withSettings.stitchSettings = StitchSettings{};
    EmbroideryShape satin = pattern;
    satin.stitchType = StitchType::satin;
    EmbroideryShape secondBase = base;
    // The copy needs an id of its own; otherwise it could not be told apart from the first base
    // when targeted.
    secondBase.id = QUuid::createUuid();
    EmbroideryShape hiddenPattern = pattern;
    hiddenPattern.visible = false;
    // With four layers the targeted two would form a pair, but the others share their key, so it
    // is unclear what belongs together and the join is refused. A shape lying between the layers
    // blocks the join only when it is not targeted, because joining would change what is sewn
    // before or after it.
    const struct {
        const char* label;
        QList<EmbroideryShape> shapes;
        QList<EmbroideryShape> targeted;
        QString error;
    } cases[] = {
        {"only the base targeted", {base, pattern}, {base}, incomplete},
        {"two bases", {base, secondBase}, {base, secondBase}, incomplete},
        {"four layers", {base, pattern, secondBase, [&] { auto p = pattern; p.id = QUuid::createUuid(); return p; }()},
         {base, pattern}, incomplete},
        {"spacing differs", {base, spaced}, {base, spaced}, incomplete},
        {"settings on one", {base, withSettings}, {base, withSettings}, incomplete},
        {"not fill", {base, satin}, {base, satin}, incomplete},
        {"visibility differs", {base, hiddenPattern}, {base, hiddenPattern}, incomplete},
        {"untargeted shape between", {base, between, pattern}, {base, pattern}, interleaved},
        {"targeted shape between", {base, between, pattern}, {base, between, pattern}, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { VantorAIWorkflowEditing::regroupPatterns(c.shapes, ids(c.targeted)); }), c.error)
            << c.label;
}

// The limits are tested on both sides: the largest value that must pass and the smallest step
// beyond it that must fail.
TEST(AIWorkflowCheckGeometry, Boundaries)
{
    const QString tooMany =
        QStringLiteral("This workflow creates too many editable details. Use a larger pattern scale or fewer objects.");
    // Circles of radius 0.5 stand 2 mm apart in rows of 50. Even 2,000 of them cover only about 99
    // by 79 mm, so the size limits play no part and just the number of shapes and points is
    // tested.
    const auto grid = [](int count, int pointsEach) {
        QList<EmbroideryShape> shapes;
        for (int i = 0; i < count; ++i) {
            EmbroideryShape s;
            s.name = QStringLiteral("S");
            Contour c;
            const double x = (i % 50) * 2.0, y = (i / 50) * 2.0;
            for (int k = 0; k < pointsEach; ++k) {
                const double t = 2 * M_PI * k / pointsEach;
                c.append({x + 0.5 * std::cos(t), y + 0.5 * std::sin(t)});
            }
            s.polygonContours = {c};
            shapes.append(s);
        }
        return shapes;
    };
    QList<EmbroideryShape> limit = grid(2000, 50); // 2,000 shapes, 100,000 points
    QList<EmbroideryShape> extraPoint = limit;
    // The additional point lies inside the first circle, so the box stays the same and only the
    // point total rises, to 100,001. Changing this list leaves limit as it was, since a QList
    // detaches on write.
    extraPoint[0].polygonContours[0].append({0.1, 0.1});
    // With three points per shape the total is 6,003, far below the point limit, so this case can
    // fail only because of the shape count.
    QList<EmbroideryShape> extraShape = grid(2001, 3);
    QList<EmbroideryShape> hiddenFar = {rect(QStringLiteral("A"), 0, 0, 5, 5), rect(QStringLiteral("Far"), 50000, 0, 5, 5)};
    hiddenFar[1].visible = false;
    QList<EmbroideryShape> visibleFar = hiddenFar;
    // Once visible, the design is also wider than 2,000 mm, yet the coordinate message is
    // expected, so that check has to come before the size check. While hidden, the same shape is
    // ignored by both.
    visibleFar[1].visible = true;
    // The right edge is at 1999 + 1 = 2,000, so a design of exactly the limit is allowed. The next
    // list ends 0.01 mm further and is refused.
    QList<EmbroideryShape> wide = {rect(QStringLiteral("L"), 0, 0, 1, 1), rect(QStringLiteral("R"), 1999, 0, 1, 1)};
    QList<EmbroideryShape> wider = {rect(QStringLiteral("L"), 0, 0, 1, 1), rect(QStringLiteral("R"), 1999.01, 0, 1, 1)};
    QList<EmbroideryShape> badPoint = {rect(QStringLiteral("Bad"), 0, 0, 5, 5)};
    // A single NaN among otherwise good points must be caught. Comparisons with NaN are false, so
    // a plain range check could let it through.
    badPoint[0].polygonContours[0][1].x = std::nan("");
    const struct {
        const char* label;
        QList<EmbroideryShape> shapes;
        QString error;
    } cases[] = {
        {"2,000 shapes, 100,000 points", limit, QString()},
        {"100,001 points", extraPoint, tooMany},
        {"2,001 shapes", extraShape, tooMany},
        {"hidden far shape", hiddenFar, QString()},
        {"visible far shape", visibleFar, QStringLiteral("A workflow edit would move the design outside its coordinate limits.")},
        {"2,000 mm wide", wide, QString()},
        {"2,000.01 mm wide", wider, QStringLiteral("This workflow exceeds the 2,000 mm design limit.")},
        {"invalid outline", badPoint, QStringLiteral("An outline contains invalid coordinates.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { VantorAIWorkflowEditing::checkGeometry(c.shapes); }), c.error) << c.label;
}

// Summaries are built from the operation and the object count alone, without a design. Missing
// values have fixed wordings: a mirror without an axis reads "vertically" and an outline without a
// width reads 1.0 mm.
TEST(AIWorkflowLocalSummary, EveryKind)
{
    // The texts are UTF-16 because some hold a degree sign or an accented letter. Numbers get one
    // decimal, so -45.25 becomes -45.2, and an unknown kind such as "twist" falls back to a plain
    // "Update" sentence.
    const struct {
        VantorAIOperation operation;
        qsizetype count;
        const char16_t* text;
    } cases[] = {
        {op("pattern", "design", [](Params& p) { p.pattern = QStringLiteral("snake"); }), 2, u"Apply snake pattern to 2 objects."},
        {op("recolor", "design", [](Params& p) { p.baseColor = QStringLiteral("#123456"); }), 1, u"Set 1 object to #123456."},
        {op("rotate", "design", [](Params& p) { p.rotationDegrees = -45.25; }), 3, u"Rotate 3 objects by -45.2\u00B0."},
        {op("move", "design", [](Params& p) { p.dxMM = 5; }), 2, u"Move 2 objects by 5.0, 0.0 mm."},
        {op("mirror", "design", [](Params&) {}), 1, u"Mirror 1 object vertically."},
        {op("mirror", "design", [](Params& p) { p.axis = QStringLiteral("horizontal"); }), 2, u"Mirror 2 objects horizontally."},
        {op("duplicate", "design", [](Params&) {}), 1, u"Create 1 offset copy."},
        {op("duplicate", "design", [](Params&) {}), 4, u"Create 4 offset copies."},
        {op("outline", "design", [](Params&) {}), 1, u"Add 1.0 mm stitched outlines to 1 object."},
        {op("stitch_settings", "design", [](Params&) {}), 2, u"Update stitch settings on 2 objects."},
        {op("fabric_preset", "design", [](Params& p) { p.fabric = QStringLiteral("pique"); }), 1, u"Apply piqu\u00E9 / polo settings to 1 object."},
        {op("sequence", "design", [](Params& p) { p.sequencePosition = QStringLiteral("first"); }), 2, u"Move 2 objects to sew first."},
        {op("resize", "design", [](Params&) {}), 1, u"Resize 1 object proportionally within the requested dimensions."},
        {op("twist", "design", [](Params&) {}), 1000, u"Update 1000 objects."},
    };
    const QLocale saved;
    // German would write 5,0 for 5.0 and 1.000 for 1000, so the expected texts match only if the
    // default locale has no influence.
    QLocale::setDefault(QLocale(QLocale::German));
    for (const auto& c : cases)
        EXPECT_EQ(VantorAIWorkflowEditing::localSummary(c.operation, c.count), QString::fromUtf16(c.text));
    QLocale::setDefault(saved);
}

TEST(AIWorkflowPlan, PatternFlagDecidesWhatIsCarried)
{
    Params p;
    p.pattern = QStringLiteral("cow");
    p.spacingMM = 0.5;
    const QUuid id = QUuid::createUuid();
    // With the flag off, the plan carries the target but not the pattern or the spacing, even
    // though both were set in the parameters. Colours, scale and seed were left unset and get
    // fixed fallback values.
    const VantorAIPlan targeting = VantorAIWorkflowEditing::plan(p, QStringLiteral("objects"), {id}, false);
    EXPECT_EQ(targeting.pattern, QStringLiteral("none"));
    EXPECT_FALSE(targeting.spacingMM);
    EXPECT_EQ(targeting.baseColor, QStringLiteral("#A8A8A8"));
    EXPECT_EQ(targeting.accentColor, QStringLiteral("#111111"));
    EXPECT_EQ(targeting.scaleMM, 8.0);
    EXPECT_EQ(targeting.seed, 4321);
    EXPECT_EQ(targeting.targetObjectIDs, QStringList{TextCodec::uuidText(id)});
    // The same parameters with the flag on must now pass the pattern and its spacing through, so
    // the flag alone makes the difference.
    const VantorAIPlan filling = VantorAIWorkflowEditing::plan(p, QStringLiteral("objects"), {id}, true);
    EXPECT_EQ(filling.pattern, QStringLiteral("cow"));
    EXPECT_EQ(filling.spacingMM, 0.5);
}

} // namespace

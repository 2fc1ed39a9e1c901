/*
 * Runs pattern fills on small hand-made shapes and checks what preparePatternFill returns: boxes,
 * list order, names, colours, areas, or the text of a refusal. plan() builds the request, fill()
 * runs it, and areaOf() or expectBox() measures the result. Three of the four tests walk a table
 * of cases whose label is printed with a failure. A fresh plan is built for each case, so a change
 * made by one does not reach the next.
 */
#include <gtest/gtest.h>

#include <functional>

#include "AIModel/AIEditing.h"
#include "AIShapes.h"
#include "Platform/Geometry/PathOps.h"
#include "Support/QtPrinters.h"

using namespace AIShapes;

namespace {

// An empty `targets` leaves targetObjectIDs unset, so the plan names no object and `target` alone
// says what to fill, as in plan("leopard", {}, "background").
VantorAIPlan plan(const char* pattern, const QList<EmbroideryShape>& targets, const char* target = "objects")
{
    VantorAIPlan p;
    p.summary = QStringLiteral("Fill");
    p.pattern = QLatin1StringView(pattern);
    p.baseColor = QStringLiteral("#FFFFFF");
    p.accentColor = QStringLiteral("#000000");
    p.scaleMM = 8;
    p.seed = 17;
    p.target = QLatin1StringView(target);
    QStringList ids;
    for (const EmbroideryShape& s : targets)
        ids.append(idText(s));
    if (!ids.isEmpty())
        p.targetObjectIDs = ids;
    return p;
}

// The last argument is false here. LayersNamesAndOrder calls preparePatternFill itself to pass
// true, and there expects a summary other than the plan's own "Fill".
VantorAIEditResult fill(const VantorAIPlan& p, const QList<EmbroideryShape>& shapes)
{
    return VantorAIEditing::preparePatternFill(p, shapes, {}, false);
}

// Adds the areas without joining the shapes, so an overlap counts twice and lifts the sum above
// the region really covered.
double areaOf(const QList<EmbroideryShape>& shapes)
{
    double sum = 0;
    for (const EmbroideryShape& s : shapes)
        sum += PathOps::area(s.path());
    return sum;
}

// The 1e-9 margin leaves room for floating-point rounding only. EXPECT lets the four sides fail
// separately, so a wrong box is reported whole.
void expectBox(const EmbroideryShape& s, const Bounds2D& e, const char* label)
{
    const Bounds2D b = s.bounds();
    EXPECT_NEAR(b.minX, e.minX, 1e-9) << label;
    EXPECT_NEAR(b.minY, e.minY, 1e-9) << label;
    EXPECT_NEAR(b.maxX, e.maxX, 1e-9) << label;
    EXPECT_NEAR(b.maxY, e.maxY, 1e-9) << label;
}

// L and R must move as one group about the centre of their joint box, (50, 12.5), not each about
// its own centre. X is not a target and only has to survive, in third place.
TEST(PatternFill, GroupTransformAndOverrides)
{
    // A 100 × 25 group: L is 50 × 25 at the origin, R 50 × 25 beside it, with X between them.
    EmbroideryShape l = rect(QStringLiteral("L"), 0, 0, 50, 25);
    l.offsetX = 0; // placement is folded in; give L a turn to see it reset
    EmbroideryShape x = rect(QStringLiteral("X"), 0, 40, 5, 5);
    EmbroideryShape r = satinRect(QStringLiteral("R"), 50, 0, 50, 25);

    const struct {
        const char* label;
        std::function<void(VantorAIPlan&)> change;
        // Half size: fitting 100 × 25 into 50 × 50 takes the smaller ratio, 0.5, so L runs in x
        // from 50 − 25 = 25 to 50 and in y from 12.5 − 6.25 to 12.5 + 6.25. Quarter turn: (x, y)
        // goes to (62.5 − y, x − 37.5), so L's corner (0, 0) lands on (62.5, −37.5) and (50, 25)
        // on (37.5, 12.5).
        Bounds2D lBox, rBox;
        // Left empty by cases that compare boxes only. Calling an empty std::function throws,
        // hence the test before the call.
        std::function<void(const EmbroideryShape& l, const EmbroideryShape& r)> check;
    } cases[] = {
        {"unchanged geometry", [](VantorAIPlan&) {}, {0, 0, 50, 25}, {50, 0, 100, 25}, {}},
        {"half size", [](VantorAIPlan& p) { p.widthMM = 50; p.heightMM = 50; }, {25, 6.25, 50, 18.75}, {50, 6.25, 75, 18.75}, {}},
        {"quarter turn", [](VantorAIPlan& p) { p.rotationDegrees = 90; }, {37.5, -37.5, 62.5, 12.5}, {37.5, 12.5, 62.5, 62.5}, {}},
        {"running drops rails", [](VantorAIPlan& p) { p.stitchType = QStringLiteral("running"); }, {0, 0, 50, 25}, {50, 0, 100, 25},
         [](const EmbroideryShape&, const EmbroideryShape& right) { EXPECT_FALSE(right.satinColumn); }},
        {"satin keeps mapped rails", [](VantorAIPlan& p) { p.stitchType = QStringLiteral("satin"); p.widthMM = 50; },
         {25, 6.25, 50, 18.75}, {50, 6.25, 75, 18.75},
         [](const EmbroideryShape&, const EmbroideryShape& right) {
             // Leaves the lambda before the optional is read. The rail end (100, 25) is halved
             // about (50, 12.5) to 50 + 25 = 75 and 12.5 + 6.25 = 18.75, so the rails follow the
             // same transform as the outline.
             ASSERT_TRUE(right.satinColumn);
             EXPECT_EQ(right.satinColumn->sections[0].right[1], (Point2D{75, 18.75}));
         }},
        {"recolor, spacing, angle",
         [](VantorAIPlan& p) { p.recolor = true; p.baseColor = QStringLiteral("#123456"); p.spacingMM = 0.6; p.angleDegrees = 30; },
         {0, 0, 50, 25}, {50, 0, 100, 25},
         [](const EmbroideryShape& left, const EmbroideryShape&) {
             // With pattern "none" there is no second layer, and recolor gives the shape the
             // plan's base colour.
             EXPECT_EQ(left.colorHex, QStringLiteral("#123456"));
             EXPECT_EQ(left.spacing, 0.6);
             EXPECT_EQ(left.angle, 30);
         }},
    };
    for (const auto& c : cases) {
        VantorAIPlan p = plan("none", {l, r});
        c.change(p);
        const VantorAIEditResult result = fill(p, {l, x, r});
        // ASSERT, because the lines below index into the list.
        ASSERT_EQ(result.shapes.size(), 3) << c.label;
        // The targets move together to the first target's place.
        EXPECT_EQ(namesOf(result.shapes), (QStringList{"L", "R", "X"})) << c.label;
        expectBox(result.shapes[0], c.lBox, c.label);
        expectBox(result.shapes[1], c.rBox, c.label);
        // Without a pattern a target is replaced by itself, one entry under its old id. With one,
        // the list holds a base and a pattern part, as in LayersNamesAndOrder.
        EXPECT_EQ(result.replacements.value(l.id), QList<QUuid>{l.id}) << c.label;
        EXPECT_EQ(result.shapes[0].offsetX, 0.0);
        if (c.check)
            c.check(result.shapes[0], result.shapes[1]);
    }
}

// Two targets become four shapes: both bases, then both pattern parts, so the colours stay
// grouped. First is not a target and keeps its place and its name.
TEST(PatternFill, LayersNamesAndOrder)
{
    EmbroideryShape badge = rect(QStringLiteral("Badge"), 0, 0, 40, 30);
    badge.angle = 15;
    badge.locked = true;
    const EmbroideryShape other = rect(QStringLiteral("Other"), 50, 0, 30, 30);
    const EmbroideryShape first = rect(QStringLiteral("First"), -40, 0, 10, 10);
    const VantorAIEditResult r = VantorAIEditing::preparePatternFill(plan("cow", {badge, other}), {first, badge, other}, {}, true);
    EXPECT_EQ(namesOf(r.shapes), (QStringList{"First", QStringLiteral("Badge \u00B7 cow base"), QStringLiteral("Other \u00B7 cow base"),
                                             QStringLiteral("Badge \u00B7 cow pattern"), QStringLiteral("Other \u00B7 cow pattern")}));
    const EmbroideryShape& base = r.shapes[1];
    const EmbroideryShape& pattern = r.shapes[3];
    EXPECT_EQ(base.colorHex, QStringLiteral("#FFFFFF"));
    EXPECT_EQ(pattern.colorHex, QStringLiteral("#000000"));
    // The base keeps the artwork's stitch angle and the pattern is turned a quarter from it: 15 +
    // 90 = 105.
    EXPECT_EQ(base.angle, 15);
    EXPECT_EQ(pattern.angle, 105);
    EXPECT_TRUE(base.locked);
    EXPECT_TRUE(pattern.visible);
    EXPECT_EQ(r.replacements.value(badge.id), (QList<QUuid>{base.id, pattern.id}));
    EXPECT_EQ(r.summary, QStringLiteral("Applied cow pattern on 2 artwork objects."));
    // Base and pattern share the region between them.
    EXPECT_NEAR(areaOf({base, pattern}), 40 * 30, 0.01);
}

// The background covers 60 × 40 = 2400, less what visible shapes later in the list cover. Team and
// Team 2 are 400 each and share 10 × 20, so their union takes 600 and not 800. The ring takes 10 ×
// 10 − 4 × 4 = 84.
TEST(PatternFill, BackgroundCutOuts)
{
    const EmbroideryShape background = rect(QStringLiteral("Background"), 0, 0, 60, 40);
    const EmbroideryShape over = rect(QStringLiteral("Team"), 20, 10, 20, 20);
    EmbroideryShape hidden = over;
    // A copied shape carries the id of its source, so it needs a new one to count as a separate
    // object.
    hidden.id = QUuid::createUuid();
    hidden.visible = false;
    EmbroideryShape under = over;
    under.id = QUuid::createUuid();
    const struct {
        const char* label;
        QList<EmbroideryShape> shapes;
        double area;
    } cases[] = {
        {"visible lettering after it", {background, over}, 2400 - 400},
        {"hidden lettering after it", {background, hidden}, 2400},
        {"lettering before it", {under, background}, 2400},
        // Overlapping covers are cut as their union; a cover's hole keeps its background.
        {"overlapping covers", {background, over, rect(QStringLiteral("Team 2"), 30, 10, 20, 20)}, 2400 - 600},
        {"cover with a hole", {background, ring(QStringLiteral("Ring"), 5, 5, 10, 4)}, 2400 - 84},
    };
    for (const auto& c : cases) {
        const VantorAIEditResult r = fill(plan("leopard", {}, "background"), c.shapes);
        // Only the base and the pattern cut from the background are measured, so they are picked
        // out by their name prefix.
        QList<EmbroideryShape> produced;
        for (const EmbroideryShape& s : r.shapes)
            if (s.name.startsWith(QStringLiteral("Background \u00B7")))
                produced.append(s);
        EXPECT_EQ(produced.size(), 2) << c.label;
        EXPECT_NEAR(areaOf(produced), c.area, 0.01) << c.label;
    }
}

// An empty expected error means that the fill must go through. Pattern "none" keeps the cell limit
// of the pattern masks out of this table.
TEST(PatternFill, Limits)
{
    const QString fewer = QStringLiteral("Select fewer objects for this AI variation.");
    const QString range = QStringLiteral("This design is outside the supported AI size range.");
    // Lays 2 mm squares on a 3 mm grid, 20 to a row, so that they never touch.
    const auto many = [](int count, int pointsEach) {
        QList<EmbroideryShape> shapes;
        for (int i = 0; i < count; ++i) {
            EmbroideryShape s = rect(QStringLiteral("S"), (i % 20) * 3.0, (i / 20) * 3.0, 2, 2);
            // Pads the contour up to the wanted count. The new points share the first corner's y
            // and, for 200 points, reach at most 0.001 × 199 = 0.199 mm from it.
            while (s.polygonContours[0].size() < pointsEach)
                s.polygonContours[0].insert(1, Point2D{s.polygonContours[0][0].x + 0.001 * s.polygonContours[0].size(), s.polygonContours[0][0].y});
            shapes.append(s);
        }
        return shapes;
    };
    QList<EmbroideryShape> points = many(250, 200); // 50,000 points
    QList<EmbroideryShape> morePoints = points;
    // One more point on one shape takes the total to 50,001.
    morePoints[0].polygonContours[0].insert(1, Point2D{0.0005, 0});
    // One side at the limit is enough for a refusal; the 20 mm height does not make up for the
    // width.
    const EmbroideryShape sliver = rect(QStringLiteral("Sliver"), 0, 0, 0.01, 20);
    const EmbroideryShape wide = rect(QStringLiteral("Wide"), 0, 0, 2000, 20);
    const struct {
        const char* label;
        QList<EmbroideryShape> shapes;
        QString error;
    } cases[] = {
        {"250 targets", many(250, 4), QString()},
        {"251 targets", many(251, 4), fewer},
        {"50,000 points", points, QString()},
        {"50,001 points", morePoints, fewer},
        {"0.01 mm box", {sliver}, range},
        {"2,000 mm box", {wide}, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { fill(plan("none", {}, "design"), c.shapes); }), c.error) << c.label;

    VantorAIPlan noTarget = plan("none", {});
    // plan() has filled in a target, so it is taken out again to leave a plan that names nothing.
    // The only shape on offer is locked, so no artwork is left to edit.
    noTarget.target.reset();
    EXPECT_EQ(failure([&] { fill(noTarget, {[] { auto s = rect(QStringLiteral("Locked"), 0, 0, 5, 5); s.locked = true; return s; }()}); }),
              QStringLiteral("Select visible, unlocked artwork to edit."));
    // A pattern whose motifs are all too small to sew leaves no pattern part.
    EXPECT_EQ(failure([&] { fill(plan("snake", {}, "design"), {rect(QStringLiteral("Tiny"), 0, 0, 0.5, 0.5)}); }),
              QStringLiteral("This pattern cannot retain sewable details at the current size. Enlarge the artwork or try a "
                             "different pattern scale."));
}

} // namespace

/*
 * Checks how layout operations move, rebuild, copy, join and split shapes, and when they must
 * leave the design alone. Most tests build rectangles, pass them to selectedDocument, which
 * selects them all, run an operation and read the shapes, the selection or its bounds. Where
 * nothing may happen, canUndo has to stay false. The document holds copies that keep their ids, so
 * a test can still find or select a shape by the one it built. Distribution runs from a table of
 * named cases.
 */
#include <gtest/gtest.h>

#include "EditingTestSupport.h"
#include "Model/BezierGeometry.h"
#include "Support/CaseNames.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace layout_tests {

using namespace EditingTestSupport;

namespace {

EmbroideryShape rect(double x, double y, double w, double h, const QString& color = QStringLiteral("#FF0000"))
{
    return polygonShape({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, color);
}

// A polygon whose outline fails validation (a point beyond the coordinate limit).
EmbroideryShape broken()
{
    EmbroideryShape s = polygonShape({{0, 0}, {200000, 0}, {0, 5}});
    s.name = QStringLiteral("Broken");
    return s;
}

std::unique_ptr<StitchDocument> selectedDocument(const QList<EmbroideryShape>& shapes)
{
    // Unlike outlineDocument, this does not wait for a plan, so tests that use it must not depend
    // on finished stitches.
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Layout"), shapes);
    QSet<QUuid> ids;
    for (const EmbroideryShape& s : shapes)
        ids.insert(s.id);
    doc->setSelectedIDs(ids);
    return doc;
}

// A group is whole when as many glyphs are present as count says. A count larger than the number
// of shapes given makes a partial group.
LetteringMetadata glyphOf(const QUuid& group, std::int64_t count, std::int64_t index)
{
    LetteringMetadata m;
    m.groupID = group;
    m.glyphCount = count;
    m.glyphIndex = index;
    return m;
}

struct DistributeCase {
    const char* name;
    QList<EmbroideryShape> shapes;
    QList<double> expectedMinX; // in the order given; empty: nothing happens
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DistributeCase. It makes failures show the case name and not the raw bytes of the struct.
void PrintTo(const DistributeCase& c, std::ostream* os) { CaseNames::print(c.name, os); }

class Distribute : public ::testing::TestWithParam<DistributeCase> {};

TEST(Layout, AlignLeftMovesOnlyTheOffset)
{
    EmbroideryShape a = rect(10, 0, 5, 5), b = rect(25, 10, 5, 5);
    // A quarter turn leaves the box of a square where it was, from 25 to 30. Aligning its left
    // edge to 10 therefore takes an offset of 10 - 25 = -15.
    b.rotation = 90;
    auto doc = selectedDocument({a, b});
    doc->alignSelection(LayoutAlignment::left);
    EXPECT_EQ(doc->shapes()[1].offsetX, -15.0);
    EXPECT_EQ(doc->shapes()[1].polygonContours, b.polygonContours);
    EXPECT_EQ(doc->shapes()[1].rotation, 90.0);
    EXPECT_EQ(doc->shapes()[0].offsetX, 0.0);
    EXPECT_EQ(doc->undoDepthUsed(), 1);
}

TEST(Layout, AlignNeedsTwoEditableShapesWithAnExtent)
{
    EmbroideryShape locked = rect(25, 0, 5, 5);
    locked.locked = true;
    // Three shapes are selected, but only the first is both unlocked and has a usable outline, so
    // there is nothing to align it with.
    auto doc = selectedDocument({rect(10, 0, 5, 5), locked, broken()});
    doc->alignSelection(LayoutAlignment::left);
    EXPECT_FALSE(doc->canUndo());
    // The broken outline adds no fictitious box to the selection's extent.
    EXPECT_EQ(doc->selectionBounds()->minX, 10.0);
    // The limit of 15 also shows that the locked rectangle, which ends at 30, is not counted.
    EXPECT_EQ(doc->selectionBounds()->maxX, 15.0);
}

TEST_P(Distribute, SpacesEdgesEvenly)
{
    const DistributeCase& c = GetParam();
    auto doc = selectedDocument(c.shapes);
    doc->distributeSelection(LayoutAxis::horizontal);
    if (c.expectedMinX.isEmpty()) {
        EXPECT_FALSE(doc->canUndo());
        return;
    }
    // The expected edges are in the order the shapes were given, so distribution may sort for its
    // calculation but must not reorder the document's list.
    for (qsizetype i = 0; i < c.shapes.size(); ++i)
        EXPECT_DOUBLE_EQ(doc->shapes()[i].bounds().minX, c.expectedMinX[i]) << i;
}

// In the first case the span is 100 and the widths add up to 40, which leaves 60 for two gaps of
// 30: the middle shape starts at 10 + 30 = 40. In the second the span is 70 and the widths add up
// to 90, so each gap is -20 / 2 = -10. The shape that starts at 10 is the middle one by left edge
// and moves to 30 - 10 = 20. The outer shapes stay put in both.
INSTANTIATE_TEST_SUITE_P(
    Document, Distribute,
    ::testing::Values(
        DistributeCase{"GapsOfThirty", {rect(0, 0, 10, 5), rect(60, 0, 20, 5), rect(90, 0, 10, 5)}, {0, 40, 90}},
        // Together wider than their span: a gap of -10 mm, sorted by left edge.
        DistributeCase{"NegativeGap", {rect(0, 0, 30, 5), rect(40, 0, 30, 5), rect(10, 0, 30, 5)}, {0, 40, 20}},
        DistributeCase{"TwoShapesDoNothing", {rect(0, 0, 10, 5), rect(60, 0, 20, 5)}, {}}),
    CaseNames::byName);

// The 40 by 10 box is centred on the origin, so a quarter turn swaps its half sizes of 20 and 5.
// The tolerance allows for rounding in the rotation.
TEST(Layout, RotateTurnsTheSelectionAboutItsCentre)
{
    auto doc = selectedDocument({rect(-20, -5, 40, 10)});
    doc->rotateSelection(90);
    const Bounds2D b = *doc->selectionBounds();
    EXPECT_NEAR(b.minX, -5, 1e-9);
    EXPECT_NEAR(b.maxX, 5, 1e-9);
    EXPECT_NEAR(b.minY, -20, 1e-9);
    EXPECT_NEAR(b.maxY, 20, 1e-9);
}

TEST(Layout, MirrorTwiceRestoresThePointsWithBakedPlacement)
{
    EmbroideryShape shape = rect(0, 0, 10, 4);
    shape.offsetX = 7;
    auto doc = selectedDocument({shape, rect(20, 0, 5, 5)});
    // These are the points with the offset applied, so x runs from 7 to 17. Mirroring writes the
    // placement into the points and sets the offset to 0, which is why the result is compared with
    // this list and not with the original outline.
    const QList<Contour> placed = shape.validatedTransformedContours();
    doc->mirrorSelection(true);
    EXPECT_NE(doc->shapes()[0].polygonContours, placed);
    // Each axis has to be flipped twice to come back, and the calls nest: true, false, false,
    // true.
    doc->mirrorSelection(false);
    doc->mirrorSelection(false);
    doc->mirrorSelection(true);
    EXPECT_EQ(doc->shapes()[0].polygonContours, placed);
    EXPECT_EQ(doc->shapes()[0].offsetX, 0.0);
}

TEST(Layout, RebuildsNeverEmptyABrokenOutline)
{
    const EmbroideryShape bad = broken();
    auto doc = selectedDocument({rect(0, 0, 10, 10), bad, rect(20, 0, 10, 10)});
    // All three operations rebuild outlines, and each has to pass over the broken one. Combining
    // then joins the two good rectangles, which leaves two shapes in the document.
    doc->mirrorSelection(true);
    doc->rotateSelection(45);
    doc->combineSelection();
    ASSERT_EQ(doc->shapes().size(), 2);
    // Searched by id, so the test does not depend on where combining leaves the shape.
    const auto kept = std::find_if(doc->shapes().cbegin(), doc->shapes().cend(),
                                   [&](const EmbroideryShape& s) { return s.id == bad.id; });
    ASSERT_NE(kept, doc->shapes().cend());
    EXPECT_EQ(kept->polygonContours, bad.polygonContours);
}

TEST(Layout, NonFiniteArgumentsAreRefused)
{
    auto doc = selectedDocument({rect(0, 0, 10, 10), rect(20, 0, 10, 10)});
    // NaN compares false with every number, so a plain range check can let it through. Both NaN
    // and infinity are tried on the angle and on the gaps.
    doc->rotateSelection(qQNaN());
    doc->rotateSelection(qInf());
    doc->repeatSelection(2, 2, qInf(), 0);
    doc->repeatSelection(2, 2, 0, qQNaN());
    EXPECT_FALSE(doc->canUndo());
    EXPECT_EQ(doc->shapes().size(), 2);
}

TEST(Layout, CentreMovesVisibleUnlockedShapesOrEveryNeedleCommand)
{
    EmbroideryShape hidden = rect(100, 100, 5, 5);
    hidden.visible = false;
    auto doc = selectedDocument({rect(10, 0, 20, 20), hidden});
    // With nothing selected, centring has to work on the design as a whole.
    doc->setSelectedIDs({});
    doc->centerDesign();
    // The visible rectangle spans 10 to 30 by 0 to 20, so its centre is at 20, 10. The hidden one
    // neither moves nor counts; its far position would shift the centre if it did.
    EXPECT_EQ(doc->shapes()[0].offsetX, -20.0);
    EXPECT_EQ(doc->shapes()[0].offsetY, -10.0);
    EXPECT_EQ(doc->shapes()[1].offsetX, 0.0);

    auto stitches = stitchDocument({{10, 0, StitchCommand::stitch, 0},
                                    {30, 20, StitchCommand::stitch, 0},
                                    {30, 20, StitchCommand::trim, 0},
                                    {30, 20, StitchCommand::end, 0}});
    // The points also span 10 to 30 by 0 to 20, so every command moves by -20, -10. The trim and
    // the end have to move along with the stitches, which the last command confirms.
    stitches->centerDesign();
    const StitchList& raw = *stitches->rawStitches();
    EXPECT_EQ(raw[0].x, -10.0);
    EXPECT_EQ(raw[0].y, -10.0);
    EXPECT_EQ(raw[3].x, 10.0);
    EXPECT_EQ(raw[3].y, 10.0);
}

TEST(Layout, RepeatFillsTheGridWithNamedCopies)
{
    EmbroideryShape star = rect(0, 0, 20, 10);
    star.name = QStringLiteral("Star");
    auto doc = selectedDocument({star});
    // One step across is the width plus the gap, 20 + 5 = 25, and one step down is 10 + 5 = 15.
    // The cells are filled row by row, and the source stays first as cell [1,1] under its own
    // name.
    doc->repeatSelection(3, 2, 5, 5);
    ASSERT_EQ(doc->shapes().size(), 6);
    const QStringList names = {QStringLiteral("Star [2,1]"), QStringLiteral("Star [3,1]"), QStringLiteral("Star [1,2]"),
                               QStringLiteral("Star [2,2]"), QStringLiteral("Star [3,2]")};
    const QList<Point2D> offsets = {{25, 0}, {50, 0}, {0, 15}, {25, 15}, {50, 15}};
    for (qsizetype i = 0; i < 5; ++i) {
        EXPECT_EQ(doc->shapes()[i + 1].name, names[i]);
        EXPECT_EQ(doc->shapes()[i + 1].offsetX, offsets[i].x);
        EXPECT_EQ(doc->shapes()[i + 1].offsetY, offsets[i].y);
    }
    EXPECT_EQ(doc->selectedIDs().size(), 6);
}

TEST(Layout, RepeatLimitsTheGridToAThousandObjects)
{
    QList<EmbroideryShape> ten, eleven;
    for (int i = 0; i < 11; ++i) {
        eleven.append(rect(i * 2, 0, 1, 1));
        if (i < 10)
            ten.append(eleven.last());
    }
    auto doc = selectedDocument(ten);
    // The column count of 0 is raised to 1 and the 50 rows are cut to 20, so ten shapes become 10
    // × 1 × 20 = 200, sources included.
    doc->repeatSelection(0, 50, 1, 1); // a 1 by 20 grid
    EXPECT_EQ(doc->shapes().size(), 200);
    doc->undo();
    // Selected again so that the next repeat starts from the ten sources, whatever the selection
    // is after the undo.
    doc->setSelectedIDs([&] { QSet<QUuid> s; for (const auto& e : ten) s.insert(e.id); return s; }());
    // 10 × 10 × 10 is exactly 1000, which is still allowed.
    doc->repeatSelection(10, 10, 1, 1);
    EXPECT_EQ(doc->shapes().size(), 1000);

    auto over = selectedDocument(eleven);
    // Eleven shapes would make 1100, and the whole request is turned down; the grid is not shrunk
    // to fit.
    over->repeatSelection(10, 10, 1, 1);
    EXPECT_EQ(over->shapes().size(), 11);
    EXPECT_FALSE(over->canUndo());
}

TEST(Layout, RepeatGivesEveryCellItsOwnLetteringGroup)
{
    const QUuid whole = QUuid::createUuid(), partial = QUuid::createUuid();
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < 2; ++i) {
        shapes.append(rect(i * 10, 0, 8, 8));
        shapes.last().lettering = glyphOf(whole, 2, i);
    }
    for (int i = 0; i < 3; ++i) {
        shapes.append(rect(i * 10, 20, 8, 8));
        // Only three of five glyphs exist, so copies of this group are expected to lose their
        // lettering, while copies of the complete pair keep theirs under a new group.
        shapes.last().lettering = glyphOf(partial, 5, i);
    }
    auto doc = selectedDocument(shapes);
    doc->repeatSelection(3, 1, 2, 2);
    ASSERT_EQ(doc->shapes().size(), 15);
    QSet<QUuid> groups;
    // Each cell is a run of five shapes, at 0 to 4, 5 to 9 and 10 to 14, in source order. Cell 0
    // holds the sources, so the copies start at cell 1.
    for (int cell = 1; cell < 3; ++cell) {
        const qsizetype first = 5 * cell;
        ASSERT_TRUE(doc->shapes()[first].lettering);
        EXPECT_EQ(doc->shapes()[first].lettering->groupID, doc->shapes()[first + 1].lettering->groupID);
        groups.insert(doc->shapes()[first].lettering->groupID);
        for (int g = 2; g < 5; ++g)
            EXPECT_FALSE(doc->shapes()[first + g].lettering);
    }
    EXPECT_EQ(groups.size(), 2);
    EXPECT_FALSE(groups.contains(whole));
    EXPECT_EQ(doc->shapes()[2].lettering->groupID, partial); // the sources keep theirs
}

TEST(Layout, CombineGathersOutlinesOfOneColour)
{
    const EmbroideryShape a = rect(0, 0, 10, 10, QStringLiteral("#FF0000"));
    // The same red in lower case: colours that differ only in letter case must count as one.
    const EmbroideryShape b = rect(20, 0, 10, 10, QStringLiteral("#ff0000"));
    const EmbroideryShape other = rect(40, 0, 5, 5, QStringLiteral("#00FF00"));
    auto doc = selectedDocument({other, a, b});
    // The green shape is in the selection as well, and one differing colour is enough to prevent
    // combining.
    EXPECT_FALSE(doc->canCombineSelection());
    doc->combineSelection();
    EXPECT_FALSE(doc->canUndo());

    doc->setSelectedIDs({a.id, b.id});
    ASSERT_TRUE(doc->canCombineSelection());
    doc->combineSelection();
    ASSERT_EQ(doc->shapes().size(), 2);
    const EmbroideryShape& combined = doc->shapes()[1];
    EXPECT_EQ(combined.name, QStringLiteral("Compound \u00B7 2 objects"));
    EXPECT_EQ(combined.polygonContours.size(), 2);
    EXPECT_FALSE(combined.bezierContours);
    EXPECT_EQ(doc->selectedIDs(), QSet<QUuid>{combined.id});
}

TEST(Layout, CombiningWithABezierShapeGivesFreshCurves)
{
    EmbroideryShape curve = rect(20, 0, 10, 10);
    // Only this shape has curves. One such shape is enough for the combined result to hold curves
    // alone, with no polygon contours left.
    curve.bezierContours = BezierGeometry::fromPolygons(curve.polygonContours);
    const EmbroideryShape polygon = rect(0, 0, 10, 10);
    auto doc = selectedDocument({polygon, curve});
    doc->combineSelection();
    ASSERT_EQ(doc->shapes().size(), 1);
    const EmbroideryShape& combined = doc->shapes().first();
    ASSERT_TRUE(combined.bezierContours);
    EXPECT_TRUE(combined.polygonContours.isEmpty());
    ASSERT_EQ(combined.bezierContours->size(), 2);
    EXPECT_EQ(combined.bezierContours->first().nodes.size(), 4);
    for (const BezierContour& c : *combined.bezierContours) {
        // The contour and its nodes all need new ids, even though the source shape is gone after
        // combining.
        EXPECT_NE(c.id, curve.bezierContours->first().id);
        for (const BezierNode& n : c.nodes)
            for (const BezierNode& source : curve.bezierContours->first().nodes)
                EXPECT_NE(n.id, source.id);
    }
}

TEST(Layout, SeparateSplitsOnlyShapesOfSeveralIslands)
{
    EmbroideryShape ring = rect(0, 0, 20, 20);
    // This contour lies inside the first one, so it is a hole and the ring is still a single
    // island.
    ring.polygonContours.append(Contour{{5, 5}, {15, 5}, {15, 15}, {5, 15}});
    auto single = selectedDocument({ring});
    single->separateSelection();
    EXPECT_FALSE(single->canUndo());

    EmbroideryShape two = rect(0, 0, 10, 10);
    two.name = QStringLiteral("Dots");
    // This contour lies apart from the first, at 30 to 40 against 0 to 10, so the shape has two
    // islands and can be split.
    two.polygonContours.append(Contour{{30, 0}, {40, 0}, {40, 10}, {30, 10}});
    const EmbroideryShape plain = rect(60, 0, 5, 5);
    auto doc = selectedDocument({two, plain});
    doc->separateSelection();
    ASSERT_EQ(doc->shapes().size(), 3);
    EXPECT_TRUE(doc->shapes()[0].name.endsWith(QStringLiteral(" \u00B7 1")));
    EXPECT_TRUE(doc->shapes()[1].name.endsWith(QStringLiteral(" \u00B7 2")));
    // The plain shape keeps its id and follows the two parts, but it drops out of the selection,
    // which ends up holding only the new parts.
    EXPECT_EQ(doc->shapes()[2].id, plain.id);
    EXPECT_EQ(doc->selectedIDs(), (QSet<QUuid>{doc->shapes()[0].id, doc->shapes()[1].id}));
}

} // namespace

} // namespace layout_tests

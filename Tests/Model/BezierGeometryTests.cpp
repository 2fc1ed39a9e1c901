/*
 * Checks closed cubic Bezier contours from their JSON form through validation, flattening, bounds
 * and path conversion to construction and node editing. The helpers at the top build contours
 * whose handles sit on their anchors, so edges are straight and expected points can be worked out
 * by hand; the circle supplies real curves. Tests then move single handles, ids or coordinates to
 * reach one rule at a time. Limits are tested on both sides, and where several rules are broken at
 * once the expected message fixes which is reported first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <limits>
#include <thread>

#include "Model/BezierGeometry.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"
#include "Support/JsonTestSupport.h"

namespace {

// With both handles on the anchor, a segment between two such nodes is a straight line. Tests that
// need a curve move the handles afterwards.
BezierNode node(double x, double y, BezierNodeMode mode = BezierNodeMode::corner)
{
    BezierNode n;
    n.anchor = n.incoming = n.outgoing = Point2D{x, y};
    n.mode = mode;
    return n;
}

// The contour closes by itself from the last node to the first, so callers leave out the repeated
// first point unless that repetition is what they test.
BezierContour polygon(std::initializer_list<Point2D> points)
{
    BezierContour c;
    for (const Point2D& p : points)
        c.nodes.append(node(p.x, p.y));
    return c;
}

BezierContour triangle() { return polygon({{0, 0}, {10, 0}, {5, -5}}); }

// A circle of `n` smooth nodes with tangent handles (radius r).
BezierContour circle(qsizetype n, double r)
{
    BezierContour c;
    // The handle length for an arc of angle a is 4/3 * tan(a / 4) times the radius. Here a is 2 *
    // pi / n, which gives pi / (2n) inside the tangent. For n = 8, k is about 0.265, so a radius
    // of 10 gets handles about 2.65 long.
    const double k = 4.0 / 3.0 * std::tan(M_PI / (2.0 * double(n)));
    for (qsizetype i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * double(i) / double(n);
        BezierNode b = node(r * std::cos(a), r * std::sin(a), BezierNodeMode::symmetric);
        // The tangent is the radius direction turned by a quarter turn. Subtracting it for one
        // handle and adding it for the other keeps them opposite and equally long, as the
        // symmetric mode says.
        const double tx = -std::sin(a) * r * k, ty = std::cos(a) * r * k;
        b.incoming = {b.anchor.x - tx, b.anchor.y - ty};
        b.outgoing = {b.anchor.x + tx, b.anchor.y + ty};
        c.nodes.append(b);
    }
    return c;
}

// Returns the error text of a refused call and an empty string when flattening succeeds. Only
// GeometryError is turned into text; another kind of exception passes through to the test.
QString flattenMessage(const QList<BezierContour>& contours, double tolerance = 0.02, qsizetype maxPoints = 100000)
{
    try {
        BezierGeometry::flatten(contours, tolerance, maxPoints);
    } catch (const GeometryError& e) {
        return e.message();
    }
    return QString();
}

const QString budgetMessage = QStringLiteral(
    "The curves exceed the stitch geometry budget. Simplify the curves or divide the design into smaller objects.");

} // namespace

// ---- JSON form ----------------------------------------------------------------------

TEST(BezierContourJson, RoundTripsWithSortedKeys)
{
    BezierContour c = triangle();
    c.nodes[1].mode = BezierNodeMode::symmetric;
    // Only one handle moves although the mode is symmetric, so reading must return the stored
    // coordinates and not derive one handle from the other. Both values are exact in binary, which
    // lets the comparison at the end be exact.
    c.nodes[1].incoming = {9.5, -0.25};
    JsonWriter w;
    c.writeJson(w);
    const QByteArray bytes = w.take();
    // Keys stand in alphabetical order at both levels, the id is upper case without braces, and
    // whole coordinates carry no decimal point.
    EXPECT_TRUE(bytes.startsWith("{\"id\":\"" + c.id.toString(QUuid::WithoutBraces).toUpper().toLatin1() + "\",\"nodes\":[{\"anchor\":{\"x\":0,\"y\":0},\"id\":"));
    EXPECT_TRUE(bytes.contains("\"mode\":\"symmetric\",\"outgoing\":"));
    const JsonDocument doc = JsonDocument::parse(bytes, kTestJsonBounds);
    EXPECT_EQ(BezierContour::fromJson(doc.root()), c);
}

TEST(BezierContourJson, StrictReading)
{
    // The %1 takes the mode name, so the first two reads differ in nothing but the case of one
    // letter.
    const char* node = R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","anchor":{"x":1,"y":2},"incoming":{"x":1,"y":2},"outgoing":{"x":1,"y":2},"mode":"%1"})";
    const auto read = [&](const QByteArray& text) { BezierNode::fromJson(JsonDocument::parse(text, kTestJsonBounds).root()); };
    EXPECT_NO_THROW(read(QString::fromLatin1(node).arg("smooth").toUtf8()));
    EXPECT_THROW(read(QString::fromLatin1(node).arg("Smooth").toUtf8()), JsonDecodingError);
    // This node has no outgoing handle. A missing handle is an error and isn't filled in from the
    // anchor.
    EXPECT_THROW(read(R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","anchor":{"x":1,"y":2},"incoming":{"x":1,"y":2},"mode":"corner"})"),
                 JsonDecodingError);
    EXPECT_THROW(BezierContour::fromJson(JsonDocument::parse(R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"})", kTestJsonBounds).root()),
                 JsonDecodingError);
}

// ---- Validation ---------------------------------------------------------------------

TEST(BezierValidation, RulesInOrder)
{
    using BezierGeometry::validationIssue;
    // An absent list is valid, while a list that is present but empty is not.
    EXPECT_FALSE(validationIssue(std::optional<QList<BezierContour>>()));
    EXPECT_EQ(validationIssue(QList<BezierContour>()), "A curve object must have between 1 and 5,000 closed contours.");

    // The list holds 5,000 copies of one triangle, ids included. Without fresh ids for contours
    // and nodes, the duplicate checks would report an issue before the count limit could be
    // tested.
    QList<BezierContour> many(5000, triangle());
    for (BezierContour& c : many) {
        c.id = QUuid::createUuid();
        for (BezierNode& n : c.nodes)
            n.id = QUuid::createUuid();
    }
    EXPECT_FALSE(validationIssue(many));
    many.append(triangle());
    EXPECT_EQ(validationIssue(many), "A curve object must have between 1 and 5,000 closed contours.");

    BezierContour big;
    // Exactly 20,000 anchors are still accepted. The small step keeps x below 20, well inside the
    // coordinate range.
    for (int i = 0; i < 20000; ++i)
        big.nodes.append(node(i * 0.001, 0));
    EXPECT_FALSE(validationIssue({big}));
    BezierContour two = polygon({{0, 0}, {1, 1}});
    // The anchor limit counts all contours together: 20,000 + 2 is too many. It is also reported
    // ahead of the second contour being too short.
    EXPECT_EQ(validationIssue({big, two}), "A curve object exceeds the 20,000 anchor limit.");

    BezierContour a = triangle(), b = triangle();
    b.id = a.id;
    EXPECT_EQ(validationIssue({a, b}), "The curve object contains duplicate contour identifiers.");
    b = triangle();
    // Anchor ids must be unique across the whole object, not just inside one contour.
    b.nodes[2].id = a.nodes[0].id;
    EXPECT_EQ(validationIssue({a, b}), "The curve object contains duplicate anchor identifiers.");

    BezierContour bad = triangle();
    bad.nodes[1].outgoing.y = std::numeric_limits<double>::infinity();
    EXPECT_EQ(validationIssue({bad, two}), "A curve anchor or handle has invalid coordinates.");
    EXPECT_EQ(validationIssue({triangle(), two}), "Each closed curve needs at least three anchors.");

    BezierContour edge = triangle();
    // The coordinate range includes its ends, so 100000 and -100000 pass, while 100000.0001 on a
    // single handle fails.
    edge.nodes[0].anchor = edge.nodes[0].incoming = {100000, -100000};
    EXPECT_FALSE(validationIssue({edge}));
    edge.nodes[0].incoming.x = 100000.0001;
    EXPECT_EQ(validationIssue({edge}), "A curve anchor or handle has invalid coordinates.");

    // A last anchor on the same spot as the first is allowed, since it is a node with its own id.
    BezierContour closing = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    EXPECT_FALSE(validationIssue({closing}));
}

// ---- Flattening ---------------------------------------------------------------------

TEST(BezierFlatten, StraightTriangleAndPointBudget)
{
    const QList<Contour> lines = BezierGeometry::flatten({triangle()});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], (Contour{{0, 0}, {10, 0}, {5, -5}}));
    // The closing point counts against the budget although the result leaves it out. A triangle
    // therefore returns 3 points but needs a budget of 4.
    EXPECT_EQ(flattenMessage({triangle()}, 0.02, 3), budgetMessage);
    EXPECT_EQ(BezierGeometry::flatten({triangle()}, 0.02, 4), lines);
    // The count spans contours: 3 + 3 points need 6 with the closing point counted.
    BezierContour second = polygon({{20, 0}, {30, 0}, {25, -5}});
    // Seven is the smallest budget that passes: 3 points kept from the first triangle, then 3 and
    // a closing point for the second.
    EXPECT_EQ(BezierGeometry::flatten({triangle(), second}, 0.02, 7).size(), 2);
    EXPECT_EQ(flattenMessage({triangle(), second}, 0.02, 6), budgetMessage);
}

TEST(BezierFlatten, SettingsAndValidationMessages)
{
    const QString settings = QStringLiteral("Invalid curve sampling settings.");
    struct Case { double tolerance; qsizetype maxPoints; };
    // A budget of 2 is refused as a setting, whereas 3 is accepted as one and fails later on the
    // point count. The tolerance has to be finite and above zero.
    for (const Case& c : {Case{0, 100}, Case{-1, 100}, Case{INFINITY, 100}, Case{NAN, 100}, Case{0.02, 2}})
        EXPECT_EQ(flattenMessage({triangle()}, c.tolerance, c.maxPoints), settings);
    EXPECT_EQ(flattenMessage({}), "A curve object must have between 1 and 5,000 closed contours.");
    // Validation comes before the settings check.
    EXPECT_EQ(flattenMessage({polygon({{0, 0}, {1, 1}})}, 0, 2), "Each closed curve needs at least three anchors.");
}

TEST(BezierFlatten, CurvesStayWithinToleranceAndKeepAnchors)
{
    const BezierContour c = circle(8, 10.0);
    const QList<Contour> lines = BezierGeometry::flatten({c}, 0.02);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_GT(lines[0].size(), 8);
    EXPECT_EQ(lines[0].first(), c.nodes[0].anchor);
    EXPECT_NE(lines[0].last(), lines[0].first());
    // Walks along the anchors while the points go by. It reaches the end only if each anchor
    // appears in the result exactly and in order, so sampling may add points between anchors but
    // not shift them.
    qsizetype anchorIndex = 0;
    for (const Point2D& p : lines[0]) {
        EXPECT_NEAR(std::hypot(p.x, p.y), 10.0, 0.03);
        if (anchorIndex < c.nodes.size() && p == c.nodes[anchorIndex].anchor)
            ++anchorIndex;
    }
    EXPECT_EQ(anchorIndex, c.nodes.size());
}

TEST(BezierFlatten, CancellationLeavesNoOutput)
{
    CancellationToken token;
    token.cancel();
    // flatten() takes no token argument; it finds the cancelled one through this scope.
    Cancellation::Scope scope(token);
    QList<Contour> out;
    EXPECT_THROW(out = BezierGeometry::flatten({circle(2000, 50.0)}), CancellationError);
    EXPECT_TRUE(out.isEmpty());
}

TEST(BezierFlatten, CancellationFromAnotherThreadEndsARunningCall)
{
    const QList<BezierContour> outline{circle(20000, 80.0)};
    // The size of an undisturbed run, taken before any token is in effect, is what later results
    // are measured against.
    const qsizetype fullSize = BezierGeometry::flatten(outline).first().size();
    CancellationToken token;
    std::atomic_bool started{false};
    bool cancelled = false;
    qsizetype completeRuns = 0, partialResults = 0;
    std::thread worker([&] {
        Cancellation::Scope scope(token);
        try {
            // The loop has no exit but the exception, so the join below returns only if a call
            // notices the cancellation.
            for (;;) {
                started = true;
                const QList<Contour> lines = BezierGeometry::flatten(outline);
                ++completeRuns;
                if (lines.first().size() != fullSize)
                    ++partialResults;
            }
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    // Waits until the worker is in its loop, so that the cancellation meets repeated calls and not
    // a thread that has yet to start. The plain counters are read only after the join, which makes
    // that safe without atomics.
    while (!started)
        std::this_thread::yield();
    token.cancel();
    worker.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(partialResults, 0);
}

// ---- Bounds, path, mapping -----------------------------------------------------------

TEST(BezierBounds, CurvePeakNotHandles)
{
    BezierContour c = polygon({{0, 0}, {10, 0}, {5, -5}});
    // With y values 0, 10, 10, 0 the curve peaks at t = 0.5: 3 * 0.125 * 10 + 3 * 0.125 * 10 =
    // 7.5. Bounds taken from the handles would give 10.
    c.nodes[0].outgoing = {0, 10};
    c.nodes[1].incoming = {10, 10};
    const Bounds2D b = BezierGeometry::bounds({c});
    EXPECT_DOUBLE_EQ(b.minX, 0);
    EXPECT_DOUBLE_EQ(b.minY, -5);
    EXPECT_DOUBLE_EQ(b.maxX, 10);
    EXPECT_DOUBLE_EQ(b.maxY, 7.5);
}

TEST(BezierBounds, DefaultForNothingDrawable)
{
    // A list whose only contour has two nodes counts as empty and gets the same default box.
    for (const QList<BezierContour>& list : {QList<BezierContour>{}, QList<BezierContour>{polygon({{1, 1}, {2, 2}})}}) {
        const Bounds2D b = BezierGeometry::bounds(list);
        EXPECT_EQ(b.minX, -50);
        EXPECT_EQ(b.minY, -15);
        EXPECT_EQ(b.maxX, 50);
        EXPECT_EQ(b.maxY, 15);
    }
    // A derivative root at t = 0 (horizontal tangent at the start) adds no point.
    BezierContour c = polygon({{0, 0}, {10, 0}, {10, 10}});
    c.nodes[0].outgoing = {5, 0};
    const Bounds2D b = BezierGeometry::bounds({c});
    EXPECT_EQ(b.minX, 0);
    EXPECT_EQ(b.maxY, 10);
}

TEST(BezierPath, SkipsShortContoursAndClosesEachCurve)
{
    const BezierContour sq = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const GeometryPath p = BezierGeometry::path({polygon({{5, 5}}), sq, polygon({{1, 1}, {2, 2}})});
    // One move, four curves and one close. The contours with one and two nodes add no elements,
    // and straight edges are written as cubics too.
    ASSERT_EQ(p.elementCount(), 6);
    EXPECT_EQ(p.elements()[0].type, GeometryPath::ElementType::moveTo);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(p.elements()[i].type, GeometryPath::ElementType::cubicTo);
    EXPECT_EQ(p.elements()[4].points[2], QPointF(0, 0));
    EXPECT_EQ(p.elements()[5].type, GeometryPath::ElementType::close);
}

TEST(BezierMapped, IdentityAndTranslation)
{
    const QList<BezierContour> in{circle(5, 2.0), triangle()};
    EXPECT_EQ(BezierGeometry::mapped(in, [](const Point2D& p) { return p; }), in);
    // The mapping applies to handles as well as anchors, while contour and node ids carry over.
    const QList<BezierContour> moved = BezierGeometry::mapped(in, [](const Point2D& p) { return Point2D{p.x + 1, p.y}; });
    EXPECT_EQ(moved[1].id, in[1].id);
    EXPECT_EQ(moved[1].nodes[2].id, in[1].nodes[2].id);
    EXPECT_EQ(moved[0].nodes[0].outgoing.x, in[0].nodes[0].outgoing.x + 1);
    EXPECT_TRUE(BezierGeometry::mapped({}, [](const Point2D& p) { return p; }).isEmpty());
}

// ---- Construction ---------------------------------------------------------------------

TEST(BezierFromPath, ClosingNodeFoldsIntoFirst)
{
    GeometryPath p;
    p.moveTo({0, 0});
    p.lineTo({10, 0});
    p.lineTo({10, 10});
    p.lineTo({0, 10});
    // The path returns to its start before closing, which would make a fifth node on top of the
    // first. The two fold into one, leaving four.
    p.lineTo({0, 0});
    p.closeSubpath();
    const QList<BezierContour> c = BezierGeometry::fromPath(p);
    ASSERT_EQ(c.size(), 1);
    ASSERT_EQ(c[0].nodes.size(), 4);
    for (const BezierNode& n : c[0].nodes) {
        EXPECT_EQ(n.mode, BezierNodeMode::corner);
        EXPECT_EQ(n.incoming, n.anchor);
        EXPECT_EQ(n.outgoing, n.anchor);
    }
    EXPECT_EQ(BezierGeometry::flatten(c)[0], (Contour{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
}

TEST(BezierFromPath, QuadraticBecomesCubicAndStrayElementsAreIgnored)
{
    GeometryPath p;
    p.lineTo({4, 4}); // before any move: ignored
    p.moveTo({0, 0});
    // A cubic handle lies two thirds of the way from its end point to the quadratic control point.
    // From (0, 0) towards (3, 3) that is (2, 2), and from (6, 0) it is (4, 2).
    p.quadTo({3, 3}, {6, 0});
    p.lineTo({3, -3});
    const QList<BezierContour> c = BezierGeometry::fromPath(p);
    ASSERT_EQ(c.size(), 1);
    ASSERT_EQ(c[0].nodes.size(), 3);
    EXPECT_EQ(c[0].nodes[0].anchor, (Point2D{0, 0}));
    EXPECT_EQ(c[0].nodes[0].outgoing, (Point2D{2, 2}));
    EXPECT_EQ(c[0].nodes[1].incoming, (Point2D{4, 2}));
    EXPECT_EQ(c[0].nodes[1].anchor, (Point2D{6, 0}));
}

TEST(BezierFromPath, ShortSubpathsGrowToThreeNodes)
{
    GeometryPath single;
    single.moveTo({2, 3});
    QList<BezierContour> c = BezierGeometry::fromPath(single);
    ASSERT_EQ(c.size(), 1);
    ASSERT_EQ(c[0].nodes.size(), 3);
    for (const BezierNode& n : c[0].nodes)
        EXPECT_EQ(n.anchor, (Point2D{2, 3}));

    GeometryPath two;
    // A single line has two nodes, one short of what validation asks for. It is halved at (2, 0),
    // which adds a node without changing its shape.
    two.moveTo({0, 0});
    two.lineTo({4, 0});
    c = BezierGeometry::fromPath(two);
    ASSERT_EQ(c.size(), 1);
    ASSERT_EQ(c[0].nodes.size(), 3);
    EXPECT_EQ(c[0].nodes[1].anchor, (Point2D{2, 0}));
    EXPECT_EQ(c[0].nodes[1].mode, BezierNodeMode::smooth);
    EXPECT_EQ(c[0].nodes[2].anchor, (Point2D{4, 0}));
    EXPECT_FALSE(BezierGeometry::validationIssue(c));
}

TEST(BezierFromPolygons, ClosingPointAndShortPolygons)
{
    // The closing point is dropped from the first polygon, leaving 4 nodes. The second keeps its
    // own, since dropping it would leave 2, and the third has too few points and yields no
    // contour.
    const QList<Contour> polys{
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},
        {{0, 0}, {1, 0}, {0, 0}},
        {{0, 0}, {1, 0}},
    };
    const QList<BezierContour> c = BezierGeometry::fromPolygons(polys);
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c[0].nodes.size(), 4);
    EXPECT_EQ(c[1].nodes.size(), 3);
    EXPECT_NE(c[0].nodes[0].id, c[1].nodes[0].id);
    EXPECT_EQ(BezierGeometry::flatten({c[0]})[0], (Contour{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
}

// ---- Node editing ---------------------------------------------------------------------

namespace {
// Evaluates the cubic directly from its four points, so the split is checked against a calculation
// of its own.
Point2D cubicAt(const Point2D& p0, const Point2D& p1, const Point2D& p2, const Point2D& p3, double t)
{
    const double u = 1 - t;
    return {u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
}
// Segment i runs from node i to the next one, and the modulo leads the last segment back to node
// 0.
Point2D segmentAt(const BezierContour& c, qsizetype i, double t)
{
    const BezierNode& a = c.nodes[i];
    const BezierNode& b = c.nodes[(i + 1) % c.nodes.size()];
    return cubicAt(a.anchor, a.outgoing, b.incoming, b.anchor, t);
}
} // namespace

TEST(BezierSplit, KeepsTheCurveOnTheLastSegment)
{
    BezierContour c = polygon({{0, 0}, {10, 0}, {5, 8}});
    // Bends the closing segment, from node 2 back to node 0, so the split has to handle the
    // wrap-around.
    c.nodes[2].outgoing = {0, 12};
    c.nodes[0].incoming = {-4, 3};
    c.nodes[0].mode = BezierNodeMode::symmetric;
    const BezierContour before = c;
    ASSERT_TRUE(BezierGeometry::split(c, 2, 0.5));
    ASSERT_EQ(c.nodes.size(), 4);
    EXPECT_EQ(c.nodes[3].mode, BezierNodeMode::smooth);
    // Keeping the curve means shortening the handles at both ends of the split segment. Here (-4,
    // 3) becomes (-2, 1.5), so node 0 no longer has handles of equal length and drops from
    // symmetric to smooth.
    EXPECT_NE(c.nodes[0].incoming, before.nodes[0].incoming);
    EXPECT_EQ(c.nodes[0].mode, BezierNodeMode::smooth);
    EXPECT_EQ(c.nodes[3].anchor, segmentAt(before, 2, 0.5));
    for (double t : {0.1, 0.3, 0.7, 0.9}) {
        const Point2D first = segmentAt(c, 2, t), second = segmentAt(c, 3, t);
        // Each half runs over its own 0 to 1, so t = 0.3 matches 0.15 of the old segment in the
        // first half and 0.65 in the second.
        const Point2D expected1 = segmentAt(before, 2, t * 0.5), expected2 = segmentAt(before, 2, 0.5 + t * 0.5);
        EXPECT_NEAR(first.x, expected1.x, 1e-12);
        EXPECT_NEAR(first.y, expected1.y, 1e-12);
        EXPECT_NEAR(second.x, expected2.x, 1e-12);
        EXPECT_NEAR(second.y, expected2.y, 1e-12);
    }
}

TEST(BezierSplit, RefusalsLeaveTheContourUnchanged)
{
    const BezierContour original = triangle();
    struct Case { qsizetype segment; double t; };
    // Refused are positions too near either end, segments outside 0 to 2 and a t that is not a
    // number.
    for (const Case& k : {Case{0, 1e-6}, Case{0, 0.999999}, Case{-1, 0.5}, Case{3, 0.5}, Case{0, NAN}}) {
        BezierContour c = original;
        EXPECT_FALSE(BezierGeometry::split(c, k.segment, k.t));
        EXPECT_EQ(c, original);
    }
    // A contour already at the 20,000 anchor limit can't take another node.
    BezierContour full;
    for (int i = 0; i < 20000; ++i)
        full.nodes.append(node(i, 0));
    EXPECT_FALSE(BezierGeometry::split(full, 0, 0.5));
}

TEST(BezierNodeEditing, MoveAnchorCarriesHandles)
{
    BezierNode n = node(1, 1);
    n.incoming = {0, 1};
    n.outgoing = {3, 2};
    // The anchor moves by (1, -2) and both handles move by the same amount, which keeps the shape
    // around the node.
    BezierGeometry::moveAnchor(n, {2, -1});
    EXPECT_EQ(n.anchor, (Point2D{2, -1}));
    EXPECT_EQ(n.incoming, (Point2D{1, -1}));
    EXPECT_EQ(n.outgoing, (Point2D{4, 0}));
    const BezierNode before = n;
    // Coordinates that aren't finite are ignored, for anchors and handles alike.
    BezierGeometry::moveAnchor(n, {NAN, 0});
    BezierGeometry::moveHandle(n, true, {0, INFINITY});
    EXPECT_EQ(n, before);
}

TEST(BezierNodeEditing, MoveHandleKeepsModes)
{
    BezierNode smooth = node(10, 10, BezierNodeMode::smooth);
    smooth.incoming = {10, 15}; // 5 mm away
    // The flag is true for the incoming handle and false for the outgoing one. In smooth mode the
    // other handle turns to stay opposite but keeps its length: 5 to the left of (10, 10) is (5,
    // 10).
    BezierGeometry::moveHandle(smooth, false, {12, 10});
    EXPECT_EQ(smooth.outgoing, (Point2D{12, 10}));
    EXPECT_EQ(smooth.incoming, (Point2D{5, 10}));

    BezierNode symmetric = node(0, 0, BezierNodeMode::symmetric);
    // Symmetric mode mirrors both direction and length through the anchor, so a handle dragged
    // onto the anchor pulls the other one in with it.
    BezierGeometry::moveHandle(symmetric, true, {-1, 2});
    EXPECT_EQ(symmetric.outgoing, (Point2D{1, -2}));
    BezierGeometry::moveHandle(symmetric, true, {0, 0});
    EXPECT_EQ(symmetric.outgoing, (Point2D{0, 0}));

    BezierNode corner = node(0, 0);
    corner.incoming = {-1, 0};
    BezierGeometry::moveHandle(corner, false, {0, 3});
    EXPECT_EQ(corner.incoming, (Point2D{-1, 0}));
    EXPECT_EQ(corner.outgoing, (Point2D{0, 3}));
}

TEST(BezierNodeEditing, MakeHandles)
{
    BezierContour c = polygon({{0, 0}, {3, 3}, {6, 0}});
    BezierGeometry::makeHandles(c, 1);
    EXPECT_EQ(c.nodes[1].mode, BezierNodeMode::smooth);
    // The handles run parallel to the line between the neighbours, here horizontal, and each is a
    // third of the distance to its neighbour: sqrt(18) / 3, about 1.41.
    EXPECT_NEAR(c.nodes[1].incoming.x, 3 - std::sqrt(18.0) / 3, 1e-12);
    EXPECT_NEAR(c.nodes[1].incoming.y, 3, 1e-12);
    EXPECT_NEAR(c.nodes[1].outgoing.x, 3 + std::sqrt(18.0) / 3, 1e-12);

    BezierContour same = polygon({{0, 0}, {3, 3}, {0, 0}, {5, 5}});
    const BezierContour before = same;
    // Both neighbours lie at (0, 0), so there is no direction to follow and the node stays as it
    // was. Indexes past either end change nothing as well.
    BezierGeometry::makeHandles(same, 1); // neighbours coincide
    BezierGeometry::makeHandles(same, 4);
    BezierGeometry::makeHandles(same, -1);
    EXPECT_EQ(same, before);
}

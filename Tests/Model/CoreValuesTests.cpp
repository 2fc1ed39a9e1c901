/*
 * Pins down the basic value types of the model: how they compare, hash and combine, and how they
 * are written to and read from JSON. Writing is checked against exact bytes, which fixes key order
 * and number format; reading is fed hand-written text, where a missing required field or a wrong
 * type must throw JsonDecodingError. Enumerations are tied to both their text and their numeric
 * order, because the tests cast loop indexes to them. The largest test compares the bulk stitch
 * writer with records written one by one.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

#include "Model/Models.h"
#include "Platform/Threads/ParallelWork.h"

#include <QSet>
#include <cmath>
#include <limits>
#include "Support/JsonTestSupport.h"

namespace {

void expectBounds(const Bounds2D& b, double minX, double minY, double maxX, double maxY)
{
    EXPECT_EQ(b.minX, minX);
    EXPECT_EQ(b.minY, minY);
    EXPECT_EQ(b.maxX, maxX);
    EXPECT_EQ(b.maxY, maxY);
}

} // namespace

TEST(Point2D, EqualityAndHashTreatSignedZerosAlike)
{
    const Point2D a{0.0, 2.0};
    const Point2D b{-0.0, 2.0};
    EXPECT_EQ(a, b);
    // Equal values need equal hashes, or a QSet could hold both zeros as separate points. Hashing
    // the raw bits would break this, because 0.0 and -0.0 differ in the sign bit. The set below
    // therefore keeps two members out of three.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(qHash(Point2D{1, -0.0}, 17), qHash(Point2D{1, 0.0}, 17));
    // 2.0000000000000004 is the next double after 2, so equality may not use a tolerance.
    EXPECT_NE(a, (Point2D{0.0, 2.0000000000000004}));
    EXPECT_NE((Point2D{1, 2}), (Point2D{2, 1}));
    QSet<Point2D> set{a, b, Point2D{1, 2}};
    EXPECT_EQ(set.size(), 2);
}

TEST(Point2D, JsonFormRequiresBothNumbers)
{
    EXPECT_EQ(encoded(Point2D{1.5, -0.1}), QByteArray(R"({"x":1.5,"y":-0.1})"));
    // Reading accepts the keys in another order and skips unknown ones, but converts nothing:
    // null, a numeric string, a boolean or an array in place of the object is refused.
    EXPECT_EQ(decoded<Point2D>(R"({"y":2,"x":1,"z":"ignored"})"), (Point2D{1, 2}));
    for (const char* bad : {R"({"x":1})", R"({"x":1,"y":null})", R"({"x":"1","y":2})", R"({"x":true,"y":2})", "[1,2]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(decoded<Point2D>(bad), JsonDecodingError);
    }
}

TEST(Bounds2D, EnclosingPointsAndRectangles)
{
    // With nothing to enclose, both functions fall back to the default area of 100 by 30 around
    // the origin, so the caller gets a usable size instead of infinite or inverted edges. A single
    // point is different: it gives bounds of zero size at that point.
    expectBounds(Bounds2D::enclosing({}), -50, -15, 50, 15);
    expectBounds(Bounds2D::enclosingBounds({}), -50, -15, 50, 15);
    expectBounds(Bounds2D::defaultBounds(), -50, -15, 50, 15);
    expectBounds(Bounds2D::enclosing({{3, -4}}), 3, -4, 3, -4);
    expectBounds(Bounds2D::enclosing({{3, -4}, {-1, 7}, {2, 0}}), -1, -4, 3, 7);

    const Bounds2D one{1, 2, 3, 4};
    expectBounds(Bounds2D::enclosingBounds({one}), 1, 2, 3, 4);
    // Unordered rectangles are taken as they are; the union still takes each extreme.
    expectBounds(Bounds2D::enclosingBounds({one, Bounds2D{-5, 3, 0, 10}, Bounds2D{2, -1, 9, 1}}), -5, -1, 9, 10);
    // A single rectangle comes back with its edges unswapped, so a minimum may be greater than its
    // maximum; code that needs ordered edges cannot rely on this function to sort them.
    const Bounds2D flipped{5, 5, -5, -5};
    expectBounds(Bounds2D::enclosingBounds({flipped}), 5, 5, -5, -5);

    const Bounds2D b{-2, -1, 6, 3};
    EXPECT_EQ(b.center(), (Point2D{2, 1}));
    EXPECT_EQ(b.width(), 8);
    EXPECT_EQ(b.height(), 4);
}

TEST(Bounds2D, JsonFormRequiresAllFourNumbers)
{
    const Bounds2D b{-1, -2, 3, 4.5};
    EXPECT_EQ(encoded(b), QByteArray(R"({"maxX":3,"maxY":4.5,"minX":-1,"minY":-2})"));
    const Bounds2D back = decoded<Bounds2D>(R"({"minX":-1,"minY":-2,"maxX":3,"maxY":4.5})");
    expectBounds(back, -1, -2, 3, 4.5);
    EXPECT_THROW(decoded<Bounds2D>(R"({"minX":-1,"minY":-2,"maxX":3})"), JsonDecodingError);
}

TEST(StitchPoint, JsonFormAndCommandNames)
{
    const StitchPoint p{1.25, -3.5, StitchCommand::trim, 2};
    EXPECT_EQ(encoded(p), QByteArray(R"({"colorIndex":2,"command":"trim","x":1.25,"y":-3.5})"));

    struct Case { const char* json; bool ok; StitchCommand command; std::int64_t colorIndex; };
    // The index 9007199254740993 is 2^53 + 1, which a double cannot hold, so the reader has to
    // keep integers apart from floating-point numbers. Negative indexes are accepted, 0.5 is not,
    // and command names have to match to the letter: a capital or a trailing space is enough to
    // fail.
    const Case cases[] = {
        {R"({"x":0,"y":0,"command":"stitch","colorIndex":0})", true, StitchCommand::stitch, 0},
        {R"({"x":0,"y":0,"command":"jump","colorIndex":-7})", true, StitchCommand::jump, -7},
        {R"({"x":0,"y":0,"command":"color","colorIndex":9007199254740993})", true, StitchCommand::color, 9007199254740993},
        {R"({"x":0,"y":0,"command":"end","colorIndex":1})", true, StitchCommand::end, 1},
        {R"({"x":0,"y":0,"command":"Stitch","colorIndex":0})", false, {}, 0},
        {R"({"x":0,"y":0,"command":"stitch ","colorIndex":0})", false, {}, 0},
        {R"({"x":0,"y":0,"command":"","colorIndex":0})", false, {}, 0},
        {R"({"x":0,"y":0,"command":1,"colorIndex":0})", false, {}, 0},
        {R"({"x":0,"y":0,"command":"stitch","colorIndex":0.5})", false, {}, 0},
        {R"({"x":0,"y":0,"command":"stitch"})", false, {}, 0},
        {R"({"x":0,"command":"stitch","colorIndex":0})", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        if (!c.ok) {
            EXPECT_THROW(decoded<StitchPoint>(c.json), JsonDecodingError);
            continue;
        }
        const StitchPoint s = decoded<StitchPoint>(c.json);
        EXPECT_EQ(s.command, c.command);
        EXPECT_EQ(s.colorIndex, c.colorIndex);
    }
    const char* names[] = {"stitch", "jump", "trim", "color", "end"};
    // Casting 0 to 4 fixes the numeric order of the commands as well as their names, so inserting
    // a value in the middle breaks this loop.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rawValue(StitchCommand(i)), QLatin1String(names[i]));
        EXPECT_EQ(stitchCommandFromRaw(QLatin1String(names[i])), StitchCommand(i));
    }
}

TEST(StitchPoint, ListsRoundTrip)
{
    const QList<StitchPoint> plan{{0.1, 0.2, StitchCommand::stitch, 0}, {-150, 1e-9, StitchCommand::color, 1},
                                  {3, 4, StitchCommand::end, 1}};
    JsonWriter w;
    ModelJson::writeStitches(w, plan);
    const QByteArray json = w.take();
    const QList<StitchPoint> back = ModelJson::readStitches(JsonDocument::parse(json, kTestJsonBounds).root());
    ASSERT_EQ(back.size(), plan.size());
    // Exact equality after the round trip means that numbers are written with enough digits to
    // restore the same double, for 0.1 as well as for 1e-9.
    for (qsizetype i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(back[i].x, plan[i].x);
        EXPECT_EQ(back[i].y, plan[i].y);
        EXPECT_EQ(back[i].command, plan[i].command);
        EXPECT_EQ(back[i].colorIndex, plan[i].colorIndex);
    }
    // A lone object is not taken as a list of one, and one incomplete record makes the whole read
    // fail.
    EXPECT_THROW(ModelJson::readStitches(JsonDocument::parse(R"({"x":1})", kTestJsonBounds).root()), JsonDecodingError);
    EXPECT_THROW(ModelJson::readStitches(JsonDocument::parse(R"([{"x":1}])", kTestJsonBounds).root()), JsonDecodingError);

    JsonWriter pw;
    ModelJson::writePoints(pw, {{1, 2}, {3, 4}});
    EXPECT_EQ(pw.bytes(), QByteArray(R"([{"x":1,"y":2},{"x":3,"y":4}])"));
    EXPECT_EQ(ModelJson::readPoints(JsonDocument::parse(pw.bytes(), kTestJsonBounds).root()), (QList<Point2D>{{1, 2}, {3, 4}}));
}

// A large plan is written in pieces on all cores: the bytes must be those of one record
// after another, inside other JSON and into a streaming sink alike, and a bad record deep
// in the plan must still refuse the whole write.
TEST(StitchPoint, LargeListsWrittenInParallelMatchTheSequentialText)
{
    // Commands repeat every five records and the colour index rises every 9000, from 0 to 7, so
    // the records vary in content along the plan.
    QList<StitchPoint> plan;
    for (int i = 0; i < 70001; ++i)
        plan.append({std::sin(i * 0.37) * 123.456, i * 0.001 - 20, StitchCommand(i % 5), i / 9000});
    // The list follows another array element and precedes a further key, so the bulk writer has to
    // get the surrounding commas and brackets right. The plan is captured by reference, which lets
    // the last check reuse this function after one record has changed.
    auto write = [&plan](JsonWriter& w) {
        w.beginObject();
        w.key("a");
        w.beginArray();
        w.value(1);
        ModelJson::writeStitches(w, plan);
        w.endArray();
        w.key("b");
        w.value(2);
        w.endObject();
    };
    QByteArray sequential; // the reference: the records one after another, by hand
    {
        JsonWriter w;
        w.beginObject();
        w.key("a");
        w.beginArray();
        w.value(1);
        w.beginArray();
        for (const StitchPoint& p : std::as_const(plan))
            p.writeJson(w);
        w.endArray();
        w.endArray();
        w.key("b");
        w.value(2);
        w.endObject();
        sequential = w.take();
    }
    JsonWriter parallel;
    write(parallel);
    EXPECT_EQ(parallel.bytes(), sequential);
    QByteArray streamed;
    JsonWriter sink([&streamed](QByteArrayView block) { streamed += block; });
    write(sink);
    // The writer may hold back text until it is flushed, so comparing before this call could miss
    // the tail.
    sink.flush();
    EXPECT_EQ(streamed, sequential);

    plan[60000].y = std::numeric_limits<double>::infinity();
    JsonWriter refused;
    EXPECT_THROW(write(refused), JsonEncodingError);
}

TEST(StitchPoint, WritingRefusesNonFiniteCoordinates)
{
    JsonWriter w;
    // JSON has no notation for NaN or infinity, so writing throws rather than producing text that
    // a strict reader would reject.
    EXPECT_THROW(StitchPoint({std::numeric_limits<double>::quiet_NaN(), 0, StitchCommand::stitch, 0}).writeJson(w),
                 JsonEncodingError);
}

TEST(StitchType, RawValuesAreExactLowerCase)
{
    EXPECT_EQ(allStitchTypes(), (QList<StitchType>{StitchType::fill, StitchType::satin, StitchType::running}));
    EXPECT_EQ(stitchTypeFromRaw(QStringLiteral("fill")), StitchType::fill);
    EXPECT_EQ(stitchTypeFromRaw(QStringLiteral("satin")), StitchType::satin);
    EXPECT_EQ(stitchTypeFromRaw(QStringLiteral("running")), StitchType::running);
    for (const char* bad : {"Fill", "FILL", "fill ", "", "zigzag"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(stitchTypeFromRaw(QString::fromLatin1(bad)).has_value());
    }
    for (StitchType t : allStitchTypes())
        EXPECT_EQ(stitchTypeFromRaw(rawValue(t)), t);
}

// Tool names are lower case while modes and themes begin with a capital, and lookup respects the
// difference. The size checks use ASSERT so that the indexed loops cannot run past the end of a
// list.
TEST(InterfaceEnumerations, RawValuesAndOrder)
{
    const char* tools[] = {"select", "nodes", "pan", "rectangle", "ellipse", "pen", "measure"};
    ASSERT_EQ(allEditorTools().size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(allEditorTools()[i], EditorTool(i));
        EXPECT_EQ(rawValue(EditorTool(i)), QLatin1String(tools[i]));
        EXPECT_EQ(editorToolFromRaw(QLatin1String(tools[i])), EditorTool(i));
    }
    const char* modes[] = {"Thread", "Stitches", "Artwork"};
    const char* themes[] = {"System", "Light", "Dark"};
    ASSERT_EQ(allCanvasModes().size(), 3);
    ASSERT_EQ(allAppThemes().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(allCanvasModes()[i], CanvasMode(i));
        EXPECT_EQ(rawValue(CanvasMode(i)), QLatin1String(modes[i]));
        EXPECT_EQ(canvasModeFromRaw(QLatin1String(modes[i])), CanvasMode(i));
        EXPECT_EQ(allAppThemes()[i], AppTheme(i));
        EXPECT_EQ(rawValue(AppTheme(i)), QLatin1String(themes[i]));
        EXPECT_EQ(appThemeFromRaw(QLatin1String(themes[i])), AppTheme(i));
    }
    EXPECT_FALSE(editorToolFromRaw(QStringLiteral("Select")).has_value());
    EXPECT_FALSE(canvasModeFromRaw(QStringLiteral("thread")).has_value());
    EXPECT_FALSE(appThemeFromRaw(QStringLiteral("dark")).has_value());
}

TEST(DigitizationOptions, DetailIsOptionalAndLeftOutWhenAbsent)
{
    DigitizationOptions options;
    EXPECT_EQ(options.widthMM, 101.6);
    EXPECT_EQ(options.threshold, 0.45);
    EXPECT_EQ(options.colorCount, 1);
    EXPECT_TRUE(options.ignoreBackground);
    EXPECT_FALSE(options.detail.has_value());
    EXPECT_EQ(encoded(options), QByteArray(R"({"colorCount":1,"ignoreBackground":true,"threshold":0.45,"widthMM":101.6})"));

    // The initialiser order is simplification, minimum area, smoothing passes, resolution. The
    // written keys are sorted instead, so the same numbers appear as 0.2, 400, 0.1 and 3.
    options.detail = DigitizationDetail{0.1, 0.2, 3, 400};
    const QByteArray withDetail = encoded(options);
    EXPECT_EQ(withDetail, QByteArray(R"({"colorCount":1,"detail":{"minimumAreaMM2":0.2,"resolution":400,)"
                                     R"("simplificationMM":0.1,"smoothingPasses":3},"ignoreBackground":true,)"
                                     R"("threshold":0.45,"widthMM":101.6})"));
    const DigitizationOptions back = DigitizationOptions::fromJson(JsonDocument::parse(withDetail, kTestJsonBounds).root());
    ASSERT_TRUE(back.detail.has_value());
    EXPECT_EQ(*back.detail, *options.detail);

    // Holds the required fields without braces, so a case can add its own detail text, which has
    // to begin with a comma.
    const char* base = R"("widthMM":50,"threshold":2,"colorCount":9,"ignoreBackground":false)";
    const auto read = [&](const QByteArray& extra) {
        return DigitizationOptions::fromJson(JsonDocument::parse("{" + QByteArray(base) + extra + "}", kTestJsonBounds).root());
    };
    EXPECT_FALSE(read("").detail.has_value());
    // Null counts as absent, yet a detail that is present must be complete: without its resolution
    // the read throws instead of filling in a default.
    EXPECT_FALSE(read(R"(,"detail":null)").detail.has_value());
    EXPECT_EQ(read("").colorCount, 9); // out-of-range values are the tracer's business
    EXPECT_EQ(read("").threshold, 2);
    EXPECT_THROW(read(R"(,"detail":{"simplificationMM":0.1,"minimumAreaMM2":0.2,"smoothingPasses":3})"), JsonDecodingError);
    EXPECT_THROW(read(R"(,"detail":[])"), JsonDecodingError);
    // Unlike detail, ignoreBackground is required, and in the next case the number 1 is not taken
    // as true.
    EXPECT_THROW(DigitizationOptions::fromJson(JsonDocument::parse(R"({"widthMM":50,"threshold":2,"colorCount":9})", kTestJsonBounds).root()),
                 JsonDecodingError);
    EXPECT_THROW(DigitizationOptions::fromJson(
                     JsonDocument::parse(R"({"widthMM":50,"threshold":2,"colorCount":9,"ignoreBackground":1})", kTestJsonBounds).root()),
                 JsonDecodingError);
}

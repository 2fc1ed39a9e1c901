#include <gtest/gtest.h>

#include <QPair>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "Engine/EmbroideryEngine.h"
#include "Engine/GenerationPreflight.h"
#include "Generators/LetteringGeometry.h"
#include "Model/BezierGeometry.h"
#include "Model/DemoDesign.h"
#include "Platform/Text/FontEngine.h"
#include "Platform/Json/JsonWriter.h"
#include "Support/ShapeOutlines.h"
#include "Support/ShapeIdentifiers.h"

namespace {

using ShapeOutlines::expectSameOutlines;
using ShapeOutlines::outlinePoints;
using ShapeOutlines::boundsOf;

// The bold face the setup installs, by its PostScript name, so results never depend on the
// desktop's fonts.
const QString pinnedFont = QStringLiteral("LiberationSans-Bold");
const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

LetteringOptions options(const QString& text)
{
    LetteringOptions o;
    o.text = text;
    o.fontName = pinnedFont;
    return o;
}

enum class Layout { empty, straight, endsTowardPositiveY, endsTowardNegativeY };

// How a line of identical letters lies: straight when its end glyph's centre is level with
// its middle glyph's; otherwise which way along y the ends go.
Layout layoutOf(const QList<EmbroideryShape>& shapes)
{
    if (shapes.isEmpty())
        return Layout::empty;
    const double middle = shapes[shapes.size() / 2].bounds().center().y;
    const double end = shapes.first().bounds().center().y;
    if (std::abs(end - middle) < 1e-9)
        return Layout::straight;
    return end > middle ? Layout::endsTowardPositiveY : Layout::endsTowardNegativeY;
}

} // namespace

TEST(LetteringGeometry, GuardsSizesSpacingAndArcs)
{
    struct Case {
        const char* label;
        QString text;
        double heightMM;
        double trackingMM;
        double lineGapMM;
        double arcDegrees;
        Layout expected;
        qsizetype glyphs; // -1: not checked
    };
    const QString five = QStringLiteral("HHHHH");
    const QString sixHundred = QString(600, QLatin1Char('H'));
    const Case cases[] = {
        {"empty text", QString(), 12, 0.8, 4, 0, Layout::empty, 0},
        {"only blanks and newlines", QStringLiteral(" \n \r\n\t"), 12, 0.8, 4, 0, Layout::empty, 0},
        {"height zero", five, 0, 0.8, 4, 0, Layout::empty, 0},
        {"height negative", five, -1, 0.8, 4, 0, Layout::empty, 0},
        {"height infinite", five, inf, 0.8, 4, 0, Layout::empty, 0},
        {"height NaN", five, notANumber, 0.8, 4, 0, Layout::empty, 0},
        {"tiny height", five, 1e-6, 0.8, 4, 0, Layout::straight, 5},
        {"height past the cap", five, 800, 0.8, 4, 0, Layout::straight, 5},
        {"tracking NaN", five, 12, notANumber, 4, 0, Layout::empty, 0},
        {"tracking infinite", five, 12, -inf, 4, 0, Layout::empty, 0},
        {"negative tracking", five, 12, -3, 4, 0, Layout::straight, 5},
        {"line gap NaN", five, 12, 0.8, notANumber, 0, Layout::empty, 0},
        {"line gap infinite", five, 12, 0.8, inf, 0, Layout::empty, 0},
        {"arc NaN", five, 12, 0.8, 4, notANumber, Layout::empty, 0},
        {"arc infinite", five, 12, 0.8, 4, inf, Layout::empty, 0},
        {"arc at the threshold", five, 12, 0.8, 4, 0.01, Layout::straight, 5},
        {"arc at the negative threshold", five, 12, 0.8, 4, -0.01, Layout::straight, 5},
        {"arc just past the threshold", five, 12, 0.8, 4, 0.0101, Layout::endsTowardPositiveY, 5},
        {"negative arc just past the threshold", five, 12, 0.8, 4, -0.0101, Layout::endsTowardNegativeY, 5},
        {"arc 30", five, 12, 0.8, 4, 30, Layout::endsTowardPositiveY, 5},
        {"arc -30", five, 12, 0.8, 4, -30, Layout::endsTowardNegativeY, 5},
        {"arc 300", five, 12, 0.8, 4, 300, Layout::endsTowardPositiveY, 5},
        {"arc with a trailing newline", five + QLatin1Char('\n'), 12, 0.8, 4, 60, Layout::straight, 5},
        {"600 characters set as 500", sixHundred, 12, 0.8, 4, 0, Layout::straight, 500},
        {"CR LF counts once in the cut", QString(498, QLatin1Char('H')) + QStringLiteral("\r\nHH"), 12, 0.8, 4, 0,
         Layout::straight, 499},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LetteringOptions o = options(c.text);
        o.heightMM = c.heightMM;
        o.trackingMM = c.trackingMM;
        o.lineGapMM = c.lineGapMM;
        o.arcDegrees = c.arcDegrees;
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(o, 1);
        EXPECT_EQ(layoutOf(shapes), c.expected);
        if (c.glyphs >= 0) {
            EXPECT_EQ(shapes.size(), c.glyphs);
        }
        for (const EmbroideryShape& s : shapes) {
            ASSERT_TRUE(s.lettering);
            EXPECT_EQ(s.lettering->options.text, c.text) << "the metadata keeps the full text";
        }
    }
}

// Options a project file may hold though the sheet never makes them (its fields take no
// number of 10,000 or more), and numbers within them whose layout leaves the range of numbers:
// nothing is set, or everything set has coordinates that are numbers and can be written.
TEST(LetteringGeometry, NoOptionsGiveACoordinateThatIsNotANumber)
{
    struct Case {
        const char* label;
        double heightMM;
        double trackingMM;
        double lineGapMM;
        double arcDegrees;
        bool sets;
        QString text; // "AB" and "A\nB" when empty
    };
    const Case cases[] = {
        {"tracking 1e308", 12, 1e308, 4, 0, false, {}},
        {"tracking -1e308", 12, -1e308, 4, 0, false, {}},
        {"height and line gap 1e308", 1e308, 0.8, 1e308, 0, false, {}},
        {"height 1e308", 1e308, 0.8, 4, 0, false, {}},
        {"line gap 1e308", 12, 0.8, 1e308, 0, false, {}},
        {"line gap -1e308", 12, 0.8, -1e308, 0, false, {}},
        {"height at the fields' bound", 10'000, 0.8, 4, 0, false, {}},
        {"tracking at the fields' bound", 12, 10'000, 4, 0, false, {}},
        {"negative tracking at the fields' bound", 12, -10'000, 4, 0, false, {}},
        {"line gap at the fields' bound", 12, 0.8, 10'000, 0, false, {}},
        {"negative line gap at the fields' bound", 12, 0.8, -10'000, 0, false, {}},
        {"every number just within", 9'999.99, 9'999.99, 9'999.99, 0, true, {}},
        {"negative numbers just within", 9'999.99, -9'999.99, -9'999.99, 0, true, {}},
        {"arc 1e308", 12, 0.8, 4, 1e308, true, {}},
        {"arc -1e308", 12, 0.8, 4, -1e308, true, {}},
        {"smallest height", 5e-324, 0.8, 4, 0, false, QStringLiteral("AB")},
        {"tiny height with the widest tracking", 1e-300, 9'999.99, 4, 0, true, {}},
        {"tiny height with the widest tracking on a long line", 1e-300, 9'999.99, 4, 0, false, QString(300, QLatin1Char('A'))},
    };
    const auto finite = [](const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    for (const Case& c : cases) {
        const QStringList texts = c.text.isEmpty() ? QStringList{QStringLiteral("AB"), QStringLiteral("A\nB")} : QStringList{c.text};
        for (const QString& text : texts) {
            SCOPED_TRACE(testing::Message() << c.label << ", " << text.left(8).toStdString());
            LetteringOptions o = options(text);
            o.heightMM = c.heightMM;
            o.trackingMM = c.trackingMM;
            o.lineGapMM = c.lineGapMM;
            o.arcDegrees = c.arcDegrees;
            const LetteringGeometry::Layout layout = LetteringGeometry::layout(o, 1);
            EXPECT_EQ(layout.shapes.isEmpty(), !c.sets);
            EXPECT_FALSE(layout.glyphLimitMessage);
            for (const EmbroideryShape& s : layout.shapes) {
                const QList<Point2D> points = outlinePoints(s);
                EXPECT_TRUE(std::all_of(points.cbegin(), points.cend(), finite)) << s.name.toStdString();
                ASSERT_TRUE(s.lettering);
                EXPECT_TRUE(std::isfinite(s.lettering->referenceWidthMM) && std::isfinite(s.lettering->referenceHeightMM));
                JsonWriter writer;
                EXPECT_NO_THROW(s.writeJson(writer));
            }
        }
    }
}

TEST(LetteringGeometry, CapHeightSetsTheScaleUpToItsLimit)
{
    for (const double height : {12.0, 500.0, 800.0}) {
        LetteringOptions o = options(QStringLiteral("H"));
        o.heightMM = height;
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(o, 1);
        ASSERT_EQ(shapes.size(), 1);
        EXPECT_NEAR(shapes[0].bounds().height(), std::min(height, 500.0), 1e-9 * height);
    }
}

TEST(LetteringGeometry, NamesFollowTheLineAndCountEveryGlyph)
{
    const QList<EmbroideryShape> ab = LetteringGeometry::shapes(options(QStringLiteral("A B")), 1);
    ASSERT_EQ(ab.size(), 2);
    EXPECT_EQ(ab[0].name, QStringLiteral("A B \u00B7 1"));
    EXPECT_EQ(ab[1].name, QStringLiteral("A B \u00B7 3")) << "the space uses up number 2";

    const QString first = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"); // 30 characters
    const QList<EmbroideryShape> two = LetteringGeometry::shapes(options(first + QStringLiteral("\nXY")), 1);
    ASSERT_EQ(two.size(), 32);
    EXPECT_EQ(two[0].name, QStringLiteral("ABCDEFGHIJKLMNOPQR \u00B7 1"));
    EXPECT_EQ(two[29].name, QStringLiteral("ABCDEFGHIJKLMNOPQR \u00B7 30"));
    EXPECT_EQ(two[30].name, QStringLiteral("XY \u00B7 1"));
    EXPECT_EQ(two[31].name, QStringLiteral("XY \u00B7 2"));

    // Names cut at user-perceived characters: an accented letter written as two code points stays whole.
    const QString decomposed = QString(17, QLatin1Char('A')) + QStringLiteral("E\u0301Z");
    const QList<EmbroideryShape> accented = LetteringGeometry::shapes(options(decomposed), 1);
    ASSERT_FALSE(accented.isEmpty());
    EXPECT_TRUE(accented[0].name.startsWith(QString(17, QLatin1Char('A')) + QStringLiteral("E\u0301 \u00B7 ")));
}

// A character may carry any number of combining marks: only its first 32 code points are set,
// the names stay short, and one call sets a bounded number of glyphs, saying why when a text
// of many marked characters needs more.
TEST(LetteringGeometry, LongRunsOfMarksKeepNamesShortAndStopAtTheGlyphLimit)
{
    const QChar acute(0x0301);
    const auto longestName = [](const QList<EmbroideryShape>& shapes) {
        qsizetype longest = 0;
        for (const EmbroideryShape& s : shapes)
            longest = std::max(longest, s.name.size());
        return longest;
    };
    const qsizetype nameBound = LetteringGeometry::maximumNamePrefixLength + 3 + 4; // prefix, " · ", number
    const qsizetype marksKept = LetteringGeometry::maximumCodePointsPerCharacter - 1;
    const auto marked = [&](const QString& letter, qsizetype marks) { return letter + QString(marks, acute); };
    const QString tooMany = QStringLiteral("This text needs more than 5,000 glyphs. Shorten it, or remove repeated accents and marks.");

    // A pasted run of marks on one letter is set as the letter and the marks it keeps.
    for (const qsizetype marks : {qsizetype(40), qsizetype(5'000), qsizetype(20'000)}) {
        const LetteringGeometry::Layout pasted = LetteringGeometry::layout(options(marked(QStringLiteral("x"), marks)), 1);
        EXPECT_EQ(pasted.shapes.size(), marksKept + 1) << marks;
        EXPECT_FALSE(pasted.glyphLimitMessage) << marks;
    }

    // The limit counts shaped glyphs: "x" has no accented form, so the letter and each mark
    // are one glyph each, while "A" and its first acute become the one glyph "Á". Both texts
    // below need exactly the limit.
    const qsizetype perX = marksKept + 1;
    const qsizetype xs = LetteringGeometry::maximumGlyphs / perX;
    const LetteringOptions within = options(marked(QStringLiteral("x"), marksKept).repeated(xs)
                                            + marked(QStringLiteral("x"), LetteringGeometry::maximumGlyphs - xs * perX - 1));
    const LetteringGeometry::Layout set = LetteringGeometry::layout(within, 1);
    EXPECT_EQ(set.shapes.size(), LetteringGeometry::maximumGlyphs);
    EXPECT_FALSE(set.glyphLimitMessage);
    EXPECT_LE(longestName(set.shapes), nameBound);
    EXPECT_TRUE(set.shapes[0].name.startsWith(QStringLiteral("x") + acute));
    EXPECT_FALSE(LetteringGeometry::glyphLimitMessage(within));
    const qsizetype as = LetteringGeometry::maximumGlyphs / marksKept;
    const LetteringOptions composed = options(marked(QStringLiteral("A"), marksKept).repeated(as)
                                              + marked(QStringLiteral("A"), LetteringGeometry::maximumGlyphs - as * marksKept));
    EXPECT_EQ(LetteringGeometry::shapes(composed, 1).size(), LetteringGeometry::maximumGlyphs);
    EXPECT_FALSE(LetteringGeometry::glyphLimitMessage(composed));

    // One glyph more, or every character at its bound, is refused with the sentence.
    for (const QString& text : {within.text + QStringLiteral("x"), marked(QStringLiteral("x"), 200).repeated(500)}) {
        const LetteringGeometry::Layout past = LetteringGeometry::layout(options(text), 1);
        EXPECT_TRUE(past.shapes.isEmpty()) << text.size();
        EXPECT_EQ(past.glyphLimitMessage, tooMany);
        EXPECT_EQ(LetteringGeometry::glyphLimitMessage(options(text)), tooMany);
    }

    // The cut never splits a code point written as a surrogate pair: one flag character of
    // a black flag and 40 tag characters, each two UTF-16 units, after one letter.
    const QString flag = QStringLiteral("x\U0001F3F4") + QStringLiteral("\U000E0067").repeated(40);
    const QList<EmbroideryShape> flagged = LetteringGeometry::shapes(options(flag), 1);
    ASSERT_FALSE(flagged.isEmpty());
    const QString prefix = flagged[0].name.section(QStringLiteral(" \u00B7 "), 0, 0);
    EXPECT_TRUE(flag.startsWith(prefix));
    EXPECT_FALSE(prefix.back().isHighSurrogate());
    EXPECT_LE(flagged[0].name.size(), nameBound);

    // Characters written as surrogate pairs that never draw (tag characters, supplementary
    // variation selectors) count no glyph: 500 letters carrying together more of them than
    // the glyph limit are 500 glyphs and are set.
    for (const char32_t invisible : {char32_t(0xE0067), char32_t(0xE0100)}) {
        const LetteringOptions tagged
            = options((QStringLiteral("A") + QString::fromUcs4(&invisible, 1).repeated(marksKept)).repeated(500));
        EXPECT_FALSE(LetteringGeometry::glyphLimitMessage(tagged)) << std::uint32_t(invisible);
        EXPECT_EQ(LetteringGeometry::shapes(tagged, 1).size(), 500) << std::uint32_t(invisible);
    }
}

// Random texts of many scripts, emoji sequences and runs of marks: the layout grows at most
// linearly with the text (glyphs, their names and their outline points), and a text past
// the glyph limit gives nothing, with its message.
TEST(LetteringGeometry, RandomTextsStayWithinALinearBound)
{
    const QList<QList<char32_t>> pools = {
        {U'A', U'g', U'W', U'0', U'&', U' ', U'\u00E9', U'\u00DF'},       // Latin
        {U'\u03A9', U'\u03B1', U'\u0416', U'\u044F'},                  // Greek, Cyrillic
        {U'\u05D0', U'\u05E9', U'\u0627', U'\u0644', U'\u0645'},       // Hebrew, Arabic
        {U'\u0915', U'\u093F', U'\u094D', U'\u0E01', U'\u0E31'},       // Devanagari, Thai
        {U'\u4E2D', U'\u6587', U'\u3042', U'\uAC00'},                  // Han, kana, Hangul
        {U'\U0001F600', U'\U0001F44D', U'\U0001F3FD', U'\u200D', U'\U0001F469', U'\uFE0F', U'\U0001F1EB',
         U'\U0001F1F7', U'\U000E0067'},                                    // emoji, modifiers, joiners, flags, tags
        {U'\n', U'\r', U'\u2028'},                                          // line breaks
    };
    const QList<char32_t> marks = {U'\u0301', U'\u0308', U'\u0323', U'\u20DD', U'\u0951'};
    std::mt19937 random(48);
    int set = 0;
    int refused = 0;
    for (int round = 0; round < 20; ++round) {
        QString text;
        const int length = std::uniform_int_distribution<int>(1, 700)(random);
        for (int i = 0; i < length; ++i) {
            const QList<char32_t>& pool = pools[std::uniform_int_distribution<int>(0, int(pools.size()) - 1)(random)];
            const char32_t base = pool[std::uniform_int_distribution<int>(0, int(pool.size()) - 1)(random)];
            text += QString::fromUcs4(&base, 1);
            // Now and then a long run of marks on one character; in every fourth text, on most
            // characters, which takes the text past the glyph limit.
            const int longRuns = round % 4 == 3 ? 150 : 1;
            const int run = std::uniform_int_distribution<int>(0, 199)(random) < longRuns
                ? std::uniform_int_distribution<int>(20, 4'000)(random)
                : std::uniform_int_distribution<int>(0, 2)(random);
            for (int m = 0; m < run; ++m) {
                const char32_t mark = marks[std::uniform_int_distribution<int>(0, int(marks.size()) - 1)(random)];
                text += QString::fromUcs4(&mark, 1);
            }
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << text.size() << " UTF-16 units");
        const LetteringOptions o = options(text);
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(o, 1);
        if (LetteringGeometry::glyphLimitMessage(o)) {
            EXPECT_TRUE(shapes.isEmpty());
            ++refused;
            continue;
        }
        ++set;
        EXPECT_LE(shapes.size(),
                  std::min<qsizetype>(LetteringGeometry::textToSet(text).toUcs4().size(), LetteringGeometry::maximumGlyphs));
        qsizetype nameUnits = 0;
        qsizetype points = 0;
        for (const EmbroideryShape& s : shapes) {
            nameUnits += s.name.size();
            points += outlinePoints(s).size();
        }
        EXPECT_LE(nameUnits, shapes.size() * (LetteringGeometry::maximumNamePrefixLength + 3 + 4));
        // No glyph of the installed faces comes near a thousand outline nodes.
        EXPECT_LE(points, shapes.size() * 3'000);
    }
    // The texts reach both sides of the limit.
    EXPECT_GT(set, 0);
    EXPECT_GT(refused, 0);
}

TEST(LetteringGeometry, LinesSitAtTheLinePitch)
{
    struct Case {
        const char* label;
        QString text;
        double heightMM;
        double lineGapMM;
        double expectedDrop; // baseline of the last glyph below the first
    };
    const Case cases[] = {
        {"one empty line between", QStringLiteral("H\n\nH"), 12, 4, 2 * 16},
        {"negative gap acts as zero", QStringLiteral("H\nH"), 12, -3, 12},
        {"pitch uses the uncapped height", QStringLiteral("H\nH"), 800, 4, 804},
        {"CR LF is one line break", QStringLiteral("H\r\nH"), 12, 4, 16},
        {"LF CR are two line breaks", QStringLiteral("H\n\rH"), 12, 4, 32},
        {"Unicode line and paragraph separators", QStringLiteral("H\u2028H\u2029H"), 12, 4, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LetteringOptions o = options(c.text);
        o.heightMM = c.heightMM;
        o.lineGapMM = c.lineGapMM;
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(o, 1);
        ASSERT_GE(shapes.size(), 2);
        // The letter H sits on its baseline: its lowest point (largest y) is the baseline.
        EXPECT_NEAR(shapes.last().bounds().maxY - shapes.first().bounds().maxY, c.expectedDrop, 1e-9 * c.expectedDrop);
        EXPECT_NEAR(shapes.first().bounds().center().x, 0.0, 1e-9) << "each line is centred on x = 0";
        EXPECT_NEAR(shapes.last().bounds().center().x, 0.0, 1e-9);
    }
}

TEST(LetteringGeometry, GroupIsCentredAndRecordsItsMetadata)
{
    LetteringOptions o = options(QStringLiteral("Abc\nde"));
    o.colorHex = QStringLiteral("#123456");
    o.stitchType = StitchType::fill;
    o.arcDegrees = 45; // two lines: never bent
    for (const std::int64_t version : {std::int64_t(-2), std::int64_t(0), std::int64_t(1), std::int64_t(7)}) {
        SCOPED_TRACE(version);
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(o, version);
        ASSERT_EQ(shapes.size(), 5);
        const Bounds2D all = boundsOf(shapes);
        EXPECT_NEAR(all.center().x, 0.0, 1e-9);
        EXPECT_NEAR(all.center().y, 0.0, 1e-9);
        QSet<QUuid> ids;
        for (qsizetype i = 0; i < shapes.size(); ++i) {
            const EmbroideryShape& s = shapes[i];
            ids.insert(s.id);
            EXPECT_EQ(s.bezierContours.has_value(), version >= 1);
            EXPECT_EQ(s.polygonContours.isEmpty(), version >= 1);
            EXPECT_EQ(s.colorHex, o.colorHex);
            EXPECT_EQ(s.stitchType, StitchType::fill);
            EXPECT_EQ(s.spacing, 0.4);
            EXPECT_TRUE(s.underlay && s.visible && !s.locked);
            EXPECT_FALSE(s.stitchSettings || s.satinColumn);
            EXPECT_EQ(s.offsetX, 0.0);
            EXPECT_EQ(s.scaleX, 1.0);
            ASSERT_TRUE(s.lettering);
            EXPECT_EQ(s.lettering->groupID, shapes[0].lettering->groupID);
            EXPECT_TRUE(s.lettering->options == o);
            EXPECT_EQ(s.lettering->glyphCount, 5);
            EXPECT_EQ(s.lettering->glyphIndex, i);
            EXPECT_EQ(s.lettering->geometryVersion, version >= 1 ? std::optional<std::int64_t>(1) : std::nullopt);
            EXPECT_DOUBLE_EQ(s.lettering->referenceWidthMM, all.width());
            EXPECT_DOUBLE_EQ(s.lettering->referenceHeightMM, all.height());
        }
        EXPECT_EQ(ids.size(), 5);
    }
    const QUuid a = LetteringGeometry::shapes(o, 1)[0].lettering->groupID;
    EXPECT_NE(a, LetteringGeometry::shapes(o, 1)[0].lettering->groupID) << "every call makes a new group";
}

TEST(LetteringGeometry, BezierGlyphsKeepTheirCurves)
{
    const QList<EmbroideryShape> o = LetteringGeometry::shapes(options(QStringLiteral("O")), 1);
    ASSERT_EQ(o.size(), 1);
    ASSERT_EQ(o[0].bezierContours->size(), 2) << "outer ring and counter";
    bool curved = false;
    for (const BezierContour& c : *o[0].bezierContours)
        for (const BezierNode& n : c.nodes)
            curved = curved || n.outgoing != n.anchor;
    EXPECT_TRUE(curved);
    // The curves are the font's own: the flattened outline samples lie on them.
    const QList<EmbroideryShape> flat = LetteringGeometry::shapes(options(QStringLiteral("O")), 0);
    const QList<Contour> sampled = BezierGeometry::flatten(*o[0].bezierContours, 0.001);
    const Bounds2D curveBox = BezierGeometry::bounds(*o[0].bezierContours);
    const Bounds2D sampleBox = Bounds2D::enclosing(flat[0].polygonContours[0] + flat[0].polygonContours[1]);
    EXPECT_NEAR(curveBox.width(), sampleBox.width(), 1e-3);
    EXPECT_NEAR(curveBox.height(), sampleBox.height(), 1e-3);
    EXPECT_EQ(sampled.size(), 2);
}

// A letter set many times is one outline read once, yet every glyph, contour and node of the
// result has an identifier of its own, as outlines the editors pick nodes from must.
TEST(LetteringGeometry, RepeatedGlyphsShareNoIdentifier)
{
    const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(options(QStringLiteral("OOO\nOO")), 1);
    ASSERT_EQ(shapes.size(), 5);
    QSet<QUuid> ids;
    qsizetype count = 0;
    for (const EmbroideryShape& s : shapes) {
        ids.insert(s.id);
        ++count;
        for (const BezierContour& c : *s.bezierContours) {
            ids.insert(c.id);
            ++count;
            for (const BezierNode& n : c.nodes) {
                ids.insert(n.id);
                ++count;
            }
        }
    }
    EXPECT_EQ(ids.size(), count);
    EXPECT_FALSE(ids.contains(QUuid()));
    // The outlines are the same all the same: the glyphs differ by their places only.
    const QList<Point2D> first = outlinePoints(shapes[0]);
    const QList<Point2D> second = outlinePoints(shapes[1]);
    ASSERT_EQ(first.size(), second.size());
    for (qsizetype k = 0; k < first.size(); ++k) {
        EXPECT_NEAR(second[k].x - first[k].x, second[0].x - first[0].x, 1e-9);
        EXPECT_NEAR(second[k].y - first[k].y, second[0].y - first[0].y, 1e-9);
    }
}

TEST(LetteringGeometry, ArcBendsAtMostTheMaximumSpan)
{
    LetteringOptions o = options(QStringLiteral("HHHHH"));
    o.arcDegrees = 300;
    LetteringOptions capped = o;
    capped.arcDegrees = 240;
    expectSameOutlines(LetteringGeometry::shapes(o, 1), LetteringGeometry::shapes(capped, 1));

    // One glyph has θ = 0: the arc neither moves nor turns it.
    LetteringOptions single = options(QStringLiteral("R"));
    const QList<EmbroideryShape> straight = LetteringGeometry::shapes(single, 1);
    single.arcDegrees = 90;
    expectSameOutlines(LetteringGeometry::shapes(single, 1), straight, 1e-12);

    // A very narrow line on a wide arc: the radius stays at least 0.1 mm and the result finite.
    LetteringOptions narrow = options(QStringLiteral("ii"));
    narrow.heightMM = 0.01;
    narrow.trackingMM = 0.0;
    narrow.arcDegrees = 240;
    const QList<EmbroideryShape> tight = LetteringGeometry::shapes(narrow, 1);
    ASSERT_EQ(tight.size(), 2);
    for (const EmbroideryShape& s : tight)
        for (const Point2D& p : outlinePoints(s))
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_LT(boundsOf(tight).width(), 0.2);
}

TEST(LetteringGeometry, UnknownFontFallsBackToTheBoldSans)
{
    const QList<EmbroideryShape> pinned = LetteringGeometry::shapes(options(QStringLiteral("Hag")), 1);
    LetteringOptions unknown = options(QStringLiteral("Hag"));
    unknown.fontName = QStringLiteral("NoSuchFont-Bold");
    const QList<EmbroideryShape> fallback = LetteringGeometry::shapes(unknown, 1);
    ASSERT_EQ(fallback.size(), 3);
    expectSameOutlines(fallback, pinned);
    EXPECT_EQ(fallback[0].lettering->options.fontName, QStringLiteral("NoSuchFont-Bold"));
}

TEST(LetteringGeometry, MissingCharactersAreSubstitutedNeverDropped)
{
    // U+E000 is private use: no installed face has it, so the missing-glyph box stands in.
    // U+2603 (snowman) is missing from the pinned face: another face or the box sets it.
    for (const QString& odd : {QStringLiteral("\uE000"), QStringLiteral("\u2603")}) {
        const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(options(QStringLiteral("A") + odd + "B"), 1);
        ASSERT_EQ(shapes.size(), 3);
        EXPECT_TRUE(shapes[1].name.endsWith(QStringLiteral(" \u00B7 2")));
        EXPECT_GT(shapes[1].bounds().width(), 0.0);
    }
    // Joiners and variation selectors draw nothing but still take their numbers.
    const QList<EmbroideryShape> joined = LetteringGeometry::shapes(options(QStringLiteral("A\u200DB\uFE0FC")), 1);
    ASSERT_EQ(joined.size(), 3);
    EXPECT_TRUE(joined[2].name.endsWith(QStringLiteral(" \u00B7 5")));
}

// A lone surrogate, either half of a pair without the other, is no character: the lettering
// sets the text as if it were not there, wherever it stands, and a text of nothing else sets
// nothing. The options are kept as given.
TEST(LetteringGeometry, LoneSurrogatesSetNothing)
{
    const QChar high(char16_t(0xD800));
    const QChar low(char16_t(0xDFFF));
    struct Case {
        const char* label;
        QString text;
        QString without;
    };
    const Case cases[] = {
        {"lone high", QStringLiteral("A") + high + QStringLiteral("B"), QStringLiteral("AB")},
        {"lone low", QStringLiteral("A") + low + QStringLiteral("B"), QStringLiteral("AB")},
        {"at the start and the end", low + QStringLiteral("AB") + high, QStringLiteral("AB")},
        {"before a mark", QStringLiteral("A") + high + QStringLiteral("\u0301B"), QStringLiteral("A\u0301B")},
        {"on a line of their own", QStringLiteral("A\n") + low + high + QStringLiteral("\nB"), QStringLiteral("A\n\nB")},
        {"nothing else, low before high", QString(low) + high, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QList<EmbroideryShape> set = LetteringGeometry::shapes(options(c.text), 1);
        const QList<EmbroideryShape> expected = LetteringGeometry::shapes(options(c.without), 1);
        ASSERT_EQ(set.size(), expected.size());
        for (qsizetype i = 0; i < set.size(); ++i) {
            expectSameOutlines(QList<EmbroideryShape>{set[i]}, QList<EmbroideryShape>{expected[i]});
            EXPECT_EQ(set[i].lettering->options.text, c.text);
        }
        EXPECT_EQ(LetteringGeometry::textToSet(c.text), c.without);
    }
}

TEST(LetteringGeometry, ResultGeneratesStitches)
{
    for (const StitchType type : {StitchType::satin, StitchType::fill, StitchType::running}) {
        LetteringOptions o = options(QStringLiteral("BREVANT\nabc 123")); // default sizes and spacing
        o.stitchType = type;
        for (const std::int64_t version : {std::int64_t(0), std::int64_t(1)}) {
            SCOPED_TRACE(int(type) * 10 + version);
            const QList<EmbroideryShape> shapes = LetteringGeometry::shapes(o, version);
            ASSERT_FALSE(shapes.isEmpty());
            EXPECT_EQ(GenerationPreflight::issue(shapes), std::nullopt);
            const QList<StitchPoint> stitches = EmbroideryEngine::generate(shapes);
            ASSERT_FALSE(stitches.isEmpty());
            EXPECT_EQ(stitches.last().command, StitchCommand::end);
        }
    }
}

namespace {

QList<EmbroideryShape> lettering(const QString& text, const QString& font)
{
    LetteringOptions o;
    o.text = text;
    o.fontName = font;
    o.trackingMM = 0.0;
    return LetteringGeometry::shapes(o, 1);
}

qsizetype nodeCount(const EmbroideryShape& s) { return outlinePoints(s).size(); }

} // namespace

// In a left-to-right line, "abc שלום 123" is sewn in the visual order "abc 123 םולש": the
// shapes run left to right, numbered as sewn, the Hebrew word last and read from its end.
TEST(LetteringGeometry, RightToLeftTextIsSewnInVisualOrder)
{
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    const QList<EmbroideryShape> shapes = lettering(QStringLiteral("abc ") + hebrew + QStringLiteral(" 123"),
                                                    QStringLiteral("NotoSans-Regular"));
    ASSERT_EQ(shapes.size(), 10);
    for (qsizetype i = 1; i < shapes.size(); ++i)
        EXPECT_LT(shapes[i - 1].bounds().center().x, shapes[i].bounds().center().x) << i;
    const QStringList numbers = {"1", "2", "3", "5", "6", "7", "9", "10", "11", "12"};
    for (qsizetype i = 0; i < shapes.size(); ++i)
        EXPECT_TRUE(shapes[i].name.endsWith(QStringLiteral(" \u00B7 ") + numbers[i])) << shapes[i].name.toStdString();
    // The digits keep their order; the word is sewn from its last letter.
    const QList<EmbroideryShape> one = lettering(QStringLiteral("1"), QStringLiteral("NotoSans-Regular"));
    const QList<EmbroideryShape> word = lettering(hebrew, QStringLiteral("NotoSans-Regular"));
    ASSERT_EQ(word.size(), 4);
    EXPECT_EQ(nodeCount(shapes[3]), nodeCount(one[0]));
    for (qsizetype i = 0; i < 4; ++i)
        EXPECT_EQ(nodeCount(shapes[6 + i]), nodeCount(word[i])) << i;
    EXPECT_NE(nodeCount(word[0]), nodeCount(word[3])) << "final mem and shin differ, so the order is seen";
    const QList<EmbroideryShape> shin = lettering(hebrew.left(1), QStringLiteral("NotoSans-Regular"));
    EXPECT_EQ(nodeCount(word[3]), nodeCount(shin[0])) << "the first letter typed is the rightmost";
}

// Noto Sans keeps its kerning only in the OpenType positioning table: in "AVAV" the second
// "A" stands closer to the first than the plain advances of "A" and "V" put it.
TEST(LetteringGeometry, OpenTypeKerningSetsTheSpacing)
{
    const QList<EmbroideryShape> avav = lettering(QStringLiteral("AVAV"), QStringLiteral("NotoSans-Regular"));
    ASSERT_EQ(avav.size(), 4);
    const std::optional<Font> font = FontEngine::fontNamed(QStringLiteral("NotoSans-Regular"), 100.0);
    ASSERT_TRUE(font);
    const double s = LetteringOptions().heightMM / font->capHeight();
    const double plain = (font->advance(font->glyphForCodePoint(U'A')) + font->advance(font->glyphForCodePoint(U'V'))) * s;
    const double shift = avav[2].bounds().minX - avav[0].bounds().minX;
    EXPECT_LT(shift, plain - 1.0);
    EXPECT_GT(shift, plain * 0.7);
}

// A variable family's name alone sets its upright regular instance, not an italic one.
TEST(LetteringGeometry, VariableFamilyAloneIsUpright)
{
    const QList<EmbroideryShape> family = lettering(QStringLiteral("Hil"), QStringLiteral("Inter"));
    ASSERT_EQ(family.size(), 3);
    expectSameOutlines(family, lettering(QStringLiteral("Hil"), QStringLiteral("Inter-Regular")));
    const QList<EmbroideryShape> italic = lettering(QStringLiteral("Hil"), QStringLiteral("Inter-Italic"));
    ASSERT_EQ(italic.size(), 3);
    EXPECT_GT(italic[2].bounds().width(), family[2].bounds().width() * 1.5) << "the italic l leans";
}

namespace {

// The texts that cost most per keystroke, each in a face that sets it: emoji families and
// chains, letters of many scripts (a substitute face each), CJK, and a short word.
struct KeptFontsCase {
    const char* name;
    QString text;
    QString font;
    double arcDegrees = 0.0;
};

QList<KeptFontsCase> keptFontsCases()
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    QString chain;
    for (char32_t e = 0x1F600; e < 0x1F60A; ++e)
        chain += (chain.isEmpty() ? QString() : QStringLiteral("\u200D")) + QString::fromUcs4(&e, 1);
    const QString scripts = QStringLiteral("a\u03B1\u0434\u0561\u05E9\u0645\u0710\u078B\u0915\u0995\u0A15\u0A95\u0B15\u0B95"
                                           "\u0C15\u0C95\u0D15\u0D9A\u0E01\u0E81\u0F40\u1000\u10D0\uD55C\u1200\u13A0\u1780"
                                           "\u4E2D\u3042\u30AB");
    return {
        {"emoji families", family.repeated(20) + QStringLiteral(" ok"), pinnedFont},
        {"emoji chains", chain.repeated(20), pinnedFont},
        {"many scripts", scripts.repeated(3), QStringLiteral("NotoSans-Regular")},
        {"many scripts on an arc", scripts, QStringLiteral("FreeSerif"), 90.0},
        {"CJK in UMing", QStringLiteral("\u9F98\u9750\u9F49\u9B31\u9EA4\u4E2D\u6587\u5B57\u7E41\u9AD4"), QStringLiteral("UMingHK")},
        {"short text", QStringLiteral("Hello world"), LetteringOptions().fontName},
        {"two lines", QStringLiteral("Wanda\n\u05E9\u05DC\u05D5\u05DD AV"), QStringLiteral("DejaVuSans")},
    };
}

} // namespace

// What is kept of the installed fonts between layouts (names, fallback orders, opened faces)
// changes nothing: a layout with everything kept is the layout read afresh, glyph by glyph and
// point by point, its box is the box of its shapes, and no two contours or nodes share an
// identifier.
TEST(LetteringGeometry, KeptFontsLayOutAsFreshOnes)
{
    for (const KeptFontsCase& c : keptFontsCases()) {
        SCOPED_TRACE(c.name);
        LetteringOptions o = options(c.text);
        o.fontName = c.font;
        o.arcDegrees = c.arcDegrees;
        FontEngine::forgetFontSet();
        const LetteringGeometry::Layout fresh = LetteringGeometry::layout(o, 1);
        const LetteringGeometry::Layout kept = LetteringGeometry::layout(o, 1);
        const LetteringGeometry::Layout keptPolygons = LetteringGeometry::layout(o, 0);
        FontEngine::forgetFontSet();
        const LetteringGeometry::Layout freshPolygons = LetteringGeometry::layout(o, 0);
        ASSERT_FALSE(fresh.shapes.isEmpty());
        ASSERT_EQ(kept.shapes.size(), fresh.shapes.size());
        for (qsizetype i = 0; i < kept.shapes.size(); ++i) {
            EXPECT_EQ(kept.shapes[i].name, fresh.shapes[i].name);
            const QList<BezierContour>& a = *kept.shapes[i].bezierContours;
            const QList<BezierContour>& b = *fresh.shapes[i].bezierContours;
            ASSERT_EQ(a.size(), b.size()) << "glyph " << i;
            for (qsizetype k = 0; k < a.size(); ++k) {
                ASSERT_EQ(a[k].nodes.size(), b[k].nodes.size()) << "glyph " << i;
                for (qsizetype n = 0; n < a[k].nodes.size(); ++n) {
                    EXPECT_EQ(a[k].nodes[n].anchor, b[k].nodes[n].anchor);
                    EXPECT_EQ(a[k].nodes[n].incoming, b[k].nodes[n].incoming);
                    EXPECT_EQ(a[k].nodes[n].outgoing, b[k].nodes[n].outgoing);
                    EXPECT_EQ(a[k].nodes[n].mode, b[k].nodes[n].mode);
                }
            }
            EXPECT_EQ(kept.shapes[i].lettering->referenceWidthMM, fresh.shapes[i].lettering->referenceWidthMM);
            EXPECT_EQ(kept.shapes[i].lettering->referenceHeightMM, fresh.shapes[i].lettering->referenceHeightMM);
        }
        expectSameOutlines(keptPolygons.shapes, freshPolygons.shapes);

        for (const LetteringGeometry::Layout* layout : {&kept, &keptPolygons}) {
            const Bounds2D measured = boundsOf(layout->shapes);
            EXPECT_NEAR(layout->bounds.minX, measured.minX, 1e-9);
            EXPECT_NEAR(layout->bounds.minY, measured.minY, 1e-9);
            EXPECT_NEAR(layout->bounds.maxX, measured.maxX, 1e-9);
            EXPECT_NEAR(layout->bounds.maxY, measured.maxY, 1e-9);
        }
        QSet<QUuid> ids;
        qsizetype count = 0;
        for (const LetteringGeometry::Layout* layout : {&fresh, &kept})
            for (const EmbroideryShape& shape : layout->shapes)
                for (const BezierContour& contour : *shape.bezierContours) {
                    ids.insert(contour.id);
                    ++count;
                    for (const BezierNode& node : contour.nodes) {
                        ids.insert(node.id);
                        ++count;
                    }
                }
        EXPECT_EQ(ids.size(), count) << "identifiers shared";
    }
}

namespace {

// The shapes are the same glyphs in the same places, to the last bit of every coordinate.
void expectSameGlyphs(const QList<EmbroideryShape>& a, const QList<EmbroideryShape>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name) << "glyph " << i;
        EXPECT_EQ(a[i].colorHex, b[i].colorHex);
        ASSERT_TRUE(a[i].lettering && b[i].lettering);
        EXPECT_EQ(a[i].lettering->referenceWidthMM, b[i].lettering->referenceWidthMM);
        EXPECT_EQ(a[i].lettering->referenceHeightMM, b[i].lettering->referenceHeightMM);
        EXPECT_EQ(a[i].lettering->glyphIndex, b[i].lettering->glyphIndex);
        EXPECT_EQ(a[i].lettering->options, b[i].lettering->options);
    }
    expectSameOutlines(a, b);
}

struct EditCase {
    const char* name;
    QString before;
    QString after;
    // Lines the edit sets afresh; the others keep their typesetting.
    qsizetype linesTypeset;
    double arcDegrees = 0.0;
    QString font = pinnedFont;
};

} // namespace

// A draft set line by line as it is edited lays out exactly as the text set afresh: the same
// glyphs, names, boxes and points, to the last bit, wherever the keystroke falls, and only the
// lines the keystroke changed are typeset again.
TEST(LetteringGeometry, EditedDraftsLayOutAsFreshTexts)
{
    const QString three = QStringLiteral("Wanda sews\nAVATAR kerning\nlast line");
    const QList<EditCase> cases = {
        {"a letter typed at the start", three, QStringLiteral("XWanda sews\nAVATAR kerning\nlast line"), 1},
        {"a letter typed in the middle line", three, QStringLiteral("Wanda sews\nAVATxAR kerning\nlast line"), 1},
        {"a letter typed at the end", three, three + QStringLiteral("s"), 1},
        {"a letter deleted at the end", three, three.chopped(1), 1},
        {"a line broken in two", three, QStringLiteral("Wanda sews\nAVATAR\nkerning\nlast line"), 2},
        {"two lines joined", three, QStringLiteral("Wanda sewsAVATAR kerning\nlast line"), 1},
        {"an empty line added", three, three + QStringLiteral("\n"), 1},
        {"a line repeated", three, three + QStringLiteral("\nWanda sews"), 0},
        {"the same text", three, three, 0},
        {"right-to-left and marks", QStringLiteral("Shop \u05E9\u05DC\u05D5\u05DD\na\u0301\u0323b"),
         QStringLiteral("Shop \u05E9\u05DC\u05D5\u05DD!\na\u0301\u0323b"), 1},
        {"a curved line", QStringLiteral("CURVED"), QStringLiteral("CURVED!"), 1, 120.0},
        {"CJK in UMing", QStringLiteral("\u4E2D\u6587\u5B57\n\u7E41\u9AD4"), QStringLiteral("\u4E2D\u6587\u5B57\n\u7E41\u9AD4\u5B57"), 1,
         0.0, QStringLiteral("UMingHK")},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        LetteringOptions before = options(c.before);
        before.arcDegrees = c.arcDegrees;
        before.fontName = c.font;
        LetteringOptions after = before;
        after.text = c.after;
        for (const std::int64_t version : {std::int64_t(0), std::int64_t(1)}) {
            SCOPED_TRACE(version);
            LetteringGeometry::IncrementalLayout draft;
            draft.place(before, version);
            const LetteringGeometry::Placement placed = draft.place(after, version);
            EXPECT_EQ(draft.linesTypesetLastTime(), c.linesTypeset);
            const LetteringGeometry::Layout fresh = LetteringGeometry::layout(after, version);
            ASSERT_FALSE(fresh.shapes.isEmpty());
            expectSameGlyphs(LetteringGeometry::shapesOf(placed, after, version), fresh.shapes);
            EXPECT_EQ(placed.bounds, fresh.bounds);
            ASSERT_EQ(placed.glyphs.size(), fresh.shapes.size());
            // Each glyph's box is its outline's, as the layout found it (not measured again).
            for (qsizetype i = 0; i < placed.glyphs.size(); ++i) {
                const Bounds2D measured = fresh.shapes[i].bounds();
                const Bounds2D& box = placed.glyphs[i].box;
                EXPECT_NEAR(box.minX, measured.minX, 1e-9) << "glyph " << i;
                EXPECT_NEAR(box.minY, measured.minY, 1e-9) << "glyph " << i;
                EXPECT_NEAR(box.maxX, measured.maxX, 1e-9) << "glyph " << i;
                EXPECT_NEAR(box.maxY, measured.maxY, 1e-9) << "glyph " << i;
            }
        }
    }
}

// A change of a setting the typesetting depends on (tracking, face, kind of outline) sets every
// line afresh; one it does not (the height without tracking, the line gap) moves and scales the
// kept lines. Either way the result is the fresh layout's.
TEST(LetteringGeometry, ChangedSettingsSetTheLinesTheyChange)
{
    LetteringOptions base = options(QStringLiteral("Wanda sews\nAVATAR"));
    base.trackingMM = 0.0;
    struct SettingCase {
        const char* name;
        LetteringOptions from;
        LetteringOptions changed;
        qsizetype linesTypeset;
    };
    QList<SettingCase> cases;
    LetteringOptions taller = base;
    taller.heightMM *= 2;
    cases.append({"height", base, taller, 0});
    LetteringOptions tracked = base;
    tracked.trackingMM = 1.5;
    cases.append({"tracking", base, tracked, 2});
    // Tracking is set in points of the font, so the height changes it.
    LetteringOptions trackedTaller = tracked;
    trackedTaller.heightMM *= 2;
    cases.append({"height with tracking", tracked, trackedTaller, 2});
    LetteringOptions serif = base;
    serif.fontName = QStringLiteral("FreeSerif");
    cases.append({"face", base, serif, 2});
    LetteringOptions gap = base;
    gap.lineGapMM = 7.0;
    cases.append({"line gap", base, gap, 0});
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        LetteringGeometry::IncrementalLayout draft;
        draft.place(c.from, 1);
        const LetteringGeometry::Placement placed = draft.place(c.changed, 1);
        EXPECT_EQ(draft.linesTypesetLastTime(), c.linesTypeset);
        expectSameGlyphs(LetteringGeometry::shapesOf(placed, c.changed, 1), LetteringGeometry::shapes(c.changed, 1));
    }
    // Kept lines are of one kind of outline: polygons after curves are set afresh.
    LetteringGeometry::IncrementalLayout draft;
    draft.place(base, 1);
    draft.place(base, 0);
    EXPECT_EQ(draft.linesTypesetLastTime(), 2);
}

// The table of glyph outlines gives each face's own outline, as the font reads it and the
// conversion makes it, once per face, glyph and size, in every kind of face users have: TrueType,
// Type 1, CFF, a TrueType collection and a variable font's named instance.
TEST(LetteringGeometry, GlyphOutlineTableGivesTheFacesOwnOutlines)
{
    const QStringList faces = {pinnedFont, QStringLiteral("NimbusSans-Regular"), QStringLiteral("URWBookman-LightItalic"),
                               QStringLiteral("WenQuanYiMicroHei"), QStringLiteral("Inter Display Bold")};
    for (const QString& name : faces) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<Font> font = FontEngine::fontNamed(name, 100.0);
        ASSERT_TRUE(font) << "run scripts/install-deps";
        for (const char32_t c : {U'a', U'g', U'&', U'8'}) {
            const std::uint32_t glyph = font->glyphForCodePoint(c);
            ASSERT_NE(glyph, 0u);
            const std::optional<GeometryPath> path = font->glyphPath(glyph);
            ASSERT_TRUE(path);
            const LetteringGeometry::SharedGlyphOutline curves = LetteringGeometry::glyphOutline(*font, glyph, true);
            ASSERT_TRUE(curves);
            EXPECT_EQ(LetteringGeometry::glyphOutline(*font, glyph, true), curves) << "read once";
            EmbroideryShape read;
            read.bezierContours = BezierGeometry::fromPath(*path);
            EmbroideryShape kept;
            kept.bezierContours = curves->bezier;
            expectSameOutlines(QList<EmbroideryShape>{kept}, QList<EmbroideryShape>{read});
            EXPECT_EQ(curves->bounds, BezierGeometry::bounds(*read.bezierContours));
            const QList<Point2D> points = outlinePoints(read);
            EXPECT_EQ(curves->extent, Bounds2D::enclosing(points));

            const LetteringGeometry::SharedGlyphOutline polygons = LetteringGeometry::glyphOutline(*font, glyph, false);
            ASSERT_TRUE(polygons);
            EXPECT_EQ(polygons->polygons, DemoDesign::flatten(*path));
        }
        EXPECT_FALSE(LetteringGeometry::glyphOutline(*font, font->glyphForCodePoint(U' '), true)) << "a space has no outline";
    }
}

// Shapes are made from a placement with identifiers of their own each time: no two shapes,
// contours or nodes share one, within a layout or between two made from the same placement.
TEST(LetteringGeometry, ShapesOfAPlacementGetFreshIdentifiers)
{
    const LetteringOptions o = options(QStringLiteral("OOO\nOO"));
    LetteringGeometry::IncrementalLayout draft;
    const LetteringGeometry::Placement placed = draft.place(o, 1);
    const auto [first, firstCount] = identifiersOf(LetteringGeometry::shapesOf(placed, o, 1));
    const auto [second, secondCount] = identifiersOf(LetteringGeometry::shapesOf(placed, o, 1));
    EXPECT_EQ(first.size(), firstCount);
    EXPECT_EQ(second.size(), secondCount);
    EXPECT_FALSE(first.intersects(second));
    EXPECT_FALSE(first.contains(QUuid()));
    // The shared outline keeps its own identifiers out of every shape.
    const auto [outlineIds, outlineCount] = identifiersOf({[&] {
        EmbroideryShape s;
        s.bezierContours = placed.glyphs.first().outline->bezier;
        return s;
    }()});
    EXPECT_GT(outlineCount, 1);
    EXPECT_FALSE(first.intersects(outlineIds - QSet<QUuid>{QUuid()}));
}

/*
 * Checks font lookup and glyph data against real fonts installed on the machine. The early tests
 * open one pinned file straight from its path and examine metrics, character mapping and outlines,
 * so they don't depend on name lookup. The later ones go through the static FontEngine calls,
 * which turn a name into a FontFace and a face into a Font, and compare different routes to the
 * same face. FontEngine keeps its answers between calls, state that tests in one process share, so
 * the test of kept answers drops them first. Many expected names and counts belong to particular
 * font packages, and changing those packages can fail a test with no code change.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSet>

#include "Platform/Text/FontEngine.h"

#include "Support/QtPrinters.h"

namespace {

// Installed by scripts/install-deps (fonts-liberation2).
const QString pinnedBold = QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");

// Opens the pinned file from its path alone, leaving the other fields of the face at their
// defaults. A missing or unreadable file throws, which GoogleTest reports as a failure of the
// calling test, so callers needn't check the result.
Font pinnedFont(double size)
{
    FontFace face;
    face.filePath = pinnedBold;
    std::optional<Font> font = Font::open(face, size);
    if (!font)
        throw std::runtime_error("pinned font missing");
    return *font;
}

// The installed family of this name; null when there is none.
const FontFamily* familyNamed(const QList<FontFamily>& families, const QString& name)
{
    // The result points into the caller's list, so that list must be a named variable that
    // outlives the pointer. Passing the return value of installedFamilies() directly would leave
    // it dangling. The comparison is exact, including case.
    const auto it = std::find_if(families.cbegin(), families.cend(), [&](const FontFamily& f) { return f.name == name; });
    return it == families.cend() ? nullptr : &*it;
}

// The extremes start far outside glyph coordinates, so the first point replaces both. A path
// without points keeps the starting values, with maxY below minY.
struct PathStats {
    int moves = 0, lines = 0, quads = 0, cubics = 0, closes = 0;
    double maxY = -1e300, minY = 1e300;
};

PathStats stats(const GeometryPath& path)
{
    PathStats s;
    for (const GeometryPath::Element& e : path.elements()) {
        switch (e.type) {
        case GeometryPath::ElementType::moveTo: ++s.moves; break;
        case GeometryPath::ElementType::lineTo: ++s.lines; break;
        case GeometryPath::ElementType::quadTo: ++s.quads; break;
        case GeometryPath::ElementType::cubicTo: ++s.cubics; break;
        case GeometryPath::ElementType::close: ++s.closes; break;
        }
        // Control points are counted along with end points, so the range encloses the curves but
        // may reach slightly past them. The bound is pointCount() because an element's type
        // decides how many entries of points are meaningful.
        for (int i = 0; i < e.pointCount(); ++i) {
            s.maxY = std::max(s.maxY, e.points[i].y());
            s.minY = std::min(s.minY, e.points[i].y());
        }
    }
    return s;
}

} // namespace

TEST(FontEngine, PinnedFontIsInstalled)
{
    // Gives a readable hint when the package is absent; the other tests that need the file would
    // just report the exception from pinnedFont.
    ASSERT_TRUE(QFileInfo::exists(pinnedBold)) << "run scripts/install-deps";
}

TEST(FontEngine, OpensFaceWithMetrics)
{
    const Font font = pinnedFont(16.0);
    EXPECT_EQ(font.postScriptName(), QStringLiteral("LiberationSans-Bold"));
    // At size 16 the cap height has to fall strictly between 8 and 16, which catches values left
    // in font design units or scaled twice.
    EXPECT_GT(font.capHeight(), 0.5 * 16.0);
    EXPECT_LT(font.capHeight(), 16.0);
    EXPECT_GT(font.ascent(), font.capHeight());
    // Descent is expected as a positive distance below the baseline, not as a negative y
    // coordinate.
    EXPECT_GT(font.descent(), 0.0);
    // Metrics scale linearly with the size.
    EXPECT_DOUBLE_EQ(font.withSize(32.0).capHeight(), 2.0 * font.capHeight());
    const std::uint32_t b = font.glyphForCodePoint(U'B');
    // Glyph 0 stands for a missing character. Without this stop, the advance checks below could
    // pass on the missing-glyph box instead of the letter.
    ASSERT_NE(b, 0u);
    // Doubling holds only if advances aren't rounded to whole pixels: 11.55 rounded to 12 at size
    // 16 would double to 24, while 23.1 at size 32 would round to 23.
    EXPECT_DOUBLE_EQ(font.withSize(32.0).advance(b), 2.0 * font.advance(b));
    EXPECT_GT(font.advance(b), 0.0);
    EXPECT_EQ(font.glyphForCodePoint(U'\U0001F600'), 0u); // no emoji in Liberation
}

TEST(FontEngine, GlyphOutlinesKeepQuadsAndCloseEveryContour)
{
    const Font font = pinnedFont(16.0);
    const std::optional<GeometryPath> o = font.glyphPath(font.glyphForCodePoint(U'O'));
    ASSERT_TRUE(o);
    const PathStats s = stats(*o);
    EXPECT_EQ(s.moves, 2); // outer ring and counter
    EXPECT_EQ(s.closes, 2);
    EXPECT_GT(s.quads, 0);
    EXPECT_EQ(s.cubics, 0); // TrueType quads stay quads
    EXPECT_EQ(o->elements().first().type, GeometryPath::ElementType::moveTo);
    EXPECT_EQ(o->elements().last().type, GeometryPath::ElementType::close);
    // y grows upward: the letter sits on the baseline and reaches up.
    EXPECT_GT(s.maxY, 0.5 * font.capHeight());
    // This bound alone would also hold for an upside-down letter, whose points run from about
    // minus the cap height to zero. The check on maxY before it is the one that rules that out.
    // Zero isn't used as the limit because a round letter usually dips a little below the
    // baseline.
    EXPECT_LT(s.minY, 0.5 * font.capHeight());
}

TEST(FontEngine, StraightContoursHaveNoRedundantClosingLine)
{
    const Font font = pinnedFont(16.0);
    const std::optional<GeometryPath> h = font.glyphPath(font.glyphForCodePoint(U'H'));
    ASSERT_TRUE(h);
    const PathStats s = stats(*h);
    EXPECT_EQ(s.moves, 1);
    // The counters can't go negative, so a zero sum means there are neither quads nor cubics.
    EXPECT_EQ(s.quads + s.cubics, 0);
    // The twelfth side is drawn by the close element. An explicit line back to the start would
    // make this 12.
    EXPECT_EQ(s.lines, 11); // twelve corners: the move and eleven lines
    // The top of "H" is the cap height.
    EXPECT_NEAR(s.maxY, font.capHeight(), 1e-9);
    QPointF start;
    QPointF previous;
    // Follows the pen through the contour: start is where it began and previous is the last point
    // reached. If the two were equal at a close, the outline would already have returned to its
    // start and the close would add a zero-length side.
    for (const GeometryPath::Element& e : h->elements()) {
        if (e.type == GeometryPath::ElementType::moveTo)
            start = e.points[0];
        else if (e.type == GeometryPath::ElementType::close) {
            EXPECT_NE(previous, start);
        }
        // Updated after the checks, so that at a close previous still holds the last drawn point.
        // Elements without points have no end point to read and leave it unchanged.
        if (e.pointCount() > 0)
            previous = e.endPoint();
    }
}

TEST(FontEngine, BlankAndUnknownGlyphsHaveNoOutline)
{
    const Font font = pinnedFont(16.0);
    const std::uint32_t space = font.glyphForCodePoint(U' ');
    // A space is a real glyph with an advance but nothing to draw, so a missing outline must not
    // be taken for a missing character.
    EXPECT_NE(space, 0u);
    EXPECT_FALSE(font.glyphPath(space));
    EXPECT_GT(font.advance(space), 0.0);
    // 1u << 30 is 1,073,741,824, far beyond the 65,535 that a 16-bit TrueType glyph index can
    // hold. Such an index has to give an empty result and a zero advance, not a read outside the
    // font's tables.
    EXPECT_FALSE(font.glyphPath(1u << 30));
    EXPECT_EQ(font.advance(1u << 30), 0.0);
}

TEST(FontEngine, MapsUtf16UnitsLikeCoreText)
{
    const Font font = pinnedFont(16.0);
    const QList<std::uint32_t> glyphs = font.glyphsForCharacters(QStringLiteral("A\U0001F600B"));
    // The result has one entry per UTF-16 unit, not per character: "A" is one unit, the emoji is
    // the surrogate pair D83D DE00, and "B" is one, which makes four. Stopping here on a different
    // size also protects the indexing below.
    ASSERT_EQ(glyphs.size(), 4);
    EXPECT_EQ(glyphs[0], font.glyphForCodePoint(U'A'));
    // Index 2 is the second half of the surrogate pair. It keeps a zero entry so that "B" stays at
    // index 3, in step with its position in the string.
    EXPECT_EQ(glyphs[2], 0u);
    EXPECT_EQ(glyphs[3], font.glyphForCodePoint(U'B'));
}

TEST(FontEngine, LooksFacesUpByExactNames)
{
    std::optional<FontFace> face = FontEngine::faceWithPostScriptName(QStringLiteral("LiberationSans-Bold"));
    ASSERT_TRUE(face);
    EXPECT_EQ(face->filePath, pinnedBold);
    EXPECT_EQ(face->family, QStringLiteral("Liberation Sans"));
    EXPECT_EQ(face->style, QStringLiteral("Bold"));

    std::optional<FontFace> byFamily = FontEngine::faceWithFamily(QStringLiteral("Liberation Sans"), QStringLiteral("Bold"));
    ASSERT_TRUE(byFamily);
    EXPECT_EQ(byFamily->filePath, pinnedBold);

    // Near misses and pattern syntax never match: names are compared exactly.
    for (const QString& name : {QStringLiteral("liberationsans-bold"), QStringLiteral("LiberationSans-Bold "),
                                QStringLiteral("LiberationSans-Bold:weight=80"), QStringLiteral("LiberationSansBold"),
                                QString()})
        EXPECT_FALSE(FontEngine::faceWithPostScriptName(name)) << name.toStdString();
    // Family and style are each tried with nothing but their case changed, so a case-insensitive
    // comparison of either one would be caught.
    EXPECT_FALSE(FontEngine::faceWithFamily(QStringLiteral("liberation sans"), QStringLiteral("Bold")));
    EXPECT_FALSE(FontEngine::faceWithFamily(QStringLiteral("Liberation Sans"), QStringLiteral("bold")));
}

TEST(FontEngine, ResolvesTheDemoFontThroughAliases)
{
    // The pinned file's own names don't include this one, so reaching it takes the alias step and
    // not an exact match.
    std::optional<FontFace> demo = FontEngine::faceNamed(QStringLiteral("HelveticaNeue-Bold"));
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->filePath, pinnedBold);
    std::optional<Font> font = FontEngine::fontNamed(QStringLiteral("HelveticaNeue-Bold"), 16.0);
    ASSERT_TRUE(font);
    // The opened font reports the name of the face that was found, not the alias that was asked
    // for.
    EXPECT_EQ(font->postScriptName(), QStringLiteral("LiberationSans-Bold"));
    // An exact PostScript or full name resolves to itself.
    EXPECT_EQ(FontEngine::faceNamed(QStringLiteral("LiberationSans-Bold"))->filePath, pinnedBold);
    // The full name is written with spaces and differs from the PostScript name, so this covers a
    // separate way of matching.
    EXPECT_EQ(FontEngine::faceNamed(QStringLiteral("Liberation Sans Bold"))->filePath, pinnedBold);
    // Names without an alias resolve to nothing, never to the generic fallback.
    EXPECT_FALSE(FontEngine::faceNamed(QStringLiteral("NoSuchTypefaceAnywhere-Bold")));
    EXPECT_FALSE(FontEngine::faceNamed(QStringLiteral("-")));
    EXPECT_FALSE(FontEngine::faceNamed(QString()));
}

TEST(FontEngine, ListsFamiliesWithStylesAndPostScriptNames)
{
    const QList<FontFamily> families = FontEngine::installedFamilies();
    // Points into families, which therefore has to stay alive and unmodified until the last use of
    // it.
    const FontFamily* it = familyNamed(families, QStringLiteral("Liberation Sans"));
    ASSERT_NE(it, nullptr);
    QStringList names;
    for (const FontFace& face : it->faces)
        names.append(face.postScriptName);
    EXPECT_TRUE(names.contains(QStringLiteral("LiberationSans-Bold")));
    EXPECT_TRUE(names.contains(QStringLiteral("LiberationSans")));
    // The set drops repeats, so the two sizes agree only when all the names differ.
    EXPECT_EQ(names.size(), QSet<QString>(names.cbegin(), names.cend()).size()) << "no face listed twice";
    // Checking neighbours is enough to prove the whole order. Starting at 1 leaves lists of zero
    // or one family with nothing to compare, and equality is allowed because two names may differ
    // only in case.
    for (qsizetype i = 1; i < families.size(); ++i)
        EXPECT_LE(families[i - 1].name.compare(families[i].name, Qt::CaseInsensitive), 0);
}

TEST(FontEngine, SystemBoldFaceExists)
{
    // Which face this is depends on the machine, so the test asks only that one exists and has a
    // usable cap height.
    std::optional<Font> font = FontEngine::systemFont(100.0, true);
    ASSERT_TRUE(font);
    EXPECT_GT(font->capHeight(), 0.0);
}

namespace {

// Measures the horizontal extent of the outline's points, not the advance, so side bearings don't
// count. A glyph with no outline, such as a space, gives 0.
double glyphWidth(const Font& font, char32_t c)
{
    const std::optional<GeometryPath> path = font.glyphPath(font.glyphForCodePoint(c));
    if (!path)
        return 0.0;
    double minX = 1e300;
    double maxX = -1e300;
    for (const GeometryPath::Element& e : path->elements())
        for (int i = 0; i < e.pointCount(); ++i) {
            minX = std::min(minX, e.points[i].x());
            maxX = std::max(maxX, e.points[i].x());
        }
    return maxX - minX;
}

} // namespace

// Inter's variable files (fonts-inter-variable): the upright and the italic file give their
// instances the same PostScript names. Every named instance is listed as its own face under a
// name that finds it again, and the family alone is the upright regular instance.
TEST(FontEngine, VariableFontsListEveryNamedInstance)
{
    const QList<FontFamily> families = FontEngine::installedFamilies();
    const FontFamily* inter = familyNamed(families, QStringLiteral("Inter"));
    ASSERT_NE(inter, nullptr);
    QStringList styles;
    QStringList names;
    for (const FontFace& face : inter->faces) {
        styles.append(face.style);
        names.append(face.postScriptName);
        // Looks each listed name up again. If an upright and an italic instance were listed under
        // one shared name, at least one of them would come back as the other and fail the
        // comparison.
        const std::optional<FontFace> again = FontEngine::faceWithPostScriptName(face.postScriptName);
        ASSERT_TRUE(again) << face.postScriptName.toStdString();
        EXPECT_EQ(*again, face) << face.postScriptName.toStdString();
        // Compared separately, so the style is checked whether or not the equality operator of
        // FontFace looks at it.
        EXPECT_EQ(again->style, face.style);
    }
    for (const char* style : {"Regular", "Bold", "Thin", "Black", "Italic", "Bold Italic", "Thin Italic", "Black Italic"})
        EXPECT_TRUE(styles.contains(QString::fromLatin1(style))) << style;
    EXPECT_EQ(inter->faces.size(), 18) << "nine weights, upright and italic";
    EXPECT_EQ(names.size(), QSet<QString>(names.cbegin(), names.cend()).size()) << "no two faces share a name";
    EXPECT_TRUE(names.contains(QStringLiteral("Inter-BoldItalic")));

    // The names fontconfig gives the instances, shared by both files, mean the upright ones.
    EXPECT_EQ(FontEngine::faceWithPostScriptName(QStringLiteral("Inter_700wght"))->postScriptName, QStringLiteral("Inter-Bold"));
    // The family list starts with Thin, so the bare family name has to choose Regular deliberately
    // and not take the first member.
    EXPECT_EQ(FontEngine::faceNamed(QStringLiteral("Inter"))->postScriptName, QStringLiteral("Inter-Regular"));

    // Outlines come from the instance: a bold stem is wider, an italic "I" leans.
    const std::optional<Font> regular = FontEngine::fontNamed(QStringLiteral("Inter"), 100.0);
    const std::optional<Font> bold = FontEngine::fontNamed(QStringLiteral("Inter-Bold"), 100.0);
    const std::optional<Font> italic = FontEngine::fontNamed(QStringLiteral("Inter-Italic"), 100.0);
    // All three must exist before any is dereferenced below.
    ASSERT_TRUE(regular && bold && italic);
    EXPECT_EQ(regular->face().style, QStringLiteral("Regular"));
    EXPECT_EQ(regular->postScriptName(), QStringLiteral("Inter-Regular"));
    // Regular and bold come from the same upright file, so if the instance's weight were ignored
    // both widths would be equal and this would fail. For a regular "I" 10 wide, the bold one has
    // to exceed 13, and the leaning italic in the next check 15.
    EXPECT_GT(glyphWidth(*bold, U'I'), glyphWidth(*regular, U'I') * 1.3);
    EXPECT_GT(glyphWidth(*italic, U'I'), glyphWidth(*regular, U'I') * 1.5);
    // The spacing has to follow the instance too; bold outlines set with regular advances would
    // crowd together.
    EXPECT_GT(bold->advance(bold->glyphForCodePoint(U'H')), regular->advance(regular->glyphForCodePoint(U'H')));
}

// fonts-urw-base35 installs each of its fonts twice, as Type 1 and as OpenType, under one
// PostScript name, and its Type 1 folder sorts first. The family list and every lookup by name
// give the OpenType file.
TEST(FontEngine, AFontInstalledAsType1AndOpenTypeIsFoundInItsOpenTypeFile)
{
    const QStringList urw = {QStringLiteral("Nimbus Sans"), QStringLiteral("Nimbus Roman"), QStringLiteral("Nimbus Mono PS"),
                             QStringLiteral("C059"), QStringLiteral("P052"), QStringLiteral("URW Bookman"),
                             QStringLiteral("URW Gothic"), QStringLiteral("Z003")};
    const QList<FontFamily> families = FontEngine::installedFamilies();
    for (const QString& name : urw) {
        SCOPED_TRACE(name.toStdString());
        const FontFamily* family = familyNamed(families, name);
        ASSERT_NE(family, nullptr) << "run scripts/install-deps (fonts-urw-base35)";
        for (const FontFace& face : family->faces) {
            SCOPED_TRACE(face.postScriptName.toStdString());
            EXPECT_TRUE(face.filePath.endsWith(QLatin1String(".otf"))) << face.filePath.toStdString();
            // An empty optional never equals a face, so a failed lookup shows up here as an
            // ordinary failure without being dereferenced. The three checks start from the listed
            // face and must all lead back to it, whichever names are used.
            EXPECT_EQ(FontEngine::faceWithPostScriptName(face.postScriptName), face);
            EXPECT_EQ(FontEngine::faceWithFamily(face.family, face.style), face);
            EXPECT_EQ(FontEngine::faceNamed(face.postScriptName), face);
        }
    }
}

// Every family lists its members as the platform does: normal width first, then by weight,
// upright before italic at one weight.
TEST(FontEngine, FamilyMembersComeInWeightOrderUprightFirst)
{
    const QList<FontFamily> families = FontEngine::installedFamilies();
    // Gives the styles in listed order. A family that isn't installed yields an empty list, which
    // then fails the comparison with the expected styles.
    const auto styles = [&families](const QString& name) {
        QStringList out;
        for (const FontFamily& f : families)
            if (f.name == name)
                for (const FontFace& face : f.faces)
                    out.append(face.style);
        return out;
    };
    EXPECT_EQ(styles(QStringLiteral("C059")), (QStringList{"Roman", "Italic", "Bold", "Bold Italic"}));
    // Alphabetical order would put Demi ahead of Light, so this family tells sorting by weight
    // from sorting by name.
    EXPECT_EQ(styles(QStringLiteral("URW Bookman")), (QStringList{"Light", "Light Italic", "Demi", "Demi Italic"}));
    EXPECT_EQ(styles(QStringLiteral("Inter")).mid(0, 4), (QStringList{"Thin", "Thin Italic", "Extra Light", "Extra Light Italic"}));

    // Applies the same order to all installed families by comparing neighbours; a family with a
    // single face has no pair to check.
    for (const FontFamily& family : families)
        for (qsizetype i = 1; i < family.faces.size(); ++i) {
            const FontFace& a = family.faces[i - 1];
            const FontFace& b = family.faces[i];
            SCOPED_TRACE((family.name + QLatin1Char(' ') + a.style + QStringLiteral(" / ") + b.style).toStdString());
            // Rejects a step from another width back to 100. Widths 100, 100, 75 pass, while 100,
            // 75, 100 fails at the second pair, so faces of normal width can't appear after the
            // others have begun.
            ASSERT_FALSE(a.widthPercent != 100 && b.widthPercent == 100) << "normal width first";
            // Weight order restarts with each width, so a bold face of width 100 may be followed
            // by a light one of width 75.
            if (a.widthPercent == b.widthPercent) {
                EXPECT_LE(a.weight, b.weight);
                if (a.weight == b.weight) {
                    // false sorts before true, so an italic followed by an upright of the same
                    // width and weight fails.
                    EXPECT_LE(a.italic, b.italic) << "upright before italic";
                }
            }
        }
}

// A variable font's named instance is found by the full name the family list gives it ("Inter
// Display Bold") as well as by its PostScript name, though fontconfig knows neither.
TEST(FontEngine, VariableInstancesAreFoundByTheirFullNames)
{
    // Counts the faces visited. Without the check on it after the loop, the test would pass with
    // nothing examined if neither family were installed.
    int instances = 0;
    for (const FontFamily& family : FontEngine::installedFamilies()) {
        if (family.name != QStringLiteral("Inter") && family.name != QStringLiteral("Inter Display"))
            continue;
        for (const FontFace& face : family.faces) {
            SCOPED_TRACE(face.fullName.toStdString());
            // Fixes how the full name is built: "Inter Display" and "Bold" give "Inter Display
            // Bold", the text that faceNamed is then given.
            EXPECT_EQ(face.fullName, face.family + QLatin1Char(' ') + face.style);
            EXPECT_EQ(FontEngine::faceNamed(face.fullName), face);
            EXPECT_EQ(FontEngine::faceNamed(face.postScriptName), face);
            ++instances;
        }
    }
    EXPECT_EQ(instances, 36) << "nine weights, upright and italic, of Inter and Inter Display";
    const std::optional<FontFace> bold = FontEngine::faceNamed(QStringLiteral("Inter Display Bold"));
    ASSERT_TRUE(bold);
    // The name also begins with "Inter", another installed family. The result has to belong to the
    // longer family, not be read as Inter with a style of "Display Bold".
    EXPECT_EQ(bold->family, QStringLiteral("Inter Display"));
    EXPECT_EQ(bold->style, QStringLiteral("Bold"));
}

namespace {

// Compares the listed fields one by one and so doesn't rely on what the equality operator of
// FontFace covers.
bool sameFace(const std::optional<FontFace>& a, const std::optional<FontFace>& b)
{
    // Two empty answers count as the same and one empty answer as different, so a name that
    // resolves to nothing must do so both times.
    if (!a || !b)
        return !a && !b;
    return a->filePath == b->filePath && a->faceIndex == b->faceIndex && a->postScriptName == b->postScriptName
        && a->family == b->family && a->style == b->style && a->fullName == b->fullName && a->weight == b->weight
        && a->widthPercent == b->widthPercent && a->italic == b->italic;
}

} // namespace

// The lookups keep their answers for the font set; a kept answer is the one a fresh read of
// the installed fonts gives, for names that resolve, fall back through aliases, name variable
// instances, name a bitmap face or nothing at all, and for the fallback order of a face.
TEST(FontEngine, KeptAnswersAreTheFreshOnes)
{
    // Fonts behind these names needn't all be installed: an empty answer is compared like any
    // other.
    const QStringList names = {QStringLiteral("HelveticaNeue-Bold"), QStringLiteral("LiberationSans-Bold"),
                               QStringLiteral("NotoSans-Regular"), QStringLiteral("Inter Display Bold"),
                               QStringLiteral("InterDisplay-Bold"), QStringLiteral("FreeSerif"),
                               QStringLiteral("UMingHK"), QStringLiteral("Times-Roman"),
                               QStringLiteral("NotoColorEmoji"), QStringLiteral("No Such Font-Bold"), QString()};
    // Covers Latin, Hebrew, Arabic, Devanagari, Han, Hangul, Ethiopic and emoji, so that the
    // search goes past the base face. The last is a private-use code point that fonts rarely map.
    const QList<char32_t> characters = {U'A', U'\u05E9', U'\u0645', U'\u0915', U'\u4E2D', U'\uD55C', U'\u1200',
                                        U'\U0001FAE8', U'\U0001F468', U'\U0010FFFD'};
    // Runs the lookups in a fixed order, so that one index means the same lookup in both runs.
    // Eleven names with three lookups each fill 0 to 32, the system faces are 33 and 34, and each
    // character then adds three. "lookup 7" is therefore faceWithPostScriptName for the third
    // name, and "lookup 41" is faceFor for the third character.
    const auto read = [&] {
        QList<std::optional<FontFace>> out;
        for (const QString& name : names) {
            out.append(FontEngine::faceNamed(name));
            out.append(FontEngine::faceWithPostScriptName(name));
            out.append(FontEngine::faceWithFamily(name, QStringLiteral("Regular")));
        }
        out.append(FontEngine::systemFace(true));
        out.append(FontEngine::systemFace(false));
        const std::optional<FontFace> base = FontEngine::faceNamed(QStringLiteral("LiberationSans-Bold"));
        if (base) {
            const FontFallback fallback = FontEngine::fallbackFor(*base);
            for (const char32_t c : characters) {
                out.append(fallback.faceFor(c));
                out.append(fallback.bitmapFaceFor(c));
                out.append(FontEngine::substituteFace(*base, c));
            }
        }
        return out;
    };
    // Has to come before the first read. Earlier tests in the same process may have left answers
    // behind, and then both runs would return kept ones and prove nothing.
    FontEngine::forgetFontSet();
    const QList<std::optional<FontFace>> fresh = read();
    const QList<std::optional<FontFace>> kept = read();
    // If the base face resolved in one run only, the lists would hold 65 and 35 answers and the
    // loop below could index past the shorter one.
    ASSERT_EQ(kept.size(), fresh.size());
    for (qsizetype i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(sameFace(kept[i], fresh[i])) << "lookup " << i;

    // A fallback order read on its own answers as the kept one.
    const std::optional<FontFace> base = FontEngine::faceNamed(QStringLiteral("NotoSans-Regular"));
    ASSERT_TRUE(base);
    // Built directly from the face, without going through fallbackFor, to give an independent
    // order to compare with.
    const FontFallback own(*base);
    for (const char32_t c : characters) {
        EXPECT_TRUE(sameFace(own.faceFor(c), FontEngine::fallbackFor(*base).faceFor(c))) << std::uint32_t(c);
        EXPECT_TRUE(sameFace(own.bitmapFaceFor(c), FontEngine::fallbackFor(*base).bitmapFaceFor(c))) << std::uint32_t(c);
    }

    // A shared face is the face opened afresh, at the size asked for.
    const std::optional<Font> opened = Font::open(*base, 12.0);
    const std::optional<Font> shared = FontEngine::sharedFont(*base, 12.0);
    // Asks for the same face at a second size before the first font is examined. The checks below
    // would then notice if the larger request had resized the font already handed out.
    const std::optional<Font> sharedLarger = FontEngine::sharedFont(*base, 100.0);
    ASSERT_TRUE(opened && shared && sharedLarger);
    EXPECT_TRUE(sameFace(shared->face(), opened->face()));
    EXPECT_EQ(shared->size(), 12.0);
    EXPECT_EQ(sharedLarger->size(), 100.0);
    // Exact equality is intended: the same face at the same size should go through the same
    // arithmetic, so no tolerance is needed.
    EXPECT_EQ(shared->capHeight(), opened->capHeight());
    const std::uint32_t glyph = opened->glyphForCodePoint(U'g');
    EXPECT_EQ(shared->glyphForCodePoint(U'g'), glyph);
    EXPECT_EQ(shared->advance(glyph), opened->advance(glyph));
    // Compares the number of outline elements, not their coordinates. Both paths are dereferenced
    // unchecked, which relies on the face having an outline for "g".
    EXPECT_EQ(shared->glyphPath(glyph)->elements().size(), opened->glyphPath(glyph)->elements().size());
}

// A colour or bitmap face is told by any of its names; an outline face or an unknown name is none.
TEST(FontEngine, TellsTheNamesOfColourAndBitmapFaces)
{
    // Skipped rather than failed without this font, because the names below could not be
    // recognised.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")))
        GTEST_SKIP() << "Noto Color Emoji (fonts-noto-color-emoji) is not installed";
    for (const QString& name : {QStringLiteral("NotoColorEmoji"), QStringLiteral("Noto Color Emoji"),
                                QStringLiteral("NotoColorEmoji-Regular")})
        EXPECT_TRUE(FontEngine::isBitmapFontName(name)) << name.toStdString();
    for (const QString& name : {QStringLiteral("LiberationSans-Bold"), QStringLiteral("No Such Font"), QString()})
        EXPECT_FALSE(FontEngine::isBitmapFontName(name)) << name.toStdString();
    // The outline lookup gives nothing for a colour face, the same answer as for an unknown name.
    // isBitmapFontName is what tells the two cases apart.
    EXPECT_FALSE(FontEngine::faceNamed(QStringLiteral("NotoColorEmoji")));
}

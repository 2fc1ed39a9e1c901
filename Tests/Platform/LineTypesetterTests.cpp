#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>

#include "Platform/Text/FontEngine.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Text/LineRuns.h"
#include "Platform/Text/LineTypesetter.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace line_typesetter_tests {

namespace {

constexpr double size = 100.0;

// A face by its PostScript name, or the face of a font file by its path.
Font fontNamed(const QString& name)
{
    std::optional<FontFace> face;
    if (name.startsWith(QLatin1Char('/')))
        face = FontFace{name, 0, {}, {}, {}, {}};
    else
        face = FontEngine::faceWithPostScriptName(name);
    const std::optional<Font> font = face ? Font::open(*face, size) : std::nullopt;
    if (!font)
        throw std::runtime_error("font missing: " + name.toStdString());
    return *font;
}

// The Type 1 copy of Nimbus Sans (fonts-urw-base35): no OpenType tables, no character map.
const QString nimbusSansType1 = QStringLiteral("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");

// One run as the reference shapes it: a stretch of the line in one face, script and
// direction. An empty face is the line's own font, an absolute path a font file.
struct ExpectedRun {
    QString face;
    qsizetype start;
    qsizetype length;
    hb_script_t script;
    bool rightToLeft;
    // Through FreeType's font functions, as `hb-shape --font-funcs=ft` sets a face that has
    // no OpenType tables; HarfBuzz's own OpenType functions otherwise.
    bool freeTypeFunctions = false;
};

struct ReferenceGlyph {
    std::uint32_t glyph;
    double x;
    double y;
    QString file;
};

// HarfBuzz's own shaping of the runs, straight from the font file, laid end to end.
QList<ReferenceGlyph> reference(const QString& text, const Font& lineFont, const QList<ExpectedRun>& runs)
{
    QList<ReferenceGlyph> out;
    double pen = 0.0;
    for (const ExpectedRun& run : runs) {
        const FontFace face = run.face.isEmpty() ? lineFont.face() : fontNamed(run.face).face();
        hb_blob_t* blob = hb_blob_create_from_file(face.filePath.toUtf8().constData());
        hb_face_t* hbFace = hb_face_create(blob, unsigned(face.faceIndex) & 0xFFFFu);
        hb_font_t* font = hb_font_create(hbFace);
        const double upem = hb_face_get_upem(hbFace);
        hb_font_set_scale(font, int(upem), int(upem));
        if (const unsigned instance = unsigned(face.faceIndex) >> 16; instance > 0)
            hb_font_set_var_named_instance(font, instance - 1);
        if (run.freeTypeFunctions)
            hb_ft_font_set_funcs(font); // after the scale, as hb-shape does: FreeType's size follows it
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.utf16()), int(text.size()),
                            unsigned(run.start), int(run.length));
        hb_buffer_set_direction(buffer, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, run.script);
        hb_buffer_set_invisible_glyph(buffer, Font::invisibleGlyph);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
        const double toPoints = size / upem;
        for (unsigned i = 0; i < count; ++i) {
            out.append(ReferenceGlyph{info[i].codepoint, pen + position[i].x_offset * toPoints,
                                      position[i].y_offset * toPoints, face.filePath});
            pen += position[i].x_advance * toPoints;
        }
        hb_buffer_destroy(buffer);
        hb_font_destroy(font);
        hb_face_destroy(hbFace);
        hb_blob_destroy(blob);
    }
    return out;
}

struct Case {
    const char* label;
    QString font;
    QString text;
    QList<ExpectedRun> runs; // in visual order
};

} // namespace

// Every script the setup installs a face for: the typesetter's glyphs, their order and their
// positions are HarfBuzz's own for the same text and face, run by run in visual order.
TEST(LineTypesetter, ShapesEveryScriptAsHarfBuzzDoes)
{
    const QString hebrewText = QStringLiteral("abc \u05E9\u05DC\u05D5\u05DD 123");
    const std::optional<FontFace> hebrewFace
        = FontEngine::substituteFace(fontNamed(QStringLiteral("NotoSans-Regular")).face(), U'\u05E9');
    ASSERT_TRUE(hebrewFace) << "an installed face has Hebrew";
    const QString hebrewSubstitute = hebrewFace->postScriptName;
    const std::optional<FontFace> type1HebrewFace = FontEngine::substituteFace(fontNamed(nimbusSansType1).face(), U'\u05E9');
    ASSERT_TRUE(type1HebrewFace);
    const QString type1HebrewSubstitute = type1HebrewFace->filePath;

    const QList<Case> cases = {
        {"Latin with OpenType kerning", QStringLiteral("NotoSans-Regular"), QStringLiteral("AVAV To"),
         {{QString(), 0, 7, HB_SCRIPT_LATIN, false}}},
        {"Hebrew", QStringLiteral("NotoSansHebrew-Regular"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD"),
         {{QString(), 0, 4, HB_SCRIPT_HEBREW, true}}},
        {"Arabic", QStringLiteral("NotoNaskhArabic-Regular"), QStringLiteral("\u0645\u0631\u062D\u0628\u0627"),
         {{QString(), 0, 5, HB_SCRIPT_ARABIC, true}}},
        {"Devanagari", QStringLiteral("NotoSansDevanagari-Regular"),
         QStringLiteral("\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F"), {{QString(), 0, 8, HB_SCRIPT_DEVANAGARI, false}}},
        {"Thai", QStringLiteral("NotoSansThai-Regular"), QStringLiteral("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"),
         {{QString(), 0, 6, HB_SCRIPT_THAI, false}}},
        {"CJK", QStringLiteral("WenQuanYiMicroHei"), QStringLiteral("\u4E2D\u6587\u5B57"),
         {{QString(), 0, 3, HB_SCRIPT_HAN, false}}},
        // In a left-to-right line the Hebrew word and the number after it form one right-to-left
        // stretch: "abc 123 םולש" from left to right.
        {"mixed directions", QStringLiteral("NotoSans-Regular"), hebrewText,
         {{QString(), 0, 4, HB_SCRIPT_LATIN, false},
          {QString(), 9, 3, HB_SCRIPT_HEBREW, false},
          {QString(), 8, 1, HB_SCRIPT_HEBREW, true},
          {hebrewSubstitute, 4, 4, HB_SCRIPT_HEBREW, true}}},
        {"combining marks", QStringLiteral("NotoSans-Regular"), QStringLiteral("e\u0301\u0323 q\u0308\u0331"),
         {{QString(), 0, 7, HB_SCRIPT_LATIN, false}}},
        // No installed face has U+10FFFD (the last private-use character): the font's
        // missing-glyph box stands in.
        {"character with no font", QStringLiteral("NotoSans-Regular"), QStringLiteral("A\U0010FFFDB"),
         {{QString(), 0, 4, HB_SCRIPT_LATIN, false}}},
        // A Type 1 face sets its letters through FreeType's character map and advances.
        {"Type 1", nimbusSansType1, QStringLiteral("Wanda AVAV To \u00C5ngstr\u00F6m"),
         {{QString(), 0, 22, HB_SCRIPT_LATIN, false, true}}},
        // The Hebrew it lacks comes from a substitute face, the Latin stays its own.
        {"Type 1 with a substitute", nimbusSansType1, QStringLiteral("Wanda \u05E9\u05DC\u05D5\u05DD"),
         {{QString(), 0, 6, HB_SCRIPT_LATIN, false, true},
          {type1HebrewSubstitute, 6, 4, HB_SCRIPT_HEBREW, true}}},
        // A bracket pair takes one script, that of the text the opening bracket stands in, and
        // the text after the closing bracket goes on in it: DejaVu Sans has every character
        // here, so only script and direction cut the runs.
        {"Hebrew in brackets in Latin", QStringLiteral("DejaVuSans"), QStringLiteral("abc (\u05E9\u05DC\u05D5\u05DD) def"),
         {{QString(), 0, 5, HB_SCRIPT_LATIN, false},
          {QString(), 5, 4, HB_SCRIPT_HEBREW, true},
          {QString(), 9, 5, HB_SCRIPT_LATIN, false}}},
        {"Latin in brackets in Hebrew", QStringLiteral("DejaVuSans"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD (abc) \u05E9\u05DC\u05D5\u05DD"),
         {{QString(), 9, 6, HB_SCRIPT_HEBREW, true},
          {QString(), 6, 3, HB_SCRIPT_LATIN, false},
          {QString(), 0, 6, HB_SCRIPT_HEBREW, true}}},
        {"Latin in brackets in Arabic", QStringLiteral("DejaVuSans"),
         QStringLiteral("\u0645\u0631\u062D\u0628\u0627 (abc) \u0645\u0631\u062D\u0628\u0627"),
         {{QString(), 10, 7, HB_SCRIPT_ARABIC, true},
          {QString(), 7, 3, HB_SCRIPT_LATIN, false},
          {QString(), 0, 7, HB_SCRIPT_ARABIC, true}}},
        // Each closing bracket finds its own opening one: "]" that of "[", ")" that of "(".
        {"nested brackets", QStringLiteral("DejaVuSans"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD (abc [def] ghi) \u05E9\u05DC\u05D5\u05DD"),
         {{QString(), 19, 6, HB_SCRIPT_HEBREW, true},
          {QString(), 6, 13, HB_SCRIPT_LATIN, false},
          {QString(), 0, 6, HB_SCRIPT_HEBREW, true}}},
        // At the start of the line the opening bracket takes the first script after it.
        {"brackets first", QStringLiteral("DejaVuSans"), QStringLiteral("(\u05E9\u05DC\u05D5\u05DD) abc"),
         {{QString(), 7, 3, HB_SCRIPT_LATIN, false},
          {QString(), 0, 7, HB_SCRIPT_HEBREW, true}}},
        // "]" closes no "(": it goes with the text before it, as any punctuation.
        {"brackets that do not match", QStringLiteral("DejaVuSans"), QStringLiteral("abc (\u05E9\u05DC\u05D5\u05DD] def"),
         {{QString(), 0, 5, HB_SCRIPT_LATIN, false},
          {QString(), 5, 4, HB_SCRIPT_HEBREW, true},
          {QString(), 9, 2, HB_SCRIPT_HEBREW, false},
          {QString(), 11, 3, HB_SCRIPT_LATIN, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Font font = fontNamed(c.font);
        LineTypesetter typesetter(font, 0.0);
        const QList<TypesetRun> runs = typesetter.line(c.text);
        ASSERT_EQ(runs.size(), c.runs.size());
        QList<ReferenceGlyph> got;
        for (qsizetype r = 0; r < runs.size(); ++r) {
            EXPECT_EQ(runs[r].rightToLeft, c.runs[r].rightToLeft) << "run " << r;
            // The run sets exactly its stretch of the line.
            const auto byCluster = [](const TypesetGlyph& a, const TypesetGlyph& b) { return a.cluster < b.cluster; };
            const auto [first, last] = std::minmax_element(runs[r].glyphs.cbegin(), runs[r].glyphs.cend(), byCluster);
            ASSERT_NE(first, runs[r].glyphs.cend()) << "run " << r;
            EXPECT_EQ(first->cluster, c.runs[r].start) << "run " << r;
            EXPECT_LT(last->cluster, c.runs[r].start + c.runs[r].length) << "run " << r;
            for (const TypesetGlyph& g : runs[r].glyphs)
                got.append(ReferenceGlyph{g.glyph, g.x, g.y, runs[r].font.face().filePath});
        }
        const QList<ReferenceGlyph> want = reference(c.text, font, c.runs);
        ASSERT_EQ(got.size(), want.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].glyph, want[i].glyph) << "glyph " << i;
            EXPECT_EQ(got[i].file, want[i].file) << "glyph " << i;
            EXPECT_NEAR(got[i].x, want[i].x, 0.01) << "glyph " << i;
            EXPECT_NEAR(got[i].y, want[i].y, 0.01) << "glyph " << i;
        }
    }
}

// Every face fontconfig lists, whatever its format (TrueType, OpenType CFF, Type 1, the copies
// the family list leaves out included), sets a character it maps as that character's glyph,
// never as the missing glyph.
TEST(LineTypesetter, EveryInstalledFaceSetsTheCharactersItMaps)
{
    struct Listed {
        QString file;
        int index;
        char32_t codePoint;
    };
    QList<Listed> listed;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_CHARSET, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        FcCharSet* chars = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch
            || FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch)
            continue;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        // The first visible character the face claims, from 'A' on.
        FcChar32 map[FC_CHARSET_MAP_SIZE];
        FcChar32 next = 0;
        char32_t codePoint = 0;
        for (FcChar32 base = FcCharSetFirstPage(chars, map, &next); base != FC_CHARSET_DONE && codePoint == 0;
             base = FcCharSetNextPage(chars, map, &next))
            for (FcChar32 cp = std::max<FcChar32>(base, U'A'); cp < base + 256 && codePoint == 0; ++cp)
                if ((map[(cp - base) / 32] >> ((cp - base) % 32)) & 1u && !QChar::isSpace(cp)
                    && QChar::category(cp) != QChar::Mark_NonSpacing && !LineTypesetter::isInvisible(cp))
                    codePoint = cp;
        if (codePoint != 0)
            listed.append(Listed{QString::fromUtf8(reinterpret_cast<const char*>(file)), index, codePoint});
    }
    FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_TRUE(std::any_of(listed.cbegin(), listed.cend(), [](const Listed& l) { return l.file == nimbusSansType1; }))
        << "run scripts/install-deps (fonts-urw-base35)";

    for (const Listed& l : listed) {
        SCOPED_TRACE((l.file + QLatin1Char('#') + QString::number(l.index)).toStdString());
        const std::optional<Font> font = Font::open(FontFace{l.file, l.index, {}, {}, {}, {}}, size);
        ASSERT_TRUE(font);
        const std::uint32_t mapped = font->glyphForCodePoint(l.codePoint);
        if (mapped == 0)
            continue; // fontconfig's claim and FreeType's map differ; nothing to set
        const QString text = QString::fromUcs4(&l.codePoint, 1);
        const QList<ShapedGlyph> shaped = font->shape(text, 0, text.size(), HB_SCRIPT_COMMON, false);
        ASSERT_FALSE(shaped.isEmpty());
        EXPECT_NE(shaped.first().glyph, 0u) << "U+" << std::hex << std::uint32_t(l.codePoint);
    }
}

// The faces coverage() names, without shaping, are the faces line() sets the text's letters
// in; the characters it names as missing are the ones no installed face has.
TEST(LineTypesetter, CoverageNamesTheFacesTheLineIsSetIn)
{
    struct CoverageCase {
        QString font;
        QString text;
        QList<char32_t> missing;
        QList<char32_t> bitmapOnly = {};
    };
    // U+1FAE8 (shaking face) is only in Noto Color Emoji, a colour bitmap face: no outline
    // face has it. Without that face it is missing like any other.
    const bool colourEmoji = FontEngine::isBitmapFontName(QStringLiteral("NotoColorEmoji"));
    const QList<char32_t> shakingFace = {U'\U0001FAE8'};
    const QList<CoverageCase> cases = {
        {QStringLiteral("NotoSans-Regular"), QStringLiteral("AVAV To"), {}},
        {nimbusSansType1, QStringLiteral("Wanda \u05E9\u05DC\u05D5\u05DD"), {}},
        {nimbusSansType1, QStringLiteral("\u0645\u0631\u062D\u0628\u0627"), {}},
        {QStringLiteral("NotoSans-Regular"), QStringLiteral("\u4E2D\u6587 abc \u0915\u094D\u0937 \u05E9\u05DC"), {}},
        {QStringLiteral("NotoSans-Regular"), QStringLiteral("A\U0001FAE8B\U0010FFFD\U0001FAE8"),
         colourEmoji ? QList<char32_t>{U'\U0010FFFD'} : QList<char32_t>{U'\U0001FAE8', U'\U0010FFFD'},
         colourEmoji ? shakingFace : QList<char32_t>{}},
    };
    for (const CoverageCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        LineTypesetter typesetter(fontNamed(c.font), 0.0);
        const TypesetCoverage coverage = typesetter.coverage(c.text);
        QList<FontFace> set;
        for (const TypesetRun& run : typesetter.line(c.text)) {
            const bool letters = std::any_of(run.glyphs.cbegin(), run.glyphs.cend(), [&](const TypesetGlyph& g) {
                return g.drawn && g.glyph != 0 && !c.text[g.cluster].isSpace();
            });
            if (letters && !set.contains(run.font.face()))
                set.append(run.font.face());
        }
        EXPECT_EQ(coverage.faces.size(), set.size());
        for (const FontFace& face : set)
            EXPECT_TRUE(coverage.faces.contains(face)) << face.filePath.toStdString();
        EXPECT_EQ(coverage.missing, c.missing);
        EXPECT_EQ(coverage.bitmapOnly, c.bitmapOnly);
        EXPECT_EQ(coverage.bitmapFaces.size(), c.bitmapOnly.isEmpty() ? 0 : 1);
    }
    EXPECT_GT(LineTypesetter(fontNamed(nimbusSansType1), 0.0).coverage(QStringLiteral("Wanda \u05E9")).faces.size(), 1);
}

// One typesetter reads the coverage of a text after each of a run of edits (what the lettering
// sheet's font note does on every keystroke, keeping what each character contributed): each
// reading is the one a fresh typesetter makes of the same text, in the same order.
TEST(LineTypesetter, CoverageAfterEachEditIsThatOfTheTextReadAfresh)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QStringList edits = {
        QStringLiteral("Hello"),
        QStringLiteral("Hello \u4E2D\u6587"),
        QStringLiteral("Hello \u4E2D\u6587") + family,
        QStringLiteral("Hello \u4E2D\u6587") + family + QStringLiteral("\U0010FFFD\U0001FAE8"),
        // The first characters go: what stays first in text order changes.
        QStringLiteral("\u6587") + family + QStringLiteral("\U0010FFFD\U0001FAE8"),
        QStringLiteral("\U0001FAE8\U0010FFFD\n\u6587 ") + family + QStringLiteral("\u05E9\u05DC"),
        // A joiner added to a character makes another character of it.
        QStringLiteral("\U0001FAE8\u200D\U0010FFFD\n\u6587 ") + family.left(5) + QStringLiteral("\u05E9\u0301"),
        QStringLiteral(" \u200D\n"),
        QString(),
        QStringLiteral("a\u0915\u094D\u0937") + family.repeated(3) + QStringLiteral("\u4E2D"),
    };
    for (const QString& font : {QStringLiteral("NotoSans-Regular"), nimbusSansType1}) {
        LineTypesetter kept(fontNamed(font), 0.0);
        for (const QString& text : edits) {
            SCOPED_TRACE((font + QStringLiteral(": ") + text).toStdString());
            const TypesetCoverage now = kept.coverage(text);
            const TypesetCoverage fresh = LineTypesetter(fontNamed(font), 0.0).coverage(text);
            EXPECT_EQ(now.faces, fresh.faces);
            EXPECT_EQ(now.missing, fresh.missing);
            EXPECT_EQ(now.bitmapOnly, fresh.bitmapOnly);
            EXPECT_EQ(now.bitmapFaces, fresh.bitmapFaces);
        }
    }
}

// A character only a colour or bitmap face has (an emoji only Noto Color Emoji has) has no
// outline to sew: its missing glyph is not drawn, in any font, alone or in a sequence, and
// the letters around it are set as ever.
TEST(LineTypesetter, CharactersOnlyBitmapFacesHaveDrawNothing)
{
    if (!FontEngine::isBitmapFontName(QStringLiteral("NotoColorEmoji")))
        GTEST_SKIP() << "Noto Color Emoji (fonts-noto-color-emoji) is not installed";
    struct BitmapCase {
        QString font;
        QString text;
        QString drawn; // the characters whose glyphs are drawn, spaces aside
    };
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QList<BitmapCase> cases = {
        {QStringLiteral("NotoSans-Regular"), QStringLiteral("A\U0001FAE8B"), QStringLiteral("AB")},
        {QStringLiteral("LiberationSans-Bold"), QStringLiteral("\U0001FAE8"), QString()},
        {QStringLiteral("DejaVuSans"), family + QStringLiteral(" x ") + family, QStringLiteral("x")},
        {QStringLiteral("NotoSansHebrew-Regular"), QStringLiteral("\u05E9\U0001FAE8\u05DC"), QStringLiteral("\u05E9\u05DC")},
        // Still drawn: a character no installed face has shows the missing glyph.
        {QStringLiteral("NotoSans-Regular"), QStringLiteral("\U0010FFFD\U0001FAE8"), QStringLiteral("\U0010FFFD")},
    };
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString drawn;
        for (const TypesetRun& run : LineTypesetter(fontNamed(c.font), 0.0).line(c.text))
            for (const TypesetGlyph& g : run.glyphs)
                if (g.drawn && !c.text[g.cluster].isSpace())
                    drawn += QString::fromUcs4(std::array<char32_t, 1>{LineText::codePointAt(c.text, g.cluster)}.data(), 1);
        QString sorted = drawn;
        QString wanted = c.drawn;
        std::sort(sorted.begin(), sorted.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(sorted, wanted);
    }
}

// What the cases above stand on: the shaping differs from one glyph per character at its
// plain advance, so matching HarfBuzz is not matching the old layout by chance.
TEST(LineTypesetter, ShapingJoinsReordersAndKerns)
{
    const auto glyphs = [](const QString& font, const QString& text) {
        LineTypesetter typesetter(fontNamed(font), 0.0);
        QList<TypesetGlyph> out;
        for (const TypesetRun& run : typesetter.line(text))
            out << run.glyphs;
        return out;
    };
    // Kerning: "AV" closer than A's advance.
    const Font noto = fontNamed(QStringLiteral("NotoSans-Regular"));
    const QList<TypesetGlyph> av = glyphs(QStringLiteral("NotoSans-Regular"), QStringLiteral("AV"));
    ASSERT_EQ(av.size(), 2);
    EXPECT_LT(av[1].x, noto.advance(noto.glyphForCodePoint(U'A')) - 1.0);

    // Hebrew: the last character typed is the leftmost glyph.
    const QList<TypesetGlyph> hebrew = glyphs(QStringLiteral("NotoSansHebrew-Regular"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD"));
    ASSERT_EQ(hebrew.size(), 4);
    EXPECT_EQ(hebrew.first().cluster, 3);
    EXPECT_EQ(hebrew.last().cluster, 0);

    // Arabic: joined forms, not the isolated ones the character map gives.
    const Font naskh = fontNamed(QStringLiteral("NotoNaskhArabic-Regular"));
    const QString arabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627");
    const QList<TypesetGlyph> joined = glyphs(QStringLiteral("NotoNaskhArabic-Regular"), arabic);
    int isolated = 0;
    for (const TypesetGlyph& g : joined)
        isolated += g.glyph == naskh.glyphForCodePoint(arabic[g.cluster].unicode()) ? 1 : 0;
    EXPECT_LT(isolated, joined.size());

    // Devanagari: the conjunct takes fewer glyphs than characters.
    const QString devanagari = QStringLiteral("\u0915\u094D\u0937");
    EXPECT_LT(glyphs(QStringLiteral("NotoSansDevanagari-Regular"), devanagari).size(), devanagari.size());
}

// Tracking goes after every user-perceived character: on the right in left-to-right text and
// on the left in right-to-left text; a letter with its mark is one character.
TEST(LineTypesetter, TrackingFollowsCharactersAndDirection)
{
    const double tracking = 7.0;
    const Font latin = fontNamed(QStringLiteral("NotoSans-Regular"));
    const QString text = QStringLiteral("He\u0301H");
    LineTypesetter plain(latin, 0.0);
    LineTypesetter tracked(latin, tracking);
    const QList<TypesetGlyph> a = plain.line(text).first().glyphs;
    const QList<TypesetGlyph> b = tracked.line(text).first().glyphs;
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NEAR(b.first().x, a.first().x, 1e-9);
    EXPECT_NEAR(b.last().x - a.last().x, 2 * tracking, 1e-9) << "two characters before the last H";

    const Font hebrew = fontNamed(QStringLiteral("NotoSansHebrew-Regular"));
    const QString word = QStringLiteral("\u05E9\u05DC");
    const QList<TypesetGlyph> rtlPlain = LineTypesetter(hebrew, 0.0).line(word).first().glyphs;
    const QList<TypesetGlyph> rtlTracked = LineTypesetter(hebrew, tracking).line(word).first().glyphs;
    ASSERT_EQ(rtlPlain.size(), 2);
    EXPECT_NEAR(rtlTracked[0].x - rtlPlain[0].x, tracking, 1e-9) << "after the last letter, on its left";
    EXPECT_NEAR(rtlTracked[1].x - rtlPlain[1].x, 2 * tracking, 1e-9);
}

// Optional ligatures are set only in untracked text; an Arabic lam-alef, which the script
// needs, is set either way.
TEST(LineTypesetter, TrackingTurnsOffOptionalLigaturesOnly)
{
    const Font noto = fontNamed(QStringLiteral("NotoSans-Regular"));
    ASSERT_LT(LineTypesetter(noto, 0.0).line(QStringLiteral("fi")).first().glyphs.size(), 2) << "the face has an fi ligature";
    EXPECT_EQ(LineTypesetter(noto, 2.0).line(QStringLiteral("fi")).first().glyphs.size(), 2);
    const Font naskh = fontNamed(QStringLiteral("NotoNaskhArabic-Regular"));
    const QString lamAlef = QStringLiteral("لا");
    EXPECT_EQ(LineTypesetter(naskh, 2.0).line(lamAlef).first().glyphs.size(),
              LineTypesetter(naskh, 0.0).line(lamAlef).first().glyphs.size());
}

// Joiners and variation selectors keep a glyph of their own that draws nothing.
TEST(LineTypesetter, InvisibleCharactersDrawNothing)
{
    LineTypesetter typesetter(fontNamed(QStringLiteral("NotoSans-Regular")), 0.0);
    QList<TypesetGlyph> glyphs;
    for (const TypesetRun& run : typesetter.line(QStringLiteral("A\u200DB\uFE0F\tC")))
        glyphs << run.glyphs;
    ASSERT_EQ(glyphs.size(), 6);
    const QList<bool> drawn = {true, false, true, false, false, true};
    for (qsizetype i = 0; i < glyphs.size(); ++i)
        EXPECT_EQ(glyphs[i].drawn, drawn[i]) << i;
}

// Either half of a surrogate pair without the other is no character: neither draws, whichever
// half it is and wherever it stands, while a whole pair draws.
TEST(LineTypesetter, LoneSurrogatesDrawNothing)
{
    LineTypesetter typesetter(fontNamed(QStringLiteral("NotoSans-Regular")), 0.0);
    struct Case {
        const char* label;
        QString text;
        qsizetype drawn;
    };
    const Case cases[] = {
        {"lone high between letters", QStringLiteral("A") + QChar(0xD800) + QStringLiteral("B"), 2},
        {"lone low between letters", QStringLiteral("A") + QChar(0xDC00) + QStringLiteral("B"), 2},
        {"lone high at the end", QStringLiteral("AB") + QChar(0xDBFF), 2},
        {"lone low at the start", QChar(0xDFFF) + QStringLiteral("AB"), 2},
        {"low before high", QStringLiteral("A") + QChar(0xDC00) + QChar(0xD800), 1},
        {"a whole pair", QStringLiteral("A\U0001D400B"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qsizetype drawn = 0;
        for (const TypesetRun& run : typesetter.line(c.text))
            drawn += std::count_if(run.glyphs.cbegin(), run.glyphs.cend(), [](const TypesetGlyph& g) { return g.drawn; });
        EXPECT_EQ(drawn, c.drawn);
    }
}

} // namespace line_typesetter_tests

// The typesetter cuts a line into the same characters as the text limits count: an emoji or a
// flag beside Thai letters stays one character (a finder that reads Thai as words split it into
// halves of its surrogate pair, and each half was given a face of its own).
TEST(LineTypesetter, CharactersBesideThaiStayWhole)
{
    const QString thai = QStringLiteral("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35");
    const QString texts[] = {
        QStringLiteral("\U0001F44D") + thai,
        thai + QStringLiteral("\U0001F1E9\U0001F1EA\u0301"),
        QStringLiteral("abc \u05E9\u05DC\u05D5\u05DD"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QList<QString> typeset;
        for (const LineCharacter& c : LineText::characters(text))
            typeset.append(text.mid(c.start, c.end - c.start));
        QList<QString> counted;
        for (QStringView character : Graphemes::characters(text))
            counted.append(character.toString());
        EXPECT_EQ(typeset, counted);
    }
}

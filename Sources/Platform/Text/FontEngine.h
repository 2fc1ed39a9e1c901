#pragma once
#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Geometry/GeometryPath.h"

// The program's own font engine, on the system's font libraries: fontconfig finds the
// installed faces and the faces that stand in for missing characters, FreeType opens them and
// gives outlines and metrics, HarfBuzz shapes runs of text on the FreeType faces.
// Names are matched exactly; a name that comes from a document is never parsed as a
// fontconfig pattern. Outlines keep quadratic segments as quads (TrueType glyphs are
// quadratic; turning them into cubics would change the point counts callers rely on).

// One installed face.
struct FontFace {
    QString filePath;
    int faceIndex = 0;        // FreeType face index (named instances in the upper 16 bits)
    // The name the face is stored and found again by. A named instance of a variable font
    // goes by its family and style without blanks ("Inter-BoldItalic"): the upright and
    // italic files of one family give their instances the same PostScript names.
    QString postScriptName;
    QString family;           // the face's first (canonical) family name
    QString style;            // the face's first style name, e.g. "Bold"
    QString fullName;
    int weight = 400;         // on the OpenType scale: 400 regular, 700 bold
    int widthPercent = 100;   // of the normal width: 75 condensed, 125 expanded
    bool italic = false;      // italic or oblique

    friend bool operator==(const FontFace& a, const FontFace& b)
    {
        return a.filePath == b.filePath && a.faceIndex == b.faceIndex;
    }
};

// One glyph of a shaped run: font units scaled to points, y up.
struct ShapedGlyph {
    std::uint32_t glyph = 0;
    qsizetype cluster = 0;  // UTF-16 index in the line of the first character the glyph sets
    double advance = 0.0;   // how far the pen moves after the glyph
    double xOffset = 0.0;   // the glyph's origin from the pen position
    double yOffset = 0.0;
};

struct FontFamily {
    QString name;
    // The normal-width faces first, each width in weight order, upright before italic at each
    // weight (then by style name): the lightest upright face of normal width leads.
    QList<FontFace> faces;
};

// A face at a size in points. Outlines and metrics are in points with y growing upward
// (as FreeType gives them). Copies share the open face; every method is safe to call from
// several threads.
class Font {
public:
    static std::optional<Font> open(const FontFace& face, double size);

    const FontFace& face() const;
    QString postScriptName() const { return face().postScriptName; }
    double size() const { return m_size; }
    Font withSize(double size) const;

    double unitsPerEm() const;
    double capHeight() const;  // OS/2 cap height, or the top of "H" when the font states none
    double ascent() const;
    double descent() const;    // positive below the baseline

    // The glyph for a Unicode code point; 0 when the font has none.
    std::uint32_t glyphForCodePoint(char32_t codePoint) const;
    // One glyph per UTF-16 code unit, so glyph i belongs to text[i]: the second unit of a
    // surrogate pair gets glyph 0.
    QList<std::uint32_t> glyphsForCharacters(const QString& text) const;
    // Horizontal advance in points (unhinted).
    double advance(std::uint32_t glyph) const;
    // The pair kerning between two glyphs of this font from its kerning table, in points
    // (negative draws the pair closer); 0 when the font has no table or no entry for the pair.
    double kerning(std::uint32_t left, std::uint32_t right) const;
    // Shapes line[start, start + length) as one run of one script and direction with
    // HarfBuzz (joining, conjuncts, ligatures, OpenType kerning and mark positioning); the
    // rest of the line is context. A face without OpenType tables (Type 1) is set through
    // FreeType's character map and advances. Glyphs come in visual order (an RTL run's last character
    // first). Characters that never draw (joiners, variation selectors, direction marks)
    // keep a glyph of their own, invisibleGlyph, with no advance. `script` is an ISO 15924
    // tag as HarfBuzz spells it ('Arab'); the language stays unset, so the result does not
    // depend on the user's locale.
    // `optionalLigatures` false turns off the ligatures a script does not need (standard,
    // contextual and discretionary ones: "fi", "ffl"); joining, conjuncts and required
    // ligatures stay.
    QList<ShapedGlyph> shape(QStringView line, qsizetype start, qsizetype length, std::uint32_t script,
                             bool rightToLeft, bool optionalLigatures = true) const;
    static constexpr std::uint32_t invisibleGlyph = 0xFFFFFFFFu;
    // The glyph outline in points, y up: move, line, quad, cubic and close elements, one
    // closed subpath per contour. Nothing for a glyph without outline (a space) or an
    // unknown glyph.
    std::optional<GeometryPath> glyphPath(std::uint32_t glyph) const;

private:
    struct Data;
    Font(std::shared_ptr<Data> d, double size) : m_d(std::move(d)), m_size(size) {}
    std::shared_ptr<Data> m_d;
    double m_size = 0.0;
};

// The faces fontconfig puts in for characters a face lacks, its preference order read once
// (sorting the installed faces is the expensive step), so a text with many missing characters
// asks only which face of the order has each; each answer is kept. FontEngine::substituteFace
// for many characters. Copies share the order and the answers; safe on any thread.
class FontFallback {
public:
    explicit FontFallback(const FontFace& base);
    // The first scalable outline face of the order that has the code point.
    std::optional<FontFace> faceFor(char32_t codePoint) const;
    // The first colour or bitmap face of the order that has the code point (Noto Color Emoji):
    // it has no outlines, so nothing can be sewn from it.
    std::optional<FontFace> bitmapFaceFor(char32_t codePoint) const;

private:
    std::optional<FontFace> find(char32_t codePoint, bool outline) const;
    struct Data;
    std::shared_ptr<Data> d;
};

namespace FontEngine {

// Installed scalable families with their faces, sorted by family name. Every named instance
// of a variable font (upright and italic) is a face of its own. A face installed twice under
// one PostScript name (the Type 1 and the OpenType file of one font) is listed once, from its
// OpenType file.
QList<FontFamily> installedFamilies();

// The installed face whose PostScript name is exactly `name` (for a variable font's named
// instance, the name FontFace::postScriptName gives it). Every lookup by name prefers a
// face's OpenType file to its Type 1 copy.
std::optional<FontFace> faceWithPostScriptName(const QString& name);
// The installed face of exactly this family and style (e.g. "Liberation Sans", "Bold").
std::optional<FontFace> faceWithFamily(const QString& family, const QString& style);

// A font name as documents store it (a PostScript name such as "HelveticaNeue-Bold", or a
// full name such as "Inter Display Bold", a variable font's instances included): an exact
// PostScript or full name first; otherwise the name is read as
// Family-Style and the family, and then shorter forms of it ("Helvetica Neue", "Helvetica"),
// go through fontconfig's alias rules (never its generic fallbacks), so that a font missing
// here resolves to its metric-compatible stand-in; the face must have exactly that style. A
// family name alone is its regular face: the upright regular instance of a variable font.
std::optional<FontFace> faceNamed(const QString& name);

// The face fontconfig puts in for a character that `base` lacks: the first face in
// fontconfig's preference order for the base face's family and style whose character set
// holds the code point. Nothing when no installed face has it.
std::optional<FontFace> substituteFace(const FontFace& base, char32_t codePoint);

// The desktop's sans-serif face, bold or regular, as fontconfig chooses it.
std::optional<FontFace> systemFace(bool bold);

std::optional<Font> fontNamed(const QString& name, double size);
std::optional<Font> systemFont(double size, bool bold);

// Whether `name` is the PostScript, full or family name of an installed colour or bitmap face
// (Noto Color Emoji): such a face is never found by the lookups above, which give outline faces only.
bool isBitmapFontName(const QString& name);

// What is read of the installed fonts is kept for the font set fontconfig has loaded: names
// resolved to faces, the family list, fallback orders and opened faces. A change of the font set
// (fontconfig rereads the font folders when they change) starts afresh. Every function is safe
// on any thread.

// The face opened once per font set; copies share it (Font is safe on several threads).
std::optional<Font> sharedFont(const FontFace& face, double size);
// The fallback order of a face, read once per font set.
FontFallback fallbackFor(const FontFace& base);
// Forgets what was read of the installed fonts: the next lookups read them again.
void forgetFontSet();
// A number told apart from every earlier one when the font set read changes (and after
// forgetFontSet): what a caller keeps of the faces' outlines holds while it stays.
std::uint64_t fontSetGeneration();

} // namespace FontEngine

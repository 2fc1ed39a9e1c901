#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <utility>

#include "Platform/Text/FontEngine.h"
#include "Platform/Text/LineRuns.h"

// One glyph of a typeset line.
struct TypesetGlyph {
    std::uint32_t glyph = 0;
    double x = 0.0;          // origin on the baseline, points from the line origin, y up
    double y = 0.0;
    qsizetype cluster = 0;   // UTF-16 index in the line of the first character the glyph sets
    // False for the glyphs of characters that never draw, and for the missing glyph of a
    // character only a colour or bitmap face has (it has no outline to sew).
    bool drawn = true;
};

// Which faces set a text, read from the character maps without shaping it.
struct TypesetCoverage {
    // The faces of the characters that draw (white space sets none), each once, in the order
    // of its first character.
    QList<FontFace> faces;
    // The characters no installed face has, each once, in text order: the font's missing glyph
    // stands in for them, a box in most faces but blank in many Type 1 faces.
    QList<char32_t> missing;
    // The characters only colour or bitmap faces have (Noto Color Emoji), each once, in text
    // order, and those faces: nothing is sewn for them.
    QList<char32_t> bitmapOnly;
    QList<FontFace> bitmapFaces;
};

// Glyphs of one font, script and direction, left to right.
struct TypesetRun {
    Font font;
    bool rightToLeft = false;
    QList<TypesetGlyph> glyphs;
};

// The line typesetter: a line of text is cut into runs of one font, script and direction
// (LineRuns), which are shaped by HarfBuzz and placed in the visual order the Unicode
// bidirectional algorithm gives them (ICU's); a bracket pair takes one script and one
// direction. Characters the font lacks are set in the face fontconfig substitutes for them
// (a whole user-perceived character in one face, so marks stay on their letter); when no
// installed face has one, the font's missing-glyph box stands in, and when only a colour or
// bitmap face has one, nothing is drawn for it. `trackingPoints` is added
// after every user-perceived character, on its left in right-to-left text; tracked text sets
// no optional ligatures ("fi"), as letter-spaced text does in typesetting. One typesetter
// keeps its substitute faces for the lines of one text; the fallback order and the opened faces
// are the font set's, shared by every typesetter (FontEngine).
class LineTypesetter {
public:
    LineTypesetter(Font font, double trackingPoints);

    // The runs of one line (no line breaks in it), left to right. The paragraph direction is
    // that of the line's first strong character, left to right when it has none.
    QList<TypesetRun> line(const QString& text);
    // The faces the characters of `text` (any number of lines) are set in, as line() chooses
    // them, and the characters none has. What each user-perceived character contributes is
    // kept, so a text read again after an edit costs what its new characters cost.
    TypesetCoverage coverage(const QString& text);

    // Characters that never draw: controls, format characters (joiners, direction marks) and
    // variation selectors.
    static bool isInvisible(char32_t codePoint);

private:
    const std::optional<Font>& substituteFor(char32_t codePoint);
    // The colour or bitmap face that alone has a visible code point the font and every
    // outline face lack; none otherwise.
    std::optional<FontFace> bitmapOnlyFace(char32_t codePoint);
    Font fontFor(QStringView character);
    void hideBitmapOnly(const QString& text, const QList<LineCharacter>& characters, QList<TypesetRun>& runs);

    // What one user-perceived character adds to a coverage: the face of its letters, then its
    // missing and colour-only code points in its own order (with their colour faces).
    struct CharacterCoverage {
        std::optional<FontFace> face;
        QList<char32_t> missing;
        QList<std::pair<char32_t, FontFace>> bitmapOnly;
    };
    CharacterCoverage characterCoverage(QStringView character);

    Font m_font;
    double m_tracking;
    std::optional<FontFallback> m_fallback; // the font set's, taken on the first missing character
    QHash<char32_t, std::optional<Font>> m_substitutes;
    QHash<char32_t, std::optional<FontFace>> m_bitmapFaces;
    QHash<QString, CharacterCoverage> m_characterCoverage; // bounded
    QHash<char32_t, CharacterCoverage> m_codePointCoverage; // characters of one code point, bounded
};

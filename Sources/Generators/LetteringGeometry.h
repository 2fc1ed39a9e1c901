#pragma once
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "Model/EmbroideryShape.h"
#include "Model/LetteringMetadata.h"
#include "Platform/Text/FontEngine.h"

// Typed lettering as embroidery objects: one shape per visible glyph, outlines from the
// installed font, capital letters heightMM tall, lines stacked downward, a single line
// optionally bent onto an arc, the whole centred on the design origin. Pure apart from
// reading installed fonts; safe on any thread.
namespace LetteringGeometry {

// At most this many user-perceived characters of the text are set,
constexpr qsizetype maximumCharacters = 500;
// each cut to at most this many code points: shaping a run of marks on one letter costs the
// square of its length, and no script needs more than a few for one character.
constexpr qsizetype maximumCodePointsPerCharacter = 32;
// Heights, tracking and line gaps of this many millimetres or more, either way, are never set:
// the sheet's fields take none, and the layout of such numbers leaves the range of numbers.
constexpr double maximumMagnitudeMM = 10'000.0;
// One call sets at most this many drawn glyphs, as the typesetter shapes them (a ligature or
// conjunct is one, a letter and each of its marks one each; joiners and variation selectors
// none): a character may carry a run of combining marks, so the character cut alone does not
// bound the work. A text past it gives no glyphs, and glyphLimitMessage says why.
constexpr qsizetype maximumGlyphs = 5'000;
// A glyph's name is its line's first characters, cut to this many UTF-16 units.
constexpr qsizetype maximumNamePrefixLength = 64;
// Cap heights above this are set at this height (line pitch still uses the height given).
constexpr double maximumCapHeightMM = 500.0;
// Arcs at or below this many degrees leave the line straight; spans above the maximum are capped.
constexpr double arcThresholdDegrees = 0.01;
constexpr double maximumArcDegrees = 240.0;

// The part of a text that is set: its first maximumCharacters characters, each cut to
// maximumCodePointsPerCharacter code points (Graphemes::bounded). The sheet cuts what is typed
// to it, so the text it holds is set whole.
QString textToSet(const QString& text);

// The glyph shapes of the options, each carrying the metadata of one new lettering group.
// geometryVersion < 1 gives flattened polygon outlines, >= 1 Bézier outlines. Empty when a
// size, spacing or arc is unusable (height not finite and positive, a number that is not
// finite, or a height, tracking or line gap of maximumMagnitudeMM or more) or when the text
// yields no outline; never a coordinate that is not finite (a layout that leaves the range of
// numbers, as a tiny height with a wide tracking can, gives nothing). Each line is shaped
// (joined, with conjuncts, ligatures, OpenType kerning and marks) and its runs sewn in the
// visual order of the bidirectional algorithm. A font name that is not installed falls back to the bold sans face; a character
// the font lacks is set in a face that has it, or as the font's missing-glyph box when no
// installed face has it. Never throws.
QList<EmbroideryShape> shapes(const LetteringOptions& options, std::int64_t geometryVersion);

// shapes() with the reason a text that sets nothing is refused: one setting of the text answers
// both, so a caller that shows the reason shapes the text once.
struct Layout {
    QList<EmbroideryShape> shapes;
    // tooManyGlyphsMessage() when the text needs more than maximumGlyphs glyphs.
    std::optional<QString> glyphLimitMessage;
    // The box around the shapes' bounds, as the layout found them (the default box for none),
    // so a caller need not measure every outline again.
    Bounds2D bounds;
};
Layout layout(const LetteringOptions& options, std::int64_t geometryVersion);

// The face lettering in this font name is set in: the named face, or the face a name that is
// not installed falls back to. None only when no face is installed at all.
std::optional<FontFace> faceInUse(const QString& fontName);

// The sentence for a text that needs more than maximumGlyphs glyphs.
QString tooManyGlyphsMessage();
// tooManyGlyphsMessage() when the options' text needs more than maximumGlyphs glyphs.
std::optional<QString> glyphLimitMessage(const LetteringOptions& options);

} // namespace LetteringGeometry

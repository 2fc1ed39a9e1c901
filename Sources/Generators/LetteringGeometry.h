#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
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

// A glyph's outline as its face gives it: points at the typesetting size, y up, as Bézier
// contours (geometry version 1 and later) or flattened polygons. Read and converted once per
// face, glyph, size and kind, and shared by every glyph that sets it; its identifiers are
// nobody's (shapes made from it get their own).
struct GlyphOutline {
    QList<BezierContour> bezier;
    QList<Contour> polygons;
    // The outline's exact bounds, and the box of every point it holds (control points too).
    Bounds2D bounds;
    Bounds2D extent;
};
using SharedGlyphOutline = std::shared_ptr<const GlyphOutline>;

// The outline of a glyph of a font at the typesetting size (Font::size() is what the lettering
// sets at), from the table earlier layouts read; none for a glyph without an outline (a space).
SharedGlyphOutline glyphOutline(const Font& font, std::uint32_t glyph, bool bezier);

// A glyph bent onto the arc: the point q of the straight line goes to
// (baseX + (q.x - centreX) * cosine - q.y * sine, baseY + (q.x - centreX) * sine + q.y * cosine).
struct GlyphArc {
    double centreX = 0.0;
    double baseX = 0.0;
    double baseY = 0.0;
    double cosine = 1.0;
    double sine = 0.0;
};

// Where one glyph of a layout goes. An outline point p is set at
// q = ((p.x + penX) * scale + lineX, -(p.y + penY) * scale + lineY), in millimetres with y down,
// bent onto the arc when there is one, then moved by (-centreX, -centreY): exactly the steps
// (and so the numbers) of the shapes made from it.
struct GlyphPlacement {
    SharedGlyphOutline outline;
    double penX = 0.0;
    double penY = 0.0;
    double scale = 1.0;
    double lineX = 0.0;
    double lineY = 0.0;
    std::optional<GlyphArc> arc;
    double centreX = 0.0;
    double centreY = 0.0;
    // The placed outline's bounds.
    Bounds2D box;
    // The glyph's line, and its number along the line as it is sewn (its name's number).
    qsizetype line = 0;
    qsizetype number = 0;

    Point2D place(const Point2D& p) const;
};

// A layout as placed glyph outlines: what the preview draws, and what shapesOf() turns into
// the shapes added to a design.
struct Placement {
    QList<GlyphPlacement> glyphs;
    // The start of the names of each line's glyphs.
    QStringList namePrefixes;
    bool bezier = true;
    // As Layout's.
    std::optional<QString> glyphLimitMessage;
    Bounds2D bounds;
};

// Sets the texts of one draft one after another, as the user types: a line whose text and
// settings (face, tracking, kind of outline, font set) are those of a line the last call set
// keeps that call's typesetting, so a keystroke shapes only the line it changed. Every glyph
// takes its outline from the shared table and is placed by its numbers: no outline is copied,
// and only a line bent onto an arc is measured again (its glyphs' bounds are those of the
// bent curves). Not safe on several threads at once; one per draft.
class IncrementalLayout {
public:
    IncrementalLayout();
    ~IncrementalLayout();
    IncrementalLayout(IncrementalLayout&&) noexcept;
    IncrementalLayout& operator=(IncrementalLayout&&) noexcept;

    // The placement layout() makes of these options, glyph for glyph.
    Placement place(const LetteringOptions& options, std::int64_t geometryVersion);
    // How many lines the last place() typeset afresh (the others it kept).
    qsizetype linesTypesetLastTime() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// The shapes of a placement, each glyph one shape of one new lettering group, with a new
// identifier for every shape, contour and node; the options are those it was placed from.
// Empty when the placement is, or when a coordinate would not be a finite number.
QList<EmbroideryShape> shapesOf(const Placement& placement, const LetteringOptions& options, std::int64_t geometryVersion);

// The face lettering in this font name is set in: the named face, or the face a name that is
// not installed falls back to. None only when no face is installed at all.
std::optional<FontFace> faceInUse(const QString& fontName);

// The sentence for a text that needs more than maximumGlyphs glyphs.
QString tooManyGlyphsMessage();
// tooManyGlyphsMessage() when the options' text needs more than maximumGlyphs glyphs.
std::optional<QString> glyphLimitMessage(const LetteringOptions& options);

} // namespace LetteringGeometry

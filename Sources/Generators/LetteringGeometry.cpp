#include "LetteringGeometry.h"

#include <QHash>
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>

#include "Model/BezierGeometry.h"
#include "Model/DemoDesign.h"
#include "Platform/Text/FontEngine.h"
#include "Platform/Geometry/GeometryPath.h"
#include "Platform/Text/Graphemes.h"
#include "Platform/Text/LineTypesetter.h"
#include "Platform/Core/RandomIdentifier.h"

namespace LetteringGeometry {

namespace {

// Everything is typeset at one size and scaled afterwards, so outlines and advances keep
// the precision of the font's own units.
constexpr double workingSizePoints = 100.0;

const QString nameSeparator = QStringLiteral(" \u00B7 ");

// The face a font name that is not installed falls back to: the bold sans face the setup
// installs (metric-compatible with the usual desktop sans), else the desktop's bold sans.
std::optional<Font> letteringFont(const QString& fontName)
{
    if (std::optional<Font> font = FontEngine::fontNamed(fontName, workingSizePoints))
        return font;
    if (std::optional<FontFace> face = FontEngine::faceWithFamily(QStringLiteral("Liberation Sans"), QStringLiteral("Bold")))
        if (std::optional<Font> font = FontEngine::sharedFont(*face, workingSizePoints))
            return font;
    return FontEngine::systemFont(workingSizePoints, true);
}

bool isNewlineCharacter(QStringView grapheme)
{
    if (grapheme == u"\r\n")
        return true;
    if (grapheme.size() != 1)
        return false;
    const char16_t c = grapheme[0].unicode();
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// The user-perceived characters of a text, as views into it.
QList<QStringView> graphemes(const QString& text) { return Graphemes::characters(text); }

// Lines of the text: every newline character separates, so empty lines stay. A carriage
// return followed by a line feed is one character and so one line break, as the text was
// typed or pasted.
QList<QList<QStringView>> splitLines(const QList<QStringView>& characters)
{
    QList<QList<QStringView>> lines(1);
    for (QStringView c : characters) {
        if (isNewlineCharacter(c))
            lines.append(QList<QStringView>());
        else
            lines.last().append(c);
    }
    return lines;
}

// The number of code points of the text that draw. Shaping turns them into glyphs one to
// one in most scripts; the count bounds the work before any shaping happens.
qsizetype visibleCodePointCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // Step past the low half only after reading both: the order in which a call's
            // arguments are evaluated is the compiler's.
            cp = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (!LineTypesetter::isInvisible(cp) && !isNewlineCharacter(QStringView(text).mid(i, 1)))
            ++count;
    }
    return count;
}

// The first 18 characters of a line, for its glyphs' names, cut to a bounded length (a
// character may carry thousands of combining marks; every glyph repeats the prefix), never
// inside a surrogate pair.
QString namePrefix(const QList<QStringView>& line)
{
    QString prefix;
    for (qsizetype i = 0; i < std::min<qsizetype>(line.size(), 18) && prefix.size() < maximumNamePrefixLength; ++i)
        prefix += line[i].left(maximumNamePrefixLength - prefix.size());
    if (!prefix.isEmpty() && prefix.back().isHighSurrogate())
        prefix.chop(1);
    return prefix + nameSeparator;
}

// A text with more drawing code points than this is refused before it is shaped: such a text
// is far past the glyph limit. The cut of the text's characters keeps every text below it
// (500 characters of at most 32 code points); the bound stays as the guard of the shaping.
constexpr qsizetype maximumCodePointsToShape = 4 * maximumGlyphs;

// The typeset lines of a text: runs in visual order per line, or nothing when the text needs
// more than maximumGlyphs drawn glyphs.
std::optional<QList<QList<TypesetRun>>> typesetLines(const QList<QList<QStringView>>& lines, const Font& font,
                                                    double trackingPoints)
{
    LineTypesetter typesetter(font, trackingPoints);
    QList<QList<TypesetRun>> out;
    out.reserve(lines.size());
    qsizetype drawn = 0;
    for (const QList<QStringView>& characters : lines) {
        QString text;
        for (QStringView c : characters)
            text += c;
        out.append(typesetter.line(text));
        for (const TypesetRun& run : out.last())
            drawn += std::count_if(run.glyphs.cbegin(), run.glyphs.cend(), [](const TypesetGlyph& g) { return g.drawn; });
        if (drawn > maximumGlyphs)
            return std::nullopt;
    }
    return out;
}

// The glyph shapes here are unplaced (identity placement), so baking a map into one is
// mapping its outline points; the coordinates are left as they come, and anything beyond the
// design's limits is refused later by the generation check with its own message.
template <typename F> void mapOutline(EmbroideryShape& shape, F&& f)
{
    if (shape.bezierContours) {
        for (BezierContour& contour : *shape.bezierContours)
            for (BezierNode& node : contour.nodes) {
                node.anchor = f(node.anchor);
                node.incoming = f(node.incoming);
                node.outgoing = f(node.outgoing);
            }
    } else {
        for (Contour& contour : shape.polygonContours)
            for (Point2D& p : contour)
                p = f(p);
    }
}

Bounds2D outlineBounds(const EmbroideryShape& shape)
{
    if (shape.bezierContours)
        return BezierGeometry::bounds(*shape.bezierContours);
    Bounds2D b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    bool any = false;
    for (const Contour& contour : shape.polygonContours)
        for (const Point2D& p : contour) {
            b.minX = std::min(b.minX, p.x);
            b.minY = std::min(b.minY, p.y);
            b.maxX = std::max(b.maxX, p.x);
            b.maxY = std::max(b.maxY, p.y);
            any = true;
        }
    return any ? b : Bounds2D::defaultBounds();
}

Bounds2D unionBounds(const QList<Bounds2D>& boxes) { return Bounds2D::enclosingBounds(boxes); }

EmbroideryShape glyphShape(const QString& name, const LetteringOptions& options)
{
    EmbroideryShape s;
    s.name = name;
    s.colorHex = options.colorHex;
    s.stitchType = options.stitchType;
    s.spacing = 0.4;
    s.angle = 0.0;
    s.underlay = true;
    s.visible = true;
    s.locked = false;
    return s;
}

// A glyph's outline in points at the working size, y up, as Bézier contours or polygons.
struct GlyphOutline {
    QList<BezierContour> bezier;
    QList<Contour> polygons;
    // The outline's bounds in points (exact Bézier bounds, else the points' box): a glyph set
    // many times has its bounds found once, then moved and scaled with its outline.
    Bounds2D bounds;
    // Whether a glyph shape holds these contours' identifiers already.
    bool used = false;
};

// The outlines earlier calls read, for the font set they were read from: while the user types,
// every keystroke sets the same glyphs again. Bounded: past the limit the table starts afresh.
struct KeptOutlines {
    static constexpr qsizetype maximumGlyphs = 4'000;
    std::mutex mutex;
    std::uint64_t fontSet = 0;
    QHash<QString, std::optional<GlyphOutline>> outlines; // by face, size, kind and glyph
};

KeptOutlines& keptOutlines()
{
    static KeptOutlines kept;
    return kept;
}

// The outlines of the glyphs one call sets, each read from its face and converted once: a
// text of thousands of glyphs repeats few of them.
class GlyphOutlines {
public:
    explicit GlyphOutlines(bool bezier) : m_bezier(bezier), m_fontSet(FontEngine::fontSetGeneration()) {}

    // The outlines of one face's glyphs, by glyph.
    struct Face {
        QString key;
        QHash<std::uint32_t, std::optional<GlyphOutline>> glyphs;
    };
    Face& face(const Font& font)
    {
        const FontFace& face = font.face();
        const QString key = face.filePath + QLatin1Char('#') + QString::number(face.faceIndex) + QLatin1Char('#')
            + QString::number(font.size()) + (m_bezier ? QLatin1String("#b#") : QLatin1String("#p#"));
        Face& out = m_faces[key];
        out.key = key;
        return out;
    }

    // Nothing for a glyph without a drawable outline (a space).
    std::optional<GlyphOutline>& outline(Face& face, const Font& font, std::uint32_t glyph) const
    {
        auto it = face.glyphs.find(glyph);
        if (it == face.glyphs.end())
            it = face.glyphs.insert(glyph, kept(face.key + QString::number(glyph), font, glyph));
        return *it;
    }

private:
    // A glyph's outline as an earlier call read it, else read now and kept. A kept outline's
    // identifiers belong to the shapes of the call that read it: its takers give their shapes
    // new ones.
    std::optional<GlyphOutline> kept(const QString& key, const Font& font, std::uint32_t glyph) const
    {
        KeptOutlines& table = keptOutlines();
        {
            std::lock_guard lock(table.mutex);
            if (table.fontSet != m_fontSet) {
                table.outlines.clear();
                table.fontSet = m_fontSet;
            }
            const auto it = table.outlines.constFind(key);
            if (it != table.outlines.cend()) {
                std::optional<GlyphOutline> outline = *it;
                if (outline)
                    outline->used = true;
                return outline;
            }
        }
        std::optional<GlyphOutline> outline = read(font, glyph);
        std::lock_guard lock(table.mutex);
        if (table.fontSet == m_fontSet) {
            if (table.outlines.size() >= KeptOutlines::maximumGlyphs)
                table.outlines.clear();
            table.outlines.insert(key, outline);
        }
        return outline;
    }

    std::optional<GlyphOutline> read(const Font& font, std::uint32_t glyph) const
    {
        const std::optional<GeometryPath> path = font.glyphPath(glyph);
        if (!path)
            return std::nullopt;
        GlyphOutline outline;
        if (m_bezier)
            outline.bezier = BezierGeometry::fromPath(*path);
        else
            outline.polygons = DemoDesign::flatten(*path);
        if (outline.bezier.isEmpty() && outline.polygons.isEmpty())
            return std::nullopt;
        EmbroideryShape probe;
        if (m_bezier)
            probe.bezierContours = outline.bezier;
        else
            probe.polygonContours = outline.polygons;
        outline.bounds = outlineBounds(probe);
        return outline;
    }

    bool m_bezier;
    std::uint64_t m_fontSet;
    QHash<QString, Face> m_faces;
};

// Fills the glyph's outline from its outline in points (y up) at position (px, py), scaled by
// s millimetres per point with y turned down, and gives its bounds. The contours and nodes of a
// glyph set again get new identifiers, so no two shapes share one.
Bounds2D fillOutline(EmbroideryShape& shape, GlyphOutline& outline, double px, double py, double s, bool bezier)
{
    const auto map = [px, py, s](const Point2D& p) { return Point2D{(p.x + px) * s, -(p.y + py) * s}; };
    const bool again = std::exchange(outline.used, true);
    if (bezier) {
        QList<BezierContour> contours;
        contours.reserve(outline.bezier.size());
        for (const BezierContour& source : outline.bezier) {
            BezierContour contour{again ? RandomIdentifier::make() : source.id, {}};
            contour.nodes.reserve(source.nodes.size());
            for (const BezierNode& n : source.nodes)
                contour.nodes.append(BezierNode{again ? RandomIdentifier::make() : n.id, map(n.anchor), map(n.incoming),
                                                map(n.outgoing), n.mode});
            contours.append(std::move(contour));
        }
        shape.bezierContours = std::move(contours);
        shape.polygonContours = QList<Contour>();
    } else {
        QList<Contour> contours;
        contours.reserve(outline.polygons.size());
        for (const Contour& source : outline.polygons) {
            Contour contour;
            contour.reserve(source.size());
            for (const Point2D& p : source)
                contour.append(map(p));
            contours.append(std::move(contour));
        }
        shape.polygonContours = std::move(contours);
        shape.bezierContours.reset();
    }
    // s is positive: the map keeps the order of x and reverses that of y.
    const Bounds2D& b = outline.bounds;
    return Bounds2D{(b.minX + px) * s, -(b.maxY + py) * s, (b.maxX + px) * s, -(b.minY + py) * s};
}

bool usableMagnitude(double value) { return std::isfinite(value) && std::abs(value) < maximumMagnitudeMM; }

bool usableOptions(const LetteringOptions& options)
{
    return usableMagnitude(options.heightMM) && options.heightMM > 0.0 && usableMagnitude(options.trackingMM)
        && usableMagnitude(options.lineGapMM) && std::isfinite(options.arcDegrees);
}

bool finitePoint(const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finiteOutline(const EmbroideryShape& shape)
{
    if (shape.bezierContours) {
        for (const BezierContour& contour : *shape.bezierContours)
            for (const BezierNode& node : contour.nodes)
                if (!finitePoint(node.anchor) || !finitePoint(node.incoming) || !finitePoint(node.outgoing))
                    return false;
        return true;
    }
    for (const Contour& contour : shape.polygonContours)
        if (!std::all_of(contour.cbegin(), contour.cend(), finitePoint))
            return false;
    return true;
}

} // namespace

QString textToSet(const QString& text)
{
    return Graphemes::bounded(text, maximumCharacters, maximumCodePointsPerCharacter);
}

QList<EmbroideryShape> shapes(const LetteringOptions& options, std::int64_t geometryVersion)
{
    return layout(options, geometryVersion).shapes;
}

Layout layout(const LetteringOptions& options, std::int64_t geometryVersion)
{
    Layout out;
    if (!usableOptions(options)) {
        // Nothing is set; a text past the glyph limit still says so, as it will once the
        // numbers are usable. Only the text is shaped, and only here.
        out.glyphLimitMessage = glyphLimitMessage(options);
        return out;
    }

    const std::optional<Font> font = letteringFont(options.fontName);
    if (!font)
        return out;
    const double s = std::min(options.heightMM, maximumCapHeightMM) / std::max(font->capHeight(), 1.0);

    const QString cut = textToSet(options.text);
    if (visibleCodePointCount(cut) > maximumCodePointsToShape) {
        out.glyphLimitMessage = tooManyGlyphsMessage();
        return out;
    }
    const QList<QList<QStringView>> lines = splitLines(graphemes(cut));
    const std::optional<QList<QList<TypesetRun>>> typeset = typesetLines(lines, *font, options.trackingMM / s);
    if (!typeset) {
        out.glyphLimitMessage = tooManyGlyphsMessage();
        return out;
    }

    const double pitch = options.heightMM + std::max(options.lineGapMM, 0.0);
    const bool bezier = geometryVersion >= 1;

    QList<EmbroideryShape> result;
    QList<Bounds2D> boxes;
    qsizetype drawnGlyphs = 0;
    for (const QList<TypesetRun>& line : *typeset)
        for (const TypesetRun& run : line)
            drawnGlyphs += std::count_if(run.glyphs.cbegin(), run.glyphs.cend(), [](const TypesetGlyph& g) { return g.drawn; });
    result.reserve(drawnGlyphs);
    boxes.reserve(drawnGlyphs);
    GlyphOutlines outlines(bezier);
    // Every glyph starts as a copy of this one, with an identifier of its own.
    const EmbroideryShape blank = glyphShape(QString(), options);
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QString prefix = namePrefix(lines[k]);
        const qsizetype lineStart = result.size();
        // Glyphs are numbered along the line as they are sewn: runs left to right, each run's
        // glyphs left to right; a glyph without an outline uses up its number.
        qsizetype number = 0;
        for (const TypesetRun& run : (*typeset)[k]) {
            GlyphOutlines::Face& face = outlines.face(run.font);
            for (const TypesetGlyph& g : run.glyphs) {
                ++number;
                if (!g.drawn)
                    continue;
                std::optional<GlyphOutline>& outline = outlines.outline(face, run.font, g.glyph);
                if (!outline)
                    continue;
                EmbroideryShape shape = blank;
                shape.id = RandomIdentifier::make();
                shape.name = prefix + QString::number(number);
                boxes.append(fillOutline(shape, *outline, g.x, g.y, s, bezier));
                result.append(std::move(shape));
            }
        }
        if (result.size() == lineStart)
            continue;
        const Bounds2D lineBox = unionBounds(boxes.mid(lineStart));
        const double dx = -(lineBox.minX + lineBox.maxX) / 2.0;
        const double dy = double(k) * pitch;
        for (qsizetype i = lineStart; i < result.size(); ++i) {
            mapOutline(result[i], [dx, dy](const Point2D& p) { return Point2D{p.x + dx, p.y + dy}; });
            boxes[i] = Bounds2D{boxes[i].minX + dx, boxes[i].minY + dy, boxes[i].maxX + dx, boxes[i].maxY + dy};
        }
    }
    if (result.isEmpty())
        return out;

    if (std::abs(options.arcDegrees) > arcThresholdDegrees && lines.size() == 1) {
        const Bounds2D b = unionBounds(boxes);
        const double w = b.maxX - b.minX;
        const double cx = (b.minX + b.maxX) / 2.0;
        const double span = std::min(std::abs(options.arcDegrees), maximumArcDegrees) * std::numbers::pi / 180.0;
        const double r = std::max(w / span, 0.1);
        const double sigma = options.arcDegrees < 0.0 ? -1.0 : 1.0;
        for (qsizetype i = 0; i < result.size(); ++i) {
            const double gx = (boxes[i].minX + boxes[i].maxX) / 2.0;
            const double theta = (gx - cx) / r;
            const double c = std::cos(sigma * theta);
            const double sn = std::sin(sigma * theta);
            const double baseX = r * std::sin(theta);
            const double baseY = sigma * r * (1.0 - std::cos(theta));
            mapOutline(result[i], [=](const Point2D& p) {
                const double x = p.x - gx;
                return Point2D{baseX + x * c - p.y * sn, baseY + x * sn + p.y * c};
            });
            boxes[i] = outlineBounds(result[i]);
        }
    }

    const Bounds2D all = unionBounds(boxes);
    const double cx = (all.minX + all.maxX) / 2.0;
    const double cy = (all.minY + all.maxY) / 2.0;
    for (qsizetype i = 0; i < result.size(); ++i) {
        mapOutline(result[i], [cx, cy](const Point2D& p) { return Point2D{p.x - cx, p.y - cy}; });
        boxes[i] = Bounds2D{boxes[i].minX - cx, boxes[i].minY - cy, boxes[i].maxX - cx, boxes[i].maxY - cy};
    }

    const Bounds2D final = unionBounds(boxes);
    LetteringMetadata metadata;
    metadata.groupID = QUuid::createUuid();
    metadata.options = options;
    metadata.referenceWidthMM = final.maxX - final.minX;
    metadata.referenceHeightMM = final.maxY - final.minY;
    metadata.glyphCount = result.size();
    if (bezier)
        metadata.geometryVersion = 1;
    for (qsizetype i = 0; i < result.size(); ++i) {
        metadata.glyphIndex = i;
        result[i].lettering = metadata;
    }
    // Usable numbers can still leave the range of numbers on the way (a tracking in points,
    // tracking over height, grows past it for a small enough height), and a NaN hides from
    // every minimum and maximum: each coordinate is looked at.
    if (!std::all_of(result.cbegin(), result.cend(), finiteOutline) || !std::isfinite(metadata.referenceWidthMM)
        || !std::isfinite(metadata.referenceHeightMM))
        return out;
    out.shapes = std::move(result);
    out.bounds = final;
    return out;
}

std::optional<FontFace> faceInUse(const QString& fontName)
{
    if (const std::optional<Font> font = letteringFont(fontName))
        return font->face();
    return std::nullopt;
}

QString tooManyGlyphsMessage()
{
    return QStringLiteral("This text needs more than 5,000 glyphs. Shorten it, or remove repeated accents and marks.");
}

std::optional<QString> glyphLimitMessage(const LetteringOptions& options)
{
    const QString cut = textToSet(options.text);
    const qsizetype codePoints = visibleCodePointCount(cut);
    if (codePoints > maximumCodePointsToShape)
        return tooManyGlyphsMessage();
    if (codePoints == 0)
        return std::nullopt;
    const std::optional<Font> font = letteringFont(options.fontName);
    // Only whether there is tracking changes the count (tracked text sets no optional ligatures).
    const double tracking = options.trackingMM == 0.0 ? 0.0 : 1.0;
    if (!font || typesetLines(splitLines(graphemes(cut)), *font, tracking))
        return std::nullopt;
    return tooManyGlyphsMessage();
}

} // namespace LetteringGeometry

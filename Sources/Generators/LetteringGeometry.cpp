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

// What an IncrementalLayout keeps from one call to the next: the lines it set and the
// outlines of their glyphs.
namespace kept_lines {

// One line as the typesetter set it: its drawn glyphs with outlines, at their pen positions.
struct SetGlyph {
    SharedGlyphOutline outline;
    double x = 0.0;
    double y = 0.0;
    qsizetype number = 0;
};
struct SetLine {
    QList<SetGlyph> glyphs;
    // Glyphs drawn, with or without an outline: what the glyph limit counts.
    qsizetype drawn = 0;
    QString namePrefix;
};

} // namespace kept_lines

namespace {

using kept_lines::SetGlyph;
using kept_lines::SetLine;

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

// The box of every point of an outline, control points included.
Bounds2D pointExtent(const GlyphOutline& outline)
{
    PointBounds box;
    for (const BezierContour& contour : outline.bezier)
        for (const BezierNode& node : contour.nodes) {
            box.include(node.anchor);
            box.include(node.incoming);
            box.include(node.outgoing);
        }
    for (const Contour& contour : outline.polygons)
        for (const Point2D& p : contour)
            box.include(p);
    return box.box().value_or(Bounds2D::defaultBounds());
}

// The outlines earlier calls read, for the font set they were read from: while the user types,
// every keystroke sets the same glyphs again. Bounded: past the limit the table starts afresh
// (the layouts holding outlines keep theirs).
struct KeptOutlines {
    static constexpr qsizetype maximumGlyphs = 4'000;
    std::mutex mutex;
    std::uint64_t fontSet = 0;
    QHash<QString, SharedGlyphOutline> outlines; // by face, size, kind and glyph
};

KeptOutlines& keptOutlines()
{
    static KeptOutlines kept;
    return kept;
}

QString faceKey(const Font& font, bool bezier)
{
    const FontFace& face = font.face();
    return face.filePath + QLatin1Char('#') + QString::number(face.faceIndex) + QLatin1Char('#') + QString::number(font.size())
        + (bezier ? QLatin1String("#b#") : QLatin1String("#p#"));
}

SharedGlyphOutline readOutline(const Font& font, std::uint32_t glyph, bool bezier)
{
    const std::optional<GeometryPath> path = font.glyphPath(glyph);
    if (!path)
        return nullptr;
    auto outline = std::make_shared<GlyphOutline>();
    if (bezier)
        outline->bezier = BezierGeometry::fromPath(*path);
    else
        outline->polygons = DemoDesign::flatten(*path);
    if (outline->bezier.isEmpty() && outline->polygons.isEmpty())
        return nullptr;
    EmbroideryShape probe;
    if (bezier)
        probe.bezierContours = outline->bezier;
    else
        probe.polygonContours = outline->polygons;
    outline->bounds = outlineBounds(probe);
    outline->extent = pointExtent(*outline);
    return outline;
}

// A glyph's outline as an earlier call read it, else read now and kept.
SharedGlyphOutline keptOutline(const QString& key, const Font& font, std::uint32_t glyph, bool bezier, std::uint64_t fontSet)
{
    KeptOutlines& table = keptOutlines();
    {
        std::lock_guard lock(table.mutex);
        if (table.fontSet != fontSet) {
            table.outlines.clear();
            table.fontSet = fontSet;
        }
        const auto it = table.outlines.constFind(key);
        if (it != table.outlines.cend())
            return *it;
    }
    SharedGlyphOutline outline = readOutline(font, glyph, bezier);
    std::lock_guard lock(table.mutex);
    if (table.fontSet == fontSet) {
        if (table.outlines.size() >= KeptOutlines::maximumGlyphs)
            table.outlines.clear();
        table.outlines.insert(key, outline);
    }
    return outline;
}

} // namespace

namespace kept_lines {

// The outlines of the glyphs one call sets, each looked up once: a text of thousands of glyphs
// repeats few of them. The lettering being typed keeps one from keystroke to keystroke, so a
// glyph already set is found by its number alone.
class GlyphOutlines {
public:
    GlyphOutlines(bool bezier, std::uint64_t fontSet) : m_bezier(bezier), m_fontSet(fontSet) {}

    // Bounded like the outlines kept for every caller: a long session of many faces and
    // scripts starts afresh.
    bool full() const
    {
        qsizetype glyphs = 0;
        for (const Face& face : m_faces)
            glyphs += face.glyphs.size();
        return glyphs >= KeptOutlines::maximumGlyphs;
    }

    // The outlines of one face's glyphs, by glyph.
    struct Face {
        QString key;
        QHash<std::uint32_t, SharedGlyphOutline> glyphs;
    };
    Face& face(const Font& font)
    {
        const QString key = faceKey(font, m_bezier);
        Face& out = m_faces[key];
        out.key = key;
        return out;
    }

    // Nothing for a glyph without a drawable outline (a space).
    const SharedGlyphOutline& outline(Face& face, const Font& font, std::uint32_t glyph) const
    {
        auto it = face.glyphs.find(glyph);
        if (it == face.glyphs.end())
            it = face.glyphs.insert(glyph, keptOutline(face.key + QString::number(glyph), font, glyph, m_bezier, m_fontSet));
        return *it;
    }

private:
    bool m_bezier;
    std::uint64_t m_fontSet;
    QHash<QString, Face> m_faces;
};

} // namespace kept_lines

namespace {

using kept_lines::GlyphOutlines;

// The first step of a glyph's placement: its outline point at the pen position, scaled to
// millimetres with y turned down, then moved onto its line.
Point2D onLine(const GlyphPlacement& g, const Point2D& p)
{
    const Point2D set{(p.x + g.penX) * g.scale, -(p.y + g.penY) * g.scale};
    return Point2D{set.x + g.lineX, set.y + g.lineY};
}

Point2D onArc(const GlyphArc& arc, const Point2D& p)
{
    const double x = p.x - arc.centreX;
    return Point2D{arc.baseX + x * arc.cosine - p.y * arc.sine, arc.baseY + x * arc.sine + p.y * arc.cosine};
}

// A box of outline points through the straight steps of a placement. Each coordinate's map is
// monotonic (scale positive, y reversed), so the box of the mapped points is the mapped box.
Bounds2D straightBox(const GlyphPlacement& g, const Bounds2D& b)
{
    const double s = g.scale;
    return Bounds2D{(b.minX + g.penX) * s + g.lineX, -(b.maxY + g.penY) * s + g.lineY, (b.maxX + g.penX) * s + g.lineX,
                    -(b.minY + g.penY) * s + g.lineY};
}

Bounds2D movedBox(const Bounds2D& b, double dx, double dy)
{
    return Bounds2D{b.minX + dx, b.minY + dy, b.maxX + dx, b.maxY + dy};
}

bool finiteBox(const Bounds2D& b)
{
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

QString lineText(const QList<QStringView>& characters)
{
    qsizetype size = 0;
    for (QStringView c : characters)
        size += c.size();
    QString text;
    text.reserve(size);
    for (QStringView c : characters)
        text += c;
    return text;
}

SetLine setLine(const QString& text, const QList<QStringView>& characters, LineTypesetter& typesetter, GlyphOutlines& outlines)
{
    SetLine out;
    out.namePrefix = namePrefix(characters);
    // Glyphs are numbered along the line as they are sewn: runs left to right, each run's
    // glyphs left to right; a glyph without an outline uses up its number.
    qsizetype number = 0;
    for (const TypesetRun& run : typesetter.line(text)) {
        GlyphOutlines::Face& face = outlines.face(run.font);
        for (const TypesetGlyph& g : run.glyphs) {
            ++number;
            if (!g.drawn)
                continue;
            ++out.drawn;
            if (const SharedGlyphOutline& outline = outlines.outline(face, run.font, g.glyph))
                out.glyphs.append(SetGlyph{outline, g.x, g.y, number});
        }
    }
    return out;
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

SharedGlyphOutline glyphOutline(const Font& font, std::uint32_t glyph, bool bezier)
{
    return keptOutline(faceKey(font, bezier) + QString::number(glyph), font, glyph, bezier, FontEngine::fontSetGeneration());
}

Point2D GlyphPlacement::place(const Point2D& p) const
{
    Point2D q = onLine(*this, p);
    if (arc)
        q = onArc(*arc, q);
    return Point2D{q.x - centreX, q.y - centreY};
}

struct IncrementalLayout::State {
    // The settings the kept lines were set with.
    QString faceKey;
    std::uint64_t fontSet = 0;
    double trackingPoints = 0.0;
    bool bezier = true;
    bool any = false;
    QHash<QString, std::shared_ptr<const kept_lines::SetLine>> lines; // by text
    std::optional<kept_lines::GlyphOutlines> outlines;
    qsizetype typesetLastTime = 0;
};

IncrementalLayout::IncrementalLayout() : d(std::make_unique<State>()) {}
IncrementalLayout::~IncrementalLayout() = default;
IncrementalLayout::IncrementalLayout(IncrementalLayout&&) noexcept = default;
IncrementalLayout& IncrementalLayout::operator=(IncrementalLayout&&) noexcept = default;

qsizetype IncrementalLayout::linesTypesetLastTime() const { return d->typesetLastTime; }

Placement IncrementalLayout::place(const LetteringOptions& options, std::int64_t geometryVersion)
{
    Placement out;
    const bool bezier = geometryVersion >= 1;
    out.bezier = bezier;
    d->typesetLastTime = 0;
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

    // Lines set with other settings are of no use: they are forgotten.
    const double trackingPoints = options.trackingMM / s;
    const QString key = faceKey(*font, bezier);
    const std::uint64_t fontSet = FontEngine::fontSetGeneration();
    if (!d->any || d->faceKey != key || d->fontSet != fontSet || d->trackingPoints != trackingPoints || d->bezier != bezier) {
        d->lines.clear();
        d->faceKey = key;
        d->fontSet = fontSet;
        d->trackingPoints = trackingPoints;
        d->bezier = bezier;
        d->any = true;
        d->outlines.reset();
    }
    if (!d->outlines || d->outlines->full())
        d->outlines.emplace(bezier, fontSet);
    std::optional<LineTypesetter> typesetter;
    QHash<QString, std::shared_ptr<const SetLine>> kept;
    QList<std::shared_ptr<const SetLine>> set;
    set.reserve(lines.size());
    qsizetype drawn = 0;
    for (const QList<QStringView>& characters : lines) {
        const QString text = lineText(characters);
        std::shared_ptr<const SetLine> line = kept.value(text);
        if (!line)
            line = d->lines.value(text);
        if (!line) {
            if (!typesetter)
                typesetter.emplace(*font, trackingPoints);
            line = std::make_shared<const SetLine>(setLine(text, characters, *typesetter, *d->outlines));
            ++d->typesetLastTime;
        }
        kept.insert(text, line);
        set.append(line);
        drawn += line->drawn;
        if (drawn > maximumGlyphs) {
            d->lines = std::move(kept);
            out.glyphLimitMessage = tooManyGlyphsMessage();
            return out;
        }
    }
    d->lines = std::move(kept);

    const double pitch = options.heightMM + std::max(options.lineGapMM, 0.0);
    qsizetype glyphCount = 0;
    for (const std::shared_ptr<const SetLine>& line : set)
        glyphCount += line->glyphs.size();
    QList<GlyphPlacement> glyphs;
    QList<Bounds2D> boxes;
    glyphs.reserve(glyphCount);
    boxes.reserve(glyphCount);
    out.namePrefixes.reserve(set.size());
    for (qsizetype k = 0; k < set.size(); ++k) {
        const SetLine& line = *set[k];
        out.namePrefixes.append(line.namePrefix);
        const qsizetype lineStart = glyphs.size();
        for (const SetGlyph& g : line.glyphs) {
            GlyphPlacement placed;
            placed.outline = g.outline;
            placed.penX = g.x;
            placed.penY = g.y;
            placed.scale = s;
            placed.line = k;
            placed.number = g.number;
            // As the shapes' first step maps the outline: the line moves it afterwards.
            const Bounds2D& b = g.outline->bounds;
            boxes.append(Bounds2D{(b.minX + g.x) * s, -(b.maxY + g.y) * s, (b.maxX + g.x) * s, -(b.minY + g.y) * s});
            glyphs.append(std::move(placed));
        }
        if (glyphs.size() == lineStart)
            continue;
        const Bounds2D lineBox = unionBounds(boxes.mid(lineStart));
        const double dx = -(lineBox.minX + lineBox.maxX) / 2.0;
        const double dy = double(k) * pitch;
        for (qsizetype i = lineStart; i < glyphs.size(); ++i) {
            glyphs[i].lineX = dx;
            glyphs[i].lineY = dy;
            boxes[i] = movedBox(boxes[i], dx, dy);
        }
    }
    if (glyphs.isEmpty())
        return out;

    // The box of every point of each glyph (control points too) where it is placed: a
    // coordinate that leaves the range of numbers leaves it there.
    QList<Bounds2D> extents;
    extents.reserve(glyphs.size());
    if (std::abs(options.arcDegrees) > arcThresholdDegrees && lines.size() == 1) {
        const Bounds2D b = unionBounds(boxes);
        const double w = b.maxX - b.minX;
        const double centre = (b.minX + b.maxX) / 2.0;
        const double span = std::min(std::abs(options.arcDegrees), maximumArcDegrees) * std::numbers::pi / 180.0;
        const double r = std::max(w / span, 0.1);
        const double sigma = options.arcDegrees < 0.0 ? -1.0 : 1.0;
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            GlyphPlacement& g = glyphs[i];
            const double gx = (boxes[i].minX + boxes[i].maxX) / 2.0;
            const double theta = (gx - centre) / r;
            g.arc = GlyphArc{gx, r * std::sin(theta), sigma * r * (1.0 - std::cos(theta)), std::cos(sigma * theta),
                             std::sin(sigma * theta)};
            // A bent outline's bounds are those of its bent curves: it is bent to be measured.
            EmbroideryShape bent;
            PointBounds extent;
            bool finite = true;
            const auto map = [&g, &extent, &finite](const Point2D& p) {
                const Point2D q = onArc(*g.arc, onLine(g, p));
                extent.include(q);
                finite = finite && finitePoint(q);
                return q;
            };
            if (bezier) {
                QList<BezierContour> contours = g.outline->bezier;
                for (BezierContour& contour : contours)
                    for (BezierNode& node : contour.nodes) {
                        node.anchor = map(node.anchor);
                        node.incoming = map(node.incoming);
                        node.outgoing = map(node.outgoing);
                    }
                bent.bezierContours = std::move(contours);
            } else {
                QList<Contour> contours = g.outline->polygons;
                for (Contour& contour : contours)
                    for (Point2D& p : contour)
                        p = map(p);
                bent.polygonContours = std::move(contours);
            }
            if (!finite)
                return out;
            boxes[i] = outlineBounds(bent);
            extents.append(extent.box().value_or(Bounds2D::defaultBounds()));
        }
    } else {
        for (const GlyphPlacement& g : glyphs)
            extents.append(straightBox(g, g.outline->extent));
    }

    const Bounds2D all = unionBounds(boxes);
    const double cx = (all.minX + all.maxX) / 2.0;
    const double cy = (all.minY + all.maxY) / 2.0;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        glyphs[i].centreX = cx;
        glyphs[i].centreY = cy;
        boxes[i] = movedBox(boxes[i], -cx, -cy);
        glyphs[i].box = boxes[i];
        // Usable numbers can still leave the range of numbers on the way (a tracking in
        // points, tracking over height, grows past it for a small enough height), and a NaN
        // hides from every minimum and maximum: each glyph's every point is looked at.
        if (!finiteBox(movedBox(extents[i], -cx, -cy)))
            return out;
    }
    const Bounds2D final = unionBounds(boxes);
    if (!std::isfinite(final.maxX - final.minX) || !std::isfinite(final.maxY - final.minY))
        return out;
    out.glyphs = std::move(glyphs);
    out.bounds = final;
    return out;
}

QList<EmbroideryShape> shapesOf(const Placement& placement, const LetteringOptions& options, std::int64_t geometryVersion)
{
    const bool bezier = geometryVersion >= 1;
    if (placement.glyphs.isEmpty() || bezier != placement.bezier)
        return {};
    QList<EmbroideryShape> result;
    result.reserve(placement.glyphs.size());
    // Every glyph starts as a copy of this one, with identifiers of its own.
    const EmbroideryShape blank = glyphShape(QString(), options);
    for (const GlyphPlacement& g : placement.glyphs) {
        EmbroideryShape shape = blank;
        shape.id = RandomIdentifier::make();
        shape.name = placement.namePrefixes.value(g.line) + QString::number(g.number);
        if (bezier) {
            QList<BezierContour> contours;
            contours.reserve(g.outline->bezier.size());
            for (const BezierContour& source : g.outline->bezier) {
                BezierContour contour{RandomIdentifier::make(), {}};
                contour.nodes.reserve(source.nodes.size());
                for (const BezierNode& n : source.nodes)
                    contour.nodes.append(
                        BezierNode{RandomIdentifier::make(), g.place(n.anchor), g.place(n.incoming), g.place(n.outgoing), n.mode});
                contours.append(std::move(contour));
            }
            shape.bezierContours = std::move(contours);
        } else {
            QList<Contour> contours;
            contours.reserve(g.outline->polygons.size());
            for (const Contour& source : g.outline->polygons) {
                Contour contour;
                contour.reserve(source.size());
                for (const Point2D& p : source)
                    contour.append(g.place(p));
                contours.append(std::move(contour));
            }
            shape.polygonContours = std::move(contours);
        }
        result.append(std::move(shape));
    }

    LetteringMetadata metadata;
    metadata.groupID = QUuid::createUuid();
    metadata.options = options;
    metadata.referenceWidthMM = placement.bounds.maxX - placement.bounds.minX;
    metadata.referenceHeightMM = placement.bounds.maxY - placement.bounds.minY;
    metadata.glyphCount = result.size();
    if (bezier)
        metadata.geometryVersion = 1;
    for (qsizetype i = 0; i < result.size(); ++i) {
        metadata.glyphIndex = i;
        result[i].lettering = metadata;
    }
    if (!std::all_of(result.cbegin(), result.cend(), finiteOutline) || !std::isfinite(metadata.referenceWidthMM)
        || !std::isfinite(metadata.referenceHeightMM))
        return {};
    return result;
}

QList<EmbroideryShape> shapes(const LetteringOptions& options, std::int64_t geometryVersion)
{
    return layout(options, geometryVersion).shapes;
}

Layout layout(const LetteringOptions& options, std::int64_t geometryVersion)
{
    Layout out;
    IncrementalLayout fresh;
    Placement placement = fresh.place(options, geometryVersion);
    out.glyphLimitMessage = std::move(placement.glyphLimitMessage);
    out.shapes = shapesOf(placement, options, geometryVersion);
    if (!out.shapes.isEmpty())
        out.bounds = placement.bounds;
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

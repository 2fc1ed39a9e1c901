#include "Platform/Text/LineTypesetter.h"

#include <algorithm>

#include "Platform/Text/LineRuns.h"

namespace {

// The second step of setting a line: shaping its runs and setting their glyphs end to end
// from the line's origin, with `tracking` after every user-perceived character.
class RunPlacer {
public:
    RunPlacer(const QString& text, const QList<LineCharacter>& characters, double tracking);
    // The glyphs of the next run to the right.
    TypesetRun place(const LineRun& run);

private:
    const QString& m_text;
    double m_tracking;
    double m_pen = 0.0;
    // Per UTF-16 unit, running counts of character starts and of visible code points, so a
    // glyph cluster's characters (for tracking) and visibility are two subtractions.
    QList<qsizetype> m_starts;
    QList<qsizetype> m_visible;
};

RunPlacer::RunPlacer(const QString& text, const QList<LineCharacter>& characters, double tracking)
    : m_text(text), m_tracking(tracking), m_starts(text.size() + 1, 0), m_visible(text.size() + 1, 0)
{
    QList<bool> isStart(text.size(), false);
    for (const LineCharacter& c : characters)
        isStart[c.start] = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A unit shows when it starts a visible code point. The low half of a pair belongs to
        // the code point its high half starts; a lone surrogate, either half without the
        // other, is no character and draws nothing (the shaper sets a replacement for it).
        const QChar unit = text[i];
        const bool pairStart = unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const bool shows = (pairStart || !unit.isSurrogate()) && !LineTypesetter::isInvisible(LineText::codePointAt(text, i));
        m_starts[i + 1] = m_starts[i] + (isStart[i] ? 1 : 0);
        m_visible[i + 1] = m_visible[i] + (shows ? 1 : 0);
    }
}

TypesetRun RunPlacer::place(const LineRun& r)
{
    // Tracked text sets no optional ligatures: their letters would stand together while
    // every other pair stands apart.
    const QList<ShapedGlyph> shaped
        = r.font.shape(m_text, r.start, r.end - r.start, r.script, r.rightToLeft, m_tracking == 0.0);
    // Where each cluster ends: the next larger cluster start in the run, or the run's end.
    QList<qsizetype> clusterStarts;
    clusterStarts.reserve(shaped.size());
    for (const ShapedGlyph& g : shaped)
        clusterStarts.append(g.cluster);
    std::sort(clusterStarts.begin(), clusterStarts.end());
    clusterStarts.erase(std::unique(clusterStarts.begin(), clusterStarts.end()), clusterStarts.end());
    const auto clusterEnd = [&](qsizetype cluster) {
        const auto next = std::upper_bound(clusterStarts.cbegin(), clusterStarts.cend(), cluster);
        return next == clusterStarts.cend() ? r.end : *next;
    };

    TypesetRun run{r.font, r.rightToLeft, {}};
    run.glyphs.reserve(shaped.size());
    for (qsizetype i = 0; i < shaped.size(); ++i) {
        const ShapedGlyph& g = shaped[i];
        const qsizetype end = std::clamp(clusterEnd(g.cluster), g.cluster, r.end);
        const double tracking = m_tracking * double(m_starts[end] - m_starts[g.cluster]);
        const bool firstOfCluster = i == 0 || shaped[i - 1].cluster != g.cluster;
        const bool lastOfCluster = i + 1 == shaped.size() || shaped[i + 1].cluster != g.cluster;
        if (r.rightToLeft && firstOfCluster)
            m_pen += tracking;
        const bool drawn = g.glyph != Font::invisibleGlyph && m_visible[end] > m_visible[g.cluster];
        run.glyphs.append(TypesetGlyph{g.glyph, m_pen + g.xOffset, g.yOffset, g.cluster, drawn});
        m_pen += g.advance;
        if (!r.rightToLeft && lastOfCluster)
            m_pen += tracking;
    }
    return run;
}

} // namespace

LineTypesetter::LineTypesetter(Font font, double trackingPoints) : m_font(std::move(font)), m_tracking(trackingPoints) {}

bool LineTypesetter::isInvisible(char32_t cp)
{
    if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF))
        return true;
    const QChar::Category category = QChar::category(cp);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

const std::optional<Font>& LineTypesetter::substituteFor(char32_t cp)
{
    auto it = m_substitutes.find(cp);
    if (it != m_substitutes.end())
        return *it;
    std::optional<Font> font;
    if (!m_fallback)
        m_fallback = FontEngine::fallbackFor(m_font.face());
    if (std::optional<FontFace> face = m_fallback->faceFor(cp)) {
        // Every typesetter of the font set shares the opened faces.
        font = FontEngine::sharedFont(*face, m_font.size());
        if (font && font->glyphForCodePoint(cp) == 0)
            font.reset();
    }
    return *m_substitutes.insert(cp, font);
}

std::optional<FontFace> LineTypesetter::bitmapOnlyFace(char32_t cp)
{
    if (isInvisible(cp) || QChar::isSpace(cp) || m_font.glyphForCodePoint(cp) != 0 || substituteFor(cp))
        return std::nullopt;
    auto it = m_bitmapFaces.find(cp);
    if (it == m_bitmapFaces.end())
        it = m_bitmapFaces.insert(cp, m_fallback ? m_fallback->bitmapFaceFor(cp) : std::nullopt);
    return *it;
}

// One face for a whole user-perceived character: the chosen font when it has every visible
// code point; otherwise the substitute for the first it lacks when that one has them all;
// otherwise the chosen font keeps a letter it has (its missing marks show as boxes).
Font LineTypesetter::fontFor(QStringView character)
{
    QList<char32_t> visible;
    for (qsizetype i = 0; i < character.size(); ++i) {
        const char32_t cp = LineText::codePointAt(character, i);
        if (cp > 0xFFFF)
            ++i;
        if (!isInvisible(cp))
            visible.append(cp);
    }
    const auto covers = [&visible](const Font& font) {
        return std::all_of(visible.cbegin(), visible.cend(), [&font](char32_t cp) { return font.glyphForCodePoint(cp) != 0; });
    };
    const auto missing = std::find_if(visible.cbegin(), visible.cend(),
                                      [this](char32_t cp) { return m_font.glyphForCodePoint(cp) == 0; });
    if (missing == visible.cend())
        return m_font;
    const std::optional<Font>& substitute = substituteFor(*missing);
    if (substitute && covers(*substitute))
        return *substitute;
    if (m_font.glyphForCodePoint(visible.first()) != 0)
        return m_font;
    if (substitute && substitute->glyphForCodePoint(visible.first()) != 0)
        return *substitute;
    return m_font;
}

LineTypesetter::CharacterCoverage LineTypesetter::characterCoverage(QStringView character)
{
    CharacterCoverage out;
    bool draws = false;
    for (qsizetype i = 0; i < character.size(); ++i) {
        const char32_t cp = LineText::codePointAt(character, i);
        if (cp > 0xFFFF)
            ++i;
        draws = draws || (!isInvisible(cp) && !QChar::isSpace(cp));
    }
    if (!draws)
        return out;
    const Font font = fontFor(character);
    bool anyFound = false;
    for (qsizetype i = 0; i < character.size(); ++i) {
        const char32_t cp = LineText::codePointAt(character, i);
        if (cp > 0xFFFF)
            ++i;
        if (isInvisible(cp) || QChar::isSpace(cp))
            continue;
        if (font.glyphForCodePoint(cp) != 0) {
            anyFound = true;
        } else if (m_font.glyphForCodePoint(cp) == 0 && !substituteFor(cp)) {
            if (const std::optional<FontFace> bitmap = bitmapOnlyFace(cp))
                out.bitmapOnly.append({cp, *bitmap});
            else
                out.missing.append(cp);
        }
    }
    if (anyFound)
        out.face = font.face();
    return out;
}

TypesetCoverage LineTypesetter::coverage(const QString& text)
{
    // A text holds at most a few hundred distinct characters; a long session of many scripts
    // starts the tables afresh.
    if (m_characterCoverage.size() > 20'000)
        m_characterCoverage.clear();
    if (m_codePointCoverage.size() > 20'000)
        m_codePointCoverage.clear();
    TypesetCoverage out;
    for (const LineCharacter& c : LineText::characters(text)) {
        const QStringView character = QStringView(text).mid(c.start, c.end - c.start);
        // Most characters are one code point: they are found without a string of their own.
        const char32_t first = LineText::codePointAt(character, 0);
        const CharacterCoverage* coverage = nullptr;
        if (character.size() == (first > 0xFFFF ? 2 : 1)) {
            auto it = m_codePointCoverage.constFind(first);
            if (it == m_codePointCoverage.cend())
                it = m_codePointCoverage.insert(first, characterCoverage(character));
            coverage = &*it;
        } else {
            const QString key = character.toString();
            auto it = m_characterCoverage.constFind(key);
            if (it == m_characterCoverage.cend())
                it = m_characterCoverage.insert(key, characterCoverage(character));
            coverage = &*it;
        }
        // Each face and code point once, in the order of its first character.
        if (coverage->face && !out.faces.contains(*coverage->face))
            out.faces.append(*coverage->face);
        for (char32_t cp : coverage->missing)
            if (!out.missing.contains(cp))
                out.missing.append(cp);
        for (const auto& [cp, face] : coverage->bitmapOnly) {
            if (!out.bitmapOnly.contains(cp))
                out.bitmapOnly.append(cp);
            if (!out.bitmapFaces.contains(face))
                out.bitmapFaces.append(face);
        }
    }
    return out;
}

QList<TypesetRun> LineTypesetter::line(const QString& text)
{
    const LineRuns cut = LineRuns::cut(text, [this](QStringView character) { return fontFor(character); });
    RunPlacer placer(text, cut.characters, m_tracking);
    QList<TypesetRun> out;
    out.reserve(cut.runs.size());
    for (const LineRun& run : cut.runs)
        out.append(placer.place(run));
    hideBitmapOnly(text, cut.characters, out);
    return out;
}

void LineTypesetter::hideBitmapOnly(const QString& text, const QList<LineCharacter>& characters, QList<TypesetRun>& runs)
{
    // Per UTF-16 unit, whether it belongs to a character with a code point only a colour or
    // bitmap face has.
    QList<bool> hidden;
    for (const LineCharacter& c : characters) {
        bool bitmapOnly = false;
        for (qsizetype i = c.start; i < c.end && !bitmapOnly; ++i) {
            const char32_t cp = LineText::codePointAt(text, i);
            if (cp > 0xFFFF)
                ++i;
            bitmapOnly = m_font.glyphForCodePoint(cp) == 0 && bitmapOnlyFace(cp).has_value();
        }
        if (!bitmapOnly)
            continue;
        if (hidden.isEmpty())
            hidden.resize(text.size(), false);
        std::fill(hidden.begin() + c.start, hidden.begin() + c.end, true);
    }
    if (hidden.isEmpty())
        return;
    // Their missing glyphs stand for nothing that can be sewn; the glyphs they have (a digit
    // before a keycap) stay.
    for (TypesetRun& run : runs)
        for (TypesetGlyph& g : run.glyphs)
            if (g.glyph == 0 && g.drawn && g.cluster >= 0 && hidden[std::min(g.cluster, text.size() - 1)])
                g.drawn = false;
}

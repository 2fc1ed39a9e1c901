#include "LineTypesetter.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>
#include <memory>

#include <hb.h>
#include <unicode/ubidi.h>

namespace {

struct Character {
    qsizetype start = 0;
    qsizetype end = 0;
    UBiDiLevel level = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    std::optional<Font> font;
};

struct LogicalRun {
    qsizetype start = 0;
    qsizetype end = 0;
    UBiDiLevel level = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    Font font;
};

char32_t codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c.unicode();
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12 at -O3 copies the whole storage of the moved, empty std::optional<Font> and reports the
// font it never holds as maybe uninitialised, a false positive of its std::optional moves: the
// moved character carries std::nullopt, whose font is neither read nor destroyed.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The user-perceived characters of a line as [start, end) ranges.
QList<Character> charactersOf(const QString& text)
{
    QList<Character> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            out.append(Character{start, next, 0, HB_SCRIPT_COMMON, std::nullopt});
        start = next;
    }
    return out;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Embedding levels by the bidirectional algorithm, the paragraph's direction taken from its
// first strong character; all zero when ICU refuses the text.
void resolveLevels(const QString& text, QList<Character>& characters)
{
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_openSized(int32_t(text.size()), 0, &error), &ubidi_close);
    if (U_FAILURE(error) || !bidi)
        return;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), UBIDI_DEFAULT_LTR,
                  nullptr, &error);
    const UBiDiLevel* levels = U_SUCCESS(error) ? ubidi_getLevels(bidi.get(), &error) : nullptr;
    if (U_FAILURE(error) || !levels)
        return;
    for (Character& c : characters)
        c.level = levels[c.start];
}

// Scripts by character; common and inherited characters (spaces, digits, punctuation, marks)
// belong to the script before them, or at the start to the first script after them.
void resolveScripts(const QString& text, QList<Character>& characters)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    hb_script_t current = HB_SCRIPT_INVALID;
    qsizetype unresolvedFrom = 0;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const hb_script_t script = hb_unicode_script(unicode, codePointAt(text, characters[i].start));
        if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) {
            characters[i].script = current;
            continue;
        }
        if (current == HB_SCRIPT_INVALID)
            for (qsizetype k = unresolvedFrom; k < i; ++k)
                characters[k].script = script;
        current = script;
        characters[i].script = script;
    }
    if (current == HB_SCRIPT_INVALID)
        for (Character& c : characters)
            c.script = HB_SCRIPT_COMMON;
}

QString faceKey(const FontFace& face) { return face.filePath + QLatin1Char('#') + QString::number(face.faceIndex); }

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
        m_fallback.emplace(m_font.face());
    if (std::optional<FontFace> face = m_fallback->faceFor(cp)) {
        const QString key = faceKey(*face);
        auto open = m_openFaces.find(key);
        if (open == m_openFaces.end())
            open = m_openFaces.insert(key, Font::open(*face, m_font.size()));
        font = *open;
        if (font && font->glyphForCodePoint(cp) == 0)
            font.reset();
    }
    return *m_substitutes.insert(cp, font);
}

// One face for a whole user-perceived character: the chosen font when it has every visible
// code point; otherwise the substitute for the first it lacks when that one has them all;
// otherwise the chosen font keeps a letter it has (its missing marks show as boxes).
Font LineTypesetter::fontFor(QStringView character)
{
    QList<char32_t> visible;
    for (qsizetype i = 0; i < character.size(); ++i) {
        const char32_t cp = codePointAt(character, i);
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

TypesetCoverage LineTypesetter::coverage(const QString& text)
{
    TypesetCoverage out;
    for (const Character& c : charactersOf(text)) {
        const QStringView character = QStringView(text).mid(c.start, c.end - c.start);
        bool draws = false;
        for (qsizetype i = 0; i < character.size(); ++i) {
            const char32_t cp = codePointAt(character, i);
            if (cp > 0xFFFF)
                ++i;
            draws = draws || (!isInvisible(cp) && !QChar::isSpace(cp));
        }
        if (!draws)
            continue;
        const Font font = fontFor(character);
        bool anyFound = false;
        for (qsizetype i = 0; i < character.size(); ++i) {
            const char32_t cp = codePointAt(character, i);
            if (cp > 0xFFFF)
                ++i;
            if (isInvisible(cp) || QChar::isSpace(cp))
                continue;
            if (font.glyphForCodePoint(cp) != 0)
                anyFound = true;
            else if (m_font.glyphForCodePoint(cp) == 0 && !substituteFor(cp) && !out.missing.contains(cp))
                out.missing.append(cp);
        }
        if (anyFound && !out.faces.contains(font.face()))
            out.faces.append(font.face());
    }
    return out;
}

QList<TypesetRun> LineTypesetter::line(const QString& text)
{
    QList<TypesetRun> out;
    if (text.isEmpty() || text.size() > std::numeric_limits<int32_t>::max())
        return out;
    QList<Character> characters = charactersOf(text);
    resolveLevels(text, characters);
    resolveScripts(text, characters);
    for (Character& c : characters)
        c.font = fontFor(QStringView(text).mid(c.start, c.end - c.start));

    // Per UTF-16 unit, running counts of character starts and of visible code points, so a
    // glyph cluster's characters (for tracking) and visibility are two subtractions.
    QList<qsizetype> starts(text.size() + 1, 0);
    QList<qsizetype> visible(text.size() + 1, 0);
    {
        QList<bool> isStart(text.size(), false);
        for (const Character& c : characters)
            isStart[c.start] = true;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar u = text[i];
            const bool shows = !u.isLowSurrogate() && !isInvisible(codePointAt(text, i));
            starts[i + 1] = starts[i] + (isStart[i] ? 1 : 0);
            visible[i + 1] = visible[i] + (shows ? 1 : 0);
        }
    }

    QList<LogicalRun> runs;
    for (const Character& c : characters) {
        if (!runs.isEmpty() && runs.last().level == c.level && runs.last().script == c.script
            && runs.last().font.face() == c.font->face()) {
            runs.last().end = c.end;
            continue;
        }
        runs.append(LogicalRun{c.start, c.end, c.level, c.script, *c.font});
    }
    QList<UBiDiLevel> runLevels;
    for (const LogicalRun& r : runs)
        runLevels.append(r.level);
    QList<int32_t> visualToLogical(runs.size());
    ubidi_reorderVisual(runLevels.constData(), int32_t(runs.size()), visualToLogical.data());

    double pen = 0.0;
    for (const int32_t logical : visualToLogical) {
        const LogicalRun& r = runs[logical];
        const bool rtl = (r.level & 1) != 0;
        // Tracked text sets no optional ligatures: their letters would stand together while
        // every other pair stands apart.
        const QList<ShapedGlyph> shaped
            = r.font.shape(text, r.start, r.end - r.start, std::uint32_t(r.script), rtl, m_tracking == 0.0);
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

        TypesetRun run{r.font, rtl, {}};
        run.glyphs.reserve(shaped.size());
        for (qsizetype i = 0; i < shaped.size(); ++i) {
            const ShapedGlyph& g = shaped[i];
            const qsizetype end = std::clamp(clusterEnd(g.cluster), g.cluster, r.end);
            const double tracking = m_tracking * double(starts[end] - starts[g.cluster]);
            const bool firstOfCluster = i == 0 || shaped[i - 1].cluster != g.cluster;
            const bool lastOfCluster = i + 1 == shaped.size() || shaped[i + 1].cluster != g.cluster;
            if (rtl && firstOfCluster)
                pen += tracking;
            const bool drawn = g.glyph != Font::invisibleGlyph && visible[end] > visible[g.cluster];
            run.glyphs.append(TypesetGlyph{g.glyph, pen + g.xOffset, g.yOffset, g.cluster, drawn});
            pen += g.advance;
            if (!rtl && lastOfCluster)
                pen += tracking;
        }
        out.append(std::move(run));
    }
    return out;
}

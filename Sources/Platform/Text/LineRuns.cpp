#include "Platform/Text/LineRuns.h"

#include "Platform/Text/Graphemes.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>

namespace {

// Embedding levels by character from the bidirectional algorithm, the paragraph's direction
// taken from its first strong character; all zero when ICU refuses the text. The algorithm
// gives both brackets of a pair one level (its rule N0).
QList<UBiDiLevel> bidiLevels(const QString& text, const QList<LineCharacter>& characters)
{
    QList<UBiDiLevel> out(characters.size(), 0);
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_openSized(int32_t(text.size()), 0, &error), &ubidi_close);
    if (U_FAILURE(error) || !bidi)
        return out;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), UBIDI_DEFAULT_LTR,
                  nullptr, &error);
    const UBiDiLevel* levels = U_SUCCESS(error) ? ubidi_getLevels(bidi.get(), &error) : nullptr;
    if (U_FAILURE(error) || !levels)
        return out;
    for (qsizetype i = 0; i < characters.size(); ++i)
        out[i] = levels[characters[i].start];
    return out;
}

// The brackets open at a point of the line, paired as the bidirectional algorithm pairs them
// (its rule BD16): a closing bracket closes the nearest open bracket of its kind together with
// those opened after it; one that matches none closes nothing. Like the algorithm, it stops
// pairing past 63 open brackets, so a closing bracket never searches further.
class OpenBrackets {
public:
    void open(char32_t bracket, qsizetype character)
    {
        if (m_open.size() == maximumDepth)
            m_full = true;
        if (!m_full)
            m_open.append(Open{canonical(u_getBidiPairedBracket(UChar32(bracket))), character});
    }
    // The character of the opening bracket that `bracket` closes; -1 when it closes none.
    qsizetype close(char32_t bracket)
    {
        if (m_full)
            return -1;
        for (qsizetype i = m_open.size() - 1; i >= 0; --i) {
            if (m_open[i].closing == canonical(bracket)) {
                const qsizetype character = m_open[i].character;
                m_open.resize(i);
                return character;
            }
        }
        return -1;
    }

private:
    static constexpr qsizetype maximumDepth = 63;
    // U+2329 and U+232A are canonically U+3008 and U+3009 and pair with them.
    static char32_t canonical(char32_t bracket)
    {
        return bracket == 0x2329 ? 0x3008 : bracket == 0x232A ? 0x3009 : bracket;
    }
    struct Open {
        char32_t closing;
        qsizetype character;
    };
    QList<Open> m_open; // innermost last
    bool m_full = false;
};

// Scripts by character. Common and inherited characters (spaces, digits, punctuation, marks)
// go with the text before them, or at the start of the line with the first letter after them;
// a closing bracket goes with its opening bracket instead, and the text after it goes on in
// that script: "abc (שלום) def" is "abc (" and ") def" in Latin around the Hebrew word.
QList<hb_script_t> scriptsOf(const QString& text, const QList<LineCharacter>& characters)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    QList<hb_script_t> out(characters.size(), HB_SCRIPT_INVALID);
    hb_script_t current = HB_SCRIPT_INVALID; // until the first letter
    OpenBrackets brackets;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const char32_t cp = LineText::codePointAt(text, characters[i].start);
        const hb_script_t script = hb_unicode_script(unicode, cp);
        if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN) {
            if (current == HB_SCRIPT_INVALID)
                std::fill(out.begin(), out.begin() + i, script);
            current = script;
        } else {
            switch (u_getIntPropertyValue(UChar32(cp), UCHAR_BIDI_PAIRED_BRACKET_TYPE)) {
            case U_BPT_OPEN:
                brackets.open(cp, i);
                break;
            case U_BPT_CLOSE:
                // A pair before the first letter stays unresolved and is filled in with it.
                if (const qsizetype opening = brackets.close(cp); opening >= 0)
                    current = out[opening];
                break;
            default:
                break;
            }
        }
        out[i] = current;
    }
    if (current == HB_SCRIPT_INVALID)
        out.fill(HB_SCRIPT_COMMON);
    return out;
}

struct LogicalRun {
    qsizetype start = 0;
    qsizetype end = 0;
    UBiDiLevel level = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    Font font;
};

// Neighbouring characters of one level, script and face form one run, in text order.
QList<LogicalRun> logicalRuns(const QString& text, const QList<LineCharacter>& characters, const QList<UBiDiLevel>& levels,
                              const QList<hb_script_t>& scripts, const std::function<Font(QStringView)>& fontFor)
{
    QList<LogicalRun> out;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const LineCharacter& c = characters[i];
        Font font = fontFor(QStringView(text).mid(c.start, c.end - c.start));
        if (!out.isEmpty() && out.last().level == levels[i] && out.last().script == scripts[i]
            && out.last().font.face() == font.face()) {
            out.last().end = c.end;
            continue;
        }
        out.append(LogicalRun{c.start, c.end, levels[i], scripts[i], std::move(font)});
    }
    return out;
}

// The runs in the visual order their levels give them, left to right.
QList<LineRun> visualOrder(const QList<LogicalRun>& runs)
{
    QList<UBiDiLevel> levels;
    levels.reserve(runs.size());
    for (const LogicalRun& r : runs)
        levels.append(r.level);
    QList<int32_t> visualToLogical(runs.size());
    ubidi_reorderVisual(levels.constData(), int32_t(runs.size()), visualToLogical.data());
    QList<LineRun> out;
    out.reserve(runs.size());
    for (const int32_t logical : visualToLogical) {
        const LogicalRun& r = runs[logical];
        out.append(LineRun{r.start, r.end, std::uint32_t(r.script), (r.level & 1) != 0, r.font});
    }
    return out;
}

} // namespace

LineRuns LineRuns::cut(const QString& text, const std::function<Font(QStringView)>& fontFor)
{
    LineRuns out;
    if (text.isEmpty() || text.size() > std::numeric_limits<int32_t>::max())
        return out;
    out.characters = LineText::characters(text);
    const QList<UBiDiLevel> levels = bidiLevels(text, out.characters);
    const QList<hb_script_t> scripts = scriptsOf(text, out.characters);
    out.runs = visualOrder(logicalRuns(text, out.characters, levels, scripts, fontFor));
    return out;
}

namespace LineText {

// The same character boundaries as every text limit: ICU's, which keep an emoji or a flag
// beside Thai letters whole (a finder that reads Thai as words splits them).
QList<LineCharacter> characters(const QString& text)
{
    QList<LineCharacter> out;
    const QList<QStringView> found = Graphemes::characters(text);
    out.reserve(found.size());
    for (QStringView character : found) {
        const qsizetype start = character.data() - text.constData();
        out.append(LineCharacter{start, start + character.size()});
    }
    return out;
}

char32_t codePointAt(QStringView text, qsizetype index)
{
    const QChar c = text[index];
    if (c.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[index + 1]);
    return c.unicode();
}

} // namespace LineText

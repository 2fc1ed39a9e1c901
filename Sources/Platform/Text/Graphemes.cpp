#include "Platform/Text/Graphemes.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace Graphemes {

namespace {

// The character boundaries of a text, from its start, by ICU's character iterator. Qt's
// boundary finder is not used: it analyses all of the text it is given for words and lines
// too (with a dictionary for Thai: a pasted Thai text of 256k characters took 1.5 s to cut
// to its first 500), and its Thai tailoring cuts the characters of other scripts that stand
// next to Thai letters into single UTF-16 units, emoji into halves of surrogate pairs. ICU
// reads no further than the boundary it returns, so the first n characters cost about n
// characters' worth whatever the length of the text. A text past 2^31 units (no text a user
// types) is read to that length.
using Iterator = std::unique_ptr<UBreakIterator, decltype(&ubrk_close)>;

// Opening an iterator loads and copies ICU's rules, which costs more than cutting a few
// thousand characters: each thread keeps the iterators it has used and sets each new text on
// one. A few, as one cut can look at a second text while it runs.
class IteratorPool {
public:
    Iterator take(QStringView text)
    {
        const auto* units = reinterpret_cast<const UChar*>(text.utf16());
        UErrorCode error = U_ZERO_ERROR;
        if (!m_free.empty()) {
            Iterator iterator = std::move(m_free.back());
            m_free.pop_back();
            ubrk_setText(iterator.get(), units, std::int32_t(text.size()), &error);
            if (U_SUCCESS(error))
                return iterator;
            error = U_ZERO_ERROR;
        }
        Iterator iterator(ubrk_open(UBRK_CHARACTER, "", units, std::int32_t(text.size()), &error), &ubrk_close);
        if (U_FAILURE(error))
            iterator.reset();
        return iterator;
    }
    void give(Iterator iterator)
    {
        if (iterator && m_free.size() < 4)
            m_free.push_back(std::move(iterator));
    }

private:
    std::vector<Iterator> m_free;
};

IteratorPool& iteratorPool()
{
    thread_local IteratorPool pool;
    return pool;
}

class CharacterBoundaries {
public:
    explicit CharacterBoundaries(QStringView text)
        : m_text(text.left(std::min<qsizetype>(text.size(), std::numeric_limits<std::int32_t>::max())))
        , m_iterator(iteratorPool().take(m_text))
    {
    }
    ~CharacterBoundaries() { iteratorPool().give(std::move(m_iterator)); }
    CharacterBoundaries(const CharacterBoundaries&) = delete;
    CharacterBoundaries& operator=(const CharacterBoundaries&) = delete;

    // The next boundary after the one returned last (after the text's start at first), or -1
    // past the text's end. Without ICU's data every code point is a character of its own.
    qsizetype next()
    {
        if (m_iterator) {
            const std::int32_t boundary = ubrk_next(m_iterator.get());
            return boundary == UBRK_DONE ? -1 : qsizetype(boundary);
        }
        if (m_position >= m_text.size())
            return -1;
        m_position += m_text[m_position].isHighSurrogate() && m_position + 1 < m_text.size()
                && m_text[m_position + 1].isLowSurrogate()
            ? 2
            : 1;
        return m_position;
    }

    // Whether a character starts at `position`.
    bool isBoundary(qsizetype position)
    {
        if (m_iterator)
            return ubrk_isBoundary(m_iterator.get(), std::int32_t(position)) != 0;
        return position <= 0 || position >= m_text.size() || !m_text[position].isLowSurrogate()
            || !m_text[position - 1].isHighSurrogate();
    }

private:
    QStringView m_text;
    Iterator m_iterator;
    qsizetype m_position = 0;
};

// The number of UTF-16 units of the first `maximum` code points of a character.
qsizetype codePointPrefixLength(QStringView character, qsizetype maximum)
{
    qsizetype units = 0;
    for (qsizetype n = 0; n < maximum && units < character.size(); ++n)
        units += character[units].isHighSurrogate() && units + 1 < character.size() && character[units + 1].isLowSurrogate()
            ? 2
            : 1;
    return units;
}

// Whether `next` would join the character `previous` instead of starting a character of its
// own. Decided by `previous` and the first code point of `next` alone: `previous` starts at a
// boundary, and a boundary depends on nothing before the character it ends.
bool joins(QStringView previous, QStringView next)
{
    QString pair = previous.toString();
    pair += next.left(codePointPrefixLength(next, 1));
    return !CharacterBoundaries(pair).isBoundary(previous.size());
}

} // namespace

qsizetype count(const QString& text)
{
    CharacterBoundaries boundaries(text);
    qsizetype n = 0;
    while (boundaries.next() != -1)
        ++n;
    return n;
}

bool exceeds(const QString& text, qsizetype limit)
{
    if (limit < 0)
        return true;
    // Every character holds at least one UTF-16 unit: a short text cannot be too long.
    if (text.size() <= limit)
        return false;
    CharacterBoundaries boundaries(text);
    qsizetype n = 0;
    while (boundaries.next() != -1)
        if (++n > limit)
            return true;
    return false;
}

QString prefix(const QString& text, qsizetype maximum)
{
    if (maximum <= 0)
        return QString();
    if (text.size() <= maximum)
        return text;
    CharacterBoundaries boundaries(text);
    qsizetype position = 0;
    for (qsizetype n = 0; n < maximum; ++n) {
        const qsizetype next = boundaries.next();
        if (next == -1)
            return text;
        position = next;
    }
    return text.left(position);
}

QList<QStringView> characters(QStringView text)
{
    QList<QStringView> out;
    CharacterBoundaries boundaries(text);
    qsizetype start = 0;
    for (qsizetype end = boundaries.next(); end != -1; end = boundaries.next()) {
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

QString withoutLoneSurrogates(const QString& text, qsizetype* removed)
{
    const auto lone = [&text](qsizetype i) {
        const QChar c = text[i];
        if (c.isHighSurrogate())
            return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
        return c.isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate());
    };
    qsizetype first = 0;
    while (first < text.size() && !lone(first))
        ++first;
    if (removed)
        *removed = 0;
    if (first == text.size())
        return text;
    QString out;
    out.reserve(text.size() - 1);
    out.append(QStringView(text).left(first));
    qsizetype count = 0;
    for (qsizetype i = first; i < text.size(); ++i) {
        if (lone(i))
            ++count;
        else
            out.append(text[i]);
    }
    if (removed)
        *removed = count;
    return out;
}

BoundedText boundedText(const QString& text, qsizetype maximumCharacters, qsizetype maximumCodePoints)
{
    BoundedText result;
    if (maximumCharacters <= 0 || maximumCodePoints <= 0) {
        result.charactersLeftOut = !text.isEmpty();
        return result;
    }
    const QString whole = withoutLoneSurrogates(text, &result.loneSurrogates);
    CharacterBoundaries boundaries(whole);
    QString out;
    qsizetype start = 0;
    qsizetype kept = 0;
    // Where the last character kept starts in `out` when it was cut; -1 when it is whole (a
    // whole character ends where it ends in the text, so the next one still starts a
    // character of its own).
    qsizetype cutStart = -1;
    bool changed = false;
    while (kept < maximumCharacters) {
        const qsizetype end = boundaries.next();
        if (end == -1)
            break;
        const QStringView character = QStringView(whole).mid(start, end - start);
        start = end;
        if (cutStart >= 0 && joins(QStringView(out).mid(cutStart), character)) {
            // Joined to a cut character, it would be cut off again.
            changed = true;
            continue;
        }
        const qsizetype units = codePointPrefixLength(character, maximumCodePoints);
        cutStart = units < character.size() ? out.size() : -1;
        if (units < character.size()) {
            changed = true;
            ++result.shortenedCharacters;
        }
        out += character.left(units);
        ++kept;
    }
    result.charactersLeftOut = start < whole.size();
    // Unchanged, the result shares the text's storage.
    result.text = changed ? out : whole.left(start);
    return result;
}

} // namespace Graphemes

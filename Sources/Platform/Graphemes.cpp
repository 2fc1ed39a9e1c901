#include "Graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Graphemes {

qsizetype count(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1)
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
    // Counted over a growing window of the text. Every boundary the window shows before its
    // own end is a boundary of the whole text too (a boundary depends only on what precedes
    // it and the unit right after it), so more than `limit` characters in a window means
    // more than `limit` in the text. Only a window holding the whole text can say no.
    qsizetype window = std::min(text.size(), 2 * limit + 64);
    for (;;) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), window);
        qsizetype n = 0;
        while (finder.toNextBoundary() != -1)
            if (++n > limit)
                return true;
        if (window == text.size())
            return false;
        window = window > text.size() / 2 ? text.size() : 2 * window;
    }
}

QString prefix(const QString& text, qsizetype maximum)
{
    if (maximum <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    qsizetype position = 0;
    while (n < maximum) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++n;
    }
    return text.left(position);
}

} // namespace Graphemes

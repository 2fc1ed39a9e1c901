#pragma once
#include <QList>
#include <QString>
#include <QStringView>

// Text limits count user-perceived characters (extended grapheme clusters), not bytes or
// UTF-16 units: an emoji ZWJ sequence or a letter with combining marks is one character.
namespace Graphemes {

qsizetype count(const QString& text);
// Whether the text has more than `limit` characters. Stops once the limit is passed, so a
// huge text costs about as much as a text of the limit's length.
bool exceeds(const QString& text, qsizetype limit);
// The first `maximum` characters of the text (the whole text when it is shorter). Reads only
// as far into the text as those characters reach, so a huge text costs about as much as a
// text of `maximum` characters.
QString prefix(const QString& text, qsizetype maximum);
// The characters of the text in order, as views into it.
QList<QStringView> characters(QStringView text);
// The text without its lone surrogates: halves of a surrogate pair without their other half.
// They are no characters (no font has a glyph for one, and UTF-8 cannot hold one), so text
// that is set or kept leaves them out. `removed`, when given, receives how many went. The
// text itself (sharing its storage) when it has none.
QString withoutLoneSurrogates(const QString& text, qsizetype* removed = nullptr);

// What bounded() made of a text, and what it left out.
struct BoundedText {
    QString text;
    qsizetype loneSurrogates = 0;      // lone surrogates left out (withoutLoneSurrogates)
    qsizetype shortenedCharacters = 0; // characters cut to the code-point bound
    bool charactersLeftOut = false;    // characters past the character bound were left out
    bool changed() const { return loneSurrogates > 0 || shortenedCharacters > 0 || charactersLeftOut; }
};

// The first `maximumCharacters` characters of the text without its lone surrogates, each cut
// to its first `maximumCodePoints` code points: a character may carry any number of combining
// marks or joined parts, and the work of laying it out grows faster than its length. A cut
// character that would join the character after it (a Hangul syllable or an emoji sequence
// left open) takes nothing of it: that character goes, so every character of the result is
// within the bound and cutting the result again changes nothing. Apart from one pass over the
// text for lone surrogates, reads only as far as the characters it keeps reach, and the
// characters it drops.
BoundedText boundedText(const QString& text, qsizetype maximumCharacters, qsizetype maximumCodePoints);
inline QString bounded(const QString& text, qsizetype maximumCharacters, qsizetype maximumCodePoints)
{
    return boundedText(text, maximumCharacters, maximumCodePoints).text;
}

} // namespace Graphemes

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
// The first `maximumCharacters` characters of the text, each cut to its first
// `maximumCodePoints` code points: a character may carry any number of combining marks or
// joined parts, and the work of laying it out grows faster than its length. A cut character
// that would join the character after it (a Hangul syllable or an emoji sequence left open)
// takes nothing of it: that character goes, so every character of the result is within the
// bound and cutting the result again changes nothing. Reads only as far as the characters it
// keeps reach, apart from characters it drops.
QString bounded(const QString& text, qsizetype maximumCharacters, qsizetype maximumCodePoints);

} // namespace Graphemes

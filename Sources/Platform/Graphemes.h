#pragma once
#include <QString>

// Text limits count user-perceived characters (extended grapheme clusters), not bytes or
// UTF-16 units: an emoji ZWJ sequence or a letter with combining marks is one character.
namespace Graphemes {

qsizetype count(const QString& text);
// Whether the text has more than `limit` characters. Stops once the limit is passed, so a
// huge text costs about as much as a text of the limit's length.
bool exceeds(const QString& text, qsizetype limit);
// The first `maximum` characters of the text (the whole text when it is shorter).
QString prefix(const QString& text, qsizetype maximum);

} // namespace Graphemes

#pragma once
#include <QString>

// Text limits count user-perceived characters (extended grapheme clusters), not bytes or
// UTF-16 units: an emoji ZWJ sequence or a letter with combining marks is one character.
namespace Graphemes {

qsizetype count(const QString& text);
// The first `maximum` characters of the text (the whole text when it is shorter).
QString prefix(const QString& text, qsizetype maximum);

} // namespace Graphemes

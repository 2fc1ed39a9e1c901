#pragma once
#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>

#include "Platform/Text/FontEngine.h"

// One user-perceived character of a line (a letter with its marks, an emoji sequence): the
// UTF-16 range [start, end).
struct LineCharacter {
    qsizetype start = 0;
    qsizetype end = 0;
};

// A stretch of a line shaped at once: one face, one script, one direction.
struct LineRun {
    qsizetype start = 0; // UTF-16 range in the line
    qsizetype end = 0;
    std::uint32_t script = 0; // ISO 15924 tag as HarfBuzz spells it
    bool rightToLeft = false;
    Font font;
};

// The first step of setting a line: cutting it into runs. Directions come from the Unicode
// bidirectional algorithm (ICU's), the paragraph's taken from its first strong character;
// scripts from the characters, common ones (spaces, digits, punctuation, marks) going with
// the text before them and a closing bracket with its opening one; faces from `fontFor`, which
// chooses the face of one user-perceived character. The line typesetter shapes and places
// the runs.
struct LineRuns {
    QList<LineCharacter> characters; // in text order
    QList<LineRun> runs;             // in visual order, left to right

    // `text` is one line of at most INT32_MAX UTF-16 units, ICU's limit.
    static LineRuns cut(const QString& text, const std::function<Font(QStringView)>& fontFor);
};

// How the typesetter reads a line.
namespace LineText {

// The user-perceived characters of a text, in order.
QList<LineCharacter> characters(const QString& text);
// The code point that starts at a UTF-16 index; a lone surrogate stands for itself.
char32_t codePointAt(QStringView text, qsizetype index);

} // namespace LineText

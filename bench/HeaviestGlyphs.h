#pragma once
// Lettering benchmarks take the CJK characters whose outlines cost a face most, so a keystroke
// or a layout measures the heaviest text the sheet accepts.

#include <QList>
#include <QPair>
#include <QString>
#include <algorithm>
#include <optional>

#include "Platform/Text/FontEngine.h"

// The `count` CJK characters whose glyphs have the most outline elements in `face`.
inline QString heaviestCjkIn(const FontFace& face, qsizetype count)
{
    const std::optional<Font> font = Font::open(face, 100.0);
    if (!font)
        return QString();
    QList<QPair<qsizetype, char32_t>> sizes;
    for (char32_t c = 0x4E00; c <= 0x9FFF; ++c)
        if (const std::uint32_t glyph = font->glyphForCodePoint(c))
            if (const std::optional<GeometryPath> path = font->glyphPath(glyph))
                sizes.append({path->elements().size(), c});
    std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QString text;
    for (qsizetype i = 0; i < std::min(count, sizes.size()); ++i)
        text += QString::fromUcs4(&sizes[i].second, 1);
    return text;
}

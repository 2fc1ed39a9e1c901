#pragma once
#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

// Every symbol name the views use maps to an icon here; no view loads icons by itself.
// Icons are drawn as line art in the palette's text colour at paint time, so they follow
// the light and dark themes without being rebuilt. Desktop theme icons are not used: the
// symbolic ones are drawn black whatever the palette, and Debian's base Qt has no SVG icon
// engine to read them. A name without a drawing of its own gets a lettered tile.
namespace IconRegistry {

QIcon icon(const QString& symbol);
// The same drawing in a fixed colour (the accent of a selected tool, a warning's orange). The
// same symbol in the same colour is the same icon (kept as KeptIcons keeps them).
QIcon icon(const QString& symbol, const QColor& color);
// Whether the symbol has a drawing of its own (the rest use the fallbacks).
bool hasDrawing(const QString& symbol);
// Every symbol with a drawing of its own, sorted.
QStringList drawnSymbols();

} // namespace IconRegistry

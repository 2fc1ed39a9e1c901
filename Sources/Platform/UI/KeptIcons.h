#pragma once
#include <QColor>
#include <QIcon>
#include <QString>
#include <functional>

// Icons the program draws itself (colour swatches, tinted symbols, wells), kept by what they
// show. Qt keeps the pictures it makes of a pixmap icon in its pixmap cache under that icon's
// own key: an icon drawn anew for each view or each paint leaves pictures there that no later
// view ever finds, until the cache is full. Handing out the same QIcon for the same drawing lets
// every view reuse them. The most recently used few hundred icons are kept; Qt's pictures of
// one that is dropped age out of its cache. Main thread only.
namespace KeptIcons {

// The icon `make` draws for `key`: made on its first use, the same QIcon (and cacheKey) after.
// The key names everything the drawing depends on (its kind, colours, size).
QIcon icon(const QString& key, const std::function<QIcon()>& make);

// The swatch of a colour button: a 48 × 24 rounded rectangle in `color` with a faint outline.
QIcon colourSwatch(const QColor& color);

// A colour as a part of a key, exactly (every channel at 16 bits, with its alpha).
QString colorKey(const QColor& color);

} // namespace KeptIcons

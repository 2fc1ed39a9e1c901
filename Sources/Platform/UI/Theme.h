#pragma once
#include <QColor>
#include <QObject>
#include <QPalette>
#include <QRect>

class QAbstractButton;
class QLabel;
class QPainter;
class QWidget;

#include "Platform/Core/AppTheme.h"

// Light, dark and system appearances on the Fusion style. Qt cannot switch the platform's
// colour scheme, so each theme is a palette; the system theme keeps the desktop's palette
// and only takes the application's accent colour.
namespace Theme {

// The application's tint: sRGB (0.4, 0.36, 0.86).
QColor accent();
// The accent at `alpha`, for tints behind chosen or highlighted items.
QColor accentTint(float alpha);
// Makes `painter` fill antialiased shapes with the accent at `alpha`, without an outline.
void fillWithAccent(QPainter& painter, float alpha);
QPalette palette(AppTheme theme, const QPalette& systemPalette);
bool isDark(const QPalette& palette);

// Sets Fusion (once) and the theme's palette on the running application.
void apply(AppTheme theme);

// Semantic colours the views share. The text colours are opaque mixes of the palette's text
// into its window colour, so they read the same on every panel (window, base, button) and
// stay at least 4.5:1 against each in the light and dark themes.
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
QColor faintFill(const QPalette& palette);
// The signal colours for fills, dots and symbols.
QColor orange();
QColor green();
QColor red();
// The same signals and the accent as text: darker on a light window, lighter on a dark one.
QColor accentText(const QPalette& palette);
QColor orangeText(const QPalette& palette);
QColor greenText(const QPalette& palette);
QColor redText(const QPalette& palette);
// The frame around the control that has the keyboard's focus, where the control draws it
// itself: the accent as text, which stands out from the window in either theme.
QColor focusFrame(const QPalette& palette);
// Strokes that frame, 2 pixels wide, just inside `rect`.
void paintFocusFrame(QPainter& painter, const QRect& rect, const QPalette& palette, qreal radius);

// What a text or a line means, rather than its colour: a widget given a tone takes the
// tone's colour from the current palette and takes it again whenever the palette changes,
// so a view switched to another theme at run time reads exactly like one built in it.
enum class Tone { primary, secondary, tertiary, accent, green, orange, red, hairline };
QColor toneColor(Tone tone, const QPalette& palette);
void setTone(QWidget* widget, Tone tone);
// Colours a widget's text. A colour that is one of the theme's tones (or a signal colour)
// becomes that tone and follows the theme; any other colour is kept as given.
void setTextColor(QWidget* widget, const QColor& color);
// Shows `symbol` at `size` pixels in a label, in the tone's colour of the current theme.
void setSymbol(QLabel* label, const QString& symbol, int size, Tone tone);
// A button that carries the window's main action: white text on the accent, in the current
// theme's colours.
void makeProminent(QAbstractButton* button);
// A checkable button of a segmented picker: the chosen segment is filled with the selection
// colours (Fusion's sunken look alone reads as the unchosen one on a dark palette).
void makeSegment(QAbstractButton* button);

} // namespace Theme

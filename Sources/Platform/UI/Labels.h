#pragma once
#include <QColor>
#include <QFont>
#include <QString>

#include "Platform/UI/Theme.h"

class QFrame;
class QLabel;
class QWidget;

// The plain labels the sheets are built from. Text is always plain, so a name or a
// message from a file or the network is shown as written, never as markup.
namespace Labels {

struct Style {
    qreal scale = 1.0;     // of the application font
    bool bold = false;     // semibold headings
    bool secondary = false; // the palette's secondary text colour
    QColor color{};        // a fixed colour (orange issue, green success); wins over secondary
    bool monospaced = false;
    bool wrap = false;
    bool selectable = false;
};

QLabel* text(const QString& text, QWidget* parent, const Style& style = {});
// A symbol of the icon registry at `size` pixels, in `color` or the text colour.
QLabel* icon(const QString& symbol, int size, QWidget* parent, const QColor& color = {});
// A plain label in the parent's font scaled by `scale`, at `weight`, optionally secondary.
QLabel* weighted(const QString& text, QWidget* parent, qreal scale = 1.0, QFont::Weight weight = QFont::Normal,
                 bool secondary = false);
// The font at `points` and `weight`.
QFont sized(QFont font, double points, QFont::Weight weight = QFont::Normal);
// The system's fixed-pitch font at `points`, for figures that line up.
QFont monospaced(qreal points);
// A plain label at `points`, in `color` when one is given.
QLabel* atSize(const QString& text, QWidget* parent, double points, const QColor& color = {});
// A one-pixel line in the text colour at 15 % between rows of a panel.
QFrame* hairline(QWidget* parent);
// A plain-text label in `font`. A tone other than primary colours it and follows the theme;
// primary keeps the palette's own text colour.
QLabel* label(const QString& text, QWidget* parent, const QFont& font, Theme::Tone tone = Theme::Tone::primary,
              bool wrap = false);
// The same in `color` (a colour of one of the theme's tones becomes that tone); an invalid
// colour keeps the palette's text colour.
QLabel* label(const QString& text, QWidget* parent, const QFont& font, const QColor& color, bool wrap = false);

// How a divider is drawn.
enum class Line {
    sunken,   // the style's sunken line
    hairline, // a plain line in the hairline tone, in the room a frame line takes
    faint,    // one pixel of the text colour at 12 %, taken from the palette when painted
};
// A line between regions.
QFrame* divider(QWidget* parent, bool vertical = false, Line line = Line::sunken);
// Restyles an existing label (used when a line changes colour with its state).
void apply(QLabel* label, const Style& style);

} // namespace Labels

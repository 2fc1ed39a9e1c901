#pragma once
#include <QList>
#include <Qt>

class QScrollArea;
class QWidget;

// The scroll areas of the panels and sheets.
namespace ScrollAreas {

// A frameless area whose content takes its width, so it never scrolls sideways; `vertical`
// says when its vertical bar shows. It follows the focus as `followFocus` says.
QScrollArea* frameless(QWidget* parent, Qt::ScrollBarPolicy vertical = Qt::ScrollBarAsNeeded);

// Keeps the keyboard's focus on what the user sees in `area`:
// - the area is a stop for Tab only while its keys scroll something shown, that is while its
//   content is larger than the area and holds no control that takes the focus itself (those
//   controls are the stops then); while it holds the focus it draws the theme's focus frame;
// - whichever way a control inside it, or inside any other scroll area of the application,
//   gets the focus (Tab, Shift+Tab, a mnemonic, a click on its label, the program), every
//   scroll area holding the control scrolls until it shows (see `reveal`).
void followFocus(QScrollArea* area);

// The room kept between a control the focus scrolls into view and the area's edge, so its
// focus frame shows.
inline constexpr int focusMargin = 4;

// The scroll areas whose content holds `widget`, the innermost first.
QList<QScrollArea*> holding(const QWidget* widget);
// Scrolls every area that holds `widget`, the innermost first, until the whole widget shows
// with `margin` pixels around it where there is room; a widget larger than an area shows from
// its top (its leading edge).
void reveal(QWidget* widget, int margin);

} // namespace ScrollAreas

#pragma once
#include <QSize>

class QDialog;
class QWidget;

// Sheets are designed at fixed sizes that suit the default window. On a small screen (a
// 1366 × 768 laptop, at 100 %, 125 % or 150 %) a sheet keeps that size as its preferred one and
// shrinks to the window it belongs to, down to what its layout needs: its lists, canvases and
// scroll areas take the difference. Where even that is taller than the room, everything between
// its header and its footer scrolls, so its header and footer, with its buttons, stay in view.
namespace SheetFit {

// The name of the scroll area that holds a sheet's body once its screen is too small for it.
inline constexpr const char* bodyName = "sheetFitBody";

// The room a sheet has over `host`: the host window's size less a margin, so the sheet's
// edges stay visible, and never more than the screen's available area holds with the
// sheet's title bar and borders.
QSize room(const QWidget* host);
// Bounds `sheet` to the room over `host` when its designed size does not fit there, and
// centres it on the host's window inside that window's screen.
void fitToHost(QDialog* sheet, const QWidget* host);

} // namespace SheetFit

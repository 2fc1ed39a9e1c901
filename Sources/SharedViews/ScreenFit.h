#pragma once
#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

class QScreen;
class QWidget;

// Windows are designed at sizes that suit a desktop screen. On a smaller one (a 1366 × 768
// laptop, or a large panel at scale 2) a window takes the room the screen's available area
// has, never more, and a stored frame from a larger screen is brought onto the current one.
namespace ScreenFit {

// `frame` (a window's frame: its content and the decoration around it) moved, and shrunk where
// it must be, so that it lies inside `available`; never smaller than `minimum`.
QRect fitted(QRect frame, QRect available, QSize minimum = {});

// The decoration a top-level window on this platform gets around its content: the window's own
// once it has one, another shown window's before that, else none.
QMargins frameMargins(const QWidget* window);

// Sizes and places `window` before it is shown: `designed` (the content's size) centred on the
// screen where the screen's available area holds it, fitted to that area otherwise. A `stored`
// frame is kept where it lies inside the area of the screen it was on, and fitted to that
// screen (or the primary one) otherwise. The decoration a window manager adds is known only
// once the window is on screen: from then on, whenever it becomes known or changes, the
// window is kept inside (keepInside).
void openAt(QWidget* window, QSize designed, const std::optional<QRect>& stored = std::nullopt);

// Moves and shrinks a shown window whose frame reaches past its screen's available area: the
// decoration is only known once the window is on screen.
void keepInside(QWidget* window);

// Centres `window` (a sheet or a secondary window) on `parent`'s window, inside the available
// area of the parent's screen; like openAt, kept inside once its decoration is known.
void centreOn(QWidget* window, const QWidget* parent);

} // namespace ScreenFit

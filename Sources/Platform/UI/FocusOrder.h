#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

// The order in which Tab walks a window: region by region as the window reads (each region a
// widget and everything in it), and inside a region in the order its widgets were made, which
// is the order the region lays them out. Qt's own walk follows only the order of making over
// the whole window, so a panel made later (a column shown again, a tab's fields built anew)
// would come after everything else. Widgets of no region come last.
namespace FocusOrder {

// The widgets Tab stops at in `window`, in order: those that take focus from Tab, are shown
// and enabled, and pass no focus on to another widget.
QList<QWidget*> stops(QWidget* window, const QList<QPointer<QWidget>>& regions);

// The stop after `current` (before it, for Shift+Tab), going round at the end; the first (or
// last) stop when `current` is none of the window's widgets. Null when the window has no stop.
QWidget* next(QWidget* window, const QList<QPointer<QWidget>>& regions, QWidget* current, bool forward);

// Moves the focus as Tab (or Shift+Tab) does and scrolls every scroll area around the new
// focus so that it shows. False when there is no stop to go to.
bool move(QWidget* window, const QList<QPointer<QWidget>>& regions, bool forward);

} // namespace FocusOrder

#pragma once

class QObject;
class QWindow;

// A sheet belongs to its window: while one is shown, the window's keys are the sheet's. Qt lets
// the window manager give the keys to a window that a modal dialog blocks (a click on it, a
// switch to it), and then drops every key and close request that reaches it, so the user
// behind a sheet has no way to answer the sheet or to quit. Here, whenever a window that a
// modal dialog blocks gets the keys, the dialog that blocks it comes to the front with them:
// the innermost one (an alert over a sheet, rather than the sheet beneath it).
namespace SheetFocus {

// From now on, for as long as `context` lives.
void bringSheetsForward(QObject* context);

// The window that should have the keys in place of `window`: the modal window that blocks it,
// or the one that blocks that in turn, up to one nothing blocks; null when nothing blocks
// `window`. Whether one blocks another is decided as Qt decides it, which depends on the order
// they were shown in: windows shown before bringSheetsForward count as shown first.
QWindow* frontOf(QWindow* window);

} // namespace SheetFocus

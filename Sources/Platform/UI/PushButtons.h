#pragma once
#include <QString>

class QDialog;
class QHBoxLayout;
class QIcon;
class QPushButton;
class QToolButton;
class QWidget;

// The push buttons of the sheets and panels.
namespace PushButtons {

// A button that Return does not press: only a sheet's own default button answers Return.
QPushButton* plain(const QString& text, QWidget* parent);
QPushButton* plain(const QIcon& icon, const QString& text, QWidget* parent);
// The sheet's default button: the one Return presses.
QPushButton* primary(const QString& text, QWidget* parent);
// "Cancel": closes the sheet without a change.
QPushButton* cancel(QDialog* sheet, QWidget* parent);
// The foot of a sheet: `status` on the left, Cancel on the right, the room of a sheet's edge
// around them; the sheet adds its own buttons after Cancel.
QHBoxLayout* cancelRow(QDialog* sheet, QWidget* status, int spacing);

// A menu button's drop-down arrow on its right, centred on the middle line as the text is
// (the style puts it on the button's bottom edge), the text kept clear of it. Adds to the
// button's style sheet, so call it after setting one.
void centreMenuArrow(QToolButton* button);

// A flat menu button of the side panels: a soft grey fill with rounded corners and no edge of
// the style's own, its drop-down arrow centred (as centreMenuArrow), and the theme's focus
// frame around it while it has the keyboard's focus, in the colours of the theme shown (the
// theme's focus frame is its palette's link colour).
// `extraRules` adds declarations to the button's rule (as "text-align: left;").
void flatMenuButton(QToolButton* button, const QString& extraRules = QString());

} // namespace PushButtons

#pragma once

class QDialog;
class QIcon;
class QPushButton;
class QString;
class QWidget;

// The push buttons of the sheets and panels.
namespace PushButtons {

// A button that Return does not press: only a sheet's own default button answers Return.
QPushButton* plain(const QString& text, QWidget* parent);
QPushButton* plain(const QIcon& icon, const QString& text, QWidget* parent);
// "Cancel": closes the sheet without a change.
QPushButton* cancel(QDialog* sheet, QWidget* parent);

} // namespace PushButtons

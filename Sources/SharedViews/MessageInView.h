#pragma once
#include <QString>
#include <optional>

class QLabel;
class QWidget;

// A message, an error or a validation line that an action puts into a scrolling sheet is read
// where the sheet scrolled it: on a small screen it may land below the fold, and the user sees
// only that nothing happened. Every scrolling sheet shows such lines through here, so the line
// is brought into view whenever it appears or says something new.
namespace MessageInView {

// Shows `text` in `label`, and `row` (the line that holds it: an icon beside the label, or the
// label itself) only while there is a text. A text other than the one shown is news: the row is
// scrolled into view.
void show(QWidget* row, QLabel* label, const std::optional<QString>& text);
// Scrolls every scroll area that holds `widget` so that the widget is in view, once the
// pending layouts have placed it.
void reveal(QWidget* widget);

} // namespace MessageInView

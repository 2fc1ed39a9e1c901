#pragma once

class QToolButton;
class QWidget;

// A disclosure: a checkable arrow button that shows or hides the body below it.
namespace Disclosure {

// Shows the button and its body open or closed as the state has it, without the button
// announcing a toggle back.
void setOpen(QToolButton* toggle, QWidget* body, bool open);

} // namespace Disclosure

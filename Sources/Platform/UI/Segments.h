#pragma once

class QButtonGroup;

// The segmented pickers: an exclusive group of checkable buttons side by side.
namespace Segments {

// Makes the picker one stop for Tab, at its chosen segment (at its first while none is
// chosen), where Left and Right (Up and Down too) choose the segment beside it, as a click on
// it would, and take the focus along. A click does not take the focus from where the keys
// were: the canvas keeps its keys when the preview switch is clicked.
void keyboardPicker(QButtonGroup* group);

} // namespace Segments

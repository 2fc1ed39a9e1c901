#pragma once
#include <QString>

// Key recognition of the Bézier outline editor.
namespace BezierEditorKeyboard {

// Backspace or forward delete, by key code or by the character the press produced
// (U+0008, U+007F, or U+F728, the forward-delete function key character).
bool isDelete(int key, const QString& characters);

} // namespace BezierEditorKeyboard

/*
 * Recognises a delete press when either the key code or the whole produced text matches; one
 * suffices.
 */
#include "Editors/BezierEditorKeyboard.h"

#include <Qt>

namespace BezierEditorKeyboard {

bool isDelete(int key, const QString& characters)
{
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
        return true;
    return characters == QString(QChar(0x0008)) || characters == QString(QChar(0x007F)) || characters == QString(QChar(0xF728));
}

} // namespace BezierEditorKeyboard

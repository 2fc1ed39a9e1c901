#pragma once
#include <QString>

#include "Model/Models.h"

class StitchDocument;

// Presence and enabling of the main toolbar's items and the project menu's entries.
namespace MainToolbar {

struct State {
    bool undo = false;           // present
    bool undoEnabled = false;
    bool redo = false;
    bool redoEnabled = false;
    bool createEnabled = false;
    bool aiEnabled = false;
    bool save = false;
    bool exportDST = false;
    bool exportEnabled = false;
    bool documentEntries = false; // versions, production job, lettering in the project menu
    bool patchBuilderEnabled = true;
    QString appearanceSymbol;
};

State state(const StitchDocument* document, bool isImporting, AppTheme theme);

} // namespace MainToolbar

/*
 * Works out the toolbar's state in one pass from the current document, the import flag and the
 * theme; nothing is kept between calls, so the result holds only until one of them changes.
 */
#include "Workspace/MainToolbar.h"

#include "Document/StitchDocument.h"
#include "Workspace/WorkspaceBars.h"

namespace MainToolbar {

State state(const StitchDocument* document, bool isImporting, AppTheme theme)
{
    State s;
    const bool hasDocument = document != nullptr;
    s.undo = s.redo = s.save = s.exportDST = s.documentEntries = hasDocument;
    s.undoEnabled = hasDocument && document->canUndo();
    s.redoEnabled = hasDocument && document->canRedo();
    s.createEnabled = !isImporting;
    s.aiEnabled = hasDocument && !isImporting;
    s.exportEnabled = hasDocument && ExportButton::isEnabled(*document);
    // Stays enabled with no document; only a document that holds raw stitches turns it off.
    s.patchBuilderEnabled = !(hasDocument && document->rawStitches().has_value());
    s.appearanceSymbol = theme == AppTheme::dark ? QStringLiteral("moon") : QStringLiteral("circle.lefthalf.filled");
    return s;
}

} // namespace MainToolbar

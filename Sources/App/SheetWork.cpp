/*
 * Tracks open sheets in one list of non-owning pointers; destroying a sheet removes its entry.
 */
#include "App/SheetWork.h"

namespace {

// Main thread only, as every sheet.
QList<SheetWork*>& shownSheets()
{
    static QList<SheetWork*> sheets;
    return sheets;
}

} // namespace

SheetWork::~SheetWork() { closed(this); }

QList<SheetWork*> SheetWork::shown() { return shownSheets(); }

void SheetWork::opened(SheetWork* sheet)
{
    // A sheet opened again keeps its old place.
    if (sheet && !shownSheets().contains(sheet))
        shownSheets().prepend(sheet);
}

void SheetWork::closed(SheetWork* sheet) { shownSheets().removeAll(sheet); }

#pragma once

class QBoxLayout;

// Lists of row widgets rebuilt in place, above the stretch that closes their layout.
namespace RowLists {

// Removes every row before the layout's last item (its stretch). The widgets are hidden now
// and deleted later: a row's own button may be the one whose click changed the list.
void clearAboveStretch(QBoxLayout* layout);

} // namespace RowLists

#pragma once
#include <QListView>
#include <optional>

class QKeyEvent;

// A list of rows in one column whose keys choose a row as a click does: Up, Down, Home, End
// and the page keys move from the chosen row to the row they reach; sideways nothing moves.
class KeyedListView : public QListView {
public:
    using QListView::QListView;

protected:
    // The move a key asks for, the key taken; none for Left and Right (taken, nothing moves)
    // and for every other key (handed to the list).
    std::optional<CursorAction> takeMoveKey(QKeyEvent* event);
    // The row `action` reaches from row `from`, which becomes the current row; with no row to
    // move from (`from` < 0), the first row (the last one for Up and End). Invalid when the
    // list is empty or the move reaches no row.
    QModelIndex rowReached(CursorAction action, int from);
};

/*
 * Splits a key press into two steps: the cursor action it asks for, then the row that action
 * reaches from a given row. Neither step changes the selection.
 */
#include "Platform/UI/KeyedListView.h"

#include <QKeyEvent>

std::optional<QAbstractItemView::CursorAction> KeyedListView::takeMoveKey(QKeyEvent* event)
{
    CursorAction action;
    switch (event->key()) {
    case Qt::Key_Up: action = MoveUp; break;
    case Qt::Key_Down: action = MoveDown; break;
    case Qt::Key_Home: action = MoveHome; break;
    case Qt::Key_End: action = MoveEnd; break;
    case Qt::Key_PageUp: action = MovePageUp; break;
    case Qt::Key_PageDown: action = MovePageDown; break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The rows stand in one column: sideways the choice stays, and the arrow goes
        // nowhere else either.
        event->accept();
        return std::nullopt;
    default:
        QListView::keyPressEvent(event);
        return std::nullopt;
    }
    event->accept();
    return action;
}

QModelIndex KeyedListView::rowReached(CursorAction action, int from)
{
    const int rows = model() ? model()->rowCount() : 0;
    if (rows == 0)
        return {};
    // With five rows and no start, Up and End give row 4, the other moves row 0.
    if (from < 0)
        return model()->index(action == MoveUp || action == MoveEnd ? rows - 1 : 0, 0);
    // moveCursor starts from the current index, so `from` has to become current first; NoUpdate
    // leaves the selection as it was.
    selectionModel()->setCurrentIndex(model()->index(from, 0), QItemSelectionModel::NoUpdate);
    return moveCursor(action, Qt::NoModifier);
}

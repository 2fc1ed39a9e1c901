#pragma once
#include <QDialog>

#include "Workspace/CommandPaletteController.h"

class QLabel;
class QLineEdit;
class QListWidget;

// The searchable list of workspace commands, run from the mouse or the keys alone. One row is
// highlighted: the first match as the user types, moved with Up and Down from the search field
// (or with the arrows in the list). A click on a command, or Return or Enter, closes the palette
// and runs the clicked or highlighted command shortly after; Escape and "Close" close it running
// nothing, and so does Return when nothing matches. A search that matches nothing says so in
// the list's place.
class CommandPaletteView : public QDialog {
    Q_OBJECT

public:
    CommandPaletteView(VantorStore* store, StitchDocument* document, std::function<void()> lettering, QWidget* parent = nullptr);

    CommandPaletteController* controller() const { return m_controller; }
    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    // Shown in the list's place when the search matches no command.
    QLabel* noMatchLabel() const { return m_noMatch; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Moves the highlight by `rows`, stopping at the first and the last row.
    void moveHighlight(int rows);
    void runHighlighted();

    CommandPaletteController* m_controller = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_noMatch = nullptr;
};

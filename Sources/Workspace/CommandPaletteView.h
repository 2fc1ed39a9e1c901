#pragma once
#include <QDialog>

#include "Workspace/CommandPaletteController.h"

class QLabel;
class QLineEdit;
class QListWidget;

// The searchable list of workspace commands. A click on a command, or Return on the row that
// has the keyboard focus, closes the palette and runs the command shortly after; Escape and
// "Close" close it running nothing, and so does Return in the search field. A search that
// matches nothing says so in the list's place.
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

    CommandPaletteController* m_controller = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_noMatch = nullptr;
};

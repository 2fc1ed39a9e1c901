/*
 * Declares a dialog that keeps its controller, model and widgets as members and leaves the
 * decisions to the controller. Its accessors return plain pointers to objects the dialog goes on
 * owning, so callers must not delete them. Widget content is updated through refresh, while
 * layoutGrid depends on the available width alone and is driven by the two event overrides.
 */
#pragma once
#include <QDialog>

#include "Workspace/ProjectLibraryController.h"

class ProjectLibraryModel;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QWidget;

// The sheet that reaches every project of the workspace: the open documents as cards,
// the recent projects as a searchable grid, and the recovery state with its way out.
class ProjectLibraryView : public QDialog {
    Q_OBJECT

public:
    explicit ProjectLibraryView(VantorStore* store, QWidget* parent = nullptr);

    ProjectLibraryController* controller() const { return m_controller; }
    ProjectLibraryModel* recentModel() const { return m_model; }
    QListView* recentGrid() const { return m_grid; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* archiveButton() const { return m_archive; }
    QLabel* recoveryMessageLabel() const { return m_recoveryMessage; }
    QLabel* recoveryErrorLabel() const { return m_recoveryError; }
    QWidget* emptyPlaceholder() const { return m_empty; }
    // The workspace cards, in the store's order.
    QList<QPushButton*> workspaceCards() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildCards();
    void layoutGrid();

    ProjectLibraryController* m_controller = nullptr;
    ProjectLibraryModel* m_model = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_open = nullptr;
    QWidget* m_recoveryMessageRow = nullptr;
    QLabel* m_recoveryMessage = nullptr;
    QWidget* m_recoveryErrorRow = nullptr;
    QLabel* m_recoveryError = nullptr;
    QPushButton* m_archive = nullptr;
    QWidget* m_cardsHost = nullptr;
    QHBoxLayout* m_cardsLayout = nullptr;
    // What the buttons in m_cardsLayout show now; it is replaced in the same pass as the buttons
    // and must not be changed apart from them.
    QList<ProjectLibraryController::WorkspaceCard> m_shownCards;
    // Tells "nothing built yet" from "built with no cards", which an empty m_shownCards can't.
    bool m_cardsBuilt = false;
    QStackedWidget* m_recentStack = nullptr;
    QListView* m_grid = nullptr;
    QWidget* m_empty = nullptr;
};

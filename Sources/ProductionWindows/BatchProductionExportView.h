#pragma once
#include <QDialog>
#include <QList>
#include <memory>

#include "ProductionWindows/BatchProductionExportController.h"

class FilePanel;
class QCheckBox;
class QLabel;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
namespace ProductionSheetParts {
class LazyCards;
}

// The "Batch production export" sheet: frozen reviews of the open designs, the choice of
// designs for the batch, the warnings acknowledgement and the export of one batch folder.
class BatchProductionExportView : public QDialog {
    Q_OBJECT

public:
    // Without a panel the sheet asks for the folder in a file dialog over itself.
    explicit BatchProductionExportView(VantorStore* store, std::shared_ptr<FilePanel> panel = nullptr, QWidget* parent = nullptr);

    BatchProductionExportController* controller() const { return m_controller; }
    QLabel* selectionLabel() const { return m_selection; }
    QPushButton* selectAllButton() const { return m_selectAll; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* stopButton() const { return m_stop; }
    QCheckBox* acknowledgement() const { return m_acknowledge; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* cancelButton() const { return m_cancel; }
    // Why the export button is disabled, when it is.
    QLabel* blockedLine() const { return m_blocked; }
    // The checkboxes of the cards built so far, in list order.
    QList<QCheckBox*> cardBoxes() const { return m_cardBoxes; }
    QWidget* emptyState() const { return m_empty; }

protected:
    void reject() override;

private:
    void refresh();
    void rebuildCards();
    QWidget* buildCard(const BatchProductionExportController::Card& card, const BatchProductionSnapshot& snapshot, QWidget* parent);

    BatchProductionExportController* m_controller;
    QLabel* m_selection = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_refresh = nullptr;
    QWidget* m_progressRow = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_stop = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QWidget* m_empty = nullptr;
    QScrollArea* m_cardsPage = nullptr;
    QVBoxLayout* m_cards = nullptr;
    ProductionSheetParts::LazyCards* m_lazy = nullptr;
    QList<BatchProductionExportController::Card> m_shownCards;
    QList<QCheckBox*> m_cardBoxes; // of the cards built so far
    QCheckBox* m_acknowledge = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_blocked = nullptr;
    QString m_cardsKey;
};

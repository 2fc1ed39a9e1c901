#pragma once
#include <QDialog>
#include <QList>
#include <optional>

#include "Editors/StitchCommandEditorController.h"

class NeedleCommandTableModel;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class StitchDocument;

// The needle-command editor: a window-modal sheet listing every command of the document's
// plan with its number, kind, thread block, position and length, a filter by kind, the
// outline/stitch-editing notice and the controls that insert, switch and delete commands.
// Escape and "Done" close it.
class StitchCommandEditor : public QDialog {
    Q_OBJECT

public:
    explicit StitchCommandEditor(StitchDocument* document, QWidget* parent = nullptr);

    StitchCommandEditorController* controller() const { return m_controller; }
    NeedleCommandTableModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QAbstractButton* filterButton(NeedleCommandFilter filter) const;
    QToolButton* undoButton() const { return m_undo; }
    QToolButton* redoButton() const { return m_redo; }
    QPushButton* enableButton() const { return m_enable; }
    QPushButton* trimButton() const { return m_trim; }
    QPushButton* colorButton() const { return m_color; }
    QPushButton* changeButton() const { return m_change; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* doneButton() const { return m_done; }
    QLabel* selectionTitle() const { return m_selectionTitle; }
    QLabel* countLabel() const { return m_count; }
    // The panel shown instead of the table while the filter lists nothing.
    QWidget* emptyState() const { return m_empty; }
    QWidget* outlineNotice() const { return m_outlineNotice; }
    QWidget* editingNotice() const { return m_editingNotice; }

private:
    QWidget* buildHeader();
    QWidget* buildModeNotice();
    QWidget* buildFilterRow();
    QWidget* buildList();
    QWidget* buildEditingControls();
    QWidget* buildFooter();
    void refresh();
    void scrollTo(qsizetype position);

    StitchCommandEditorController* m_controller = nullptr;
    NeedleCommandTableModel* m_model = nullptr;
    QLabel* m_name = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_redo = nullptr;
    QWidget* m_outlineNotice = nullptr;
    QWidget* m_editingNotice = nullptr;
    QPushButton* m_enable = nullptr;
    QButtonGroup* m_filters = nullptr;
    QLabel* m_count = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QTableView* m_table = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_selectionTitle = nullptr;
    QLabel* m_threadBlock = nullptr;
    QPushButton* m_trim = nullptr;
    QPushButton* m_color = nullptr;
    QPushButton* m_change = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_done = nullptr;
    // The kind the change button offers, as last drawn.
    std::optional<StitchCommand> m_changeTarget;
};

#pragma once
#include <QDialog>
#include <QPointer>

#include "Workspace/ProjectVersionsController.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// The sheet listing the named versions of a document, newest first, with the row that
// records the next one and a "Restore copy" button per version.
class ProjectVersionsView : public QDialog {
    Q_OBJECT

public:
    ProjectVersionsView(StitchDocument* document, VantorStore* store, QWidget* parent = nullptr);

    ProjectVersionsController* controller() const { return m_controller; }
    QLineEdit* titleField() const { return m_title; }
    QLineEdit* approverField() const { return m_approver; }
    QCheckBox* approveBox() const { return m_approve; }
    QPushButton* saveButton() const { return m_save; }
    // The "Restore copy" buttons, in row order.
    QList<QPushButton*> restoreButtons() const;
    QWidget* emptyPlaceholder() const { return m_empty; }

private:
    void refresh();
    void rebuildRows();

    ProjectVersionsController* m_controller = nullptr;
    QLabel* m_name = nullptr;
    QLineEdit* m_title = nullptr;
    QCheckBox* m_approve = nullptr;
    QWidget* m_approverRow = nullptr;
    QLineEdit* m_approver = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_save = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<ProjectVersionsController::Row> m_shownRows;
    bool m_rowsBuilt = false;
};

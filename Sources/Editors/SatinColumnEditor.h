#pragma once
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <functional>

#include "App/SheetWork.h"
#include "Editors/SatinColumnEditorController.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class SatinColumnCanvas;

// The sheet "Satin columns · name": the canvas of the shape's rails beside the sewing order of
// its strokes and the selected stroke's settings; "Apply columns" stores the strokes on the
// shape, "Use automatic satin instead" removes them.
class SatinColumnEditor : public QDialog, public SheetWork {
    Q_OBJECT

public:
    SatinColumnEditor(StitchDocument* document, const EmbroideryShape& shape, QWidget* parent = nullptr);

    // Opens the sheet over the window of `anchor` (so it outlives a rebuilt panel) and calls
    // `closed` when it goes away, however it ends.
    static SatinColumnEditor* present(StitchDocument* document, const EmbroideryShape& shape, QWidget* anchor,
                                      std::function<void()> closed);

    SatinColumnEditorController* controller() const { return m_controller; }
    SatinColumnCanvas* canvas() const { return m_canvas; }
    QTreeWidget* strokeList() const { return m_list; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* removeButton() const { return m_remove; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }
    QWidget* strokeSettings() const { return m_selected; }
    QPushButton* addPairsButton() const { return m_addPairs; }
    QLabel* hintLabel() const { return m_hint; }
    QPushButton* automaticButton() const { return m_automatic; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* applyButton() const { return m_apply; }
    // The question asked before strokes or pairs the user placed are dropped (while it is shown).
    QMessageBox* closeQuestion() const { return m_question; }

    // "Cancel", Escape and closing the window: with work not applied, asks first whether to
    // apply it, keep editing or discard it.
    void reject() override;

    // Strokes or pairs placed and not applied: apply them (when the draft can be), keep
    // editing, or discard them.
    std::optional<Alert> unappliedWork() const override;
    Outcome settle(const QString& choice) override;
    // Applies the draft when it can be applied as it stands.
    void keepForEnding() override;

private:

    void refresh();
    void refreshList();

    SatinColumnEditorController* m_controller = nullptr;
    SatinColumnCanvas* m_canvas = nullptr;
    QCheckBox* m_preview = nullptr;
    QTreeWidget* m_list = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_remove = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QWidget* m_selected = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_reverse = nullptr;
    QCheckBox* m_startRight = nullptr;
    QPushButton* m_addPairs = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_insert = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_automatic = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_apply = nullptr;
    QList<std::tuple<QUuid, QString, qsizetype>> m_shownRows;
    QPointer<QMessageBox> m_question;
};

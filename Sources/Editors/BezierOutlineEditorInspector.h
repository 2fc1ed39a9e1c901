#pragma once
#include <QPointer>
#include <QWidget>

#include "Editors/BezierOutlineEditorController.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class ValueField;

// The right-hand column of the Bézier outline editor: the selected anchor with its part,
// exact coordinates and mode, the operations on the segment that follows it, and deletion;
// with nothing selected, how to select. Holds no state: every control reads the editor and
// edits through it.
class BezierOutlineEditorInspector : public QWidget {
    Q_OBJECT

public:
    explicit BezierOutlineEditorInspector(BezierOutlineEditorController* controller, QWidget* parent = nullptr);
    ~BezierOutlineEditorInspector() override;

    ValueField* xField() const { return m_x; }
    ValueField* yField() const { return m_y; }
    QComboBox* partPicker() const { return m_part; }
    QAbstractButton* modeButton(BezierNodeMode mode) const;
    // Shown with a node selected; otherwise the empty state is shown.
    bool showsNodeControls() const;

private:
    void refresh();
    QWidget* buildNodeControls();
    QWidget* buildEmptyState();

    QPointer<BezierOutlineEditorController> m_controller;
    QWidget* m_nodeControls = nullptr;
    QWidget* m_emptyState = nullptr;
    QLabel* m_contourLabel = nullptr;
    QLabel* m_anchorLabel = nullptr;
    QComboBox* m_part = nullptr;
    ValueField* m_x = nullptr;
    ValueField* m_y = nullptr;
    QButtonGroup* m_modes = nullptr;
    QLabel* m_modeText = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_selectFirst = nullptr;
    QLabel* m_satinNote = nullptr;
    QLabel* m_conversionNote = nullptr;
};

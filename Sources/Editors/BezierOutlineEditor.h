#pragma once
#include <QDialog>
#include <QPointer>

#include "Editors/BezierOutlineEditorController.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class BezierOutlineEditorCanvas;
class BezierOutlineEditorInspector;
class StitchDocument;

// The sheet in which the user edits one object's outline as exact cubic Bézier contours.
// It loads its working copy once, when it is built, keeps an undo history of its own and
// changes the document only on Apply, as one undo step; Cancel (Escape) leaves the
// document untouched.
class BezierOutlineEditor : public QDialog {
    Q_OBJECT

public:
    using Part = BezierOutlineEditorController::Part;
    using Selection = BezierOutlineEditorController::Selection;

    BezierOutlineEditor(StitchDocument* document, const EmbroideryShape& shape, QWidget* parent = nullptr);

    // The sheet for the document's selected object, or null when there is none.
    static QDialog* make(StitchDocument* document, QWidget* parent);

    BezierOutlineEditorController* controller() const { return m_controller; }
    BezierOutlineEditorCanvas* canvas() const { return m_canvas; }
    BezierOutlineEditorInspector* inspector() const { return m_inspector; }
    QPushButton* applyButton() const { return m_apply; }
    QCheckBox* originalToggle() const { return m_original; }
    QLabel* message() const { return m_message; }
    QLabel* zoomLabel() const { return m_zoomLabel; }
    QLabel* anchorCountLabel() const { return m_anchorCount; }
    QLabel* sizeLabel() const { return m_size; }

private:
    QWidget* buildHeader();
    QWidget* buildToolbar();
    QWidget* buildFooter();
    void refresh();

    BezierOutlineEditorController* m_controller = nullptr;
    BezierOutlineEditorCanvas* m_canvas = nullptr;
    BezierOutlineEditorInspector* m_inspector = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_redo = nullptr;
    QToolButton* m_selectTool = nullptr;
    QToolButton* m_panTool = nullptr;
    QCheckBox* m_snap = nullptr;
    QCheckBox* m_original = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QLabel* m_anchorCount = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_apply = nullptr;
    QList<BezierContour> m_sizeSource;
};

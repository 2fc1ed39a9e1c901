#pragma once
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "Editors/BezierOutlineEditorController.h"
#include "Workspace/MenuCommands.h"

// The drawing area of the Bézier outline editor: the working copy over a dot grid with the
// outline at opening dashed underneath. Presses and drags select and move anchors and
// handles (or pan with the pan tool), a double-click splits an edge, and keys go to the
// editor's key handler. While it has keyboard focus it publishes the editor's menu bridge,
// so the window's Undo, Redo and Delete act on the outline.
class BezierOutlineEditorCanvas : public QWidget {
    Q_OBJECT

public:
    explicit BezierOutlineEditorCanvas(BezierOutlineEditorController* controller, QWidget* parent = nullptr);
    ~BezierOutlineEditorCanvas() override;

    // The bridge this canvas publishes while focused.
    const BezierEditorCommands& commands() const { return m_commands; }
    // The working copy as drawn: rebuilt only when the contours changed.
    const QPainterPath& contourPath();

    static QPainterPath painterPath(const QList<BezierContour>& contours);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void controllerChanged();
    void publishCommands(bool focused);
    void drawGrid(QPainter& painter, const BezierOutlineEditorController::CanvasMapping& map);
    void drawNodes(QPainter& painter, const BezierOutlineEditorController::CanvasMapping& map);
    void drawFailureOverlay(QPainter& painter);

    QPointer<BezierOutlineEditorController> m_controller;
    BezierEditorCommands m_commands;
    bool m_published = false;
    QPointF m_pressLocation;
    bool m_pressed = false;
    QList<BezierContour> m_pathSource;
    QPainterPath m_path;
    bool m_pathValid = false;
    QPainterPath m_originalPath;
};

#pragma once
#include <QList>
#include <QImage>
#include <QPolygonF>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "Editors/BezierOutlineEditorController.h"
#include "SharedViews/MenuCommands.h"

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

    // Closed outlines in canvas points, flattened to what the screen can show: curves are
    // cut into chords of a few points and points closer than half a point to the previous
    // one are left out, so a 20,000-anchor outline draws as fast as its size on screen allows.
    static QList<QPolygonF> screenPolygons(const QList<BezierContour>& contours,
                                           const BezierOutlineEditorController::CanvasMapping& map);
    static QList<QPolygonF> screenPolygons(const QList<Contour>& polygons,
                                           const BezierOutlineEditorController::CanvasMapping& map);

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
    // Takes the focus and starts a drag of whatever lies under `location`.
    void beginDrag(const QPointF& location);
    void controllerChanged();
    void publishCommands(bool focused);
    void drawGrid(QPainter& painter, const BezierOutlineEditorController::CanvasMapping& map);
    void drawNodes(QPainter& painter, const BezierOutlineEditorController::CanvasMapping& map);
    void drawFailureOverlay(QPainter& painter);
    // The layers that stay still while the user drags: background, grid and the outline at
    // opening. Redrawn only when the view, the size, the grid or the palette change.
    const QImage& backdrop(const BezierOutlineEditorController::CanvasMapping& map);

    QPointer<BezierOutlineEditorController> m_controller;
    BezierEditorCommands m_commands;
    bool m_published = false;
    QPointF m_pressLocation;
    bool m_pressed = false;
    // The outline at opening, placed: curves or polygons.
    std::optional<QList<BezierContour>> m_originalCurves;
    QList<Contour> m_originalPolygons;
    bool m_originalLoaded = false;
    QImage m_backdrop;
    std::vector<std::uint8_t> m_occupied; // canvas pixels holding a drawn anchor square
    QString m_backdropKey;
};

#pragma once
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include "Editors/SatinColumnEditorController.h"

// The drawing area of the satin column editor: the shape's placed outline, each stroke's
// stitch preview, rails, rungs, handles and start marker, and the pending left point. A
// press-drag-release is one gesture: it picks and drags a rail point of the selected stroke,
// or, while adding pairs, a short click places the next pair point.
class SatinColumnCanvas : public QWidget {
    Q_OBJECT

public:
    explicit SatinColumnCanvas(SatinColumnEditorController* controller, QWidget* parent = nullptr);

    SatinColumnEditorController::Viewport viewport() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SatinColumnEditorController* m_controller;
    QPainterPath m_outline; // placed millimetres
    std::optional<QPointF> m_pressAt;
};

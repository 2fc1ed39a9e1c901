#pragma once
#include <QPointer>
#include <QWidget>

#include "Workspace/CanvasController.h"
#include "SharedViews/CanvasRenderer.h"

class QLabel;
class QPushButton;
class QToolButton;
class QFrame;
class StitchDocument;

// The editing surface of the document window: paints the document through the renderer's
// caches, forwards pointer, wheel, gesture, key and drop events to the controller, and
// hosts the overlay (empty-state card, status row, zoom bar, tool element).
class DesignCanvas : public QWidget {
    Q_OBJECT

public:
    explicit DesignCanvas(StitchDocument* document, QWidget* parent = nullptr);

    CanvasController* controller() const { return m_controller; }
    StitchDocument* document() const { return m_document; }
    CanvasTransform currentTransform() const;
    // The colours a frame is drawn with, from the widget's palette.
    CanvasFrame frame() const;
    // Re-reads the document into the overlay widgets (also called on every change).
    void refreshOverlay();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildOverlay();
    void layoutOverlay();

    StitchDocument* m_document; // cleared when the document is destroyed
    CanvasController* m_controller;
    CanvasRenderer m_renderer;
    int m_statusIconShown = -1; // the status symbol set: 0 progress, 1 error, -1 none yet
    QPointF m_pressPosition;
    bool m_pressed = false;
    bool m_appeared = false;

    QFrame* m_emptyCard = nullptr;
    QFrame* m_statusBox = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusLabel = nullptr;
    QFrame* m_zoomBar = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QPushButton* m_closePath = nullptr;
    QFrame* m_measureBox = nullptr;
    QLabel* m_measureDistance = nullptr;
    QLabel* m_measureOffsets = nullptr;
    QFrame* m_hintBox = nullptr;
    QLabel* m_hintLabel = nullptr;
};

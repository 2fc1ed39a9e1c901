#pragma once
#include <QColor>
#include <QList>
#include <optional>

#include "Model/Models.h"
#include "SharedViews/CanvasTransform.h"

// What one frame of the canvas draws besides the document: the view-local drag, marquee
// and pen state, the colour scheme and the modifier state read at drawing time.
struct CanvasFrame {
    CanvasTransform transform;
    bool dark = false;
    bool enabled = true;
    bool shiftHeld = false;
    std::optional<Point2D> dragStart;
    std::optional<Point2D> dragEnd;
    bool marquee = false;
    QList<Point2D> penPoints;
    // Files are dragged over the canvas: a frame around the view says they can be dropped.
    bool dropTarget = false;
    QColor accent = QColor(10, 132, 255);
    QColor secondary = QColor(128, 128, 133);
    QColor controlBackground = QColor(236, 236, 236);
    // The canvas colour under everything. When valid, the renderer fills the view with it and
    // keeps the still passes (colour, grid, hoop, source image, design) as one picture between
    // frames; when invalid, it draws over whatever the painter holds.
    QColor background;
};

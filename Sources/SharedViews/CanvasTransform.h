#pragma once
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include "Model/Models.h"

// The canvas viewport: design millimetres (origin at the hoop centre, y down) to view
// points and back. A pure value computed once per paint from the fitted bounds, the view
// size and the document's zoom and pan, and handed unchanged to drawing and input, so a
// gesture maps points with the scale that drew the frame it acts on.
class CanvasTransform {
public:
    static constexpr double minimumZoom = 0.1;
    static constexpr double maximumZoom = 20.0;

    CanvasTransform() = default;
    CanvasTransform(const Bounds2D& fitted, QSizeF viewSize, double zoom, QSizeF pan);

    // The zoom factor the canvas writes: clamped to 0.1…20; a non-finite value reads as 1.
    static double clampedZoom(double zoom);

    double fit() const { return m_fit; }
    double scale() const { return m_scale; }          // view points per millimetre
    QPointF center() const { return m_center; }       // C: the view position of M
    Point2D middle() const { return m_middle; }       // M: the centre of the fitted bounds
    QSizeF viewSize() const { return m_viewSize; }

    QPointF toView(const Point2D& p) const;
    Point2D toModel(QPointF v) const;
    // Model millimetres to view points, for a painter.
    QTransform modelToView() const;
    // The model rectangle a view rectangle shows.
    QRectF modelRect(const QRectF& viewRect) const;

    // Grid step (mm): the spacing, at least 0.1, multiplied by 5 until dots are 12 points apart.
    static double gridStep(double spacing, double scale);
    // Ruler tick step (mm): the first of 1, 2, 5 … 1000 that is at least 45 points long.
    static double rulerTickStep(double scale);

private:
    Bounds2D m_bounds;
    QSizeF m_viewSize;
    double m_fit = 1.0;
    double m_scale = 1.0;
    QPointF m_center;
    Point2D m_middle;
};

#pragma once
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QStringList>
#include <QTransform>

#include "Model/EmbroideryShape.h"
#include "Model/ShapeList.h"
#include "SharedViews/CanvasPass.h"

// The design (artwork, or the needle commands in thread colours) rendered at the current
// scale over twice the view, so that a pan within it only moves it, and a forward playback
// tick only draws the commands since the last one. Its pixel grid is aligned with the
// view's, so moving it is an exact blit.
class CanvasDesignLayer {
public:
    // What the layer's pixels are drawn from, besides the commands drawn so far and the area
    // it covers.
    struct Key {
        double scale = 0;
        CanvasMode mode = CanvasMode::thread;
        bool showJumps = false;
        bool showNeedlePoints = false; // only when shown and zoomed in far enough to tell them apart
        bool dark = false;
        QStringList palette;                     // empty for artwork
        SharedValue<StitchList> stitches; // empty for artwork
        SharedValue<ShapeList> shapes; // empty but for artwork
        qreal devicePixelRatio = 1;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // The number of commands drawn for a playback position.
    static qsizetype drawnCount(double progress, qsizetype total);
    static QColor paletteColor(const QStringList& palette, std::int64_t block);

    // Brings the layer up to the scene, drawing it afresh only when its key changed, the view
    // left the area it covers or playback went back.
    void update(const CanvasScene& scene);
    const QImage& image() const { return m_image; }
    // The area the layer covers, millimetres.
    const QRectF& area() const { return m_area; }
    // Counts the changes of the layer's pixels or place.
    quint64 generation() const { return m_generation; }

private:
    // Draws commands from…to-1 of the current plan into the layer.
    void drawCommands(const StitchPathCache& stitches, qsizetype from, qsizetype to);
    void drawArtwork();
    const QList<QPainterPath>& shapePaths(const ShapeList& shapes);

    Key m_key;
    QImage m_image;
    QRectF m_area;
    QTransform m_toLayer; // model millimetres to layer points
    qsizetype m_drawn = -1; // commands drawn into the layer
    quint64 m_generation = 0;

    // The placed outlines of the last shape list drawn.
    ShapeList m_pathShapes;
    QList<QPainterPath> m_shapePaths;
    bool m_shapePathsBuilt = false;
};

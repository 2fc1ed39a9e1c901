#pragma once
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QStringList>
#include <QTransform>
#include <optional>

#include "Model/EmbroideryShape.h"
#include "Model/ShapeList.h"
#include "SharedViews/CanvasPass.h"

// The design (artwork, or the needle commands in thread colours) rendered at the current
// scale over twice the view, so that a pan within it only moves it, and a forward playback
// tick only draws the commands since the last one. Its pixel grid is aligned with the
// view's, so moving it is an exact blit.
//
// Needle commands are drawn by area where that gives a whole drawing's pixels (jumps hidden:
// their dashes are clipped by Qt along the whole line; a whole device pixel ratio): a layer
// drawn afresh draws the part the view shows at once and the margin around it later
// (drawLater), and a replacement of a few commands draws again only the area of their old
// and new segments, with every segment that crosses it, in sewing order.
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

    // How far (view points) beyond the box of a needle-command segment its drawing reaches at
    // `scale`: the line's half width with its antialiased edge and a needle point's dot.
    static double strokeReach(double scale);

    // Brings the layer up to the scene, drawing it afresh only when its key changed, the view
    // left the area it covers or playback went back; only around the commands replaced when
    // the scene names the replacement since the last update and nothing else changed.
    void update(const CanvasScene& scene);
    // Draws a piece of what update left for later (outside the view); true while more remains.
    bool drawLater(const StitchPathCache& stitches);
    bool hasLaterWork() const { return !m_stale.isEmpty(); }
    const QImage& image() const { return m_image; }
    // The area the layer covers, millimetres, and the map from it to the layer's points.
    const QRectF& area() const { return m_area; }
    const QTransform& toLayer() const { return m_toLayer; }
    // Counts the changes of the layer's pixels or place.
    quint64 generation() const { return m_generation; }
    // The layer pixels the view may show that changed since the last call, when only some did
    // (nothing: the layer was drawn afresh, or moved, or changed all over).
    std::optional<QRegion> takeChangedPixels();
    // Counts the layer pixels drawn by area (a replacement draws only around the commands replaced).
    qint64 pixelsDrawnByArea() const { return m_pixelsDrawnByArea; }

private:
    // Draws commands from…to-1 of the current plan into the layer.
    void drawCommands(const StitchPathCache& stitches, qsizetype from, qsizetype to);
    // Whether the layer's commands can be drawn by area (see the class comment).
    bool drawsByArea() const;
    // Draws the commands drawn so far within `pixels` (layer pixels) from nothing.
    void drawArea(const StitchPathCache& stitches, const QRect& pixels);
    // Draws the stale part within `pixels` now; true when anything was drawn.
    bool drawStale(const StitchPathCache& stitches, const QRect& pixels);
    // The layer pixels a model box's segments may colour (empty outside the layer).
    QRect pixelsOf(const QRectF& box) const;
    // Takes a replacement of commands since the last update: false when it cannot be drawn by area.
    bool replaceCommands(const CanvasScene& scene, const Key& key, qsizetype drawn);
    void drawArtwork();
    const QList<QPainterPath>& shapePaths(const ShapeList& shapes);

    Key m_key;
    QImage m_image;
    QRectF m_area;
    QTransform m_toLayer; // model millimetres to layer points
    qsizetype m_drawn = -1; // commands drawn into the layer
    quint64 m_generation = 0;
    QRect m_viewPixels; // the layer pixels the view showed at the last update
    QRegion m_stale;    // layer pixels still to be drawn from the commands
    qint64 m_pixelsDrawnByArea = 0;
    QRegion m_changed;         // since the last takeChangedPixels
    bool m_changedAll = true;

    // The placed outlines of the last shape list drawn.
    ShapeList m_pathShapes;
    QList<QPainterPath> m_shapePaths;
    bool m_shapePathsBuilt = false;
};

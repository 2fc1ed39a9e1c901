#pragma once
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QStringList>
#include <QTransform>
#include <functional>
#include <memory>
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
//
// With drawing in the background allowed (the design canvas), a new scale or place whose
// view meets many segments does not wait for them: the layer shows the last exact picture
// moved and scaled to the new view at once (provisional), draws the view's part of the new
// layer on background threads and takes it in at the next update after `ready` was called;
// the margin then follows in the background too. Work for a scale, place, plan or playback
// position that is no longer current is discarded. The background starts between events
// (drawLater), after the frame that asked for it was shown.
class CanvasDesignLayer {
public:
    CanvasDesignLayer() = default;
    ~CanvasDesignLayer();
    CanvasDesignLayer(const CanvasDesignLayer&) = delete;
    CanvasDesignLayer& operator=(const CanvasDesignLayer&) = delete;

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

    // A view that meets at least this many segments is drawn in the background.
    static constexpr qsizetype backgroundSegments = 50000;
    // Allows drawing in the background: `ready` is called (on a background thread) when work
    // is ready to be taken in by the next update. Without it every drawing is done at once.
    void setBackgroundDrawing(std::function<void()> ready, qsizetype minimumSegments = backgroundSegments);
    // Work drawing in the background (the view of a provisional layer, or its margin).
    bool hasBackgroundWork() const { return m_job != nullptr; }
    // Takes in the work finished in the background (update does so too): true when the view
    // shows something else now.
    bool takeBackgroundWork();
    // Waits until the work in the background is ready to be taken in (tests, benchmarks):
    // false when it still was not after msecs.
    bool waitForBackgroundWork(int msecs = -1);
    // The last exact picture shown, scaled, while the layer's own pixels are drawn.
    struct Preview {
        QImage image;
        QRectF area;     // model millimetres the image covers
        QRegion drawn;   // its pixels that were drawn (the rest is not shown)
    };
    const std::optional<Preview>& preview() const { return m_preview; }

    // Brings the layer up to the scene, drawing it afresh only when its key changed, the view
    // left the area it covers or playback went back; only around the commands replaced when
    // the scene names the replacement since the last update and nothing else changed.
    void update(const CanvasScene& scene);
    // Draws a piece of what update left for later (outside the view), or starts the work
    // prepared for the background; true while more remains.
    bool drawLater(const StitchPathCache& stitches);
    // Work in the background is handed to the pool by the first drawLater (or wait) after the
    // update that prepared it, so that it does not take the cores while the frame is shown.
    bool hasLaterWork() const;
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
    struct Job;
    // update() without the work in the background.
    void bringUp(const CanvasScene& scene);
    // Starts drawing the margin in the background when it is worth it.
    void followInBackground(const CanvasScene& scene);
    // Starts drawing `region` (layer pixels) of the current key into a buffer of `layerSize`.
    // False when it cannot (no memory for the buffer, nothing to draw).
    bool startJob(const CanvasScene& scene, bool view, const QSize& layerSize, const QRegion& region);
    void cancelJob();
    void startBackgroundWork();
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

    // Drawing in the background.
    std::function<void()> m_ready;
    qsizetype m_minimumSegments = backgroundSegments;
    std::shared_ptr<Job> m_job;
    std::optional<Preview> m_preview; // while the layer is provisional
    quint64 m_basis = 0; // counts changes of what the layer's pixels are drawn from
    bool m_playing = false; // the last update drew a forward playback step
};

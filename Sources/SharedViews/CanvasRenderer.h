#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QTransform>
#include <optional>

#include "Model/EmbroideryShape.h"
#include "Model/ShapeList.h"
#include "SharedViews/CanvasTransform.h"
#include "SharedViews/StitchPathCache.h"

class QPainter;
class QPalette;
class StitchDocument;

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
    QColor accent = QColor(10, 132, 255);
    QColor secondary = QColor(128, 128, 133);
    QColor controlBackground = QColor(236, 236, 236);
    // The canvas colour under everything. When valid, `paint` fills the view with it and
    // keeps the still layers (colour, grid, hoop, source image, design) as one picture
    // between frames; when invalid, it draws over whatever the painter holds.
    QColor background;
};

// Draws the canvas passes (grid, hoop, source image, design, selection, draft, rulers) for
// a document. Keeps the costly parts between frames: the needle-command paths of the
// current plan, the placed outline paths of the current shape list, the source image
// scaled to its drawn size, and the design layer (artwork or needle commands) rendered at
// the current scale, which a pan only moves and a forward playback tick only extends.
class CanvasRenderer {
public:
    static const QColor orange;

    void paint(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame);
    // How many times the still layers were drawn again (not reused) by `paint`.
    int baseRenders() const { return m_baseRenders; }

    // The individual passes; `painter` maps model millimetres to view points for the
    // model passes and is untransformed for grid and rulers.
    void drawGrid(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame) const;
    void drawHoop(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame) const;
    void drawSource(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame);
    // The design layer alone; the needle position marker is drawn with the passes above it.
    void drawDesign(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame);
    void drawSelections(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame);
    void drawDraft(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame) const;
    void drawRulers(QPainter& painter, const CanvasFrame& frame) const;

    // The rectangle between two model points; square while Shift is held with the
    // rectangle or ellipse tool.
    static QRectF draftRect(Point2D a, Point2D b, bool shift, EditorTool tool);
    // The number of commands drawn for a playback position.
    static qsizetype drawnCount(double progress, qsizetype total);
    static QColor paletteColor(const QStringList& palette, std::int64_t block);
    // The rounded card the sheets' small artwork previews draw on, and the filled artwork
    // paths on it (one colour a path), in the painter's current transform.
    static void drawPreviewCard(QPainter& painter, const QRectF& rect, const QPalette& palette);
    static void fillPaths(QPainter& painter, const QList<QPainterPath>& paths, const QList<QColor>& colors);
    // The placed outline of a shape as drawn (Bézier curves when present).
    static QPainterPath outlinePath(const EmbroideryShape& shape);

    const StitchPathCache& stitchCache() const { return m_stitches; }

private:
    struct LayerKey {
        double scale = 0;
        CanvasMode mode = CanvasMode::thread;
        bool showJumps = false;
        bool showNeedlePoints = false;
        bool dark = false;
        QStringList palette;
        qreal dpr = 1;
        friend bool operator==(const LayerKey&, const LayerKey&) = default;
    };
    // Everything the still layers depend on besides the design layer's own content.
    struct BaseKey {
        QSize pixels;
        qreal dpr = 1;
        QTransform modelToView;
        QRgb background = 0;
        QRgb accent = 0;
        QRgb secondary = 0;
        bool dark = false;
        bool grid = false;
        double gridSpacing = 0;
        bool hoop = false;
        double hoopWidth = 0;
        double hoopHeight = 0;
        double margin = 0;
        qint64 source = 0; // cache key of the shown source image, 0 when none is drawn
        QRectF sourceTarget;
        quint64 layer = 0; // generation of the design layer
        friend bool operator==(const BaseKey&, const BaseKey&) = default;
    };
    void paintDirect(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame);
    // The passes drawn afresh on every frame over the still layers (needle marker, selections,
    // draft, rulers), the same whether the still layers were kept or drawn directly.
    void drawLivePasses(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame);
    // Brings the design layer up to the document and frame.
    void updateLayer(const StitchDocument& document, const CanvasFrame& frame, qreal dpr);
    void drawLayer(QPainter& painter, const CanvasFrame& frame, qreal dpr) const;
    void drawNeedleMarker(QPainter& painter, const StitchDocument& document, const CanvasFrame& frame) const;
    // Draws commands from…to-1 of the current plan into the design layer.
    void renderLayerRange(const StitchDocument& document, const CanvasFrame& frame, qsizetype from, qsizetype to);
    void renderArtwork(QPainter& painter, const StitchDocument& document, const QRectF& cull);
    const QList<QPainterPath>& shapePaths(const ShapeList& shapes);

    StitchPathCache m_stitches;
    ShapeList m_pathShapes;
    QList<QPainterPath> m_shapePaths;
    bool m_shapePathsBuilt = false;

    // Design layer: an image covering `m_layerModel` at the layer key's scale.
    QImage m_layer;
    QRectF m_layerModel;
    QTransform m_layerTransform; // model millimetres to layer points
    LayerKey m_layerKey;
    qsizetype m_layerDrawn = -1;  // commands drawn into the layer
    QList<StitchPoint> m_layerStitches;
    ShapeList m_layerShapes;

    quint64 m_layerGeneration = 0; // counts changes of the layer's pixels or place

    // The still layers as the view shows them, and what they were drawn from.
    QImage m_base;
    BaseKey m_baseKey;
    int m_baseRenders = 0;

    QImage m_scaledSource;
    qint64 m_scaledSourceKey = 0;
    QSize m_scaledSourceSize;
};

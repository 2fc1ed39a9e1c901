#pragma once
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QTransform>
#include <QWidget>
#include <atomic>
#include <memory>
#include <utility>

#include "Generators/LetteringGeometry.h"
#include "Model/EmbroideryShape.h"

// The live outline preview of the lettering sheet: the preview glyphs filled in their thread
// colours, fitted into the canvas with a 20-point margin; an empty-state panel while there
// are none. Each glyph outline's path is built once (new lettering's glyphs share one per
// face, glyph and size, placed by a transform), and a new preview that keeps the canvas's
// fit repaints only the glyphs that changed: the old and new boxes of each. The card's inside,
// where every glyph lies, is kept as an image: a paint redraws only the parts of it a new
// preview changed and copies the rest, and the card's rounded edge is drawn only where asked.
// A new fit of many outline points is drawn in the background (drawingInBackground). A thread
// too close to the card's colour to read on it (black on the dark theme's card, white on the
// light one's) is drawn on the thin contrasting edge every view of threads gives it.
class LetteringPreviewCanvas : public QWidget {
    Q_OBJECT

public:
    explicit LetteringPreviewCanvas(QWidget* parent = nullptr);
    // A preview of shapes (a rebuilt lettering group's), each in its own thread colour.
    void setPreview(const QList<EmbroideryShape>& shapes, const Bounds2D& bounds);
    // New lettering's placed glyph outlines, all in one colour.
    void setPlacement(const LetteringGeometry::Placement& placement, const QColor& color);
    QWidget* emptyState() const { return m_empty; }
    // The area of the canvas the preview's glyph i is drawn in (its edge and antialiasing included).
    QRect glyphArea(qsizetype i) const;
    // When set, a new preview is painted in the frame after the one its change was made in,
    // so that what else that change repaints (the sheet's text field echoing a key) reaches
    // the screen without waiting for the glyphs; previews that come meanwhile are painted
    // together.
    void setPaintsInNextFrame(bool next) { m_nextFrame = next; }
    // A new preview waits for the next frame to be painted.
    bool paintPending() const { return m_repaintPosted; }
    // A new fit of a preview with many outline points is drawn on a background thread; the
    // last picture drawn stands in for it meanwhile, moved and scaled to the new fit, with the
    // glyphs added at the end of the text drawn on it and those taken away cleared. What is
    // shown once the drawing is taken in is what drawing it at once shows.
    bool drawingInBackground() const { return m_background; }
    // A preview whose glyphs have at least this many path elements in all is drawn afresh in the background.
    static constexpr qsizetype backgroundElements = 20'000;

Q_SIGNALS:
    // The frame a new preview waited for has come: it is being repainted.
    void nextFrame();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Glyph {
        QPainterPath path;
        QTransform transform; // from the path's coordinates to the design's millimetres
        QColor color;
        Bounds2D box;         // millimetres
        const void* outline = nullptr; // the shared outline it draws; none for a shape's own
        QColor edge;          // what it is drawn on (ThreadLegibility::edge); none when it reads by itself
    };
    // The edge a thread is drawn on, on the card (ThreadLegibility::edge).
    QColor edgeOn(const QColor& thread) const;
    // Decides the edge of each glyph, once per thread colour.
    void decideEdges(QList<Glyph>& glyphs) const;
    void showGlyphs(QList<Glyph> glyphs, const Bounds2D& bounds, bool repaintChanged);
    // The map from millimetres to the canvas for a preview of these bounds.
    QTransform fit(const Bounds2D& bounds) const;
    static QRect onCanvas(const QTransform& fit, const Bounds2D& box);
    const QPainterPath& outlinePath(const LetteringGeometry::SharedGlyphOutline& outline);
    static void warm(const QList<QPainterPath>& paths);
    // Repaints the region, on the canvas and on the image of its inside, now or in the next frame.
    void repaintGlyphs(const QRegion& region);
    // The part of the canvas inside the card's rounded edge with room for antialiasing: all of
    // it the card's plain colour, and every glyph lies in it.
    QRect inside() const;
    // Whether the inside is kept as an image (a plain opaque card colour, whole device pixels).
    bool keptAsImage() const;
    // Draws the glyphs that meet the region (canvas coordinates) in the canvas's fit `view`,
    // onto a painter whose device begins at `origin` of the canvas.
    static void drawGlyphs(QPainter& painter, const QList<Glyph>& glyphs, const QRegion& region, const QTransform& view,
                           QPoint origin = QPoint());
    // Draws, under the glyphs that meet the region, the edge of those drawn on one.
    static void drawEdges(QPainter& painter, const QList<Glyph>& glyphs, const QRegion& region, const QTransform& view,
                          QPoint origin);
    // Redraws the region of an image of the inside `in` (on any thread): the card's colour
    // under the glyphs.
    static void drawInside(QImage& image, const QList<Glyph>& glyphs, const QRegion& region, const QTransform& view,
                           const QRect& in, const QColor& base);
    // Whether a new fit of these glyphs is drawn in the background.
    bool drawsInBackground(const QList<Glyph>& glyphs) const;
    // Hands the drawing of the current glyphs to a background thread.
    void startBackgroundDrawing();
    // Takes in a drawing finished in the background, unless it was given up.
    void takeBackgroundDrawing(quint64 generation, const QImage& image);
    void giveUpBackgroundDrawing();
    // The last picture drawn, moved and scaled to the current fit, with what was added at the
    // end of the text drawn exactly and what was taken away cleared.
    void drawStandIn(QPainter& painter, const QRegion& region);

    QList<EmbroideryShape> m_shapes;
    QList<LetteringGeometry::GlyphPlacement> m_placed;
    QList<Glyph> m_glyphs;
    // Paths of shared outlines by outline, each holding its outline; bounded.
    QHash<const LetteringGeometry::GlyphOutline*, std::pair<LetteringGeometry::SharedGlyphOutline, QPainterPath>> m_paths;
    QList<QPainterPath> m_unwarmed; // kept paths made since the last were painted
    Bounds2D m_bounds;
    QWidget* m_empty = nullptr;
    // The card's inside as painted, and the part of it older than the preview.
    QImage m_image;
    QRegion m_stale;
    // The glyphs and fit the image was drawn for (the preview's, but while drawing in the background).
    QList<Glyph> m_imageGlyphs;
    QTransform m_imageView;
    // The current glyphs are being drawn in the background (started, or to be started by the
    // next paint); a drawing of an older generation is given up.
    bool m_background = false;
    bool m_backgroundStarted = false;
    quint64 m_generation = 0;
    // The generation drawn for now, read by the drawings under way: one given up before it
    // began draws nothing.
    std::shared_ptr<std::atomic<quint64>> m_latest = std::make_shared<std::atomic<quint64>>(0);
    // What waits for the next frame to be repainted.
    bool m_nextFrame = false;
    bool m_repaintPosted = false;
    QRegion m_repaint;
};

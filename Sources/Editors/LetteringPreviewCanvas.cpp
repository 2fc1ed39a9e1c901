#include "Editors/LetteringPreviewCanvas.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QVarLengthArray>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Model/BezierGeometry.h"
#include "Platform/Core/ThreadLegibility.h"
#include "Platform/Geometry/GeometryPath.h"
#include "Platform/Threads/BackgroundWork.h"
#include "Platform/Threads/ParallelWork.h"
#include "Platform/UI/Labels.h"
#include "SharedViews/ArtworkPreview.h"
#include "SharedViews/CanvasStyle.h"
#include "SharedViews/ShapeOutline.h"

LetteringPreviewCanvas::LetteringPreviewCanvas(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(360, 260);
    m_empty = new QWidget(this);
    auto* layout = new QVBoxLayout(m_empty);
    layout->addStretch();
    layout->addWidget(Labels::icon(QStringLiteral("textformat"), 36, m_empty), 0, Qt::AlignHCenter);
    layout->addWidget(Labels::weighted(QStringLiteral("Type something to preview"), m_empty, 1.25, QFont::DemiBold), 0, Qt::AlignHCenter);
    layout->addWidget(Labels::weighted(QStringLiteral("Choose a font and lettering height."), m_empty, 1.0, QFont::Normal, true), 0,
                      Qt::AlignHCenter);
    layout->addStretch();
}

void LetteringPreviewCanvas::setPreview(const QList<EmbroideryShape>& shapes, const Bounds2D& bounds)
{
    if (!m_shapes.isEmpty() && m_shapes.isSharedWith(shapes))
        return;
    m_shapes = shapes;
    m_placed.clear();
    QList<Glyph> glyphs;
    glyphs.reserve(shapes.size());
    for (const EmbroideryShape& shape : shapes)
        glyphs.append(Glyph{ShapeOutline::path(shape), QTransform(), CanvasStyle::threadColor(shape.colorHex), shape.bounds(), nullptr,
                            QColor()});
    decideEdges(glyphs);
    showGlyphs(std::move(glyphs), bounds, false);
}

void LetteringPreviewCanvas::setPlacement(const LetteringGeometry::Placement& placement, const QColor& color)
{
    if (!m_placed.isEmpty() && m_placed.isSharedWith(placement.glyphs) && (m_glyphs.isEmpty() || m_glyphs.first().color == color))
        return;
    // The outlines of the preview shown are held until it is compared with the new one: an
    // address freed meanwhile could be taken by another outline.
    const QList<LetteringGeometry::GlyphPlacement> shown = std::exchange(m_placed, placement.glyphs);
    m_shapes.clear();
    const QColor edge = edgeOn(color);
    QList<Glyph> glyphs;
    glyphs.reserve(placement.glyphs.size());
    for (const LetteringGeometry::GlyphPlacement& g : placement.glyphs) {
        // The placement's steps as one map: scale and turn y down, move onto the line, bend
        // onto the arc, centre.
        QTransform t(g.scale, 0.0, 0.0, -g.scale, g.penX * g.scale + g.lineX, -g.penY * g.scale + g.lineY);
        if (g.arc)
            t *= QTransform(g.arc->cosine, g.arc->sine, -g.arc->sine, g.arc->cosine,
                            g.arc->baseX - g.arc->centreX * g.arc->cosine, g.arc->baseY - g.arc->centreX * g.arc->sine);
        t *= QTransform::fromTranslate(-g.centreX, -g.centreY);
        glyphs.append(Glyph{outlinePath(g.outline), t, color, g.box, g.outline.get(), edge});
    }
    // The kept outlines' paths are painted once, as they are made, so that a background
    // drawing need not paint them all again first.
    warm(std::exchange(m_unwarmed, {}));
    showGlyphs(std::move(glyphs), placement.bounds, true);
}

QColor LetteringPreviewCanvas::edgeOn(const QColor& thread) const
{
    return ThreadLegibility::edge(thread, palette().color(QPalette::Base));
}

void LetteringPreviewCanvas::decideEdges(QList<Glyph>& glyphs) const
{
    QHash<QRgb, QColor> edges;
    for (Glyph& g : glyphs) {
        auto it = edges.constFind(g.color.rgba());
        if (it == edges.cend())
            it = edges.insert(g.color.rgba(), edgeOn(g.color));
        g.edge = *it;
    }
}

const QPainterPath& LetteringPreviewCanvas::outlinePath(const LetteringGeometry::SharedGlyphOutline& outline)
{
    auto it = m_paths.find(outline.get());
    if (it != m_paths.end())
        return it->second;
    // Bounded: a long session of typing in many faces starts the table afresh.
    if (m_paths.size() >= 4'000)
        m_paths.clear();
    QPainterPath path;
    if (!outline->bezier.isEmpty()) {
        path = BezierGeometry::path(outline->bezier).toPainterPath();
    } else {
        for (const Contour& contour : outline->polygons) {
            if (contour.size() <= 2)
                continue;
            path.moveTo(contour.first().x, contour.first().y);
            for (qsizetype i = 1; i < contour.size(); ++i)
                path.lineTo(contour[i].x, contour[i].y);
            path.closeSubpath();
        }
    }
    path.setFillRule(Qt::OddEvenFill);
    m_unwarmed.append(path);
    return m_paths.insert(outline.get(), {outline, path})->second;
}

namespace {

// What tells a glyph of one preview from the next one's: the outline it draws, where and in
// which colour. Shapes' own outlines are never the same.
struct PreviewGlyphKey {
    const void* outline;
    double m11, m12, m21, m22, dx, dy;
    QRgb color;
    friend bool operator==(const PreviewGlyphKey& a, const PreviewGlyphKey& b) = default;
};

size_t qHash(const PreviewGlyphKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.outline, k.m11, k.m12, k.m21, k.m22, k.dx, k.dy, k.color);
}

} // namespace

QTransform LetteringPreviewCanvas::fit(const Bounds2D& bounds) const
{
    const double w = width();
    const double h = height();
    const double s = std::min((w - 40.0) / std::max(bounds.width(), 1.0), (h - 40.0) / std::max(bounds.height(), 1.0));
    const Point2D c = bounds.center();
    QTransform t;
    t.translate(w / 2.0, h / 2.0);
    t.scale(s, s);
    t.translate(-c.x, -c.y);
    return t;
}

QRect LetteringPreviewCanvas::onCanvas(const QTransform& fit, const Bounds2D& box)
{
    // Antialiasing reaches a pixel past the outline, and past the edge a thread too close to
    // the card is drawn on: one more pixel.
    static_assert(ThreadLegibility::smallPictureEdgeWidth <= 1.0);
    return fit.mapRect(QRectF(box.minX, box.minY, box.width(), box.height())).toAlignedRect().adjusted(-2, -2, 2, 2);
}

QRect LetteringPreviewCanvas::glyphArea(qsizetype i) const
{
    if (i < 0 || i >= m_glyphs.size())
        return QRect();
    return onCanvas(fit(m_bounds), m_glyphs[i].box);
}

void LetteringPreviewCanvas::showGlyphs(QList<Glyph> glyphs, const Bounds2D& bounds, bool repaintChanged)
{
    const bool wasEmpty = m_glyphs.isEmpty();
    if (wasEmpty && glyphs.isEmpty()) {
        // Still nothing to draw (a text of characters that sew nothing): the empty state stays.
        m_bounds = bounds;
        return;
    }
    const QTransform before = fit(m_bounds);
    const QTransform after = fit(bounds);
    // Only glyphs of shared outlines can be the same from one preview to the next, and only
    // while the fit stays can a glyph that stays keep its pixels.
    if (repaintChanged && !wasEmpty && !glyphs.isEmpty() && before == after && !m_background) {
        const auto key = [](const Glyph& g) {
            return PreviewGlyphKey{g.outline, g.transform.m11(), g.transform.m12(), g.transform.m21(), g.transform.m22(),
                                   g.transform.dx(), g.transform.dy(), g.color.rgba()};
        };
        QSet<PreviewGlyphKey> old;
        old.reserve(m_glyphs.size());
        for (const Glyph& g : std::as_const(m_glyphs))
            if (g.outline)
                old.insert(key(g));
        QSet<PreviewGlyphKey> now;
        now.reserve(glyphs.size());
        QRegion changed;
        for (const Glyph& g : std::as_const(glyphs)) {
            const PreviewGlyphKey k = key(g);
            now.insert(k);
            if (!g.outline || !old.contains(k))
                changed += onCanvas(after, g.box);
        }
        for (const Glyph& g : std::as_const(m_glyphs))
            if (!g.outline || !now.contains(key(g)))
                changed += onCanvas(before, g.box);
        m_glyphs = std::move(glyphs);
        m_bounds = bounds;
        if (!changed.isEmpty())
            repaintGlyphs(changed);
        return;
    }
    const bool background = drawsInBackground(glyphs);
    m_glyphs = std::move(glyphs);
    m_bounds = bounds;
    m_empty->setVisible(m_glyphs.isEmpty());
    if (background) {
        // The image keeps the last picture drawn, which stands in for the new one meanwhile.
        m_latest->store(++m_generation);
        m_background = true;
        m_backgroundStarted = false;
    } else {
        giveUpBackgroundDrawing();
    }
    // Every glyph lies inside the card's edge, which stays as it is: redrawing the edge would
    // rasterise the whole rounded card again.
    repaintGlyphs(inside());
}

bool LetteringPreviewCanvas::drawsInBackground(const QList<Glyph>& glyphs) const
{
    // Only a picture already drawn can stand in for the new one.
    if (m_imageGlyphs.isEmpty() || glyphs.isEmpty() || !keptAsImage() || m_image.size() != size() * int(devicePixelRatio())
        || !m_stale.isEmpty())
        return false;
    qsizetype elements = 0;
    for (const Glyph& g : glyphs)
        elements += g.path.elementCount();
    return elements >= backgroundElements;
}

void LetteringPreviewCanvas::warm(const QList<QPainterPath>& paths)
{
    // A path keeps what painting needs of it (its vector form, its bounds) the first time it is
    // painted: each is painted here once, off every device, on one thread, so that threads
    // sharing it later do not all write that at once.
    if (paths.isEmpty())
        return;
    QImage nowhere(1, 1, QImage::Format_RGB32);
    QPainter painter(&nowhere);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.setTransform(QTransform::fromTranslate(-1e6, -1e6));
    for (const QPainterPath& path : paths)
        painter.drawPath(path);
}

void LetteringPreviewCanvas::giveUpBackgroundDrawing()
{
    if (!m_background)
        return;
    m_latest->store(++m_generation);
    m_background = false;
    m_backgroundStarted = false;
    // The image still shows an older preview.
    m_stale = inside();
}

void LetteringPreviewCanvas::startBackgroundDrawing()
{
    m_backgroundStarted = true;
    {
        // Before another thread shares the paths (see warm()); the kept outlines' paths were
        // painted as they were made.
        QList<QPainterPath> own;
        for (const Glyph& g : std::as_const(m_glyphs))
            if (!g.outline)
                own.append(g.path);
        warm(own);
    }
    const int ratio = int(devicePixelRatio());
    QPointer<LetteringPreviewCanvas> self(this);
    BackgroundWork::start([self, latest = m_latest, generation = m_generation, glyphs = m_glyphs, view = fit(m_bounds),
                           in = inside(), base = palette().color(QPalette::Base), size = size() * ratio, ratio] {
        if (latest->load() != generation)
            return; // given up before it began
        QImage image(size, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        drawInside(image, glyphs, QRegion(in), view, in, base);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, image = std::move(image)] {
                if (LetteringPreviewCanvas* canvas = self.data())
                    canvas->takeBackgroundDrawing(generation, image);
            },
            Qt::QueuedConnection);
    });
}

void LetteringPreviewCanvas::takeBackgroundDrawing(quint64 generation, const QImage& image)
{
    if (!m_background || generation != m_generation)
        return; // given up: a newer preview, a new size or palette
    m_background = false;
    m_backgroundStarted = false;
    m_image = image;
    m_imageGlyphs = m_glyphs;
    m_imageView = fit(m_bounds);
    m_stale = QRegion();
    update(inside());
}

void LetteringPreviewCanvas::drawStandIn(QPainter& painter, const QRegion& region)
{
    const QTransform view = fit(m_bounds);
    const QRect in = inside();
    const QColor base = palette().color(QPalette::Base);
    // The run of glyphs at the start of both that draw the same outlines in the same colours.
    qsizetype kept = 0;
    while (kept < m_imageGlyphs.size() && kept < m_glyphs.size() && m_imageGlyphs[kept].outline
           && m_imageGlyphs[kept].outline == m_glyphs[kept].outline && m_imageGlyphs[kept].color == m_glyphs[kept].color)
        ++kept;
    // The glyphs kept at the start stay where they were in the lettering, but for the move of
    // the whole (the lettering is centred): the first one's move is taken for all.
    QTransform shift;
    if (kept > 0)
        shift = QTransform::fromTranslate(m_glyphs[0].transform.dx() - m_imageGlyphs[0].transform.dx(),
                                          m_glyphs[0].transform.dy() - m_imageGlyphs[0].transform.dy());
    bool invertible = false;
    const QTransform toMillimetres = m_imageView.inverted(&invertible);
    painter.save();
    painter.setClipRegion(region);
    painter.fillRect(in, base);
    if (invertible) {
        // Unsmoothed: a keystroke changes the scale by a fraction of a percent, and the picture
        // stands in for a frame or two.
        painter.setTransform(toMillimetres * shift * view);
        const int ratio = int(devicePixelRatio());
        painter.drawImage(QRectF(in), m_image, QRectF(in.topLeft() * ratio, in.size() * ratio));
        painter.resetTransform();
    }
    // A few glyphs added or taken away at the end (a keystroke) are shown as they will be.
    constexpr qsizetype few = 16;
    if (m_imageGlyphs.size() - kept <= few)
        for (qsizetype i = kept; i < m_imageGlyphs.size(); ++i) {
            const Bounds2D& b = m_imageGlyphs[i].box;
            painter.fillRect(onCanvas(view, {b.minX + shift.dx(), b.minY + shift.dy(), b.maxX + shift.dx(), b.maxY + shift.dy()}),
                             base);
        }
    if (m_glyphs.size() - kept <= few) {
        painter.setRenderHint(QPainter::Antialiasing);
        drawGlyphs(painter, m_glyphs.mid(kept), region, view);
    }
    painter.restore();
}

namespace {

// Posted below the priority of the window's own paint request, so that the frame the change
// was made in is painted and shown first.
QEvent::Type nextFrameRepaintEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace

void LetteringPreviewCanvas::repaintGlyphs(const QRegion& region)
{
    m_stale += region.intersected(inside());
    if (!m_nextFrame) {
        update(region);
        return;
    }
    m_repaint += region;
    if (!m_repaintPosted) {
        m_repaintPosted = true;
        QCoreApplication::postEvent(this, new QEvent(nextFrameRepaintEvent()), Qt::LowEventPriority - 1);
    }
}

bool LetteringPreviewCanvas::event(QEvent* event)
{
    if (event->type() == nextFrameRepaintEvent()) {
        m_repaintPosted = false;
        update(std::exchange(m_repaint, QRegion()));
        Q_EMIT nextFrame();
        return true;
    }
    return QWidget::event(event);
}

void LetteringPreviewCanvas::resizeEvent(QResizeEvent*)
{
    // Within the edge, so that showing or hiding it repaints the inside alone; centred as on
    // the whole card.
    m_empty->setGeometry(inside());
    giveUpBackgroundDrawing();
    m_stale = inside();
}

void LetteringPreviewCanvas::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // A new theme's card may be as dark or as light as the threads shown.
        decideEdges(m_glyphs);
        giveUpBackgroundDrawing();
        m_stale = inside();
    }
    QWidget::changeEvent(event);
}

QRect LetteringPreviewCanvas::inside() const
{
    // The card's corners have a radius of 14 and its outline lies on the outermost pixels;
    // glyphs keep 18 pixels (their 20-pixel margin less antialiasing) from the edge.
    return rect().adjusted(16, 16, -16, -16);
}

bool LetteringPreviewCanvas::keptAsImage() const
{
    const qreal ratio = devicePixelRatio();
    return palette().color(QPalette::Base).alpha() == 255 && ratio == std::floor(ratio) && !inside().isEmpty();
}

void LetteringPreviewCanvas::drawEdges(QPainter& painter, const QList<Glyph>& glyphs, const QRegion& region,
                                       const QTransform& view, QPoint origin)
{
    // Each edge is grown from the coverage of its glyphs a pixel beyond the region, so that
    // the region's pixels come out as a drawing of the whole would make them.
    const QRect reach = region.boundingRect().adjusted(-1, -1, 1, 1);
    const qreal ratio = painter.device()->devicePixelRatio();
    const auto drawnOn = [&](const Glyph& g, QRgb edge) {
        return g.edge.isValid() && g.edge.rgba() == edge && region.intersects(onCanvas(view, g.box));
    };
    // The glyphs on an edge all lie on the one card and so share one edge; one pass per edge
    // keeps that from being taken for granted.
    QVarLengthArray<QRgb, 2> edges;
    for (const Glyph& g : glyphs)
        if (g.edge.isValid() && !edges.contains(g.edge.rgba()) && drawnOn(g, g.edge.rgba()))
            edges.append(g.edge.rgba());
    for (const QRgb edge : edges) {
        QRect area;
        for (const Glyph& g : glyphs)
            if (drawnOn(g, edge))
                area |= onCanvas(view, g.box);
        area &= reach;
        if (area.isEmpty())
            continue;
        QImage coverage((QSizeF(area.size()) * ratio).toSize(), QImage::Format_Alpha8);
        coverage.fill(0);
        {
            QPainter mask(&coverage);
            mask.setRenderHint(QPainter::Antialiasing);
            mask.setPen(Qt::NoPen);
            mask.setBrush(Qt::black);
            const QTransform toMask = QTransform::fromTranslate(-area.left(), -area.top()) * QTransform::fromScale(ratio, ratio);
            for (const Glyph& g : glyphs)
                if (drawnOn(g, edge)) {
                    mask.setTransform(g.transform * view * toMask);
                    mask.drawPath(g.path);
                }
        }
        coverage.setDevicePixelRatio(ratio);
        painter.resetTransform();
        painter.drawImage(area.topLeft() - origin,
                          ThreadLegibility::edgeUnder(coverage, QColor::fromRgba(edge), ThreadLegibility::smallPictureEdgeWidth * ratio));
    }
}

void LetteringPreviewCanvas::drawGlyphs(QPainter& painter, const QList<Glyph>& glyphs, const QRegion& region,
                                        const QTransform& view, QPoint origin)
{
    drawEdges(painter, glyphs, region, view, origin);
    const QTransform shift = QTransform::fromTranslate(-origin.x(), -origin.y());
    painter.setPen(Qt::NoPen);
    for (const Glyph& g : glyphs) {
        // A glyph outside the area being painted is not even flattened.
        if (!region.intersects(onCanvas(view, g.box)))
            continue;
        painter.setTransform(g.transform * view * shift);
        painter.setBrush(g.color);
        painter.drawPath(g.path);
    }
    painter.resetTransform();
}

void LetteringPreviewCanvas::drawInside(QImage& target, const QList<Glyph>& shown, const QRegion& region,
                                        const QTransform& view, const QRect& in, const QColor& base)
{
    const QRect box = region.boundingRect();
    qsizetype glyphs = 0;
    for (const Glyph& g : shown)
        if (region.intersects(onCanvas(view, g.box)))
            ++glyphs;
    // A new fit redraws every glyph: the inside is then drawn in strips side by side, each on a
    // thread of its own. A glyph across two strips is drawn in each, clipped to it: every pixel
    // comes out as one drawing of the whole would make it.
    const int strips = glyphs >= 16 && box.width() >= 128 ? std::min(4, ParallelWork::threadCount()) : 1;
    if (strips <= 1) {
        QPainter image(&target);
        image.setClipRegion(region);
        // The card's plain colour under the glyphs, as the card draws it.
        image.fillRect(in, base);
        image.setRenderHint(QPainter::Antialiasing);
        drawGlyphs(image, shown, region, view);
        return;
    }
    {
        // Before the strips share the paths (see warm()).
        QList<QPainterPath> paths;
        paths.reserve(shown.size());
        for (const Glyph& g : shown)
            paths.append(g.path);
        warm(paths);
    }
    const int ratio = int(target.devicePixelRatio());
    uchar* bits = target.bits();
    const qsizetype bytesPerLine = target.bytesPerLine();
    const int height = target.height();
    const QImage::Format format = target.format();
    ParallelWork::forEach(
        strips,
        [&](qsizetype i) {
            const int left = box.left() + int(box.width() * i / strips);
            const int right = box.left() + int(box.width() * (i + 1) / strips);
            const QRegion part = region.intersected(QRect(left, box.top(), right - left, box.height()));
            if (part.isEmpty())
                return;
            // The strip's columns of the image itself.
            QImage strip(bits + qsizetype(left) * ratio * 4, (right - left) * ratio, height, bytesPerLine, format);
            strip.setDevicePixelRatio(ratio);
            QPainter painter(&strip);
            painter.setClipRegion(part.translated(-left, 0));
            painter.fillRect(in.translated(-left, 0), base);
            painter.setRenderHint(QPainter::Antialiasing);
            drawGlyphs(painter, shown, part, view, QPoint(left, 0));
        },
        strips);
}

void LetteringPreviewCanvas::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRegion& region = event->region();
    if (!keptAsImage()) {
        ArtworkPreview::drawCard(p, rect(), palette());
        if (!m_glyphs.isEmpty())
            drawGlyphs(p, m_glyphs, region, fit(m_bounds));
        return;
    }
    // The card's edge is drawn only where it is asked for (a whole-card fill costs far more
    // than the glyphs a keystroke changes); the inside is copied from its image.
    const QRect in = inside();
    if (const QRegion edge = region.subtracted(in); !edge.isEmpty()) {
        p.save();
        p.setClipRegion(edge);
        ArtworkPreview::drawCard(p, rect(), palette());
        drawGlyphs(p, m_glyphs, edge, fit(m_bounds));
        p.restore();
    }
    const QRegion within = region.intersected(in);
    if (within.isEmpty())
        return;
    if (m_background) {
        // The frame that shows the change: the last picture stands in while the new one is drawn.
        drawStandIn(p, within);
        if (!m_backgroundStarted)
            startBackgroundDrawing();
        return;
    }
    const int ratio = int(devicePixelRatio());
    if (m_image.size() != size() * ratio) {
        // Opaque, so that it is copied onto the window rather than blended.
        m_image = QImage(size() * ratio, QImage::Format_RGB32);
        m_image.setDevicePixelRatio(ratio);
        m_stale = in;
    }
    if (const QRegion redraw = m_stale.intersected(within); !redraw.isEmpty()) {
        drawInside(m_image, m_glyphs, redraw, fit(m_bounds), in, palette().color(QPalette::Base));
        m_stale -= redraw;
        // What the image shows: the preview once it is drawn whole, else a mix of two.
        if (m_stale.isEmpty()) {
            m_imageGlyphs = m_glyphs;
            m_imageView = fit(m_bounds);
        } else {
            m_imageGlyphs.clear();
        }
    }
    for (const QRect& r : within)
        p.drawImage(r, m_image, QRect(r.topLeft() * ratio, r.size() * ratio));
}

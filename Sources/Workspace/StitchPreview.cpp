/*
 * Draws a document's needle commands as one painter path per colour index, on top of the hoop. A
 * document change only schedules a repaint; paintEvent then calls rebuildIfNeeded, which turns the
 * commands into coloured paths and their bounds unless the held copies still match. Painting fits
 * either the hoop or those bounds into the widget, so zoom and pan alter the transform and leave
 * the paths alone.
 */
#include "Workspace/StitchPreview.h"

#include <QPainter>
#include <cmath>

#include "Document/StitchDocument.h"
#include "Platform/UI/Theme.h"

StitchPreview::StitchPreview(StitchDocument* document, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
{
    setMinimumSize(200, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (document)
        connect(document, &StitchDocument::objectDidChange, this, qOverload<>(&QWidget::update));
}

void StitchPreview::rebuildIfNeeded()
{
    // Keyed by content: the held copies keep their buffers alive, so a shared buffer is the
    // same content (the palette follows the shapes and the raw colours).
    const QList<StitchPoint>& stitches = m_document->stitches();
    const QList<EmbroideryShape>& shapes = m_document->shapes();
    const QStringList& rawColors = m_document->rawThreadColors();
    const bool raw = m_document->rawStitches().has_value();
    if (m_built && m_cachedStitches.isSharedWith(stitches) && m_cachedShapes.isSharedWith(shapes)
        && m_cachedRawColors.isSharedWith(rawColors) && m_cachedRaw == raw)
        return;
    m_built = true;
    m_cachedStitches = stitches;
    m_cachedShapes = shapes;
    m_cachedRawColors = rawColors;
    m_cachedRaw = raw;
    const QStringList palette = m_document->threadPalette();
    m_blocks.clear();
    QList<QPainterPath> paths;
    bool penDown = false;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const StitchPoint& p : stitches) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        // Negative indices go to path 0, and growth stops at 1000 paths, so index 1500 lands in
        // path 999. The reference below is taken after the growth, because an append may move the
        // paths.
        const qsizetype block = qsizetype(std::max<std::int64_t>(p.colorIndex, 0));
        while (paths.size() <= block && paths.size() < 1000)
            paths.append(QPainterPath());
        QPainterPath& path = paths[std::min(block, paths.size() - 1)];
        if (p.command == StitchCommand::stitch) {
            // lineTo on an empty path would start at the origin, so a colour's first stitch moves
            // instead.
            if (!penDown || path.elementCount() == 0)
                path.moveTo(p.x, p.y);
            else
                path.lineTo(p.x, p.y);
            penDown = true;
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        } else {
            // A jump, trim or colour change lifts the thread: the next stitch starts afresh.
            penDown = false;
            if (p.command == StitchCommand::jump)
                path.moveTo(p.x, p.y);
        }
    }
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // A path that has only been moved counts as empty, so jumps alone or a lone stitch draw
        // nothing.
        if (paths[i].isEmpty())
            continue;
        // Colours wrap round a short palette: with 3 entries, path 4 takes entry 1.
        const QString hex = palette.isEmpty() ? QStringLiteral("#A8A8A8") : palette[i % palette.size()];
        m_blocks.append(Block{paths[i], QColor(hex)});
    }
    // Without a finite stitch minX is still infinite; the null rectangle then makes paintEvent ask
    // the document for its bounds.
    m_stitchBounds = std::isfinite(minX) ? QRectF(QPointF(minX, minY), QPointF(maxX, maxY)) : QRectF();
}

void StitchPreview::paintEvent(QPaintEvent*)
{
    StitchDocument* const doc = m_document;
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (!doc)
        return;
    rebuildIfNeeded();

    const MachineSettings& machine = doc->machineSettings();
    const QRectF hoop(-machine.hoopWidth / 2, -machine.hoopHeight / 2, machine.hoopWidth, machine.hoopHeight);
    const Bounds2D b = doc->bounds();
    QRectF design = m_stitchBounds.isValid() ? m_stitchBounds : QRectF(QPointF(b.minX, b.minY), QPointF(b.maxX, b.maxY));
    // Nothing sewn yet: show the hoop.
    const QRectF target = doc->fitHoop() || m_blocks.isEmpty() || design.isEmpty() ? hoop : design;
    const QRectF area = QRectF(rect()).adjusted(32, 32, -32, -32);
    if (target.width() <= 0 || target.height() <= 0 || area.width() <= 0 || area.height() <= 0)
        return;
    const double zoom = std::clamp(doc->zoom(), 0.2, 12.0);
    const double scale = std::min(area.width() / target.width(), area.height() / target.height()) * zoom;
    const QSizeF pan = doc->pan();

    p.setRenderHint(QPainter::Antialiasing);
    // Points meet these transforms in reverse order: target centre to the origin, scale, then to
    // the area's centre plus pan. Pan therefore counts widget pixels whatever the zoom.
    p.translate(area.center() + QPointF(pan.width(), pan.height()));
    p.scale(scale, scale);
    p.translate(-target.center());

    if (doc->showHoop()) {
        QColor hoopColor = palette().color(QPalette::WindowText);
        hoopColor.setAlphaF(0.25f);
        QPen hoopPen(hoopColor, 1.2 / scale, Qt::DashLine);
        p.setPen(hoopPen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(hoop, 6, 6);
    }
    for (const Block& block : std::as_const(m_blocks)) {
        // The width is in design units, and dividing by the scale keeps it at one pixel or more:
        // scale 1 gives 1 unit, scale 10 gives the 0.35 floor, which is 3.5 pixels.
        QPen pen(block.color, std::max(0.35, 1.0 / scale), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setCosmetic(false);
        p.setPen(pen);
        p.drawPath(block.path);
    }
}

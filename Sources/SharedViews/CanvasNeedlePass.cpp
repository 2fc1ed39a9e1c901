/*
 * Marks the last stitch among the commands drawn so far, using the design layer's own count so
 * that the dot agrees with the sewn part on the view.
 */
#include "SharedViews/CanvasNeedlePass.h"

#include <QPainter>

#include "Document/StitchDocument.h"
#include "SharedViews/CanvasDesignLayer.h"
#include "SharedViews/CanvasStyle.h"

void CanvasNeedlePass::update(const CanvasScene& scene)
{
    const StitchDocument& document = scene.document;
    // The hidden key stands unless a stitch is found below, so artwork, playback at 0.999 or
    // beyond, and a start without stitches show no dot.
    m_key = Key{};
    if (document.mode() == CanvasMode::artwork || document.stitchProgress() >= 0.999)
        return;
    const StitchList& stitches = document.stitches();
    const qsizetype n = CanvasDesignLayer::drawnCount(document.stitchProgress(), stitches.size());
    if (const auto last = scene.stitches.lastStitchBefore(n)) {
        const CanvasTransform& t = scene.frame.transform;
        // Dividing by the scale keeps the radius at 3 view points.
        m_key = Key{true, t.modelToView(), Point2D{stitches[*last].x, stitches[*last].y}, 3 / t.scale()};
    }
}

void CanvasNeedlePass::paint(QPainter& painter) const
{
    if (!m_key.shown)
        return;
    painter.save();
    painter.setTransform(m_key.modelToView, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CanvasStyle::orange);
    painter.drawEllipse(QPointF(m_key.at.x, m_key.at.y), m_key.radius, m_key.radius);
    painter.restore();
}

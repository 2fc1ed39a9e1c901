#include "SharedViews/CanvasRulerPass.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>

#include "Document/StitchDocument.h"
#include "Platform/Core/NumberFormat.h"
#include "SharedViews/CanvasStyle.h"

void CanvasRulerPass::update(const CanvasScene& scene)
{
    m_key = Key{};
    if (!scene.document.showRulers())
        return;
    const CanvasTransform& t = scene.frame.transform;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(8);
    QFont corner = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    corner.setPointSizeF(7);
    corner.setWeight(QFont::DemiBold);
    m_key = Key{true,
                t.viewSize().width(),
                t.viewSize().height(),
                t.scale(),
                t.center().x(),
                t.center().y(),
                t.middle(),
                CanvasStyle::withAlpha(scene.frame.controlBackground, 0.96),
                scene.frame.secondary,
                mono,
                corner};
}

void CanvasRulerPass::paint(QPainter& painter) const
{
    if (!m_key.shown)
        return;
    const double w = m_key.width;
    const double h = m_key.height;
    const double scale = m_key.scale;
    const QPointF c(m_key.centerX, m_key.centerY);
    const Point2D m = m_key.middle;
    const QColor& text = m_key.text;
    const QRectF topBand(0, 0, w, 20);
    const QRectF sideBand(0, 0, 26, h);
    // A part of the view away from the rulers (an edit, a selection) leaves them as they are.
    // The clip's own rectangles are asked, not their bounding box: a repaint of a shape's box
    // and of a panel elsewhere spans the rulers without touching them.
    // Only what the clip reaches is drawn: a panel shown over the side ruler repaints a few of
    // its labels, not both rulers with every label shaped again.
    bool topShown = true;
    QRectF area(0, 0, w, h);
    if (painter.hasClipping()) {
        const QRegion clip = painter.clipRegion();
        topShown = clip.intersects(topBand.toAlignedRect());
        if (!topShown && !clip.intersects(sideBand.toAlignedRect()))
            return;
        area = clip.boundingRect();
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (topShown)
        painter.fillRect(topBand, m_key.band);
    // The tall, narrow band is filled in short pieces: Qt hands the rows of a fill taller than
    // about a hundred to its thread pool and waits for them, which costs far more than filling
    // 26 pixels a row.
    for (double y = 0; y < h; y += 64) {
        const QRectF piece(0, y, 26, std::min(64.0, h - y));
        if (piece.intersects(area))
            painter.fillRect(piece, m_key.band);
    }
    const double step = CanvasTransform::rulerTickStep(scale);
    painter.setFont(m_key.labelFont);
    const QFontMetricsF metrics(m_key.labelFont);
    // A label's line, with room for its ascent and descent and a pixel of antialiasing.
    const double labelReach = metrics.height() + 2;
    // Top ruler: ticks and labels.
    double left = m.x - c.x() / scale;
    double right = left + w / scale;
    if (topShown && std::isfinite(left) && std::isfinite(right) && (right - left) / step < 10000) {
        for (double v = step * std::floor(left / step); v < right; v += step) {
            const double x = c.x() + scale * (v - m.x);
            if (x <= 26 || x - 2 > area.right())
                continue;
            const Label& l = labelOf(v, metrics);
            if (x + 3 + l.advance + 2 < area.left())
                continue;
            painter.setPen(QPen(CanvasStyle::withAlpha(text, 0.5), 1));
            painter.drawLine(QPointF(x, 15), QPointF(x, 20));
            painter.setPen(text);
            painter.drawStaticText(QPointF(x + 3, 7 + metrics.ascent() / 2 - metrics.descent() / 2 - metrics.ascent()), l.text);
        }
    }
    // Left ruler: labels only.
    double top = m.y - c.y() / scale;
    double bottom = top + h / scale;
    if (area.left() < 26 && std::isfinite(top) && std::isfinite(bottom) && (bottom - top) / step < 10000) {
        painter.setPen(text);
        for (double v = step * std::floor(top / step); v < bottom; v += step) {
            const double y = c.y() + scale * (v - m.y);
            if (y <= 28 || y + labelReach < area.top() || y - labelReach > area.bottom())
                continue;
            const Label& l = labelOf(v, metrics);
            painter.drawStaticText(QPointF(12 - l.advance / 2, y + metrics.ascent() / 2 - metrics.descent() / 2 - metrics.ascent()), l.text);
        }
    }
    if (area.intersects(QRectF(0, 0, 24, 18))) {
        painter.setFont(m_key.cornerFont);
        painter.setPen(text);
        painter.drawText(QRectF(0, 0, 24, 18), Qt::AlignCenter, QStringLiteral("mm"));
    }
    painter.restore();
}

const CanvasRulerPass::Label& CanvasRulerPass::labelOf(double value, const QFontMetricsF& metrics) const
{
    if (m_labelsFont != m_key.labelFont || m_labels.size() > 2048) {
        m_labels.clear();
        m_labelsFont = m_key.labelFont;
    }
    // A whole label formatted as "%.0f" (C locale, minus zero shown as "-0").
    const QString text = NumberFormat::fixed(value, 0);
    auto found = m_labels.find(text);
    if (found == m_labels.end()) {
        Label label{QStaticText(text), metrics.horizontalAdvance(text)};
        label.text.setTextFormat(Qt::PlainText);
        label.text.setPerformanceHint(QStaticText::AggressiveCaching);
        label.text.prepare(QTransform(), m_key.labelFont);
        found = m_labels.insert(text, std::move(label));
    }
    return *found;
}

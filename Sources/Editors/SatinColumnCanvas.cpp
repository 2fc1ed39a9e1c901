/*
 * Draws the controller's satin draft over the shape's outline and passes left-button gestures on
 * to the controller. The outline path is built once in the constructor, while strokes, selection
 * and pending point are read from the controller at each paint, which its changed signal requests.
 * Painting and mouse handling take their viewport from the same method, so a press is judged by
 * the same mapping as the drawing. The canvas itself remembers just the press position, from the
 * press until the release.
 */
#include "Editors/SatinColumnCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "Engine/SatinColumnPlanner.h"
#include "Platform/UI/Theme.h"

namespace {

QColor translucent(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

const QColor leftRail(0x1E, 0x7C, 0xF2);  // blue
const QColor rightRail(0xF2, 0x8A, 0x1E); // orange

} // namespace

SatinColumnCanvas::SatinColumnCanvas(SatinColumnEditorController* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setMinimumSize(540, 470);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Contours of two points or fewer enclose no area. The size test also has to come before
    // first(), which needs a point to return.
    for (const Contour& contour : controller->outline()) {
        if (contour.size() <= 2)
            continue;
        m_outline.moveTo(contour.first().x, contour.first().y);
        for (qsizetype i = 1; i < contour.size(); ++i)
            m_outline.lineTo(contour[i].x, contour[i].y);
        m_outline.closeSubpath();
    }
    // With odd-even filling, a contour inside another becomes a hole whichever way its points run.
    m_outline.setFillRule(Qt::OddEvenFill);
    connect(controller, &SatinColumnEditorController::changed, this, qOverload<>(&QWidget::update));
}

// Computed anew from the current size at each call, so a resized canvas needs no stored mapping
// updated.
SatinColumnEditorController::Viewport SatinColumnCanvas::viewport() const { return m_controller->viewport(QSizeF(size())); }

void SatinColumnCanvas::paintEvent(QPaintEvent*)
{
    const SatinColumnEditorController* c = m_controller;
    const SatinColumnEditorController::Viewport vp = viewport();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().color(QPalette::Button));

    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = Theme::secondaryText(palette());
    const QColor accent = Theme::accent();

    // Outline, in millimetres under the viewport's transform with widths in device pixels.
    {
        // The calls apply to a point in reverse order. Example: with centre (50, 30), scale 4 and
        // a 600 × 500 widget, point (60, 30) becomes (10, 0), then (40, 0), then (340, 250). This
        // must agree with vp.screen, which places the rails.
        const double k = vp.scale();
        const Point2D centre = vp.bounds.center();
        QTransform t;
        t.translate(width() / 2.0, height() / 2.0);
        t.scale(k, k);
        t.translate(-centre.x, -centre.y);
        p.save();
        p.setTransform(t);
        QPen pen(translucent(secondary, 0.65), 1);
        // A pen that is not cosmetic would be scaled too and draw the line one millimetre wide.
        pen.setCosmetic(true);
        p.setPen(pen);
        p.setBrush(translucent(primary, 0.09));
        p.drawPath(m_outline);
        p.restore();
    }

    // Points are converted before drawing, so pen widths and handle radii below are in pixels at
    // any zoom.
    const auto polyline = [&](const QList<Point2D>& points) {
        QPolygonF poly;
        poly.reserve(points.size());
        for (const Point2D& pt : points)
            poly.append(vp.screen(pt));
        return poly;
    };

    const double spacing = c->shape().spacing;
    for (const SatinSection& s : c->draft().sections) {
        const bool selected = c->selectedID() == s.id;
        if (c->showStitches() && !c->issue()) {
            if (const auto pairs = SatinColumnPlanner::samples(s, spacing)) {
                QPolygonF needle;
                needle.reserve(pairs->size());
                // One needle point is taken from each pair, changing sides each time. With
                // startOnRight the order is right, left, right; without it left, right, left.
                for (qsizetype i = 0; i < pairs->size(); ++i) {
                    const bool onStartRail = i % 2 == 0;
                    const bool right = s.startOnRight ? onStartRail : !onStartRail;
                    needle.append(vp.screen(right ? (*pairs)[i].right : (*pairs)[i].left));
                }
                p.setPen(QPen(translucent(accent, selected ? 0.40 : 0.15), 0.6));
                p.setBrush(Qt::NoBrush);
                p.drawPolyline(needle);
            }
        }
        for (const bool right : {false, true}) {
            const QList<Point2D>& rail = right ? s.right : s.left;
            const QColor colour = right ? rightRail : leftRail;
            p.setPen(QPen(translucent(colour, selected ? 1.0 : 0.30), selected ? 2.0 : 1.0));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(polyline(rail));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            for (qsizetype i = 0; i < rail.size(); ++i) {
                // Stroke, side and index must all match. An empty selection equals no handle, so
                // then all are drawn small.
                const bool isSelected = c->selectedPoint() == SatinColumnEditorController::RailHandle{s.id, right, i};
                const double radius = isSelected ? 5.0 : 3.5;
                p.drawEllipse(vp.screen(rail[i]), radius, radius);
            }
        }
        QPen rung(translucent(secondary, selected ? 0.70 : 0.20), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        rung.setDashPattern({3, 3});
        rung.setMiterLimit(10);
        p.setPen(rung);
        // The rails may differ in length; rungs stop at the end of the shorter one.
        const qsizetype rungs = std::min(s.left.size(), s.right.size());
        for (qsizetype i = 0; i < rungs; ++i)
            p.drawLine(vp.screen(s.left[i]), vp.screen(s.right[i]));

        // Reversing moves the start to the rail's other end. The empty test guards first() and
        // last(). The text box is centred on the point and spans 21 to 5 pixels above it.
        const QList<Point2D>& startRail = s.startOnRight ? s.right : s.left;
        if (!startRail.isEmpty()) {
            const QPointF at = vp.screen(s.reverseDirection ? startRail.last() : startRail.first());
            QFont f = font();
            f.setPointSizeF(9);
            f.setWeight(QFont::DemiBold);
            p.setFont(f);
            p.setPen(accent);
            const QRectF box(at.x() - 30, at.y() - 13 - 8, 60, 16);
            p.drawText(box, Qt::AlignCenter, QStringLiteral("START"));
        }
    }

    if (const auto pending = c->pendingLeft()) {
        p.setPen(QPen(leftRail, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(vp.screen(*pending), 5.0, 5.0);
    }
}

void SatinColumnCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The press is sent as a drag of zero length, so the controller can react before the mouse
    // moves.
    m_pressAt = event->position();
    m_controller->dragChanged(*m_pressAt, event->position(), viewport());
}

void SatinColumnCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressAt && (event->buttons() & Qt::LeftButton))
        m_controller->dragChanged(*m_pressAt, event->position(), viewport());
}

void SatinColumnCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt)
        return;
    // This is the straight distance from press to release: 3 across and 4 down gives 5, whatever
    // detour was made. The press is cleared before dragEnded, so the gesture is already over when
    // the controller reacts.
    const QPointF d = event->position() - *m_pressAt;
    m_pressAt.reset();
    m_controller->dragEnded(event->position(), std::hypot(d.x(), d.y()), viewport());
}

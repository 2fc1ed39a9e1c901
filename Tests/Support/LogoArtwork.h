#pragma once
// The shapes of a logo-like black artwork in a 4000 × 3000 frame: a ring around a star, bars
// with bowls like letters, and a wavy band. Traced by the image tests and the tracing benchmark
// alike; each adds its own dots.
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <cmath>
#include <numbers>

inline void paintLogoShapes(QPainter& p)
{
    QPainterPath ring;
    ring.addEllipse(QPointF(1000, 1100), 800, 800);
    ring.addEllipse(QPointF(1000, 1100), 640, 640);
    p.drawPath(ring);
    QPainterPath star;
    for (int k = 0; k < 10; ++k) {
        const double a = k * std::numbers::pi / 5 - std::numbers::pi / 2;
        const double r = k % 2 ? 230 : 560;
        const QPointF q(1000 + r * std::cos(a), 1100 + r * std::sin(a));
        k == 0 ? star.moveTo(q) : star.lineTo(q);
    }
    star.closeSubpath();
    p.drawPath(star);
    for (int i = 0; i < 7; ++i) {
        const double x = 2000 + i * 270;
        p.drawRect(QRectF(x, 500, 70, 900));
        QPainterPath bowl;
        bowl.addEllipse(QPointF(x + 150, 1150), 140, 250);
        bowl.addEllipse(QPointF(x + 150, 1150), 80, 180);
        p.drawPath(bowl);
    }
    QPainterPath wave;
    wave.moveTo(200, 2300);
    for (int x = 200; x <= 3800; x += 20)
        wave.lineTo(x, 2300 + 120 * std::sin(x / 230.0));
    for (int x = 3800; x >= 200; x -= 20)
        wave.lineTo(x, 2420 + 120 * std::sin(x / 230.0 + 0.7));
    wave.closeSubpath();
    p.drawPath(wave);
}

#pragma once
// The shapes of a logo-like black artwork in a 4000 × 3000 frame: a ring around a star, bars
// with bowls like letters, and a wavy band. Traced by the image tests and the tracing benchmark
// alike; each adds its own dots. And a logo in five colours, drawn with hard or antialiased
// edges.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <cmath>
#include <numbers>

// A five-pointed star, its first point straight up.
inline QPainterPath starPath(QPointF centre, double outerRadius, double innerRadius)
{
    QPainterPath star;
    for (int k = 0; k < 10; ++k) {
        const double a = k * std::numbers::pi / 5 - std::numbers::pi / 2;
        const double r = k % 2 ? innerRadius : outerRadius;
        const QPointF q(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
        k == 0 ? star.moveTo(q) : star.lineTo(q);
    }
    star.closeSubpath();
    return star;
}

inline void paintLogoShapes(QPainter& p)
{
    QPainterPath ring;
    ring.addEllipse(QPointF(1000, 1100), 800, 800);
    ring.addEllipse(QPointF(1000, 1100), 640, 640);
    p.drawPath(ring);
    p.drawPath(starPath(QPointF(1000, 1100), 560, 230));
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

// A logo of ten parts in five colours on white, 900 × 600 pixels: a red ring around a blue
// dot, a yellow star holding a blue disc, four green frames like letters and two dark grey
// bars. With `antialiased`, as a drawing program exports artwork, every edge blends the
// colours on either side of it.
namespace FiveColourLogo {

inline const QColor red{200, 40, 50};
inline const QColor blue{40, 70, 170};
inline const QColor yellow{245, 200, 40};
inline const QColor green{30, 120, 60};
inline const QColor grey{60, 60, 64};

inline QImage paint(bool antialiased)
{
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, antialiased);
    p.setPen(Qt::NoPen);
    QPainterPath ring;
    ring.addEllipse(QPointF(160, 190), 120, 120);
    ring.addEllipse(QPointF(160, 190), 80, 80);
    p.setBrush(red);
    p.drawPath(ring);
    p.setBrush(blue);
    p.drawEllipse(QPointF(160, 190), 45, 45);
    p.setBrush(yellow);
    p.drawPath(starPath(QPointF(440, 200), 135, 60));
    p.setBrush(blue);
    p.drawEllipse(QPointF(440, 205), 38, 38);
    p.setBrush(green);
    for (int i = 0; i < 4; ++i) {
        QPainterPath frame;
        frame.addRect(QRectF(600 + i * 70, 95, 56, 190));
        frame.addRect(QRectF(616 + i * 70, 111, 24, 158));
        p.drawPath(frame);
    }
    p.setBrush(grey);
    p.drawRect(QRectF(70, 380, 760, 40));
    p.drawRect(QRectF(70, 460, 760, 40));
    p.end();
    return image;
}

} // namespace FiveColourLogo

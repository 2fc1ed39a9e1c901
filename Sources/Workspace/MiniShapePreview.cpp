/*
 * Fits an object's outline into a small rectangle and paints it, straight onto a widget or into an
 * image. All painting goes through draw: render wraps it in a transparent image, the cache keeps
 * such images by object id, and the widget calls it anew on each paint. A cached image is reused
 * only while its size, pixel ratio, text colour and the object's content still match.
 */
#include "Workspace/MiniShapePreview.h"

#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "Platform/Core/ThreadLegibility.h"
#include "Platform/Geometry/GeometryPath.h"

namespace MiniShapePreview {

namespace {
// What the thumbnail's outline lies on: its faint background over the panel's own.
QColor ground(const QPalette& palette)
{
    const QColor panel = palette.color(QPalette::Window);
    const QColor label = palette.color(QPalette::WindowText);
    // The weight equals the alpha draw gives its background, so this opaque colour is what that
    // faint layer looks like over the panel: a panel channel of 1.0 under a label channel of 0.0
    // gives 0.96.
    const auto mix = [](float a, float b) { return a + (b - a) * 0.04f; };
    return QColor::fromRgbF(mix(panel.redF(), label.redF()), mix(panel.greenF(), label.greenF()), mix(panel.blueF(), label.blueF()));
}
} // namespace

void draw(QPainter& painter, const QRectF& rect, const EmbroideryShape& shape, const QPalette& palette)
{
    painter.save();
    painter.setClipRect(rect);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor label = palette.color(QPalette::WindowText);

    QColor background = label;
    background.setAlphaF(0.04f);
    QPainterPath face;
    face.addRoundedRect(rect, 5, 5);
    painter.fillPath(face, background);

    const double w = rect.width();
    const double h = rect.height();
    const Bounds2D b = shape.bounds();
    // The smaller of the two fits keeps the proportions and leaves 2 points on each side: a 64 by
    // 16 outline in a 36 by 36 rectangle gets min(0.5, 2) = 0.5. The floor of 0.1 keeps a flat
    // outline from dividing by zero.
    const double s = std::min((w - 4) / std::max(b.maxX - b.minX, 0.1), (h - 4) / std::max(b.maxY - b.minY, 0.1));
    // A rectangle 4 points or less wide or high leaves no room inside the margins, so only the
    // background is drawn.
    if (s > 0.0 && std::isfinite(s)) {
        // Curves when the object has them, else its placed polygons; an invalid outline
        // gives an empty path and only the background shows.
        QPainterPath outline = shape.path().toPainterPath();
        if (!outline.isEmpty()) {
            outline.setFillRule(Qt::OddEvenFill);
            // Moves the centre of the bounds to the centre of the rectangle. The shift comes
            // before the scaling and so is in points, which is why the bounds are multiplied by s
            // here. With x from 10 to 74, s = 0.5 and a width of 36 at 0, the shift is 18 - 21 =
            // -3, and the outline runs from 2 to 34.
            painter.translate(rect.x() + w / 2 - s * (b.minX + b.maxX) / 2, rect.y() + h / 2 - s * (b.minY + b.maxY) / 2);
            painter.scale(s, s);
            const ThreadColor::Rgb rgb = ThreadColor::fromHex(shape.colorHex);
            ThreadLegibility::fill(painter, outline, QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue)),
                                   ground(palette), ThreadLegibility::smallPictureEdgeWidth);
            QColor stroke = label;
            stroke.setAlphaF(0.25f);
            // The painter scales the pen as well; dividing by s keeps the line half a point wide
            // for large and small objects alike.
            painter.strokePath(outline, QPen(stroke, 0.5 / s));
        }
    }
    painter.restore();
}

QImage render(const EmbroideryShape& shape, QSize size, const QPalette& palette, qreal devicePixelRatio)
{
    // The buffer is sized in device pixels, while the ratio set next lets draw work in points: 36
    // points at ratio 2 take 72 pixels.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new image holds undefined pixels, and draw leaves the corners outside the rounded
    // background untouched.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, QRectF(QPointF(0, 0), QSizeF(size)), shape, palette);
    return image;
}

} // namespace MiniShapePreview

bool LayerThumbnailCache::sameContent(const EmbroideryShape& a, const EmbroideryShape& b)
{
    // Equal outlines held in separate buffers count as different, which costs one more render but
    // never shows a stale picture.
    const bool outline = a.polygonContours.isSharedWith(b.polygonContours)
                         && a.bezierContours.has_value() == b.bezierContours.has_value()
                         && (!a.bezierContours || a.bezierContours->isSharedWith(*b.bezierContours));
    return outline && a.colorHex == b.colorHex && a.offsetX == b.offsetX && a.offsetY == b.offsetY
           && a.rotation == b.rotation && a.scaleX == b.scaleX && a.scaleY == b.scaleY;
}

QImage LayerThumbnailCache::thumbnail(const EmbroideryShape& shape, QSize size, const QPalette& palette,
                                      qreal devicePixelRatio)
{
    const QRgb text = palette.color(QPalette::WindowText).rgba();
    auto it = m_entries.find(shape.id);
    if (it != m_entries.end() && it->size == size && it->ratio == devicePixelRatio && it->text == text
        && sameContent(it->shape, shape))
        return it->image;
    // The entry keeps the shape itself, since the next call compares against it; inserting under
    // the same id replaces the object's former entry.
    Entry entry{shape, size, devicePixelRatio, text, MiniShapePreview::render(shape, size, palette, devicePixelRatio)};
    QImage image = entry.image;
    m_entries.insert(shape.id, std::move(entry));
    return image;
}

void LayerThumbnailCache::retainOnly(const QSet<QUuid>& ids)
{
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = ids.contains(it.key()) ? std::next(it) : m_entries.erase(it);
}

MiniShapePreviewView::MiniShapePreviewView(const EmbroideryShape& shape, QWidget* parent)
    : QWidget(parent)
    , m_shape(shape)
{
}

void MiniShapePreviewView::setShape(const EmbroideryShape& shape)
{
    m_shape = shape;
    update();
}

void MiniShapePreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    MiniShapePreview::draw(painter, QRectF(rect()), m_shape, palette());
}

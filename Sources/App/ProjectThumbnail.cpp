/*
 * Draws a design's visible shapes, scaled and centred, on a small dark canvas kept as PNG bytes,
 * and turns such bytes back into an image. The two make functions only choose the shape list, from
 * an open document or from a project value, and share one template for the drawing. A save uses
 * the project value on its own thread, away from the live document. Having nothing to draw or
 * failing to encode gives no thumbnail, and undecodable bytes give a null image.
 */
#include "ProjectThumbnail.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "Document/ProjectFile.h"
#include "Document/StitchDocument.h"
#include "Model/GeometryTools.h"
#include "Platform/Core/ThreadLegibility.h"
#include "Platform/Images/ImageCodec.h"

namespace ProjectThumbnail {

namespace {

template <typename Shapes>
std::optional<QByteArray> drawn(const Shapes& shapes)
{
    // Only an empty list stops here; one holding just hidden shapes still yields the bare ground.
    if (shapes.isEmpty())
        return std::nullopt;

    const Bounds2D frame = GeometryTools::enclosingBounds(shapes);
    const double frameWidth = frame.maxX - frame.minX;
    const double frameHeight = frame.maxY - frame.minY;
    const double centreX = (frame.minX + frame.maxX) / 2;
    const double centreY = (frame.minY + frame.maxY) / 2;
    // The tighter side decides: a 660 by 150 frame gives min(0.5, 1.0) = 0.5. The floor of 1.0
    // prevents division by zero for a flat frame.
    const double scale = std::min(330.0 / std::max(frameWidth, 1.0), 150.0 / std::max(frameHeight, 1.0));

    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    const QColor ground = QColor::fromRgbF(0.12f, 0.12f, 0.12f, 1.0f);
    canvas.fill(ground);
    {
        // The inner block ends the painter before the canvas is encoded.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (const EmbroideryShape& shape : shapes) {
            if (!shape.visible)
                continue;
            QList<Contour> contours;
            try {
                contours = shape.validatedTransformedContours();
            } catch (...) {
                // One shape with invalid contours is left out and the others are still drawn.
                continue;
            }
            QPainterPath path;
            // A contour nested in another becomes a hole.
            path.setFillRule(Qt::OddEvenFill);
            for (const Contour& contour : std::as_const(contours)) {
                if (contour.size() < 3)
                    continue;
                QPolygonF polygon;
                polygon.reserve(contour.size());
                for (const Point2D& p : contour)
                    polygon.append(QPointF(scale * (p.x - centreX) + width / 2.0, height / 2.0 + scale * (p.y - centreY)));
                path.addPolygon(polygon);
                path.closeSubpath();
            }
            const ThreadColor::Rgb rgb = ThreadColor::fromHex(shape.colorHex);
            // A dark thread on the thumbnail's dark ground lies on a light edge.
            ThreadLegibility::fill(painter, path, QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue)), ground,
                                   ThreadLegibility::smallPictureEdgeWidth);
        }
    }
    try {
        return ImageCodec::encodePng(canvas);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QByteArray> make(const StitchDocument& document)
{
    if (!document.rawStitches())
        return drawn(document.shapes());
    // Imported stitches are not drawn themselves; only artwork kept beside them can give a
    // picture.
    return document.retainedArtwork() ? drawn(document.retainedArtwork()->shapes) : std::nullopt;
}

std::optional<QByteArray> make(const ProjectFile& project)
{
    if (!project.importedStitches)
        return drawn(project.shapes);
    return project.retainedArtwork ? drawn(project.retainedArtwork->shapes) : std::nullopt;
}

QImage decode(const QByteArray& png)
{
    // Thumbnails are written as PNG; any other format read back was not written here.
    if (!ImageCodec::isPng(png))
        return {};
    const QSize size = ImageCodec::declaredSize(png);
    // Judged from the declared size, before pixels are decoded; the 64-bit product keeps 65536 by
    // 65536 from overflowing int.
    if (!size.isValid() || qint64(size.width()) * size.height() > maximumDecodedPixels)
        return {};
    try {
        return ImageCodec::decode(png);
    } catch (...) {
        return {};
    }
}

} // namespace ProjectThumbnail

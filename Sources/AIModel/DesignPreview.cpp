// The small PNG picture of a design sent with every AI edit request.
#include "AIEditing.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "AIModel/SewnSegments.h"
#include "Model/VantorError.h"
#include "Platform/Images/ImageCodec.h"

namespace VantorAIEditing {

namespace {

// Raising the side or the margin alone would make ordinary designs fail the size check in preview:
// 768 plus 16 on both sides already gives the full 800.
constexpr double drawingSide = 768.0; // pixels for the longer side of the box
constexpr int margin = 16;
constexpr int maximumSide = 800;
constexpr int minimumSide = 64;

[[noreturn]] void notCreated() { throw VantorError(QStringLiteral("The design preview could not be created.")); }

QColor grey(double level)
{
    QColor c;
    c.setRgbF(float(level), float(level), float(level), 1.0f);
    return c;
}

} // namespace

QByteArray preview(const QList<EmbroideryShape>& shapes, const std::optional<QList<StitchPoint>>& stitches,
                   const Bounds2D& bounds)
{
    // An undefined or inside-out box has no size to draw at: refuse it before any division.
    for (double v : {bounds.minX, bounds.minY, bounds.maxX, bounds.maxY})
        if (!std::isfinite(v))
            notCreated();
    const double width = bounds.maxX - bounds.minX;
    const double height = bounds.maxY - bounds.minY;
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0)
        notCreated();

    // One factor for both axes keeps the proportions. A 100 by 50 box gives min(7.68, 15.36) =
    // 7.68 and a picture of 800 by 416 pixels. Treating sides below 1 as 1 avoids dividing by zero
    // for a flat box.
    const double s = std::min(drawingSide / std::max(width, 1.0), drawingSide / std::max(height, 1.0));
    const double w = std::floor(width * s) + 2 * margin;
    const double h = std::floor(height * s) + 2 * margin;
    if (w > maximumSide || h > maximumSide)
        notCreated();
    // A very thin design is padded to 64 pixels; the drawing keeps its offset from the top left
    // corner, so the extra space falls to the right or below.
    QImage image(std::max(int(w), minimumSide), std::max(int(h), minimumSide), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        notCreated();
    image.fill(grey(0.92));

    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // QImage rows already run downward, like the design's y axis: no flip is needed.
        painter.translate(margin, margin);
        // Painter transforms act on points in reverse order of these calls: the box corner moves
        // to the origin, is scaled, then shifted by the margin, so (minX, minY) lands on pixel
        // (16, 16).
        painter.scale(s, s);
        painter.translate(-bounds.minX, -bounds.minY);

        // A stitch list that is present but empty still takes this branch and leaves plain
        // background.
        if (stitches) {
            QList<QLineF> lines;
            SewnSegments::walk(
                *stitches, [](qsizetype, const StitchPoint&) {},
                [&lines](const Point2D& from, const Point2D& to) {
                    if (std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(to.x) && std::isfinite(to.y))
                        lines.append(QLineF(from.x, from.y, to.x, to.y));
                });
            QPen pen(grey(0.15));
            // The pen is scaled with the drawing, so 1 / s is one pixel; the 0.3 floor wins once s
            // exceeds about 3.33.
            pen.setWidthF(std::max(1.0 / s, 0.3));
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.drawLines(lines);
        } else {
            painter.setPen(Qt::NoPen);
            for (const EmbroideryShape& shape : shapes) {
                if (!shape.visible)
                    continue;
                QPainterPath path = shape.path().toPainterPath();
                // Nested contours stay open as holes whichever way they run.
                path.setFillRule(Qt::OddEvenFill);
                const ThreadColor::Rgb rgb = ThreadColor::fromHex(shape.colorHex);
                QColor color;
                color.setRgbF(float(rgb.red), float(rgb.green), float(rgb.blue), 1.0f);
                painter.fillPath(path, color);
            }
        }
    }

    try {
        return ImageCodec::encodePng(image);
    } catch (const UserFacingError&) {
        throw VantorError(QStringLiteral("The design preview could not be encoded."));
    }
}

} // namespace VantorAIEditing

/*
 * Builds the colours and pens of the canvas from plain values, with no state kept between calls.
 */
#include "SharedViews/CanvasStyle.h"

#include <algorithm>
#include <cmath>

#include "Model/EmbroideryShape.h"
#include "Platform/Core/ThreadLegibility.h"

namespace CanvasStyle {

const QColor orange = QColor(255, 149, 0);

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor threadColor(const QString& hex)
{
    const ThreadColor::Rgb rgb = ThreadColor::fromHex(hex);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

// The width must not be zero, since the dash lengths are divided by it: width 0.25 with on 1 and
// off 0.75 gives the pattern 4, 3.
QPen dashedPen(const QColor& color, double width, double on, double off)
{
    // Flat caps keep a dash at its stated length; square ones would lengthen it by a pen width.
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt measures dashes in pen widths.
    pen.setDashPattern({on / width, off / width});
    return pen;
}

QColor canvasBackground(bool dark)
{
    // Rounds to level 22 for dark (21.675) and 244 for light (243.525).
    const int level = int(std::lround((dark ? 0.085 : 0.955) * 255));
    return QColor(level, level, level);
}

QColor legibilityEdge(const QColor& thread, bool dark) { return ThreadLegibility::edge(thread, canvasBackground(dark)); }

} // namespace CanvasStyle

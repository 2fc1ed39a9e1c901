#include "SharedViews/CanvasStyle.h"

#include <algorithm>
#include <cmath>

#include "Model/EmbroideryShape.h"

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

QPen dashedPen(const QColor& color, double width, double on, double off)
{
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt measures dashes in pen widths.
    pen.setDashPattern({on / width, off / width});
    return pen;
}

QColor canvasBackground(bool dark)
{
    const int level = int(std::lround((dark ? 0.085 : 0.955) * 255));
    return QColor(level, level, level);
}

namespace {
double relativeLuminance(const QColor& c)
{
    const auto linear = [](float v) { return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}
} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a) + 0.05;
    const double lb = relativeLuminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}

QColor legibilityEdge(const QColor& thread, bool dark)
{
    if (contrastRatio(thread, canvasBackground(dark)) >= legibleContrast)
        return QColor();
    return dark ? withAlpha(Qt::white, 0.5) : withAlpha(Qt::black, 0.45);
}

} // namespace CanvasStyle

#pragma once
// A plain square outline object, as a design's artwork holds it.
#include "Model/EmbroideryShape.h"

namespace SquareShape {

// The square of side `size` with its lower corner at (x, y), named "Square".
inline EmbroideryShape square(double x, double y, double size, bool visible = true)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Square");
    s.polygonContours = {{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}};
    s.visible = visible;
    return s;
}

} // namespace SquareShape

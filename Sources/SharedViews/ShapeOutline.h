#pragma once
#include <QPainterPath>

#include "Model/EmbroideryShape.h"

// A shape's outline as the canvas and the sheets' previews draw it and as a click hits it.
namespace ShapeOutline {

// The placed outline (Bézier curves when present), filled even-odd.
QPainterPath path(const EmbroideryShape& shape);

} // namespace ShapeOutline

#pragma once
#include <optional>

#include "Model/EmbroideryShape.h"
#include "Model/Models.h"

// Measures shared by the layout, resizing and selection operations.
namespace ShapeExtent {

// The placed outline's box, or nothing when the outline fails validation or is empty:
// such a shape has no extent to line up, centre or measure.
std::optional<Bounds2D> validBounds(const EmbroideryShape& shape);

// True when the placed outline passes validation (an empty outline passes).
bool hasValidOutline(const EmbroideryShape& shape);

// Every stored outline point, handle and satin rail point is finite and within the
// ±100,000 mm coordinate range (placement included).
bool withinCoordinateRange(const EmbroideryShape& shape);

} // namespace ShapeExtent

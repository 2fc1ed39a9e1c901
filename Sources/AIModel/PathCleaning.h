#pragma once
#include "Platform/Geometry/GeometryPath.h"

// The clean region steps that the AI geometry repeats after every Boolean operation.
namespace PathCleaning {

// A Boolean or normalisation result passed through BooleanGeometry::cleanNormalizedResult:
// its path of kept subpaths, or one rebuilt from the kept contours. Throws VantorError.
GeometryPath cleaned(const GeometryPath& normalizedPath);

// `path` normalised with the even-odd rule, then cleaned.
GeometryPath evenOddRegion(const GeometryPath& path);

} // namespace PathCleaning

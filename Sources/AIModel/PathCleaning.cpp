/*
 * Gives the AI geometry one cleanup route: evenOddRegion normalises a path and hands it to
 * cleaned, which does no normalising itself and so needs a path already normalised.
 */
#include "PathCleaning.h"

#include "Model/BezierGeometry.h"
#include "Model/BooleanGeometry.h"
#include "Platform/Geometry/PathOps.h"

namespace PathCleaning {

GeometryPath cleaned(const GeometryPath& normalizedPath)
{
    const BooleanGeometry::Cleanup cleanup = BooleanGeometry::cleanNormalizedResult(normalizedPath);
    if (cleanup.path)
        return *cleanup.path;
    return BezierGeometry::path(cleanup.contours);
}

GeometryPath evenOddRegion(const GeometryPath& path)
{
    return cleaned(PathOps::normalized(path, PathOps::FillRule::evenOdd));
}

} // namespace PathCleaning

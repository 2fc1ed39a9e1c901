/*
 * Cleans a shape's placed contours: non-finite points, near-repeats and a closing duplicate go,
 * and contours left with fewer than three points are dropped.
 */
#include <cmath>

#include "Engine/EmbroideryEngine.h"
#include "Platform/Core/Cancellation.h"

namespace EmbroideryEngine {

QList<Contour> transformedContours(const EmbroideryShape& shape)
{
    const QList<Contour> placed = shape.validatedTransformedContours();
    QList<Contour> result;
    result.reserve(placed.size());
    for (const Contour& contour : placed) {
        if (Cancellation::isCancelled())
            continue;
        Contour kept;
        kept.reserve(contour.size());
        for (const Point2D& p : contour) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            // Measured from the last kept point, so a run of tiny steps still yields a point once
            // it has moved beyond the tolerance.
            if (!kept.isEmpty() && EmbroideryEngine::planarLength(p.x - kept.last().x, p.y - kept.last().y) <= edgeTolerance)
                continue;
            kept.append(p);
        }
        // The loop compares only successive points, so the wrap-around pair is checked here: A, B,
        // C, A becomes A, B, C.
        if (kept.size() > 1
            && EmbroideryEngine::planarLength(kept.last().x - kept.first().x, kept.last().y - kept.first().y) <= edgeTolerance)
            kept.removeLast();
        if (kept.size() > 2)
            result.append(std::move(kept));
    }
    return result;
}

} // namespace EmbroideryEngine

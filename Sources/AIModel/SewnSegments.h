#pragma once
#include <QList>

#include "Model/Models.h"

// The straight thread segments a stitch plan sews, walked in order: a stitch joins the
// previous needle point (a stitch's or a jump's end), while a trim, colour change or end
// breaks the thread, so nothing is drawn across it.
namespace SewnSegments {

// Calls `segment(from, to)` for every sewn segment. `visit(index, point)` runs first for
// every point, so a caller can check coordinates or poll cancellation on the way.
template <typename Visit, typename Segment>
void walk(const QList<StitchPoint>& stitches, Visit&& visit, Segment&& segment)
{
    bool hasPrevious = false;
    Point2D previous;
    for (qsizetype i = 0; i < stitches.size(); ++i) {
        const StitchPoint& p = stitches[i];
        visit(i, p);
        const Point2D here{p.x, p.y};
        if (p.command == StitchCommand::stitch && hasPrevious)
            segment(previous, here);
        if (p.command == StitchCommand::stitch || p.command == StitchCommand::jump) {
            previous = here;
            hasPrevious = true;
        } else {
            hasPrevious = false;
        }
    }
}

} // namespace SewnSegments

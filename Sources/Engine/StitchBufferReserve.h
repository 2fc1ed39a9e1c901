#pragma once
#include <QList>

#include "Model/Models.h"

// The room of the large plans that reading a DST file and inspecting an export make, kept
// for the next read or inspection. A session reads and inspects plans of its design's size
// again and again (each export, each review, each file opened); given back to the system
// between times, every call would take its tens of megabytes from the system page by page
// again, which costs ten times the work itself. The reserve keeps at most two lists, each
// with room for at most an eighth more commands than the limit, the largest plan of a design
// open now (a file of the plan holds a few more records than the plan has commands), and
// none while no design is open.
//
// A list the reserve hands out is shared with the reserve until its holders let it go; it is
// taken again only then. A holder that changes its list copies it first, as with any shared
// list: readers hold it const.
namespace StitchBufferReserve {

// Lists with room for fewer commands go to the heap as usual: it keeps such blocks itself.
inline constexpr qsizetype smallestKept = 32 * 1024;

// The largest plan of the designs open now, in commands; a kept list has room for at most an
// eighth more. Kept lists with more room are let go at once; 0 lets every one go.
void setLimit(qsizetype commands);
qsizetype limit();

// An empty list with room for `commands`: the smallest kept list that no one else holds and
// has room enough (and no more than twice as much), else a new one.
QList<StitchPoint> take(qsizetype commands);

// Keeps `list` (a reference, not a copy) to be taken again once its other holders let it go,
// if its room is within the limit, at least smallestKept and a place is free. Returns it.
QList<StitchPoint> kept(QList<StitchPoint> list);

// The bytes of the lists kept now, whether held elsewhere or free.
qsizetype keptBytes();

} // namespace StitchBufferReserve

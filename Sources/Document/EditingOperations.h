#pragma once
#include <QList>
#include <functional>
#include <optional>

#include "Model/EmbroideryShape.h"
#include "Model/Models.h"

// Pure functions on needle command lists, shared by every direct stitch edit.
namespace NeedleCommandEditing {

// At most this many colour changes, so at most 1000 colour blocks.
inline constexpr std::int64_t maximumColorChanges = 999;

// The list up to and including its first end command; the whole list when it has none.
// Shares storage with the input when nothing is cut off.
QList<StitchPoint> reachable(const QList<StitchPoint>& commands);

// The index of the first end command, or the list's size when it has none.
qsizetype firstEndIndex(const QList<StitchPoint>& commands);

// normalized() of the first `count` commands with `removing` commands taken out at `at` and
// `inserting` (when given) put in there, built in one pass into a fresh buffer.
std::optional<QList<StitchPoint>> normalizedSplice(const QList<StitchPoint>& commands, qsizetype count, qsizetype at,
                                                   qsizetype removing, const StitchPoint* inserting);

// A valid sewing sequence: finite positions; trims, colour changes and the end sit at the
// last stitch or jump position ((0, 0) before any); colour indices count the colour changes
// so far; exactly one end command, last. Nothing when a position is not finite or there
// would be more than 999 colour changes. Works in place on the (unshared) argument.
std::optional<QList<StitchPoint>> normalized(QList<StitchPoint> commands);

} // namespace NeedleCommandEditing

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

// Changes for StitchDocument::editSelected that carry a rule beyond setting one field.
namespace SelectionChanges {

// Switches underlay; switching it on also turns an underlay style of "off" into zigzag.
std::function<void(EmbroideryShape&)> underlay(bool on);
// Offset 0, rotation 0, scale 1.
std::function<void(EmbroideryShape&)> resetTransform();

} // namespace SelectionChanges

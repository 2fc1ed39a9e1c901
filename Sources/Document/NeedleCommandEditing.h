#pragma once
#include <QList>
#include <cstdint>
#include <optional>

#include "Model/Models.h"
#include "Model/StitchList.h"

// Pure functions on needle command lists, shared by every direct stitch edit.
namespace NeedleCommandEditing {

// At most this many colour changes, so at most 1000 colour blocks.
inline constexpr std::int64_t maximumColorChanges = 999;

// The list up to and including its first end command; the whole list when it has none.
// Shares storage with the input when nothing is cut off.
QList<StitchPoint> reachable(const QList<StitchPoint>& commands);
StitchList reachable(const StitchList& commands);

// The index of the first end command, or the list's size when it has none.
qsizetype firstEndIndex(const QList<StitchPoint>& commands);
qsizetype firstEndIndex(const StitchList& commands);

// The count of commands up to and including the first end command.
qsizetype reachableCount(const QList<StitchPoint>& commands);
qsizetype reachableCount(const StitchList& commands);

// Stitches and jumps move the needle; trims and the end stay where it is (a colour change
// keeps its own place: see normalized()).
inline bool movesNeedle(StitchCommand c) { return c == StitchCommand::stitch || c == StitchCommand::jump; }

// normalized() of the first `count` commands with `removing` commands taken out at `at` and
// `inserting` (when given) put in there: exactly what normalising that whole list gives, so a
// trim after a stitch moved follows it and a colour change after it keeps its place, whichever
// path made the edit. On a list already normalised (every edit's result is, and so is every DST read)
// it costs what the edit changes: the commands before `at` are kept as they are, and the ones
// after it only until the needle position agrees again with the list's (a colour change
// inserted or removed also renumbers the later commands' colour blocks); the result shares
// every chunk it did not change. On any other list it is built in one pass.
std::optional<StitchList> normalizedSplice(const StitchList& commands, qsizetype count, qsizetype at,
                                           qsizetype removing, const StitchPoint* inserting);

// The stitch or jump at `index` of the first `count` commands moved to (x, y), normalised as
// normalizedSplice() does. The colour changes that sat at its place, before the needle next
// moves, are moved with it: they stop the machine where the needle is, and a drag or a key move
// of that stitch means to keep them there rather than make the machine travel back during the
// colour stop. Nothing when `index` is no stitch or jump, or normalising fails.
std::optional<StitchList> movedNeedleSplice(const StitchList& commands, qsizetype count, qsizetype index, double x,
                                            double y);

// A valid sewing sequence: finite positions; stitches and jumps move the needle, and so does a
// colour change away from it (a move made during the colour stop, as a DST colour-change
// record makes it, which the writer makes with jumps before the stop); trims and the end sit
// at the needle ((0, 0) before any move); colour indices count the colour changes so far;
// exactly one end command, last. Nothing when a position is not finite or there would be more
// than 999 colour changes. Works in place on the (unshared) argument.
std::optional<QList<StitchPoint>> normalized(QList<StitchPoint> commands);

// The list is its own normalized() form. Remembered with the list, so asking again (and
// asking about the result of normalizedSplice) costs nothing.
bool isNormalized(const StitchList& commands);

} // namespace NeedleCommandEditing

#include "NeedleCommandEditing.h"

#include <bit>
#include <cmath>
#include <vector>

namespace NeedleCommandEditing {

qsizetype firstEndIndex(const QList<StitchPoint>& commands)
{
    const qsizetype n = commands.size();
    const StitchPoint* data = commands.constData();
    for (qsizetype i = 0; i < n; ++i)
        if (data[i].command == StitchCommand::end)
            return i;
    return n;
}

qsizetype firstEndIndex(const StitchList& commands) { return commands.firstEndIndex(); }

qsizetype reachableCount(const QList<StitchPoint>& commands)
{
    const qsizetype end = firstEndIndex(commands);
    return end < commands.size() ? end + 1 : end;
}

qsizetype reachableCount(const StitchList& commands)
{
    const qsizetype end = commands.firstEndIndex();
    return end < commands.size() ? end + 1 : end;
}

QList<StitchPoint> reachable(const QList<StitchPoint>& commands)
{
    const qsizetype end = firstEndIndex(commands);
    if (end >= commands.size() - 1)
        return commands;
    return commands.first(end + 1);
}

StitchList reachable(const StitchList& commands)
{
    const qsizetype end = commands.firstEndIndex();
    if (end >= commands.size() - 1)
        return commands;
    return commands.first(end + 1);
}

namespace {

// The normalisation walk shared by every entry point. A colour change keeps its place and takes
// the needle there: away from the needle it carries a move made during the colour stop (a DST
// colour-change record may move the frame, and the writer moves there with jumps before the
// stop), which normalising it onto the last stitch would fold into the next stitch, sewing
// thread where the design had none; at the needle it stays there anyway.
struct Normalizer {
    std::int64_t block = 0;
    double lastX = 0.0, lastY = 0.0;

    // False when the command makes the list unusable.
    bool apply(StitchPoint& p)
    {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
        if (p.command == StitchCommand::color && ++block > maximumColorChanges)
            return false;
        if (movesNeedle(p.command) || p.command == StitchCommand::color) {
            lastX = p.x;
            lastY = p.y;
        }
        p.x = lastX;
        p.y = lastY;
        p.colorIndex = block;
        return true;
    }
    StitchPoint end() const { return StitchPoint{lastX, lastY, StitchCommand::end, block}; }
    // The walk where a normalised list has it just after `p`.
    void resumeAfter(const StitchPoint& p)
    {
        block = p.colorIndex;
        lastX = p.x;
        lastY = p.y;
    }
};

// Positions compared by their bits: a result must be the very one the whole walk makes (a
// negative zero where it writes one).
bool samePlace(double ax, double ay, double bx, double by)
{
    return std::bit_cast<quint64>(ax) == std::bit_cast<quint64>(bx) && std::bit_cast<quint64>(ay) == std::bit_cast<quint64>(by);
}

bool sameCommand(const StitchPoint& a, const StitchPoint& b)
{
    return samePlace(a.x, a.y, b.x, b.y) && a.command == b.command && a.colorIndex == b.colorIndex;
}

// The one-pass splice, for a list not known to be normalised.
std::optional<StitchList> wholeSplice(const StitchList& commands, qsizetype count, qsizetype at, qsizetype removing,
                                      const StitchPoint* inserting)
{
    std::vector<StitchPoint> out;
    out.reserve(size_t(count - removing + 2));
    Normalizer walk;
    bool ended = false, failed = false;
    const auto take = [&](StitchPoint p) {
        if (!walk.apply(p)) {
            failed = true;
            return false;
        }
        out.push_back(p);
        ended = p.command == StitchCommand::end;
        return !ended;
    };
    const auto takeSpan = [&take](std::span<const StitchPoint> span, qsizetype) {
        for (const StitchPoint& p : span)
            if (!take(p))
                return false;
        return true;
    };
    commands.forEachSpan(0, at, takeSpan);
    if (!ended && !failed && inserting)
        take(*inserting);
    if (!ended && !failed)
        commands.forEachSpan(at + removing, count, takeSpan);
    if (failed)
        return std::nullopt;
    if (!ended)
        out.push_back(walk.end());

    // The walk leaves most of a list as it was (an opened design differs from its normalised
    // form in a few places, if any): the commands it changed are replaced one by one and the
    // edit spliced in, so the chunks it did not reach stay shared with the list edited.
    const qsizetype produced = qsizetype(out.size());
    const qsizetype inserted = inserting ? 1 : 0;
    const auto rebuilt = [&out] {
        StitchList whole(std::span<const StitchPoint>(out.data(), out.size()));
        whole.rememberForm(StitchList::Form::normalized);
        return whole;
    };
    // The walk stopped at an end command before the list's end, or added one: no
    // command-for-command match past the edit.
    if (at + removing > count || produced != count - removing + inserted)
        return rebuilt();
    QList<qsizetype> changed; // places in the result
    const auto compare = [&](qsizetype from, qsizetype to, qsizetype shift) {
        commands.forEachSpan(from, to, [&](std::span<const StitchPoint> span, qsizetype low) {
            for (qsizetype k = 0; k < qsizetype(span.size()); ++k)
                if (!sameCommand(out[size_t(low + k + shift)], span[size_t(k)]))
                    changed.append(low + k + shift);
            // Past a few commands in a hundred, a new list costs less than the replacements.
            return changed.size() <= count / 32 + 1;
        });
    };
    compare(0, at, 0);
    compare(at + removing, count, inserted - removing);
    if (changed.size() > count / 32 + 1)
        return rebuilt();
    StitchList result = commands;
    if (count < result.size())
        result.remove(count, result.size() - count);
    if (removing > 0 || inserting)
        result.splice(at, removing, std::span<const StitchPoint>(out.data() + at, size_t(inserted)));
    for (const qsizetype i : std::as_const(changed))
        result.replace(i, out[size_t(i)]);
    result.rememberForm(StitchList::Form::normalized);
    return result;
}

} // namespace

bool isNormalized(const StitchList& commands)
{
    const StitchList::Form known = commands.form();
    if (known != StitchList::Form::unknown)
        return known == StitchList::Form::normalized;
    Normalizer walk;
    bool normal = true, ended = false;
    commands.forEachSpan([&](std::span<const StitchPoint> span, qsizetype) {
        for (const StitchPoint& p : span) {
            StitchPoint q = p;
            if (ended || !walk.apply(q) || !sameCommand(p, q)) {
                normal = false;
                return false;
            }
            ended = p.command == StitchCommand::end;
        }
        return true;
    });
    normal = normal && ended;
    commands.rememberForm(normal ? StitchList::Form::normalized : StitchList::Form::other);
    return normal;
}

std::optional<StitchList> normalizedSplice(const StitchList& commands, qsizetype count, qsizetype at,
                                           qsizetype removing, const StitchPoint* inserting)
{
    const qsizetype n = commands.size();
    if (count != n || at >= n || at + removing > n || !isNormalized(commands))
        return wholeSplice(commands, count, at, removing, inserting);

    // A normalised list: the commands before `at` stay; each later command is what the walk
    // made of it from the state the command before it shows.
    Normalizer walk;
    if (at > 0)
        walk.resumeAfter(commands[at - 1]);
    std::vector<StitchPoint> window;
    std::int64_t shift = 0;
    if (inserting) {
        StitchPoint p = *inserting;
        if (!walk.apply(p))
            return std::nullopt;
        shift += p.command == StitchCommand::color;
        if (p.command == StitchCommand::end) {
            StitchList cut = commands.first(at);
            cut.append(p);
            cut.rememberForm(StitchList::Form::normalized);
            return cut;
        }
        window.push_back(p);
    }
    for (qsizetype i = at; i < at + removing; ++i)
        shift -= commands[i].command == StitchCommand::color;

    // Once the needle is where it was before command `next`, the rest differs from the list
    // only by the colour blocks the edit added or took away. In a normalised list each command
    // sits where the needle is after it, and stitches, jumps and colour changes put it there
    // whatever came before: the walk goes past at most the trims after the edit.
    qsizetype next = at + removing;
    bool ended = false;
    while (next < n) {
        const StitchPoint before = next > 0 ? commands[next - 1] : StitchPoint{0, 0, StitchCommand::stitch, 0};
        if (samePlace(walk.lastX, walk.lastY, before.x, before.y))
            break;
        StitchPoint p = commands[next++];
        if (!walk.apply(p))
            return std::nullopt;
        window.push_back(p);
        if (p.command == StitchCommand::end) {
            ended = true;
            break;
        }
    }
    if (next == n && !ended)
        window.push_back(walk.end()); // the end command was taken out

    StitchList result = commands;
    result.splice(at, next - at, std::span<const StitchPoint>(window.data(), window.size()));
    if (shift != 0 && next < n) {
        // The list's last command, its end, counts every colour change.
        if (commands.last().colorIndex + shift > maximumColorChanges)
            return std::nullopt;
        result.changeEach(at + qsizetype(window.size()), result.size(),
                          [shift](StitchPoint& p) { p.colorIndex += shift; });
    }
    result.rememberForm(StitchList::Form::normalized);
    return result;
}

std::optional<StitchList> movedNeedleSplice(const StitchList& commands, qsizetype count, qsizetype index, double x,
                                            double y)
{
    if (index < 0 || index >= count || index >= commands.size() || !movesNeedle(commands[index].command))
        return std::nullopt;
    const StitchPoint from = commands[index];
    StitchPoint moved = from;
    moved.x = x;
    moved.y = y;
    std::optional<StitchList> result = normalizedSplice(commands, count, index, 1, &moved);
    // The result is normalised, so each later splice costs only what it changes. A colour change
    // away from the stitch moved the needle itself and ends the commands that sat there.
    for (qsizetype i = index + 1; result && i < result->size(); ++i) {
        StitchPoint p = (*result)[i];
        if (movesNeedle(p.command) || p.command == StitchCommand::end)
            break;
        if (p.command != StitchCommand::color)
            continue;
        if (!samePlace(p.x, p.y, from.x, from.y))
            break;
        p.x = x;
        p.y = y;
        result = normalizedSplice(*result, result->size(), i, 1, &p);
    }
    return result;
}

std::optional<QList<StitchPoint>> normalized(QList<StitchPoint> commands)
{
    Normalizer walk;
    const qsizetype n = commands.size();
    StitchPoint* data = commands.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (!walk.apply(data[i]))
            return std::nullopt;
        if (data[i].command == StitchCommand::end) {
            commands.resize(i + 1);
            return commands;
        }
    }
    commands.append(walk.end());
    return commands;
}

} // namespace NeedleCommandEditing

#include "NeedleCommandEditing.h"

#include <cmath>

#include "Platform/Core/MemoryAdvice.h"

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

qsizetype reachableCount(const QList<StitchPoint>& commands)
{
    const qsizetype end = firstEndIndex(commands);
    return end < commands.size() ? end + 1 : end;
}

QList<StitchPoint> reachable(const QList<StitchPoint>& commands)
{
    const qsizetype end = firstEndIndex(commands);
    if (end >= commands.size() - 1)
        return commands;
    return commands.first(end + 1);
}

namespace {

// The normalisation walk shared by both entry points.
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
        if (p.command == StitchCommand::stitch || p.command == StitchCommand::jump) {
            lastX = p.x;
            lastY = p.y;
        }
        p.x = lastX;
        p.y = lastY;
        p.colorIndex = block;
        return true;
    }
    StitchPoint end() const { return StitchPoint{lastX, lastY, StitchCommand::end, block}; }
};

} // namespace

std::optional<QList<StitchPoint>> normalizedSplice(const QList<StitchPoint>& commands, qsizetype count, qsizetype at,
                                                   qsizetype removing, const StitchPoint* inserting)
{
    const qsizetype size = count - removing + (inserting ? 1 : 0);
    QList<StitchPoint> out;
    out.reserve(size + 1);
    // A plan of a million commands is a fresh 32 MB buffer for every edit.
    MemoryAdvice::adviseHugePages(out.constData(), out.capacity() * qsizetype(sizeof(StitchPoint)));
    const StitchPoint* source = commands.constData();
    Normalizer walk;
    auto take = [&](StitchPoint p) {
        if (!walk.apply(p))
            return false;
        out.append(p);
        return true;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const StitchPoint& p = i < at ? source[i] : (inserting ? (i == at ? *inserting : source[i - 1 + removing])
                                                               : source[i + removing]);
        if (!take(p))
            return std::nullopt;
        if (p.command == StitchCommand::end)
            return out;
    }
    out.append(walk.end());
    return out;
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

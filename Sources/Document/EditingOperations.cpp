#include "EditingOperations.h"

#include <cmath>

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

QList<StitchPoint> reachable(const QList<StitchPoint>& commands)
{
    const qsizetype end = firstEndIndex(commands);
    if (end >= commands.size() - 1)
        return commands;
    return commands.first(end + 1);
}

std::optional<QList<StitchPoint>> normalized(QList<StitchPoint> commands)
{
    std::int64_t block = 0;
    double lastX = 0.0, lastY = 0.0;
    const qsizetype n = commands.size();
    StitchPoint* data = commands.data();
    for (qsizetype i = 0; i < n; ++i) {
        StitchPoint& p = data[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return std::nullopt;
        if (p.command == StitchCommand::color && ++block > maximumColorChanges)
            return std::nullopt;
        if (p.command == StitchCommand::stitch || p.command == StitchCommand::jump) {
            lastX = p.x;
            lastY = p.y;
        }
        p.x = lastX;
        p.y = lastY;
        p.colorIndex = block;
        if (p.command == StitchCommand::end) {
            commands.resize(i + 1);
            return commands;
        }
    }
    commands.append(StitchPoint{lastX, lastY, StitchCommand::end, block});
    return commands;
}

} // namespace NeedleCommandEditing

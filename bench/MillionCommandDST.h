// The DST of a million needle commands that the window benchmarks open.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>

#include "Engine/DST.h"
#include "Model/Models.h"

// Zigzag rows in twenty colour blocks whose stitches, with the colour changes, the jumps that
// reach the first stitch and the end, read back as exactly the most commands a file may hold.
inline QByteArray millionCommandDSTBytes()
{
    QByteArray bytes;
    qsizetype stitches = 999'960;
    for (int attempt = 0; attempt < 4; ++attempt) {
        QList<StitchPoint> plan;
        plan.reserve(stitches + 40);
        for (qsizetype i = 0; i < stitches; ++i) {
            const std::int64_t block = std::min<std::int64_t>(i / 50'000, 19);
            const qsizetype row = i / 2000;
            const qsizetype column = i % 2000;
            const double x = -100 + double(row % 2 ? 1999 - column : column) * 0.1;
            const double y = -75 + double(row) * 0.3 + ((i & 1) ? 2.5 : 0);
            if (i > 0 && i % 50'000 == 0 && block == i / 50'000)
                plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::color, block});
            plan.append(StitchPoint{x, y, StitchCommand::stitch, block});
        }
        plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::end, 19});
        bytes = EmbroideryEngine::encodeDST(plan, QStringLiteral("MILLION"));
        const qsizetype read = EmbroideryEngine::decodeDST(bytes).size();
        if (read == EmbroideryEngine::dstMaximumReadCommands)
            break;
        stitches -= read - EmbroideryEngine::dstMaximumReadCommands;
    }
    return bytes;
}

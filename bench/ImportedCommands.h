// The million imported needle commands the window benchmarks open.
#pragma once
#include <QList>
#include <algorithm>

#include "Model/Models.h"

// A million imported needle commands in `blocks` colour blocks: zigzag rows over
// 200 × 150 mm, a jump at each row's start, a colour change between blocks, an end.
inline QList<StitchPoint> importedCommands(int blocks)
{
    constexpr int total = 1000000;
    const int perBlock = total / blocks;
    QList<StitchPoint> plan;
    plan.reserve(total);
    for (int i = 0; i < total - 1; ++i) {
        const int block = std::min(i / perBlock, blocks - 1);
        const int inBlock = i - block * perBlock;
        const double x = -100 + (inBlock % 2000) * 0.1;
        const double y = -75 + (double(block) / blocks) * 150 + ((inBlock / 2000) % 25) * 0.02 + ((i & 1) ? 0.5 : 0);
        const StitchCommand c = (inBlock == 0 && block > 0) ? StitchCommand::color
            : (inBlock % 2000 == 0 ? StitchCommand::jump : StitchCommand::stitch);
        plan.append(StitchPoint{x, y, c, block});
    }
    plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::end, blocks - 1});
    return plan;
}

// A million imported needle commands in `blocks` colour blocks whose positions spread over the
// whole 240 × 160 mm field: every segment a long move, as wide satin or many jumps are in part.
inline QList<StitchPoint> longMoveCommands(int blocks)
{
    constexpr int total = 1000000;
    const int perBlock = total / blocks;
    QList<StitchPoint> plan;
    plan.reserve(total);
    quint32 state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    for (int i = 0; i < total - 1; ++i) {
        const int block = std::min(i / perBlock, blocks - 1);
        const int inBlock = i - block * perBlock;
        const StitchCommand c = (inBlock == 0 && block > 0) ? StitchCommand::color
            : (i % 7 == 0 ? StitchCommand::jump : StitchCommand::stitch);
        plan.append(StitchPoint{-120 + next() * 240, -80 + next() * 160, c, block});
    }
    plan.append(StitchPoint{plan.last().x, plan.last().y, StitchCommand::end, blocks - 1});
    return plan;
}

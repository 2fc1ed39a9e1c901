#pragma once
// Builders the tests of the DST writer and reader share: plan points and raw record bytes.
#include <QByteArray>
#include <initializer_list>

#include "Engine/DST.h"

namespace DSTTestSupport {

inline StitchPoint at(double x, double y, StitchCommand c = StitchCommand::stitch)
{
    return StitchPoint{x, y, c, 0};
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

inline const QByteArray kEnd = bytes({0x00, 0x00, 0xF3});
inline const QByteArray kZeroJump = bytes({0x00, 0x00, 0x83});
inline const QByteArray kColor = bytes({0x00, 0x00, 0xC3});

} // namespace DSTTestSupport

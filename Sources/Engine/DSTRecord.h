#pragma once
#include <array>
#include <cstdint>

// The bits of a Tajima DST record, shared by the writer, the reader and the export check:
// each axis moves by the sum of balanced-ternary weights whose bits are set.
namespace DSTRecord {

// One component table row: weight, byte, and the bit for +w and -w on each axis.
struct Component {
    int weight;
    int byte;
    int xPlus, xMinus, yPlus, yMinus;
};
inline constexpr std::array<Component, 5> components{{
    {81, 2, 2, 3, 5, 4},
    {27, 1, 2, 3, 5, 4},
    {9, 0, 2, 3, 5, 4},
    {3, 1, 0, 1, 7, 6},
    {1, 0, 0, 1, 7, 6},
}};

// Per byte value, the displacement (X, DST Y) its bits stand for; a record's displacement is
// the sum over its three bytes. Both bits of a pair set cancel out.
struct Step {
    std::int8_t dx;
    std::int8_t dy;
};
struct ByteTables {
    std::array<std::array<Step, 256>, 3> byte{};
};

constexpr ByteTables makeByteTables()
{
    ByteTables t;
    for (int b = 0; b < 3; ++b) {
        for (int v = 0; v < 256; ++v) {
            int dx = 0;
            int dy = 0;
            for (const Component& c : components) {
                if (c.byte != b)
                    continue;
                if (v & (1 << c.xPlus)) dx += c.weight;
                if (v & (1 << c.xMinus)) dx -= c.weight;
                if (v & (1 << c.yPlus)) dy += c.weight;
                if (v & (1 << c.yMinus)) dy -= c.weight;
            }
            t.byte[std::size_t(b)][std::size_t(v)] = Step{std::int8_t(dx), std::int8_t(dy)};
        }
    }
    return t;
}
inline constexpr ByteTables bytes = makeByteTables();

} // namespace DSTRecord

/*
 * Builds version 4 UUIDs from two 64-bit draws of a per-thread generator, so threads need no lock.
 */
#include "Platform/Core/RandomIdentifier.h"

#include <QRandomGenerator>

#include <array>
#include <cstdint>
#include <random>

namespace RandomIdentifier {

QUuid make()
{
    // Seeded once per thread, at its first make(), with eight 32-bit words from the system source.
    thread_local std::mt19937_64 generator = [] {
        std::array<std::uint32_t, 8> seed{};
        QRandomGenerator::system()->fillRange(seed.data(), qsizetype(seed.size()));
        std::seed_seq sequence(seed.cbegin(), seed.cend());
        return std::mt19937_64(sequence);
    }();
    const std::uint64_t high = generator();
    const std::uint64_t low = generator();
    // byte(7) is the highest byte of low, byte(0) the lowest.
    const auto byte = [low](int k) { return uchar(low >> (8 * k)); };
    // Version 4 in the third group, the RFC 4122 variant in the fourth.
    return QUuid(uint(high >> 32), ushort(high >> 16), ushort((high & 0x0FFF) | 0x4000), uchar((byte(7) & 0x3F) | 0x80),
                 byte(6), byte(5), byte(4), byte(3), byte(2), byte(1), byte(0));
}

} // namespace RandomIdentifier

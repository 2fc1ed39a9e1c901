/*
 * Turns numbers into text with std::to_chars, which ignores the locale, in stack buffers sized for
 * the longest result, so no conversion error is checked.
 */
#include "Platform/Core/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace NumberFormat {

QString fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The widest "%.Nf" text: 309 integer digits of DBL_MAX, sign, point and the decimals.
    decimals = std::clamp(decimals, 0, 100);
    // At most 1 + 309 + 1 + 100 = 411 characters.
    char buffer[420];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the length comes from result.ptr.
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString integer(std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString noun(std::int64_t count, const QString& one, const QString& many) { return count == 1 ? one : many; }

QString counted(std::int64_t count, const QString& one, const QString& many)
{
    return integer(count) + QLatin1Char(' ') + noun(count, one, many);
}

} // namespace NumberFormat

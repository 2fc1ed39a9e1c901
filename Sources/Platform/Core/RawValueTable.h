#pragma once
#include <QList>
#include <QString>
#include <optional>

// Enumerations whose cases are numbered 0..N-1 in declaration order and spelled by a
// table of raw values in the same order.
namespace RawValueTable {

template <typename E, size_t N>
std::optional<E> parse(const QString& raw, const char* const (&names)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (raw == QLatin1String(names[i]))
            return E(i);
    return std::nullopt;
}

template <typename E, size_t N>
QList<E> allCases(const char* const (&)[N])
{
    QList<E> cases;
    cases.reserve(qsizetype(N));
    for (size_t i = 0; i < N; ++i)
        cases.append(E(i));
    return cases;
}

} // namespace RawValueTable

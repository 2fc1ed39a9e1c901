#include "Platform/Core/Timestamp.h"

#include <chrono>
#include <cmath>

Timestamp Timestamp::now()
{
    // Microseconds from the system clock rather than QDateTime's milliseconds.
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    return Timestamp{double(micros - referenceUnixSeconds * 1000000) / 1e6};
}

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime)
{
    return Timestamp{double(dateTime.toMSecsSinceEpoch()) / 1000.0 - double(referenceUnixSeconds)};
}

QDateTime Timestamp::toDateTime() const
{
    const double ms = std::round((secondsSinceReference + double(referenceUnixSeconds)) * 1000.0);
    // A stored date can hold any number; one that no date can stand for (not finite, or
    // beyond the 64-bit millisecond range) gives an invalid QDateTime instead of an
    // undefined conversion.
    if (!std::isfinite(ms) || ms <= -9.2e18 || ms >= 9.2e18)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC); // UTC spec: ISO text ends in "Z"
}

QString Timestamp::iso8601() const
{
    return toDateTime().toString(Qt::ISODate);
}

QString Timestamp::abbreviatedText(const QLocale& locale) const
{
    const QDateTime at = toDateTime().toLocalTime();
    return locale.toString(at.date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ') + locale.toString(at.time(), QLocale::ShortFormat);
}

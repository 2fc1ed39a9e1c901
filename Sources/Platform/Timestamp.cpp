/*
 * Converts between Qt date-times and seconds counted from a fixed reference instant, passing
 * through Unix milliseconds both ways.
 */
#include "Timestamp.h"

#include <QTimeZone>
#include <cmath>

Timestamp Timestamp::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime)
{
    return Timestamp{double(dateTime.toMSecsSinceEpoch()) / 1000.0 - double(referenceUnixSeconds)};
}

QDateTime Timestamp::toDateTime() const
{
    // Rounded, not truncated: a product just below a whole millisecond would otherwise lose one.
    const double ms = std::round((secondsSinceReference + double(referenceUnixSeconds)) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), QTimeZone::utc());
}

QString Timestamp::iso8601() const
{
    return toDateTime().toString(Qt::ISODate);
}

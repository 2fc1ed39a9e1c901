/*
 * Checks the conversion between dates and a count of seconds from the start of 2001 in UTC, kept
 * as a double. The count is compared exactly, both against known dates and after a trip through
 * the JSON writer and reader, since a stored moment must come back as the same double. Values no
 * date can express must give an invalid QDateTime.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Core/Timestamp.h"

#include <QTimeZone>
#include <limits>
#include "Support/JsonTestSupport.h"

TEST(Timestamp, CountsSecondsSince2001Utc)
{
    struct Case { const char* iso; double seconds; };
    // From 1970 to 2001 are 31 years with 8 leap days, 11,323 days of 86,400 seconds, hence
    // 978,307,200.
    const Case cases[] = {
        {"2001-01-01T00:00:00Z", 0.0},
        {"2000-12-31T23:59:59Z", -1.0},
        {"1970-01-01T00:00:00Z", -978307200.0},
        {"2026-12-14T13:08:04Z", 818946484.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iso);
        const QDateTime date = QDateTime::fromString(QString::fromLatin1(c.iso), Qt::ISODate);
        ASSERT_TRUE(date.isValid());
        EXPECT_EQ(Timestamp::fromDateTime(date).secondsSinceReference, c.seconds);
        const Timestamp t{c.seconds};
        EXPECT_EQ(t.toDateTime(), date);
        EXPECT_EQ(t.iso8601(), QString::fromLatin1(c.iso));
    }
    // A date given in another zone is the same moment.
    const QDateTime berlin(QDate(2001, 1, 1), QTime(1, 0), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(Timestamp::fromDateTime(berlin).secondsSinceReference, 0.0);
}

TEST(Timestamp, StoredValueRoundTripsThroughJsonBitForBit)
{
    const Timestamp stored{818946484.123456789};
    JsonWriter w;
    w.beginArray();
    w.value(stored.secondsSinceReference);
    w.endArray();
    const Timestamp back{Json::toDouble(JsonDocument::parse(w.take(), kTestJsonBounds).root()[0])};
    EXPECT_EQ(back, stored);
    EXPECT_EQ(back.toDateTime().toMSecsSinceEpoch(), 1797253684123LL);
}

TEST(Timestamp, NowLiesBetweenTwoClockReadings)
{
    const Timestamp before = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
    const Timestamp now = Timestamp::now();
    // QDateTime holds whole milliseconds, so this reading may lie a fraction below a finer now();
    // the added millisecond keeps it an upper bound.
    const Timestamp after = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc().addMSecs(1));
    EXPECT_FALSE(now < before);
    EXPECT_FALSE(after < now);
    EXPECT_GT(now.secondsSinceReference, 0.0);
}

TEST(Timestamp, UnrepresentableValuesGiveAnInvalidDate)
{
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1e300, 1e300}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Timestamp{bad}.toDateTime().isValid());
    }
}

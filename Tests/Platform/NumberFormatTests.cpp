/*
 * Pins down the text NumberFormat makes of numbers: a period as decimal separator, no grouping,
 * and rounding as printf does it. One fixture puts the process into a German locale to show that
 * the output ignores it; another test uses printf in the "C" locale as the reference. Since
 * setlocale() changes the whole process, both save the previous locale and restore it for the
 * tests that follow. The rest covers non-finite values, unusual precisions and the choice between
 * singular and plural.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

#include "Platform/Core/NumberFormat.h"

#include <clocale>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// Switches the whole process to a German locale, as QCoreApplication does for a German user.
class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string because a later setlocale() may overwrite the buffer it returned.
        // It is saved before the skip, since TearDown() runs after a skipped SetUp() too and
        // restores from it.
        m_previous = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
            GTEST_SKIP() << "the de_DE.UTF-8 locale is missing; scripts/install-deps generates it";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5") << "the locale must really use a decimal comma for this test to mean anything";
    }
    void TearDown() override { std::setlocale(LC_ALL, m_previous.c_str()); }

private:
    std::string m_previous;
};

// The test stays in the fixture's namespace: in a batched build this file is included, and a
// test class outside it deriving from a file-local fixture draws a linkage warning.
TEST_F(GermanLocale, FixedUsesAPeriodAndMatchesCFormatting)
{
    struct Case { double value; int decimals; const char* text; };
    const Case cases[] = {
        {12.345, 1, "12.3"},
        {12.25, 1, "12.2"},  // exact binary value 12.25 rounds half to even, as printf does
        {0.125, 2, "0.12"},
        {2.675, 2, "2.67"},  // 2.675 is 2.67499999... in binary
        {1234567.891, 2, "1234567.89"}, // no grouping
        {-0.04, 1, "-0.0"},
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {-7.0, 3, "-7.000"},
        {1e20, 1, "100000000000000000000.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberFormat::fixed(c.value, c.decimals), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(NumberFormat::integer(-1234567), QStringLiteral("-1234567"));
    // The magnitude of this value is one more than the largest int64_t, so negating it before
    // formatting would overflow.
    EXPECT_EQ(NumberFormat::integer(std::numeric_limits<std::int64_t>::min()), QStringLiteral("-9223372036854775808"));
}

} // namespace

TEST(NumberFormat, AgreesWithCLocalePrintf)
{
    // Building a std::string from a null pointer is undefined, so the query is checked first.
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, nullptr) != nullptr);
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const double values[] = {0.0, -0.0, 0.05, 0.15, 0.35, 1.005, 99.95, 123.456789, -3.14159, 1e-7, 6.02e23,
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()};
    for (double v : values) {
        for (int decimals : {0, 1, 2, 3, 6}) {
            // The longest text here is the largest double with 6 decimals: 309 digits, a point and
            // 6 decimals, 316 characters plus the terminator.
            char expected[512];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
            EXPECT_EQ(NumberFormat::fixed(v, decimals), QString::fromLatin1(expected)) << v << " with " << decimals;
        }
    }
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(NumberFormat, NonFiniteValuesAndOddPrecisions)
{
    EXPECT_EQ(NumberFormat::fixed(std::numeric_limits<double>::infinity(), 1), QStringLiteral("inf"));
    EXPECT_EQ(NumberFormat::fixed(-std::numeric_limits<double>::infinity(), 1), QStringLiteral("-inf"));
    EXPECT_EQ(NumberFormat::fixed(std::numeric_limits<double>::quiet_NaN(), 1), QStringLiteral("nan"));
    // A negative precision counts as zero decimals, and the tie 2.5 goes to the even 2. printf
    // would instead take it as omitted and print six decimals.
    EXPECT_EQ(NumberFormat::fixed(2.5, -1), QStringLiteral("2"));
    // The widest value with many decimals still formats completely.
    const QString wide = NumberFormat::fixed(-std::numeric_limits<double>::max(), 100);
    // Minus sign, 309 integer digits, point and 100 decimals: 411 characters. The largest double
    // is a whole number, so its decimals are all zeros.
    EXPECT_EQ(wide.size(), 1 + 309 + 1 + 100);
    EXPECT_TRUE(wide.endsWith(QString(100, QLatin1Char('0'))));
}

TEST(NumberFormat, ACountOfOneTakesTheSingular)
{
    struct Case { std::int64_t count; const char* text; };
    // Only exactly 1 takes the singular; 11 and 21, which merely end in 1, take the plural.
    const Case cases[] = {{0, "0 thread colors"}, {1, "1 thread color"}, {2, "2 thread colors"},
                          {11, "11 thread colors"}, {21, "21 thread colors"}, {100000, "100000 thread colors"}};
    for (const Case& c : cases)
        EXPECT_EQ(NumberFormat::counted(c.count, QStringLiteral("thread color"), QStringLiteral("thread colors")),
                  QString::fromLatin1(c.text));
}

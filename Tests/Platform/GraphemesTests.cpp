#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "Support/QtPrinters.h"

#include "Platform/Graphemes.h"

namespace {
// Family: man, ZWJ, woman, ZWJ, girl, ZWJ, boy — one character of 11 UTF-16 units.
const QString family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
// "e" with a combining acute accent: one character of 2 units.
const QString combined = QString::fromUtf16(u"e\u0301");
// Flag of Germany: two regional indicators, one character.
const QString flag = QString::fromUtf16(u"\U0001F1E9\U0001F1EA");
// Thumbs up with a skin tone modifier.
const QString thumbs = QString::fromUtf16(u"\U0001F44D\U0001F3FD");
} // namespace

TEST(Graphemes, CountsUserPerceivedCharacters)
{
    struct Case { QString text; qsizetype count; };
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {family, 1},
        {combined, 1},
        {flag, 1},
        {thumbs, 1},
        {QStringLiteral("\r\n"), 1},
        {QStringLiteral("a") + family + combined + QStringLiteral("z"), 4},
        {flag + flag, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Graphemes::count(c.text), c.count);
    }
}

TEST(Graphemes, PrefixCutsOnlyBetweenCharacters)
{
    const QString text = QStringLiteral("a") + family + combined + flag + QStringLiteral("z");
    struct Case { qsizetype maximum; QString expected; };
    const Case cases[] = {
        {-1, QString()},
        {0, QString()},
        {1, QStringLiteral("a")},
        {2, QStringLiteral("a") + family},
        {3, QStringLiteral("a") + family + combined},
        {4, QStringLiteral("a") + family + combined + flag},
        {5, text},
        {50, text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        const QString cut = Graphemes::prefix(text, c.maximum);
        EXPECT_EQ(cut, c.expected);
        EXPECT_LE(Graphemes::count(cut), std::max<qsizetype>(c.maximum, 0));
    }
    EXPECT_EQ(Graphemes::prefix(QString(), 3), QString());
}

// The limit check agrees with a full count for texts of every kind of character, long
// clusters of combining marks and runs of regional indicators included, at limits on
// both sides of the count.
TEST(Graphemes, ExceedsAgreesWithTheCount)
{
    const QString pieces[] = {QStringLiteral("a"), family, combined, flag, thumbs, QStringLiteral("\r\n"),
                              QString::fromUtf16(u"\U0001F1E9"), QString(40, QChar(0x0301)), QStringLiteral("\n")};
    std::mt19937 rng(60);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1), length(0, 300);
    for (int trial = 0; trial < 400; ++trial) {
        QString text;
        for (int i = length(rng); i > 0; --i)
            text += pieces[pick(rng)];
        const qsizetype count = Graphemes::count(text);
        for (qsizetype limit : {qsizetype(0), count / 3, count - 1, count, count + 1, text.size()}) {
            if (limit < 0)
                continue;
            EXPECT_EQ(Graphemes::exceeds(text, limit), count > limit) << trial << " " << limit;
        }
    }
    EXPECT_TRUE(Graphemes::exceeds(QString(60'000'000, QChar('x')), 2000));
}

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Support/QtPrinters.h"

#include "Platform/Text/Graphemes.h"

namespace {
// Family: man, ZWJ, woman, ZWJ, girl, ZWJ, boy — one character of 11 UTF-16 units.
const QString family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
// "e" with a combining acute accent: one character of 2 units.
const QString combined = QString::fromUtf16(u"e\u0301");
// Flag of Germany: two regional indicators, one character.
const QString flag = QString::fromUtf16(u"\U0001F1E9\U0001F1EA");
// Thumbs up with a skin tone modifier.
const QString thumbs = QString::fromUtf16(u"\U0001F44D\U0001F3FD");

// A text of up to `maxPieces` pieces, each drawn at random from `pieces`.
template <std::size_t N> QString randomText(std::mt19937& rng, const QString (&pieces)[N], int maxPieces)
{
    std::uniform_int_distribution<int> pick(0, int(N) - 1), length(0, maxPieces);
    QString text;
    for (int i = length(rng); i > 0; --i)
        text += pieces[pick(rng)];
    return text;
}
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
    for (int trial = 0; trial < 400; ++trial) {
        const QString text = randomText(rng, pieces, 300);
        const qsizetype count = Graphemes::count(text);
        for (qsizetype limit : {qsizetype(0), count / 3, count - 1, count, count + 1, text.size()}) {
            if (limit < 0)
                continue;
            EXPECT_EQ(Graphemes::exceeds(text, limit), count > limit) << trial << " " << limit;
        }
    }
    EXPECT_TRUE(Graphemes::exceeds(QString(60'000'000, QChar('x')), 2000));
}

namespace {

// The code points of each character of the text.
QList<qsizetype> characterLengths(const QString& text)
{
    QList<qsizetype> lengths;
    for (QStringView character : Graphemes::characters(text))
        lengths.append(character.toString().toUcs4().size());
    return lengths;
}

const QString hangulLeading = QString(QChar(0x1100)); // a leading consonant: they join one another
const QString acute = QString(QChar(0x0301));
const QString zwj = QString(QChar(0x200D));
const QString grinning = QString::fromUtf16(u"\U0001F600");
// Four characters of Thai letters and vowel signs ("sawasdee").
const QString sawasdee = QStringLiteral("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35");

} // namespace

// Thai text beside characters of other kinds: every one of them stays whole (a finder that
// reads Thai as words cut emoji and flags beside it into single UTF-16 units).
TEST(Graphemes, CharactersBesideThaiStayWhole)
{
    struct Case {
        const char* label;
        QString text;
        QList<QString> characters;
    };
    const QString keycap = QStringLiteral("1\uFE0F\u20E3");
    const Case cases[] = {
        {"Thai alone", sawasdee, {QStringLiteral("\u0E2A"), QStringLiteral("\u0E27\u0E31"), QStringLiteral("\u0E2A"), QStringLiteral("\u0E14\u0E35")}},
        {"an emoji before", thumbs + sawasdee, {thumbs, QStringLiteral("\u0E2A"), QStringLiteral("\u0E27\u0E31"), QStringLiteral("\u0E2A"), QStringLiteral("\u0E14\u0E35")}},
        {"a flag with marks before", flag + acute + acute + sawasdee.left(1), {flag + acute + acute, sawasdee.left(1)}},
        {"a family and a keycap after", sawasdee.left(1) + family + keycap, {sawasdee.left(1), family, keycap}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QList<QString> found;
        for (QStringView character : Graphemes::characters(c.text))
            found.append(character.toString());
        EXPECT_EQ(found, c.characters);
        EXPECT_EQ(Graphemes::count(c.text), c.characters.size());
        EXPECT_EQ(Graphemes::prefix(c.text, 1), c.characters.first());
        EXPECT_FALSE(Graphemes::exceeds(c.text, c.characters.size()));
        EXPECT_TRUE(Graphemes::exceeds(c.text, c.characters.size() - 1));
    }
}

// Characters are cut to a number of code points; the result holds only characters within the
// bound, never more characters than asked, and cutting it again changes nothing.
TEST(Graphemes, BoundedCutsLongCharacters)
{
    struct Case {
        const char* label;
        QString text;
        qsizetype maximumCharacters;
        QString expected;
    };
    const QString tag = QString::fromUtf16(u"\U000E0067");
    const Case cases[] = {
        {"short characters stay", QStringLiteral("a") + family + combined + flag, 10, QStringLiteral("a") + family + combined + flag},
        {"the character count cuts", QStringLiteral("abc") + combined, 2, QStringLiteral("ab")},
        {"a run of marks keeps its first code points", QStringLiteral("A") + QString(19'990, QChar(0x0301)) + QStringLiteral("B"), 10,
         QStringLiteral("A") + QString(7, QChar(0x0301)) + QStringLiteral("B")},
        {"marks written as surrogate pairs are cut whole", QStringLiteral("x\U0001F3F4") + tag.repeated(40), 10,
         QStringLiteral("x\U0001F3F4") + tag.repeated(7)},
        {"a character of exactly the bound stays", QStringLiteral("A") + QString(7, QChar(0x0301)), 10,
         QStringLiteral("A") + QString(7, QChar(0x0301))},
        // Cut to eight leading consonants, the first character would join the second, which
        // starts with one: the second goes, the third stays.
        {"a cut Hangul syllable takes nothing of the next",
         hangulLeading.repeated(9) + acute + hangulLeading.repeated(3) + QStringLiteral("z"), 10,
         hangulLeading.repeated(8) + QStringLiteral("z")},
        // Cut after its joiner, an emoji sequence would take in the emoji after it.
        {"a cut emoji sequence takes nothing of the next", grinning + QString(6, QChar(0x0301)) + zwj + acute + grinning + QStringLiteral("z"),
         10, grinning + QString(6, QChar(0x0301)) + zwj + QStringLiteral("z")},
        {"nothing", QString(), 10, QString()},
        {"no characters", QStringLiteral("abc"), 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Graphemes::bounded(c.text, c.maximumCharacters, 8), c.expected);
    }

    // Random texts of short and long characters, characters that join after a cut among them.
    const QString pieces[] = {QStringLiteral("a"), family, combined, flag, thumbs, QStringLiteral("\r\n"),
                              QString(40, QChar(0x0301)), QString(7, QChar(0x0301)), zwj, grinning, hangulLeading,
                              hangulLeading.repeated(20), tag.repeated(12), QStringLiteral("\u0E2A\u0E31")};
    std::mt19937 rng(62);
    for (int trial = 0; trial < 300; ++trial) {
        const QString text = randomText(rng, pieces, 400);
        for (qsizetype maximum : {qsizetype(5), qsizetype(100)}) {
            const QString cut = Graphemes::bounded(text, maximum, 8);
            const QList<qsizetype> lengths = characterLengths(cut);
            EXPECT_LE(lengths.size(), maximum) << trial;
            EXPECT_TRUE(std::all_of(lengths.cbegin(), lengths.cend(), [](qsizetype n) { return n <= 8; })) << trial;
            EXPECT_EQ(Graphemes::bounded(cut, maximum, 8), cut) << trial;
            // Characters within the bound are cut only by their count.
            const QString first = Graphemes::prefix(text, maximum);
            const QList<qsizetype> firstLengths = characterLengths(first);
            if (std::all_of(firstLengths.cbegin(), firstLengths.cend(), [](qsizetype n) { return n <= 8; })) {
                EXPECT_EQ(cut, first) << trial;
            }
        }
    }
}

// Halves of surrogate pairs without their other half are no characters: the cut leaves them
// out wherever they stand, before it counts and cuts characters, and says what it left out.
TEST(Graphemes, BoundedLeavesOutLoneSurrogatesAndSaysWhatItCut)
{
    const QChar high(char16_t(0xD800));
    const QChar low(char16_t(0xDC00));
    struct Case {
        const char* label;
        QString text;
        QString expected;
        qsizetype loneSurrogates;
        qsizetype shortenedCharacters;
        bool charactersLeftOut;
    };
    const Case cases[] = {
        {"nothing to cut", QStringLiteral("a") + grinning + combined, QStringLiteral("a") + grinning + combined, 0, 0, false},
        {"lone high", QStringLiteral("a") + high + QStringLiteral("b"), QStringLiteral("ab"), 1, 0, false},
        {"lone low", QStringLiteral("a") + low + QStringLiteral("b"), QStringLiteral("ab"), 1, 0, false},
        {"lone high at the start", high + QStringLiteral("ab"), QStringLiteral("ab"), 1, 0, false},
        {"lone low at the end", QStringLiteral("ab") + low, QStringLiteral("ab"), 1, 0, false},
        {"the halves of a pair the wrong way round", grinning.right(1) + grinning.left(1), QString(), 2, 0, false},
        {"only lone surrogates", QString(3, high), QString(), 3, 0, false},
        // Without the surrogate the marks are one character with the letter, of 11 code points.
        {"marks after a removed surrogate join the letter before", QStringLiteral("A") + acute.repeated(5) + high + acute.repeated(5),
         QStringLiteral("A") + acute.repeated(7), 1, 1, false},
        {"a letter with 5,000 marks", QStringLiteral("A") + acute.repeated(5'000), QStringLiteral("A") + acute.repeated(7), 0, 1, false},
        {"two long characters", (QStringLiteral("A") + acute.repeated(20)).repeated(2), (QStringLiteral("A") + acute.repeated(7)).repeated(2),
         0, 2, false},
        {"characters past the bound", QStringLiteral("abcdefghijkl"), QStringLiteral("abcdefghij"), 0, 0, true},
        {"exactly the bound", QStringLiteral("abcdefghij"), QStringLiteral("abcdefghij"), 0, 0, false},
        {"a lone surrogate past the bound", QStringLiteral("abcdefghij") + low, QStringLiteral("abcdefghij"), 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Graphemes::BoundedText cut = Graphemes::boundedText(c.text, 10, 8);
        EXPECT_EQ(cut.text, c.expected);
        EXPECT_EQ(cut.loneSurrogates, c.loneSurrogates);
        EXPECT_EQ(cut.shortenedCharacters, c.shortenedCharacters);
        EXPECT_EQ(cut.charactersLeftOut, c.charactersLeftOut);
        EXPECT_EQ(cut.changed(), cut.text != c.text);
        EXPECT_EQ(Graphemes::bounded(c.text, 10, 8), c.expected);
        EXPECT_FALSE(Graphemes::boundedText(cut.text, 10, 8).changed()) << "cutting the result again changes nothing";
    }

    // Random texts with lone halves among the characters: none is left, and the cut holds.
    const QString pieces[] = {QStringLiteral("a"), family, combined, flag, QString(high), QString(low), acute.repeated(6),
                              grinning, zwj, hangulLeading.repeated(5)};
    std::mt19937 rng(66);
    for (int trial = 0; trial < 200; ++trial) {
        const QString text = randomText(rng, pieces, 200);
        const QString cut = Graphemes::bounded(text, 50, 8);
        EXPECT_TRUE(QStringView(cut).isValidUtf16()) << trial;
        const QList<qsizetype> lengths = characterLengths(cut);
        EXPECT_LE(lengths.size(), 50) << trial;
        EXPECT_TRUE(std::all_of(lengths.cbegin(), lengths.cend(), [](qsizetype n) { return n <= 8; })) << trial;
        EXPECT_EQ(Graphemes::bounded(cut, 50, 8), cut) << trial;
        EXPECT_EQ(cut, Graphemes::bounded(Graphemes::withoutLoneSurrogates(text), 50, 8)) << trial;
    }
}

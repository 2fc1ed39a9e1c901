/*
 * Pins down what the JSON reader accepts, refuses and returns, from malformed texts and size
 * limits to numbers, lone surrogates, records and enumerations. Most tests parse a text into a
 * JsonDocument, then read values from its root through the Json helpers, where a refusal shows as
 * JsonDecodingError. Texts written by JsonWriter are read back to check that both sides agree.
 * Several tests repeat one text through the four parse forms, shared or handed over and one-off or
 * with a kept JsonParser, because the outcome must be the same in each.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include "Support/JsonTestSupport.h"

namespace {

// One row of the number table: the member to look up, the reader to use and the outcome.
struct MemberCase {
    const char* key;
    bool asInt;      // read with the integer reader, else the number reader
    bool accepted;
    // The integer rows cast this to a 64-bit integer, so it must hold a whole number that a double
    // represents exactly. The largest int64, 9223372036854775807, would round up to
    // 9223372036854775808 and no longer fit, which is why the two extremes are checked apart from
    // the table.
    double expected; // when accepted
};

// The adjacent literals join into one object, so each piece but the last must end with its comma.
// The values just past either end of the int64 range differ from the extremes by one, which
// catches a reader that goes through a double on the way to an integer.
const char* const memberDocument =
    R"({"small":3,"whole":3.0,"exponent":1e3,"fraction":3.5,"negative":-42,)"
    R"("int64max":9223372036854775807,"int64min":-9223372036854775808,)"
    R"("aboveInt64":9223372036854775808,"belowInt64":-9223372036854775809,"uint64max":18446744073709551615,)"
    R"("huge":1e30,"tiny":5e-324,"flag":true,"text":"3","list":[3],"object":{"a":3},"nothing":null})";

} // namespace

// The same member can pass one reader and fail the other: "fraction" is 3.5 as a number but is
// refused as an integer, while "whole", written 3.0, reads as the integer 3. What counts is the
// value, not the spelling.
TEST(JsonReader, NumbersReadWithExactTypes)
{
    const MemberCase cases[] = {
        {"small", true, true, 3},
        {"whole", true, true, 3},
        {"exponent", true, true, 1000},
        {"fraction", true, false, 0},
        {"negative", true, true, -42},
        {"aboveInt64", true, false, 0},
        {"belowInt64", true, false, 0},
        {"uint64max", true, false, 0},
        {"huge", true, false, 0},
        {"tiny", true, false, 0},
        {"flag", true, false, 0},
        {"text", true, false, 0},
        {"list", true, false, 0},
        {"nothing", true, false, 0},
        {"missing", true, false, 0},
        {"small", false, true, 3},
        {"fraction", false, true, 3.5},
        {"huge", false, true, 1e30},
        {"tiny", false, true, 5e-324},
        {"uint64max", false, true, 18446744073709551615.0},
        {"flag", false, false, 0},
        {"text", false, false, 0},
        {"object", false, false, 0},
        {"nothing", false, false, 0},
    };
    const JsonDocument doc = JsonDocument::parse(memberDocument, kTestJsonBounds);
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.asInt ? " as integer" : " as number"));
        // For a refused row the expected value is a filler and is not compared.
        if (!c.accepted) {
            if (c.asInt)
                EXPECT_THROW(Json::requiredInt(doc.root(), c.key), JsonDecodingError);
            else
                EXPECT_THROW(Json::requiredDouble(doc.root(), c.key), JsonDecodingError);
            continue;
        }
        if (c.asInt)
            EXPECT_EQ(Json::requiredInt(doc.root(), c.key), std::int64_t(c.expected));
        else
            EXPECT_EQ(Json::requiredDouble(doc.root(), c.key), c.expected);
    }
    // The extremes of the 64-bit range read exactly.
    EXPECT_EQ(Json::requiredInt(doc.root(), "int64max"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Json::requiredInt(doc.root(), "int64min"), std::numeric_limits<std::int64_t>::min());
}

// No conversion happens between kinds: 1 is not true, the string "true" is not a boolean, and an
// object does not pass for a list.
TEST(JsonReader, BooleansStringsAndContainersAreNotInterchangeable)
{
    const JsonDocument doc = JsonDocument::parse(R"({"flag":false,"one":1,"text":"true","list":[],"object":{}})", kTestJsonBounds);
    const JsonValue& o = doc.root();
    EXPECT_FALSE(Json::requiredBool(o, "flag"));
    EXPECT_THROW(Json::requiredBool(o, "one"), JsonDecodingError);
    EXPECT_THROW(Json::requiredBool(o, "text"), JsonDecodingError);
    EXPECT_EQ(Json::requiredString(o, "text"), QStringLiteral("true"));
    EXPECT_THROW(Json::requiredString(o, "one"), JsonDecodingError);
    EXPECT_NO_THROW(Json::requireArray(Json::requiredMember(o, "list")));
    EXPECT_THROW(Json::requireArray(Json::requiredMember(o, "object")), JsonDecodingError);
    EXPECT_THROW(Json::requireObject(Json::requiredMember(o, "list")), JsonDecodingError);
    // Looking up a key in something that is not an object throws instead of returning nullptr, so
    // a wrong shape cannot be mistaken for an absent member.
    EXPECT_THROW(Json::member(Json::requiredMember(o, "list"), "x"), JsonDecodingError);
}

TEST(JsonReader, OptionalMembersTreatNullAsAbsentButRefuseWrongTypes)
{
    const JsonDocument doc = JsonDocument::parse(R"({"n":null,"s":"x","i":7,"unknown":{"deep":[1,2]}})", kTestJsonBounds);
    const JsonValue& o = doc.root();
    EXPECT_FALSE(Json::optionalString(o, "n").has_value());
    EXPECT_FALSE(Json::optionalString(o, "missing").has_value());
    EXPECT_EQ(Json::optionalString(o, "s"), QStringLiteral("x"));
    EXPECT_EQ(Json::optionalInt(o, "i"), 7);
    EXPECT_THROW(Json::optionalInt(o, "s"), JsonDecodingError);
    EXPECT_THROW(Json::optionalBool(o, "i"), JsonDecodingError);
    // The member that optionalString reports as absent is an error here: null does not satisfy a
    // required member.
    EXPECT_THROW(Json::requiredString(o, "n"), JsonDecodingError);
    EXPECT_EQ(Json::member(o, "n"), nullptr);
}

TEST(JsonReader, UuidsReadInEitherCaseAndNothingElse)
{
    // "short" lacks one digit of the last group. "noDashes" has 32 hexadecimal digits and four X
    // characters, 36 in all, the same length as the dashed form, so a length check alone would let
    // it through.
    const JsonDocument doc = JsonDocument::parse(
        R"({"upper":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","lower":"3f2504e0-4f89-11d3-9a0c-0305e82c3301",)"
        R"("braces":"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}","short":"3F2504E0-4F89-11D3-9A0C-0305E82C330",)"
        R"("noDashes":"3F2504E04F8911D39A0C0305E82C3301XXXX","number":3})", kTestJsonBounds);
    const QUuid expected(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"));
    EXPECT_EQ(Json::requiredUuid(doc.root(), "upper"), expected);
    EXPECT_EQ(Json::requiredUuid(doc.root(), "lower"), expected);
    for (const char* key : {"braces", "short", "noDashes", "number"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(Json::requiredUuid(doc.root(), key), JsonDecodingError);
    }
}

TEST(JsonReader, Base64MembersAreStrict)
{
    // The good value holds the JSON escape \/ and becomes aGk/ before it is decoded to the three
    // bytes "hi?". "bad" has three characters and lacks its closing =, and "spaced" would be valid
    // without the blank.
    const JsonDocument doc = JsonDocument::parse(R"({"good":"aGk\/","bad":"aGk","spaced":"aG k="})", kTestJsonBounds);
    EXPECT_EQ(Json::requiredBase64(doc.root(), "good"), QByteArray("hi?"));
    EXPECT_THROW(Json::requiredBase64(doc.root(), "bad"), JsonDecodingError);
    EXPECT_THROW(Json::requiredBase64(doc.root(), "spaced"), JsonDecodingError);
}

TEST(JsonReader, MalformedDocumentsAreRefused)
{
    // The texts with a NUL byte pass their length, because QByteArray would otherwise stop at the
    // NUL. {"a":1}, NUL and junk make 7 + 1 + 4 = 12 bytes; cut at the NUL, the text would be a
    // valid document and the row would test nothing.
    const QByteArray cases[] = {
        QByteArray(""),
        QByteArray("{"),
        QByteArray(R"({"a":1} x)"),             // trailing garbage
        QByteArray(R"({"a":1}{"b":2})"),        // a second document
        QByteArray(R"({"a":1,})"),              // trailing comma
        QByteArray(R"({'a':1})"),               // single quotes
        QByteArray(R"({"a":NaN})"),
        QByteArray(R"({"a":Infinity})"),
        QByteArray(R"({"a":01})"),
        QByteArray("{\"a\":\"\xC3\"}"),         // truncated UTF-8 sequence
        QByteArray("{\"a\":\"\xC0\xAF\"}"),     // overlong encoding of "/"
        QByteArray("{\"a\":\"\xED\xA0\x80\"}"), // UTF-16 surrogate encoded in UTF-8
        QByteArray("{\"a\":\"\xFF\"}"),
        QByteArray("{\"a\":\"tab\there\"}"),    // raw control character inside a string
        QByteArray("// comment\n{\"a\":1}"),
        QByteArray("{\"a\":1}\0junk", 12),      // garbage hidden behind a NUL byte
        QByteArray("{\"a\":\"x\0y\"}", 11),     // raw NUL inside a string
    };
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_THROW(JsonDocument::parse(text, kTestJsonBounds), JsonDecodingError);
    }
    // Surrounding white space is fine.
    EXPECT_NO_THROW(JsonDocument::parse(" \n{\"a\":1}\n ", kTestJsonBounds));
}

// The bounds used here must admit 200,000 bytes and 100,000 levels, or the text would be refused
// for its size or depth. A parser that called itself for each level could run out of stack on such
// a text.
TEST(JsonReader, DeepNestingIsParsedWithoutRecursion)
{
    constexpr int depth = 100000;
    QByteArray text(depth, '[');
    text.append(QByteArray(depth, ']'));
    const JsonDocument doc = JsonDocument::parse(text, kTestJsonBounds);
    const JsonValue* v = &doc.root();
    int levels = 0;
    // Each step enters the first element, and the innermost array is empty, which ends the walk.
    // That gives one step fewer than there are brackets: [[[]]] has depth 3 and takes 2 steps.
    while (v->IsArray() && !v->Empty()) {
        v = &(*v)[0];
        ++levels;
    }
    EXPECT_EQ(levels, depth - 1);

    // The failing path has to cope with the same depth: here 100,000 arrays are open when the text
    // ends.
    const QByteArray unbalanced(depth, '[');
    EXPECT_THROW(JsonDocument::parse(unbalanced, kTestJsonBounds), JsonDecodingError);
}

TEST(JsonReader, StringsKeepEscapesEmbeddedNulsAndNonAscii)
{
    const JsonDocument doc = JsonDocument::parse(
        "{\"s\":\"a\\/b\\u0000c\\u00e9\\ud83d\\ude00\",\"direct\":\"Piqu\xC3\xA9 \xF0\x9F\x98\x80\"}", kTestJsonBounds);
    const QString s = Json::requiredString(doc.root(), "s");
    // The NUL is appended as a QChar because fromUtf16 without a length stops at the first zero
    // unit, which would drop the rest of the expected text.
    EXPECT_EQ(s, QString::fromUtf16(u"a/b") + QChar(0) + QString::fromUtf16(u"c\u00e9\U0001F600"));
    EXPECT_EQ(Json::requiredString(doc.root(), "direct"), QString::fromUtf16(u"Piqu\u00e9 \U0001F600"));
}

// JSON's grammar allows the escape of either half of a surrogate pair on its own, other
// programs write one for text that holds it, and so does the writer: it reads back as that
// unit, in keys and values, and the text written again is the text read.
TEST(JsonReader, LoneSurrogateEscapesReadAsTheLoneUnit)
{
    const QChar high(char16_t(0xD800));
    const QChar low(char16_t(0xDC00));
    const QChar noncharacter(char16_t(0xFFFF));
    struct Case {
        const char* label;
        QByteArray json;   // one string, quoted
        QString text;
        QByteArray written; // the writer's text of it: escapes in lower case
    };
    const Case cases[] = {
        {"lone high", R"("\ud800")", QString(high), R"("\ud800")"},
        {"lone low", R"("\udc00")", QString(low), R"("\udc00")"},
        {"upper-case hex", R"("\uDBFF")", QString(QChar(char16_t(0xDBFF))), R"("\udbff")"},
        {"at the start", R"("\udfffab")", QChar(char16_t(0xDFFF)) + QStringLiteral("ab"), R"("\udfffab")"},
        {"at the end", R"("ab\ud800")", QStringLiteral("ab") + high, R"("ab\ud800")"},
        {"two highs", R"("\ud800\ud800")", QString(high) + high, R"("\ud800\ud800")"},
        {"low before high", R"("\udc00\ud800")", QString(low) + high, R"("\udc00\ud800")"},
        {"high before a letter", R"("\ud800\u0041")", high + QStringLiteral("A"), R"("\ud800A")"},
        {"beside a whole pair", "\"\\ud83d\\ude00\\ud83d\"", QStringLiteral("\U0001F600") + QChar(char16_t(0xD83D)),
         "\"\xF0\x9F\x98\x80\\ud83d\""},
        {"beside U+FFFF escaped and as it is", "\"\\uffff\\ud800\\uFFFF\xEF\xBF\xBF\\udc00\"",
         QString(noncharacter) + high + noncharacter + noncharacter + low, "\"\xEF\xBF\xBF\\ud800\xEF\xBF\xBF\xEF\xBF\xBF\\udc00\""},
        {"an escaped backslash before u", R"("\\ud800\ud800")", QStringLiteral("\\ud800") + high, R"("\\ud800\ud800")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // In an array, as a key and as a value, and beside an integer beyond 64 bits (which
        // is read from a rewritten copy as well).
        const QByteArray json = "[" + c.json + ",{" + c.json + ":" + c.json + "},18446744073709551616]";
        const JsonDocument doc = JsonDocument::parse(json, kTestJsonBounds);
        EXPECT_EQ(Json::toString(doc.root()[0]), c.text);
        const JsonMember member = *doc.root()[1].GetObject().begin();
        EXPECT_EQ(Json::toString(member.name), c.text);
        EXPECT_EQ(Json::toString(member.value), c.text);
        // This number is 2 to the power of 64, which a double holds exactly, so an equality check
        // is fair.
        EXPECT_EQ(Json::toDouble(doc.root()[2]), 18446744073709551616.0);

        JsonWriter writer;
        writer.value(c.text);
        const QByteArray written = writer.take();
        // The bytes are compared before they are parsed again; a round trip alone would also pass
        // if the writer chose another valid spelling.
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(Json::toString(JsonDocument::parse("[" + written + "]", kTestJsonBounds).root()[0]), c.text);
    }
}

// Any text, lone surrogates, U+FFFF and escape-like letters among its units, is written and
// read back unchanged, and written again to the same bytes.
TEST(JsonReader, EveryTextRoundTripsThroughTheWriter)
{
    const QString pieces[] = {QStringLiteral("a"), QString(QChar(char16_t(0xD800))), QString(QChar(char16_t(0xDBFF))),
                              QString(QChar(char16_t(0xDC00))), QString(QChar(char16_t(0xDFFF))), QString(QChar(char16_t(0xFFFF))),
                              QStringLiteral("\U0001F600"), QStringLiteral("\\"), QStringLiteral("\\ud800"), QStringLiteral("u"),
                              QStringLiteral("\""), QStringLiteral("\u00e9"), QStringLiteral("\uD7FF"), QString(QChar(0))};
    // The fixed seed repeats the same texts from run to run, so a failing trial number can be
    // found again.
    std::mt19937 rng(66);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1), length(0, 24);
    for (int trial = 0; trial < 2000; ++trial) {
        QString text;
        // The length is drawn once, when the loop starts, and then counted down. A draw of 0 gives
        // the empty string.
        for (int i = length(rng); i > 0; --i)
            text += pieces[pick(rng)];
        JsonWriter writer;
        writer.beginArray();
        writer.value(text);
        writer.value(std::int64_t(1));
        writer.endArray();
        const QByteArray written = writer.take();
        const JsonDocument doc = JsonDocument::parse(written, kTestJsonBounds);
        const QString read = Json::toString(doc.root()[0]);
        ASSERT_EQ(read, text) << trial << " " << written.toStdString();
        JsonWriter again;
        again.beginArray();
        again.value(read);
        again.value(std::int64_t(1));
        again.endArray();
        // Equal bytes show more than equal text: the spelling the writer chooses does not change
        // after a round trip.
        EXPECT_EQ(again.take(), written) << trial;
    }
}

TEST(JsonReader, ParsedDocumentOutlivesItsSourceBytes)
{
    // Declared outside the block so that it is still there once the source bytes are gone.
    std::optional<JsonDocument> doc;
    {
        QByteArray bytes(R"({"name":"kept"})");
        doc = JsonDocument::parse(bytes, kTestJsonBounds);
        // Overwriting the bytes before they are released makes a document that merely pointed into
        // them read x characters, where freed memory might still happen to hold the old text.
        bytes.fill('x');
    }
    EXPECT_EQ(Json::requiredString(doc->root(), "name"), QStringLiteral("kept"));
}

TEST(JsonReader, EnumerationsMatchRawValuesExactly)
{
    // Gives the value for a known raw string and nullopt for any other; toEnum turns that nullopt
    // into a JsonDecodingError.
    auto parse = [](const QString& raw) -> std::optional<int> {
        if (raw == QStringLiteral("fill"))
            return 1;
        return std::nullopt;
    };
    const JsonDocument doc = JsonDocument::parse(R"(["fill","Fill",1])", kTestJsonBounds);
    EXPECT_EQ(Json::toEnum<int>(doc.root()[0], parse), 1);
    EXPECT_THROW(Json::toEnum<int>(doc.root()[1], parse), JsonDecodingError);
    // The number 1 equals the value that "fill" maps to, but it is still refused, since
    // enumerations are read from strings.
    EXPECT_THROW(Json::toEnum<int>(doc.root()[2], parse), JsonDecodingError);
}

namespace {

// The four ways a text is parsed: copied or handed over, by this thread's parser or by a
// parser kept for reuse (which has parsed other texts before). Each gives the number read
// from `number` (a JSON number) or throws.
double readInEveryForm(const std::string& number, int form)
{
    // Static, so the same parser serves each later call and its buffers have already held other
    // numbers, among them some that were refused.
    static JsonParser kept;
    const QByteArray text = QByteArray::fromStdString("[" + number + "]");
    switch (form) {
    case 0:
        return Json::toDouble(JsonDocument::parse(text, kTestJsonBounds).root()[0]);
    case 1:
        // The copy made from pointer and size shares nothing with text, and being a temporary it
        // is handed over to the parser. Passing text itself, as in the form above, leaves the
        // parser with bytes the caller still owns.
        return Json::toDouble(JsonDocument::parse(QByteArray(text.constData(), text.size()), kTestJsonBounds).root()[0]);
    case 2:
        return Json::toDouble(kept.parse(text, kTestJsonBounds).root()[0]);
    default:
        return Json::toDouble(kept.parse(QByteArray(text.constData(), text.size()), kTestJsonBounds).root()[0]);
    }
}

struct NumberText {
    std::string text;
    bool belowDoubleRange; // its magnitude is under 1, so "out of range" means it rounds to zero
};

// Builds one valid JSON number: an optional minus, then a zero, a fraction below one or a number
// with an integer part, then perhaps an exponent. It tracks the power of ten of the first
// significant digit so that exponents can be aimed at the edges of the double range.
NumberText randomNumberText(std::mt19937_64& rng)
{
    // Both ends are included, so pick(0, 5) == 0 holds about one time in six.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // A leading digit from 1 to 9 keeps the computed magnitude true and avoids integers such as
    // 01, which JSON forbids.
    auto digits = [&](int count, bool leadingNonZero) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += char('0' + (i == 0 && leadingNonZero ? pick(1, 9) : pick(0, 9)));
        return s;
    };
    std::string text = pick(0, 1) ? "-" : "";
    const bool zero = pick(0, 5) == 0;
    int magnitude = 0; // power of ten of the first significant digit, before the exponent
    if (zero) {
        text += "0";
        if (pick(0, 1))
            text += "." + std::string(size_t(pick(1, 30)), '0');
    } else if (pick(0, 2) == 0) {
        // Below one: leading zeros after the point, then a long mantissa.
        const int zeros = pick(0, 30);
        text += "0." + std::string(size_t(zeros), '0') + digits(pick(1, 60), true);
        // With two zeros and the digit 5 the text is 0.005, which is 5e-3, so the magnitude is -2
        // - 1 = -3.
        magnitude = -zeros - 1;
    } else {
        const int integerDigits = pick(1, 40);
        text += digits(integerDigits, true);
        // Digits after the point do not count: 12345.6 has five integer digits and magnitude 4.
        magnitude = integerDigits - 1;
        if (pick(0, 1))
            text += "." + digits(pick(1, 60), false);
    }
    int exponent = 0;
    switch (pick(0, 4)) {
    case 0:
        break; // no exponent
    case 1:
        exponent = pick(-30, 30);
        break;
    case 2:
        // Subtracting the magnitude puts the value itself, not the written exponent, in the chosen
        // range. For 0.005 (magnitude -3) and a draw of -320 the exponent is -317, and the value
        // is near 1e-320.
        exponent = pick(-360, -290) - magnitude; // around the smallest normal and subnormal doubles
        break;
    case 3:
        exponent = pick(290, 320) - magnitude; // around the largest double
        break;
    default:
        // The negative choice lies below what a double can hold even for 40 integer digits:
        // magnitude 39 with exponent -400 gives about 1e-361. The other choice is mostly ordinary,
        // but a long integer part can still carry it past the largest double.
        exponent = pick(0, 1) ? pick(-100000, -400) : pick(0, 300);
        break;
    }
    // Zero with a large positive exponent is refused by the tokenizer before any
    // conversion ("number too big"); keep zero's exponents within the double range.
    if (zero && exponent > 300)
        exponent = 300;
    // An exponent of 0 is spelled out about one time in four, so forms such as 5e0 and 5E+0 occur
    // as well.
    const bool hasExponent = exponent != 0 || pick(0, 3) == 0;
    if (hasExponent) {
        text += pick(0, 1) ? "e" : "E";
        if (exponent >= 0 && pick(0, 1))
            text += "+";
        text += std::to_string(exponent);
    }
    // The sum is the power of ten of the first significant digit, and a negative sum means a value
    // under 1. 0.005e-2 gives -3 - 2 = -5 and is below; 5e0 gives 0 and is not.
    return {text, zero || magnitude + exponent < 0};
}

} // namespace

// Every number text reads as std::from_chars converts it (the correctly rounded double),
// in every parse form; beyond the double range it is refused, below it it reads as zero.
TEST(JsonReader, NumbersReadExactlyAsFromChars)
{
    // Hand-picked edges that random texts would rarely hit. The smallest double above zero is
    // about 4.94e-324, so 2.5e-324, just over half of it, rounds up to it while 2e-324 rounds to
    // zero. 1.7976931348623157e308 is the largest double, and the next text, ending in 159e308, is
    // already too large.
    std::vector<NumberText> texts = {
        {"0e100", true},
        {"0.184467440737095516159", true},
        {"9490e-328", true},
        {"128.74836467836484838364836483643636483648e-336", true},
        {"2.5e-324", true},
        {"2e-324", true},
        {"4.9406564584124654e-324", true},
        {"2.2250738585072011e-308", true},
        {"1.7976931348623157e308", false},
        {"1.7976931348623159e308", false},
        {"1e309", false},
        {"-0.0", true},
        {"123456789012345678901234567890", false},
    };
    std::mt19937_64 rng(15);
    for (int i = 0; i < 4000; ++i)
        texts.push_back(randomNumberText(rng));
    for (const NumberText& t : texts) {
        SCOPED_TRACE(t.text);
        double expected = 0;
        const auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), expected);
        // A text that is not consumed to its end would mean the generator built something that is
        // not a number.
        ASSERT_EQ(r.ptr, t.text.data() + t.text.size());
        // from_chars reports the same error for too large and too small and leaves the output
        // untouched, so the flag has to tell them apart: 1e309 must be refused, while 2e-324 is
        // expected to read as 0.
        const bool refused = r.ec == std::errc::result_out_of_range && !t.belowDoubleRange;
        if (r.ec == std::errc::result_out_of_range)
            expected = 0;
        for (int form = 0; form < 4; ++form) {
            if (refused) {
                EXPECT_THROW(readInEveryForm(t.text, form), JsonDecodingError) << "form " << form;
                continue;
            }
            // NaN equals nothing, so if the read throws, the comparison below fails too instead of
            // passing on a leftover value.
            double read = std::nan("");
            EXPECT_NO_THROW(read = readInEveryForm(t.text, form)) << "form " << form;
            // Minus zero and zero compare equal, so the sign of a result that rounds to zero is
            // not checked.
            EXPECT_EQ(read, expected) << "form " << form;
        }
        // Integer text within 64 bits reads exactly as an integer.
        std::int64_t integer = 0;
        const auto ri = std::from_chars(t.text.data(), t.text.data() + t.text.size(), integer);
        // Reaching the end of the text is what singles out plain integers: for 12.5 the conversion
        // stops at the point, and for 1e3 at the e.
        if (ri.ec == std::errc() && ri.ptr == t.text.data() + t.text.size()) {
            const JsonDocument doc = JsonDocument::parse(QByteArray::fromStdString("[" + t.text + "]"), kTestJsonBounds);
            EXPECT_EQ(Json::toInt(doc.root()[0]), integer);
        }
    }
}

// A text that ends inside a multi-byte UTF-8 sequence is refused without reading past
// its end, in every parse form (run under AddressSanitizer to see the difference).
TEST(JsonReader, TextEndingInAnyLeadByteIsRefused)
{
    // Kept across the loops, so each refusal is also followed by another parse on the same parser.
    JsonParser kept;
    // The range covers continuation bytes, valid lead bytes and bytes that UTF-8 never uses. Each
    // is placed last in the text, inside a key or a string value.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (const char* prefix : {"{\"", "[\"", "{\"s\":[\"", "{\"a\":\"x"}) {
            QByteArray text(prefix);
            text.append(char(lead));
            // Shown as hexadecimal because the text is not valid UTF-8.
            SCOPED_TRACE(text.toHex().toStdString());
            EXPECT_THROW(JsonDocument::parse(text, kTestJsonBounds), JsonDecodingError);
            EXPECT_THROW(JsonDocument::parse(QByteArray(text.constData(), text.size()), kTestJsonBounds), JsonDecodingError);
            EXPECT_THROW(kept.parse(text, kTestJsonBounds), JsonDecodingError);
            // Exactly the text's bytes, nothing spare after them: the parser must copy it.
            text.squeeze();
            // This has to come last, because the text is moved from and cannot be used afterwards.
            EXPECT_THROW(kept.parse(std::move(text), kTestJsonBounds), JsonDecodingError);
        }
    }
}

// Every rule of the reader in one table, each row checked through every parse form: the
// outcome never depends on how the text reached the parser.
TEST(JsonReader, StrictnessAndBoundsTable)
{
    // One rule of the reader: a text, the limits it is parsed under and whether it must be
    // accepted.
    struct Row {
        const char* what;
        QByteArray text;
        JsonBounds bounds;
        bool accepted;
    };
    // At most 64 bytes and 3 levels. The rows sit on both sides of each limit: 62 blanks and []
    // make 64 bytes and pass, one blank more is refused; [[[1]]] passes and a fourth bracket does
    // not.
    const JsonBounds small{64, 3};
    const Row rows[] = {
        {"exact int64 extremes", R"([9223372036854775807,-9223372036854775808])", kTestJsonBounds, true},
        {"integer beyond 64 bits reads as a double", R"([18446744073709551616,-9223372036854775809])", kTestJsonBounds, true},
        {"number beyond the double range", R"({"a":1e400})", kTestJsonBounds, false},
        {"negative number beyond the double range", R"({"a":-1e400})", kTestJsonBounds, false},
        {"long mantissa beyond the double range", R"([123456789012345678901234567890e300])", kTestJsonBounds, false},
        {"NaN", R"({"a":NaN})", kTestJsonBounds, false},
        {"infinity", R"({"a":-Infinity})", kTestJsonBounds, false},
        {"duplicate keys", R"({"a":1,"a":2})", kTestJsonBounds, true},
        {"invalid UTF-8", "{\"a\":\"\xF5\x80\x80\x80\"}", kTestJsonBounds, false},
        {"invalid UTF-8 in a key", "{\"\xC0\x80\":1}", kTestJsonBounds, false},
        {"lone high surrogate escape", R"(["\ud83d"])", kTestJsonBounds, true},
        {"lone surrogate escape beside an invalid escape", R"(["\ud83d","\x41"])", kTestJsonBounds, false},
        {"invalid escape", R"(["\x41"])", kTestJsonBounds, false},
        {"trailing garbage", R"({"a":1}])", kTestJsonBounds, false},
        {"trailing second value", R"([1] [2])", kTestJsonBounds, false},
        {"trailing NUL", QByteArray("[1]\0", 4), kTestJsonBounds, false},
        {"depth at the bound", "[[[1]]]", small, true},
        {"depth beyond the bound", "[[[[1]]]]", small, false},
        {"objects count towards the depth", R"({"a":{"b":{"c":{"d":1}}}})", small, false},
        {"size at the bound", QByteArray(62, ' ') + "[]", small, true},
        {"size beyond the bound", QByteArray(63, ' ') + "[]", small, false},
        {"scalar root", "  -0.5 ", small, true},
        {"empty text", "", small, false},
    };
    JsonParser kept;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (int form = 0; form < 4; ++form) {
            SCOPED_TRACE(form);
            // Made anew for each form, because two of the forms move it away. It is a deep copy,
            // so the moved bytes are not shared with the row, which the later forms still need.
            QByteArray copy(row.text.constData(), row.text.size());
            // Run at most once per form: a second call in a moving form would parse an emptied
            // array.
            auto parse = [&] {
                switch (form) {
                case 0: return JsonDocument::parse(row.text, row.bounds);
                case 1: return JsonDocument::parse(std::move(copy), row.bounds);
                case 2: return kept.parse(row.text, row.bounds);
                default: return kept.parse(std::move(copy), row.bounds);
                }
            };
            if (row.accepted)
                EXPECT_NO_THROW(parse());
            else
                EXPECT_THROW(parse(), JsonDecodingError);
        }
    }
    // What the accepted rows read.
    const JsonDocument duplicates = JsonDocument::parse(R"({"a":1,"a":2})", kTestJsonBounds);
    EXPECT_EQ(Json::requiredInt(duplicates.root(), "a"), 1); // the first occurrence
    // Both members stay in the document; only the lookup by name settles on one of them.
    EXPECT_EQ(duplicates.root().Size(), 2);
    const JsonDocument wide = JsonDocument::parse(R"([18446744073709551616,-9223372036854775809,1e2])", kTestJsonBounds);
    EXPECT_EQ(Json::toDouble(wide.root()[0]), 18446744073709551616.0);
    // The value was read as a double, and toInt throws instead of clamping or wrapping it. Below,
    // 1e2 passes because it is whole and in range.
    EXPECT_THROW(Json::toInt(wide.root()[0]), JsonDecodingError);
    EXPECT_THROW(Json::toInt(wide.root()[1]), JsonDecodingError);
    EXPECT_EQ(Json::toInt(wide.root()[2]), 100);
}

namespace {

// A minimal record for the record helpers, which take the type as their template argument and
// build it from a value through its static fromJson.
struct ReadPin {
    double x;
    static ReadPin fromJson(const JsonValue& v)
    {
        // Checked first, so that a string or a number in place of a pin is refused as a wrong
        // shape before any member is looked up.
        Json::requireObject(v, "pin");
        return ReadPin{Json::requiredDouble(v, "x")};
    }
};

// The comparison is case-sensitive, and nullopt stands for an unknown name; it is the enumeration
// helpers that decide to throw.
std::optional<int> parseFill(const QString& raw)
{
    if (raw == QStringLiteral("fill"))
        return 1;
    return std::nullopt;
}

} // namespace

TEST(JsonReader, RecordEnumerationAndListMembersTreatNullAsAbsentButRefuseWrongShapes)
{
    const JsonDocument doc = JsonDocument::parse(
        R"({"pin":{"x":2},"pins":[{"x":1},{"x":3}],"kind":"fill","texts":["a","b"],"n":null,)"
        R"("bad":"fill","badKind":"Fill","badList":[{"x":1},2],"badTexts":["a",1]})",
        kTestJsonBounds);
    const JsonValue& o = doc.root();
    // An explicit null and a missing key must behave alike: nothing from the optional readers, an
    // error from the required ones.
    for (const char* key : {"n", "missing"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(Json::optionalRecord<ReadPin>(o, key).has_value());
        EXPECT_FALSE(Json::optionalEnum<int>(o, key, parseFill).has_value());
        EXPECT_FALSE(Json::optionalRecords<ReadPin>(o, key).has_value());
        EXPECT_FALSE(Json::optionalStrings(o, key).has_value());
        EXPECT_THROW(Json::requiredRecord<ReadPin>(o, key), JsonDecodingError);
        EXPECT_THROW(Json::requiredEnum<int>(o, key, parseFill), JsonDecodingError);
    }
    EXPECT_EQ(Json::optionalRecord<ReadPin>(o, "pin")->x, 2);
    EXPECT_EQ(Json::requiredRecord<ReadPin>(o, "pin").x, 2);
    EXPECT_EQ(Json::requiredEnum<int>(o, "kind", parseFill), 1);
    EXPECT_EQ(Json::optionalEnum<int>(o, "kind", parseFill), 1);
    const std::optional<QList<ReadPin>> pins = Json::optionalRecords<ReadPin>(o, "pins");
    ASSERT_TRUE(pins.has_value());
    ASSERT_EQ(pins->size(), 2);
    EXPECT_EQ((*pins)[1].x, 3);
    EXPECT_EQ(Json::optionalStrings(o, "texts"), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_THROW(Json::optionalRecord<ReadPin>(o, "bad"), JsonDecodingError);
    EXPECT_THROW(Json::optionalEnum<int>(o, "badKind", parseFill), JsonDecodingError);
    // The key is present but holds a single object, so it is an error and not an absent list.
    EXPECT_THROW(Json::optionalRecords<ReadPin>(o, "pin"), JsonDecodingError);
    // The first element is a good record and the second is the number 2. One bad element refuses
    // the whole list; it is not skipped, and no shortened list is returned.
    EXPECT_THROW(Json::optionalRecords<ReadPin>(o, "badList"), JsonDecodingError);
    EXPECT_THROW(Json::optionalStrings(o, "badTexts"), JsonDecodingError);
}

/*
 * Pins the exact bytes the writer produces and the input it refuses, and reads much of the output
 * back through the reader to show that nothing is lost. A test drives a JsonWriter through nested
 * begin, key, value and end calls, may look at the unfinished text with bytes(), and collects the
 * finished text with take(), which throws while a container is still open. A broken rule surfaces
 * as JsonEncodingError from the very call that breaks it. Single values are wrapped in an array
 * before they are parsed.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include "Support/JsonTestSupport.h"

namespace {

// Works because a lone number is a complete text for the writer, so take() needs no enclosing
// array.
QByteArray written(double number)
{
    JsonWriter w;
    w.value(number);
    return w.take();
}

QByteArray writtenText(const QString& text)
{
    JsonWriter w;
    w.value(text);
    return w.take();
}

} // namespace

TEST(JsonWriter, WritesCompactCanonicalText)
{
    JsonWriter w;
    w.beginObject();
    w.member("a", 1.5);
    w.member("b", QStringLiteral("x/y"));
    w.key("c");
    w.beginArray();
    w.value(std::int64_t(3));
    w.value(true);
    w.value(false);
    w.beginObject();
    w.endObject();
    w.beginArray();
    w.endArray();
    w.endArray();
    w.key("d");
    // The UUID is written in upper case and without the braces it is given with.
    w.valueUuid(QUuid(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}")));
    w.key("e");
    // The three bytes encode to aGk/, and the slash is then escaped as in any other string, giving
    // aGk\/ in the text.
    w.valueBase64(QByteArray("hi?"));
    w.endObject();
    EXPECT_EQ(w.take(), QByteArray(R"({"a":1.5,"b":"x\/y","c":[3,true,false,{},[]],)"
                                   R"("d":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","e":"aGk\/"})"));
}

TEST(JsonWriter, EscapesStrings)
{
    struct Case { QString text; QByteArray json; };
    // The slash is escaped although JSON does not demand it. Control characters without a short
    // form become lower-case hex escapes, while 0x7F and everything beyond ASCII go out as raw
    // UTF-8: U+1F600, a surrogate pair in the QString, becomes the four bytes F0 9F 98 80.
    const Case cases[] = {
        {QStringLiteral("plain"), R"("plain")"},
        {QStringLiteral("a/b"), R"("a\/b")"},
        {QStringLiteral("\"q\" \\"), R"("\"q\" \\")"},
        {QStringLiteral("\n\r\t\b\f"), R"("\n\r\t\b\f")"},
        {QString(QChar(0)) + QChar(0x1F) + QChar(0x7F), QByteArray("\"\\u0000\\u001f\x7F\"")},
        {QString::fromUtf16(u"Piqu\u00e9 \U0001F600"), "\"Piqu\xC3\xA9 \xF0\x9F\x98\x80\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(writtenText(c.text), c.json);
        // The text reads back unchanged.
        const QByteArray doc = "[" + c.json + "]";
        EXPECT_EQ(Json::toString(JsonDocument::parse(doc, kTestJsonBounds).root()[0]), c.text);
    }
}

TEST(JsonWriter, WritesShortestRoundTripNumbers)
{
    struct Case { double value; const char* json; };
    // Whole numbers lose their decimal point, negative zero excepted. Otherwise the fewest digits
    // that read back to the same double are written: 0.1 needs one digit, 0.1 + 0.2 needs
    // seventeen.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0.0"}, // "-0" would read back as +0
        {1.0, "1"},
        {-3.0, "-3"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1e+21"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {123456.789, "123456.789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(written(c.value), QByteArray(c.json));
        // The free function is held to the same text as the writer, so the two cannot drift apart.
        EXPECT_EQ(jsonNumber(c.value), QByteArray(c.json));
    }
    // Both zeros, and random bit patterns, read back bit for bit through the reader.
    for (double zero : {0.0, -0.0}) {
        const double back = Json::toDouble(JsonDocument::parse("[" + written(zero) + "]", kTestJsonBounds).root()[0]);
        // 0.0 == -0.0 is true, so comparing the values would miss a lost sign.
        EXPECT_EQ(std::signbit(back), std::signbit(zero));
    }
    // The fixed seed gives the same sequence on every run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t bits = random();
        double value;
        // Random bits, unlike a uniform distribution of values, spread over the whole exponent
        // range. memcpy reinterprets them without breaking the aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaNs, about 1 pattern in 2048, are refused by the writer and so have no
        // text to read back.
        if (!std::isfinite(value))
            continue;
        const QByteArray json = "[" + written(value) + "]";
        const double back = Json::toDouble(JsonDocument::parse(json, kTestJsonBounds).root()[0]);
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << json.constData();
    }
}

TEST(JsonWriter, WritesIntegersExactly)
{
    JsonWriter w;
    w.beginArray();
    // Both limits have 19 digits, more than a double can hold. Routed through double, the maximum
    // would round up and end in 808 instead of 807.
    w.value(std::numeric_limits<std::int64_t>::min());
    w.value(std::numeric_limits<std::int64_t>::max());
    w.value(0);
    w.endArray();
    EXPECT_EQ(w.take(), QByteArray("[-9223372036854775808,9223372036854775807,0]"));
}

TEST(JsonWriter, RefusesNonFiniteNumbers)
{
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan("")}) {
        JsonWriter w;
        w.beginArray();
        EXPECT_THROW(w.value(bad), JsonEncodingError);
        EXPECT_THROW(jsonNumber(bad), JsonEncodingError);
        // Nothing, in particular no null, was written for it.
        EXPECT_EQ(w.bytes(), QByteArray("["));
    }
}

TEST(JsonWriter, EnforcesAscendingKeys)
{
    struct Case { std::vector<const char*> keys; bool accepted; };
    // Keys must ascend strictly by byte value. "a" then "B" is refused because 0x42 is below 0x61,
    // whatever a dictionary would say.
    const Case cases[] = {
        {{"a", "b", "c"}, true},
        {{"A", "a"}, true},  // byte order: upper case sorts first
        {{"x", "xa"}, true}, // a prefix comes first
        {{"b", "a"}, false},
        {{"a", "a"}, false}, // a repeated key
        {{"xa", "x"}, false},
        {{"a", "B"}, false},
        {{"colorIndex", "command", "x", "y"}, true},
    };
    for (const Case& c : cases) {
        JsonWriter w;
        w.beginObject();
        bool threw = false;
        for (const char* k : c.keys) {
            try {
                w.key(k);
            } catch (const JsonEncodingError&) {
                threw = true;
                break;
            }
            // Completes the member, so that the next key is judged on its order alone.
            w.value(1);
        }
        EXPECT_EQ(!threw, c.accepted) << c.keys[0] << ", " << c.keys[1];
    }
    // Order is checked per object: a nested object starts afresh.
    JsonWriter w;
    w.beginObject();
    w.key("m");
    w.beginObject();
    w.member("z", 1);
    w.endObject();
    // "n" is compared with "m", the last key of its own object; were the inner "z" still
    // remembered, it would be refused.
    EXPECT_NO_THROW(w.member("n", 2));
    w.endObject();
    EXPECT_EQ(w.take(), QByteArray(R"({"m":{"z":1},"n":2})"));
}

TEST(JsonWriter, RefusesMalformedStructure)
{
    {
        JsonWriter w;
        w.beginObject();
        EXPECT_THROW(w.value(1), JsonEncodingError); // a value without a key
    }
    {
        JsonWriter w;
        w.beginArray();
        // All three refusals run on one writer, so the array must still be open after the first
        // two for take() to find the text incomplete.
        EXPECT_THROW(w.key("a"), JsonEncodingError);
        EXPECT_THROW(w.endObject(), JsonEncodingError);
        EXPECT_THROW(w.take(), JsonEncodingError); // incomplete
    }
    {
        JsonWriter w;
        w.beginObject();
        w.key("a");
        EXPECT_THROW(w.endObject(), JsonEncodingError); // a key without its value
    }
    {
        JsonWriter w;
        w.value(1);
        EXPECT_THROW(w.value(2), JsonEncodingError); // two top-level values
    }
}

TEST(JsonWriter, PrettyPrintsForPeopleAndReadsBackTheSame)
{
    JsonWriter w;
    w.beginObject();
    // The string holds all six structural characters, escaped quotes and a final backslash. A
    // printer that took any of them for layout, or an escaped quote for the end of the string,
    // would break the text apart.
    w.member("a", QStringLiteral("x,{y}:[z] \"q\" \\"));
    w.key("b");
    w.beginArray();
    w.value(1);
    w.beginObject();
    w.endObject();
    w.beginArray();
    w.endArray();
    w.beginObject();
    w.member("c", true);
    w.endObject();
    w.endArray();
    w.member("d", -0.5);
    w.endObject();
    const QByteArray compact = w.take();
    const QByteArray pretty = jsonPrettyPrinted(compact);
    // Each level indents by two spaces, the colon has a space on both sides, empty containers stay
    // on one line, and no newline follows the last brace.
    EXPECT_EQ(pretty, QByteArray("{\n"
                                 "  \"a\" : \"x,{y}:[z] \\\"q\\\" \\\\\",\n"
                                 "  \"b\" : [\n"
                                 "    1,\n"
                                 "    {},\n"
                                 "    [],\n"
                                 "    {\n"
                                 "      \"c\" : true\n"
                                 "    }\n"
                                 "  ],\n"
                                 "  \"d\" : -0.5\n"
                                 "}"));
    const JsonDocument back = JsonDocument::parse(pretty, kTestJsonBounds);
    EXPECT_EQ(Json::requiredString(back.root(), "a"), QStringLiteral("x,{y}:[z] \"q\" \\"));
    EXPECT_EQ(jsonPrettyPrinted("[]"), QByteArray("[]"));
    EXPECT_EQ(jsonPrettyPrinted("7"), QByteArray("7"));
}

TEST(JsonWriter, RefusesMalformedUtf8Text)
{
    struct Case { QByteArray bytes; bool valid; };
    // Several cases sit right at a limit: F4 8F BF BF is the last code point and F4 90 80 80 the
    // one after it, while ED A0 80 would decode to U+D800, the first surrogate.
    const Case cases[] = {
        {"plain", true},
        {"Piqu\xC3\xA9", true},
        {"\xE2\x82\xAC", true},         // euro sign
        {"\xF0\x9F\x98\x80", true},     // emoji
        {"\xF4\x8F\xBF\xBF", true},     // U+10FFFF
        {"\xC3", false},                // truncated
        {"\x80", false},                // stray continuation byte
        {"\xC0\xAF", false},            // overlong "/"
        {"\xE0\x80\xAF", false},        // overlong "/"
        {"\xED\xA0\x80", false},        // surrogate
        {"\xF4\x90\x80\x80", false},    // beyond U+10FFFF
        {"\xF0\x9F\x98", false},        // truncated emoji
        {"\xFF", false},
    };
    for (const Case& c : cases) {
        // Shown in hex because the refused bytes are not readable as text.
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        JsonWriter w;
        w.beginArray();
        if (c.valid) {
            EXPECT_NO_THROW(w.value(std::string_view(c.bytes.constData(), size_t(c.bytes.size()))));
            w.endArray();
            EXPECT_NO_THROW(JsonDocument::parse(w.take(), kTestJsonBounds));
        } else {
            EXPECT_THROW(w.value(std::string_view(c.bytes.constData(), size_t(c.bytes.size()))), JsonEncodingError);
        }
    }
}

TEST(JsonWriter, CopiesOfTheTextSoFarAreNotChangedByLaterWrites)
{
    JsonWriter w(4);
    w.beginArray();
    w.value(1);
    // Taken while the array is still open, which bytes() allows. Later writes, whether they extend
    // the buffer in place or move it, must not show through.
    const QByteArray snapshot = w.bytes();
    EXPECT_EQ(snapshot, QByteArray("[1"));
    for (int i = 0; i < 1000; ++i)
        w.value(QStringLiteral("grows the buffer well past its first allocation"));
    w.endArray();
    EXPECT_EQ(snapshot, QByteArray("[1"));
    const QByteArray all = w.take();
    EXPECT_TRUE(all.startsWith("[1,\"grows"));
    EXPECT_TRUE(all.endsWith("allocation\"]"));
    // The leading 1 plus the 1000 strings.
    EXPECT_EQ(JsonDocument::parse(all, kTestJsonBounds).root().Size(), 1001u);
    // The writer is empty again after take().
    w.value(2);
    EXPECT_EQ(w.take(), QByteArray("2"));
}

// An empty raw value marks a hole the caller fills in later: a null array writes nothing,
// also as the first text of a writer that holds nothing yet.
TEST(JsonWriter, AnEmptyRawValueWritesNothing)
{
    JsonWriter first;
    first.rawValue(QByteArray());
    EXPECT_EQ(first.take(), QByteArray());

    JsonWriter w;
    w.beginObject();
    w.key("a");
    w.rawValue(QByteArray());
    // The key and its colon stand with nothing after them, which is where the caller's text goes.
    EXPECT_EQ(w.bytes(), QByteArray("{\"a\":"));
}

TEST(JsonWriter, WritesEveryIntegerType)
{
    JsonWriter w;
    w.beginArray();
    w.value(qint64(-5));
    w.value(qsizetype(6));
    w.value(quint32(7));
    w.value(short(-8));
    w.value(std::uint64_t(9223372036854775807ULL));
    // One above the signed 64-bit maximum is refused rather than wrapped to a negative number. The
    // refusal leaves no trace, not even a comma, so the array can go on and be closed.
    EXPECT_THROW(w.value(std::uint64_t(9223372036854775808ULL)), JsonEncodingError);
    w.endArray();
    EXPECT_EQ(w.take(), QByteArray("[-5,6,7,-8,9223372036854775807]"));
}

namespace {

// A record that member() writes by calling its writeJson, whether it comes alone, in an optional
// or in a list.
struct WrittenPin {
    double x;
    void writeJson(JsonWriter& w) const
    {
        w.beginObject();
        w.member("x", x);
        w.endObject();
    }
};

} // namespace

TEST(JsonWriter, MemberShorthandsLeaveOutAbsentOptionalsAndWriteRecordsThroughTheirWriters)
{
    JsonWriter w;
    w.beginObject();
    w.member("a", std::optional<double>());
    w.member("b", std::optional<QString>(QStringLiteral("t")));
    w.base64Member("c", std::optional<QByteArray>());
    // FF 01 encodes to /wE=, with the padding kept and the slash escaped.
    w.base64Member("d", QByteArray("\xff\x01", 2));
    w.member("e", QUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
    w.member("f", std::optional<WrittenPin>());
    w.member("g", WrittenPin{1.5});
    w.member("h", QList<WrittenPin>{WrittenPin{1}, WrittenPin{2}});
    // An absent list drops its key altogether, while the present but empty one below writes [], so
    // the two stay distinct in the text.
    w.member("i", std::optional<QStringList>());
    w.member("j", std::optional<QStringList>(QStringList{}));
    w.member("k", QStringList{QStringLiteral("p"), QStringLiteral("q/")});
    w.endObject();
    EXPECT_EQ(w.take(), QByteArray(R"({"b":"t","d":"\/wE=","e":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                                   R"("g":{"x":1.5},"h":[{"x":1},{"x":2}],"j":[],"k":["p","q\/"]})"));
}

TEST(JsonWriter, AnAbsentOptionalStillRefusesKeysOutOfOrderAfterIt)
{
    // Skipping a member must not hide a writer that lists its keys in the wrong order.
    JsonWriter w;
    w.beginObject();
    w.member("b", 1);
    // Passes without a throw although "a" sorts below "b", since nothing is written; only the
    // present "a" that follows is refused.
    w.member("a", std::optional<int>());
    EXPECT_THROW(w.member("a", 2), JsonEncodingError);
}

/*
 * Checks the defaults, JSON form and equality of the stitch settings, the raw names of their
 * enumerations, and the same basics for the digitization detail. A valid settings object is kept
 * as text, and a helper rewrites it with one member changed, removed or added, which gives the
 * decoding table its good and bad inputs. Encoded text is compared byte for byte, so key order,
 * number form and escaping count as part of the format.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

#include "Model/StitchSettings.h"

#include <limits>
#include "Support/JsonTestSupport.h"

namespace {

// Holds the six required members at their default values and neither optional one, so it must
// decode to a default-constructed object.
const char* const fullSettings = R"({"maxStitchLength":3,"pullCompensation":0,"underlayStyle":"zigzag",)"
                                 R"("tieInOut":true,"fillPattern":"staggered","runningPasses":1})";

// The full settings object with one member replaced (or removed when value is null).
QByteArray with(const char* key, const char* value)
{
    // Rebuilding the object from its parsed members keeps the others valid, so a decoding failure
    // can be put down to the one that was changed.
    const JsonDocument doc = JsonDocument::parse(fullSettings, kTestJsonBounds);
    QByteArray out = "{";
    bool first = true;
    bool replaced = false;
    for (const JsonMember member : doc.root().GetObject()) {
        const JsonMember* it = &member;
        const QByteArray name(it->name.GetString());
        QByteArray text;
        if (name == key) {
            replaced = true;
            // A null pointer drops the member, whereas the text "null" writes a JSON null. The
            // first flag is left alone, so dropping the leading member leaves no stray comma.
            if (!value)
                continue;
            // The value goes in as raw JSON, so a string must bring its own quotes; this is what
            // lets a case put the wrong type under a key.
            text = value;
        } else if (it->value.IsString()) {
            text = "\"" + QByteArray(it->value.GetString()) + "\"";
        } else if (it->value.IsBool()) {
            text = it->value.GetBool() ? "true" : "false";
        } else {
            text = QByteArray::number(it->value.GetDouble());
        }
        // The inner parentheses build a QByteArray first; without them two plain character
        // pointers would meet at the plus sign, which does not compile.
        out += (first ? "" : ",") + ("\"" + name + "\":") + text;
        first = false;
    }
    // Keys that the full object lacks, such as satinMode or unknownKey, are appended. The leading
    // comma fits because the other members have already been written.
    if (!replaced && value)
        out += ",\"" + QByteArray(key) + "\":" + value;
    return out + "}";
}

} // namespace

TEST(StitchSettings, DefaultsAndTheirJson)
{
    const StitchSettings s;
    EXPECT_EQ(s.maxStitchLength, 3.0);
    EXPECT_EQ(s.pullCompensation, 0.0);
    EXPECT_EQ(s.underlayStyle, StitchSettings::UnderlayStyle::zigzag);
    EXPECT_TRUE(s.tieInOut);
    EXPECT_EQ(s.fillPattern, StitchSettings::FillPattern::staggered);
    EXPECT_EQ(s.runningPasses, 1);
    EXPECT_FALSE(s.satinMode.has_value());
    EXPECT_FALSE(s.fabricProfile.has_value());
    // Six keys when the optional members are absent.
    EXPECT_EQ(encoded(s), QByteArray(R"({"fillPattern":"staggered","maxStitchLength":3,"pullCompensation":0,)"
                                     R"("runningPasses":1,"tieInOut":true,"underlayStyle":"zigzag"})"));
    EXPECT_EQ(decoded<StitchSettings>(fullSettings), s);
}

TEST(StitchSettings, OptionalMembersRoundTrip)
{
    StitchSettings s;
    s.maxStitchLength = 25;
    s.pullCompensation = -1;
    s.underlayStyle = StitchSettings::UnderlayStyle::both;
    s.tieInOut = false;
    s.fillPattern = StitchSettings::FillPattern::brick;
    s.runningPasses = 3;
    s.satinMode = StitchSettings::SatinMode::adaptive;
    // The label exercises escaping: the accented letter is written as its UTF-8 bytes C3 A9, the
    // slash with a backslash before it, and decoding must give back the same text.
    s.fabricProfile = QString::fromUtf16(u"Piqu\u00e9 / polo");
    const QByteArray json = encoded(s);
    EXPECT_EQ(json, QByteArray("{\"fabricProfile\":\"Piqu\xC3\xA9 \\/ polo\",\"fillPattern\":\"brick\","
                               "\"maxStitchLength\":25,\"pullCompensation\":-1,\"runningPasses\":3,"
                               "\"satinMode\":\"adaptive\",\"tieInOut\":false,\"underlayStyle\":\"both\"}"));
    EXPECT_EQ(decoded<StitchSettings>(json), s);
}

TEST(StitchSettings, DecodingCases)
{
    struct Case { const char* key; const char* value; bool ok; };
    // Optional members accept a missing key or null, required ones neither. Enumeration names are
    // matched with their case, 2.5 is refused for an integer and 1 for a boolean, and an unknown
    // key is skipped even when it holds a nested object.
    const Case cases[] = {
        {"satinMode", nullptr, true},
        {"satinMode", "null", true},
        {"satinMode", "\"fixed\"", true},
        {"satinMode", "\"Adaptive\"", false},
        {"satinMode", "1", false},
        {"fabricProfile", "null", true},
        {"fabricProfile", "\"anything at all\"", true},
        {"fabricProfile", "7", false},
        {"maxStitchLength", nullptr, false},
        {"pullCompensation", nullptr, false},
        {"underlayStyle", nullptr, false},
        {"tieInOut", nullptr, false},
        {"fillPattern", nullptr, false},
        {"runningPasses", nullptr, false},
        {"runningPasses", "null", false},
        {"runningPasses", "2.5", false},
        {"runningPasses", "\"2\"", false},
        {"tieInOut", "1", false},
        {"maxStitchLength", "\"3\"", false},
        {"underlayStyle", "\"none\"", false},
        {"underlayStyle", "\"Zigzag\"", false},
        {"fillPattern", "\"Brick\"", false},
        {"fillPattern", "\"aligned\"", true},
        {"unknownKey", "{\"nested\":[1]}", true},
    };
    for (const Case& c : cases) {
        const QByteArray json = with(c.key, c.value);
        SCOPED_TRACE(json.toStdString());
        if (c.ok)
            EXPECT_NO_THROW(decoded<StitchSettings>(json));
        else
            EXPECT_THROW(decoded<StitchSettings>(json), JsonDecodingError);
    }
    // Null must leave the optional empty rather than select one of the modes.
    EXPECT_FALSE(decoded<StitchSettings>(with("satinMode", "null")).satinMode.has_value());
    // Well-formed JSON with the wrong kind of root raises the same exception as a bad member.
    EXPECT_THROW(decoded<StitchSettings>("[]"), JsonDecodingError);
}

TEST(StitchSettings, Equality)
{
    const StitchSettings base;
    StitchSettings labelled = base;
    labelled.fabricProfile = QStringLiteral("Woven cotton");
    EXPECT_NE(base, labelled);

    StitchSettings negativeZero = base;
    // Negative zero has another bit pattern but equals zero as a number, so settings must be
    // compared by value and not by raw bytes.
    negativeZero.pullCompensation = -0.0;
    EXPECT_EQ(base, negativeZero);

    StitchSettings nan = base;
    // NaN differs from itself, so an object holding one is not even equal to itself; a shortcut
    // for equal addresses would break this.
    nan.maxStitchLength = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(nan, nan);

    StitchSettings fixed = base;
    fixed.satinMode = StitchSettings::SatinMode::fixed;
    EXPECT_NE(base, fixed); // absent and fixed behave alike but are different values

    StitchSettings composed = base;
    StitchSettings decomposed = base;
    // One label uses the single character U+00E9, the other a plain e followed by the combining
    // accent U+0301. Their code units differ, so the comparison has to treat canonically
    // equivalent text as equal.
    composed.fabricProfile = QString::fromUtf16(u"Piqu\u00e9 / polo");
    decomposed.fabricProfile = QString::fromUtf16(u"Pique\u0301 / polo");
    EXPECT_EQ(composed, decomposed);

    // Each function moves one field off its default, so a field left out of the comparison is
    // caught. The pointer type is spelled out because every lambda has a type of its own.
    for (auto change : std::initializer_list<void (*)(StitchSettings&)>{
             [](StitchSettings& s) { s.maxStitchLength = 3.5; },
             [](StitchSettings& s) { s.underlayStyle = StitchSettings::UnderlayStyle::off; },
             [](StitchSettings& s) { s.tieInOut = false; },
             [](StitchSettings& s) { s.fillPattern = StitchSettings::FillPattern::aligned; },
             [](StitchSettings& s) { s.runningPasses = 2; },
         }) {
        StitchSettings changed = base;
        change(changed);
        EXPECT_NE(base, changed);
    }
}

TEST(StitchSettings, EnumerationsByRawValue)
{
    // The names stand in the order of the enumerator values, which ties list, cast and text
    // together: index 2 must be zigzag in all three. The size is asserted first because the loop
    // indexes the list.
    const char* underlays[] = {"off", "edge", "zigzag", "both"};
    ASSERT_EQ(allUnderlayStyles().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(allUnderlayStyles()[i], StitchSettings::UnderlayStyle(i));
        EXPECT_EQ(rawValue(StitchSettings::UnderlayStyle(i)), QLatin1String(underlays[i]));
        EXPECT_EQ(underlayStyleFromRaw(QLatin1String(underlays[i])), StitchSettings::UnderlayStyle(i));
    }
    const char* patterns[] = {"staggered", "brick", "aligned"};
    ASSERT_EQ(allFillPatterns().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(allFillPatterns()[i], StitchSettings::FillPattern(i));
        EXPECT_EQ(fillPatternFromRaw(QLatin1String(patterns[i])), StitchSettings::FillPattern(i));
    }
    EXPECT_EQ(allSatinModes(), (QList<StitchSettings::SatinMode>{StitchSettings::SatinMode::fixed, StitchSettings::SatinMode::adaptive}));
    EXPECT_EQ(satinModeFromRaw(QStringLiteral("adaptive")), StitchSettings::SatinMode::adaptive);
    // Lookup respects case, and text that names no enumerator gives an empty optional instead of a
    // default.
    EXPECT_FALSE(underlayStyleFromRaw(QStringLiteral("Edge")).has_value());
    EXPECT_FALSE(fillPatternFromRaw(QStringLiteral("")).has_value());
}

TEST(DigitizationDetail, StandardValuesJsonAndEquality)
{
    const DigitizationDetail standard = DigitizationDetail::standard();
    EXPECT_EQ(standard.simplificationMM, 0.035);
    EXPECT_EQ(standard.minimumAreaMM2, 0.05);
    EXPECT_EQ(standard.smoothingPasses, 1);
    EXPECT_EQ(standard.resolution, 850);

    JsonWriter w;
    standard.writeJson(w);
    const QByteArray json = w.take();
    EXPECT_EQ(json, QByteArray(R"({"minimumAreaMM2":0.05,"resolution":850,"simplificationMM":0.035,"smoothingPasses":1})"));
    EXPECT_EQ(DigitizationDetail::fromJson(JsonDocument::parse(json, kTestJsonBounds).root()), standard);

    // In turn, these leave out resolution, give it a fraction, and supply a number as a string.
    for (const char* bad : {R"({"minimumAreaMM2":0.05,"simplificationMM":0.035,"smoothingPasses":1})",
                            R"({"minimumAreaMM2":0.05,"resolution":850.5,"simplificationMM":0.035,"smoothingPasses":1})",
                            R"({"minimumAreaMM2":"0.05","resolution":850,"simplificationMM":0.035,"smoothingPasses":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(DigitizationDetail::fromJson(JsonDocument::parse(bad, kTestJsonBounds).root()), JsonDecodingError);
    }
    DigitizationDetail other = standard;
    // A difference of one in a single field must be enough to make two values unequal.
    other.resolution = 851;
    EXPECT_FALSE(other == standard);
}

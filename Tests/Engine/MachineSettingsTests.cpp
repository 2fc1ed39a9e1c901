/*
 * Fixes the default machine settings, the JSON they are written as and read from, the limits
 * valid() enforces and what counts as equal. Settings go through encoded() to bytes and back
 * through decoded<MachineSettings>(), and the checks after reading lean mainly on operator==,
 * whose own rules are tested separately. Further tests tie enums to their raw strings; the hoop
 * and fabric strings are what the JSON stores, so changing one breaks saved data too. Each test
 * builds its own objects, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

#include "Engine/MachineSettings.h"

#include <limits>
#include "Support/JsonTestSupport.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace machine_settings_tests {

namespace {

// NaN compares false with every number, so a range check written as "refuse if x <= 0" lets it
// through; the validity table uses it to catch such checks.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

} // namespace

TEST(MachineSettings, DefaultsAndTheirJson)
{
    const MachineSettings s;
    EXPECT_EQ(s.hoopWidth, 310);
    EXPECT_EQ(s.hoopHeight, 180);
    EXPECT_EQ(s.margin, 3);
    EXPECT_EQ(s.speedSPM, 650);
    EXPECT_EQ(s.presetID, HoopPreset::rectangle310);
    EXPECT_EQ(s.fabric, FabricType::cottonHoodie);
    // Exact comparison of doubles works here because no arithmetic is involved: the default and
    // the literal round to the same value.
    EXPECT_EQ(s.longStitchThreshold, 7.0);
    EXPECT_EQ(s.shortStitchThreshold, 0.3);
    EXPECT_TRUE(s.operatorNotes.isEmpty());
    EXPECT_FALSE(s.densityNeedleLimit.has_value());
    EXPECT_FALSE(s.densityThreadLimit.has_value());
    EXPECT_TRUE(s.valid());

    // Nine keys, notes written even when empty, no density keys.
    EXPECT_EQ(encoded(s), QByteArray(R"({"fabric":"Cotton hoodie","hoopHeight":180,"hoopWidth":310,)"
                                     R"("longStitchThreshold":7,"margin":3,"operatorNotes":"","presetID":"rectangle310",)"
                                     R"("shortStitchThreshold":0.3,"speedSPM":650})"));

    MachineSettings limited;
    limited.densityNeedleLimit = 12;
    const QByteArray json = encoded(limited);
    // In alphabetical order densityNeedleLimit comes before fabric, so a limit that is set opens
    // the object. The other limit, still unset, leaves no key at all rather than a null.
    EXPECT_TRUE(json.startsWith(R"({"densityNeedleLimit":12,"fabric":)"));
    EXPECT_FALSE(json.contains("densityThreadLimit"));
}

TEST(MachineSettings, EveryKeyIsOptionalOnReading)
{
    EXPECT_EQ(decoded<MachineSettings>("{}"), MachineSettings());
    // A null counts as a missing key, for plain fields as well as for the optional limit, and
    // leaves the default in place.
    EXPECT_EQ(decoded<MachineSettings>(R"({"speedSPM":null,"presetID":null,"operatorNotes":null,"densityNeedleLimit":null})"),
              MachineSettings());
    EXPECT_EQ(decoded<MachineSettings>(R"({"speedSPM":null})").speedSPM, 650);
    // Unknown keys are skipped together with whatever is nested in their value.
    EXPECT_EQ(decoded<MachineSettings>(R"({"unknown":[1,2,{"x":null}]})"), MachineSettings());
}

TEST(MachineSettings, RoundTripsEveryField)
{
    MachineSettings s;
    // Each value set here differs from its default. A field forgotten in writing or in reading
    // would come back as the default and fail the final comparison.
    s.hoopWidth = 100.5;
    s.hoopHeight = 99;
    s.margin = 0;
    s.speedSPM = 1200;
    s.presetID = HoopPreset::custom;
    s.fabric = FabricType::custom;
    s.longStitchThreshold = 12.1;
    s.shortStitchThreshold = 0;
    // The note mixes a slash, a character outside ASCII, double quotes and a line break, to
    // exercise JSON string escaping.
    s.operatorNotes = QString::fromUtf16(u"Use 75/11 needle \u2014 \"slow\" start\n");
    s.densityNeedleLimit = 200;
    s.densityThreadLimit = 1;
    const QByteArray json = encoded(s);
    // Both enums have a case called custom, but their raw strings differ: the fabric is stored as
    // "Other", the hoop preset as "custom".
    EXPECT_TRUE(json.contains(R"("fabric":"Other")"));
    EXPECT_TRUE(json.contains(R"("presetID":"custom")"));
    EXPECT_TRUE(json.contains(R"(75\/11)"));
    EXPECT_EQ(decoded<MachineSettings>(json), s);
}

TEST(MachineSettings, ReadingRefusals)
{
    // Unlike null or a missing key, a value of the wrong type or an unknown raw string is an error
    // and does not fall back to the default. Raw strings match by exact case, and numbers are not
    // taken from strings or booleans.
    const char* refused[] = {
        R"({"presetID":"rectangle400"})",
        R"({"presetID":"Rectangle310"})",
        R"({"fabric":"cottonHoodie"})",   // the case name is not the raw value
        R"({"fabric":"Cotton Hoodie"})",
        R"({"hoopWidth":"310"})",
        R"({"hoopWidth":true})",
        R"({"operatorNotes":5})",
        R"({"densityThreadLimit":"8"})",
        R"({"presetID":3})",
        R"([])",
    };
    for (const char* json : refused) {
        SCOPED_TRACE(json);
        EXPECT_THROW(decoded<MachineSettings>(json), JsonDecodingError);
    }
}

TEST(MachineSettings, Validity)
{
    struct Case { const char* what; void (*change)(MachineSettings&); bool valid; };
    // The margin counts on both sides of the hoop: 100 - 2 * 50 leaves 0 and is refused, while 100
    // - 2 * 49.9 leaves 0.2 and passes; a height of 6 is used up by the default margin of 3.
    // Limits include their ends: the needle limit passes at 1 and 200 and fails at 0.9 and 200.5.
    const Case cases[] = {
        {"defaults", [](MachineSettings&) {}, true},
        {"100 mm hoop, 50 mm margin", [](MachineSettings& s) { s.hoopWidth = s.hoopHeight = 100; s.margin = 50; }, false},
        {"100 mm hoop, 49.9 mm margin", [](MachineSettings& s) { s.hoopWidth = s.hoopHeight = 100; s.margin = 49.9; }, true},
        {"height used up", [](MachineSettings& s) { s.hoopHeight = 6; }, false},
        {"zero margin", [](MachineSettings& s) { s.margin = 0; }, true},
        {"negative margin", [](MachineSettings& s) { s.margin = -1; }, false},
        {"zero width", [](MachineSettings& s) { s.hoopWidth = 0; }, false},
        {"infinite width", [](MachineSettings& s) { s.hoopWidth = infinite; }, false},
        {"NaN height", [](MachineSettings& s) { s.hoopHeight = notANumber; }, false},
        {"NaN margin", [](MachineSettings& s) { s.margin = notANumber; }, false},
        {"zero speed", [](MachineSettings& s) { s.speedSPM = 0; }, false},
        {"infinite speed", [](MachineSettings& s) { s.speedSPM = infinite; }, false},
        {"equal thresholds", [](MachineSettings& s) { s.longStitchThreshold = 0.3; s.shortStitchThreshold = 0.3; }, false},
        {"short threshold 0", [](MachineSettings& s) { s.shortStitchThreshold = 0; }, true},
        {"negative short threshold", [](MachineSettings& s) { s.shortStitchThreshold = -0.1; }, false},
        {"zero long threshold", [](MachineSettings& s) { s.longStitchThreshold = 0; s.shortStitchThreshold = 0; }, false},
        {"NaN long threshold", [](MachineSettings& s) { s.longStitchThreshold = notANumber; }, false},
        {"needle limit 200", [](MachineSettings& s) { s.densityNeedleLimit = 200; }, true},
        {"needle limit 200.5", [](MachineSettings& s) { s.densityNeedleLimit = 200.5; }, false},
        {"needle limit 1", [](MachineSettings& s) { s.densityNeedleLimit = 1; }, true},
        {"needle limit 0.9", [](MachineSettings& s) { s.densityNeedleLimit = 0.9; }, false},
        {"needle limit NaN", [](MachineSettings& s) { s.densityNeedleLimit = notANumber; }, false},
        {"thread limit 0.5", [](MachineSettings& s) { s.densityThreadLimit = 0.5; }, false},
        {"thread limit 100", [](MachineSettings& s) { s.densityThreadLimit = 100; }, true},
        {"thread limit 100.1", [](MachineSettings& s) { s.densityThreadLimit = 100.1; }, false},
        {"thread limit infinite", [](MachineSettings& s) { s.densityThreadLimit = infinite; }, false},
        {"custom everything", [](MachineSettings& s) { s.presetID = HoopPreset::custom; s.fabric = FabricType::custom; s.operatorNotes = "x"; }, true},
    };
    for (const Case& c : cases) {
        // Starts from fresh defaults, so each row tests its own change alone and nothing carries
        // over from the row before.
        MachineSettings s;
        c.change(s);
        EXPECT_EQ(s.valid(), c.valid) << c.what;
    }
}

TEST(MachineSettings, Equality)
{
    const MachineSettings base;
    MachineSettings notes = base;
    notes.operatorNotes = QStringLiteral("Slow down on the cap.");
    EXPECT_NE(base, notes);

    MachineSettings composed = base;
    MachineSettings decomposed = base;
    // One has é as a single code point, the other as e plus a combining accent. QString's own ==
    // compares code units and would call them different, so equality of settings has to treat
    // canonically equivalent text as the same.
    composed.operatorNotes = QString::fromUtf16(u"Caf\u00e9");
    decomposed.operatorNotes = QString::fromUtf16(u"Cafe\u0301");
    EXPECT_EQ(composed, decomposed);

    MachineSettings limit = base;
    limit.densityThreadLimit = 8; // the value an absent limit stands for, but not the same setup
    EXPECT_NE(base, limit);

    MachineSettings zero = base;
    zero.margin = 0;
    MachineSettings negativeZero = base;
    // 0.0 and -0.0 are equal as numbers but differ in their bits, so a bytewise comparison of the
    // settings would fail here.
    negativeZero.margin = -0.0;
    EXPECT_EQ(zero, negativeZero);

    MachineSettings nanSpeed = base;
    // With a NaN inside, settings are not even equal to themselves, so code that looks for changes
    // by comparing would see one each time.
    nanSpeed.speedSPM = notANumber;
    EXPECT_NE(nanSpeed, nanSpeed);
}

TEST(HoopPreset, RawValuesSizesAndTitles)
{
    struct Case { HoopPreset preset; const char* raw; double width; double height; };
    const Case cases[] = {
        {HoopPreset::square100, "square100", 100, 100},       {HoopPreset::square130, "square130", 130, 130},
        {HoopPreset::rectangle180, "rectangle180", 180, 130}, {HoopPreset::rectangle240, "rectangle240", 240, 150},
        {HoopPreset::rectangle300, "rectangle300", 300, 180}, {HoopPreset::rectangle310, "rectangle310", 310, 180},
        {HoopPreset::rectangle360, "rectangle360", 360, 200},
    };
    // Seven sized presets from the table plus custom, which has no size and is checked after the
    // loop. Stopping here on a mismatch keeps the indexing below in range.
    ASSERT_EQ(allHoopPresets().size(), 8);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allHoopPresets()[i++], c.preset);
        EXPECT_EQ(rawValue(c.preset), QLatin1String(c.raw));
        EXPECT_EQ(hoopPresetFromRaw(QLatin1String(c.raw)), c.preset);
        EXPECT_EQ(hoopPresetSize(c.preset), std::make_pair(c.width, c.height));
    }
    EXPECT_EQ(allHoopPresets().last(), HoopPreset::custom);
    EXPECT_FALSE(hoopPresetSize(HoopPreset::custom).has_value());
    EXPECT_EQ(hoopPresetTitle(HoopPreset::rectangle180), QString::fromUtf16(u"180 \u00D7 130 mm"));
    EXPECT_EQ(hoopPresetTitle(HoopPreset::square100), QString::fromUtf16(u"100 \u00D7 100 mm"));
    EXPECT_EQ(hoopPresetTitle(HoopPreset::custom), QStringLiteral("Custom hoop"));
}

TEST(FabricType, RawValuesInOrder)
{
    // A string's position is the numeric value of its enum case, since the loop casts i to
    // FabricType. Reordering the enum therefore fails the test even if each string still belongs
    // to the right case.
    const char* raws[] = {"Cotton hoodie", "Woven cotton", "Fleece", "Denim", "Patch", "Other"};
    ASSERT_EQ(allFabricTypes().size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(allFabricTypes()[i], FabricType(i));
        EXPECT_EQ(rawValue(FabricType(i)), QLatin1String(raws[i]));
        EXPECT_EQ(fabricTypeFromRaw(QLatin1String(raws[i])), FabricType(i));
    }
    EXPECT_FALSE(fabricTypeFromRaw(QStringLiteral("custom")).has_value());
}

TEST(MachineFindings, SeverityNamesAndIssueIds)
{
    EXPECT_EQ(rawValue(MachineWarning::Severity::error), QStringLiteral("error"));
    EXPECT_EQ(rawValue(MachineWarning::Severity::warning), QStringLiteral("warning"));
    EXPECT_EQ(rawValue(MachineWarning::Severity::info), QStringLiteral("info"));

    struct Case { StitchInspectionIssue::Kind kind; std::int64_t index; const char* id; };
    // An id is the kind's text, a hyphen and the index in plain digits without grouping. Two kinds
    // at the same index, such as 42 here, still get different ids.
    const Case cases[] = {
        {StitchInspectionIssue::Kind::longStitch, 42, "Long stitch-42"},
        {StitchInspectionIssue::Kind::tinyStitch, 0, "Tiny stitch-0"},
        {StitchInspectionIssue::Kind::untrimmedJump, 999999, "Untrimmed jump-999999"},
        {StitchInspectionIssue::Kind::jump, 7, "Jump travel-7"},
        {StitchInspectionIssue::Kind::outsideHoop, 42, "Outside hoop-42"},
    };
    for (const Case& c : cases) {
        StitchInspectionIssue issue;
        issue.kind = c.kind;
        issue.index = c.index;
        EXPECT_EQ(issue.id(), QLatin1String(c.id));
    }
}

} // namespace machine_settings_tests

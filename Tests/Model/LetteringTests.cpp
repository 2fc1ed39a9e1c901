/*
 * Checks how lettering options and their metadata are written to JSON, read back and compared.
 * Most tests start from one minimal document, change a piece of its text and decode the result, so
 * each case differs from a valid one in a known way. Comparisons of written JSON are byte for
 * byte, which fixes key order and number format as well as values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Model/LetteringMetadata.h"
#include "Support/JsonTestSupport.h"

#include "Support/QtPrinters.h"

namespace {

// The default options as written: keys in alphabetical order, no spaces, whole numbers without a
// decimal point. A changed default has to be changed here too.
const QByteArray optionsJson = R"({"arcDegrees":0,"colorHex":"#A8A8A8","fontName":"HelveticaNeue-Bold","heightMM":12,)"
                               R"("lineGapMM":4,"stitchType":"satin","text":"BREVANT","trackingMM":0.8})";
// Must stay below optionsJson, which it copies while being initialised; objects at this level in
// one file are set up from top to bottom.
const QByteArray minimalJson = R"({"groupID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","options":)" + optionsJson
                               + R"(,"referenceHeightMM":12,"referenceWidthMM":60})";

} // namespace

TEST(Lettering, DefaultOptionsWriteTheirJson)
{
    EXPECT_EQ(encoded(LetteringOptions{}), optionsJson);
}

TEST(Lettering, MinimalMetadataRoundTripsWithExactlyItsKeys)
{
    const LetteringMetadata m = decoded<LetteringMetadata>(minimalJson);
    EXPECT_FALSE(m.glyphCount || m.glyphIndex || m.geometryVersion);
    EXPECT_EQ(m.options, LetteringOptions{});
    EXPECT_EQ(m.referenceWidthMM, 60.0);
    // Unset optional values leave no key behind, not even a null.
    EXPECT_EQ(encoded(m), minimalJson);

    QByteArray versioned = minimalJson;
    // The added keys go before groupID because that is their alphabetical place; elsewhere the
    // byte comparison below would fail.
    versioned.replace(R"({"groupID")", R"({"geometryVersion":1,"glyphCount":7,"glyphIndex":2,"groupID")");
    const LetteringMetadata v = decoded<LetteringMetadata>(versioned);
    EXPECT_EQ(v.geometryVersion, 1);
    EXPECT_EQ(v.glyphCount, 7);
    EXPECT_EQ(v.glyphIndex, 2);
    EXPECT_EQ(encoded(v), versioned);

    QByteArray nulls = minimalJson;
    // A null optional reads as unset, and an unknown key is ignored.
    nulls.replace(R"({"groupID")", R"({"geometryVersion":null,"glyphCount":null,"unknown":[1],"groupID")");
    const LetteringMetadata n = decoded<LetteringMetadata>(nulls);
    EXPECT_FALSE(n.glyphCount || n.geometryVersion);
}

TEST(Lettering, RefusesMissingKeysAndWrongValues)
{
    for (const char* key : {"\"text\"", "\"fontName\"", "\"heightMM\"", "\"trackingMM\"", "\"lineGapMM\"",
                            "\"arcDegrees\"", "\"colorHex\"", "\"stitchType\"", "\"groupID\"", "\"options\"",
                            "\"referenceWidthMM\"", "\"referenceHeightMM\""}) {
        QByteArray broken = minimalJson;
        broken.replace(key, "\"renamed\"");
        EXPECT_THROW(decoded<LetteringMetadata>(broken), JsonDecodingError) << key;
    }
    // Values are not converted between types: "12" is no number and 2.5 no count. The last two
    // cases show that an optional key may be absent but not wrong.
    const std::pair<const char*, const char*> replacements[] = {
        {R"("stitchType":"satin")", R"("stitchType":"zigzag")"},
        {R"("heightMM":12)", R"("heightMM":"12")"},
        {R"("groupID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301")", R"("groupID":"not-a-uuid")"},
        {R"({"groupID")", R"({"glyphCount":2.5,"groupID")"},
        {R"({"groupID")", R"({"glyphIndex":"1","groupID")"},
    };
    for (const auto& [from, to] : replacements) {
        QByteArray broken = minimalJson;
        broken.replace(from, to);
        EXPECT_THROW(decoded<LetteringMetadata>(broken), JsonDecodingError) << to;
    }
}

TEST(Lettering, KeepsUncheckedValuesAsRead)
{
    QByteArray odd = minimalJson;
    // In the raw string, \n is a JSON escape, which decoding turns into a real line break.
    odd.replace(R"("text":"BREVANT")", R"("text":"A\nB")");
    odd.replace(R"("colorHex":"#A8A8A8")", R"("colorHex":"purple")");
    odd.replace(R"("heightMM":12)", R"("heightMM":-3)");
    const LetteringMetadata m = decoded<LetteringMetadata>(odd);
    EXPECT_EQ(m.options.text, QStringLiteral("A\nB"));
    EXPECT_EQ(m.options.colorHex, QStringLiteral("purple"));
    EXPECT_EQ(m.options.heightMM, -3.0);
}

TEST(Lettering, OptionsEquality)
{
    LetteringOptions a;
    LetteringOptions b;
    EXPECT_EQ(a, b);
    // Numbers are compared exactly, so even a difference of 0.00000001 counts.
    b.trackingMM = 0.80000001;
    EXPECT_NE(a, b);
    b = a;
    b.stitchType = StitchType::fill;
    EXPECT_NE(a, b);
    a.heightMM = b.heightMM = std::nan("");
    // Makes the stitch types equal again, so that NaN is the only reason left for the two to
    // differ.
    b.stitchType = a.stitchType;
    EXPECT_NE(a, b);
    EXPECT_FALSE(a == a); // a NaN is never equal, not even to itself
    LetteringOptions composed;
    LetteringOptions decomposed;
    // One character against a letter plus combining accent: text is compared by Unicode
    // equivalence, not code by code.
    composed.text = QStringLiteral("Caf\u00E9");
    decomposed.text = QStringLiteral("Cafe\u0301");
    EXPECT_EQ(composed, decomposed);
}

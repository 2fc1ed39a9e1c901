/*
 * Checks how AI task records and their usage figures are read from and written to JSON, along with
 * the cost label and the request error. Most record tests decode, encode and compare bytes, which
 * relies on the writer having one fixed form for the same content. Malformed records must throw
 * JsonDecodingError.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Document/VantorAITaskRecord.h"
#include "Support/JsonTestSupport.h"

namespace {

// The parsed document is a temporary that is gone once the function returns, so the record must
// hold its own copies of the text.
VantorAITaskRecord decodeRecord(const QByteArray& json) { return VantorAITaskRecord::fromJson(JsonDocument::parse(json, kTestJsonBounds).root()); }

QByteArray encode(const VantorAITaskRecord& r)
{
    JsonWriter w;
    r.writeJson(w);
    return w.take();
}

// Already in the writer's form, with keys in alphabetical order and the id in capitals, so the
// encoded record can be compared with it byte for byte.
const QByteArray kMinimal = R"({"createdAt":700000000.5,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","prompt":"Make it blue","status":"Planning"})";

} // namespace

TEST(VantorAITaskRecord, MinimalRecordRoundTripsWithExactlyItsFourKeys)
{
    const VantorAITaskRecord r = decodeRecord(kMinimal);
    // Absent keys stay unset and are not given defaults, which is why encoding adds none of them.
    EXPECT_FALSE(r.summary || r.requestID || r.usage || r.creditsCharged || r.workflow || r.affectedObjectIDs
                 || r.resultFingerprint);
    EXPECT_EQ(r.createdAt.secondsSinceReference, 700000000.5);
    EXPECT_EQ(encode(r), kMinimal);
}

// Reading is lenient about what it does not need: a null counts as absent, and any text will do as
// a status. The key "requestId" differs from the expected spelling in case alone, so it is treated
// as unknown and lost on writing. The lower-case id comes back in capitals.
TEST(VantorAITaskRecord, OptionalKeysAndUnknownKeys)
{
    const VantorAITaskRecord r = decodeRecord(
        R"({"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","createdAt":1,"prompt":"p","status":"Whatever word",)"
        R"("requestId":"relay-spelling","usage":null,"creditsCharged":3,"affectedObjectIDs":["a"],"resultFingerprint":"X"})");
    EXPECT_FALSE(r.requestID.has_value());
    EXPECT_FALSE(r.usage.has_value());
    EXPECT_EQ(r.status, QStringLiteral("Whatever word"));
    EXPECT_EQ(r.creditsCharged, 3);
    EXPECT_EQ(r.affectedObjectIDs, QStringList{"a"});
    const QByteArray again = encode(r);
    EXPECT_FALSE(again.contains("requestId"));
    EXPECT_TRUE(again.contains(R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301")"));
    // The first encoding may differ from the input, but encoding again must change nothing.
    EXPECT_EQ(encode(decodeRecord(again)), again);

    // In order: no status, a date given as text, an id that is not a UUID, a fractional credit
    // count, and a token count given as text. The last shows that an error inside usage rejects
    // the whole record.
    const char* const bad[] = {
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","createdAt":1,"prompt":"p"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","createdAt":"2024-01-01T00:00:00Z","prompt":"p","status":"s"})",
        R"({"id":"not-a-uuid","createdAt":1,"prompt":"p","status":"s"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","createdAt":1,"prompt":"p","status":"s","creditsCharged":1.5})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","createdAt":1,"prompt":"p","status":"s","usage":{"inputTokens":"3"}})",
    };
    for (const char* json : bad)
        EXPECT_THROW(decodeRecord(json), JsonDecodingError) << json;
}

TEST(VantorAITaskRecord, FullRecordRoundTrips)
{
    VantorAITaskRecord r;
    r.prompt = QStringLiteral("Add a zebra pattern");
    r.status = QStringLiteral("Applied");
    r.summary = QStringLiteral("Done/finished");
    r.requestID = QStringLiteral("req_1");
    r.usage = VantorAIUsage{"gpt", 10, 2, 30, 4, 0.0123456, "list", "2026-01-01", "note"};
    r.creditsCharged = 2;
    VantorAIWorkflow wf;
    wf.intent = QStringLiteral("explain");
    wf.summary = QStringLiteral("Explained");
    r.workflow = wf;
    r.affectedObjectIDs = QStringList{QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")};
    r.resultFingerprint = QString(64, QLatin1Char('a'));
    const QByteArray bytes = encode(r);
    const VantorAITaskRecord back = decodeRecord(bytes);
    // Equal bytes would also result if a field were lost before the first encoding, so some values
    // are compared directly as well.
    EXPECT_EQ(encode(back), bytes);
    EXPECT_EQ(back.id, r.id);
    EXPECT_EQ(back.createdAt, r.createdAt);
    EXPECT_EQ(back.usage->estimatedUSD, 0.0123456);
    EXPECT_EQ(back.workflow->summary, QStringLiteral("Explained"));
}

// A missing, non-finite or negative estimate has no usable cost, whereas zero is a real one.
// Positive amounts too small for six decimals are shown as below the smallest step, not as zero;
// others are rounded, so 0.0123456 becomes 0.012346.
TEST(VantorAIUsage, CostLabel)
{
    const struct {
        std::optional<double> estimate;
        const char* label;
    } cases[] = {
        {std::nullopt, "Cost unavailable"},
        {std::numeric_limits<double>::infinity(), "Cost unavailable"},
        {std::nan(""), "Cost unavailable"},
        {-0.01, "Cost unavailable"},
        {0.0, "$0.000000 USD"},
        {0.0000004, "< $0.000001 USD"},
        {0.000001, "$0.000001 USD"},
        {0.0123456, "$0.012346 USD"},
        {12.5, "$12.500000 USD"},
    };
    for (const auto& c : cases) {
        VantorAIUsage u;
        u.estimatedUSD = c.estimate;
        EXPECT_EQ(u.costLabel(), QString::fromLatin1(c.label)) << c.label;
    }
}

// Every usage key is optional, and an unset value is left out instead of being written as null or
// zero.
TEST(VantorAIUsage, DecodesWithNoKeysAndWritesOnlyPresentOnes)
{
    const VantorAIUsage empty = VantorAIUsage::fromJson(JsonDocument::parse("{}", kTestJsonBounds).root());
    JsonWriter w;
    empty.writeJson(w);
    EXPECT_EQ(w.take(), QByteArray("{}"));
}

TEST(VantorAIRequestError, DescriptionIsTheMessageAndUsageIsKept)
{
    VantorAIUsage usage;
    usage.outputTokens = 12;
    const VantorAIRequestError error(QStringLiteral("The relay refused the request \u2014 try again."), usage);
    EXPECT_EQ(error.message(), QStringLiteral("The relay refused the request \u2014 try again."));
    // what() gives the message as UTF-8, where the dash U+2014 takes the three bytes E2 80 94.
    EXPECT_STREQ(error.what(), "The relay refused the request \xE2\x80\x94 try again.");
    ASSERT_TRUE(error.usage().has_value());
    EXPECT_EQ(error.usage()->outputTokens, 12);
}

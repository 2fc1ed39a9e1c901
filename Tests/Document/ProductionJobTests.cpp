/*
 * Checks how a production job is read from JSON, written back and filled up with thread blocks.
 * Two helpers convert between JSON text and ProductionJob, so a test can compare objects or exact
 * bytes. Reading forgives missing or null job keys but is strict about types, enumeration texts
 * and the keys of nested records. The expected texts also fix key order and escaping.
 */
#include <gtest/gtest.h>

#include "Document/ProductionJob.h"

namespace {

ProductionJob decodeJob(const char* json)
{
    // The parsed document ends with this call, so the returned job must own its data and not point
    // into `doc`.
    const JsonDocument doc = JsonDocument::parse(QByteArray(json));
    return ProductionJob::fromJson(doc.root());
}

QByteArray encode(const ProductionJob& job)
{
    JsonWriter w;
    job.writeJson(w);
    return w.take();
}

// The lower-case id lets the round-trip test show that reading accepts it and writing turns it
// into upper case.
const char* const kThread =
    R"({"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","blockIndex":1,"colorHex":"#112233","brand":"Madeira",)"
    R"("colorNumber":"1147","description":"Navy","weight":"40 wt"})";

} // namespace

TEST(ProductionJob, EmptyObjectAndNullsGiveTheDefaultJob)
{
    const ProductionJob fromEmpty = decodeJob("{}");
    EXPECT_EQ(fromEmpty, ProductionJob{});
    EXPECT_EQ(fromEmpty.material, QStringLiteral("Cotton hoodie"));
    EXPECT_EQ(fromEmpty.quantity, 1);
    EXPECT_EQ(fromEmpty.status, ProductionJob::Status::planning);
    EXPECT_EQ(rawValue(fromEmpty.status), QStringLiteral("Planning"));

    const ProductionJob fromNulls = decodeJob(R"({"quantity":null,"material":null,"threads":null,"status":null})");
    EXPECT_EQ(fromNulls, ProductionJob{});
    // An explicit zero is a value and must not fall back to the default of 1.
    EXPECT_EQ(decodeJob(R"({"quantity":0})").quantity, 0);
    EXPECT_EQ(decodeJob(R"({"status":"In production"})").status, ProductionJob::Status::running);
}

TEST(ProductionJob, WrongTypesAndUnknownTextsFailTheRead)
{
    // Texts are matched with their case, so "in production" fails where "In production" is read.
    // The thread entry lacks its weight, the first sew-out gives its date as text instead of a
    // number, and the second has an unknown result.
    const char* const bad[] = {
        R"({"quantity":"3"})",
        R"({"quantity":1.5})",
        R"({"status":"in production"})",
        R"({"customer":7})",
        R"({"threads":{}})",
        // A thread assignment needs every key.
        R"({"threads":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","blockIndex":0,"colorHex":"#000000","brand":"","colorNumber":"","description":""}]})",
        R"({"sewOuts":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","date":"2024-01-01T00:00:00Z","revisionLabel":"","result":"Sample passed","operatorName":"","material":"","stabilizer":"","machine":"","notes":""}]})",
        R"({"sewOuts":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","date":1,"revisionLabel":"","result":"Passed","operatorName":"","material":"","stabilizer":"","machine":"","notes":""}]})",
    };
    for (const char* json : bad)
        EXPECT_THROW(decodeJob(json), JsonDecodingError) << json;
}

TEST(ProductionJob, RoundTripsWithCanonicalBytes)
{
    ProductionJob job;
    job.jobNumber = QStringLiteral("J-1/2");
    job.customer = QStringLiteral("Ærø Sports");
    job.quantity = -2;
    job.status = ProductionJob::Status::completed;
    job.threads.append(ProductionThread::fromJson(JsonDocument::parse(kThread).root()));
    SewOutRecord sew;
    // The fraction is one eighth, which a double holds exactly, so value and text can be compared
    // without a tolerance.
    sew.date = Timestamp{757382400.125};
    sew.result = SewOutRecord::Result::revise;
    sew.measuredWidthMM = 101.6;
    job.sewOuts.append(sew);
    // This record has no width and neither record has a height. The width key must therefore occur
    // once and the height key not at all, because unset measurements are left out.
    SewOutRecord unmeasured;
    job.sewOuts.append(unmeasured);

    const QByteArray bytes = encode(job);
    const ProductionJob back = decodeJob(bytes.constData());
    EXPECT_EQ(back, job);
    EXPECT_EQ(encode(back), bytes);
    EXPECT_TRUE(bytes.contains(R"("jobNumber":"J-1\/2")"));
    EXPECT_TRUE(bytes.contains(R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301")"));
    EXPECT_TRUE(bytes.contains(R"("date":757382400.125)"));
    EXPECT_TRUE(bytes.contains(R"("result":"Needs revision")"));
    EXPECT_EQ(bytes.count("measuredWidthMM"), 1);
    EXPECT_FALSE(bytes.contains("measuredHeightMM"));
}

TEST(ProductionJob, DefaultJobWritesEveryKey)
{
    EXPECT_EQ(encode(ProductionJob{}),
              QByteArray(R"({"customer":"","garment":"","jobNumber":"","machine":"","material":"Cotton hoodie",)"
                         R"("needle":"","notes":"","operatorName":"","orderReference":"","quantity":1,"sewOuts":[],)"
                         R"("stabilizer":"","status":"Planning","threads":[],"topping":""})"));
}

TEST(ProductionJob, AddMissingThreadBlocks)
{
    auto thread = [](std::int64_t block, const char* color) {
        ProductionThread t;
        t.blockIndex = block;
        t.colorHex = QString::fromLatin1(color);
        t.weight = QStringLiteral("60 wt");
        return t;
    };

    ProductionJob job;
    // Block numbers start at 0 and match positions in the colour list. Block 1 exists already, so
    // three colours create blocks 0 and 2, and "#000002" goes unused.
    job.threads = {thread(1, "#FF0000")};
    job.addMissingThreadBlocks({QStringLiteral("#000001"), QStringLiteral("#000002"), QStringLiteral("#000003")});
    ASSERT_EQ(job.threads.size(), 3);
    EXPECT_EQ(job.threads[0].blockIndex, 0);
    EXPECT_EQ(job.threads[0].colorHex, QStringLiteral("#000001"));
    EXPECT_EQ(job.threads[0].weight, QStringLiteral("40 wt"));
    EXPECT_TRUE(job.threads[0].brand.isEmpty());
    EXPECT_EQ(job.threads[1].colorHex, QStringLiteral("#FF0000")); // kept its own colour
    EXPECT_EQ(job.threads[2].colorHex, QStringLiteral("#000003"));
    EXPECT_NE(job.threads[0].id, job.threads[2].id);

    ProductionJob unsorted;
    // Without colours nothing is added, yet the list is still put in block order. Both threads of
    // block 3 stay and keep their relative order: 5, 3, 2, 3 becomes 2, 3, 3, 5.
    unsorted.threads = {thread(5, "#5"), thread(3, "#first"), thread(2, "#2"), thread(3, "#second")};
    unsorted.addMissingThreadBlocks({});
    QStringList order;
    for (const ProductionThread& t : unsorted.threads)
        order << t.colorHex;
    EXPECT_EQ(order, (QStringList{"#2", "#first", "#second", "#5"}));
}

TEST(ProductionJob, EnumerationTexts)
{
    QStringList texts;
    for (ProductionJob::Status s : allProductionStatuses()) {
        texts << rawValue(s);
        EXPECT_EQ(productionStatusFromRaw(rawValue(s)), s);
    }
    EXPECT_EQ(texts, (QStringList{"Planning", "Sampling", "Ready for production", "In production", "Completed"}));
    EXPECT_EQ(sewOutResultFromRaw(QStringLiteral("Sample passed")), SewOutRecord::Result::pass);
    EXPECT_FALSE(sewOutResultFromRaw(QStringLiteral("sample passed")).has_value());
}

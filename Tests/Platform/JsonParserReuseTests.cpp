#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Json/JsonReader.h"
#include "Support/JsonTestSupport.h"

// A parser kept for reuse gives the same documents as a fresh parse, and the documents it
// made stay intact while it parses other (larger, smaller, failing) texts.
TEST(JsonParserReuse, DocumentsOutliveLaterParsesAndReadTheSame)
{
    const std::vector<QByteArray> texts = {
        R"({"s":"a\u00e9\ud83d\ude00\/b","n":[1.25,-3,{"k":null}],"u":18446744073709551615})",
        R"([1,2,3])",
        QByteArray("{\"big\":[") + QByteArray(200000, '1') + "]}", // one long number: refused
        QByteArray("[\"") + QByteArray(300000, 'x') + "\"]",
        R"({"a":{"b":[true,false,null]}})",
        "{",
    };
    JsonParser kept;
    std::vector<std::optional<JsonDocument>> documents;
    std::vector<std::string> expected;
    for (const QByteArray& text : texts) {
        std::optional<JsonDocument> fresh;
        std::string want = "refused";
        try {
            fresh = JsonDocument::parse(text, kTestJsonBounds);
            want = jsonText(fresh->root());
        } catch (const JsonDecodingError&) {
        }
        try {
            documents.push_back(kept.parse(text, kTestJsonBounds));
        } catch (const JsonDecodingError&) {
            documents.push_back(std::nullopt);
        }
        expected.push_back(want);
        // Dropping a document gives its buffers back to the parser for the next parse.
        if (documents.size() % 2 == 0)
            documents[documents.size() - 2].reset(), expected[expected.size() - 2] = "dropped";
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        if (expected[i] == "dropped")
            continue;
        ASSERT_EQ(documents[i].has_value(), expected[i] != "refused");
        if (documents[i]) {
            EXPECT_EQ(jsonText(documents[i]->root()), expected[i]);
        }
    }
}

TEST(JsonParserReuse, HandedOverTextParsesLikeSharedText)
{
    const QByteArray text = R"({"s":"a\u00e9\ud83d\ude00\/b","n":[1.25,-3,{"k":null}],"u":18446744073709551615})";
    const JsonDocument shared = JsonDocument::parse(text, kTestJsonBounds);
    QByteArray own = text; // still shared: parsing must leave the caller's copy as it was
    const JsonDocument inPlace = JsonDocument::parse(std::move(own), kTestJsonBounds);
    EXPECT_EQ(jsonText(inPlace.root()), jsonText(shared.root()));
    EXPECT_TRUE(inPlace.root() == shared.root());
    EXPECT_EQ(text, QByteArray(R"({"s":"a\u00e9\ud83d\ude00\/b","n":[1.25,-3,{"k":null}],"u":18446744073709551615})"));
    EXPECT_EQ(Json::requiredString(shared.root(), "s"), QString::fromUtf16(u"a\u00e9\U0001F600/b"));

    for (const QByteArray& bad : {QByteArray("{\"a\":1}\0junk", 12), QByteArray("{\"a\":\"\xFF\"}"), QByteArray("{")}) {
        std::string sharedError, ownError;
        try { JsonDocument::parse(bad, kTestJsonBounds); } catch (const JsonDecodingError& e) { sharedError = e.what(); }
        try { JsonDocument::parse(QByteArray(bad.constData(), bad.size()), kTestJsonBounds); } catch (const JsonDecodingError& e) { ownError = e.what(); }
        EXPECT_FALSE(sharedError.empty());
        EXPECT_EQ(ownError, sharedError);
    }
}

// A text read into a buffer with the parser's padding to spare is parsed where it is;
// any other is parsed from a padded copy. Both read alike, with and without spare bytes.
TEST(JsonParserReuse, PaddedAndUnpaddedBuffersReadAlike)
{
    const QByteArray text = R"({"key":"value","list":[1,2.5,"three"]})";
    QByteArray padded;
    padded.reserve(text.size() + kJsonReadPadding + 1);
    padded.append(text);
    QByteArray tight(text.constData(), text.size());
    tight.squeeze();
    const JsonDocument a = JsonDocument::parse(padded, kTestJsonBounds);
    const JsonDocument b = JsonDocument::parse(tight, kTestJsonBounds);
    EXPECT_EQ(jsonText(a.root()), jsonText(b.root()));
    EXPECT_EQ(jsonText(a.root()), R"({"key":"value","list":[1,2.5,"three"]})");
}

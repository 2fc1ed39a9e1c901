#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

namespace {

// The bytes the program's allocations hold (glibc's count; zero where another allocator
// stands in, as under the sanitizers).
size_t heapInUse()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

} // namespace

// One-off parses keep only the pool's small, fixed share for the whole process: a text of
// several megabytes read on eight threads, which all stay alive afterwards as a pool's threads
// do, leaves neither its parser's buffers nor its documents' behind; a small text's buffers are
// kept for the next parse.
TEST(JsonParserPool, WhatOneOffParsesKeepIsBoundedForTheWholeProcess)
{
    constexpr int points = 60000;
    QByteArray text = "[";
    for (int i = 0; i < points; ++i) {
        if (i > 0)
            text += ',';
        text += R"({"name":"point","x":12.345678901234567,"y":-98.76543210987654})";
    }
    text += ']';
    ASSERT_GT(text.size(), 3'500'000);
    const qsizetype bound = JsonParser::kPooledParsers * JsonParser::kPooledParserBytes;

    (void)JsonDocument::parse(QByteArray("[1,2,3]"), kTestJsonBounds);
    EXPECT_GT(JsonParser::pooledBytes(), 0) << "a small text's buffers serve the next parse";
    EXPECT_LE(JsonParser::pooledBytes(), bound);

    const size_t before = heapInUse();
    std::mutex lock;
    std::condition_variable changed;
    int parsed = 0;
    bool measured = false;
    std::atomic<int> readWhole = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int k = 0; k < 2; ++k) {
                const JsonDocument document = JsonDocument::parse(text, kTestJsonBounds);
                readWhole += document.root().Size() == points ? 1 : 0;
            }
            std::unique_lock guard(lock);
            ++parsed;
            changed.notify_all();
            changed.wait(guard, [&] { return measured; });
        });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return parsed == 8; });
    }
    EXPECT_EQ(readWhole.load(), 16);
    EXPECT_LE(JsonParser::pooledBytes(), bound);
    // Each thread's parse took about fourteen bytes for each byte of text; the threads keep none.
    EXPECT_LT(heapInUse(), before + size_t(bound) + (size_t(4) << 20));
    {
        std::lock_guard guard(lock);
        measured = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads)
        thread.join();

    // The pool still lends parsers that read alike.
    EXPECT_EQ(jsonText(JsonDocument::parse(QByteArray(R"({"a":[1,2.5]})"), kTestJsonBounds).root()), R"({"a":[1,2.5]})");
}

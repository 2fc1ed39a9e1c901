#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Platform/JsonReader.h"

namespace {

std::string serialized(const JsonValue& v)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

struct Outcome {
    std::string root;
    std::vector<std::string> elements;
    std::string error;
};

// What the streaming reader must give: the whole document's elements of the first "s"
// member of a top-level object when it is an array, and that document with an empty
// array in the member's place.
Outcome expected(const QByteArray& text)
{
    Outcome out;
    try {
        const JsonDocument doc = JsonDocument::parse(text);
        rapidjson::Document copy;
        copy.CopyFrom(doc.root(), copy.GetAllocator());
        if (copy.IsObject()) {
            for (auto& m : copy.GetObject()) {
                if (std::string(m.name.GetString(), m.name.GetStringLength()) != "s")
                    continue;
                if (m.value.IsArray()) {
                    for (const JsonValue& e : m.value.GetArray())
                        out.elements.push_back(serialized(e));
                    m.value.SetArray();
                }
                break;
            }
        }
        out.root = serialized(copy);
    } catch (const JsonDecodingError& e) {
        out.error = e.what();
    }
    return out;
}

Outcome streamed(const QByteArray& text, bool handOver)
{
    Outcome out;
    const JsonDocument::ElementSink sink = [&](const JsonValue& e) { out.elements.push_back(serialized(e)); };
    try {
        QByteArray own(text.constData(), text.size());
        const JsonDocument doc = handOver ? JsonDocument::parse(std::move(own), "s", sink)
                                          : JsonDocument::parse(text, "s", sink);
        out.root = serialized(doc.root());
    } catch (const JsonDecodingError& e) {
        out.error = e.what();
        out.elements.clear(); // elements met before a syntax error are of no consequence
    }
    return out;
}

} // namespace

TEST(JsonStreaming, StreamedArrayGivesTheDocumentsElementsAndAnEmptyArrayInItsPlace)
{
    const QByteArray cases[] = {
        R"({"a":1,"s":[{"x":1,"x":"dup","y":[1,{"n":null}],"z":{"q":[[]]}},3,"t",[],{},true,null],"b":false})",
        R"({"s":[-1,0,2147483648,4294967296,9223372036854775807,9223372036854775808,18446744073709551615,18446744073709551616,1.5,-0.0,1e308,3.0]})",
        R"({"s":["esc\"aped\\u00e9\u00e9\/\u0000x",{"k\u0041":"v"}]})",
        R"({"s":[]})",
        R"({"s":[1],"s":[2]})",          // only the first occurrence is streamed
        R"({"s":null,"s":[1]})",         // the first occurrence decides
        R"({"s":{"s":[1]}})",            // not an array: stays in the document
        R"({"s":"text"})",
        R"({"o":{"s":[1]},"s":[[2]]})",  // nested keys of the same name are not streamed
        R"([{"s":[1]}])",                // only a top-level object has the member
        R"({"t":[1]})",
        R"([[[[1]]],{"s":[2]}])",
        R"("s")",
        // Malformed texts give the whole document's error.
        R"({"s":[1,2,}])",
        R"({"s":[{"x":1]})",
        R"({"s":[1]} junk)",
        R"({"s":[1],"b":tru})",
        "{\"s\":[\"\xC3\"]}",
        QByteArray("{\"s\":[1]}\0{}", 12),
        "",
    };
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.toStdString());
        const Outcome want = expected(text);
        for (bool handOver : {false, true}) {
            SCOPED_TRACE(handOver ? "handed over" : "shared");
            const Outcome got = streamed(text, handOver);
            EXPECT_EQ(got.error, want.error);
            EXPECT_EQ(got.root, want.root);
            EXPECT_EQ(got.elements, want.elements);
        }
    }
}

TEST(JsonStreaming, HandedOverTextParsesLikeSharedText)
{
    const QByteArray text = R"({"s":"a\u00e9\ud83d\ude00\/b","n":[1.25,-3,{"k":null}],"u":18446744073709551615})";
    const JsonDocument shared = JsonDocument::parse(text);
    QByteArray own = text; // still shared: parsing in place must not write to the caller's copy
    const JsonDocument inPlace = JsonDocument::parse(std::move(own));
    EXPECT_EQ(serialized(inPlace.root()), serialized(shared.root()));
    EXPECT_TRUE(inPlace.root() == shared.root());
    EXPECT_EQ(text, QByteArray(R"({"s":"a\u00e9\ud83d\ude00\/b","n":[1.25,-3,{"k":null}],"u":18446744073709551615})"));

    for (const QByteArray& bad : {QByteArray("{\"a\":1}\0junk", 12), QByteArray("{\"a\":\"\xFF\"}"), QByteArray("{")}) {
        std::string sharedError, ownError;
        try { JsonDocument::parse(bad); } catch (const JsonDecodingError& e) { sharedError = e.what(); }
        try { JsonDocument::parse(QByteArray(bad.constData(), bad.size())); } catch (const JsonDecodingError& e) { ownError = e.what(); }
        EXPECT_FALSE(sharedError.empty());
        EXPECT_EQ(ownError, sharedError);
    }
}

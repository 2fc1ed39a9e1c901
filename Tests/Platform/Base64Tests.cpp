#include <gtest/gtest.h>

#include <random>

#include "Platform/Json/Base64Json.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Json/TextCodec.h"
#include "Support/JsonTestSupport.h"
#include "Support/QtPrinters.h"

namespace {

QByteArray randomBytes(qsizetype n, std::mt19937& rng)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(rng());
    return bytes;
}

} // namespace

// Every length class (0, 1, 2 mod 3), lengths around the writer's encoding blocks, and bytes
// that encode to many "/": the codec gives Qt's text, the writer the same text with "/"
// escaped, and both read back to the bytes.
TEST(Base64, RoundTripsAndEscapesLikeTheReference)
{
    std::mt19937 rng(64);
    std::vector<QByteArray> inputs;
    for (qsizetype n = 0; n <= 13; ++n)
        inputs.push_back(randomBytes(n, rng));
    for (qsizetype n : {3 * 16384 - 1, 3 * 16384, 3 * 16384 + 1, 3 * 16384 + 2, 2 * 3 * 16384 + 4, 1000003})
        inputs.push_back(randomBytes(n, rng));
    inputs.push_back(QByteArray(3000, char(0xFF)));   // "////" throughout
    inputs.push_back(QByteArray(3001, char(0xFF)));
    inputs.push_back(QByteArray::fromHex("fbff"));      // "+/8="
    for (const QByteArray& bytes : inputs) {
        SCOPED_TRACE(bytes.size());
        const QByteArray reference = bytes.toBase64();
        const QByteArray text = TextCodec::encodeBase64(bytes);
        EXPECT_EQ(text, reference);
        EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        EXPECT_EQ(TextCodec::decodeBase64(text), bytes);

        JsonWriter w;
        w.valueBase64(bytes);
        const QByteArray json = w.take();
        EXPECT_EQ(json, "\"" + QByteArray(reference).replace("/", "\\/") + "\"");
        const JsonDocument doc = JsonDocument::parse(json, kTestJsonBounds);
        EXPECT_EQ(Json::toBase64(doc.root()), bytes);
    }
}

// A bad character anywhere, however long the text, is refused.
TEST(Base64, BadCharacterAnywhereIsRefused)
{
    std::mt19937 rng(65);
    const QByteArray text = TextCodec::encodeBase64(randomBytes(30000, rng));
    for (qsizetype at : {qsizetype(0), qsizetype(1), qsizetype(4095), qsizetype(4096), qsizetype(20001), text.size() - 5}) {
        for (char bad : {'-', '_', ' ', '=', '\0', char(0xC3)}) {
            QByteArray broken = text;
            broken[at] = bad;
            EXPECT_FALSE(TextCodec::decodeBase64(broken).has_value()) << at << " " << int(bad);
        }
    }
}

// A text handed to the stream in pieces of any length, empty ones and single bytes among
// them, gives the characters of the whole text encoded at once, whichever bytes a piece
// ends with: the groups a piece leaves open are completed by the next.
TEST(Base64, StreamedPiecesGiveTheTextOfTheWhole)
{
    std::mt19937 rng(66);
    std::vector<QByteArray> inputs = {QByteArray(), QByteArray(1, '\xFF'), QByteArray(2, '\xFF'), QByteArray(3001, '\xFF')};
    for (qsizetype n : {5, 64, 997, 100000})
        inputs.push_back(randomBytes(n, rng));
    for (const QByteArray& bytes : inputs) {
        for (int split = 0; split < 20; ++split) {
            SCOPED_TRACE(testing::Message() << bytes.size() << " bytes, split " << split);
            Base64Json::EscapedStream stream;
            QByteArray text;
            auto put = [&](const unsigned char* in, qsizetype size, bool last) {
                QByteArray room(Base64Json::EscapedStream::room(size), Qt::Uninitialized);
                qsizetype n = stream.append(in, size, room.data());
                if (last)
                    n += stream.finish(room.data() + n);
                text.append(room.constData(), n);
            };
            const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
            qsizetype at = 0;
            while (at < bytes.size()) {
                const qsizetype size = std::min(bytes.size() - at, qsizetype(rng() % (split < 10 ? 5 : 3000)));
                put(in + at, size, false);
                at += size;
            }
            put(in, 0, true);
            JsonWriter whole;
            whole.valueBase64(bytes);
            EXPECT_EQ("\"" + text + "\"", whole.take());
        }
    }
}

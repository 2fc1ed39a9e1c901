/*
 * Holds the codec to one written form of UUIDs, base64, SHA-256 digests and colours, and to the
 * exact texts its readers accept. Tables of inputs are walked one by one, with SCOPED_TRACE naming
 * the entry that fails. Refusal shows as an empty optional from the parsers and as false from the
 * predicates, so no test expects an exception.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

#include "Platform/Json/TextCodec.h"

TEST(TextCodec, UuidsAreWrittenUpperCaseAndReadInEitherCase)
{
    const QUuid id(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"));
    EXPECT_EQ(TextCodec::uuidText(id), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));

    struct Case { const char* text; bool accepted; };
    // Several refused texts have the full 36 characters, so a length check alone would let them
    // pass: the underscore, the first hyphen moved to the end, the G, and the leading space that
    // makes up for a dropped last digit.
    const Case cases[] = {
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", true},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", true},
        {"3f2504E0-4F89-11d3-9A0C-0305e82c3301", true},
        {"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", false},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C330", false},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C33011", false},
        {"3F2504E0_4F89-11D3-9A0C-0305E82C3301", false},
        {"3F2504E04F89-11D3-9A0C-0305E82C3301-", false},
        {"3G2504E0-4F89-11D3-9A0C-0305E82C3301", false},
        {" 3F2504E0-4F89-11D3-9A0C-0305E82C330", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = TextCodec::parseUuid(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(*parsed, id);
        }
        EXPECT_EQ(TextCodec::parseUuid(QByteArrayView(c.text)).has_value(), c.accepted);
    }
    // The nil UUID is a UUID like any other.
    EXPECT_EQ(TextCodec::parseUuid(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
    // Non-Latin text of the right length is refused rather than folded.
    EXPECT_FALSE(TextCodec::parseUuid(QString::fromUtf16(u"3F2504E0-4F89-11D3-9A0C-0305E82C330\u0661")).has_value());

    const QUuid fresh = QUuid::createUuid();
    EXPECT_EQ(TextCodec::parseUuid(TextCodec::uuidText(fresh)), fresh);
}

TEST(TextCodec, Base64IsStandardPaddedAndStrict)
{
    struct Case { const char* bytes; const char* text; };
    // The bytes FB FF split into the six-bit values 62, 63 and 60, written +, / and 8; the first
    // two are where the standard alphabet differs from the URL one.
    const Case roundTrips[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFB\xFF", "+/8="},
    };
    for (const Case& c : roundTrips) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextCodec::encodeBase64(QByteArray(c.bytes)), QByteArray(c.text));
        // An empty optional equals no value, so this also proves the text was accepted; the empty
        // text must give a present but empty array.
        EXPECT_EQ(TextCodec::decodeBase64(QByteArrayView(c.text)), QByteArray(c.bytes));
    }
    // In "Zh==" the h is 33, binary 100001, and its low four bits carry no data; a decoder
    // ignoring them would read the same byte as from "Zg==".
    const char* refused[] = {
        "Zg",        // no padding
        "Zg=",       // short padding
        "Zg===",     // too much padding
        "Z===",      // padding where data must be
        "Zg==Zg==",  // padding in the middle
        "Zh==",      // unused bits set
        "Zm9=",      // unused bits set
        "Zm9v\n",    // white space
        "Zm 9v",
        "Zm9v-_==",  // URL alphabet
        "Zm=v",
        "====",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TextCodec::decodeBase64(QByteArrayView(text)).has_value());
    }
    // The C strings above cannot carry a zero byte, so it is covered here. 256 is 85 groups of
    // three and one byte over, which ends the text in two padding characters.
    QByteArray all(256, 0);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    EXPECT_EQ(TextCodec::decodeBase64(TextCodec::encodeBase64(all)), all);
}

TEST(TextCodec, Sha256IsLowerCaseHex)
{
    EXPECT_EQ(TextCodec::sha256Hex(QByteArray()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(TextCodec::sha256Hex(QByteArray("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(TextCodec::sha256(QByteArray("abc")).size(), 32);

    EXPECT_TRUE(TextCodec::isSha256Hex(TextCodec::sha256Hex(QByteArray("x"))));
    // Counts as a refusal because this digest contains letters; digits alone would read the same
    // in upper case.
    EXPECT_FALSE(TextCodec::isSha256Hex(TextCodec::sha256Hex(QByteArray("x")).toUpper()));
    EXPECT_FALSE(TextCodec::isSha256Hex(QString(63, QLatin1Char('a'))));
    EXPECT_FALSE(TextCodec::isSha256Hex(QString(65, QLatin1Char('a'))));
    EXPECT_FALSE(TextCodec::isSha256Hex(QString(63, QLatin1Char('a')) + QLatin1Char('g')));
}

TEST(TextCodec, ColorHex)
{
    struct Case { const char* text; bool valid; };
    const Case cases[] = {
        {"#A8A8A8", true}, {"#a8a8a8", true}, {"#000000", true}, {"#FfFfFf", true},
        {"A8A8A8", false}, {"#A8A8A", false}, {"#A8A8A8A", false}, {"#A8A8AG", false},
        {"#A8A8A8 ", false}, {"##A8A8A", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextCodec::isColorHex(QString::fromLatin1(c.text)), c.valid);
    }
    EXPECT_FALSE(TextCodec::isColorHex(QString::fromUtf16(u"#A8A8A\uFF18"))); // full-width digit
}

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <random>

#include "Platform/Crypto/Sha256.h"
#include "Platform/Json/TextCodec.h"
#include "Support/QtPrinters.h"

TEST(Sha256, KnownVectors)
{
    const struct {
        QByteArray input;
        const char* hex;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.hex);
        EXPECT_EQ(Sha256::hashHex(v.input), QString::fromLatin1(v.hex));
        EXPECT_EQ(Sha256::hash(v.input), QByteArray::fromHex(v.hex));
        EXPECT_EQ(TextCodec::sha256Hex(v.input), QString::fromLatin1(v.hex));
        // Fed in uneven pieces, the digest is the same; the hasher starts over after finish.
        Sha256 h;
        for (qsizetype at = 0, step = 1; at < v.input.size(); at += step, step = step * 3 + 1)
            h.update(QByteArrayView(v.input.constData() + at, std::min(step, v.input.size() - at)));
        EXPECT_EQ(h.finishHex(), QString::fromLatin1(v.hex));
        h.update(v.input);
        EXPECT_EQ(h.finish(), QByteArray::fromHex(v.hex));
    }
}

// The digests the program stored before (projects' content hashes, package files) were Qt's:
// every length around the block size and a few large random inputs give Qt's digest.
TEST(Sha256, SameDigestsAsQtsRoutine)
{
    std::mt19937 rng(46);
    std::vector<qsizetype> lengths;
    for (qsizetype n = 0; n <= 200; ++n)
        lengths.push_back(n);
    for (qsizetype n : {1000, 4095, 4096, 65537, 3000001})
        lengths.push_back(n);
    for (qsizetype n : lengths) {
        QByteArray bytes(n, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(rng());
        const QByteArray qt = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        EXPECT_EQ(Sha256::hash(bytes), qt) << n;
        QBuffer device(&bytes);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        Sha256 streamed;
        ASSERT_TRUE(streamed.update(device));
        EXPECT_EQ(streamed.finish(), qt) << n;
    }
}

// A copy of a hasher part way through a text carries on from the same point: the text hashed
// once up to there is finished in two ways, each with the digest of its whole text, and a copy
// assigned over a hasher in use replaces what that one had been fed.
TEST(Sha256, ACopyCarriesOnFromWhereTheOriginalWas)
{
    const QByteArray head(100003, 'h'), one("one ending"), other(70001, 'o');
    Sha256 original;
    original.update(head);
    Sha256 copy(original);
    Sha256 assigned;
    assigned.update(QByteArray("something else"));
    assigned = original;
    original.update(one);
    copy.update(other);
    assigned.update(one);
    EXPECT_EQ(original.finishHex(), Sha256::hashHex(head + one));
    EXPECT_EQ(copy.finishHex(), Sha256::hashHex(head + other));
    EXPECT_EQ(assigned.finishHex(), Sha256::hashHex(head + one));
}

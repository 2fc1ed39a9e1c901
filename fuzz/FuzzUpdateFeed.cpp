// The update feed. The feed is read only after its signature holds, so each input is signed
// here with a key made for the run and read with that key: the fuzzer reaches the reader.
#include "FuzzSupport.h"

#include "Updates/UpdateFeed.h"

#include <openssl/evp.h>

namespace {

// Signs each input with an Ed25519 key pair made at start, then passes feed, signature and public
// key to the feed reader. The constructor makes the pair and signatureText() signs with its
// private half, so the signature fits whatever bytes arrive. A feed the reader accepts must yield
// a newest item with fields of the expected length.
struct Signer {
    EVP_PKEY* key = nullptr;
    QString publicKeyBase64;

    Signer()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &length);
        publicKeyBase64 = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), qsizetype(length)).toBase64());
    }

    QByteArray signatureText(const QByteArray& message) const
    {
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Ed25519 does its own hashing, so no digest is named and the message is signed in one
        // call.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size()));
        EVP_MD_CTX_free(context);
        return QByteArray(reinterpret_cast<const char*>(signature), qsizetype(length)).toBase64() + "\n";
    }
};

} // namespace

FUZZ_INITIALISE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so one key serves the whole run.
    static const Signer signer;
    const QByteArray feed = FuzzSupport::bytes(data, size);
    // Larger feeds are dropped before the cost of signing them.
    if (feed.size() > UpdateFeed::maximumFeedBytes)
        return 0;
    FuzzSupport::refusalsAllowed([&] {
        const QList<UpdateFeedItem> items = UpdateFeed::verifiedItems(feed, signer.signatureText(feed), signer.publicKeyBase64);
        if (const std::optional<UpdateFeedItem> newest = UpdateFeed::newest(items)) {
            // 64 is the length of a raw Ed25519 signature in bytes and, below, of a SHA-256 digest
            // in hex digits.
            FUZZ_CHECK(newest->signature.size() == 64);
            FUZZ_CHECK(newest->sha256.size() == 64);
        }
    });
    return 0;
}
